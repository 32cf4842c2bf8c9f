/*
 * Writes a database into the element tree of a project document, with one function per kind of
 * content that adds its element under the project root and gives null when a part cannot be made.
 * exportDatabaseToDocument drives them: it first refuses content that would be lost, then goes
 * through locators, constraints, world spaces, the calibration system, devices, shots, stitches,
 * scene content and the animation path, stopping at the first failure. Locators, their shot lists
 * and point constraints refer to each other by the low 24 bits of database ids. Elements already
 * added are not taken back on failure, so after false or null the tree may be incomplete.
 */
#include "docio/ztExportProject.h"
#include "docio/docioLog.h"
#include "docio/ztExportScene.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentCodes.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "docio/ztDocumentNumbers.h"
#include "docio/ztExportShots.h"
#include "docio/ztStitchDocument.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Keeps the low 24 bits of an id: 0x02000005 is written as 5. The top byte is lost, so two ids
// that differ only there get the same serial.
constexpr std::uint32_t kSerialMask = 0x00FFFFFF;

// The cast to unsigned comes before the mask, so a negative id gives a defined result: -1 becomes
// 16777215, not an error. Callers that must refuse unset ids have to test them first.
std::uint32_t SerialOf(std::int32_t id) { return static_cast<std::uint32_t>(id) & kSerialMask; }

// Takes the iterator by value, so the test does not advance an iterator the caller still uses.
template <typename V>
bool HasAny(CztMapIterator<V> it) {
    return !it.IsDone();
}

void Append(std::string& text, const char* what) {
    if (!text.empty()) {
        text += ", ";
    }
    text += what;
}

// Logs the reason with the document's path and gives false, so that a caller can return the call
// itself.
bool ExportFailed(const CztmlProject& root, const std::string& reason) {
    qCWarning(lcDocio, "Cannot save %s: %s", CztString(root.GetPath()).ToUtf8().c_str(), reason.c_str());
    return false;
}

} // namespace

// Names what a save would lose, joined by commas, as in "the calibration system, calibration
// manipulators"; an empty string means the save may go on. It only reads the database, so it can
// run before any element is made.
std::string ZtUnexportedContent(CztDatabase& database) {
    std::string missing;
    // Only virtual tours write their calibration system: in another document (a triedron read from
    // an old one) it would be lost.
    if (!database.IsPanvelDocument() && HasAny(database.GetCalibElements())) {
        Append(missing, "the calibration system");
    }
    // The reference system writer gives a world space two axes; the manipulator needs four.
    if (HasAny(database.GetMonoCalibrationManips())) {
        Append(missing, "calibration manipulators");
    }
    return missing;
}

// The element is added to the root before it is filled, so a null from a later step leaves a
// partial locator there. Without withGeometry only the serial and, if asked for, the colour are
// written; withName then has no effect.
CztmlLocator* exportLocator(CztmlProject& root, const CztLocator& locator, CztDatabase& database,
                            bool withGeometry, bool withName, bool withColour) {
    CztmlLocator* element = root.AddLocator();
    if (element == nullptr) {
        return nullptr;
    }
    element->SetIndex(SerialOf(locator.m_nId));
    if (withGeometry) {
        if (withName) {
            element->SetName(locator.m_sName.Text());
        }
        element->SetKind(ZtLocatorKindToDocument(locator.m_nKind));
        // Origin 1 sets the automatic flag and 0 the unknown one; any other origin leaves both
        // false, so the two are never set together.
        element->SetAutomatic(locator.m_nOrigin == 1);
        element->SetUnknownOrigin(locator.m_nOrigin == 0);
        // A locator without a position gets no position element, which keeps it distinct from one
        // placed at 0, 0, 0.
        if (locator.m_bHasPosition) {
            CztmlPosition* position = element->AddPosition();
            if (position == nullptr) {
                return nullptr;
            }
            position->SetX(locator.m_dPosition[0]);
            position->SetY(locator.m_dPosition[1]);
            position->SetZ(locator.m_dPosition[2]);
        }
        // One entry per measured marker of the first frame, in the marker database's order.
        CztCombinationIterator it;
        database.GetMarkerDatabase().MarkersOfLocator(it, 4, 0, 0, locator.m_nId);
        for (; it.IsValid(); it.Next()) {
            // The third key of the marker entry is written as the shot, cut to its serial like
            // other ids here.
            element->AddShot(static_cast<int>(SerialOf(it.GetKeys()[2])));
        }
    }
    if (withColour && locator.m_bHasColour) {
        CztmlColor* colour = element->AddColor();
        if (colour == nullptr) {
            return nullptr;
        }
        // The database keeps the colour as blue, green, red, so the indexes run backwards: stored
        // 10, 20, 30 is written as red 30, green 20, blue 10.
        colour->SetRed(locator.m_colour[2]);
        colour->SetGreen(locator.m_colour[1]);
        colour->SetBlue(locator.m_colour[0]);
    }
    return element;
}

