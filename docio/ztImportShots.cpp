/*
 * Turns the shot elements of a loaded document into database shots, and its camera elements into
 * scene camera nodes. ZtImportShot leads: it makes a shot, adds it to the database and then runs
 * the Read helpers in an order that matters, because later ones rely on the shot's id, frame
 * range, image size and cited device set by earlier steps. A helper reports failure by returning
 * false with a text in the shared reason string, and that ends the shot's import.
 * CztShotImportContext supplies the version rules, id counters and base paths.
 * ZtApplyLoadedShotRules works on the database's shots once their cameras have been read.
 */
#include "docio/ztImportShots.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentRotation.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "docio/docioLog.h"
#include "docio/ztDocumentNumbers.h"
#include "docio/ztDocumentScene.h"
#include "docio/ztImportNadir.h"
#include "docio/ztLoadProject.h"
#include "docio/ztStitchDocument.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "imagefile/exif/ztExifTagList.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgTransformed.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Element kinds passed to ZtDocumentElementId, together with kDeviceKind below. The kind, the
// document's number and the matching counter of the context give the database id.
constexpr int kShotKind = 1;
constexpr int kLocatorKind = 5;
constexpr int kMarkerTypePercent = 1;
// Status part of a marker's key in the database: image frames with a level above 0 use this value,
// frames at level 0 use kStatusPlain.
constexpr std::int32_t kStatusWithLevels = 0;
constexpr std::int32_t kStatusPlain = 4;
constexpr int kFaceLessMarkerFlag = 1;
constexpr int kDeviceKind = 3;
// A type of the database, not a document code: ZtShotImageTypeFromDocument gives 7 for the
// document's code 6.
constexpr int kNadirImageType = 7;
// Compared with the document's raw code in ReadFrames; this works because code 2 maps to type 2.
constexpr int kCubeImageType = 2;
// No document code maps to this type. ReadFrames sets it for a cube shot whose image has the
// extension "mov".
constexpr int kCubeMovieImageType = 6;
constexpr int kTiffShort = 3;
constexpr int kTiffRational = 5;
constexpr int kTiffAscii = 2;
constexpr int kPosedUncalibrated = 2;
// A shot with per-frame cameras gets one record per frame of its range: documents are bounded here.
constexpr std::int64_t kMaxFrameCameras = 1 << 16;
// Shared limit for two different measures: the length of a position vector and the sum of absolute
// differences between a rotation matrix and the identity.
constexpr double kPoseEpsilon = 1e-6;
// A pair's look-up table holds a value per grey level; documents are bounded here.
constexpr std::size_t kMaxLookupValues = 1 << 16;

