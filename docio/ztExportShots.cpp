/*
 * Builds the "SHOT" element of one shot: exportShot sets the shot's own values, adds its camera
 * record and hands over to exportImagePlane for the image, markers, equalization and EXIF values.
 * Markers are fetched group by group through exportShotMarkers, once for status 0 and then once
 * for a plain image or six times for a cube. A null or false result travels straight up to the
 * caller, and elements added before the failure stay in the tree, so a document is complete only
 * when the call succeeds.
 */
#include "docio/ztExportShots.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentCodes.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "docio/ztDocumentNumbers.h"
#include "foundation/ztApplication.h"
#include "foundation/ztRelativePath.h"
#include "imagefile/exif/ztExifTagList.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <QSettings>

#include <cmath>
#include <string>

namespace {

// Document ids keep the low 24 bits, so 0x01000005 is written as 5 and -1 as 16777215. Ids that
// differ only in the top byte get the same serial.
constexpr std::uint32_t kSerialMask = 0x00FFFFFF;
constexpr int kMarkersBit = 0x04;
constexpr std::int32_t kAutomaticMarker = 5;
// A kind in the document's numbering, to be compared with the plane's kind and not with the
// shot's.
constexpr int kCubeImagePlane = 2;
// Marks an EXIF value as absent. It is a whole number, so the exact comparison works both as a
// double and after the cast to int.
constexpr double kMissingExif = -9999.0;

std::uint32_t SerialOf(std::int32_t id) { return static_cast<std::uint32_t>(id) & kSerialMask; }

// Negative values become 0; a bare cast would turn -1 into 4294967295.
std::uint32_t Unsigned(std::int32_t value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0u; }

// The codes do not keep their order: 1 gives 2, 2 gives 4 and 3 stays 3. Zero and unknown codes
// give 1.
int RotationToDocument(std::int32_t code) {
    switch (code) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 3;
    default:
        return 1;
    }
}

// The "f" of an image frame for a face index: 0 none, 1 to 6 the cube faces.
int FaceToDocument(int faceIndex) {
    // Indexed by the face index, with faces 2 and 4 out of sequence: 2 gives 5, 3 gives 4 and 4
    // gives 3. An index outside 0 to 6 is written like no face, as 1.
    static constexpr int kCodes[7] = {1, 2, 5, 4, 3, 6, 7};
    return faceIndex >= 0 && faceIndex < 7 ? kCodes[faceIndex] : 1;
}

// The shot camera's first record as a "CFRM"; false when there is none or an element cannot be made.
bool ExportShotCamera(CztmlShot& element, CztShot& shot, double width, double height) {
    CztCamParam record;
    if (!shot.m_camera.GetFrameParams(record, -1)) {
        return true; // a shot never given a camera has none to write
    }
    CztmlCameraFrame* frame = element.AddCameraFrame();
    CztmlTranslation* translation = frame != nullptr ? frame->AddTranslation() : nullptr;
    CztmlRotation* rotation = frame != nullptr ? frame->AddRotation() : nullptr;
    // Both children are created and checked before any value is set, so a failure leaves a frame
    // without values behind.
    if (translation == nullptr || rotation == nullptr) {
        return false;
    }
    // An image of unknown size has no relative values to write.
    if (width > 0.0 && record.focal > 0.0) {
        frame->SetFovX(ZtWrittenFieldOfView(width, record.focal));
    }
    frame->SetPixelRatio(record.aspect);
    frame->SetRadialDistortion(record.disto[0]);
    frame->SetRadialDistortion2(record.disto[1]);
    frame->SetRadialDistortion3(record.disto[2]);
    frame->SetCalibrated(record.calibrated);
    if (width > 0.0 && height > 0.0) {
        const auto fraction = [](double value, double size) {
            // Dividing and multiplying again can miss the old value in the last bit, so the helper
            // gets the quotient together with the reader's multiplication. For cx 960 and width
            // 1920 the quotient is 0.5, which reads back as 960.
            return ZtValueReadingBack(value, value / size, [size](double written) { return written * size; });
        };
        frame->SetPrincipalPointX(fraction(record.cx, width));
        frame->SetPrincipalPointY(fraction(record.cy, height));
    }
    translation->SetX(record.position.x);
    translation->SetY(record.position.y);
    translation->SetZ(record.position.z);
    ZtWriteShotRotation(record.rotation.m, *rotation);
    return true;
}

