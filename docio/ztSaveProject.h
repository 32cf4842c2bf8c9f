#pragma once

#include "foundation/ztString.h"

class CztDatabase;
class CztLocator;
class CztmlDocument;
class CztmlLocator;
class CztmlProject;

// Saves the database as a project document at the path: builds the document, writes its XML
// (UTF-16LE, no byte-order mark) into a private temporary file and, unless plainCopy, compresses
// that into the path; a plain copy is written to the path directly. The path is replaced
// atomically: on false the file there (if any) is as it was and nothing is left beside it. The
// database's document path becomes the path whatever the result. outText, when given, receives
// the uncompressed XML with one extra final "\n". withSidecars moves the automatic locators into
// the sidecar documents beside the project and names them by cross-references; a sidecar that
// cannot be written fails the save, and a failed save leaves the old sidecars too as they were.
bool saveProject(CztDatabase& database, const CztString& path, int imageFormat, int exportMask,
                 bool plainCopy, bool leaveOutAutomatic, CztString* outText, bool withSidecars);

// Removes what saves of the project killed before their end left behind: the temporary files in
// its folder, in its side folder "<title>/" (and the folders below, a few levels deep) and in its
// texture folder "<title>_TX/". Opening the project and starting the program call it.
void ZtRemoveAbandonedSaveFiles(const CztString& projectPath);

// A new document whose root names the path; when remember is set the path becomes the database's
// document path. Null when the root cannot be made.
CztmlDocument* CreateDocument(CztDatabase& database, const CztString& path, bool remember);

// Writes the document (wide: UTF-16LE with LF; narrow: ISO-8859-1 with CR LF) to the file its root
// names, through an atomic replacement, and destroys it, also on failure. keepIdentity false (the
// sidecar form) writes an empty "path" and "id" and "VARNHOLT" as "app". False when there is no
// root, the "PREFS" element cannot be made or filled, or any write fails.
bool writeDocumentFile(CztDatabase& database, CztmlDocument* document, bool writePreferences, bool wide,
                       bool keepIdentity);

// The same, to another file than the one the root names (the save writes its XML to a private
// temporary file before compressing it).
bool ZtWriteDocumentFileTo(CztDatabase& database, CztmlDocument* document, bool writePreferences, bool wide,
                           bool keepIdentity, const CztString& outputPath);

// The text of a wide document file as a line reader sees it: each line followed by "\n", the empty
// last read included. False when the file cannot be read whole.
bool ZtReadDocumentText(const CztString& path, CztString& text);
