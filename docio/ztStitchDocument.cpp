/*
 * Moves a panorama stitch between its in-memory form and the mosaic element of a project document.
 * Loading has two steps: entering a shot collects it in a selected, possibly temporary stitch, and
 * importing the mosaic then removes the temporary one and builds the final stitch with links,
 * cameras, horizon and render area. Saving writes the same parts back, and a separate function
 * copies the stitch's lens values into a device element. Render parameters and hot spots live in
 * the database rather than in the stitch. New objects stay in a unique pointer until the database
 * accepts them, so an early return frees them.
 */
#include "docio/ztStitchDocument.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentCodes.h"
#include "database/core/ztDocumentRotation.h"
#include "database/core/ztLoomaryRenderParams.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztHotSpot.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztStitch.h"
#include "docio/ztDocumentNumbers.h"
#include "docio/ztLoadProject.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/ztRotation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kShotKind = 1;
constexpr int kStitchKind = 2;
constexpr int kPanoramicProjectKind = 4;
// Keeps the low 24 bits of an id: 0x01000005 becomes serial 5.
constexpr std::uint32_t kSerialMask = 0x00FFFFFF;

// Where a stitch keeps what documents store about it beyond its own camera (the first record), its
// frame list, its device values and its horizon (flag and orientation): the reference camera of
// its panorama device, the render camera (focal, size, rotation) and these values.
CztCamParam& ReferenceCamera(CztStitch& stitch) { return stitch.m_secondCamera; }
CztCamParam& RenderCamera(CztStitch& stitch) { return stitch.m_thirdCamera; }
// Zero means no render area, and exportStitch then writes none.
std::int32_t& RenderMode(CztStitch& stitch) { return stitch.m_nReservedInt2; }
double* RenderWindow(CztStitch& stitch) { return stitch.m_dValues; } // left, top, right, bottom
// 0 is no correction, 1 says CorrectionValue holds the mosaic's Gcl, 2 says it holds the Gcu.
std::int32_t& CorrectionMode(CztStitch& stitch) { return stitch.m_nReservedInt3; }
// Shares its array with RenderWindow, which takes entries 0 to 3, so this has to stay at 4.
double& CorrectionValue(CztStitch& stitch) { return stitch.m_dValues[4]; }
std::int32_t& FocalStatus(CztStitch& stitch) { return stitch.m_nStatus3; }
// The device's focal: an angle in radians for a panoramic lens kind, else pixels.
double& DeviceFocal(CztStitch& stitch) { return stitch.m_dFieldOfView; }

std::uint32_t SerialOf(std::int32_t id) { return static_cast<std::uint32_t>(id) & kSerialMask; }
// Negative values become 0 instead of wrapping round to a huge unsigned number.
std::uint32_t Unsigned(std::int32_t value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0u; }
// Drops the fraction, so 12.9 gives 12. Negative values, NaN and values from 4294967295 upwards
// give 0; large ones are not clamped to the maximum.
std::uint32_t Unsigned(double value) {
    return value > 0.0 && value < 4294967295.0 ? static_cast<std::uint32_t>(value) : 0u;
}