bool ExportEqualization(CztmlImagePlane& plane, const CztShot& shot) {
    const std::map<std::int32_t, CztPairEqualization>* pairs = shot.GetEqualization();
    // A shot without equalization counts as success and gets no element at all.
    if (pairs == nullptr) {
        return true;
    }
    CztmlEqualizationFunction* function = plane.AddEqualizationFunction();
    if (function == nullptr) {
        return false;
    }
    function->SetB(shot.GetEqualizationWeight());
    for (const auto& [key, pair] : *pairs) {
        // A negative first value keeps the pair out of the document.
        if (pair.m_dFirst < 0.0) {
            continue;
        }
        CztmlPairEqualizationFunc* element = function->AddPairEqualization();
        CztmlLookupTable* table = element != nullptr ? element->AddLookupTable() : nullptr;
        if (table == nullptr) {
            return false;
        }
        element->SetIndex(static_cast<std::uint32_t>(key));
        element->SetMl(pair.m_dFirst);
        element->SetWidth(Unsigned(pair.m_nWidth));
        element->SetHeight(Unsigned(pair.m_nHeight));
        element->SetX(pair.m_dValues[0]);
        element->SetY(pair.m_dValues[1]);
        element->SetDx(pair.m_dValues[2]);
        element->SetDy(pair.m_dValues[3]);
        for (const std::int32_t value : pair.m_table) {
            // Each entry keeps only its low byte: 255 stays 255, while 256 would be written as 0.
            table->AppendByte(static_cast<std::uint8_t>(value & 0xFF));
        }
    }
    return true;
}

bool ExportExif(CztmlImagePlane& plane, const CztShot& shot) {
    static constexpr int kFNumber = 33437;
    static constexpr int kExposureTime = 33434;
    static constexpr int kIsoSpeed = 34855;
    static constexpr int kStoredValue = 65532;
    for (const std::int32_t frame : shot.GetExifFrames()) {
        // Records of frames outside the shot's first to last frame, both included, are left out.
        if (frame < shot.GetFirstFrame() || frame > shot.GetLastFrame()) {
            continue;
        }
        const CztExifTagList* list = shot.GetExifOfFrame(frame);
        if (list == nullptr || list->IsEmpty()) {
            continue;
        }
        // The element is made before its tags are looked up, so a list holding none of the four
        // tags still leaves one that carries only the time.
        CztmlExif* exif = plane.AddExif();
        if (exif == nullptr) {
            return false;
        }
        exif->SetTime(Unsigned(frame));
        for (const int tag : {kFNumber, kExposureTime, kIsoSpeed, kStoredValue}) {
            // The child's name is the tag number in decimal, such as "33437".
            const std::u16string name = CztString(std::to_string(tag)).Text();
            // The ISO speed is read and written as an integer, the other three tags as real
            // numbers. A missing tag is skipped without failing the export.
            if (tag == kIsoSpeed) {
                int value = static_cast<int>(kMissingExif);
                if (!list->GetInteger(tag, value) || value == static_cast<int>(kMissingExif)) {
                    continue;
                }
                CztmlIntegerValue* child = exif->AddIntegerValue();
                if (child == nullptr) {
                    return false;
                }
                child->SetName(name);
                child->SetValue(value);
            } else {
                double value = kMissingExif;
                if (!list->GetRational(tag, value) || value == kMissingExif) {
                    continue;
                }
                CztmlRealValue* child = exif->AddRealValue();
                if (child == nullptr) {
                    return false;
                }
                child->SetName(name);
                child->SetValue(value);
            }
        }
    }
    return true;
}

// The contours of every frame of the shot's mask as "CTR" children; false when the mask is not
// made of 2D contours or an element cannot be made.
bool ExportMask(CztmlImageFrame& frame, const CztMaskContour& mask) {
    for (const auto& [index, contours] : mask.GetFrames()) {
        for (const auto& [id, contour] : contours) {
            const auto* polygon = dynamic_cast<const CztPolygon2D*>(contour);
            // One contour of another type fails the whole mask, even when contours before it have
            // been written.
            if (polygon == nullptr) {
                return false;
            }
            CztmlContourMask* element = frame.AddContourMask();
            if (element == nullptr) {
                return false;
            }
            element->SetType(1);
            element->SetName(polygon->m_sName.Text());
            for (auto it = polygon->GetNodes(); !it.IsDone(); it.Next()) {
                CztmlVertex* vertex = element->AddVertex();
                if (vertex == nullptr) {
                    return false;
                }
                vertex->SetX(it.Current().position.x);
                vertex->SetY(it.Current().position.y);
            }
        }
    }
    return true;
}

} // namespace

