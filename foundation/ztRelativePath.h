#pragma once

#include "foundation/ztString.h"

// The forms in which project documents store the files they name: relative to the document's folder
// with "/" separators ('images/a.jpg', '../photos/a.jpg'), or, for a file that cannot be reached
// relatively, a rooted slash path ('/D:/photos/a.jpg' for another Windows drive, '/data/a.jpg' for a
// native path that shares only the root). Windows paths compare without regard to case, native paths
// exactly.

// "/" separators, a trailing "/", and a leading "/" unless keepAsIs is set; empty stays empty.
CztString ZtToUnixFolderPath(const CztString& path, bool keepAsIs);
// The slash form of a Windows path ('/D:/a/' or 'C:\p\a/') back to backslashes without the leading
// "/"; any other path is native already and stays as it is.
CztString ZtFromUnixPath(const CztString& path);
// The folder part starts with a separator.
bool ZtIsRootedPath(const CztString& path);
// The slash-form way from the base folder to the target folder, both taken with "." and ".." resolved
// and runs of separators made one.
CztString ZtRelativeFolder(const CztString& targetFolder, const CztString& baseFolder);
// The stored form of a file as seen from the document at the base path.
CztString ZtMakeRelativePath(const CztString& target, const CztString& base);
// The folder that a stored folder names, seen from the base folder; only a whole name ".." is a level
// up, and going up stops at the root.
CztString ZtResolveFolder(const CztString& storedFolder, const CztString& baseFolder);
// The path of a stored file as seen from the document at the base path. Backslashes in a stored
// relative path separate folders (documents written on Windows use them), unless only the reading as
// part of a native name names an existing file.
CztString ZtMakeAbsolutePath(const CztString& stored, const CztString& base);