namespace {

// One point of the calibration system: an "L" child numbered and named by the running count.
bool AddSystemPoint(CztmlCalibrationSystem& system, const char16_t* format, std::uint32_t count,
                    const CztVect3<double>& point) {
    // Both elements are made before either is filled, so one null test covers the two. The format
    // must hold exactly one %d, which receives the count: 2 with "Triedron_%d" gives the name
    // "Triedron_2" and the index 2.
    CztmlLocator* locator = system.AddLocator();
    CztmlPosition* position = locator != nullptr ? locator->AddPosition() : nullptr;
    if (position == nullptr) {
        return false;
    }
    CztString name;
    name.Format(format, static_cast<int>(count));
    locator->SetIndex(count);
    locator->SetName(name.Text());
    position->SetX(point.x);
    position->SetY(point.y);
    position->SetZ(point.z);
    return true;
}

// Reads a point back from the elements already written, by its place in the system. A missing
// locator or position gives the zero vector, so callers need no null test but cannot tell it from
// a real point at the origin.
CztVect3<double> SystemPointAt(const CztmlCalibrationSystem& system, int index) {
    const CztmlLocator* locator = system.GetLocator(index);
    const CztmlPosition* position =
        locator != nullptr && locator->GetPositionCount() > 0 ? locator->GetPosition(0) : nullptr;
    return position != nullptr ? CztVect3<double>{position->GetX(), position->GetY(), position->GetZ()}
                               : CztVect3<double>{};
}

} // namespace

