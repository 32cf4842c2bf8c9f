/*
 * Delivers the images of a shot frame by frame, decoding on demand and keeping only cache ids in
 * two maps, one for frames and one for masks. GetFrame looks for a cached image first, then
 * decodes through LoadFrameImage, reduces the result with ApplySizeMode and stores it pinned.
 * Because the shared cache may evict an unpinned image, an id in a map proves nothing until the
 * cache confirms it. Changing the size mode, field mode or flags flushes the frames so that they
 * are decoded again. Frame numbers count as valid only after the constructor, Open or OpenMovie
 * has opened the sequence.
 */
#include "database/sequences/ztImageSequence.h"

#include "database/sequences/ztSequenceFileName.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "image/ztDeinterlace.h"
#include "image/ztImage.h"
#include "imagefile/loaders/PSDLoader.h"
#include "imagefile/movies/ztIFLLoader.h"
#include "imagefile/movies/ztNorpixSeqLoader.h"
#include "imagefile/savers/ztPNGSaver.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr unsigned kLoadOptions =
    CztImageSequence::kAlphaAsGray | CztImageSequence::kThreshold | CztImageSequence::kDropUniform;
constexpr unsigned kTypeMask = 0xFF;

std::atomic<int>& MovieKinds() {
    static std::atomic<int> kinds{CztImageSequence::kMovieNorpix | CztImageSequence::kMovieImageList};
    return kinds;
}

} // namespace

int CztImageSequence::GetMovieKinds() { return MovieKinds().load(); }
// Takes effect at the next OpenMovie, which builds its loaders from the current set; a movie
// already open keeps its loader.
void CztImageSequence::SetMovieKinds(int kinds) { MovieKinds().store(kinds); }

CztImageSequence::CztImageSequence(const CztString& name, int first, int last, int frameRate, int step,
                                   int fieldMode, unsigned flags, bool sequence)
    : m_pCache(&CztCacheManager::Instance()), m_nMovieKinds(GetMovieKinds()) {
    m_listMovieLoaders = MakeMovieLoaders(m_nMovieKinds);
    m_nFieldMode = fieldMode;
    m_nFlags = flags;
    if (sequence) {
        Open(name, first, last, frameRate, step, fieldMode);
        return;
    }
    int width = 0;
    int height = 0;
    if (m_registry.GetImageSize(name, &width, &height)) {
        m_bSingleFile = true;
        m_strPattern = name;
        m_strName = name;
        m_nFirst = first;
        m_nLast = last;
        m_nFrameRate = frameRate;
        m_nStep = step < 1 ? 1 : step;
        SetSize(width, height);
        m_bOpen = true;
    }
}

CztImageSequence::~CztImageSequence() {
    if (m_bOpen) {
        Close();
    }
    // Close drops the frame pin but not the mask pin, and a sequence that is not open skips Close.
    // Without these calls the shared cache would keep the images pinned after the object is gone.
    HandOut(m_nHandedFrame, -1);
    HandOut(m_nHandedMask, -1);
    m_listMovieLoaders.clear();
    DeleteReducedCopy();
}

// The order of the list is the order in which OpenMovie tries the loaders.
std::vector<std::unique_ptr<CztMovieLoader>> CztImageSequence::MakeMovieLoaders(int kinds) {
    std::vector<std::unique_ptr<CztMovieLoader>> loaders;
    if (kinds & kMovieNorpix) {
        loaders.push_back(std::make_unique<CztNorpixSeqLoader>());
    }
    if (kinds & kMovieImageList) {
        loaders.push_back(std::make_unique<CztIFLLoader>());
    }
    return loaders;
}

// Each slot accounts for one pin. Asking for frame 5 twice in a row pins its id a second time in
// GetAndLock, and the equal-id branch gives that extra pin back. A new id arrives already pinned,
// so only the old one is released.
void CztImageSequence::HandOut(int& slot, int id) {
    if (slot == id) {
        // Already pinned for the caller; the fetch added a pin of its own.
        if (id >= 0) {
            m_pCache->UnlockId(id);
        }
        return;
    }
    if (slot >= 0) {
        m_pCache->UnlockId(slot);
    }
    slot = id;
}

