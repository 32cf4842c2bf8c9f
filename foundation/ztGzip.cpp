#include "foundation/ztGzip.h"

#include "foundation/ztAtomicFile.h"
#include "foundation/ztPath.h"

#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr unsigned kBlock = 64 * 1024;

int OpenForReading(const CztString& path) {
    std::string native;
    return ZtNativePath(path, native) ? ::open(native.c_str(), O_RDONLY | O_CLOEXEC) : -1;
}

bool ExpandInto(gzFile gz, CztAtomicFile& target) {
    std::vector<char> block(kBlock);
    for (;;) {
        const int n = gzread(gz, block.data(), kBlock);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            // A stream cut short ends like a complete one; only the error state tells them apart.
            int error = Z_OK;
            gzerror(gz, &error);
            return error == Z_OK;
        }
        if (!target.Write(block.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

} // namespace

bool ZtGzipFile(const CztString& source, const CztString& target) {
    const int in = OpenForReading(source);
    if (in < 0) {
        return false;
    }
    CztAtomicFile out(target);
    // zlib closes the descriptor it is given, and the writer still has to sync and rename its own.
    const int gzFd = out.IsOpen() ? ::dup(out.Descriptor()) : -1;
    gzFile gz = gzFd >= 0 ? gzdopen(gzFd, "wb9") : nullptr;
    if (gz == nullptr) {
        if (gzFd >= 0) {
            ::close(gzFd);
        }
        ::close(in);
        return false;
    }
    const bool compressed = ZtReadBlocks(in, [gz](const char* data, std::size_t size) {
        return gzwrite(gz, data, static_cast<unsigned>(size)) == static_cast<int>(size);
    });
    const bool closed = gzclose(gz) == Z_OK;
    ::close(in);
    return compressed && closed && out.Commit();
}

bool ZtGunzipFile(const CztString& source, const CztString& target) {
    const int in = OpenForReading(source);
    gzFile gz = in >= 0 ? gzdopen(in, "rb") : nullptr;
    if (gz == nullptr) {
        if (in >= 0) {
            ::close(in);
        }
        return false;
    }
    gzbuffer(gz, kBlock);
    CztAtomicFile out(target);
    const bool expanded = out.IsOpen() && ExpandInto(gz, out);
    const bool closed = gzclose(gz) == Z_OK;
    return expanded && closed && out.Commit();
}