// Writes the points of triedrons first and those of edges after them, in two passes over the same
// list, because the axes and the distance refer to points by fixed low numbers. The count runs on
// through both passes, so a point's index is also its place in the system.
CztmlCalibrationSystem* exportCalibrationSystem(CztmlProject& root, CztDatabase& database) {
    CztmlCalibrationSystem* system = root.AddCalibrationSystem();
    if (system == nullptr) {
        return nullptr;
    }
    system->SetIndex(1);
    system->SetName(u"CalibSystem");
    system->SetL0(0);
    std::uint32_t count = 0;
    for (auto it = database.GetCalibElements(); !it.IsDone(); it.Next()) {
        auto* triedron = dynamic_cast<CztCalibTriedron*>(it.Current());
        if (triedron == nullptr) {
            continue;
        }
        for (int i = 0; i < triedron->GetPoints().GetCount(); ++i) {
            if (!AddSystemPoint(*system, u"Triedron_%d", count++, triedron->GetPoint(i))) {
                return nullptr;
            }
        }
        // Axis 1, 2 and 3 name points 1, 2 and 3, with point 0 set above as the common start. The
        // numbers are fixed, so they hold only while the triedron's points are the first ones
        // written, its origin leading.
        for (std::uint32_t axis = 1; axis <= 3; ++axis) {
            CztmlReferenceAxis* element = system->AddReferenceAxis();
            if (element == nullptr) {
                return nullptr;
            }
            element->SetAxis(static_cast<int>(axis));
            element->SetL1(axis);
        }
        CztmlReferenceDistance* distance = system->AddReferenceDistance();
        if (distance == nullptr) {
            return nullptr;
        }
        distance->SetL1(0);
        distance->SetL2(1);
        // The length is measured between the written points 0 and 1, so it agrees with the
        // document's own coordinates: 0, 0, 0 and 3, 4, 0 give 5. The points must therefore be
        // added before this step.
        distance->SetDistance(
            CztVect3<double>::Length(SystemPointAt(*system, 0) - SystemPointAt(*system, 1)));
    }
    for (auto it = database.GetCalibElements(); !it.IsDone(); it.Next()) {
        auto* edge = dynamic_cast<CztCalibEdge*>(it.Current());
        if (edge == nullptr) {
            continue;
        }
        for (int i = 0; i < edge->GetPoints().GetCount(); ++i) {
            if (!AddSystemPoint(*system, u"Helper_%d", count++, edge->GetPoint(i))) {
                return nullptr;
            }
        }
        CztmlReferenceAxis* element = system->AddReferenceAxis();
        if (element == nullptr) {
            return nullptr;
        }
        // An axis outside 1 to 3 is left unset in the element; the edge and its two ends are still
        // written.
        if (edge->m_nAxis >= 1 && edge->m_nAxis <= 3) {
            element->SetAxis(edge->m_nAxis);
        }
        // The count is already past the edge's points, so its ends are the last two numbers. After
        // a triedron of four points the first edge takes 4 and 5, the count is 6, and L1 and L2
        // become 4 and 5. This relies on the edge having just added two points.
        element->SetL1(count - 2);
        element->SetL2(count - 1);
    }
    return system;
}

// Only the bits above the low four choose the type: 0x35 shifted gives 3, which is written as 4.
// Since the two numberings differ in order, the value cannot be passed through. 0 stands for no
// matching type, and exportCameraDevice then writes none.
int ZtDistortionTypeToDocument(int modelType) {
    switch (modelType >> 4) {
    case 2:
        return 1;
    case 3:
        return 4;
    case 4:
        return 3;
    case 5:
        return 6;
    case 6:
        return 2;
    case 7:
        return 5;
    default:
        return 0;
    }
}

CztmlCameraInfo* exportCameraDevice(CztmlProject& root, const CztCameraDevice& device) {
    CztmlCameraInfo* element = root.AddCameraInfo();
    if (element == nullptr) {
        return nullptr;
    }
    element->SetIndex(SerialOf(device.m_nId));
    element->SetName(device.m_sName.Text());
    element->SetLensType(ZtDeviceLensKindToDocument(device.m_nLensKind));
    element->SetFilmBackStatus(ZtDeviceStatusToDocument(device.m_nFilmBackStatus));
    element->SetFovStatus(ZtDeviceStatusToDocument(device.m_nFieldOfViewStatus));
    element->SetDistortionStatus(ZtDeviceStatusToDocument(device.m_nDistortionStatus));
    element->SetPrincipalPointStatus(ZtDeviceStatusToDocument(device.m_nPrincipalPointStatus));
    element->SetRadiusStatus(ZtDeviceStatusToDocument(device.m_nRadiusStatus));
    element->SetFilmBackWidth(device.m_dFilmBackWidth);
    element->SetFilmBackHeight(device.m_dFilmBackHeight);
    // Negative sizes are raised to 0 before the cast, as -1 would otherwise turn into 4294967295.
    element->SetWidth(static_cast<std::uint32_t>(std::max(device.m_nImageWidth, 0)));
    element->SetHeight(static_cast<std::uint32_t>(std::max(device.m_nImageHeight, 0)));
    element->SetFovX(device.m_dFieldOfView);
    element->SetRadialDistortion(device.m_dDistortion[0]);
    element->SetRadialDistortion2(device.m_dDistortion[1]);
    element->SetRadialDistortion3(device.m_dDistortion[2]);
    element->SetPrincipalPointX(device.m_dPrincipalPoint[0]);
    element->SetPrincipalPointY(device.m_dPrincipalPoint[1]);
    element->SetRadius(device.m_dRadius);
    element->SetHd(device.m_dHdValue);
    if (const int type = ZtDistortionTypeToDocument(device.m_nLensTypeCode); type != 0) {
        element->SetDistortionType(type);
    }
    // A device without a response curve gets no response element at all. Otherwise the samples go
    // out in their stored order as one-value items of a one-dimensional function.
    if (!device.GetResponse().empty()) {
        CztmlCameraResponse* response = element->AddCameraResponse();
        CztmlFunc* function = response ? response->AddFunction() : nullptr;
        if (function == nullptr) {
            return nullptr;
        }
        function->SetDimension(1);
        for (const double value : device.GetResponse()) {
            function->AddItem({value});
        }
    }
    return element;
}