CztImage* CztImageSequence::FetchCached(std::map<int, int>& ids, int frame, int& slot) {
    const auto it = ids.find(frame);
    if (it == ids.end()) {
        return nullptr;
    }
    // Fetched and pinned in one step: another thread's insert cannot evict it in between.
    if (CztCachedObject* cached = m_pCache->GetAndLock(it->second)) {
        HandOut(slot, it->second);
        return static_cast<CztImage*>(cached);
    }
    ids.erase(it);
    return nullptr;
}

// The cache owns the image from here on. It goes in already pinned, so that no other thread can
// push it out before the slot records it.
CztImage* CztImageSequence::StoreCached(std::map<int, int>& ids, int frame, CztImage* image, int& slot) {
    const int id = m_pCache->InsertAndLock(image);
    ids[frame] = id;
    HandOut(slot, id);
    return image;
}

// Emptying the name is what sends LoadFrameImage back to the original file, so it happens even
// when the unlink fails.
void CztImageSequence::DeleteReducedCopy() {
    std::string native;
    if (!m_strReducedCopy.IsEmpty() && ZtNativePath(m_strReducedCopy, native)) {
        ::unlink(native.c_str());
    }
    m_strReducedCopy.Empty();
}

// Flush covers frames only, so the mask pin and ids are dropped separately. The mask images are
// not removed from the cache, only forgotten here.
void CztImageSequence::ForgetFrames() {
    Flush(true);
    HandOut(m_nHandedMask, -1);
    m_mapMasks.clear();
}

// With first 10, last 30 and step 5, frame 20 is valid and 22 is not. The subtraction is done in
// 64 bits because a negative first frame could overflow an int.
bool CztImageSequence::IsValidFrame(int frame) const {
    return m_bOpen && frame >= m_nFirst && frame <= m_nLast &&
           (static_cast<long long>(frame) - m_nFirst) % m_nStep == 0;
}

int CztImageSequence::Open(const CztString& name, int first, int last, int frameRate, int step,
                           int fieldMode) {
    if (name.IsEmpty()) {
        Reset();
        return -1;
    }
    ForgetFrames();
    if (m_pMovieLoader) {
        m_pMovieLoader->Close();
        m_pMovieLoader = nullptr;
    }
    // A readable file wins over placeholders: a photo really named "img#1.jpg" is opened as that
    // file when first equals last, and its name is never expanded.
    if (first == last && ZtFileIsReadable(name)) {
        m_bSingleFile = true;
        m_strPattern = name;
        m_strName = name;
    } else {
        m_bSingleFile = false;
        // A name without placeholders names no frames: no earlier pattern may stand in for it.
        m_strPattern.Empty();
        if (name.Text().find_first_of(u"*#[") != std::u16string::npos) {
            m_strPattern = ZtPatternToFormat(name);
            m_strName = name;
        }
    }
    m_nLast = last;
    m_nFrameRate = frameRate;
    // IsValidFrame divides by the step, so it must be at least 1.
    m_nStep = step < 1 ? 1 : step;
    m_nFieldMode = fieldMode;
    m_nFirst = first;
    SetSize(0, 0);
    m_bMovie = false;
    // Set before the frame is read, because GetFrame rejects every frame number while the sequence
    // is closed.
    m_bOpen = true;

    const CztImage* image = nullptr;
    // This decode serves only to learn the size; the image is freed and not cached. If it fails,
    // the failure path below runs.
    if (ReadsFirstFrameDirectly()) {
        const std::unique_ptr<CztImage> direct(m_registry.loadImageByProbing(GetFrameFileName(first)));
        if (direct) {
            SetSize(direct->GetWidth(), direct->GetHeight());
            return 0;
        }
    } else {
        image = GetFrame(first);
        if (image && m_bHasMask) {
            // Called only to put the mask in the cache. Masks have a slot of their own, so the
            // frame stays pinned and image remains valid below.
            GetMaskImage(first);
        }
    }
    if (image) {
        SetSize(image->GetWidth(), image->GetHeight());
        return 0;
    }
    m_bOpen = false;
    m_strPattern.Empty();
    m_strName.Empty();
    m_nFirst = 0;
    m_nLast = 0;
    m_nStep = 1;
    SetSize(0, 0);
    m_nFieldMode = 0;
    return -1;
}