// A document's real as a whole number; out-of-range and non-finite values are clamped.
std::int32_t Truncated(double value) {
    // Only NaN differs from itself. It must be caught first, because clamp would pass it on and
    // converting it to an integer is undefined.
    if (!(value == value)) {
        return 0;
    }
    // Clamping comes before the cast for the same reason. Truncation goes towards zero: -2.7 gives
    // -2.
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// Mosaic serials have to go through the same counter as the shots themselves did, or the ids will
// not meet.
std::int32_t MappedShotId(std::uint32_t serial, std::uint32_t counter) {
    return static_cast<std::int32_t>(ZtDocumentElementId(kShotKind, serial, counter));
}

// The mosaic takes its device values from this one device, whatever others the database holds;
// null when there is none.
CztCameraDevice* FirstDevice(CztDatabase& database) {
    auto it = database.GetCameraDevices();
    return it.IsDone() ? nullptr : it.Current();
}

// The two parts treat absence differently: without a translation the record keeps its position,
// without a rotation it is reset to the identity.
void ReadPose(const CztmlCameraFrame& frame, CztCamParam& record) {
    if (const CztmlTranslation* t = frame.GetTranslation()) {
        record.position = {t->GetX(), t->GetY(), t->GetZ()};
    }
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (const CztmlRotation* r = frame.GetRotation()) {
        ZtEulerDegreesToRotation(r->GetX(), r->GetY(), r->GetZ(), rotation);
    }
    std::copy(rotation, rotation + 9, record.rotation.m);
}

// A camera frame record of the mosaic: the focal from the device's width, the frame's lens values
// and pose.
void ReadFrameRecord(const CztmlCameraFrame& frame, const CztCameraDevice& device, CztCamParam& record) {
    // The document stores an angle, so the focal depends on the device's width in pixels. A result
    // that is not finite and positive is dropped and the record keeps its earlier focal.
    const double focal = ZtFocalFromFieldOfView(device.m_nImageWidth, frame.GetFovX());
    if (std::isfinite(focal) && focal > 0.0) {
        record.focal = focal;
    }
    record.disto[0] = frame.GetRadialDistortion();
    record.disto[1] = frame.GetRadialDistortion2();
    record.disto[2] = frame.GetRadialDistortion3();
    record.aspect = frame.GetPixelRatio();
    ReadPose(frame, record);
}

// The stitch's values from the mosaic's first camera and the first device; false, with a reason,
// when a panoramic device may not be used in this project.
bool ReadStitchCamera(CztStitch& stitch, const CztmlCameraFrame& frame, const CztCameraDevice& device,
                      bool checkKind, int documentKind, std::string& reason) {
    // Values are stored as they are read, so a false result leaves the stitch partly filled.
    stitch.SetValue(frame.GetHd());
    stitch.SetDistortion(device.m_dDistortion[0], device.m_dDistortion[1], device.m_dDistortion[2]);
    // Status 1 is kept and any other device status becomes 2; the principal point below follows
    // the same rule.
    stitch.m_nDistortionStatus = device.m_nDistortionStatus == 1 ? 1 : 2;
    stitch.m_nLensKind = device.m_nLensKind;
    // A lens kind other than 0 counts as panoramic. The caller can switch this check off.
    if (checkKind && device.m_nLensKind != 0 && documentKind != kPanoramicProjectKind) {
        reason = "its mosaic uses a panoramic camera device in a project that is not panoramic";
        return false;
    }
    stitch.m_nPrincipalPointStatus = device.m_nPrincipalPointStatus == 1 ? 1 : 2;
    stitch.SetPrincipalPoint(device.m_dPrincipalPoint[0], device.m_dPrincipalPoint[1]);
    stitch.SetRadius(device.m_dRadius);
    // The unit depends on the lens kind: a panoramic device's 180 degrees is stored as about
    // 3.14159, while another device stores pixels. Code that reads DeviceFocal has to look at
    // m_nLensKind first.
    DeviceFocal(stitch) = device.m_nLensKind != 0 ? device.m_dFieldOfView * kZtRadiansPerDegree
                                                  : device.GetFocalPixelsFromFov();
    if (!std::isfinite(DeviceFocal(stitch))) {
        reason = ZtNoFiniteValueFrom("CINF", "fovx");
        return false;
    }
    // Device status 1 becomes 0, 3 becomes 2 and anything else 1. ZtOverwriteDeviceFromStitch
    // translates these three codes again when it writes.
    FocalStatus(stitch) = device.m_nFieldOfViewStatus == 1 ? 0 : device.m_nFieldOfViewStatus == 3 ? 2 : 1;
    ReadFrameRecord(frame, device, stitch.m_firstCamera);
    return true;
}

bool ReadHotSpot(CztDatabase& database, const CztmlHotSpot& element, std::string& reason) {
    auto spot = std::make_unique<CztHotSpot>();
    spot->m_strFirstText = CztString(element.GetDescription());
    spot->m_bFlags[0] = element.GetQt();
    spot->m_strSecondText = CztString(element.GetTargetName());
    spot->m_nTargetKind = ZtHotSpotCodeCheck(element.GetTarget());
    // These values count only when the Qt flag is set; otherwise the spot keeps its defaults, and
    // WriteHotSpot leaves them out under the same condition.
    if (element.GetQt()) {
        spot->m_bFlags[1] = element.GetC();
        // The document holds reals but the spot holds whole numbers, so 10.7 is stored, and later
        // written, as 10.
        spot->m_nValues[0] = Truncated(element.GetP());
        spot->m_nValues[1] = Truncated(element.GetT());
        spot->m_nValues[2] = Truncated(element.GetF());
    }
    if (const CztmlURLAddress* url = element.GetURLAddress()) {
        spot->m_nLinkKind = ZtHotSpotLinkFromDocument(url->GetType());
        spot->SetThirdText(CztString(url->GetAddress()));
    }
    // Vertices become nodes in document order; a null entry is passed over without failing the
    // spot.
    if (const CztmlContourMask* outline = element.GetContourMask()) {
        for (int v = 0; v < outline->GetVertexCount(); ++v) {
            if (const CztmlVertex* vertex = outline->GetVertex(v)) {
                spot->AddNode(vertex->GetX(), vertex->GetY(), vertex->GetZ());
            }
        }
    }
    // A negative result means the database did not take the spot, and the unique pointer then
    // frees it.
    if (database.AddContour(spot.get(), true) < 0) {
        reason = "no id left for a hot spot";
        return false;
    }
    (void)spot.release(); // the database owns it now
    return true;
}

// Counterpart of exportRenderParameters. The code tables and flag positions of the two must change
// together.
void ReadRenderParameters(CztLoomaryRenderParams& parameters, const CztmlPanorama& element,
                          const CztmlProject& project) {
    parameters.m_nRenderCodeA = ZtRenderCodeAFromDocument(element.GetOutputKind());
    parameters.m_nRenderCodeB = ZtRenderCodeBFromDocument(element.GetImageFormat());
    const CztString output(element.GetPath());
    const CztString base(project.GetPath());
    // The stored path is relative to the project, so it is made absolute before it is split. An
    // empty path stays empty and is not resolved against the project.
    const CztString absolute = output.IsEmpty() ? CztString() : ZtMakeAbsolutePath(output, base);
    parameters.m_sOutputFolder = ZtPathFolder(absolute);
    parameters.m_sOutputFileName = ZtPathFileTitle(absolute);
    parameters.m_bWriteFlag = element.GetFx();
    // Document value 1 stays 1 and everything else becomes 0, which is written back as 2.
    parameters.m_nOutputKind = element.GetCx() == 1 ? 1 : 0;
    // The document's sizes are unsigned. The limit keeps a value such as 0xFFFFFFFF from turning
    // negative in the cast; it becomes 2147483647.
    parameters.m_nDocValue1 =
        static_cast<std::int32_t>(std::min<std::uint32_t>(element.GetViewWidth(), 0x7FFFFFFF));
    parameters.m_nDocValue2 =
        static_cast<std::int32_t>(std::min<std::uint32_t>(element.GetViewHeight(), 0x7FFFFFFF));
    parameters.m_nOutputWidth =
        static_cast<std::int32_t>(std::min<std::uint32_t>(element.GetWidth(), 0x7FFFFFFF));
    parameters.m_nOutputHeight =
        static_cast<std::int32_t>(std::min<std::uint32_t>(element.GetHeight(), 0x7FFFFFFF));
    parameters.m_flags[0] = element.GetCam();
    // Document codes 1, 2 and 4 become 0, 2 and 3; code 3 and unknown codes become 1. Since 1 is
    // written as 3, an unknown 9 comes back as 3 after a save.
    parameters.m_nFirstSetting = element.GetRm() == 1   ? 0
                                 : element.GetRm() == 2 ? 2
                                 : element.GetRm() == 4 ? 3
                                                        : 1;
    // Uses a different table from the one above: 1, 3 and 4 become 0, 2 and 3, and code 2 and
    // unknown codes become 1, which is written as 2.
    parameters.m_nSecondSetting = element.GetSf() == 1   ? 0
                                  : element.GetSf() == 3 ? 2
                                  : element.GetSf() == 4 ? 3
                                                         : 1;
    parameters.m_flags[1] = element.GetRenderOrder();
    parameters.m_nRenderCodeC = ZtRenderCodeCFromDocument(element.GetInterpolation());
    parameters.m_flags[2] = element.GetAc();
    parameters.m_flags[3] = element.GetBr();
    parameters.m_flags[4] = element.GetUseDefinedViewport();
}

// ZtWriteShotRotation includes the camera's change of axes, so this suits camera records but not
// the horizon.
void WritePose(const CztCamParam& record, CztmlTranslation& translation, CztmlRotation& rotation) {
    translation.SetX(record.position.x);
    translation.SetY(record.position.y);
    translation.SetZ(record.position.z);
    ZtWriteShotRotation(record.rotation.m, rotation);
}

// A "CFRM" of the mosaic for a camera record; the field of view needs the root's first shot.
bool WriteCameraFrame(CztmlCameraFrame* frame, const CztCamParam& record, const CztmlProject& root) {
    // Accepts a null frame, so callers can pass the result of AddCameraFrame directly and test
    // only the return value.
    CztmlTranslation* translation = frame != nullptr ? frame->AddTranslation() : nullptr;
    CztmlRotation* rotation = frame != nullptr ? frame->AddRotation() : nullptr;
    if (translation == nullptr || rotation == nullptr) {
        return false;
    }
    // Shots must already be in the root, or no angle is written. The angle is worked out from the
    // first shot's width, while ReadFrameRecord turns it back with the first device's width, so
    // the focal survives only when the two widths agree.
    if (root.GetShotCount() > 0 && root.GetShot(0) != nullptr && record.focal > 0.0) {
        frame->SetFovX(ZtWrittenFieldOfView(root.GetShot(0)->GetWidth(), record.focal));
    }
    frame->SetRadialDistortion(record.disto[0]);
    frame->SetRadialDistortion2(record.disto[1]);
    frame->SetRadialDistortion3(record.disto[2]);
    WritePose(record, *translation, *rotation);
    return true;
}

// Describes the reference camera, not the stitch's own camera, which goes into the first camera
// frame.
bool WritePanoramaDevice(CztmlMosaic& mosaic, CztStitch& stitch) {
    CztmlCameraInfo* element = mosaic.AddCameraInfo();
    if (element == nullptr) {
        return false;
    }
    const CztCamParam& model = ReferenceCamera(stitch);
    const int projection = model.type & 0xF;
    // The low four bits of the type give the projection. The full value 0x19 has to be tested
    // first, because its low bits are 9 and would otherwise give 2. So 0x19 writes 6, 0x11 writes
    // 1 and 0x18 writes 2.
    element->SetLensType(model.type == 0x19 ? 6 : projection == 1 ? 1 : 2);
    if (projection == 8 || projection == 9) {
        // Takes the point on the right edge of the image circle, turns it into a ray and doubles
        // its angle from the axis to get the full field of view in radians. A ray with x equal to
        // z is 45 degrees off the axis and gives about 1.5708. With atan2 a half angle beyond 90
        // degrees, where z is negative, still comes out right.
        const CztVect3<double> ray = ZtLensUnproject(model, {model.cx + model.fisheyeRadius, model.cy});
        element->SetFovX(2.0 * std::fabs(std::atan2(ray.x, ray.z)));
    }
    element->SetRadialDistortion(model.disto[0]);
    element->SetRadialDistortion2(model.disto[1]);
    element->SetRadialDistortion3(model.disto[2]);
    element->SetPrincipalPointX(model.cx);
    element->SetPrincipalPointY(model.cy);
    element->SetRadius(model.fisheyeRadius);
    return true;
}

// Child elements are added before any value is set, so a failed addition returns with the fields
// still unset.
bool WriteHotSpot(CztmlMosaic& mosaic, const CztHotSpot& spot) {
    CztmlHotSpot* element = mosaic.AddHotSpot();
    CztmlURLAddress* url = element != nullptr ? element->AddURLAddress() : nullptr;
    CztmlContourMask* outline = element != nullptr ? element->AddContourMask() : nullptr;
    if (url == nullptr || outline == nullptr) {
        return false;
    }
    element->SetDescription(spot.m_strFirstText.Text());
    element->SetTarget(ZtHotSpotCodeCheck(spot.m_nTargetKind));
    element->SetTargetName(spot.m_strSecondText.Text());
    element->SetQt(spot.m_bFlags[0]);
    if (spot.m_bFlags[0]) {
        element->SetC(spot.m_bFlags[1]);
        element->SetP(spot.m_nValues[0]);
        element->SetT(spot.m_nValues[1]);
        element->SetF(spot.m_nValues[2]);
    }
    url->SetType(ZtHotSpotLinkToDocument(spot.m_nLinkKind));
    url->SetAddress(spot.GetThirdText().Text());
    outline->SetType(2);
    for (auto it = spot.GetNodes(); !it.IsDone(); it.Next()) {
        CztmlVertex* vertex = outline->AddVertex();
        if (vertex == nullptr) {
            return false;
        }
        vertex->SetX(it.Current().position.x);
        vertex->SetY(it.Current().position.y);
        vertex->SetZ(it.Current().position.z);
    }
    return true;
}

} // namespace

