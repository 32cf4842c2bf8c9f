#pragma once

#include <cstdint>
#include <string>

// Our layer over the system's temporary, program and disk-space queries. Paths are UTF-8 bytes.

// The per-user temporary folder, ending with "/": "kilvo-<uid>" inside TMPDIR (or /tmp), made with
// mode 0700 and accepted only when it is a real folder owned by this user and closed to others.
// When that folder cannot be had, a private folder made once for this process; when even that fails,
// the system's temporary folder itself.
std::string ZtUserTempFolder();

// The absolute path of the running program; empty when the system does not tell.
std::string ZtExecutablePath();

// The free bytes of the file system that holds the path (all free blocks, also those kept for the
// superuser), asked of the path itself or of its nearest existing parent; false when the query fails.
bool ZtFreeDiskBytes(const std::string& path, std::uint64_t& bytes);