CztmlCameraConstraint* exportCameraConstraint(CztmlProject& root, const CztCameraConstraint& constraint) {
    CztmlCameraConstraint* element = root.AddCameraConstraint();
    if (element == nullptr) {
        return nullptr;
    }
    element->SetName(constraint.m_sName.Text());
    // The camera id is cast whole, not cut to its serial as the locator ids of point constraints
    // are.
    element->SetCameraId(static_cast<std::uint32_t>(constraint.m_nCameraId));
    CztmlPosition* position = element->AddPosition();
    if (position == nullptr) {
        return nullptr;
    }
    position->SetX(constraint.GetPosition().x);
    position->SetY(constraint.GetPosition().y);
    position->SetZ(constraint.GetPosition().z);
    element->SetUpX(constraint.GetUpVector().x);
    element->SetUpY(constraint.GetUpVector().y);
    element->SetUpZ(constraint.GetUpVector().z);
    return element;
}

// Works in three steps: the constraint's kind picks the document type and how many locators it
// needs, the locators are turned into serials, and only then is the element made and filled. Null
// comes with a reason, which the caller logs.
CztmlPointRelation* exportPointConstraint(CztmlProject& root, const CztPointConstraint& constraint,
                                          CztDatabase& database, std::string& reason) {
    const std::string name = constraint.m_sName.ToUtf8();
    const std::vector<std::int32_t>& ids = constraint.GetLocatorIds();
    int type = 0;
    std::size_t count = 0;
    switch (constraint.GetType()) {
    // These two kinds keep type 0 and a count of 0, so they are written with just a name and a
    // type, and their locators are not looked up.
    case CztPointConstraint::kUndefined:
    case 2:
        break;
    case CztPointConstraint::kRightAngle:
        type = 5;
        count = 3;
        break;
    case CztPointConstraint::kSharedCoordinate:
        // Axis 1 and 2 are their own document types, and any other axis value is written as 3.
        // This kind takes as many locators as the constraint lists, where the others have a fixed
        // number.
        type = constraint.GetAxis() == 1 || constraint.GetAxis() == 2 ? constraint.GetAxis() : 3;
        count = ids.size();
        break;
    case CztPointConstraint::kSurveyPoint:
        type = 6;
        count = 1;
        break;
    case CztPointConstraint::kDistance:
        type = 7;
        count = 2;
        break;
    default:
        // An unlisted kind stops the save instead of being skipped, so that a constraint is not
        // dropped silently. A new kind needs a case here and, if it carries a value, in the second
        // switch below.
        reason = "point constraint \"" + name + "\" is of kind " + std::to_string(constraint.GetType()) +
                 ", which documents cannot hold";
        return nullptr;
    }
    // Every locator is looked up before the element exists, so a refusal leaves no half "PREL".
    std::vector<std::uint32_t> serials;
    // The smaller number wins: a distance with three ids writes the first two, and one with a
    // single id writes that one without a refusal.
    for (std::size_t i = 0; i < std::min(count, ids.size()); ++i) {
        std::int32_t id = ZtLocatorPointId(database, ids[i]);
        // A locator that the scene shows no node of is still written with the others: the
        // constraint keeps it rather than refusing the save.
        if (id < 0 && ids[i] >= 0 && database.GetLocator(ids[i]) != nullptr) {
            id = ids[i];
        }
        // Reached with a negative id only when the lookup failed and the database has no such
        // locator either. The test must precede SerialOf, which would turn -1 into a valid-looking
        // serial.
        if (id < 0) {
            reason = "point constraint \"" + name + "\" refers to a locator without a scene node";
            return nullptr;
        }
        serials.push_back(SerialOf(id));
    }
    CztmlPointRelation* element = root.AddPointRelation();
    if (element == nullptr) {
        reason = "a point constraint element cannot be made";
        return nullptr;
    }
    element->SetName(constraint.m_sName.Text());
    element->SetType(type);
    // The kind decides which field of the constraint becomes the element's value. A survey point
    // carries a position instead, and the undefined kinds carry neither.
    switch (constraint.GetType()) {
    case CztPointConstraint::kRightAngle:
        element->SetValue(constraint.GetValue());
        break;
    case CztPointConstraint::kSharedCoordinate:
        element->SetValue(constraint.GetAxisValue());
        break;
    case CztPointConstraint::kDistance:
        element->SetValue(constraint.GetDistance());
        break;
    case CztPointConstraint::kSurveyPoint: {
        CztmlPosition* position = element->AddPosition();
        if (position == nullptr) {
            reason = "a point constraint element cannot be made";
            return nullptr;
        }
        position->SetX(constraint.GetPoint().x);
        position->SetY(constraint.GetPoint().y);
        position->SetZ(constraint.GetPoint().z);
        break;
    }
    default:
        break;
    }
    // The serials go out in the order of the constraint's own list, so the role a locator has by
    // its place is kept.
    for (const std::uint32_t serial : serials) {
        element->AddLocator(static_cast<int>(serial));
    }
    return element;
}