int CztImageSequence::OpenMovie(const CztString& path, int fieldMode) {
    m_nFieldMode = fieldMode;
    // The path is tried on fresh loaders, so that a failure leaves the movie being read open.
    const int kinds = GetMovieKinds();
    std::vector<std::unique_ptr<CztMovieLoader>> loaders = MakeMovieLoaders(kinds);
    CztMovieLoader* found = nullptr;
    for (const auto& loader : loaders) {
        if (loader->Open(path) == 0) {
            found = loader.get();
            break;
        }
    }
    if (!found) {
        return -1;
    }
    const int count = found->GetFrameCount();
    std::vector<CztFrameTime> times;
    try {
        // The table is allocated before anything of the current movie is dropped, so running out
        // of memory leaves that movie open.
        times.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    ForgetFrames();
    // Moving the vector moves the pointers and not the loaders, so found stays valid. The previous
    // loaders are destroyed here, which is why m_pMovieLoader is replaced right after.
    m_listMovieLoaders = std::move(loaders);
    m_nMovieKinds = kinds;
    m_pMovieLoader = found;
    m_bMovie = true;
    m_bOpen = true;
    m_bSingleFile = false;
    m_strPattern = path;
    m_strName = path;
    SetSize(found->GetWidth(), found->GetHeight());
    m_nFirst = found->GetFirstFrame();
    m_nLast = count - m_nFirst - 1;
    m_nStep = 1;
    m_nFrameRate = found->GetFrameRate();
    for (int frame = m_nFirst; frame <= m_nLast; ++frame) {
        times[static_cast<std::size_t>(frame)] = found->GetFrameTime(frame);
    }
    m_pFrameTimes = std::move(times);
    return 0;
}

int CztImageSequence::Close() {
    if (!m_bOpen) {
        return -1;
    }
    Flush(true);
    if (m_pMovieLoader) {
        m_pMovieLoader->Close();
    }
    m_mapFrames.clear();
    // Cleared before Reset, which calls Close while this is set; the two would otherwise call each
    // other without end.
    m_bOpen = false;
    Reset();
    return 0;
}

bool CztImageSequence::IsFrameCached(int frame) {
    const auto it = m_mapFrames.find(frame);
    return it != m_mapFrames.end() && m_pCache->Get(it->second) != nullptr;
}

bool CztImageSequence::IsMaskCached(int frame) {
    const auto it = m_mapMasks.find(frame);
    return it != m_mapMasks.end() && m_pCache->Get(it->second) != nullptr;
}

CztImage* CztImageSequence::GetFrame(int frame, bool* loaded) {
    if (loaded) {
        *loaded = false;
    }
    if (!IsValidFrame(frame)) {
        return nullptr;
    }
    if (CztImage* cached = FetchCached(m_mapFrames, frame, m_nHandedFrame)) {
        return cached;
    }
    if (m_strPattern.IsEmpty()) {
        return nullptr;
    }
    // The reduced copy is delivered as it is: reducing it again would shrink the frame twice.
    const bool fromCopy = !m_bMovie && !m_strReducedCopy.IsEmpty();
    CztImage* image = LoadFrameImage(frame);
    if (!image) {
        return nullptr;
    }
    if (!fromCopy) {
        ApplySizeMode(&image);
    }
    if (loaded) {
        *loaded = true;
    }
    return StoreCached(m_mapFrames, frame, image, m_nHandedFrame);
}

CztImage* CztImageSequence::GetFrameWindow(int frame, int x, int y, int width, int height) {
    if (!m_bOpen || !IsValidFrame(frame)) {
        return nullptr;
    }
    std::unique_ptr<CztImage> window;
    if (m_bMovie || IsFrameCached(frame)) {
        const CztImage* whole = GetFrame(frame);
        if (!whole) {
            return nullptr;
        }
        // The whole frame stays pinned in the frame slot while it is copied; HandOut at the end
        // swaps that pin for the window's.
        window.reset(whole->CopyWindow(x, y, width, height));
    } else {
        window.reset(m_registry.LoadWindow(GetFrameFileName(frame), x, y, width, height));
        if (!window) {
            return nullptr;
        }
        CztImage* converted = window.release();
        CztImage::ConvertInPlace(&converted, m_nFlags & kTypeMask);
        window.reset(converted);
        // The window's first row belongs to the other field when it starts on an odd row.
        if (m_nFieldMode == 1 || m_nFieldMode == 2) {
            // Field mode 1 with y = 10 gives keepEven true, with y = 11 false; mode 2 gives the
            // opposite in both cases.
            const bool keepEven = (m_nFieldMode == 1) != ((y & 1) != 0);
            DeinterlaceImage(*window, keepEven, true);
        }
    }
    if (!window || window->GetWidth() <= 0 || window->GetHeight() <= 0) {
        return nullptr;
    }
    CztImage* image = window.release();
    HandOut(m_nHandedFrame, m_pCache->InsertAndLock(image));
    return image;
}

CztImage* CztImageSequence::GetMaskImage(int frame) {
    if (!IsValidFrame(frame) || m_strPattern.IsEmpty()) {
        return nullptr;
    }
    if (CztImage* cached = FetchCached(m_mapMasks, frame, m_nHandedMask)) {
        return cached;
    }
    if (m_bMovie) {
        return nullptr;
    }
    CztImage* mask = nullptr;
    {
        // The layer is read from the frame's own file and never from the reduced copy, so size
        // modes do not affect masks. The reader is destroyed at the closing brace, before the mask
        // goes into the cache.
        const auto reader = std::make_unique<CztPSDLoader>();
        mask = reader->GetLayer(GetFrameFileName(frame));
    }
    if (!mask) {
        return nullptr;
    }
    return StoreCached(m_mapMasks, frame, mask, m_nHandedMask);
}

CztImage* CztImageSequence::LoadFrameImage(int frame) {
    if (m_bMovie) {
        return m_pMovieLoader ? m_pMovieLoader->LoadFrame(frame) : nullptr;
    }
    const CztString file = m_strReducedCopy.IsEmpty() ? GetFrameFileName(frame) : m_strReducedCopy;
    int bytes = 0;
    if (m_registry.GetImageByteSize(file, &bytes) && bytes > 0) {
        m_pCache->MakeRoom(bytes);
    }
    CztImage* image = m_registry.loadImageByProbing(file);
    if (!image) {
        return nullptr;
    }
    CztImage::ConvertInPlace(&image, m_nFlags & kTypeMask);
    ApplyFieldMode(image);
    m_bHasMask = m_registry.HasMaskChannel();
    if (frame == m_nFirst) {
        SetSize(image->GetWidth(), image->GetHeight());
        m_nBitsPerChannel = image->GetBitsPerChannel();
    }
    // The new image is not in the cache yet, so this flush drops only earlier pictures of the
    // file. It also releases the pin of the image handed out last.
    if (m_nSizeMode != 1 && m_bSingleFile && m_strReducedCopy.IsEmpty()) {
        Flush(true);
    }
    return image;
}

// Returns true in every case; an image dropped as uniform shows only as a null pointer, so callers
// must check *image.
bool CztImageSequence::ApplyLoadOptions(CztImage** image) {
    if (!image || !*image) {
        return true;
    }
    const int type = (*image)->GetTypeCode();
    if ((m_nFlags & kAlphaAsGray) && (type == kZtRGBA8 || type == kZtRGBA16)) {
        ExtractAlphaChannel(image);
    }
    CztImage::ConvertInPlace(image, m_nFlags & ~kLoadOptions);
    if ((m_nFlags & kDropUniform) && (*image)->IsMaskUniform()) {
        delete *image;
        *image = nullptr;
        return true;
    }
    // The type is read again, since the steps above may have changed it. The default threshold of
    // -1 lies outside 0 to 1 and switches this step off.
    const int converted = (*image)->GetTypeCode();
    if ((m_nFlags & kThreshold) && m_fThreshold >= 0.0f && m_fThreshold <= 1.0f &&
        (converted == kZtRGBA8 || converted == kZtRGBA16 || converted == kZtGray8 ||
         converted == kZtGray16)) {
        (*image)->ThresholdMask(m_fThreshold);
    }
    return true;
}

bool CztImageSequence::ApplyFieldMode(CztImage* image) {
    if (image && (m_nFieldMode == 1 || m_nFieldMode == 2)) {
        DeinterlaceImage(*image, m_nFieldMode == 1, true);
    }
    return true;
}

// On false the caller still owns the image. On true the cache owns it, and the caller's pointer
// may already be stale, because conversion and reduction can replace the object.
bool CztImageSequence::SetSingleImage(CztImage* image) {
    if (!m_bSingleFile || !image) {
        return false;
    }
    const auto it = m_mapFrames.find(0);
    if (it != m_mapFrames.end()) {
        if (m_nHandedFrame == it->second) {
            HandOut(m_nHandedFrame, -1);
        }
        m_pCache->UnlockId(it->second);
    }
    m_bHasMask = false;
    CztImage::ConvertInPlace(&image, m_nFlags & kTypeMask);
    ApplyFieldMode(image);
    ApplySizeMode(&image);
    m_mapFrames[0] = m_pCache->Insert(image);
    return true;
}

CztFrameTime CztImageSequence::GetFrameTime(int frame) {
    if (frame >= 0 && static_cast<std::size_t>(frame) < m_pFrameTimes.size()) {
        return m_pFrameTimes[static_cast<std::size_t>(frame)];
    }
    CztFrameTime time;
    time.Reset();
    return time;
}

void CztImageSequence::SetSizeMode(int mode) {
    if (mode != m_nSizeMode) {
        m_nSizeMode = mode;
        Flush(true);
    }
}

void CztImageSequence::SetTargetMode(int mode, int target) {
    if (m_nSizeMode != mode || m_nSizeTarget != target) {
        m_nSizeTarget = target;
        m_nSizeMode = mode;
        Flush(true);
    }
}

void CztImageSequence::SetFitSize(int target) { SetTargetMode(9, target); }

void CztImageSequence::SetSquareSize(int target) { SetTargetMode(10, target); }

bool CztImageSequence::SetFieldMode(int mode) {
    if (mode != m_nFieldMode) {
        m_nFieldMode = mode;
        Flush(true);
    }
    return true;
}

bool CztImageSequence::SetFlags(unsigned flags) {
    if (flags != m_nFlags) {
        m_nFlags = flags;
        Flush(true);
    }
    return true;
}

// Adds a pin beside the one for the image handed out last and needs a matching UnlockFrame. Unlock
// before Flush(true), which forgets the id that UnlockFrame looks up.
bool CztImageSequence::LockFrame(int frame) {
    const auto it = m_mapFrames.find(frame);
    return it != m_mapFrames.end() && m_pCache->LockId(it->second);
}

bool CztImageSequence::UnlockFrame(int frame) {
    const auto it = m_mapFrames.find(frame);
    return it != m_mapFrames.end() && m_pCache->UnlockId(it->second);
}

bool CztImageSequence::RemoveFrame(int frame) {
    const auto it = m_mapFrames.find(frame);
    if (it == m_mapFrames.end()) {
        return false;
    }
    // The sequence's own pin is released first, so that it does not itself hold the image at
    // removal.
    if (m_nHandedFrame == it->second) {
        HandOut(m_nHandedFrame, -1);
    }
    const bool removed = m_pCache->Remove(it->second);
    m_mapFrames.erase(it);
    return removed;
}

bool CztImageSequence::Flush(bool forgetPinned) {
    // Must come first: while the slot still holds its pin, the last frame would count as locked
    // below and escape removal.
    HandOut(m_nHandedFrame, -1);
    std::map<int, int> kept;
    for (const auto& [frame, id] : m_mapFrames) {
        if (m_pCache->IsIdLocked(id)) {
            kept.emplace(frame, id);
        } else {
            m_pCache->Remove(id);
        }
    }
    m_mapFrames.clear();
    if (!forgetPinned) {
        m_mapFrames = std::move(kept);
    }
    DeleteReducedCopy();
    return true;
}

bool CztImageSequence::Reset() {
    if (m_bOpen) {
        Close();
    }
    m_strPattern.Empty();
    m_strName.Empty();
    DeleteReducedCopy();
    m_nFirst = 0;
    m_nLast = 0;
    m_nStep = 1;
    SetSize(0, 0);
    m_nFieldMode = 0;
    m_nFlags = 3;
    m_nSizeMode = 1;
    m_nSizeTarget = 0;
    m_fThreshold = -1.0f;
    m_bOpen = false;
    m_bMovie = false;
    m_pMovieLoader = nullptr;
    m_nFrameRate = 0;
    return true;
}

bool CztImageSequence::ApplySizeMode(CztImage** image) {
    if (!image || !*image) {
        return false;
    }
    // 64 bits keep the products below from overflowing: 60000 * 50000 is 3,000,000,000, more than
    // a 32-bit int holds.
    const std::int64_t w = (*image)->GetWidth();
    const std::int64_t h = (*image)->GetHeight();
    const std::int64_t t = m_nSizeTarget;
    std::int64_t newWidth = 0;
    std::int64_t newHeight = 0;
    switch (m_nSizeMode) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
        // Integer division rounds down: width 4000 in mode 3 becomes 1333, and a side shorter than
        // the divisor becomes 0, which leaves the image unreduced.
        newWidth = w / m_nSizeMode;
        newHeight = h / m_nSizeMode;
        break;
    case 9:
        // A 4000x3000 frame with target 1000 becomes 1000x750, since 3000 * 1000 / 4000 = 750. A
        // target beyond the longer side leaves both sizes at 0, so nothing is enlarged.
        if (w > h && t <= w) {
            newWidth = t;
            newHeight = h * t / w;
        } else if (w <= h && t <= h) {
            newWidth = w * t / h;
            newHeight = t;
        }
        break;
    case 10:
        // One side reaching the target is enough: 800x300 with target 500 becomes 500x500, so
        // proportions are not kept and the short side grows.
        if (t <= w || t <= h) {
            newWidth = t;
            newHeight = t;
        }
        break;
    default:
        break;
    }
    if (newWidth <= 0 || newHeight <= 0) {
        return false;
    }
    CztImage* reduced = (*image)->ResampleQuick(static_cast<int>(newWidth), static_cast<int>(newHeight));
    if (!reduced) {
        return false;
    }
    delete *image;
    *image = reduced;
    // A single photo is read again from its reduced copy; the frames of a numbered series or a movie
    // each have their own pixels and are reduced in memory.
    if (m_bSingleFile && m_strReducedCopy.IsEmpty()) {
        const CztString name = ZtMakeTempFileName(CztString(), false);
        if (!name.IsEmpty()) {
            const CztString copy = name + CztString(u".png");
            // A private file read back at once and deleted soon: the fastest zlib level serves.
            CztPNGSaver saver;
            saver.m_nCompressionLevel = 1;
            // If the copy cannot be saved, its name stays empty and the next decode starts from
            // the original again.
            if (saver.Save(reduced, copy)) {
                m_strReducedCopy = copy;
            }
        }
    }
    SetSize(reduced->GetWidth(), reduced->GetHeight());
    return true;
}

void CztImageSequence::SetSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
}