// Opens the user's INI settings on every call, which is why exportImagePlane asks once per shot
// and passes the answer on.
bool ZtNoAutoMarkersSetting() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_PREF"));
    return settings.value(QStringLiteral("NoAutoMarkers"), true).toBool();
}

int ZtMarkerKindToDocument(std::int32_t markerKind, std::int32_t locatorId, const CztMarkerDatabase& markers,
                           std::int32_t shotId) {
    // Kinds 0, 1, 5 and 6 decide the code by themselves. Any other kind falls through to the
    // locator ranges of the shot.
    switch (markerKind) {
    case 0:
        return 5;
    case 1:
        return 7;
    case 5:
        return 3;
    case 6:
        return 6;
    default:
        break;
    }
    static constexpr int kCategoryCodes[4] = {6, 8, 5, 3};
    CztLocatorRanges ranges;
    markers.GetShotRanges(shotId, ranges);
    // Bounds are inclusive and the lowest matching category wins. If category 0 does not hold
    // locator 120 but category 1 spans 100 to 150, the result is 8. A locator in no range gets 7,
    // the same code as kind 1.
    for (int category = 0; category < 4; ++category) {
        if (!ranges.IsEmpty(category) && ranges.low[category] <= locatorId &&
            locatorId <= ranges.high[category]) {
            return kCategoryCodes[category];
        }
    }
    return 7;
}

bool exportShotMarkers(CztmlImagePlane& plane, CztMarkerDatabase& markers, std::int32_t status, int faceIndex,
                       CztShot& shot, bool leaveOutAutomatic, bool skipAutomatic) {
    // Stays null until a mask or a marker needs it, so an empty group adds no "IFRM" and still
    // returns true. Markers of status 0 share the element made for the mask.
    CztmlImageFrame* frame = nullptr;
    if (status == 0) {
        if (CztMask* mask = shot.GetMask(); mask != nullptr && !mask->IsEmpty()) {
            const auto* contours = dynamic_cast<const CztMaskContour*>(mask);
            // A mask that is not made of contours leaves the frame null and so fails here, before
            // any marker is written.
            frame = contours != nullptr ? plane.AddImageFrame() : nullptr;
            if (frame == nullptr || !ExportMask(*frame, *contours)) {
                return false;
            }
        }
    }
    // Faces count from 1 but their markers are stored from frame 0, so face 6 reads frame 5. Faces
    // 0 and 1 both read frame 0 and differ only in the face code written.
    const std::int32_t frameNumber = faceIndex > 0 ? faceIndex - 1 : 0;
    const double width = shot.GetImageWidth();
    const double height = shot.GetImageHeight();
    CztCombinationIterator it;
    markers.MarkersOfShot(it, status, frameNumber, shot.m_nId, 0);
    for (; it.IsValid(); it.Next()) {
        const CztMarker& marker = *it.GetRecord();
        if (marker.m_nState == kAutomaticMarker && (leaveOutAutomatic || skipAutomatic)) {
            continue;
        }
        if (frame == nullptr) {
            frame = plane.AddImageFrame();
            if (frame == nullptr) {
                return false;
            }
        }
        // Set along with each marker, always to the same value. A frame that carries only mask
        // contours gets neither face nor level.
        frame->SetFace(FaceToDocument(faceIndex));
        if (status == 0) {
            // The level is one less than the plane count, and a count of 0 gives 0, not a wrapped
            // number.
            frame->SetLevel(Unsigned(shot.GetPlaneCount() - 1));
        }
        CztmlMarker* element = frame->AddMarker();
        if (element == nullptr) {
            return false;
        }
        const std::int32_t locator = it.GetKeys()[3];
        element->SetIndex(SerialOf(locator));
        // Markers in 3D keep their coordinates as stored, with type 2. The others are written
        // relative to the image size with type 1, and a size of zero gives 0.0 to avoid dividing
        // by it.
        if (marker.m_b3D) {
            element->SetX(marker.m_dX);
            element->SetY(marker.m_dY);
            element->SetZ(marker.m_dZ);
            element->SetType(2);
        } else {
            element->SetX(width > 0.0 ? ZtWrittenPercent(marker.m_dX, width) : 0.0);
            element->SetY(height > 0.0 ? ZtWrittenPercent(marker.m_dY, height) : 0.0);
            element->SetType(1);
        }
        // Takes the full locator id, not the 24-bit serial, because the shot's ranges are compared
        // with full ids.
        element->SetKind(ZtMarkerKindToDocument(marker.m_nState, locator, markers, shot.m_nId));
        element->SetResidualError(marker.m_dSecondError);
        element->SetCs(marker.m_dResidual);
        element->SetSc(marker.m_dScale);
        element->SetLs(marker.m_nLinkValue);
    }
    return true;
}

