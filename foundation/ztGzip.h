#pragma once

#include "foundation/ztString.h"

#include <cstddef>
#include <memory>

class CztAtomicFile;

// Whole-file gzip compression (level 6, on every core; one standard gzip member) and expansion. Every read,
// write and close is checked; the target is written beside itself and replaces the old target only when all
// of it succeeded, so a false result never leaves a partial or emptied target. Expansion copies a file that
// is not gzip data unchanged, and fails on a damaged or cut-off gzip stream.
bool ZtGzipFile(const CztString& source, const CztString& target);
bool ZtGunzipFile(const CztString& source, const CztString& target);

// Writes one standard gzip member into a file from data handed over in any sizes: the data is cut into
// pieces of 128 KB compressed side by side on every core (the same bytes for any number of cores, and
// for any way the data is split between calls). After a failed call nothing more is written and every
// later call fails.
class CztGzipWriter {
public:
    // level: zlib's 0 to 9.
    CztGzipWriter(CztAtomicFile& out, int level);
    CztGzipWriter(const CztGzipWriter&) = delete;
    CztGzipWriter& operator=(const CztGzipWriter&) = delete;
    ~CztGzipWriter();

    bool Write(const void* data, std::size_t size);
    // Compresses what is left and writes the trailer; the writer takes nothing more.
    bool Finish();

private:
    struct State;
    std::unique_ptr<State> m_pState;
};
