/*
 * Writes a sequence of images as an AVI file with one video stream, either uncompressed or as
 * Motion-JPEG. Open picks the codec and creates the file, but the headers wait for the first good
 * frame, because they depend on its size and type. WriteFrame appends one chunk per frame and
 * collects the index in memory; Close appends that index, fills in the sizes left at zero and
 * commits the file. A failed write sets a flag in the shared state that stops further frames and
 * makes Close discard the file.
 */
#include "imagefile/savers/ztAVISequenceSaver.h"

#include "foundation/ztAtomicFile.h"
#include "imagefile/jpgException.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace {

constexpr std::uint32_t kDib = ZtFourCC("DIB ");
constexpr std::uint32_t kMjpg = ZtFourCC("MJPG");
constexpr std::uint32_t kMsvc = ZtFourCC("MSVC");
// Qualities here run from 0 to 10000; Open turns them into libjpeg's 1 to 100.
constexpr int kDefaultQuality = 7500;
constexpr int kVideo1Quality = 8500;
// The largest file the 32-bit RIFF sizes describe for every reader (they read them as signed).
constexpr std::uint64_t kMaxFileBytes = 0x7FFFFFFF;

// Offsets of the fields Close fills in, in the file's header.
constexpr std::uint32_t kRiffSizeAt = 4;
// The avih data starts at 32: 12 bytes of RIFF head, 12 of list head and 8 of chunk head. The
// frame count is its fifth 32-bit field, so 32 + 4 * 4 = 48. These offsets must move with any
// change to the header WriteFrame builds.
constexpr std::uint32_t kAvihFramesAt = 48;  // avih dwTotalFrames
constexpr std::uint32_t kAvihBufferAt = 60;  // avih dwSuggestedBufferSize
constexpr std::uint32_t kAvihMaxRateAt = 36; // avih dwMaxBytesPerSec
// The strh data starts at 108 and 32 bytes precede the length. The format chunk, whose size
// varies, comes later and so cannot shift it.
constexpr std::uint32_t kStrhLengthAt = 140; // strh dwLength
constexpr std::uint32_t kStrhBufferAt = 144; // strh dwSuggestedBufferSize

std::mutex& ChooserLock() {
    static std::mutex lock;
    return lock;
}

// Hold ChooserLock while using the reference. Both are function statics, so they exist as soon as
// other static initialisers ask for them.
ZtAviCodecChooser& Chooser() {
    static ZtAviCodecChooser chooser;
    return chooser;
}

void Put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The codec a code names: "MSVC" is written as Motion-JPEG; 0 for codes no compressor has.
std::uint32_t Resolve(std::uint32_t code) {
    if (code == kMsvc || code == kMjpg) {
        return kMjpg;
    }
    return code == kDib ? kDib : 0;
}

