#pragma once

#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/movies/ztMovieLoader.h"

#include <cstdio>
#include <memory>

// An image file list: a text file naming one image file per line, relative names taken from the
// list's folder. Empty lines are no frames.
class CztIFLLoader : public CztMovieLoader {
public:
    CztIFLLoader();
    ~CztIFLLoader() override;

    // The list names at least one frame and its first name opens for reading.
    bool Probe(const CztString& path) override;
    // Reads frame 0 for the frame size; the list stays open for LoadFrame.
    int Open(const CztString& path) override;
    void Close() override;
    CztImage* LoadFrame(int frame) override;
    int GetWidth() override { return m_nWidth; }
    int GetHeight() override { return m_nHeight; }
    int GetFirstFrame() override { return m_nFirst; }
    int GetFrameCount() override { return m_nFrameCount; }
    int GetFrameRate() override { return 0; }
    int GetBitsPerPixel() const { return m_nBitsPerPixel; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    static File OpenList(const CztString& path);
    // The non-empty lines of a list, 0 when the first does not name a readable file.
    static int CountFrames(std::FILE* file, const CztString& list);
    // A name of the list, made absolute.
    static CztString Resolve(const std::string& name, const CztString& list);

    CztString m_strPath;
    File m_file;
    std::unique_ptr<ImageLoaderRegistry> m_pRegistry;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitsPerPixel = 0;
    int m_nFirst = 0;
    int m_nFrameCount = 0;
};