// Adds the shot to the selected stitch when the mosaic lists it. Without a selected stitch a
// temporary one is made first, even if this shot turns out not to be listed.
bool ZtEnterMosaicShot(CztDatabase& database, const CztmlMosaic& mosaic, CztShot& shot,
                       std::uint32_t shotCounter, std::string& reason) {
    CztStitch* stitch = nullptr;
    if (auto selected = database.GetSelection(kStitchKind); !selected.IsDone()) {
        stitch = database.GetStitch(selected.Current());
    }
    if (stitch == nullptr) {
        auto temporary = std::make_unique<CztStitch>();
        temporary->m_sName = CztString(kTemporaryStitchName);
        // A mosaic without camera frames needs no device; the temporary stitch then keeps its
        // default camera.
        if (mosaic.GetCameraFrameCount() > 0) {
            const CztmlCameraFrame* frame = mosaic.GetCameraFrame(0);
            const CztCameraDevice* device = FirstDevice(database);
            if (frame == nullptr || device == nullptr) {
                reason = "its mosaic has no camera device";
                return false;
            }
            if (!ReadStitchCamera(*temporary, *frame, *device, true, database.GetDocumentKind(), reason)) {
                return false;
            }
        }
        if (database.AddStitch(temporary.get(), true) < 0) {
            reason = "no id left for a stitch";
            return false;
        }
        stitch = temporary.release(); // the database owns it now
        // The selection is the only link between calls: the next shot finds this stitch through it
        // instead of making another.
        database.Select(stitch->m_nId);
    }
    for (int i = 0; i < mosaic.GetShotSerialCount(); ++i) {
        // The stitch stores a plain pointer and does not own the shot. A serial listed twice sets
        // the same map entry again.
        if (MappedShotId(static_cast<std::uint32_t>(mosaic.GetShotSerial(i)), shotCounter) == shot.m_nId) {
            stitch->m_shots[shot.m_nId] = &shot;
        }
    }
    return true;
}

