#pragma once

#include "foundation/ztString.h"

// The portable form of a path kept by the path record: "/" separators, '/C:/dir/f.jpg' for a drive
// path, '/share|server/dir/f.jpg' for a share on a server, and "%", "|", "&" escaped as "%25", "%40",
// "%26". A native path keeps its form apart from the escapes. There are no drive letters, mapped
// shares or volume labels on this system, so their resolution leaves a path as it is, and a rooted
// portable path that is neither a drive nor a share path is the native path itself.

// Copies the source with the first (every, when all is set) occurrence of the pattern, found without
// regard to case, replaced.
void ZtReplaceText(const CztString& replacement, CztString& result, const CztString& source,
                   const CztString& pattern, bool all);
CztString ZtEscapePathChars(const CztString& path);
CztString ZtUnescapePathChars(const CztString& path);
// A drive letter and ":", or two backslashes, at the start.
bool ZtIsAbsolutePath(const CztString& path);
bool ZtStartsWithSlash(const CztString& path);
// ZtSplitPath with the root of a share ('\\server\share\') or of a native path ("/") in place of the
// drive; the parts are normalised in the path's own separator.
void ZtSplitPathRoot(const CztString& path, CztString& root, CztString& folder, CztString& title,
                     CztString& extension);
// A non-empty root ends with a separator, a non-empty folder ends with one and does not start with
// one, a non-empty extension starts with "."; mode 1 uses "/", any other a backslash.
void ZtNormalizePathParts(CztString& extension, CztString& folder, CztString& root, int mode);
CztString ZtToPortablePath(const CztString& path, bool folder);
CztString ZtFromPortablePath(const CztString& portable);
CztString ZtToUncPath(const CztString& path);
CztString ZtToVolumePath(const CztString& path);
CztString ZtToLocalDrivePath(const CztString& path);
CztString ZtResolvePortablePath(const CztString& portable);
