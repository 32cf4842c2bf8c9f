#pragma once

#include "foundation/ztAtomicFile.h"
#include "foundation/ztString.h"

#include <cstdio>

// A stdio stream on the temporary file of an atomic write, for the libraries that write through
// one. Commit flushes and closes the stream, then puts the file in place; anything else leaves the
// target untouched and removes the temporary file.
class CztSaverFile {
public:
    explicit CztSaverFile(const CztString& target);
    CztSaverFile(const CztSaverFile&) = delete;
    CztSaverFile& operator=(const CztSaverFile&) = delete;
    ~CztSaverFile();

    // Null when the temporary file could not be made.
    std::FILE* Stream() const { return m_pStream; }
    bool Commit();

private:
    CztAtomicFile m_file;
    std::FILE* m_pStream = nullptr;
};