CztmlImagePlane* exportImagePlane(CztmlShot& element, CztmlProject& root, CztDatabase& database,
                                  CztShot& shot, int exportMask, bool leaveOutAutomatic) {
    CztmlImagePlane* plane = element.AddImagePlane();
    if (plane == nullptr) {
        return nullptr;
    }
    plane->SetHash(shot.GetImageHash().Text());
    plane->SetKind(ZtShotKindToDocument(shot.GetKind()));
    const CztString image =
        shot.GetKind() == CztShot::kKindNadir ? shot.GetEffectiveImagePath() : shot.GetImagePath();
    // The path is written relative to the document's own path; with no image the attribute is left
    // unset.
    if (!image.IsEmpty()) {
        plane->SetImage(ZtMakeRelativePath(image, CztString(root.GetPath())).Text());
    }
    // Field mode 1 is written as 2 and mode 2 as 3; every other mode is written as 1.
    plane->SetInterlaceMode(shot.GetFieldMode() == 1 ? 2 : shot.GetFieldMode() == 2 ? 3 : 1);
    plane->SetBegin(Unsigned(shot.GetFirstFrame()));
    plane->SetEnd(Unsigned(shot.GetLastFrame()));
    if (shot.IsSequence()) {
        plane->SetCurrentFrame(shot.GetCurrentFrame());
    }
    plane->SetEb(shot.GetPlaneValue());

    // This bit governs the mask as well, since its contours are written by the status 0 call
    // below.
    if ((exportMask & kMarkersBit) != 0) {
        CztMarkerDatabase& markers = database.GetMarkerDatabase();
        const bool skipAutomatic = ZtNoAutoMarkersSetting();
        if (!exportShotMarkers(*plane, markers, 0, 0, shot, leaveOutAutomatic, skipAutomatic)) {
            return nullptr;
        }
        // Reads back the kind set above, so SetKind has to come first. A cube needs one call per
        // face to reach frames 0 to 5, while any other image has its markers at frame 0.
        if (plane->GetKind() == kCubeImagePlane) {
            for (int face = 1; face <= 6; ++face) {
                if (!exportShotMarkers(*plane, markers, CztMarkerDatabase::kPlaneCode, face, shot,
                                       leaveOutAutomatic, skipAutomatic)) {
                    return nullptr;
                }
            }
        } else if (!exportShotMarkers(*plane, markers, CztMarkerDatabase::kPlaneCode, 0, shot,
                                      leaveOutAutomatic, skipAutomatic)) {
            return nullptr;
        }
    }
    // Equalization and EXIF values do not depend on the mask and are written even when markers are
    // not asked for.
    if (!ExportEqualization(*plane, shot) || !ExportExif(*plane, shot)) {
        return nullptr;
    }
    return plane;
}

CztmlShot* exportShot(CztDatabase& database, CztShot& shot, CztmlProject& root, int exportMask,
                      bool leaveOutAutomatic) {
    CztmlShot* element = root.AddShot();
    if (element == nullptr) {
        return nullptr;
    }
    const std::int32_t width = shot.GetImageWidth();
    const std::int32_t height = shot.GetImageHeight();
    element->SetIndex(SerialOf(shot.m_nId));
    element->SetName(shot.m_sName.Text());
    // The device id is cut to 24 bits like the shot's own id.
    element->SetCameraInfoIndex(SerialOf(shot.m_camera.GetCameraDeviceId()));
    element->SetWidth(Unsigned(width));
    element->SetHeight(Unsigned(height));
    element->SetUpVector(RotationToDocument(shot.GetTransformation()));
    element->SetEnabled(shot.IsEnabled());
    element->SetDepth(shot.GetDepth());
    double row = 0.0;
    double column = 0.0;
    shot.GetRowColumn(row, column);
    element->SetRow(row);
    element->SetColumn(column);
    // The size goes along because the field of view and principal point are relative to it; with
    // an unknown size the camera is still written, without them.
    if (!ExportShotCamera(*element, shot, width, height)) {
        return nullptr;
    }
    if (exportImagePlane(*element, root, database, shot, exportMask, leaveOutAutomatic) == nullptr) {
        return nullptr;
    }
    return element;
}
