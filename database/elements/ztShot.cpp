/*
 * Holds a photo, sequence or panorama and derives six cube faces from a panorama as PNG files,
 * shown through an inner face shot. SetImageSource stores path and range, opens the source and
 * probes the size; GetImage then takes pixels from the source's cache. GetFaceShot builds the
 * faces on first demand: BuildFaceFiles extracts them, saves them under one temporary base name
 * and opens them as a six-frame sequence. While that base name is set, files may exist on disk, so
 * RemoveFaceFiles has to run before it or the extension changes. CztCubicShot turns the six frames
 * into separate shots with rotated cameras.
 */
#include "database/elements/ztShot.h"

#include "database/elements/ztShotMask.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztComputationProgress.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "image/ztPanorama.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPNGSaver.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <new>
#include <numbers>
#include <system_error>

namespace {

constexpr int kFrameRate = 25;
constexpr int kFaceLensCode = 113;
// 1048576 records at most, so that a huge frame range in a document cannot exhaust memory in
// ResetCameraFrames.
constexpr std::int64_t kMaxCameraFrames = 1 << 20;

// Face suffixes by index, and the letters of the face pattern in the same order.
constexpr const char16_t* kFaceSuffixes[6] = {u"_f", u"_r", u"_b", u"_l", u"_u", u"_d"};

// The error_code overload keeps a missing or locked file from raising an exception. Face sets can
// be incomplete after a stopped save, and the destructor comes through here too.
void RemoveFileQuietly(const CztString& path) {
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(path.ToUtf8()), error);
}

// One face of the frame into *face, for the pixel type P.
template <typename P>
void ExtractFace(CztImage& frame, CztImage** face, int index, bool cylindrical) {
    // Valid only because ExtractFaceOfType picked P from the frame's own type code.
    auto& source = static_cast<CztImageT<P>&>(frame);
    // The typed pointer owns the face while it is made, so that an exception frees it.
    auto* typed = dynamic_cast<CztImageT<P>*>(*face);
    // Null either because there is no face yet or because the old one has another pixel type; the
    // latter is freed, and extraction starts from a null pointer. A face of the right type is
    // handed on for reuse.
    if (!typed) {
        delete *face;
    }
    *face = nullptr;
    try {
        if (cylindrical) {
            CubeFaceFromCylindrical(source, &typed, index, kZtInterpolationBilinear);
        } else {
            // A face covers 90 of the panorama's 360 degrees, hence a quarter of its width: 8000
            // pixels give 2000.
            CubeFaceFromEquirectangular(source, &typed, index, frame.GetWidth() / 4,
                                        kZtInterpolationBilinear);
        }
    } catch (...) {
        delete typed;
        throw;
    }
    *face = typed;
}

// False for a pixel type without an extraction.
bool ExtractFaceOfType(CztImage& frame, CztImage** face, int index, bool cylindrical) {
    // The macro list expands to one case per colour pixel type, each calling the matching
    // instantiation of ExtractFace.
    switch (frame.GetTypeCode()) {
#define ZT_FACE_CASE(P)                                                                                      \
    case CztPixelTraits<P>::kTypeCode:                                                                       \
        ExtractFace<P>(frame, face, index, cylindrical);                                                     \
        return true;
        ZT_COLOUR_PIXEL_TYPES(ZT_FACE_CASE)
#undef ZT_FACE_CASE
    default:
        // *face is left as it was, so a caller that started with null still sees null.
        return false;
    }
}

// The pixel-type mask that lets every colour type through unchanged.
constexpr std::uint32_t kColourTypes = 2 | 4 | 16 | 32 | 128;

// The matrix is stored row by row, so column j sits at elements j, 3 + j and 6 + j.
CztVect3<double> Column(const CztMatrix33& r, int j) { return {r.m[j], r.m[3 + j], r.m[6 + j]}; }

CztVect3<double> Negated(const CztVect3<double>& v) { return {-v.x, -v.y, -v.z}; }

} // namespace

// Codes 0 to 5 allow a single type bit, codes 6 to 16 a combination: 14 gives 131, which is 128 +
// 2 + 1. A code out of range gives 3, the same mask as code 10.
std::uint32_t ZtPixelTypeMask(int code) {
    static constexpr std::uint32_t kMasks[17] = {1,  2, 4, 8,  16, 32,  9,   146, 36,
                                                 27, 3, 7, 24, 56, 131, 134, 63};
    return code >= 0 && code <= 16 ? kMasks[code] : 3;
}

