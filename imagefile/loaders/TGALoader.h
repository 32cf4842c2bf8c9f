#pragma once

#include "imagefile/loaders/pztLoader.h"

#include <cstdint>

// Truevision TGA files.
class TGALoader : public CpztLoader {
public:
    // The footer signature "TRUEVISION-XFILE" in the file's last 26 bytes, or else an image type
    // (byte 2) of 1, 2, 3, 9, 10 or 11. Keeps the footer.
    bool Probe(std::FILE* file, const unsigned char* header, CztString path) override;
    // Not decoded yet: the probe keeps the later loaders from taking these files.
    CztImage* Load(std::FILE* file, CztImage* reuse) override;

private:
    // The footer of the last probed file; cleared when the file has none.
    std::uint32_t m_nExtensionOffset = 0;
    std::uint32_t m_nDeveloperOffset = 0;
    char m_szSignature[18] = {};
};
