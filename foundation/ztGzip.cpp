#include "foundation/ztGzip.h"

#include "foundation/ztAtomicFile.h"
#include "foundation/ztPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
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

// The input is cut into pieces compressed side by side, as pigz does: each piece a run of raw deflate
// blocks primed with the 32 KB before it, so that matches reach back across the cut as in one
// stream, and ended by a sync flush (the last by the final block), so that the pieces join into one
// standard deflate stream.
constexpr std::size_t kPiece = 128 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
// Level 6, gzip's own default, for whole files: a project of tens of megabytes is written in the
// time gzip -6 takes on one core, where level 9 took several times as long for about 1 % less.
constexpr int kFileLevel = 6;

struct Piece {
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    uLong crc = 0;
    bool ok = false;
};

void DeflatePiece(int level, const std::vector<unsigned char>& dictionary, Piece& piece, bool last) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return;
    }
    const std::size_t window = std::min(dictionary.size(), kWindow);
    bool ok = window == 0 || deflateSetDictionary(&stream, dictionary.data() + dictionary.size() - window,
                                                  static_cast<uInt>(window)) == Z_OK;
    // The bound, and the few bytes of the empty stored block a sync flush ends with.
    piece.output.resize(deflateBound(&stream, static_cast<uLong>(piece.input.size())) + 16);
    stream.next_in = piece.input.data();
    stream.avail_in = static_cast<uInt>(piece.input.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        stream.next_out = piece.output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(piece.output.size() - stream.total_out);
        const int result = deflate(&stream, flush);
        if (last ? result == Z_STREAM_END
                 : (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)) {
            break;
        }
        ok = result == Z_OK || result == Z_BUF_ERROR;
        piece.output.resize(piece.output.size() * 2);
    }
    piece.output.resize(stream.total_out);
    deflateEnd(&stream);
    piece.crc = crc32(0, piece.input.data(), static_cast<uInt>(piece.input.size()));
    piece.ok = ok;
}

// Fills a piece's worth of bytes from the descriptor: fewer only where the input ends. False on a failed
// read.
bool ReadPiece(int fd, std::vector<unsigned char>& bytes) {
    bytes.resize(kPiece);
    std::size_t filled = 0;
    while (filled < kPiece) {
        const ssize_t n = ::read(fd, bytes.data() + filled, kPiece - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return true;
}

} // namespace

// Full pieces wait in a batch until the next byte shows they are not the last; a batch of one
// piece per core four times over is compressed on threads and written in order.
struct CztGzipWriter::State {
    CztAtomicFile& out;
    int level;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Piece> batch;
    Piece current;
    std::vector<unsigned char> dictionary; // the end of the input before the batch
    uLong crc = crc32(0, nullptr, 0);
    std::uint32_t length = 0; // modulo 2^32, as the trailer holds it
    bool started = false;
    bool failed = false;
    bool finished = false;

    State(CztAtomicFile& file, int compression) : out(file), level(compression) {
        current.input.reserve(kPiece);
    }

    bool Start() {
        // The header of gzip and zlib's gzdopen: no name, no time, Unix.
        const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
        started = true;
        return out.Write(header, sizeof header);
    }

    bool CompressBatch(bool end) {
        const std::size_t count = batch.size();
        std::atomic<std::size_t> nextPiece{0};
        const auto work = [&] {
            for (std::size_t i = nextPiece++; i < count; i = nextPiece++) {
                DeflatePiece(level, i == 0 ? dictionary : batch[i - 1].input, batch[i],
                             end && i + 1 == count);
            }
        };
        std::vector<std::thread> workers;
        for (int t = 1; t < threads && static_cast<std::size_t>(t) < count; ++t) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // no more threads to be had: the ones running and this one do the rest
            }
        }
        work();
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (const Piece& piece : batch) {
            if (!piece.ok || !out.Write(piece.output.data(), piece.output.size())) {
                return false;
            }
            crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.input.size()));
            length += static_cast<std::uint32_t>(piece.input.size());
        }
        dictionary = std::move(batch.back().input);
        batch.clear();
        return true;
    }

    // The current piece is full and more follows: into the batch, which goes when it is complete.
    bool Seal() {
        batch.push_back(std::exchange(current, Piece()));
        current.input.reserve(kPiece);
        return batch.size() < static_cast<std::size_t>(threads) * 4 || CompressBatch(false);
    }
};

CztGzipWriter::CztGzipWriter(CztAtomicFile& out, int level)
    : m_pState(std::make_unique<State>(out, std::clamp(level, 0, 9))) {}

CztGzipWriter::~CztGzipWriter() = default;

bool CztGzipWriter::Write(const void* data, std::size_t size) {
    State& s = *m_pState;
    if (s.failed || s.finished) {
        return false;
    }
    if (!s.started && !s.Start()) {
        s.failed = true;
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (s.current.input.size() == kPiece && !s.Seal()) {
            s.failed = true;
            return false;
        }
        const std::size_t take = std::min(size, kPiece - s.current.input.size());
        s.current.input.insert(s.current.input.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
    }
    return true;
}

bool CztGzipWriter::Finish() {
    State& s = *m_pState;
    if (s.failed || s.finished) {
        return false;
    }
    s.finished = true;
    if (!s.started && !s.Start()) {
        return false;
    }
    // The last piece, empty when nothing was written, ends the stream.
    s.batch.push_back(std::exchange(s.current, Piece()));
    if (!s.CompressBatch(true)) {
        return false;
    }
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(s.crc >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(s.length >> (8 * i));
    }
    return s.out.Write(trailer, sizeof trailer);
}

namespace {

bool DeflateFile(int in, CztAtomicFile& out) {
    CztGzipWriter writer(out, kFileLevel);
    std::vector<unsigned char> bytes;
    for (;;) {
        if (!ReadPiece(in, bytes)) {
            return false;
        }
        if (bytes.empty()) {
            return writer.Finish();
        }
        if (!writer.Write(bytes.data(), bytes.size())) {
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
    const bool compressed = out.IsOpen() && DeflateFile(in, out);
    ::close(in);
    return compressed && out.Commit();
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