// Builds the face's rotation by permuting and negating the columns of r, without any trigonometry.
// Each case either swaps two columns and negates one or negates two, so the determinant keeps its
// sign and the result stays a proper rotation. The side faces 1 to 3 keep column 1, and faces 4
// and 5 keep column 0. With r the identity, face 1 gets the columns (0,0,-1), (0,1,0) and (1,0,0).
CztMatrix33 ZtCubeFaceRotation(const CztMatrix33& r, int index) {
    const CztVect3<double> c0 = Column(r, 0), c1 = Column(r, 1), c2 = Column(r, 2);
    CztVect3<double> columns[3] = {c0, c1, c2};
    switch (index) {
    case 1:
        columns[0] = Negated(c2);
        columns[2] = c0;
        break;
    case 2:
        columns[0] = Negated(c0);
        columns[2] = Negated(c2);
        break;
    case 3:
        columns[0] = c2;
        columns[2] = Negated(c0);
        break;
    case 4:
        columns[1] = c2;
        columns[2] = Negated(c1);
        break;
    case 5:
        columns[1] = Negated(c2);
        columns[2] = c1;
        break;
    // Face 0 and any index out of range keep r unchanged.
    default:
        break;
    }
    CztMatrix33 face;
    for (int j = 0; j < 3; ++j) {
        face.m[j] = columns[j].x;
        face.m[3 + j] = columns[j].y;
        face.m[6 + j] = columns[j].z;
    }
    return face;
}

CztShot::CztShot() { Reset(); }

// The face files are temporary and belong to this shot, so they go with it.
CztShot::~CztShot() { RemoveFaceFiles(); }

// m_bImageValid, m_bImageFound, m_nStatusFlags and m_nManualStitchFlags also keep their values. A
// new field needs a line here if it is to be cleared when a shot is reused.
void CztShot::Reset() {
    // Has to come first: the file names are put together from m_strFaceExtension, which is
    // overwritten further down.
    RemoveFaceFiles();
    m_nKind = 0;
    m_bImageSizeKnown = false;
    m_nImageWidth = m_nImageHeight = -1;
    m_nReservedInt1 = 0;
    m_bReservedFlag1 = true;
    m_nCurrentFrame = m_nFirstFrame = m_nLastFrame = -1;
    m_nFrameStep = 1;
    m_strImagePath = CztString();
    m_strFileName = CztString();
    m_nFieldMode = 0;
    m_nPixelTypeCode = 14;
    m_pSource.reset();
    m_strOverridePath = CztString();
    m_strFaceExtension = CztString(u".png");
    m_strUploadPath = CztString();
    m_strReserved1 = CztString();
    m_nThirdFieldMode = 0;
    m_nThirdPixelTypeCode = 10;
    m_pThirdSource.reset();
    m_nPlaneCount = 1;
    m_nTransformation = 0;
    m_dRow = m_dColumn = 0.0;
    m_mapStrings.clear();
    for (bool& flag : m_bReservedFlags) {
        flag = true;
    }
    m_bEnabled = true;
    m_dDepth = 0.0;
    m_strOverlayPath = CztString();
    m_strReserved2 = CztString();
    m_nOverlayFieldMode = 0;
    m_nOverlayMode = 0;
    m_nOverlayPixelTypeCode = 10;
    m_pOverlaySource.reset();
    m_strReserved3 = CztString();
    m_nGroupNumber = 0;
    m_bReservedFlag2 = false;
    m_pEqualization.reset();
    m_fEqualizationWeight = 1.0f;
    m_pMask.reset();
    m_nReservedInt2 = 0;
    m_bReservedFlag3 = false;
    m_strReserved4 = CztString();
    m_bReservedFlag4 = false;
    m_mapExif.clear();
    m_mapExifToWrite.clear();
    m_fPlaneValue = 1.0f;
    m_bPlaneValueSet = false;
}

