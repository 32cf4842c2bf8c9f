/*
 * Finds a place for a shot's image when the document's path fails. CheckFile tests one candidate
 * path and rebinds the shot when a file is there; LocateFile asks the user through a notification,
 * works out from the picked file's name, neighbours or proportions what it stands for, and accepts
 * it when that kind equals the shot's own. The two answer in opposite senses: true from CheckFile
 * means found, true from LocateFile means still missing. Both bind through SourceOf, which carries
 * over the shot's kind and frame range.
 */
#include "database/kernels/ztShotCheckFileHandler.h"

#include "database/elements/ztShot.h"
#include "database/kernels/ztShotNotifiers.h"
#include "database/sequences/ztSequenceFileName.h"
#include "foundation/ztFileArea.h"
#include "foundation/ztFileSpec.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"

#include <memory>

namespace {

CztShotSource SourceOf(const CztShot& shot, const CztString& path, std::int32_t current, bool sequence) {
    CztShotSource source;
    source.path = path;
    source.kind = shot.GetKind();
    source.first = shot.GetFirstFrame();
    source.last = shot.GetLastFrame();
    source.step = shot.GetFrameStep();
    source.current = current;
    source.sequence = sequence;
    return source;
}

// The kind of cube panorama (2) that a picked face file names, or 0.
std::int32_t ClassifyFaces(const CztString& base, const CztString& title, const CztString& extension,
                           CztString& pattern) {
    if (title.GetLength() < 2) {
        return 0;
    }
    // For "room_f" the tail is "_f" and the stem "room_", so the pattern becomes "room_[frblud]".
    // The case of the letter does not matter.
    const CztString tail = title.Right(2);
    const CztString stem = title.Left(title.GetLength() - 1);
    for (const char16_t* letter : {u"_f", u"_b", u"_l", u"_r", u"_u", u"_d"}) {
        if (tail.EqualsNoCase(CztString(letter))) {
            pattern = base + stem + CztString(u"[frblud]") + extension;
            return CztShot::kKindCube;
        }
    }
    for (const char16_t* number : {u" 6", u" 5", u" 4", u" 3", u" 2", u" 1"}) {
        if (!(tail == number)) {
            continue;
        }
        // Ordinary photos often end in a number too, so all six files must exist: for "pano 3" the
        // names "pano 1" to "pano 6" are looked up, and one gap gives 0. The letter form has no
        // such test.
        for (int i = 1; i <= 6; ++i) {
            CztString digit;
            digit.FormatInt(i);
            if (!ZtPathExists(base + stem + digit + extension)) {
                return 0;
            }
        }
        pattern = base + stem + CztString(u"[123456]") + extension;
        return CztShot::kKindCube;
    }
    return 0;
}

// 3 for an image twice as wide as high (spherical), 4 for any other (cylindrical).
std::int32_t ClassifyPanorama(const CztString& path) {
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
    // An image of 4000 by 2000 is spherical, one of 4000 by 1999 cylindrical. A file that cannot
    // be loaded also ends up cylindrical.
    if (image && image->GetWidth() == 2 * image->GetHeight()) {
        return CztShot::kKindSpherical;
    }
    return CztShot::kKindCylindrical;
}

} // namespace

CztShotCheckFileHandler::CztShotCheckFileHandler(CztElementNamed* element)
    : m_pShot(dynamic_cast<CztShot*>(element)) {}

bool CztShotCheckFileHandler::CheckFile(const CztString& path) {
    // A device, a pipe or a folder is never a photo, wherever it lies.
    if (!ZtPathExists(path) || CztFileArea::KindAt(path) == CztFileArea::Kind::kOther) {
        return false;
    }
    // A cube movie is reported as found but keeps its source.
    if (m_pShot != nullptr && m_pShot->GetKind() != CztShot::kKindCubeMovie) {
        m_pShot->SetImageSource(SourceOf(*m_pShot, path, m_pShot->GetCurrentFrame(), false));
    }
    return true;
}

bool CztShotCheckFileHandler::LocateFile(const CztString& missing) {
    if (missing.IsEmpty() || m_pShot == nullptr) {
        return true;
    }
    CztShot& shot = *m_pShot;
    const std::int32_t kind = shot.GetKind();
    CztString expected = ZtFrameFileName(shot.GetFirstFrame(), missing, shot.GetFirstFrame(),
                                         shot.GetLastFrame(), shot.GetFrameStep());
    if (expected.IsEmpty()) {
        expected = missing;
    }
    CztShotNotFoundNotifier notifier(expected);
    CztNotify(notifier);
    if (notifier.m_nLocated == 0) {
        return true;
    }
    CztString located = notifier.m_sPath;
    if (CztFileArea::KindAt(located) == CztFileArea::Kind::kOther) {
        return true; // a picked device, pipe or folder is no photo either
    }
    std::int32_t pickedKind = kind;
    if (kind == CztShot::kKindPlanar && shot.GetFrameCount() > 1) {
        // A sequence keeps its own file pattern and moves to the picked file's folder.
        located = ZtPathFolder(located) + ZtSequenceFileName(missing);
    } else if (kind != CztShot::kKindPlanar && kind != CztShot::kKindNadir) {
        CztString drive;
        CztString folder;
        CztString title;
        CztString extension;
        ZtSplitPath(located, drive, folder, title, extension);
        CztString pattern;
        // The name is tried first; the image is opened for its proportions only when the name fits
        // no cube face.
        if (ClassifyFaces(drive + folder, title, extension, pattern) != 0) {
            located = pattern;
            pickedKind = CztShot::kKindCube;
        } else {
            pickedKind = ClassifyPanorama(located);
        }
    }
    // A pick of another kind leaves the shot as it was: a cube shot that is offered a lone 4000 by
    // 2000 image gets spherical here, and the file still counts as missing.
    if (pickedKind != kind) {
        return true;
    }
    shot.SetImageSource(SourceOf(shot, located, -1, true));
    m_sLocatedPath = located;
    return shot.GetImage(-1) == nullptr;
}
