#pragma once

#include "foundation/ztString.h"

#include <string>

// Paths are native POSIX paths. A path in Windows form (a drive letter and ":" at the start, a leading
// backslash as in UNC names, or backslashes and no "/") keeps the Windows rules of the functions
// below: both separators, drive letters, backslashes in results. It names no file on this system, so
// the file functions refuse it.
bool ZtIsWindowsStylePath(const CztString& path);

// The path survives the trip to its narrow (UTF-8) form and back; only text with a lone surrogate
// does not.
bool ZtIsNarrowSafe(const CztString& path);

// The bytes to hand to the system for a path; false for an empty path, a path in Windows form, or one
// that is not narrow-safe.
bool ZtNativePath(const CztString& path, std::string& native);

// Splits into drive ("C:", Windows form only), folder with its trailing separator, file title and
// extension with its dot; missing parts are empty. Always true.
bool ZtSplitPath(const CztString& path, CztString& drive, CztString& folder, CztString& title,
                 CztString& extension);
CztString ZtPathFolder(const CztString& path); // drive + folder
CztString ZtPathFileTitle(const CztString& path);
CztString ZtPathExtension(const CztString& path); // without its dot
// File title + extension, where a part in square brackets in the file name ("img.[0001-0100].jpg")
// stays whole.
CztString ZtSequenceFileName(const CztString& path);
// Folder and name with one separator between them (the folder's form decides which); an empty
// folder gives the name.
CztString ZtJoinPath(const CztString& folder, const CztString& name);
// Runs of separators become one; in Windows form every "/" becomes a backslash first.
CztString ZtToBackslashPath(const CztString& path);

// The temporary-folder preference; empty: the per-user temporary folder.
void ZtSetTempFolder(const CztString& folder);
// The preference folder when asked for and usable (a missing last level is created), otherwise the
// per-user temporary folder, which ends with "/".
CztString ZtGetTempFolder(bool useOverride);
// Creates a new empty file "zt??????.tmp" (mode 0600) in the folder (empty: ZtGetTempFolder(true)) and
// returns its path; unless keep is set the file is removed again, leaving a fresh unique name. Empty
// when no file could be created.
CztString ZtMakeTempFileName(CztString folder, bool keep);
CztString ZtGetModuleFolder();
CztString ZtGetApplicationFolder();
// Creates every missing folder along the path; false when a level is not a folder or cannot be made.
bool ZtMakeFolders(const CztString& path);
// Copies byte for byte through a temporary file beside the target that replaces the target only when
// every read and write succeeded; a failed copy leaves the target as it was.
bool ZtCopyFile(const CztString& source, const CztString& target);
// A regular file that opens for reading (a folder does not count).
bool ZtFileIsReadable(const CztString& path);
// A fresh temporary file name that narrow file functions can open (the file itself is not kept);
// empty when none could be made.
CztString ZtNarrowSafeTempPath(bool createFolder);
// The path itself when narrow-safe; otherwise a temporary copy, or the path when the copy fails.
CztString ZtCopyToTemp(const CztString& path);

void ZtNoOpString(const CztString& text);
void ZtNoOpTwoStrings(const CztString& first, const CztString& second);

// Dotted versions "major.minor.patch". False with fewer than three pieces; the pieces read are stored.
bool ZtParseVersion(const CztString& text, int& major, int& minor, int& patch);
bool ZtVersionEquals(const CztString& a, const CztString& b);
bool ZtVersionLess(const CztString& a, const CztString& b);
bool ZtVersionLessOrEqual(const CztString& a, const CztString& b);
bool ZtVersionGreater(const CztString& a, const CztString& b);
bool ZtVersionGreaterOrEqual(const CztString& a, const CztString& b);
