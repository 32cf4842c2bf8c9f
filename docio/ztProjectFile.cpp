#include "docio/ztProjectFile.h"

#include "foundation/ztPath.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/reader/ztmlParser.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

// A gzip stream of a file, or null.
gzFile OpenGzip(const CztString& path) {
    const int in = OpenNative(path, O_RDONLY);
    if (in < 0) {
        return nullptr;
    }
    gzFile gz = gzdopen(in, "rb");
    if (gz == nullptr) {
        ::close(in);
        return nullptr;
    }
    gzbuffer(gz, kBlock);
    return gz;
}

// Expands the stream block by block into a sink, which may swap the block for another of at least
// the block size, and closes the stream. False, with a reason, on a damaged or cut-off stream, more
// than maxBytes of output, or a sink that fails (its reason, or none when it was stopped).
template <typename Sink>
bool Inflate(gzFile gz, std::uint64_t maxBytes, std::string& reason, Sink&& sink) {
    bool ok = true;
    try {
        std::vector<char> block(kBlock);
        std::uint64_t total = 0;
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
                    reason =
                        std::string("gzip error: ") + (text != nullptr && *text ? text : "truncated stream");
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
            if (!sink(block, static_cast<std::size_t>(n), reason)) {
                ok = false;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        reason = "out of memory while expanding the document";
        ok = false;
    }
    if (gzclose(gz) != Z_OK && ok) {
        reason = "gzip error: truncated or damaged stream";
        ok = false;
    }
    return ok;
}

// Expands a gzip file on a thread of its own while the parser reads what is ready, so that the
// parse does not wait for the whole expansion and no expanded copy is written. A few blocks are
// in flight at most; the thread stops when the reader is destroyed, read to the end or not.
class CztInflatingSource : public CxmlByteSource {
public:
    CztInflatingSource(gzFile gz, std::uint64_t maxBytes) {
        try {
            m_thread = std::thread([this, gz, maxBytes] { Run(gz, maxBytes); });
        } catch (const std::system_error&) {
            gzclose(gz);
            m_sReason = "no thread to expand the document";
            m_bDone = true;
        }
    }
    CztInflatingSource(const CztInflatingSource&) = delete;
    CztInflatingSource& operator=(const CztInflatingSource&) = delete;
    ~CztInflatingSource() override { Stop(); }

    // Ends the expansion where it stands (a reader that stops early leaves it waiting for room).
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::size_t Read(char* buffer, std::size_t size) override {
        while (m_nOffset == m_nCurrent) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_current.empty()) {
                m_spare.push_back(std::move(m_current));
            }
            // The expanding thread, when it waits for room, is woken once half the blocks are
            // read rather than for each one: a wake-up costs the reader a system call.
            if (m_bProducerWaiting && m_ready.size() <= kBlocksInFlight / 2) {
                m_changed.notify_all();
            }
            m_bConsumerWaiting = m_ready.empty() && !m_bDone;
            m_changed.wait(lock, [this] { return !m_ready.empty() || m_bDone; });
            m_bConsumerWaiting = false;
            if (m_ready.empty()) {
                return 0;
            }
            m_current = std::move(m_ready.front().data);
            m_nCurrent = m_ready.front().size;
            m_ready.pop_front();
            m_nOffset = 0;
        }
        const std::size_t count = std::min(size, m_nCurrent - m_nOffset);
        std::memcpy(buffer, m_current.data() + m_nOffset, count);
        m_nOffset += count;
        return count;
    }

    // After Stop: the expansion's failure, or empty when it succeeded or was stopped.
    std::string Failure() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_sReason;
    }

private:
    struct Block {
        std::vector<char> data;
        std::size_t size = 0;
    };
    static constexpr std::size_t kBlocksInFlight = 8;

    void Run(gzFile gz, std::uint64_t maxBytes) {
        std::string reason;
        const bool ok =
            Inflate(gz, maxBytes, reason, [this](std::vector<char>& block, std::size_t size, std::string&) {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_ready.size() >= kBlocksInFlight && !m_bStopped) {
                    m_bProducerWaiting = true;
                    m_changed.wait(lock,
                                   [this] { return m_ready.size() <= kBlocksInFlight / 2 || m_bStopped; });
                    m_bProducerWaiting = false;
                }
                if (m_bStopped) {
                    return false;
                }
                std::vector<char> next;
                if (!m_spare.empty()) {
                    next = std::move(m_spare.back());
                    m_spare.pop_back();
                }
                m_ready.push_back({std::move(block), size});
                const bool wake = m_bConsumerWaiting;
                lock.unlock();
                if (wake) {
                    m_changed.notify_all();
                }
                next.resize(kBlock); // outside the lock: a new block is allocated and cleared
                block = std::move(next);
                return true;
            });
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sReason = ok ? std::string() : reason;
            m_bDone = true;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_ready;              // expanded, not yet read
    std::vector<std::vector<char>> m_spare; // read, for the thread to fill again
    bool m_bDone = false;
    bool m_bStopped = false;
    bool m_bProducerWaiting = false; // the thread waits for room
    bool m_bConsumerWaiting = false; // the reader waits for a block
    std::string m_sReason;           // why the expansion failed; empty when it succeeded or was stopped
    // The reader's block, touched by the reader only.
    std::vector<char> m_current;
    std::size_t m_nCurrent = 0;
    std::size_t m_nOffset = 0;
    std::thread m_thread; // last: starts once everything it uses is made
};

} // namespace

