#include "imagefile/movies/ztIFLLoader.h"

#include "foundation/ztPath.h"
#include "image/ztImage.h"

#include <sys/stat.h>

#include <climits>
#include <string>

namespace {

// No file name is longer than this; longer lines are read past and name nothing.
constexpr std::size_t kMaxLine = 4096;

// The next line without its line feed (and a carriage return before it), false at the end of the
// file. A line too long to be a path comes back empty.
bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    bool tooLong = false;
    int c = std::fgetc(file);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::fgetc(file)) {
        if (line.size() < kMaxLine) {
            line += static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (tooLong) {
        line.clear();
    }
    return true;
}

// A regular file that opens for reading: a list naming a device or a pipe names no frame.
bool IsReadableFile(const CztString& path) {
    std::string native;
    struct stat st {};
    return ZtNativePath(path, native) && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ZtFileIsReadable(path);
}

} // namespace

CztIFLLoader::CztIFLLoader() : m_pRegistry(std::make_unique<ImageLoaderRegistry>()) {}

CztIFLLoader::~CztIFLLoader() = default;

CztIFLLoader::File CztIFLLoader::OpenList(const CztString& path) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return nullptr;
    }
    return File(std::fopen(native.c_str(), "rbe"));
}

CztString CztIFLLoader::Resolve(const std::string& name, const CztString& list) {
    CztString entry(name);
    if (name.front() == '/' || ZtIsWindowsStylePath(entry)) {
        return entry;
    }
    return ZtJoinPath(ZtPathFolder(list), entry);
}

int CztIFLLoader::CountFrames(std::FILE* file, const CztString& list) {
    std::rewind(file);
    int count = 0;
    std::string line;
    while (count < INT_MAX && ReadLine(file, line)) {
        if (line.empty()) {
            continue;
        }
        if (count == 0 && !IsReadableFile(Resolve(line, list))) {
            return 0;
        }
        ++count;
    }
    return count;
}

bool CztIFLLoader::Probe(const CztString& path) {
    const File file = OpenList(path);
    if (!file) {
        return false;
    }
    return CountFrames(file.get(), path) > 0;
}

int CztIFLLoader::Open(const CztString& path) {
    Close();
    m_strPath = path;
    m_file = OpenList(path);
    if (!m_file || std::ferror(m_file.get())) {
        m_file.reset();
        return 1;
    }
    m_nFrameCount = CountFrames(m_file.get(), m_strPath);
    if (m_nFrameCount == 0) {
        return 1;
    }
    const std::unique_ptr<CztImage> first(LoadFrame(0));
    if (!first) {
        return 1;
    }
    m_nWidth = first->GetWidth();
    m_nHeight = first->GetHeight();
    m_nBitsPerPixel = first->GetBitsPerChannel() * first->GetChannelCount();
    return 0;
}

void CztIFLLoader::Close() {
    m_file.reset();
    m_nFrameCount = 0;
}

CztImage* CztIFLLoader::LoadFrame(int frame) {
    if (!m_file || frame < 0 || frame >= m_nFrameCount) {
        return nullptr;
    }
    std::clearerr(m_file.get());
    std::rewind(m_file.get());
    std::string line;
    int index = -1;
    while (index < frame && ReadLine(m_file.get(), line)) {
        index += line.empty() ? 0 : 1;
    }
    if (index != frame) {
        return nullptr; // the list changed since it was counted
    }
    return m_pRegistry->loadImageByProbing(Resolve(line, m_strPath));
}