// Ties libjpeg's compressor to a scope. The zeroed cinfo lets jpeg_destroy_compress run even when
// jpeg_create_compress never did, and the error manager must be set before any other libjpeg call.
struct JpegEncoder {
    jpeg_compress_struct cinfo{};
    ZtJpegErrorManager error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    JpegEncoder() { cinfo.err = ZtJpegInitErrorManager(error); }
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    ~JpegEncoder() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// One frame as a baseline JPEG of the given quality (1..100), rows from the top.
bool EncodeJpeg(const CztImage& image, int quality, std::vector<unsigned char>& out) {
    // Declared outside the guarded body, so its destructor runs on the failure path too.
    JpegEncoder encoder;
    jpeg_compress_struct& cinfo = encoder.cinfo;
    const auto rows = const_cast<JSAMPARRAY>(image.GetRowTable());
    const int type = image.GetTypeCode();
    try {
        ZtJpegGuard(encoder.error, [&cinfo, &encoder, rows, &image, type, quality] {
            jpeg_create_compress(&cinfo);
            jpeg_mem_dest(&cinfo, &encoder.buffer, &encoder.size);
            cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
            cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
            // Types other than gray and three-channel colour are taken as four bytes per pixel,
            // the fourth of which libjpeg ignores.
            cinfo.input_components = type == kZtGray8 ? 1 : type == kZtColor8 ? 3 : 4;
            cinfo.in_color_space = type == kZtGray8    ? JCS_GRAYSCALE
                                   : type == kZtColor8 ? JCS_EXT_BGR
                                                       : JCS_EXT_BGRX;
            // The defaults depend on the input colour space, so that is set first; they also set a
            // quality, so the wanted one comes after.
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, quality, TRUE);
            jpeg_start_compress(&cinfo, TRUE);
            while (cinfo.next_scanline < cinfo.image_height) {
                const JDIMENSION row = cinfo.next_scanline;
                // libjpeg may take fewer rows than offered, so each round goes on from
                // next_scanline. Taking none ends the loop instead of repeating it forever.
                if (jpeg_write_scanlines(&cinfo, rows + row, cinfo.image_height - row) == 0) {
                    break;
                }
            }
            jpeg_finish_compress(&cinfo);
        });
    } catch (const jpg_exception&) {
        return false;
    }
    if (cinfo.next_scanline < cinfo.image_height) {
        return false;
    }
    // Copied while encoder still owns the buffer.
    out.assign(encoder.buffer, encoder.buffer + encoder.size);
    return true;
}

} // namespace

// An empty chooser is allowed: ChooseCodec then changes nothing.
void ZtSetAviCodecChooser(ZtAviCodecChooser chooser) {
    const std::lock_guard<std::mutex> guard(ChooserLock());
    Chooser() = std::move(chooser);
}

// What the Video for Windows objects held: the compressor chosen, and the file being written.
struct CztAVIStreamState {
    // The compressor variables: the chosen compressor (0 for none) and its quality (0..10000).
    std::uint32_t handler = 0;
    // Used by Open only while handler is not 0; otherwise the default quality applies.
    int quality = 0;

    // The sequence being written.
    std::unique_ptr<CztAtomicFile> file;
    std::uint32_t codec = 0; // kDib or kMjpg
    int jpegQuality = 75;
    int typeCode = 0; // of the first frame
    int width = 0;
    int height = 0;
    // Also the offset at which the next append lands, which WriteFrame uses for the index.
    std::uint64_t size = 0;      // bytes written
    std::uint32_t moviStart = 0; // offset of the "movi" list's type
    // Pixel or JPEG bytes only; Close adds the 8 bytes of the chunk head.
    std::uint32_t largestFrame = 0;
    // 16 bytes for each frame written, so its size also gives the frame count.
    std::vector<unsigned char> index; // idx1 entries
    bool failed = false;
    // Holds the encoded JPEG and is reused from frame to frame.
    std::vector<unsigned char> frame;

    bool Append(const void* data, std::size_t bytes) {
        if (!file->Write(data, bytes)) {
            return false;
        }
        size += bytes;
        return true;
    }
    // Overwrites four bytes already in the file, low byte first. pwrite takes its own offset and
    // leaves the file position alone, and size does not grow.
    bool Patch(std::uint32_t at, std::uint32_t value) {
        unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 24)};
        return ::pwrite(file->Descriptor(), b, 4, at) == 4;
    }
};

CztAVISequenceSaver::CztAVISequenceSaver(std::uint32_t codec)
    : m_nCodec(codec), m_pState(std::make_unique<CztAVIStreamState>()) {
    // QueryCodec writes to m_pState, which therefore has to exist by now.
    m_strCodecName = QueryCodec(codec);
    if (codec == kMsvc) {
        // QueryCodec has just stored "MSVC" as the handler, so Open will take this quality: (8500
        // + 50) / 100 = 85.
        m_pState->quality = kVideo1Quality;
    }
}