// Expects the shots to be in the database already, with ids made from the same counter. A false
// result can leave earlier changes to the database in place.
bool ZtImportMosaic(CztDatabase& database, const CztmlProject& project, const CztmlMosaic& mosaic, int scope,
                    std::uint32_t shotCounter, std::string& reason) {
    if (database.GetStitches().Count() != 1) {
        reason = "its mosaic does not leave exactly one stitch";
        return false;
    }
    // The name tells a temporary stitch from a real one. It is removed before the scope test, so
    // it disappears in a partial load too, while a stitch with another name stays.
    CztStitch* used = database.GetStitches().Current();
    if (used->m_sName == CztString(kTemporaryStitchName)) {
        delete database.RemoveStitch(used->m_nId, false);
    }
    // Only scope -1 builds a stitch from the mosaic; for other scopes the work ends with the
    // clean-up above.
    if (scope != -1) {
        return true;
    }
    auto stitch = std::make_unique<CztStitch>();
    stitch->m_sName = CztString(mosaic.GetName());
    for (int i = 0; i < mosaic.GetShotSerialCount(); ++i) {
        const std::int32_t id =
            MappedShotId(static_cast<std::uint32_t>(mosaic.GetShotSerial(i)), shotCounter);
        CztShot* shot = database.GetShot(id);
        if (shot == nullptr) {
            reason =
                "its mosaic names shot " + std::to_string(mosaic.GetShotSerial(i)) + ", which is missing";
            return false;
        }
        stitch->m_shots[id] = shot;
        // Members are marked linked whatever else the load noted about them, so that the save
        // writes their links again.
        shot->m_nStatusFlags |= 1;
    }
    for (int i = 0; i < mosaic.GetStitchingCount(); ++i) {
        const CztmlStitching* pair = mosaic.GetStitching(i);
        if (pair == nullptr) {
            reason = "a stitch link entry is missing";
            return false;
        }
        const std::uint32_t s1 = pair->GetS1();
        const std::uint32_t s2 = pair->GetS2();
        // Serial 0 means "no shot", so an entry with two zeros says nothing.
        if (s1 == 0 && s2 == 0) {
            continue;
        }
        // An entry with one serial stands for a shot without partners and becomes a link to
        // itself: s1 = 7 and s2 = 0 give a and b for shot 7. exportStitch ignores self links and
        // writes the single form again.
        const std::int32_t a = MappedShotId(s1 != 0 ? s1 : s2, shotCounter);
        const std::int32_t b = MappedShotId(s2 != 0 ? s2 : s1, shotCounter);
        // Links are stored in both directions. exportStitch relies on this, because it writes a
        // pair only from the shot with the smaller id.
        stitch->m_links[a][b] = true;
        stitch->m_links[b][a] = true;
    }
    const CztCameraDevice* device = FirstDevice(database);
    for (int i = 0; i < mosaic.GetCameraFrameCount(); ++i) {
        const CztmlCameraFrame* frame = mosaic.GetCameraFrame(i);
        if (frame == nullptr || device == nullptr) {
            reason = "its mosaic has no camera device";
            return false;
        }
        // Frame 0 is the stitch's own camera and the rest are numbered from 0, so frame 3 goes to
        // m_frameCameras[2]. exportStitch writes them in the same order.
        if (i == 0) {
            ReadStitchCamera(*stitch, *frame, *device, false, 0, reason);
        } else {
            ReadFrameRecord(*frame, *device, stitch->m_frameCameras[i - 1]);
        }
    }
    if (const CztmlCameraInfo* info = mosaic.GetCameraInfo()) {
        const int type = info->GetLensType();
        CztShot* first = database.GetShot(-1);
        // For other lens types, or without a shot to start from, the reference camera keeps its
        // defaults.
        if ((type == 2 || type == 4 || type == 5 || type == 6) && first != nullptr) {
            CztCamParam& model = ReferenceCamera(*stitch);
            // The shot's parameters are the starting point, so this comes before the document's
            // values, which it could otherwise overwrite. The centre is set before the focal is
            // fitted to the radius and field of view.
            first->m_camera.GetFrameParams(model, -1);
            model.cx = info->GetPrincipalPointX();
            model.cy = info->GetPrincipalPointY();
            ZtLensFitFocal(model, info->GetRadius(), info->GetFovX());
            model.disto[0] = info->GetRadialDistortion();
            model.disto[1] = info->GetRadialDistortion2();
            model.disto[2] = info->GetRadialDistortion3();
        }
    }
    // These parameters belong to the database, so a mosaic with a panorama element replaces
    // whatever was set there before.
    if (const CztmlPanorama* panorama = mosaic.GetPanorama()) {
        ReadRenderParameters(database.GetLoomaryRenderParams(), *panorama, project);
    }
    // The flag is read only together with a rotation; a horizon without one leaves both defaults.
    if (const CztmlHorizon* horizon = mosaic.GetHorizon();
        horizon != nullptr && horizon->GetRotation() != nullptr) {
        const CztmlRotation& r = *horizon->GetRotation();
        // ZtEulerToMatrix takes radians while the document stores degrees, so 90 becomes about
        // 1.5708.
        ZtEulerToMatrix(stitch->m_dOrientation, r.GetX() * kZtRadiansPerDegree,
                        r.GetY() * kZtRadiansPerDegree, r.GetZ() * kZtRadiansPerDegree);
        stitch->m_bFlag = horizon->GetEf();
    }
    // Hot spots join the database's contours; exportStitch finds them again there by their type.
    for (int i = 0; i < mosaic.GetHotSpotCount(); ++i) {
        const CztmlHotSpot* spot = mosaic.GetHotSpot(i);
        if (spot == nullptr) {
            reason = "a hot spot entry is missing";
            return false;
        }
        if (!ReadHotSpot(database, *spot, reason)) {
            return false;
        }
    }
    if (const CztmlRenderArea* area = mosaic.GetRenderArea()) {
        CztCamParam& render = RenderCamera(*stitch);
        // Starts as a copy of the stitch's own camera for the values the area does not carry, so
        // the camera frames must have been read before this point.
        render = stitch->m_firstCamera;
        const int kind = area->GetProjection();
        // Projections 1 to 3 are kept. Any other becomes 0, which also means that the next save
        // writes no render area.
        RenderMode(*stitch) = kind >= 1 && kind <= 3 ? kind : 0;
        render.width = area->GetWidth();
        render.height = area->GetHeight();
        if (const CztmlRectangle* window = area->GetRectangle()) {
            RenderWindow(*stitch)[0] = window->GetLeft();
            RenderWindow(*stitch)[1] = window->GetTop();
            RenderWindow(*stitch)[2] = window->GetRight();
            RenderWindow(*stitch)[3] = window->GetBottom();
        }
        const CztmlCameraFrame* frame = area->GetCameraFrame();
        // The angle needs an image width, taken here from the project's first shot, as in
        // exportStitch. Without a shot neither the focal nor the rotation is read, and both stay
        // those of the stitch's own camera.
        if (frame != nullptr && project.GetShotCount() > 0 && project.GetShot(0) != nullptr) {
            const double focal = ZtFocalFromFieldOfView(project.GetShot(0)->GetWidth(), frame->GetFovX());
            if (std::isfinite(focal) && focal > 0.0) {
                render.focal = focal;
            }
            if (const CztmlRotation* r = frame->GetRotation()) {
                ZtEulerDegreesToRotation(r->GetX(), r->GetY(), r->GetZ(), render.rotation.m);
            }
        }
    }
    // A factor of 1.0 means no correction. Only one can be held and Gcl goes first: Gcl 0.8 with
    // Gcu 1.2 gives mode 1 and value 0.8.
    if (mosaic.GetGcl() != 1.0) {
        CorrectionMode(*stitch) = 1;
        CorrectionValue(*stitch) = mosaic.GetGcl();
    } else if (mosaic.GetGcu() != 1.0) {
        CorrectionMode(*stitch) = 2;
        CorrectionValue(*stitch) = mosaic.GetGcu();
    }
    // Called once the members and links are complete.
    stitch->NumberGroups();
    if (database.AddStitch(stitch.get(), true) < 0) {
        reason = "no id left for a stitch";
        return false;
    }
    // Released only after the database has accepted the stitch, which it then owns.
    database.Select(stitch.release()->m_nId);
    return true;
}