// Saturates instead of wrapping, so a large document value cannot turn negative: 3000000000
// becomes 2147483647.
std::int32_t ClampToInt(std::uint32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

bool IsFishEye(int modelType) {
    // The projection sits in the low four bits and higher bits are ignored, so 0x19 counts as 9
    // and is a fish-eye.
    const int projection = modelType & 0xF;
    return projection == 8 || projection == 9;
}

// An EXIF tag number written as a decimal integer; -1 when it is none.
int TagNumber(const std::u16string& text) {
    // Units beyond ASCII are refused before the narrowing to char; otherwise U+0130 would lose its
    // high byte and pass as the digit "0".
    std::string digits;
    for (const char16_t unit : text) {
        if (unit > 0x7F) {
            return -1;
        }
        digits += static_cast<char>(unit);
    }
    // The whole text must be consumed: "33434" gives 33434, while "12a" stops early and gives -1.
    // An empty text is a parse error, and "-5" parses but fails the sign test.
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() && number >= 0 ? number : -1;
}

// Sets the device id the shot cites and, when that device exists, gives it the shot's image size.
void CiteDevice(CztDatabase& database, CztShot& shot, std::uint32_t serial,
                const CztShotImportContext& context, std::int32_t width, std::int32_t height) {
    // The id is stored even when the database has no such device; only the size update depends on
    // finding it.
    const auto id =
        static_cast<std::int32_t>(ZtDocumentElementId(kDeviceKind, serial, context.deviceCounter));
    shot.m_camera.SetCameraDeviceId(id);
    if (CztCameraDevice* device = database.GetCameraDevice(id)) {
        // A device cited by several shots takes the size of the shot that cited it last. The
        // setter is called only when the size differs.
        if (device->m_nImageWidth != width || device->m_nImageHeight != height) {
            device->SetImageSize(width, height);
        }
    }
}

// The frame range and per-frame records of the image plane; false when the document's range
// cannot be carried.
bool ReadFrames(CztShot& shot, const CztmlShot& element, const CztmlImagePlane& plane, std::string& reason) {
    // This is the document's code, not the type already stored in the shot by SetKind, so the
    // comparisons below use the document's numbering.
    const int kind = plane.GetKind();
    const std::uint32_t first = plane.GetBegin();
    const std::uint32_t last = plane.GetEnd();
    // A step of 0 becomes 1, because ReadFrameCameras divides by the shot's frame step.
    const std::uint32_t step = std::max<std::uint32_t>(plane.GetStep(), 1);
    const auto limit = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // A cube is exempt since its range is fixed below and the document's numbers go unused. For
    // other kinds the check means that the later clamps change nothing.
    if (kind != kCubeImageType && (first > limit || last > limit || step > limit)) {
        reason = "the frame range of shot \"" + CztString(element.GetName()).ToUtf8() + "\" is out of bounds";
        return false;
    }
    if ((kind == 0 || kind == 1) && plane.GetImageFrameCount() > 1) {
        shot.SetFrameRange(ClampToInt(first), ClampToInt(last), ClampToInt(step));
    } else if (kind == kCubeImageType) {
        // The six cube faces are frames 0 to 5, the same numbers that ZtImageFrameIndex returns
        // for face codes 2 to 7.
        shot.SetFrameRange(0, 5, 1);
        CztString extension = ZtPathExtension(CztString(plane.GetImage()));
        if (extension.MakeLower() == CztString(u"mov")) {
            shot.SetKind(kCubeMovieImageType);
        }
    } else {
        shot.SetFrameRange(ClampToInt(first), ClampToInt(last), ClampToInt(step));
        shot.SetCurrentFrame(plane.GetCurrentFrame());
        // Checked before the narrowing: a double beyond a float's range has no float.
        const double value = plane.GetEb();
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused along with infinities and values such as 1e39.
        if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) {
            reason = ZtNoFiniteValueFrom("IPLN", "eb");
            return false;
        }
        shot.SetPlaneValue(static_cast<float>(value));
    }
    return true;
}