CztAVISequenceSaver::CztAVISequenceSaver(const CztAVISequenceSaver& other)
    : CztSequenceSaver(other), m_nFrame(other.m_nFrame), m_nFrameRate(other.m_nFrameRate),
      m_nCodec(other.m_nCodec), m_strPath(other.m_strPath), m_strCodecName(other.m_strCodecName),
      m_pState(std::make_unique<CztAVIStreamState>()) {
    // Only the compressor settings carry over. The file being written and its index stay with the
    // other object.
    m_pState->handler = other.m_pState->handler;
    m_pState->quality = other.m_pState->quality;
}

CztAVISequenceSaver& CztAVISequenceSaver::operator=(const CztAVISequenceSaver& other) {
    // An object that is writing a file ignores the assignment, so its settings cannot change in
    // mid-sequence.
    if (this == &other || m_bOpen) {
        return *this;
    }
    m_nFrame = other.m_nFrame;
    m_nFrameRate = other.m_nFrameRate;
    m_nCodec = other.m_nCodec;
    m_strPath = other.m_strPath;
    m_strCodecName = other.m_strCodecName;
    m_pState->handler = other.m_pState->handler;
    m_pState->quality = other.m_pState->quality;
    return *this;
}

// Destroying an open saver finishes and commits its file, and the result is lost. Call Close to
// learn of a failure, or Discard to drop the file.
CztAVISequenceSaver::~CztAVISequenceSaver() { Close(); }

std::vector<ZtAviCodec> CztAVISequenceSaver::Codecs() {
    return {{kDib, CztString("uncompressed")}, {kMjpg, CztString("Motion JPEG")}};
}

// More than a lookup: a Motion-JPEG code becomes the handler just as given, so "MSVC" stays "MSVC"
// until Resolve maps it, and an unknown code clears the handler.
CztString CztAVISequenceSaver::QueryCodec(std::uint32_t code) {
    if (Resolve(code) == kMjpg) {
        m_pState->handler = code;
        return CztString("Motion JPEG");
    }
    if (code == kDib) {
        return CztString("uncompressed");
    }
    m_pState->handler = 0;
    return CztString("unknown codec");
}

int CztAVISequenceSaver::ChooseCodec(QWidget* parent) {
    ZtAviCodecChooser chooser;
    {
        const std::lock_guard<std::mutex> guard(ChooserLock());
        // Copied so that the lock is free while the chooser runs; a chooser that called
        // ZtSetAviCodecChooser would otherwise wait for itself.
        chooser = Chooser();
    }
    if (!chooser) {
        return 0;
    }
    // Resolved so that the current codec matches an entry of Codecs: "MSVC" is offered as Motion
    // JPEG.
    const std::uint32_t current = Resolve(m_pState->handler ? m_pState->handler : m_nCodec);
    const std::uint32_t chosen = chooser(parent, Codecs(), current);
    if (chosen == 0) {
        return 0; // cancelled: the earlier choice stays
    }
    m_strCodecName = QueryCodec(chosen);
    // QueryCodec does not store every code, so the choice is set here whatever it was.
    m_pState->handler = chosen;
    m_pState->quality = kDefaultQuality;
    return 0;
}

int CztAVISequenceSaver::Open(CztString path) {
    // Finishes and commits a sequence still open; a failure there is not reported.
    Close();
    m_nFrame = 0;
    CztAVIStreamState& s = *m_pState;
    // A compressor in the state takes precedence over the codec the saver was built with.
    const std::uint32_t requested = s.handler ? s.handler : m_nCodec;
    const int quality = s.handler ? s.quality : kDefaultQuality;
    s.codec = Resolve(requested);
    if (s.codec == 0) {
        return kErrUnsupported; // nothing is created
    }
    // Rounds to the nearest hundred: 8549 gives 85 and 8550 gives 86. The clamp lifts 0 to 1, the
    // lowest quality EncodeJpeg takes.
    s.jpegQuality = std::clamp((quality + 50) / 100, 1, 100);
    s.file = std::make_unique<CztAtomicFile>(path);
    if (!s.file->IsOpen()) {
        s.file.reset();
        return kErrFileOpen;
    }
    s.size = 0;
    s.index.clear();
    s.largestFrame = 0;
    // The handler and its quality are settings and survive from one sequence to the next; the
    // fields reset here belong to a single file.
    s.failed = false;
    m_strPath = path;
    m_bOpen = true;
    return 0;
}