void exportRenderParameters(const CztLoomaryRenderParams& parameters, CztmlPanorama& element,
                            const CztmlProject& root) {
    element.SetOutputKind(ZtRenderCodeAToDocument(parameters.m_nRenderCodeA));
    element.SetImageFormat(ZtRenderCodeBToDocument(parameters.m_nRenderCodeB));
    // The two parts are joined as plain text, so the folder has to end with its separator. The
    // result is made relative to the root's path, which therefore must be set before this call.
    const CztString output = parameters.m_sOutputFolder + parameters.m_sOutputFileName;
    if (!output.IsEmpty()) {
        element.SetPath(ZtMakeRelativePath(output, CztString(root.GetPath())).Text());
    }
    element.SetFx(parameters.m_bWriteFlag);
    element.SetCam(parameters.m_flags[0]);
    element.SetRenderOrder(parameters.m_flags[1]);
    element.SetAc(parameters.m_flags[2]);
    element.SetBr(parameters.m_flags[3]);
    element.SetUseDefinedViewport(parameters.m_flags[4]);
    element.SetCx(parameters.m_nOutputKind == 1 ? 1 : 2);
    // Negative sizes are written as 0.
    element.SetViewWidth(Unsigned(parameters.m_nDocValue1));
    element.SetViewHeight(Unsigned(parameters.m_nDocValue2));
    element.SetWidth(Unsigned(parameters.m_nOutputWidth));
    element.SetHeight(Unsigned(parameters.m_nOutputHeight));
    const int sf = parameters.m_nSecondSetting;
    // Inverse of the table in ReadRenderParameters: 0, 2 and 3 become 1, 3 and 4, and the rest
    // become 2.
    element.SetSf(sf == 0 ? 1 : sf == 2 ? 3 : sf == 3 ? 4 : 2);
    const int rm = parameters.m_nFirstSetting;
    // Here 0, 2 and 3 become 1, 2 and 4, and the rest become 3.
    element.SetRm(rm == 0 ? 1 : rm == 2 ? 2 : rm == 3 ? 4 : 3);
    element.SetInterpolation(ZtRenderCodeCToDocument(parameters.m_nRenderCodeC));
}

