#pragma once

#include "foundation/ztString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Writes a file that must never be left half written: the bytes go to a new file beside the target,
// which Commit flushes, syncs and renames over the target, then syncs the folder. Until then, and for
// good when anything fails, the target stays as it was; an uncommitted temporary file is removed with
// the writer, and the temporaries of saves that were killed go with the next save of the same target.
// A symbolic link is written through to the file it names; a file that may not be written is refused.
class CztAtomicFile {
public:
    // Not open when the target cannot be written or no temporary file can be made beside it.
    explicit CztAtomicFile(const CztString& target);
    CztAtomicFile(const CztAtomicFile&) = delete;
    CztAtomicFile& operator=(const CztAtomicFile&) = delete;
    ~CztAtomicFile();

    bool IsOpen() const { return m_nFd >= 0; }
    // The descriptor of the temporary file, for writers that take one; it stays ours.
    int Descriptor() const { return m_nFd; }
    bool Write(const void* data, std::size_t size);
    // Syncs, closes, renames and syncs the folder; false (and the temporary file removed) when any
    // step fails.
    bool Commit();
    void Discard();

private:
    std::string m_strTarget; // with symbolic links followed
    std::string m_strFolder; // of the target, with its "/"; empty for the working folder
    std::string m_strTemp;
    int m_nFd = -1;
    int m_nLockFd = -1;              // holds the lock that marks the temporary file as in use
    std::int64_t m_nWritten = 0;     // through Write
    std::int64_t m_nWrittenBack = 0; // handed to the disk ahead of Commit
};

// Removes the temporary files that writers killed before their end left in the folder, whatever
// their target: only regular files of this user with the writer's temporary names that no writer
// holds. A program that starts calls it for the folders it saves in.
void ZtRemoveAbandonedTemporaries(const CztString& folder);

// Reads a descriptor to its end in blocks, handing each to the sink; false at the first failed read or
// when the sink refuses a block.
bool ZtReadBlocks(int fd, const std::function<bool(const char* data, std::size_t size)>& sink);
