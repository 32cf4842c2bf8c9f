#pragma once

#include "foundation/ztString.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/movies/ztMovieLoader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CztCacheManager;
class CztImage;

// The image source of a shot: the frames of one photo, of a numbered series of image files or of a
// movie, decoded once and kept in the memory cache, converted to a pixel type the shot accepts,
// optionally de-interlaced and reduced. One thread uses a sequence at a time; the cache is shared.
//
// Images that GetFrame, GetFrameWindow and GetMaskImage return belong to the cache. The last one
// handed out stays pinned until the next such call, Flush or Close, so that other threads filling
// the cache cannot free it under the caller.
class CztImageSequence {
public:
    // Movie kinds, a process-wide set: Norpix recordings and image file lists, both enabled at start.
    static constexpr int kMovieNorpix = 0x20;
    static constexpr int kMovieImageList = 0x40;
    static int GetMovieKinds();
    static void SetMovieKinds(int kinds);

    // Flag bits beside the accepted pixel types of the low byte.
    static constexpr unsigned kAlphaAsGray = 0x200;
    static constexpr unsigned kThreshold = 0x400;
    static constexpr unsigned kDropUniform = 0x800;

    // With sequence set, Open; otherwise name is one image file whose size the loaders tell without
    // decoding it, and the sequence stays closed when they cannot.
    CztImageSequence(const CztString& name, int first, int last, int frameRate, int step, int fieldMode,
                     unsigned flags, bool sequence);
    CztImageSequence(const CztImageSequence&) = delete;
    CztImageSequence& operator=(const CztImageSequence&) = delete;
    virtual ~CztImageSequence();

    // A file when first equals last and it opens, else a pattern with "*", "#" or "[" (see
    // ztSequenceFileName.h). Reads the first frame; 0, or -1 when it does not load.
    virtual int Open(const CztString& name, int first, int last, int frameRate, int step, int fieldMode);
    // The first movie loader of the enabled kinds that opens the path; 0, or -1 with the sequence
    // unchanged.
    virtual int OpenMovie(const CztString& path, int fieldMode);
    virtual int Close();
    virtual bool IsFrameCached(int frame);
    virtual bool IsMaskCached(int frame);
    virtual CztImage* GetFrame(int frame, bool* loaded = nullptr);
    // A window of the frame; read from the file alone when the frame is not cached.
    virtual CztImage* GetFrameWindow(int frame, int x, int y, int width, int height);
    // The mask of a frame from its layered document.
    virtual CztImage* GetMaskImage(int frame);
    // The frame decoded anew, owned by the caller.
    virtual CztImage* LoadFrameImage(int frame);
    virtual bool ApplyLoadOptions(CztImage** image);
    virtual bool ApplyFieldMode(CztImage* image);
    // Replaces the picture of a single-file sequence.
    virtual bool SetSingleImage(CztImage* image);
    virtual CztFrameTime GetFrameTime(int frame);
    virtual void SetSizeMode(int mode);
    virtual void SetFitSize(int target);
    virtual void SetSquareSize(int target);
    virtual int GetWidth() { return m_nWidth; }
    virtual int GetHeight() { return m_nHeight; }
    virtual int GetFirstFrame() { return m_nFirst; }
    virtual int GetLastFrame() { return m_nLast; }
    virtual int GetStep() { return m_nStep; }
    virtual int GetBitsPerChannel() { return m_nBitsPerChannel; }
    virtual unsigned GetFlags() { return m_nFlags; }
    virtual bool ReadsFirstFrameDirectly() { return false; }
    virtual bool HasCachedFrame(int frame) { return IsFrameCached(frame); }
    virtual bool SetFieldMode(int mode);
    virtual bool SetFlags(unsigned flags);
    virtual bool LockFrame(int frame);
    virtual bool UnlockFrame(int frame);
    virtual bool RemoveFrame(int frame);
    // Drops the decoded frames the cache holds unpinned; pinned ones stay cached and, unless
    // forgetPinned, stay frames of the sequence. Deletes the reduced copy.
    virtual bool Flush(bool forgetPinned);
    virtual bool Reset();
    // Size modes: 1 full size; 2, 3, 4, 6, 8 divide; 9 fits the longer side to the target; 10 makes
    // the frame target square. True when the image was reduced.
    virtual bool ApplySizeMode(CztImage** image);
    virtual void SetSize(int width, int height);

    CztString GetFrameFileName(int frame);
    // The placeholder pattern of a numbered file name ("img_0007.jpg" → "img_####.jpg", "img7.jpg"
    // → "img*.jpg") and, with scan, the unbroken run of frame numbers of the folder's files from
    // the given one (or the lowest, when it is missing).
    static CztString ScanFolder(const CztString& name, int* first, int* last, bool scan);
    static CztString MakePattern(const CztString& name);

    bool IsOpen() const { return m_bOpen; }
    bool IsSingleFile() const { return m_bSingleFile; }
    bool IsMovie() const { return m_bMovie; }
    int GetFrameRate() const { return m_nFrameRate; }
    int GetSizeMode() const { return m_nSizeMode; }
    void SetThreshold(float threshold) { m_fThreshold = threshold; }
    const CztString& GetReducedCopy() const { return m_strReducedCopy; }

private:
    bool IsValidFrame(int frame) const;
    // Size mode 9 or 10 with its target; flushes on a change.
    void SetTargetMode(int mode, int target);
    static std::vector<std::unique_ptr<CztMovieLoader>> MakeMovieLoaders(int kinds);
    // Pins id (-1: none) as the image handed out last, releasing the previous one.
    void HandOut(int& slot, int id);
    // The cached image of a frame, pinned for the caller; null when the cache no longer holds it.
    CztImage* FetchCached(std::map<int, int>& ids, int frame, int& slot);
    // Hands the image to the cache under the frame, pinned for the caller.
    CztImage* StoreCached(std::map<int, int>& ids, int frame, CztImage* image, int& slot);
    void DeleteReducedCopy();
    // Drops what an earlier Open left, so that a frame number never answers with another file.
    void ForgetFrames();

    std::map<int, int> m_mapFrames;
    std::map<int, int> m_mapMasks;
    CztString m_strPattern;
    CztString m_strName;
    bool m_bSingleFile = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitsPerChannel = 0;
    int m_nFirst = 0;
    int m_nLast = 0;
    int m_nStep = 1;
    int m_nFrameRate = 0;
    int m_nFieldMode = 0;
    unsigned m_nFlags = 3;
    int m_nSizeMode = 1;
    bool m_bOpen = false;
    CztMovieLoader* m_pMovieLoader = nullptr;
    CztCacheManager* m_pCache;
    ImageLoaderRegistry m_registry;
    std::vector<std::unique_ptr<CztMovieLoader>> m_listMovieLoaders;
    int m_nMovieKinds = 0;
    bool m_bMovie = false;
    bool m_bHasMask = false;
    std::vector<CztFrameTime> m_pFrameTimes;
    float m_fThreshold = -1.0f;
    int m_nSizeTarget = 0;
    CztString m_strReducedCopy;
    int m_nHandedFrame = -1; // cache ids pinned for the caller
    int m_nHandedMask = -1;
};
