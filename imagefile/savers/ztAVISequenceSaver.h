#pragma once

#include "imagefile/savers/ztSequenceSaver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
struct CztAVIStreamState;

// A four-character code as AVI files store it: the first character in the lowest byte.
constexpr std::uint32_t ZtFourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

// One compressor the AVI writer offers.
struct ZtAviCodec {
    std::uint32_t code;
    CztString name;
};

// The compressor dialog: shows the compressors, the current one selected, and returns the chosen
// code, or 0 when the user cancelled. The user interface installs it; without one ChooseCodec
// changes nothing.
using ZtAviCodecChooser = std::function<std::uint32_t(QWidget* parent, const std::vector<ZtAviCodec>& codecs,
                                                      std::uint32_t current)>;
void ZtSetAviCodecChooser(ZtAviCodecChooser chooser);

// Writes the frames of a sequence into one AVI (RIFF) file with one video stream: uncompressed
// device-independent bitmaps ("DIB ": 8-bit gray with its gray palette, BGR, BGRA) or Motion-JPEG
// frames ("MJPG"). "MSVC", which other systems give to their Video 1 compressor, writes Motion-JPEG.
// The file is made beside the target and replaces it at Close, so a failed or discarded sequence
// never touches an existing movie. RIFF sizes are 32-bit: a frame that would pass 2 GB fails and
// leaves the frames before it a valid file.
class CztAVISequenceSaver : public CztSequenceSaver {
public:
    // Error results, the codes of the Windows AVI library.
    static constexpr int kErrUnsupported = static_cast<int>(0x80044065); // no such compressor
    static constexpr int kErrBadFormat = static_cast<int>(0x80044068);   // frame of another type or size
    static constexpr int kErrMemory = static_cast<int>(0x80044067);
    static constexpr int kErrFileWrite = static_cast<int>(0x80044073);
    static constexpr int kErrFileOpen = static_cast<int>(0x80044074);

    explicit CztAVISequenceSaver(std::uint32_t codec);
    CztAVISequenceSaver(const CztAVISequenceSaver& other);
    // Copying into an open saver does nothing.
    CztAVISequenceSaver& operator=(const CztAVISequenceSaver& other);
    ~CztAVISequenceSaver() override;

    CztAVISequenceSaver* Clone() const override { return new CztAVISequenceSaver(*this); }
    int Open(CztString path) override;
    // 8-bit gray, RGB and RGBA frames; 16-bit ones are reduced to 8 bits. Every frame has the
    // first frame's type and size.
    int WriteFrame(const CztImage* image) override;
    // Finishes the file and puts it in place; 0, or an error when the file could not be finished
    // (the old file then stays).
    int Close() override;
    // Drops the sequence being written: the temporary file goes, an existing file stays.
    void Discard();
    CztString GetFrameFileName(int) override { return m_strPath; }
    CztString GetFileName() override { return m_strPath; }

    void SetFrameRate(float rate) { m_nFrameRate = static_cast<int>(rate); }
    int GetFrameRate() const { return m_nFrameRate; }
    CztString GetCodecName() const { return m_strCodecName; }
    // The compressor's name, "uncompressed" or "unknown codec"; makes the code the chosen
    // compressor when one of that code exists.
    CztString QueryCodec(std::uint32_t code);
    // Shows the compressor dialog; the choice (kept when the user cancels) is used by later Opens.
    // Always 0.
    int ChooseCodec(QWidget* parent);
    // The compressors offered: "DIB " and "MJPG".
    static std::vector<ZtAviCodec> Codecs();

private:
    bool m_bFormatSet = false;
    bool m_bOpen = false;
    int m_nFrame = 0;
    int m_nFrameRate = 25;
    std::uint32_t m_nCodec = 0;
    CztString m_strPath;
    CztString m_strCodecName;
    std::unique_ptr<CztAVIStreamState> m_pState;
};
