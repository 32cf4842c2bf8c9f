#pragma once

#include "foundation/ztString.h"

#include <cstddef>
#include <functional>
#include <string>

// Writes a file that must never be left half written: the bytes go to a new file beside the target,
// which Commit flushes, syncs and renames over the target. Until then, and for good when anything
// fails, the target stays as it was; an uncommitted temporary file is removed with the writer.
class CztAtomicFile {
public:
    explicit CztAtomicFile(const CztString& target);
    CztAtomicFile(const CztAtomicFile&) = delete;
    CztAtomicFile& operator=(const CztAtomicFile&) = delete;
    ~CztAtomicFile();

    bool IsOpen() const { return m_nFd >= 0; }
    // The descriptor of the temporary file, for writers that take one; it stays ours.
    int Descriptor() const { return m_nFd; }
    bool Write(const void* data, std::size_t size);
    // Syncs, closes and renames; false (and the temporary file removed) when any step fails.
    bool Commit();
    void Discard();

private:
    std::string m_strTarget;
    std::string m_strTemp;
    int m_nFd = -1;
};

// Reads a descriptor to its end in blocks, handing each to the sink; false at the first failed read or
// when the sink refuses a block.
bool ZtReadBlocks(int fd, const std::function<bool(const char* data, std::size_t size)>& sink);
