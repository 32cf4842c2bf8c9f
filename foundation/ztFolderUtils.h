#pragma once

#include "foundation/ztString.h"

#include <QDir>
#include <QString>

// True when the file system that holds the path has at least the given number of megabytes
// (1,000,000 bytes) free; a failed query counts as 0 free.
bool ZtHasFreeDiskSpace(const QString& path, double megabytes);

// Creates a new empty folder (mode 0700) with a unique name "zt??????" in the temporary folder;
// empty when it could not be made. Its path is always narrow-safe.
CztString ZtMakeTempFolder(bool narrowSafe);

// Deletes the folder with everything in it. Symbolic links are removed as links, never followed, so
// nothing outside the folder is touched. True when something could not be removed; false for a
// folder that does not exist.
bool ZtRemoveFolderTree(const QDir& folder);