// Makes the path element even when there are no key frames; the caller tests for them first. One
// frame that cannot be completed fails the whole path.
CztmlAnimationPath* exportAnimationPath(CztmlProject& root, CztDatabase& database) {
    CztmlAnimationPath* path = root.AddAnimationPath();
    if (path == nullptr) {
        return nullptr;
    }
    path->SetName(u"Animation Path");
    for (auto it = database.GetKeyFrames(); !it.IsDone(); it.Next()) {
        const CztKeyFrame& key = *it.Current();
        CztmlCameraFrame* frame = path->AddCameraFrame();
        CztmlTranslation* translation = frame ? frame->AddTranslation() : nullptr;
        CztmlRotation* rotation = frame ? frame->AddRotation() : nullptr;
        // A frame that could not be made leaves both parts null, so this test also guards the uses
        // of the frame below.
        if (rotation == nullptr || translation == nullptr) {
            return nullptr;
        }
        frame->SetName(u"Key");
        frame->SetFovX(key.m_dFieldOfView);
        // Times are whole numbers in the document; negative ones have no place there.
        frame->SetTime(key.m_dTime > 0.0 ? static_cast<std::uint32_t>(std::trunc(key.m_dTime)) : 0u);
        translation->SetX(key.m_position.x);
        translation->SetY(key.m_position.y);
        translation->SetZ(key.m_position.z);
        // The position is copied as it is, but the orientation first has to be turned into three
        // angles in degrees.
        const CztVect3<double> angles = ZtWrittenKeyDegrees(key.m_orientation);
        rotation->SetX(angles.x);
        rotation->SetY(angles.y);
        rotation->SetZ(angles.z);
    }
    return path;
}