// Fills the per-frame cameras from the document's camera frames. It must run after ReadFrames,
// whose range decides how many records there are, and after the image handler, because focal
// lengths and principal points are scaled with the shot's image size. A document without camera
// frames leaves the shot's cameras as they are.
bool ReadFrameCameras(CztDatabase& database, CztShot& shot, const CztmlShot& element,
                      const CztmlImagePlane& plane, const CztShotImportContext& context,
                      std::string& reason) {
    if (element.GetCameraFrameCount() == 0) {
        return true;
    }
    // Counts the frames as (last - first) / step + 1, in 64 bits so the difference cannot
    // overflow. Frames 0 to 65535 with step 1 make 65536 and pass; 0 to 65536 make one too many.
    // The test comes before the records are made, so an oversized range costs no memory.
    if (shot.GetLastFrame() >= shot.GetFirstFrame() &&
        (std::int64_t{shot.GetLastFrame()} - shot.GetFirstFrame()) / shot.GetFrameStep() + 1 >
            kMaxFrameCameras) {
        reason = "shot \"" + CztString(element.GetName()).ToUtf8() + "\" has too many frames for its cameras";
        return false;
    }
    // The cited device may not exist; the records then get the model type of a default
    // CztCamParam.
    CztCameraDevice* device = database.GetCameraDevice(shot.m_camera.GetCameraDeviceId());
    shot.ResetCameraFrames(device != nullptr ? device->GetModelType() : CztCamParam().type);
    const bool fishEyeFromDevice =
        device != nullptr && IsFishEye(device->GetModelType()) && context.rules->m_bFishEyeFocalFromDevice;
    // Despite its name this is the device's field of view in degrees, as the conversion to radians
    // below shows. The 0.0 for a missing device is never used, because fishEyeFromDevice is false
    // then.
    const double deviceFocal = device != nullptr ? device->GetFieldOfView() : 0.0;
    CztCamParam first;
    if (shot.m_camera.GetFrameParams(first, -1)) {
        if (fishEyeFromDevice) {
            ZtLensFitFocal(first, device->m_dRadius, deviceFocal * std::numbers::pi / 180.0);
        }
        shot.m_camera.SetFrameParams(first, -1);
    }
    const double width = shot.GetImageWidth();
    const double height = shot.GetImageHeight();
    // Entries are matched to frames by their time, not by their position in the list, so gaps and
    // any order are accepted.
    for (int i = 0; i < element.GetCameraFrameCount(); ++i) {
        const CztmlCameraFrame* frameElement = element.GetCameraFrame(i);
        if (frameElement == nullptr) {
            reason = "a camera frame entry is missing";
            return false;
        }
        // The entry's time counts from the plane's first frame: time 4 with begin 10 is frame 14.
        // The sum is made in 64 bits because two 32-bit values could wrap round to a wrong but
        // valid frame.
        const std::uint64_t frameNumber = std::uint64_t{frameElement->GetTime()} + plane.GetBegin();
        if (frameNumber > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            continue; // outside every range a shot can have
        }
        const int frame = static_cast<int>(frameNumber);
        const double focal =
            fishEyeFromDevice ? deviceFocal : ZtFocalFromFieldOfView(width, frameElement->GetFovX());
        // An unusable focal length is not an error: the frame keeps the one it has. A principal
        // point that is not finite fails the import instead.
        if (std::isfinite(focal) && focal > 0.0) {
            shot.m_camera.SetFrameFocal(focal, frame);
        }
        const double distortion[3] = {frameElement->GetRadialDistortion(),
                                      frameElement->GetRadialDistortion2(),
                                      frameElement->GetRadialDistortion3()};
        shot.m_camera.SetFrameDistortion(distortion, frame);
        shot.m_camera.SetCalibrated(frameElement->GetCalibrated(), frame);
        shot.m_camera.SetFrameAspect(frameElement->GetPixelRatio(), frame);
        // Principal points are stored as fractions of the image. Old documents scale them by the
        // size written in the element and count y from the opposite edge: with a height of 1000, a
        // y of 0.25 gives 750, against 250 under the newer rule with the same shot height.
        const double cx = frameElement->GetPrincipalPointX() *
                          (context.rules->m_bOldCoordinates ? element.GetWidth() : width);
        const double cy = context.rules->m_bOldCoordinates
                              ? (1.0 - frameElement->GetPrincipalPointY()) * element.GetHeight()
                              : frameElement->GetPrincipalPointY() * height;
        if (!std::isfinite(cx) || !std::isfinite(cy)) {
            reason = ZtNoFiniteValueFrom("CFRM", std::isfinite(cx) ? "ppy" : "ppx");
            return false;
        }
        shot.m_camera.SetFramePrincipalPoint(cx, cy, frame);
        if (const CztmlTranslation* t = frameElement->GetTranslation()) {
            shot.m_camera.SetPosition(t->GetX(), t->GetY(), t->GetZ(), frame);
        }
        // Without a rotation element the frame gets the identity, whereas a missing translation
        // leaves its position untouched.
        double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (const CztmlRotation* r = frameElement->GetRotation()) {
            ZtEulerDegreesToRotation(r->GetX(), r->GetY(), r->GetZ(), rotation);
        }
        shot.m_camera.SetRotation(rotation, frame);
    }
    return true;
}