// Null means an element could not be added. The mosaic made so far stays in the root, so the
// caller should give up the whole document.
CztmlMosaic* exportStitch(CztmlProject& root, CztStitch& stitch, CztDatabase& database) {
    CztmlMosaic* mosaic = root.AddMosaic();
    if (mosaic == nullptr) {
        return nullptr;
    }
    mosaic->SetName(stitch.m_sName.Text());
    // Lists the members whether or not they are linked; the loop after it writes links only for
    // shots with the linked bit.
    for (const auto& [id, shot] : stitch.m_shots) {
        mosaic->AddShotSerial(static_cast<int>(SerialOf(id)));
    }
    for (const auto& [id, shot] : stitch.m_shots) {
        if (shot == nullptr || (shot->m_nStatusFlags & 1) == 0) {
            continue;
        }
        std::vector<std::int32_t> partners;
        // Uses find because indexing would insert an empty entry for a shot without links.
        if (const auto links = stitch.m_links.find(id); links != stitch.m_links.end()) {
            for (const auto& [partner, flagged] : links->second) {
                if (flagged && partner != id) {
                    partners.push_back(partner);
                }
            }
        }
        // A shot whose only link is to itself ends up here too, and is written with S1 alone.
        if (partners.empty()) {
            CztmlStitching* pair = mosaic->AddStitching();
            if (pair == nullptr) {
                return nullptr;
            }
            pair->SetS1(SerialOf(id));
        }
        // Each pair is written once: for shots 3 and 5 the entry is made at 3 and skipped at 5.
        for (const std::int32_t partner : partners) {
            if (partner < id) {
                continue; // written with the partner
            }
            CztmlStitching* pair = mosaic->AddStitching();
            if (pair == nullptr) {
                return nullptr;
            }
            pair->SetS1(SerialOf(id));
            pair->SetS2(SerialOf(partner));
        }
    }
    // Has to be the first frame, because the load takes frame 0 as the stitch's own camera.
    CztmlCameraFrame* own = mosaic->AddCameraFrame();
    if (!WriteCameraFrame(own, stitch.m_firstCamera, root)) {
        return nullptr;
    }
    // The pointer cannot be null here, since WriteCameraFrame returns false for a null frame.
    own->SetHd(stitch.GetValue());
    for (const auto& [index, record] : stitch.m_frameCameras) {
        if (!WriteCameraFrame(mosaic->AddCameraFrame(), record, root)) {
            return nullptr;
        }
    }
    if (!WritePanoramaDevice(*mosaic, stitch)) {
        return nullptr;
    }
    CztmlPanorama* panorama = mosaic->AddPanorama();
    if (panorama == nullptr) {
        return nullptr;
    }
    exportRenderParameters(database.GetLoomaryRenderParams(), *panorama, root);
    CztmlHorizon* horizon = mosaic->AddHorizon();
    CztmlRotation* horizonRotation = horizon != nullptr ? horizon->AddRotation() : nullptr;
    if (horizonRotation == nullptr) {
        return nullptr;
    }
    horizon->SetEf(stitch.m_bFlag);
    // The horizon is a plain rotation, without the camera's change of axes.
    const CztVect3<double> horizonAngles = ZtWrittenMatrixDegrees(stitch.m_dOrientation);
    horizonRotation->SetX(horizonAngles.x);
    horizonRotation->SetY(horizonAngles.y);
    horizonRotation->SetZ(horizonAngles.z);
    // The database's contours can include other types, so the cast picks out the hot spots.
    for (auto it = database.GetContours(); !it.IsDone(); it.Next()) {
        if (const auto* spot = dynamic_cast<const CztHotSpot*>(it.Current())) {
            if (!WriteHotSpot(*mosaic, *spot)) {
                return nullptr;
            }
        }
    }
    if (const std::int32_t mode = RenderMode(stitch); mode != 0) {
        CztmlRenderArea* area = mosaic->AddRenderArea();
        CztmlRectangle* window = area != nullptr ? area->AddRectangle() : nullptr;
        CztmlCameraFrame* frame = area != nullptr ? area->AddCameraFrame() : nullptr;
        CztmlRotation* rotation = frame != nullptr ? frame->AddRotation() : nullptr;
        if (window == nullptr || rotation == nullptr) {
            return nullptr;
        }
        const CztCamParam& render = RenderCamera(stitch);
        area->SetWidth(Unsigned(render.width));
        area->SetHeight(Unsigned(render.height));
        area->SetProjection(mode >= 1 && mode <= 3 ? mode : 0);
        window->SetLeft(RenderWindow(stitch)[0]);
        window->SetTop(RenderWindow(stitch)[1]);
        window->SetRight(RenderWindow(stitch)[2]);
        window->SetBottom(RenderWindow(stitch)[3]);
        // Uses the same first-shot width as the load of the render area, so the focal can be
        // recovered from the angle.
        if (root.GetShotCount() > 0 && root.GetShot(0) != nullptr && render.focal > 0.0) {
            frame->SetFovX(ZtWrittenFieldOfView(root.GetShot(0)->GetWidth(), render.focal));
        }
        ZtWriteShotRotation(render.rotation.m, *rotation);
    }
    // Only the factor in use is written; the other keeps the element's default.
    if (CorrectionMode(stitch) == 1) {
        mosaic->SetGcl(CorrectionValue(stitch));
    } else if (CorrectionMode(stitch) == 2) {
        mosaic->SetGcu(CorrectionValue(stitch));
    }
    return mosaic;
}

