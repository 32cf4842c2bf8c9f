#include "docio/ztProjectFile.h"

#include "foundation/ztPath.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/reader/ztmlParser.h"

#include <array>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr unsigned kBlock = 64 * 1024;

int OpenNative(const CztString& path, int flags) {
    std::string native;
    return ZtNativePath(path, native) ? ::open(native.c_str(), flags | O_CLOEXEC) : -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps the first error the parser reports, with its line.
class CztLoadParser : public CztmlParser {
public:
    void OnError(int line, const std::u16string& message) override { Keep(line, message); }
    void OnFatalError(int line, const std::u16string& message) override { Keep(line, message); }
    void OnException(const std::u16string& message) override { Keep(0, message); }

    std::string m_sFirstError;

private:
    void Keep(int line, const std::u16string& message) {
        if (!m_sFirstError.empty()) {
            return;
        }
        m_sFirstError = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
        m_sFirstError += CztString(message).ToUtf8();
    }
};

// Removes the temporary copy however the read ends.
class CztTempFileGuard {
public:
    explicit CztTempFileGuard(CztString path) : m_sPath(std::move(path)) {}
    CztTempFileGuard(const CztTempFileGuard&) = delete;
    CztTempFileGuard& operator=(const CztTempFileGuard&) = delete;
    ~CztTempFileGuard() {
        std::string native;
        if (!m_sPath.IsEmpty() && ZtNativePath(m_sPath, native)) {
            ::unlink(native.c_str());
        }
    }

private:
    CztString m_sPath;
};

} // namespace

bool ZtIsPlainProjectFile(const CztString& path, bool& opened) {
    const int fd = OpenNative(path, O_RDONLY);
    opened = fd >= 0;
    if (fd < 0) {
        return false;
    }
    std::array<unsigned char, 12> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0) {
            opened = false;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!opened || got < 10) {
        return false;
    }
    static constexpr char kMark[] = "<?xml";
    for (std::size_t i = 0; i < 5; ++i) {
        const unsigned unit = head[2 * i] | (static_cast<unsigned>(head[2 * i + 1]) << 8);
        if (unit != static_cast<unsigned char>(kMark[i])) {
            return false;
        }
    }
    return true;
}

bool ZtExpandProjectFile(const CztString& source, const CztString& target, std::uint64_t maxBytes,
                         std::string& reason) {
    const int in = OpenNative(source, O_RDONLY);
    if (in < 0) {
        reason = "cannot be opened";
        return false;
    }
    gzFile gz = gzdopen(in, "rb");
    if (gz == nullptr) {
        ::close(in);
        reason = "cannot be opened";
        return false;
    }
    const int out = OpenNative(target, O_WRONLY | O_TRUNC);
    if (out < 0) {
        gzclose(gz);
        reason = "no temporary file for the expanded document";
        return false;
    }
    gzbuffer(gz, kBlock);
    std::vector<char> block(kBlock);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const int n = gzread(gz, block.data(), kBlock);
        if (n < 0) {
            int error = Z_OK;
            const char* text = gzerror(gz, &error);
            reason = std::string("gzip error: ") + (text != nullptr ? text : "unknown");
            ok = false;
            break;
        }
        if (n == 0) {
            // A stream cut short ends like a complete one; only the error state tells them apart.
            int error = Z_OK;
            const char* text = gzerror(gz, &error);
            if (error != Z_OK) {
                reason = std::string("gzip error: ") + (text != nullptr && *text ? text : "truncated stream");
                ok = false;
            }
            break;
        }
        total += static_cast<std::uint64_t>(n);
        if (total > maxBytes) {
            reason = "expands beyond " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        if (!WriteAll(out, block.data(), static_cast<std::size_t>(n))) {
            reason = "cannot write the expanded document";
            ok = false;
            break;
        }
    }
    if (gzclose(gz) != Z_OK && ok) {
        reason = "gzip error: truncated or damaged stream";
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        reason = "cannot write the expanded document";
        ok = false;
    }
    return ok;
}

bool ZtReadProjectFile(const CztString& path, CztmlDocument& document, std::string& reason,
                       std::uint64_t maxExpandedBytes) {
    bool opened = false;
    const bool plain = ZtIsPlainProjectFile(path, opened);
    if (!opened) {
        reason = "cannot be opened";
        return false;
    }
    CztString parsePath = path;
    CztString tempPath;
    if (!plain) {
        tempPath = ZtMakeTempFileName(CztString(), true); // mode 0600
        if (tempPath.IsEmpty()) {
            reason = "no temporary file for the expanded document";
            return false;
        }
        parsePath = tempPath;
    }
    CztTempFileGuard guard(tempPath);
    if (!plain && !ZtExpandProjectFile(path, tempPath, maxExpandedBytes, reason)) {
        return false;
    }
    CztLoadParser parser;
    if (!parser.parseXmlFile(parsePath, document)) {
        reason = parser.m_sFirstError.empty() ? std::string("does not parse") : parser.m_sFirstError;
        return false;
    }
    if (document.GetProject() == nullptr || document.GetRoot() != document.GetProject()) {
        reason = "has no ZTML root element";
        return false;
    }
    return true;
}