// Copies the plane's EXIF entries into the shot's tag lists, one list per entry time. A missing
// entry fails the import, but a missing value, or one whose name is not a tag number, is merely
// skipped.
bool ReadExif(CztShot& shot, const CztmlImagePlane& plane, std::string& reason) {
    for (int i = 0; i < plane.GetExifCount(); ++i) {
        const CztmlExif* exif = plane.GetExif(i);
        if (exif == nullptr) {
            reason = "an EXIF entry is missing";
            return false;
        }
        // The entry's time selects the list. It is clamped to the signed range, so times beyond it
        // all fall on 2147483647.
        const auto code = static_cast<std::int32_t>(std::min<std::uint32_t>(
            exif->GetTime(), static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
        CztExifTagList& list = *shot.GetExifList(code, true);
        for (int k = 0; k < exif->GetIntegerValueCount(); ++k) {
            const CztmlIntegerValue* value = exif->GetIntegerValue(k);
            // A null value and an unreadable name both end up as -1, so the single test covers
            // both. The two loops below work the same way.
            if (const int tag = value != nullptr ? TagNumber(value->GetName()) : -1; tag >= 0) {
                list.SetShort(tag, kTiffShort, value->GetValue());
            }
        }
        for (int k = 0; k < exif->GetRealValueCount(); ++k) {
            const CztmlRealValue* value = exif->GetRealValue(k);
            if (const int tag = value != nullptr ? TagNumber(value->GetName()) : -1; tag >= 0) {
                list.SetRationalFromDouble(tag, kTiffRational, value->GetValue());
            }
        }
        for (int k = 0; k < exif->GetStringValueCount(); ++k) {
            const CztmlStringValue* value = exif->GetStringValue(k);
            if (const int tag = value != nullptr ? TagNumber(value->GetName()) : -1; tag >= 0) {
                list.SetValue(tag, kTiffAscii, CztString(value->GetValue()));
            }
        }
        shot.MarkExifToWrite(code);
    }
    return true;
}

// The marker kind of a document's "k" and its category (-1 for none).
void MarkerKindFromDocument(int code, std::int32_t& kind, int& category) {
    // Codes 8 and unknown ones both give kind 1, but only code 8 has a category; the markers of
    // unknown codes therefore stay out of the shot's locator ranges.
    switch (code) {
    case 6:
        kind = 6;
        category = 0;
        break;
    case 8:
        kind = 1;
        category = 1;
        break;
    case 5:
        kind = 0;
        category = 2;
        break;
    case 3:
        kind = 5;
        category = 3;
        break;
    default:
        kind = 1;
        category = -1;
        break;
    }
}

// The markers of the image frames, with the shot's locator ranges per category.
bool ReadMarkers(CztDatabase& database, CztShot& shot, const CztmlShot& element, const CztmlImagePlane& plane,
                 const CztShotImportContext& context, std::string& reason) {
    // Needs a shot that already has its database id, since that id is part of each marker key and
    // names the shot's locator ranges.
    const CztLoadVersionRules& rules = *context.rules;
    CztLocatorRanges ranges;
    bool anyMarkers = false;
    // A frame's markers go to the database together, which stores many faster than one by one.
    std::vector<CztMarker> markers;
    std::vector<CztMultiKey> keys;
    for (int i = 0; i < plane.GetImageFrameCount(); ++i) {
        const CztmlImageFrame& frame = *plane.GetImageFrame(i); // checked by the caller
        // The same numbering as in ReadFrameCameras: time plus begin, or a fixed index for a cube
        // face. A negative result means that the sum does not fit a signed 32-bit frame number.
        const std::int32_t index = ZtImageFrameIndex(frame.GetFace(), frame.GetTime(), plane.GetBegin());
        if (index < 0) {
            reason = "an image frame of shot \"" + shot.m_sName.ToUtf8() + "\" lies beyond every frame";
            return false;
        }
        const std::int32_t status = frame.GetLevel() > 0 ? kStatusWithLevels : kStatusPlain;
        // Clearing keeps the vectors' capacity, so the buffers are reused from frame to frame. The
        // two vectors must stay in step, because entry n of one belongs to entry n of the other.
        markers.clear();
        keys.clear();
        markers.reserve(static_cast<std::size_t>(frame.GetMarkerCount()));
        keys.reserve(static_cast<std::size_t>(frame.GetMarkerCount()));
        for (int k = 0; k < frame.GetMarkerCount(); ++k) {
            const CztmlMarker* markerElement = frame.GetMarker(k);
            if (markerElement == nullptr) {
                reason = "a marker entry of shot \"" + shot.m_sName.ToUtf8() + "\" is missing";
                return false;
            }
            anyMarkers = true;
            const auto locator = static_cast<std::int32_t>(
                ZtDocumentElementId(kLocatorKind, markerElement->GetIndex(), context.locatorCounter));
            CztMarker marker;
            // The document's version decides first, and the marker's own type counts only for
            // newer documents. Old ones count y from the opposite edge, so y 100 in an image 1000
            // high becomes 900; the height is the one written in the element.
            if (rules.m_bOldCoordinates) {
                marker.SetXY(markerElement->GetX(), element.GetHeight() - markerElement->GetY());
            } else if (rules.m_bMarkersInPixels) {
                marker.SetXY(markerElement->GetX(), markerElement->GetY());
            } else if (markerElement->GetType() == kMarkerTypePercent) {
                marker.SetXY(ZtPixelsFromPercent(markerElement->GetX(), shot.GetImageWidth()),
                             ZtPixelsFromPercent(markerElement->GetY(), shot.GetImageHeight()));
            } else {
                marker.SetXYZ(markerElement->GetX(), markerElement->GetY(), markerElement->GetZ());
            }
            if (!std::isfinite(marker.m_dX) || !std::isfinite(marker.m_dY)) {
                reason = ZtNoFiniteValueFrom("M", std::isfinite(marker.m_dX) ? "y" : "x");
                return false;
            }
            marker.m_dSecondError = markerElement->GetResidualError();
            marker.m_dResidual = markerElement->GetCs();
            marker.m_dScale = markerElement->GetSc();
            marker.m_nLinkValue = markerElement->GetLs();
            int category = -1;
            MarkerKindFromDocument(markerElement->GetKind(), marker.m_nState, category);
            // Code 7 has no case in MarkerKindFromDocument, so such a marker is stored as kind 1
            // without a category, and its presence is kept only as a flag of the shot.
            if (markerElement->GetKind() == 7) {
                shot.m_nStatusFlags |= kFaceLessMarkerFlag;
            }
            markers.push_back(marker);
            // The key is status, frame index, shot id and locator id, in this order.
            keys.push_back(CztMultiKey{status, index, shot.m_nId, locator});
            if (category >= 0) {
                ranges.Add(category, locator);
            }
        }
        if (!database.AddMarkers(markers.data(), keys.data(), markers.size())) {
            reason = "a marker of shot \"" + shot.m_sName.ToUtf8() + "\" cannot be added";
            return false;
        }
        for (int category = 1; category <= 3; ++category) {
            if (ranges.IsEmpty(category)) {
                shot.m_nStatusFlags |= 1 << category;
            }
        }
    }
    // A plane with image frames stores its ranges even if they are empty; a plane without frames
    // leaves the marker database alone.
    if (anyMarkers || plane.GetImageFrameCount() > 0) {
        database.GetMarkerDatabase().SetShotRanges(shot.m_nId, ranges);
    }
    return true;
}

// Builds the whole map aside and hands it to the shot only at the end, so a failure leaves the
// shot's equalization and weight unchanged. When two entries have the same index, the later one
// replaces the earlier.
bool ReadEqualization(CztShot& shot, const CztmlEqualizationFunction& element, std::string& reason) {
    auto pairs = std::make_unique<std::map<std::int32_t, CztPairEqualization>>();
    for (int i = 0; i < element.GetPairEqualizationCount(); ++i) {
        const CztmlPairEqualizationFunc* pairElement = element.GetPairEqualization(i);
        if (pairElement == nullptr) {
            reason = "an equalization entry of shot \"" + shot.m_sName.ToUtf8() + "\" is missing";
            return false;
        }
        CztPairEqualization pair;
        pair.m_dFirst = pairElement->GetMl();
        pair.m_dValues[0] = pairElement->GetX();
        pair.m_dValues[1] = pairElement->GetY();
        pair.m_dValues[2] = pairElement->GetDx();
        pair.m_dValues[3] = pairElement->GetDy();
        pair.m_nWidth = ClampToInt(pairElement->GetWidth());
        pair.m_nHeight = ClampToInt(pairElement->GetHeight());
        // Only the first table is the pair's; its channel is not told apart.
        if (const CztmlLookupTable* table =
                pairElement->GetLookupTableCount() > 0 ? pairElement->GetLookupTable(0) : nullptr) {
            // Checked before the copy, so an overlong table is refused without taking memory for
            // it.
            if (table->GetValues().size() > kMaxLookupValues) {
                reason = "an equalization table of shot \"" + shot.m_sName.ToUtf8() + "\" is too long";
                return false;
            }
            pair.m_table.assign(table->GetValues().begin(), table->GetValues().end());
        }
        (*pairs)[static_cast<std::int32_t>(pairElement->GetIndex())] = std::move(pair);
    }
    const auto weight = static_cast<float>(element.GetB());
    if (!std::isfinite(weight)) {
        reason = ZtNoFiniteValueFrom("EQLZ", "b");
        return false;
    }
    shot.SetEqualizationWeight(weight);
    // The map's ownership passes to the shot here.
    shot.SetEqualization(pairs.release());
    return true;
}

// The contours of the image frames as polygons of the shot's mask, under the frame's position in
// the list.
bool ReadMasks(CztDatabase& database, CztShot& shot, const CztmlImagePlane& plane, std::string& reason) {
    for (int i = 0; i < plane.GetImageFrameCount(); ++i) {
        const CztmlImageFrame& frame = *plane.GetImageFrame(i); // checked by the caller
        for (int k = 0; k < frame.GetContourMaskCount(); ++k) {
            const CztmlContourMask* contour = frame.GetContourMask(k);
            if (contour == nullptr) {
                reason = "a mask entry of shot \"" + shot.m_sName.ToUtf8() + "\" is missing";
                return false;
            }
            // A shot made without a mask gets one rather than losing the document's contours.
            if (shot.GetMask() == nullptr) {
                shot.SetMask(std::make_unique<CztMaskContour>());
            }
            // The shot may already have a mask of another class, which cannot hold polygons; that
            // is reported instead of replacing it.
            auto* mask = dynamic_cast<CztMaskContour*>(shot.GetMask());
            if (mask == nullptr) {
                reason = "the mask of shot \"" + shot.m_sName.ToUtf8() + "\" takes no contours";
                return false;
            }
            auto polygon = std::make_unique<CztPolygon2D>();
            polygon->m_sName = CztString(contour->GetName());
            // A negative mode means none was given, and the polygon keeps its default.
            if (const int mode = contour->GetPolygonMode(); mode >= 0) {
                polygon->m_nReserved = mode; // the polygon's mode in the mask
            }
            for (int v = 0; v < contour->GetVertexCount(); ++v) {
                // A missing vertex is left out and the polygon goes on without it, unlike a
                // missing contour, which fails the import.
                if (const CztmlVertex* vertex = contour->GetVertex(v)) {
                    polygon->AddNode(vertex->GetX(), vertex->GetY());
                }
            }
            // The polygon stays owned here until the database has given it an id, so the failure
            // return frees it. After that, release hands it to the mask.
            const int id = database.AddContour(polygon.get(), true);
            if (id < 0) {
                reason = "no id left for a mask of shot \"" + shot.m_sName.ToUtf8() + "\"";
                return false;
            }
            mask->AddContour(polygon.release(), id, i);
        }
    }
    return true;
}

// A nadir image is looked for where the document may have it; through a fish-eye lens it is turned
// into the view of that lens. The handler then gets the image to show and its folder as base.
void PrepareNadirImage(CztShot& shot, const CztmlShot& element, const CztShotImportContext& context,
                       CztString& image, CztString& base) {
    // The name as the document has it is kept, because image is also the output and may be
    // replaced by the converted file.
    const CztString stored = image;
    const CztString found = ZtLocateNadirImage(stored, context.rootPath, context.documentPath);
    // With no file found, image and base keep the caller's values, and the handler gets the
    // document's name with the usual base.
    if (found.IsEmpty()) {
        return;
    }
    base = ZtToUnixFolderPath(ZtPathFolder(found), false);
    CztCamParam record;
    shot.m_camera.GetFrameParams(record, -1); // a shot without records has the default pinhole
    // A projection of 1 is the pinhole, which needs no conversion: image keeps the stored name,
    // while base and the override path lead to the file that was found.
    if ((record.type & 0xF) == 1) {
        shot.SetOverrideImagePath(found);
        return;
    }
    std::string cause;
    const CztString converted = ZtConvertNadirImage(found, record.type, ClampToInt(element.GetWidth()),
                                                    ClampToInt(element.GetHeight()), cause);
    // A failed conversion does not fail the shot. The cause is logged, the image is marked as not
    // found and the import goes on.
    if (converted.IsEmpty()) {
        qCWarning(lcDocio, "Cannot show the nadir image of shot \"%s\": %s", shot.m_sName.ToUtf8().c_str(),
                  cause.c_str());
        shot.m_bImageFound = false;
        return;
    }
    image = converted;
    shot.SetOverrideImagePath(stored);
}

} // namespace

// Gives the frame number of an image frame. Face codes 2 to 7 map to the cube frames 0 to 5,
// though not in order: code 3 is frame 3 and code 5 is frame 1. Any other code uses time plus
// begin, so time 5 with begin 100 gives 105, and -1 is returned when the sum exceeds the signed
// 32-bit range.
std::int32_t ZtImageFrameIndex(int face, std::uint32_t time, std::uint32_t begin) {
    switch (face) {
    case 2:
        return 0;
    case 3:
        return 3;
    case 4:
        return 2;
    case 5:
        return 1;
    case 6:
        return 4;
    case 7:
        return 5;
    default: {
        const std::uint64_t index = std::uint64_t{time} + begin;
        return index > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                   ? -1
                   : static_cast<std::int32_t>(index);
    }
    }
}

// Translates the element's up vector code. The order is not kept: 3 stays 3, but 4 becomes 2.
// Unknown codes count as 0.
int ZtShotRotationFromDocument(int code) {
    switch (code) {
    case 2:
        return 1;
    case 3:
        return 3;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// Translates the plane's kind to the shot's type. Codes 3, 5 and 6 change to 4, 3 and 7, so the
// two numberings must not be mixed. Code 4 and unknown codes fall back to 0.
int ZtShotImageTypeFromDocument(int code) {
    switch (code) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 5:
        return 3;
    case 6:
        return 7;
    default:
        return 0;
    }
}

// Translates the interlace code to the shot's field mode: 2 and 3 become 1 and 2, and other codes
// give 0.
int ZtShotInterlaceFromDocument(int code) {
    switch (code) {
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

// Imports one shot. Up to the moment it is added, a failure deletes it; afterwards the database
// holds it, so the later failures return false and leave it there, filled as far as the import
// got.
bool ZtImportShot(CztDatabase& database, const CztmlShot& element, bool numbered,
                  const CztShotImportContext& context, std::string& reason) {
    const CztString name = element.GetName().empty() ? CztString(u"Shot") : CztString(element.GetName());
    const CztmlImagePlane* plane = element.GetImagePlane();
    CztShot* shot = database.GetCreateShotHandler()->CreateShot();
    if (shot == nullptr) {
        reason = "no shot could be made for \"" + name.ToUtf8() + "\"";
        return false;
    }
    shot->m_sName = name;
    const std::int32_t width = ClampToInt(element.GetWidth());
    const std::int32_t height = ClampToInt(element.GetHeight());
    shot->SetImageSize(width, height);
    shot->SetTransformation(ZtShotRotationFromDocument(element.GetUpVector()));
    shot->SetRowColumn(element.GetRow(), element.GetColumn());
    // Index 0 means that the shot cites no device.
    if (element.GetCameraInfoIndex() != 0) {
        CiteDevice(database, *shot, element.GetCameraInfoIndex(), context, width, height);
    }
    shot->SetEnabled(element.GetEnabled());
    shot->SetDepth(element.GetDepth());
    // The numbered pass derives the id from the document's index, so that other elements can refer
    // to the shot by it; otherwise the database picks a new id.
    const bool added = numbered
                           ? database.AddShotWithId(shot,
                                                    static_cast<std::int32_t>(ZtDocumentElementId(
                                                        kShotKind, element.GetIndex(), context.shotCounter)),
                                                    true)
                           : database.AddShot(shot, true) >= 0;
    if (!added) {
        delete shot;
        reason = "shot \"" + name.ToUtf8() + "\" cannot be added";
        return false;
    }
    // Done once the shot is in the database and before its image plane is read.
    if (context.mosaic != nullptr &&
        !ZtEnterMosaicShot(database, *context.mosaic, *shot, context.shotCounter, reason)) {
        return false;
    }
    if (plane == nullptr) {
        reason = "shot \"" + name.ToUtf8() + "\" has no image plane";
        return false;
    }
    // Must come before ReadFrames, which may replace the type with the cube movie type. The nadir
    // test also reads it from here.
    shot->SetKind(ZtShotImageTypeFromDocument(plane->GetKind()));
    const bool nadir = shot->GetKind() == kNadirImageType;
    if (nadir) {
        shot->SetSecondSourceRule(2);
        shot->SetPixelTypeCode(8);
    }
    if (!ReadFrames(*shot, element, *plane, reason)) {
        return false;
    }
    shot->SetFieldMode(ZtShotInterlaceFromDocument(plane->GetInterlaceMode()));
    std::uint32_t highestLevel = 0;
    // This loop also proves that no image frame is null, which ReadMarkers and ReadMasks rely on
    // when they dereference the frames.
    for (int i = 0; i < plane->GetImageFrameCount(); ++i) {
        const CztmlImageFrame* frame = plane->GetImageFrame(i);
        if (frame == nullptr) {
            reason = "an image frame entry of shot \"" + name.ToUtf8() + "\" is missing";
            return false;
        }
        // Levels count from 0, so a highest level of 3 makes 4 planes. Levels from 0x7FFFFFFF up
        // are ignored, since adding 1 would leave the signed range. If all frames are at level 0,
        // the plane count is not touched.
        if (frame->GetLevel() > highestLevel && frame->GetLevel() < 0x7FFFFFFFu) {
            highestLevel = frame->GetLevel();
            shot->SetPlaneCount(static_cast<std::int32_t>(highestLevel + 1));
        }
    }
    if (!ReadMarkers(database, *shot, element, *plane, context, reason)) {
        return false;
    }
    if (const CztmlEqualizationFunction* equalization = plane->GetEqualizationFunction()) {
        if (!ReadEqualization(*shot, *equalization, reason)) {
            return false;
        }
    }
    CztString image(plane->GetImage());
    CztString base = context.slashPath;
    if (nadir) {
        PrepareNadirImage(*shot, element, context, image, base);
    }
    // Without a handler the image is not looked up at all. A handler that returns false only marks
    // the image as not found; the shot is still imported.
    if (CztShotLoadedHandler* handler = database.GetShotLoadedHandler()) {
        if (!nadir) {
            shot->SetImageHash(CztString(plane->GetHash()));
        }
        if (!handler->OnShotLoaded(shot, base, context.rootPath, image)) {
            shot->m_bImageFound = false;
        }
        // The handler may have changed the shot's image size, so the device is given the current
        // one. A nadir shot leaves the device with the size from the document.
        if (!nadir && element.GetCameraInfoIndex() != 0) {
            CiteDevice(database, *shot, element.GetCameraInfoIndex(), context, shot->GetImageWidth(),
                       shot->GetImageHeight());
        }
    }
    // Has to follow the handler and the second CiteDevice, because it reads the shot's image size
    // and the device.
    if (!ReadFrameCameras(database, *shot, element, *plane, context, reason)) {
        return false;
    }
    if (!ReadMasks(database, *shot, *plane, reason)) {
        return false;
    }
    return ReadExif(*shot, *plane, reason);
}

// Makes a scene camera from a camera element. Angles are converted from degrees to radians, so 90
// becomes about 1.571, while the field of view is passed on as it is. A missing translation or
// rotation leaves the defaults of CztSceneCamera.
bool ZtImportCameraNode(CztDatabase& database, const CztmlCameraFrame& element, CsgGroup* group,
                        std::string& reason) {
    constexpr double kRadians = std::numbers::pi / 180.0;
    CztSceneCamera camera;
    camera.fieldOfView = element.GetFovX();
    if (const CztmlTranslation* t = element.GetTranslation()) {
        camera.position = {t->GetX(), t->GetY(), t->GetZ()};
    }
    if (const CztmlRotation* r = element.GetRotation()) {
        camera.rotation = {r->GetX() * kRadians, r->GetY() * kRadians, r->GetZ() * kRadians};
    }
    camera.name = element.GetName().empty() ? CztString(u"Camera") : CztString(element.GetName());
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    CztEntity* node = scene.MakeCamera(camera, reason);
    if (node == nullptr) {
        return false;
    }
    // On failure the database has not taken the node, so it is deleted here. Once added it must
    // not be: a failed join to the group leaves it in the database.
    if (database.AddEntity(node, true) < 0) {
        delete node;
        reason = "no id left for a camera node";
        return false;
    }
    // The database owns the node; the group only lists it.
    if (group != nullptr && !scene.SetParent(*node, group)) {
        reason = "a camera node cannot join its group";
        return false;
    }
    return true;
}

// Finishes the uncalibrated shots after loading: clears their poses if the version rules ask for
// it, then flags those that still have a real pose. Calibrated shots are passed over.
void ZtApplyLoadedShotRules(CztDatabase& database, const CztLoadVersionRules& rules) {
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        bool calibrated = false;
        shot->m_camera.GetCalibratedFlag(calibrated, -1);
        if (calibrated) {
            continue;
        }
        // Clearing comes before the pose is read back, so a cleared shot measures 0 in both tests
        // below and gets no flags.
        if (rules.m_bClearUncalibratedPoses) {
            shot->m_camera.SetPosition(0.0, 0.0, 0.0, -1);
            shot->m_camera.SetRotation(kIdentity, -1);
        }
        double position[3] = {};
        double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // A shot without a readable position or rotation has no pose to judge.
        if (!shot->m_camera.GetFramePosition(position, -1) ||
            !shot->m_camera.GetFrameRotation(rotation, -1)) {
            continue;
        }
        const double distance =
            std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
        // Sums how far the nine matrix entries are from the identity: no rotation gives 0, a
        // quarter turn about one axis gives 4.
        double turn = 0.0;
        for (int k = 0; k < 9; ++k) {
            turn += std::fabs(rotation[k] - kIdentity[k]);
        }
        // Both a shift and a turn are required: a shot at (1, 0, 0) with the identity rotation is
        // not flagged.
        if (distance >= kPoseEpsilon && turn >= kPoseEpsilon) {
            shot->m_nStatusFlags |= kPosedUncalibrated;
            // A pose without calibration is what a manual placement leaves behind: it comes back
            // as manually located.
            shot->m_nManualStitchFlags |= kPosedUncalibrated;
        }
    }
}