int CztAVISequenceSaver::WriteFrame(const CztImage* image) {
    if (!m_bOpen) {
        return -1;
    }
    ++m_nFrame; // also for a frame that fails
    if (!image) {
        return -1;
    }
    std::unique_ptr<CztImage> reduced;
    switch (image->GetTypeCode()) {
    // 16-bit samples are reduced to 8 bits, as neither codec is written with more. 8-bit images
    // are used without a copy, and other types are refused.
    case kZtGray16:
        reduced = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(*image);
        break;
    case kZtColor16:
        reduced = std::make_unique<CztImageT<CztColor>>(*image);
        break;
    case kZtRGBA16:
        reduced = std::make_unique<CztImageT<CztRGBA>>(*image);
        break;
    case kZtGray8:
    case kZtColor8:
    case kZtRGBA8:
        break;
    default:
        return -1;
    }
    // May refer to reduced, which has to outlive header and data below, since both can point into
    // it.
    const CztImage& frame = reduced ? *reduced : *image;
    const ZtBitmapInfoHeader* header = frame.GetBitmapHeader();
    if (!header || !frame.GetPixelBuffer()) {
        return -1;
    }
    CztAVIStreamState& s = *m_pState;
    // After a partial write the end of the file is unknown, so nothing more may be appended.
    if (s.failed) {
        return kErrFileWrite;
    }
    if (!m_bFormatSet) {
        // The stream format: the frame's bitmap header and palette; Motion-JPEG frames are
        // described as 24-bit pictures of that compression.
        ZtBitmapInfoHeader format = *header;
        std::uint32_t paletteBytes = 4 * format.biClrUsed;
        // An 8-bit bitmap that gives no palette size has the full 256 entries of 4 bytes, 1024 in
        // all.
        if (format.biBitCount == 8 && paletteBytes == 0) {
            paletteBytes = 1024;
        }
        if (s.codec == kMjpg) {
            format.biCompression = kMjpg;
            format.biBitCount = 24;
            format.biSizeImage = static_cast<std::uint32_t>(frame.GetWidth()) * frame.GetHeight() * 3;
            format.biClrUsed = 0;
            paletteBytes = 0;
        }
        std::vector<unsigned char> strf(sizeof format + paletteBytes);
        std::memcpy(strf.data(), &format, sizeof format);
        if (paletteBytes) {
            std::memcpy(strf.data() + sizeof format, frame.GetPalette(), paletteBytes);
        }
        // At least 1, because it divides below: 25 frames per second give 40000 microseconds, and
        // a rate of 0 is written as 1.
        const std::uint32_t rate = static_cast<std::uint32_t>(std::max(m_nFrameRate, 1));
        const std::uint32_t handler = s.codec == kMjpg ? kMjpg : 0;
        std::vector<unsigned char> h;
        h.reserve(256 + strf.size());
        auto fourcc = [&h](std::uint32_t code) {
            Put32(h, code);
        };
        fourcc(ZtFourCC("RIFF"));
        Put32(h, 0); // size, at Close
        fourcc(ZtFourCC("AVI "));
        fourcc(ZtFourCC("LIST"));
        // The list's size depends on the palette, so its place is kept and filled in once the list
        // is complete.
        const std::size_t hdrlSizeAt = h.size();
        Put32(h, 0);
        fourcc(ZtFourCC("hdrl"));
        fourcc(ZtFourCC("avih"));
        Put32(h, 56);
        Put32(h, 1000000 / rate); // microseconds per frame
        Put32(h, 0);              // max bytes per second, at Close
        Put32(h, 0);              // padding granularity
        Put32(h, 0x10);           // has an index
        Put32(h, 0);              // total frames, at Close
        Put32(h, 0);              // initial frames
        Put32(h, 1);              // streams
        Put32(h, 0);              // suggested buffer size, at Close
        Put32(h, static_cast<std::uint32_t>(frame.GetWidth()));
        Put32(h, static_cast<std::uint32_t>(frame.GetHeight()));
        for (int i = 0; i < 4; ++i) {
            Put32(h, 0);
        }
        fourcc(ZtFourCC("LIST"));
        // The list type, the strh chunk with its head, and the strf chunk with its head: 76 bytes
        // plus the format, so 116 for a format of 40.
        Put32(h, static_cast<std::uint32_t>(4 + 8 + 56 + 8 + strf.size()));
        fourcc(ZtFourCC("strl"));
        fourcc(ZtFourCC("strh"));
        Put32(h, 56);
        fourcc(ZtFourCC("vids"));
        fourcc(handler);
        Put32(h, 0);    // flags
        Put16(h, 0);    // priority
        Put16(h, 0);    // language
        Put32(h, 0);    // initial frames
        Put32(h, 1);    // scale
        Put32(h, rate); // rate: frames per second
        Put32(h, 0);    // start
        Put32(h, 0);    // length, at Close
        Put32(h, 0);    // suggested buffer size, at Close
        Put32(h, static_cast<std::uint32_t>(s.codec == kMjpg ? s.jpegQuality * 100 : kDefaultQuality));
        Put32(h, 0); // sample size: frames vary
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, static_cast<unsigned>(frame.GetWidth()));
        Put16(h, static_cast<unsigned>(frame.GetHeight()));
        fourcc(ZtFourCC("strf"));
        Put32(h, static_cast<std::uint32_t>(strf.size()));
        h.insert(h.end(), strf.begin(), strf.end());
        // Counts what follows the size field, hence the 4 bytes less.
        const auto hdrlSize = static_cast<std::uint32_t>(h.size() - hdrlSizeAt - 4);
        std::memcpy(h.data() + hdrlSizeAt, &hdrlSize, 4);
        fourcc(ZtFourCC("LIST"));
        Put32(h, 0); // movi size, at Close
        // The header opens the file, so its length so far is also a file offset. The list's size
        // field lies 4 bytes before it, where Close patches it.
        s.moviStart = static_cast<std::uint32_t>(h.size());
        fourcc(ZtFourCC("movi"));
        if (!s.Append(h.data(), h.size())) {
            s.failed = true;
            return kErrFileWrite;
        }
        // Taken after the reduction to 8 bits, so 16-bit and 8-bit gray frames of one size can
        // share a sequence.
        s.typeCode = frame.GetTypeCode();
        s.width = frame.GetWidth();
        s.height = frame.GetHeight();
        m_bFormatSet = true;
    }
    // The stream has a single format, so a differing frame is refused. Nothing was written for it,
    // and later frames that match are still accepted.
    if (frame.GetTypeCode() != s.typeCode || frame.GetWidth() != s.width || frame.GetHeight() != s.height) {
        return kErrBadFormat;
    }
    const unsigned char* data = frame.GetPixelBuffer();
    std::size_t bytes = header->biSizeImage;
    if (s.codec == kMjpg) {
        try {
            if (!EncodeJpeg(frame, s.jpegQuality, s.frame)) {
                return kErrMemory;
            }
        } catch (const std::bad_alloc&) {
            return kErrMemory;
        }
        data = s.frame.data();
        bytes = s.frame.size();
    }
    // The chunk, its padding, its index entry and the index's header must still fit.
    const std::uint64_t chunk = 8 + bytes + (bytes & 1);
    // 16 bytes are for the new index entry and 8 for the index's head. A chunk of 1001 bytes
    // counts as 8 + 1001 + 1 = 1010. Refusing before any write leaves a file that Close can still
    // finish.
    if (s.size + chunk + s.index.size() + 16 + 8 > kMaxFileBytes) {
        return kErrFileWrite;
    }
    std::vector<unsigned char> head;
    Put32(head, ZtFourCC(s.codec == kMjpg ? "00dc" : "00db"));
    Put32(head, static_cast<std::uint32_t>(bytes));
    // Measured from the "movi" type and taken before the chunk is appended, so the first frame has
    // offset 4.
    const auto offset = static_cast<std::uint32_t>(s.size - s.moviStart);
    const unsigned char pad = 0;
    // Chunks start at even offsets. The padding byte is not counted in the chunk's own size.
    if (!s.Append(head.data(), head.size()) || !s.Append(data, bytes) ||
        ((bytes & 1) && !s.Append(&pad, 1))) {
        s.failed = true;
        return kErrFileWrite;
    }
    // The entry begins with the chunk's code, read back from head. It is added only after the
    // whole chunk is written, so the index names no broken chunk.
    Put32(s.index, head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24));
    Put32(s.index, 0x10); // key frame
    Put32(s.index, offset);
    Put32(s.index, static_cast<std::uint32_t>(bytes));
    s.largestFrame = std::max(s.largestFrame, static_cast<std::uint32_t>(bytes));
    return 0;
}

