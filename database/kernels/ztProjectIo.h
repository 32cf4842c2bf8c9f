#pragma once

#include "foundation/ztString.h"

class CsgGroup;
class CztCheckFileHandler;
class CztDatabase;
class CztmlDocument;

// The project reader and writer as the kernels reach them. The library that holds them installs
// an implementation in the main kernel (CztKernel::SetProjectIo); without one nothing is read or
// written and every load and save fails.
class CztProjectIo_Itf {
public:
    virtual ~CztProjectIo_Itf() = default;

    // Whether the file can be opened as a project document at all, checked before the open
    // document is given up. On false, the load status that the reader would leave (1 no usable
    // content, 2 abandoned, others unreadable).
    virtual bool CheckProjectFile(const CztString& path, int& loadStatus) = 0;
    // Reads a document into the database: mode -1 a full load, 1 a direct import. On failure the
    // database's load status tells why.
    virtual bool loadProjectDocument(CztDatabase& database, const CztString& path, int mode,
                                     CsgGroup* target) = 0;
    // Builds, writes and (unless plainCopy) compresses the document of the database at the path.
    virtual bool saveProject(CztDatabase& database, const CztString& path, int imageFormat, int exportMask,
                             bool plainCopy, bool leaveOutAutomatic, CztString* outText,
                             bool withSidecars) = 0;
    // A new document for the path (remember: the path becomes the database's document path); null
    // when it cannot be made. The caller owns it until writeDocumentFile.
    virtual CztmlDocument* CreateDocument(CztDatabase& database, const CztString& path, bool remember) = 0;
    virtual bool exportDatabaseToDocument(CztDatabase& database, CztmlDocument& document, int imageFormat,
                                          int exportMask, bool plainCopy, bool leaveOutAutomatic,
                                          bool withSidecars) = 0;
    // The selected elements only.
    virtual bool ExportSelectionDocument(CztDatabase& database, CztmlDocument& document, int imageFormat,
                                         int exportMask, bool flag) = 0;
    // Writes the document to the file its root names and destroys it, also on failure.
    virtual bool writeDocumentFile(CztDatabase& database, CztmlDocument* document, bool writePreferences,
                                   bool wide, bool keepIdentity) = 0;
    // Looks for a file the document names at its candidate places through the handler; true when
    // found.
    virtual bool RelocateMissingFiles(CztDatabase& database, CztCheckFileHandler& handler,
                                      const CztString& path1, const CztString& path2, const CztString& path3,
                                      int value1, int value2, const CztString& candidate) = 0;
};