// Running out of memory becomes a null result that the callers report as false; other exceptions
// pass through. The pixel-type code is translated to its mask here, so callers pass the code.
std::unique_ptr<CztImageSequence> CztShot::MakeSource(const CztString& path, int first, int last, int step,
                                                      int fieldMode, int code, bool sequence) {
    try {
        return std::make_unique<CztImageSequence>(path, first, last, kFrameRate, step, fieldMode,
                                                  ZtPixelTypeMask(code), sequence);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Replaces the image and discards everything derived from the old one. When the source cannot be
// made, the new kind, path and range are already stored and the shot has no source. A size that is
// already known is kept and not probed again, which BuildFaceFiles relies on.
bool CztShot::SetImageSource(const CztShotSource& source) {
    RemoveFaceFiles();
    m_pSource.reset();
    m_nKind = source.kind;
    m_strImagePath = source.path;
    // A file name set earlier, for example through SetFileName, wins over the one derived from the
    // path.
    if (m_strFileName.IsEmpty()) {
        m_strFileName = ZtSequenceFileName(source.path);
    }
    SetFrameRange(source.first, source.last, source.step);
    // Must follow SetFrameRange, which sets the current frame back to -1.
    m_nCurrentFrame = source.current;
    // Takes the range from the members, not from the argument, because SetFrameRange has corrected
    // a step below 1.
    m_pSource = MakeSource(source.path, m_nFirstFrame, m_nLastFrame, m_nFrameStep, m_nFieldMode,
                           m_nPixelTypeCode, source.sequence);
    if (!m_pSource) {
        return false;
    }
    LoadImageInfo();
    return true;
}

// The defaults of CztShotSource make this a single image: frames 0 to 0, step 1, no sequence.
bool CztShot::SetImageFile(const CztString& path, std::int32_t kind) {
    CztShotSource source;
    source.path = path;
    source.kind = kind;
    return SetImageSource(source);
}

// Marks the size as known, so LoadImageInfo will not open the file afterwards.
void CztShot::SetImageSize(std::int32_t width, std::int32_t height) {
    m_nImageWidth = width;
    m_nImageHeight = height;
    m_bImageSizeKnown = true;
}

int CztShot::LoadImageInfo() {
    if (m_bImageSizeKnown) {
        return 0;
    }
    int width = -1, height = -1;
    ImageLoaderRegistry registry;
    if (!registry.GetImageSize(m_strImagePath, &width, &height) || width <= 0 || height <= 0) {
        // A failed probe is stored as -1 by -1 and still counts as known, so an unreadable file is
        // not opened again at every size query.
        width = height = -1;
    }
    m_nImageWidth = width;
    m_nImageHeight = height;
    m_bImageSizeKnown = true;
    return 1;
}

std::int32_t CztShot::GetImageWidth() {
    LoadImageInfo();
    return m_nImageWidth;
}

std::int32_t CztShot::GetImageHeight() {
    LoadImageInfo();
    return m_nImageHeight;
}

// After a failed probe both sides are -1 and the result is 1.0.
double CztShot::GetImageAspect() {
    LoadImageInfo();
    return static_cast<double>(m_nImageWidth) / m_nImageHeight;
}

void CztShot::SetFrameRange(std::int32_t first, std::int32_t last, std::int32_t step) {
    m_nFirstFrame = first;
    m_nLastFrame = last;
    // GetFrameCount divides by the step, so it must never be 0.
    m_nFrameStep = step < 1 ? 1 : step;
    // The old current frame might lie outside the new range.
    m_nCurrentFrame = -1;
}

// Checks the bounds only: a frame between two steps is accepted.
bool CztShot::SetCurrentFrame(std::int32_t frame) {
    if (frame < m_nFirstFrame || frame > m_nLastFrame) {
        return false;
    }
    m_nCurrentFrame = frame;
    return true;
}

std::int32_t CztShot::GetFrameCount() const {
    if (m_nLastFrame < m_nFirstFrame) {
        return 0;
    }
    // Computed in 64 bits because the distance between two 32-bit frame numbers can overflow.
    // Frames 0 to 10 with step 3 give 10 / 3 + 1 = 4, namely 0, 3, 6 and 9.
    const std::int64_t span = static_cast<std::int64_t>(m_nLastFrame) - m_nFirstFrame;
    return static_cast<std::int32_t>(std::min<std::int64_t>(span / m_nFrameStep + 1, INT32_MAX));
}

CztImage* CztShot::GetImage(std::int32_t frame) {
    if (!m_pSource) {
        return nullptr;
    }
    if (frame == -1) {
        frame = m_nCurrentFrame;
    }
    // Still -1 when no current frame was set, so the source's own first frame is used.
    if (frame == -1) {
        frame = m_pSource->GetFirstFrame();
    }
    return m_pSource->GetFrame(frame);
}

CztString CztShot::GetEffectiveImagePath() const {
    return m_strOverridePath.IsEmpty() ? m_strImagePath : m_strOverridePath;
}

// The mode is stored even without a source, because MakeSource reads it when one is opened later.
// The loop carries it on to the face shot, so that panorama and faces are read alike.
void CztShot::SetFieldMode(std::int32_t mode) {
    for (CztShot* shot = this; shot; shot = shot->m_pFaceShot.get()) {
        shot->m_nFieldMode = mode;
        if (shot->m_pSource) {
            shot->m_pSource->SetFieldMode(mode);
        }
    }
}

void CztShot::SetPixelTypeCode(std::int32_t code) {
    for (CztShot* shot = this; shot; shot = shot->m_pFaceShot.get()) {
        shot->m_nPixelTypeCode = code;
        if (shot->m_pSource) {
            // The source expects the type mask, not the code that the shot stores.
            shot->m_pSource->SetFlags(ZtPixelTypeMask(code));
        }
    }
}

// Opens the overlay as frame 0 alone. On failure the overlay source is gone, but the path stays
// stored.
bool CztShot::SetSecondSourcePath(const CztString& path) {
    m_pOverlaySource.reset();
    m_strOverlayPath = path;
    m_pOverlaySource = MakeSource(path, 0, 0, 1, m_nOverlayFieldMode, m_nOverlayPixelTypeCode, true);
    if (!m_pOverlaySource) {
        return false;
    }
    if (!CheckSecondSourceSize()) {
        m_pOverlaySource.reset();
        return false;
    }
    return true;
}

// Only rule 1 demands equal sizes. A missing image or overlay passes, so path and rule can be set
// in either order; whichever comes second triggers the comparison.
bool CztShot::CheckSecondSourceSize() {
    if (m_nOverlayMode != 1 || !m_pSource || !m_pOverlaySource) {
        return true;
    }
    return m_pOverlaySource->GetWidth() == GetImageWidth() &&
           m_pOverlaySource->GetHeight() == GetImageHeight();
}

bool CztShot::SetSecondSourceRule(std::int32_t mode) {
    const std::int32_t old = m_nOverlayMode;
    // The check reads the member, so the new rule is stored first and taken back if the overlay
    // does not fit.
    m_nOverlayMode = mode;
    if (!CheckSecondSourceSize()) {
        m_nOverlayMode = old;
        return false;
    }
    return true;
}

void CztShot::SetSecondFieldMode(std::int32_t mode) {
    m_nOverlayFieldMode = mode;
    if (m_pOverlaySource) {
        m_pOverlaySource->SetFieldMode(mode);
    }
}

void CztShot::SetSecondPixelTypeCode(std::int32_t code) {
    m_nOverlayPixelTypeCode = code;
    if (m_pOverlaySource) {
        m_pOverlaySource->SetFlags(ZtPixelTypeMask(code));
    }
}

void CztShot::SetThirdPixelTypeCode(std::int32_t code) {
    m_nThirdPixelTypeCode = code;
    if (m_pThirdSource) {
        m_pThirdSource->SetFlags(ZtPixelTypeMask(code));
    }
}

void CztShot::SetMask(std::unique_ptr<CztMask> mask) { m_pMask = std::move(mask); }

bool CztShot::HasUsableMask() const { return m_pMask && !m_pMask->IsEmpty(); }

// Reads the tags from the frame's file and stores them under the resolved frame number, never
// under the -1 of the caller's request unless the first frame is itself -1. A list already stored
// for the frame is replaced, which ends the life of pointers handed out for it.
bool CztShot::LoadExif(std::int32_t frame, bool createEmpty) {
    if (!m_pSource) {
        return false;
    }
    if (frame == -1) {
        frame = m_nFirstFrame;
    }
    auto list = std::make_unique<CztExifTagList>();
    if (estimateFocal35(m_pSource->GetFrameFileName(frame), *list) < 1) {
        if (!createEmpty) {
            return false;
        }
        // Drops whatever the failed read may have put into the list before it is kept as an empty
        // one.
        list->Clear();
        list->Init();
    }
    m_mapExif[frame] = std::move(list);
    return true;
}

bool CztShot::EnsureExif(std::int32_t frame, bool createEmpty) {
    // Tests for the key alone, so the map must not hold null lists; GetExifList erases its null
    // entry for that reason.
    if (m_mapExif.count(frame == -1 ? m_nFirstFrame : frame)) {
        return true;
    }
    return LoadExif(frame, createEmpty);
}

CztExifTagList* CztShot::GetExif(std::int32_t frame) {
    // Nothing is stored when the read fails, so the next call tries the file again.
    if (!EnsureExif(frame, false)) {
        return nullptr;
    }
    return GetExifOfFrame(frame == -1 ? m_nFirstFrame : frame);
}

// -1.0 stands for no list as well as for a list without the tag.
double CztShot::GetFocal35(std::int32_t frame) {
    const CztExifTagList* list = GetExif(frame);
    double focal = -1.0;
    if (!list || !list->GetRational(CztExifTagList::kFocal35Tag, focal)) {
        return -1.0;
    }
    return focal;
}

CztExifTagList* CztShot::GetExifOfFrame(std::int32_t frame) const {
    const auto it = m_mapExif.find(frame);
    return it == m_mapExif.end() ? nullptr : it->second.get();
}

CztExifTagList* CztShot::GetExifList(std::int32_t frame, bool create) {
    // The subscript inserts a null entry for an unknown frame; it is either filled or erased again
    // below.
    auto& list = m_mapExif[frame];
    if (!list && create) {
        list = std::make_unique<CztExifTagList>();
        list->Init();
    }
    if (!list) {
        m_mapExif.erase(frame);
        return nullptr;
    }
    return list.get();
}

std::vector<std::int32_t> CztShot::GetExifFrames() const {
    std::vector<std::int32_t> frames;
    for (const auto& [frame, list] : m_mapExif) {
        if (list) {
            frames.push_back(frame);
        }
    }
    return frames;
}

bool CztShot::HasExifToWrite(std::int32_t frame) const {
    const auto it = m_mapExifToWrite.find(frame);
    return it != m_mapExifToWrite.end() && it->second;
}

// Every frame number in the range gets a record, whatever the frame step. Without a known image
// size the records keep their default values, as the lens setup needs width and height.
void CztShot::ResetCameraFrames(int code) {
    const std::int32_t width = GetImageWidth();
    const std::int32_t height = GetImageHeight();
    // The range comes from documents: a record per frame, up to a bound.
    const std::int64_t last =
        std::min<std::int64_t>(m_nLastFrame, std::int64_t{m_nFirstFrame} + kMaxCameraFrames - 1);
    // The counter has 64 bits, so a range that ends at the largest 32-bit number still terminates.
    for (std::int64_t frame = m_nFirstFrame; frame <= last; ++frame) {
        CztCamParam record;
        if (width > 0 && height > 0) {
            ZtLensInit(record, code, width, height);
        }
        m_camera.Insert(static_cast<int>(frame), record);
    }
    if (m_pFaceShot) {
        m_pFaceShot->ResetCameraFrames(kFaceLensCode);
    }
}

void CztShot::RemoveFaceFiles() {
    // The face shot reads from these files, so it is released before they are deleted.
    m_pFaceShot.reset();
    // An empty base means that nothing was written, which also makes a second call harmless.
    if (m_strFaceBase.IsEmpty()) {
        return;
    }
    for (const char16_t* suffix : {u"_b", u"_d", u"_f", u"_l", u"_r", u"_u"}) {
        CztString file = m_strFaceBase;
        file += CztString(suffix);
        file += m_strFaceExtension;
        RemoveFileQuietly(file);
    }
    RemoveFileQuietly(m_strFaceBase); // the reservation that keeps the name unique
    m_strFaceBase = CztString();
}

// Extracts and saves the faces one by one, reusing a single face image. A failure or stop leaves
// the files written so far for the caller to remove; edge receives the width of the last face
// passed to the saver.
bool CztShot::SaveFaces(CztImage* frame, CztComputationProgress_Itf* progress, int& edge) {
    const bool cylindrical = m_nKind == kKindCylindrical || m_nKind == kKindCylindricalConverted;
    CztImage* face = nullptr;
    CztPNGSaver saver;
    saver.m_nCompressionLevel = 6;
    bool saved = true;
    for (int index = 0; index < 6 && saved; ++index) {
        if (progress && !progress->ShouldContinue()) {
            saved = false;
            break;
        }
        ExtractFaceOfType(*frame, &face, index, cylindrical);
        // Also catches a pixel type without an extraction, for which face is still null.
        if (!face || face->GetWidth() <= 0) {
            saved = false;
            break;
        }
        if (progress) {
            // One step per face row: 1 on the cylinder, 10 on the sphere.
            for (int row = 0; row < face->GetHeight(); ++row) {
                progress->Advance(cylindrical ? 1 : 10);
            }
        }
        CztString path = m_strFaceBase;
        path += CztString(kFaceSuffixes[index]);
        path += m_strFaceExtension;
        saved = saver.Save(face, path);
        edge = face->GetWidth();
    }
    // A stop requested during the last face comes after the loop's own check and would otherwise
    // go unnoticed.
    if (saved && progress && !progress->ShouldContinue()) {
        saved = false;
    }
    delete face;
    return saved;
}

// Renders the first frame's faces to disk and opens them as the face shot. m_pFaceShot is set only
// once all steps have succeeded; the handled failures remove the files again. An exception other
// than the image one leaves m_strFaceBase set, so the next RemoveFaceFiles still finds the files.
bool CztShot::BuildFaceFiles(CztComputationProgress_Itf* progress) {
    RemoveFaceFiles();
    if (!m_pSource) {
        return false;
    }
    const int firstFrame = m_pSource->GetFirstFrame();
    CztImage* frame = m_pSource->GetFrame(firstFrame);
    if (!frame || frame->GetWidth() <= 0 || frame->GetHeight() <= 0) {
        return false;
    }
    m_strFaceBase = ZtMakeTempFileName(CztString(), true);
    if (m_strFaceBase.IsEmpty()) {
        m_pSource->RemoveFrame(firstFrame);
        return false;
    }
    // SaveFaces writes PNG, and the extension may have been changed only while no face files
    // exist.
    m_strFaceExtension = CztString(u".png");
    bool saved = false;
    int edge = 0;
    try {
        // The frame belongs to the cache: a type without an extraction is converted in a copy.
        std::unique_ptr<CztImage> converted;
        CztImage* colour = frame;
        // The mask is 182: type code 1 shares no bit with it and is converted, type code 2 passes
        // unchanged.
        if (!(static_cast<std::uint32_t>(frame->GetTypeCode()) & kColourTypes)) {
            converted = std::make_unique<CztImageT<CztColor>>(*frame);
            colour = converted.get();
        }
        saved = SaveFaces(colour, progress, edge);
    } catch (CztImage::EException) {
        saved = false;
    }
    // Gives the large panorama back as soon as the faces are written; the frame pointer must not
    // be used after this.
    m_pSource->RemoveFrame(firstFrame);
    if (!saved) {
        RemoveFaceFiles();
        return false;
    }
    auto faceShot = std::make_unique<CztShot>();
    // Field mode and pixel type have to be in place before SetImageSource, which opens the source
    // with them.
    faceShot->m_nFieldMode = m_nFieldMode;
    faceShot->m_nPixelTypeCode = m_nPixelTypeCode;
    // The pattern names no file of its own to probe.
    faceShot->SetImageSize(edge, edge);
    CztShotSource source;
    source.path = m_strFaceBase;
    // The letters follow the order of kFaceSuffixes, so that frame 2 is the _b file, the same
    // index that ZtCubeFaceRotation uses.
    source.path += CztString(u"_[frblud]");
    source.path += m_strFaceExtension;
    source.kind = m_nKind;
    source.first = 0;
    source.last = 5;
    source.sequence = true;
    if (!faceShot->SetImageSource(source)) {
        RemoveFaceFiles();
        return false;
    }
    // Needs the frame range from SetImageSource to create the records for frames 0 to 5.
    faceShot->ResetCameraFrames(kFaceLensCode);
    m_pFaceShot = std::move(faceShot);
    RefreshFaceRecord();
    return true;
}

// Requires m_pFaceShot. It copies the panorama's pose, aspect and distortion but derives the
// intrinsics from the face size.
void CztShot::RefreshFaceRecord() {
    CztShot& faces = *m_pFaceShot;
    CztCamParam mine;
    m_camera.GetFrameParams(mine, -1);
    CztCamParam record;
    if (!faces.m_camera.GetFrameParams(record, -1)) {
        return;
    }
    record.position = mine.position;
    record.aspect = mine.aspect;
    for (int i = 0; i < 3; ++i) {
        record.disto[i] = mine.disto[i];
    }
    record.rotation = mine.rotation;
    const int width = faces.GetImageWidth();
    const int height = faces.GetImageHeight();
    record.width = width;
    record.height = height;
    // Half the edge gives a 90 degree field of view: with an edge of 2000 the focal length is
    // 1000, and the half angle is atan(1000 / 1000) = 45 degrees.
    record.focal = height / 2.0;
    record.cx = width / 2.0;
    record.cy = height / 2.0;
    faces.m_camera.SetFrameParams(record, -1);
}

// Shots of other kinds are their own face shot. A panorama may return null when building fails or
// is stopped, and the next call then tries again. The result is owned by this shot and lives until
// RemoveFaceFiles.
CztShot* CztShot::GetFaceShot(CztComputationProgress_Itf* progress) {
    if (m_nKind != kKindSpherical && m_nKind != kKindCylindrical && m_nKind != kKindCylindricalConverted) {
        return this;
    }
    if (!m_pFaceShot) {
        BuildFaceFiles(progress);
        return m_pFaceShot.get();
    }
    // The panorama's camera may have moved since the faces were built; the images themselves stay
    // as they are.
    RefreshFaceRecord();
    return m_pFaceShot.get();
}

CztShot* CztCubicShot::GetFace(int index) const {
    return m_pFaces[index >= 0 && index < kFaceCount ? index : 0];
}

// An index out of range is ignored, and the pointer replaced is not deleted.
void CztCubicShot::SetFace(int index, CztShot* face) {
    if (index >= 0 && index < kFaceCount) {
        m_pFaces[index] = face;
    }
}

// Creates six planar shots, each reading one frame file of the face shot. These files are not
// copied, so for a panorama with temporary faces the new shots depend on this shot keeping them.
bool CztCubicShot::BuildFaces() {
    CztCamParam cube;
    m_camera.GetFrameParams(cube, -1);
    // A cube face set or cube movie is its own face shot: its frames are the faces.
    CztShot* faces = GetFaceShot();
    if (!faces || !faces->GetImageSource()) {
        return false;
    }
    const int width = faces->GetImageWidth();
    const int height = faces->GetImageHeight();
    for (int index = 0; index < kFaceCount; ++index) {
        // Starts from the cube's own record, so position and the remaining camera values carry
        // over to each face.
        CztCamParam record = cube;
        record.rotation = ZtCubeFaceRotation(cube.rotation, index);
        record.focal = height / 2.0;
        record.cx = width / 2.0;
        record.cy = height / 2.0;
        record.width = width;
        record.height = height;
        auto face = std::make_unique<CztShot>();
        // Set before the image file, so that the six files are not probed for a size already
        // known.
        face->SetImageSize(width, height);
        face->m_nFieldMode = GetFieldMode();
        face->m_nPixelTypeCode = GetPixelTypeCode();
        face->SetImageFile(faces->GetImageSource()->GetFrameFileName(index), kKindPlanar);
        face->ResetCameraFrames(49);
        // Overwrites the record that ResetCameraFrames has just made for frame 0, the only frame
        // of the face.
        face->m_camera.SetFrameParams(record, -1);
        face->m_sName.Format(u"Cubic_%d", index);
        m_pFaces[index] = face.release();
    }
    return true;
}

// Carries a changed cube pose over to the faces and marks them calibrated, leaving the rest of an
// existing record alone. It stops with false at the first missing face; faces before that one are
// already updated.
bool CztCubicShot::UpdateFacePoses() {
    CztCamParam cube;
    m_camera.GetFrameParams(cube, -1);
    for (int index = 0; index < kFaceCount; ++index) {
        CztShot* face = m_pFaces[index];
        if (!face) {
            return false;
        }
        CztCamParam record;
        const bool had = face->m_camera.GetFrameParams(record, -1);
        record.rotation = ZtCubeFaceRotation(cube.rotation, index);
        record.position = cube.position;
        record.calibrated = true;
        if (had) {
            face->m_camera.SetFrameParams(record, -1);
        } else {
            // A face without a record gets one at its first frame, or at frame 0 when no range was
            // set.
            face->m_camera.Insert(face->GetFirstFrame() == -1 ? 0 : face->GetFirstFrame(), record);
        }
    }
    return true;
}