int CztAVISequenceSaver::Close() {
    // Returns 0 when nothing is open, so Open and the destructor can call it freely.
    if (!m_bOpen) {
        return 0;
    }
    CztAVIStreamState& s = *m_pState;
    int result = 0;
    if (!m_bFormatSet || s.failed) {
        // No frame, or a broken file: the old file stays.
        s.file->Discard();
        result = m_bFormatSet ? kErrFileWrite : 0;
    } else {
        // Counted from the index, because m_nFrame includes frames that failed.
        const auto frames = static_cast<std::uint32_t>(s.index.size() / 16);
        // Taken before the index is appended, since the index lies outside the "movi" list.
        const std::uint32_t moviSize = static_cast<std::uint32_t>(s.size) - s.moviStart;
        std::vector<unsigned char> idx;
        Put32(idx, ZtFourCC("idx1"));
        Put32(idx, static_cast<std::uint32_t>(s.index.size()));
        const std::uint32_t rate = static_cast<std::uint32_t>(std::max(m_nFrameRate, 1));
        // The order matters: the RIFF size covers the index, so both appends come before it is
        // patched. It leaves out the 8 bytes of the RIFF code and size. The first failure skips
        // the remaining steps.
        const bool written = s.Append(idx.data(), idx.size()) && s.Append(s.index.data(), s.index.size()) &&
                             s.Patch(kRiffSizeAt, static_cast<std::uint32_t>(s.size - 8)) &&
                             s.Patch(s.moviStart - 4, moviSize) && s.Patch(kAvihFramesAt, frames) &&
                             s.Patch(kAvihBufferAt, s.largestFrame + 8) &&
                             s.Patch(kAvihMaxRateAt, s.largestFrame * rate) &&
                             s.Patch(kStrhLengthAt, frames) && s.Patch(kStrhBufferAt, s.largestFrame + 8);
        if (!written) {
            s.file->Discard();
            result = kErrFileWrite;
        } else if (!s.file->Commit()) {
            result = kErrFileWrite;
        }
    }
    s.file.reset();
    s.index.clear();
    s.frame.clear();
    m_bFormatSet = false;
    m_bOpen = false;
    m_strPath = CztString();
    return result;
}

void CztAVISequenceSaver::Discard() {
    if (!m_bOpen) {
        return;
    }
    // With this flag set and the format flag cleared, Close drops the file and returns 0 rather
    // than a write error.
    m_pState->failed = true;
    m_bFormatSet = false; // nothing to report: the caller asked for it
    Close();
}
