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
// standard deflate stream. Level 6, gzip's own default: a project of tens of megabytes is written in
// the time gzip -6 takes on one core, where level 9 took several times as long for about 1 % less.
constexpr int kLevel = 6;
constexpr std::size_t kPiece = 128 * 1024;
constexpr std::size_t kWindow = 32 * 1024;

struct Piece {
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    uLong crc = 0;
    bool ok = false;
};

void DeflatePiece(const std::vector<unsigned char>& dictionary, Piece& piece, bool last) {
    z_stream stream{};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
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

// Fills the piece from the descriptor: full unless the input ends. False on a failed read.
bool ReadPiece(int fd, Piece& piece) {
    piece.input.resize(kPiece);
    std::size_t filled = 0;
    while (filled < kPiece) {
        const ssize_t n = ::read(fd, piece.input.data() + filled, kPiece - filled);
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
    piece.input.resize(filled);
    return true;
}

// Compresses batches of pieces on up to one thread per core, writing them in order between batches.
bool DeflateParallel(int in, CztAtomicFile& out) {
    // The header of gzip and zlib's gzdopen: no name, no time, Unix.
    const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    if (!out.Write(header, sizeof header)) {
        return false;
    }
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t batchSize = static_cast<std::size_t>(threads) * 4;
    std::vector<Piece> batch;
    std::vector<unsigned char> dictionary; // the end of the input before the batch
    uLong crc = crc32(0, nullptr, 0);
    std::uint32_t length = 0; // modulo 2^32, as the trailer holds it
    // One piece is read ahead, so that the last piece is known when it is compressed.
    Piece next;
    if (!ReadPiece(in, next)) {
        return false;
    }
    bool end = next.input.empty();
    while (true) {
        batch.clear();
        batch.push_back(std::exchange(next, Piece()));
        while (!end && batch.size() < batchSize) {
            Piece piece;
            if (!ReadPiece(in, piece)) {
                return false;
            }
            if (piece.input.empty()) {
                end = true;
            } else {
                batch.push_back(std::move(piece));
            }
        }
        if (!end) {
            next = Piece();
            if (!ReadPiece(in, next)) {
                return false;
            }
            end = next.input.empty();
        }
        const std::size_t count = batch.size();
        const auto compress = [&](std::size_t i) {
            DeflatePiece(i == 0 ? dictionary : batch[i - 1].input, batch[i], end && i + 1 == count);
        };
        std::atomic<std::size_t> nextPiece{0};
        const auto work = [&] {
            for (std::size_t i = nextPiece++; i < count; i = nextPiece++) {
                compress(i);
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
        if (end) {
            break;
        }
        dictionary = std::move(batch.back().input);
    }
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(crc >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
    return out.Write(trailer, sizeof trailer);
}

} // namespace

bool ZtGzipFile(const CztString& source, const CztString& target) {
    const int in = OpenForReading(source);
    if (in < 0) {
        return false;
    }
    CztAtomicFile out(target);
    const bool compressed = out.IsOpen() && DeflateParallel(in, out);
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
