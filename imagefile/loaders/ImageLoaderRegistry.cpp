#include "imagefile/loaders/ImageLoaderRegistry.h"

#include "foundation/ztPath.h"
#include "imagefile/loaders/BMPLoader.h"
#include "imagefile/loaders/CINLoader.h"
#include "imagefile/loaders/HDRLoader.h"
#include "imagefile/loaders/JPGLoader.h"
#include "imagefile/loaders/PICTLoader.h"
#include "imagefile/loaders/PNGLoader.h"
#include "imagefile/loaders/PNMLoader.h"
#include "imagefile/loaders/PSDLoader.h"
#include "imagefile/loaders/SGILoader.h"
#include "imagefile/loaders/TDILoader.h"
#include "imagefile/loaders/TGALoader.h"
#include "imagefile/loaders/TIFFLoader.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kStreamBuffer = 10240;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Only a regular file is an image: a device gives endless bytes and a pipe waits for a writer, so
// the file is opened without waiting and looked at before anything is read.
std::FILE* OpenRegularFile(const std::string& native) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

} // namespace

struct ImageLoaderRegistry::ProbedFile {
    std::unique_ptr<std::FILE, FileCloser> file;
    CpztLoader* loader = nullptr;
};

ImageLoaderRegistry::ImageLoaderRegistry() {
    // Strong signatures first: the TGA probe accepts nearly anything, so it comes last but one.
    m_loaders.push_back(std::make_unique<SGILoader>());
    m_loaders.push_back(std::make_unique<PICTLoader>());
    m_loaders.push_back(std::make_unique<TDILoader>());
    m_loaders.push_back(std::make_unique<PNMLoader>());
    m_loaders.push_back(std::make_unique<BMPLoader>());
    m_loaders.push_back(std::make_unique<CINLoader>());
    m_loaders.push_back(std::make_unique<PSDLoader>());
    m_loaders.push_back(std::make_unique<TIFFLoader>());
    m_loaders.push_back(std::make_unique<JPGLoader>());
    m_loaders.push_back(std::make_unique<PNGLoader>());
    m_loaders.push_back(std::make_unique<TGALoader>());
    m_loaders.push_back(std::make_unique<HDRLoader>());
}

ImageLoaderRegistry::~ImageLoaderRegistry() = default;

ImageLoaderRegistry::ProbedFile ImageLoaderRegistry::Probe(const CztString& path) {
    ProbedFile probed;
    std::string native;
    if (path.IsEmpty() || path.GetAt(0) == u'\0' || !ZtNativePath(path, native)) {
        return probed;
    }
    probed.file.reset(OpenRegularFile(native));
    if (!probed.file) {
        return probed;
    }
    std::setvbuf(probed.file.get(), nullptr, _IOFBF, kStreamBuffer);
    unsigned char header[CpztLoader::kHeaderSize] = {};
    // How much was read does not matter: a short file leaves zeros, which no signature matches.
    (void)std::fread(header, 1, sizeof header, probed.file.get());
    for (const auto& loader : m_loaders) {
        if (loader->Probe(probed.file.get(), header, path)) {
            probed.loader = loader.get();
            return probed;
        }
    }
    probed.file.reset();
    return probed;
}

CpztLoader* ImageLoaderRegistry::FindLoader(const CztString& path) { return Probe(path).loader; }

const std::vector<const char*>& ImageLoaderRegistry::FileSuffixes() {
    // One line per loader, in the probing order.
    static const std::vector<const char*> suffixes = {
        ".sgi", ".rgb",  ".rgba", ".bw", // SGI
        ".pic",                          // Softimage PIC
        ".iff", ".tdi",                  // tiled IFF
        ".pnm", ".ppm",  ".pgm",         // portable maps
        ".bmp",                          // Windows bitmaps
        ".cin",                          // Cineon
        ".psd",                          // Photoshop
        ".tif", ".tiff",                 // TIFF
        ".jpg", ".jpeg", ".jpe",         // JPEG
        ".png",                          // PNG
        ".tga",                          // Targa
        ".hdr",                          // Radiance
    };
    return suffixes;
}

CztImage* ImageLoaderRegistry::loadImageByProbing(const CztString& path, CztImage* reuse) {
    const ProbedFile probed = Probe(path);
    if (!probed.loader) {
        return nullptr;
    }
    const CztLoadingFile naming(path);
    CztImage* image = probed.loader->Load(probed.file.get(), reuse);
    m_bHasMaskChannel = probed.loader->HasMaskChannel(probed.file.get());
    return image;
}

CztImage* ImageLoaderRegistry::LoadWindow(const CztString& path, int x, int y, int width, int height) {
    const ProbedFile probed = Probe(path);
    if (!probed.loader) {
        return nullptr;
    }
    const CztLoadingFile naming(path);
    return probed.loader->LoadWindow(probed.file.get(), x, y, width, height);
}

CztImage* ImageLoaderRegistry::LoadFitted(const CztString& path, int boxWidth, int boxHeight) {
    const ProbedFile probed = Probe(path);
    if (!probed.loader) {
        return nullptr;
    }
    const CztLoadingFile naming(path);
    return probed.loader->LoadFitted(probed.file.get(), boxWidth, boxHeight);
}

bool ImageLoaderRegistry::ReadImageInfo(const CztString& path, ImageFileInfo& info) {
    // A known record answers only for the file it was read from, so that the frames of a sequence
    // each get their own size.
    if (info.known && !m_strKnownPath.IsEmpty() && path == m_strKnownPath) {
        return true;
    }
    info.known = false;
    const ProbedFile probed = Probe(path);
    if (!probed.loader || !probed.loader->GetImageInfo(probed.file.get(), info)) {
        return false;
    }
    if (info.known) {
        m_strKnownPath = path;
    }
    return true;
}

bool ImageLoaderRegistry::GetImageByteSize(const CztString& path, int* size) {
    if (!ReadImageInfo(path, m_info)) {
        return false;
    }
    *size = m_info.byteSize;
    return true;
}

bool ImageLoaderRegistry::GetImageSize(const CztString& path, int* width, int* height) {
    if (!ReadImageInfo(path, m_info)) {
        return false;
    }
    *width = m_info.width;
    *height = m_info.height;
    return true;
}