void ZtOverwriteDeviceFromStitch(CztmlCameraInfo& element, CztStitch& stitch, CztShot* firstShot) {
    // Comes first because the focal conversion below uses the element's width. Without a shot the
    // width already in the element is used.
    if (firstShot != nullptr) {
        element.SetWidth(Unsigned(firstShot->GetImageWidth()));
        element.SetHeight(Unsigned(firstShot->GetImageHeight()));
    }
    const std::int32_t focalStatus = FocalStatus(stitch);
    // Stitch status 0 is written as 3, 2 as 4 and anything else as 2.
    element.SetFovStatus(focalStatus == 0 ? 3 : focalStatus == 2 ? 4 : 2);
    // The load gives the stitch the focal of the device's angle: the angle to write is one that
    // gives that focal again, the device's own when it still does.
    if (stitch.m_nLensKind != 0) {
        // Converting radians to degrees and back can change the last bit, so the plain product is
        // only the starting guess for a value that reads back exactly.
        element.SetFovX(ZtValueReadingBack(DeviceFocal(stitch), DeviceFocal(stitch) * kZtDegreesPerRadian,
                                           [](double degrees) { return degrees * kZtRadiansPerDegree; }));
    } else if (DeviceFocal(stitch) > 0.0) {
        // A scratch device, used so that the test runs through GetFocalPixelsFromFov, the same
        // conversion the load uses.
        CztCameraDevice device;
        device.SetImageSize(static_cast<std::int32_t>(element.GetWidth()), 0);
        const auto focalOf = [&device](double degrees) {
            device.m_dFieldOfView = degrees;
            return device.GetFocalPixelsFromFov();
        };
        // Bits are compared rather than nearness, so an angle that still gives the stitch's focal
        // is left untouched and repeated saves do not make it drift.
        if (!ZtSameBits(focalOf(element.GetFovX()), DeviceFocal(stitch))) {
            element.SetFovX(
                ZtValueReadingBack(DeviceFocal(stitch),
                                   ZtFieldOfViewFromFocal(element.GetWidth(), DeviceFocal(stitch)), focalOf));
        }
    }
    // Status 1 is written as 3 and anything else as 2, here and for the principal point.
    element.SetDistortionStatus(stitch.m_nDistortionStatus == 1 ? 3 : 2);
    element.SetRadialDistortion(stitch.GetDistortion()[0]);
    element.SetRadialDistortion2(stitch.GetDistortion()[1]);
    element.SetRadialDistortion3(stitch.GetDistortion()[2]);
    element.SetPrincipalPointStatus(stitch.m_nPrincipalPointStatus == 1 ? 3 : 2);
    element.SetPrincipalPointX(stitch.GetPrincipalPoint()[0]);
    element.SetPrincipalPointY(stitch.GetPrincipalPoint()[1]);
}
