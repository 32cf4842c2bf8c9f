#include "imagefile/loaders/TGALoader.h"

#include <cstring>

namespace {

std::uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

bool TGALoader::Probe(std::FILE* file, const unsigned char* header, CztString) {
    m_nExtensionOffset = 0;
    m_nDeveloperOffset = 0;
    std::memset(m_szSignature, 0, sizeof m_szSignature);
    unsigned char footer[26];
    if (std::fseek(file, -26, SEEK_END) == 0 && std::fread(footer, 1, sizeof footer, file) == sizeof footer) {
        m_nExtensionOffset = Le32(footer);
        m_nDeveloperOffset = Le32(footer + 4);
        std::memcpy(m_szSignature, footer + 8, sizeof m_szSignature);
    }
    if (std::memcmp(m_szSignature, "TRUEVISION-XFILE", 16) == 0) {
        return true;
    }
    const unsigned char type = header[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

CztImage* TGALoader::Load(std::FILE*, CztImage*) {
    ZtReportLoaderError("TGA", "reading this format is not supported yet");
    return nullptr;
}