// Gives false at the first part that fails. Refusals that carry a reason are logged here, while an
// element that cannot be made gives a plain false. The mask's locator and shot bits switch off
// their sections; constraints, world spaces and the animation path are written whatever the mask
// says.
bool exportDatabaseToDocument(CztDatabase& database, CztmlDocument& document, int imageFormat, int exportMask,
                              bool plainCopy, bool leaveOutAutomatic, bool withSidecars) {
    CztmlProject* root = document.GetProject();
    if (root == nullptr) {
        return false;
    }
    // Checked before anything is added, so this refusal leaves the document as it was.
    const std::string missing = ZtUnexportedContent(database);
    if (!missing.empty()) {
        qCWarning(lcDocio, "Cannot save %s: this version cannot write %s",
                  CztString(root->GetPath()).ToUtf8().c_str(), missing.c_str());
        return false;
    }
    // With sidecars the save has placed the locators already and cleared their bit; the markers of
    // automatic points come back from the points' shot lists on load.
    if ((exportMask & kExportLocators) != 0) {
        for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator* locator = it.Current();
            if (leaveOutAutomatic && locator->m_nOrigin == 1) {
                continue;
            }
            if (exportLocator(*root, *locator, database, true, true, true) == nullptr) {
                return false;
            }
        }
    }
    std::string reason;
    // The class of each constraint chooses its writer. One that is neither a point nor a camera
    // constraint fails the save, so a new constraint class must be given a branch here.
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        if (const auto* point = dynamic_cast<const CztPointConstraint*>(it.Current())) {
            if (exportPointConstraint(*root, *point, database, reason) == nullptr) {
                return ExportFailed(*root, reason);
            }
        } else if (const auto* camera = dynamic_cast<const CztCameraConstraint*>(it.Current())) {
            if (exportCameraConstraint(*root, *camera) == nullptr) {
                return false;
            }
        } else {
            return ExportFailed(*root, "a constraint of an unknown class");
        }
    }
    if (!ZtExportWorldSpaces(*root, database, reason)) {
        return ExportFailed(*root, reason);
    }
    if (database.IsPanvelDocument() && exportCalibrationSystem(*root, database) == nullptr) {
        return false;
    }
    if ((exportMask & kExportShots) != 0) {
        for (auto it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
            const CztCameraDevice& device = *it.Current();
            // Devices with a save flag of 0 are left out, as are such shots below.
            if (device.m_nSaveFlag == 0) {
                continue;
            }
            CztmlCameraInfo* element = exportCameraDevice(*root, device);
            if (element == nullptr) {
                return false;
            }
            // Only the first stitch is used, for each device written. It works on the element that
            // exportCameraDevice has just filled, so it has to come after that call.
            if (auto stitches = database.GetStitches(); !stitches.IsDone()) {
                ZtOverwriteDeviceFromStitch(*element, *stitches.Current(), database.GetShot(-1));
            }
        }
        for (auto it = database.GetShots(); !it.IsDone(); it.Next()) {
            CztShot& shot = *it.Current();
            // The save flag is tested first, so an unsaved shot never reaches exportShot. Its last
            // argument is true for either reason: automatic points are left out, or sidecars are
            // in use.
            if (shot.m_nSaveFlag != 0 &&
                exportShot(database, shot, *root, exportMask, leaveOutAutomatic || withSidecars) == nullptr) {
                return false;
            }
        }
        // Stitches fall under the shot bit of the mask too, and are written once the devices and
        // shots are in the tree.
        for (auto it = database.GetStitches(); !it.IsDone(); it.Next()) {
            if (exportStitch(*root, *it.Current(), database) == nullptr) {
                return false;
            }
        }
    }
    // The path, image format and plain-copy switch travel together as one argument; the last two
    // are used nowhere else in this function.
    if (!ZtExportSceneContent(*root, database, exportMask,
                              {CztString(root->GetPath()), imageFormat, plainCopy}, reason)) {
        return ExportFailed(*root, reason);
    }
    // Without key frames no path element is made, so the document does not get an empty animation
    // path.
    if (HasAny(database.GetKeyFrames()) && exportAnimationPath(*root, database) == nullptr) {
        return false;
    }
    return true;
}