std::uint64_t ZtExpansionBound(const CztString& path, std::uint64_t maxBytes) {
    std::string native;
    struct stat status {};
    if (!ZtNativePath(path, native) || ::stat(native.c_str(), &status) != 0 || status.st_size < 0) {
        return std::min(maxBytes, kMinExpansionBound);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t bySize = size > maxBytes / kMaxExpansionRatio ? maxBytes : size * kMaxExpansionRatio;
    return std::min(maxBytes, std::max(bySize, kMinExpansionBound));
}

bool ZtExpandProjectFile(const CztString& source, const CztString& target, std::uint64_t maxBytes,
                         std::string& reason) {
    maxBytes = ZtExpansionBound(source, maxBytes);
    gzFile gz = OpenGzip(source);
    if (gz == nullptr) {
        reason = "cannot be opened";
        return false;
    }
    const int out = OpenNative(target, O_WRONLY | O_TRUNC);
    if (out < 0) {
        gzclose(gz);
        reason = "no temporary file for the expanded document";
        return false;
    }
    bool ok =
        Inflate(gz, maxBytes, reason, [out](std::vector<char>& block, std::size_t size, std::string& why) {
            if (!WriteAll(out, block.data(), size)) {
                why = "cannot write the expanded document";
                return false;
            }
            return true;
        });
    if (::close(out) != 0 && ok) {
        reason = "cannot write the expanded document";
        ok = false;
    }
    return ok;
}

namespace {

// Parses the document, expanding it as the parse goes when it is compressed; with no document the
// parse builds nothing. False, with the reason, when the file or the stream fails or it does not
// parse.
bool ParseProjectFile(const CztString& path, CztLoadParser& parser, CztmlDocument* document,
                      std::string& reason, std::uint64_t maxExpandedBytes) {
    bool opened = false;
    const bool plain = ZtIsPlainProjectFile(path, opened);
    if (!opened) {
        reason = "cannot be opened";
        return false;
    }
    bool parsed = false;
    // Loading is bounded by the document's size: what it may expand to, and the index values its
    // ranges may stand for.
    maxExpandedBytes = ZtExpansionBound(path, maxExpandedBytes);
    // A compressed document counts as some ten times its size, as a project document compresses.
    std::string native;
    struct stat status {};
    const std::uint64_t size = ZtNativePath(path, native) && ::stat(native.c_str(), &status) == 0
                                   ? static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))
                                   : maxExpandedBytes;
    const std::uint64_t read =
        plain ? size : std::min(maxExpandedBytes, size > (1ULL << 40) ? size : size * 10);
    const std::uint64_t values =
        read > (std::uint64_t{1} << 40) ? read : std::max(read * kIndexValuesPerByte, kMinIndexValues);
    parser.SetIndexValueBudget(static_cast<long long>(
        std::min<std::uint64_t>(values, static_cast<std::uint64_t>(CztmlParser::kMaxDocumentIndexValues))));
    if (plain) {
        parsed = document != nullptr ? parser.parseXmlFile(path, *document) : parser.scanXmlFile(path);
    } else {
        gzFile gz = OpenGzip(path);
        if (gz == nullptr) {
            reason = "cannot be opened";
            return false;
        }
        CztInflatingSource source(gz, maxExpandedBytes);
        parsed = document != nullptr ? parser.parseXmlSource(source, path, *document)
                                     : parser.scanXmlSource(source, path);
        // A parse reads to the end of the input, so a good one finds the expansion ended.
        source.Stop();
        const std::string failure = source.Failure();
        if (!failure.empty()) {
            reason = failure; // the stream's fault explains a failed parse, and fails a good one
            return false;
        }
    }
    if (!parsed) {
        reason = parser.m_sFirstError.empty() ? std::string("does not parse") : parser.m_sFirstError;
        return false;
    }
    return true;
}

} // namespace

bool ZtReadProjectFile(const CztString& path, CztmlDocument& document, std::string& reason,
                       std::uint64_t maxExpandedBytes) {
    CztLoadParser parser;
    if (!ParseProjectFile(path, parser, &document, reason, maxExpandedBytes)) {
        return false;
    }
    if (document.GetProject() == nullptr || document.GetRoot() != document.GetProject()) {
        reason = "has no ZTML root element";
        return false;
    }
    // An infinity would reach the database and, from there, every later save.
    if (const std::string where = parser.NumberOutOfRange(); !where.empty()) {
        reason = where + " holds a number beyond the range of a double";
        return false;
    }
    return true;
}

bool ZtScanProjectFile(const CztString& path, std::string& reason, std::uint64_t maxExpandedBytes) {
    CztLoadParser parser;
    return ParseProjectFile(path, parser, nullptr, reason, maxExpandedBytes);
}
