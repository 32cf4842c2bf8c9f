// The camera device panel and the shot camera panel of the shot kernel.
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztShotKernel.h"
#include "numerics/ztRotation.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kMillimetresPerInch = 25.4;

// Looks the text up under the context "ztShotKernel", so the catalogue entries must use that same
// context. Without an entry Qt hands back the source text, and the panel shows the English word.
CztString Tr(const char* text) {
    return CztString(QCoreApplication::translate("ztShotKernel", text).toStdU16String());
}

// Carries an integer in the control's pointer slot. The pointer is a number, not an address, and
// must never be dereferenced. Going through intptr_t widens the value with its sign, so -1
// survives the trip.
void SetItemValue(CztDataControl& control, std::int32_t value) {
    control.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

// A typed double as an int: truncated, and held inside the int range (NaN gives 0).
int TruncatedInt(double value) {
    // NaN is the one value that differs from itself. It has to leave here, because clamp would
    // pass it on and converting NaN to int is undefined.
    if (!(value == value)) {
        return 0;
    }
    constexpr double kLow = std::numeric_limits<int>::min();
    constexpr double kHigh = std::numeric_limits<int>::max();
    // Both limits fit a double exactly, so after the clamp the cast is always defined: 1e12 gives
    // 2147483647, and -3.9 gives -3 because the cast cuts toward zero.
    return static_cast<int>(std::clamp(value, kLow, kHigh));
}

// The keys must stay in step with the camera status numbers, since the panel sends and receives a
// status as a plain integer.
void FillStatusList(CztDataControl& control) {
    control.SetNamedValues();
    control.AddNamedString(0, Tr("Known"));
    control.AddNamedString(1, Tr("Variable"));
    control.AddNamedString(2, Tr("Constant"));
}

// The keys are the unit numbers that the focal conversions test: 1 for inches, 2 for pixels and
// anything else for millimetres. Renumbering a row here would silently change those conversions.
void FillUnitList(CztDataControl& control) {
    control.SetNamedValues();
    control.AddNamedString(0, CztString(u"mm"));
    control.AddNamedString(1, CztString(u"inch"));
    control.AddNamedString(2, CztString(u"pixel"));
}

// Copies the selection into a vector, so callers can test its size and can change shots in a loop
// without holding an iterator on the live selection.
std::vector<std::int32_t> SelectedIds(CztDatabase& database, int kind) {
    std::vector<std::int32_t> ids;
    for (CztDequeIterator<int> it = database.GetSelection(kind); !it.IsDone(); it.Next()) {
        ids.push_back(it.Current());
    }
    return ids;
}

// The first shot in id order whose camera uses the device.
CztShot* FirstShotOfDevice(CztDatabase& database, std::int32_t device) {
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_camera.GetCameraDeviceId() == device) {
            return it.Current();
        }
    }
    return nullptr;
}

// Two statuses count as a free focal. For both of them the fixed box is shown clear and the known
// box is disabled.
bool IsFocalVariable(int status) { return status == kCameraStatusVariable || status == kCameraStatusUnknown; }

// The focal length of a shot's camera in millimetres (0), inches (1) or pixels (2).
double ShotFocalInUnit(CztDatabase& database, CztShot& shot, int unit) {
    // The camera holds its focal in pixels, so it is first scaled to millimetres and then divided
    // by the size of the wanted unit. With a 36 mm film back and a 1920 pixel image one pixel is
    // 0.01875 mm, so a focal of 2000 gives 37.5 mm, about 1.476 inches, or 2000 pixels again.
    const double focal = shot.m_camera.GetFocal();
    // Stays at 1 when the camera has no device or the shot has no image width. The stored number
    // then passes through unscaled for millimetres and pixels.
    double millimetresPerPixel = 1.0;
    if (CztCameraDevice* device = database.GetCameraDevice(shot.m_camera.GetCameraDeviceId())) {
        if (shot.GetImageWidth() > 0) {
            millimetresPerPixel = device->GetFilmBackWidth() / shot.GetImageWidth();
        }
    }
    double factor = 1.0;
    if (unit == 1) {
        factor = kMillimetresPerInch;
    } else if (unit == 2) {
        factor = millimetresPerPixel;
    }
    return focal * millimetresPerPixel / factor;
}

// The angles the panel shows for a camera-to-world rotation: those of the rotation with its second
// and third columns negated, sign-flipped, in degrees.
void ShownAngles(const double rotation[9], double angles[3]) {
    // Negating the second and third columns is a half turn about the camera's own x axis. Two sign
    // changes keep the determinant, so the result is still a proper rotation and can be split into
    // Euler angles. Negating only one column would make it a mirror image.
    double flipped[9];
    for (int row = 0; row < 3; ++row) {
        flipped[row * 3] = rotation[row * 3];
        flipped[row * 3 + 1] = -rotation[row * 3 + 1];
        flipped[row * 3 + 2] = -rotation[row * 3 + 2];
    }
    ZtMatrix33ToEuler(flipped, angles[0], angles[1], angles[2]);
    for (int i = 0; i < 3; ++i) {
        angles[i] = -angles[i] * kRadiansToDegrees;
    }
}

// A pixel coordinate as a fraction of the image size; none without a size.
std::optional<double> Fraction(double pixels, std::int32_t size) {
    // For example, 960 in a 1920 pixel image gives 0.5. The empty result matters to
    // GetShotCameraInfo, which hides a control when a shot has no value for it.
    return size > 0 ? std::optional<double>(pixels / size) : std::nullopt;
}

// For the two cube kinds the flag at index 0 decides for the whole shot. The lookup fills the flag
// before it is tested, and a failed lookup counts as not calibrated.
bool IsShotCalibrated(CztShot& shot) {
    if (shot.GetKind() == CztShot::kKindCube || shot.GetKind() == CztShot::kKindCubeMovie) {
        bool calibrated = false;
        return shot.m_camera.GetCalibratedFlag(calibrated, 0) && calibrated;
    }
    return shot.m_camera.IsCalibrated();
}

// The marker of the locator in the shot, or null.
CztMarker* FindMarker(CztDatabase& database, std::int32_t shot, std::int32_t locator) {
    CztCombinationIterator it;
    database.GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, shot, locator);
    // A valid iterator is not enough: it may stand on a marker of another locator, so the locator
    // id in key 3 is compared before the record is handed out.
    if (!it.IsValid() || it.GetKeys()[3] != locator) {
        return nullptr;
    }
    return it.GetRecord();
}

} // namespace

// ---- Camera device panel ----

void CshotKernel::GetDeviceValue(CztDataControl& control) {
    // The device panel works on exactly one device. With none or several selected, or an id that
    // finds no device, the pointer stays null and the control is hidden.
    CztDatabase* database = GetDatabase();
    const std::vector<std::int32_t> ids = SelectedIds(*database, kKindCameraDevice);
    CztCameraDevice* device = ids.size() == 1 ? database->GetCameraDevice(ids.front()) : nullptr;
    if (device == nullptr || device->m_nLensTypeCode == 19) {
        control.SetVisible(false);
        return;
    }
    // Shown again first, since an earlier selection may have hidden this control. Single cases
    // below can still hide it afterwards.
    control.SetVisible(true);
    const int id = control.GetId();
    // Lens type 49 uses one distortion coefficient. The field and label of the second one are then
    // hidden, and the formula text changes to match.
    const bool singleCoefficient = device->m_nLensTypeCode == 49;
    double k[3];
    device->GetDistortion(k[0], k[1], k[2]);
    double x = 0.0;
    double y = 0.0;
    device->GetPrincipalPoint(x, y);
    switch (id) {
    case 4000015:
        SetItemValue(control, device->m_nFilmBackStatus);
        break;
    case 4000016:
    case 4000020:
    case 4000030:
    case 4000042:
        FillStatusList(control);
        break;
    case 4000017:
        control.SetDouble(device->GetFilmBackWidth());
        break;
    case 4000018:
        control.SetDouble(device->GetFilmBackHeight());
        break;
    case 4000019:
        control.SetDouble(device->GetFilmBackAspect());
        break;
    case 4000021:
        SetItemValue(control, device->m_nFieldOfViewStatus);
        break;
    case 4000022:
        // Reading the box also stores its state. SetFocalBox later combines this flag with the
        // known flag, so both have to follow the device whenever the panel is read.
        m_bFocalFixed = !IsFocalVariable(device->m_nFieldOfViewStatus);
        control.SetBool(m_bFocalFixed);
        break;
    case 4000023:
        m_bFocalKnown = device->m_nFieldOfViewStatus == kCameraStatusKnown;
        control.SetBool(m_bFocalKnown);
        // The known box can be ticked only while the focal is fixed, as a free focal has no place
        // for it in its status.
        control.SetEnabled(!IsFocalVariable(device->m_nFieldOfViewStatus));
        break;
    case 4000024:
        FillUnitList(control);
        control.SetEnabled(true);
        break;
    case 4000025:
        SetItemValue(control, m_nDeviceFocalUnit);
        break;
    case 4000026:
        control.SetDouble(device->GetFieldOfView());
        break;
    case 4000027: {
        CztShot* reference = FirstShotOfDevice(*database, device->m_nId);
        // The pixel unit needs an image width, taken from the first shot that uses the device.
        // Without a usable one the width counts as 1, which also avoids a zero factor.
        const double width =
            reference != nullptr && reference->GetImageWidth() > 0 ? reference->GetImageWidth() : 1.0;
        const double focal = device->GetFocalLength();
        if (m_nDeviceFocalUnit == 1) {
            control.SetDouble(focal / kMillimetresPerInch);
        } else if (m_nDeviceFocalUnit == 2) {
            // A 50 mm focal on a 36 mm film back with a 1920 pixel wide image gives 50 * 1920 /
            // 36, about 2666.7 pixels.
            control.SetDouble(focal * width / device->GetFilmBackWidth());
        } else {
            control.SetDouble(focal);
        }
        break;
    }
    case 4000028:
        SetItemValue(control, device->m_nLensTypeCode);
        break;
    case 4000029:
        control.SetNamedValues();
        // The list keys are the lens type codes themselves, so the chosen key can go straight to
        // ChangeDistortionType.
        control.AddNamedString(49, Tr("Disto 3"));
        control.AddNamedString(65, Tr("Disto 3 5"));
        break;
    case 4000031:
        SetItemValue(control, device->GetDistortionStatus());
        break;
    case 4000032:
        m_bDistortionFixed = device->GetDistortionStatus() != kCameraStatusVariable;
        control.SetBool(m_bDistortionFixed);
        break;
    case 4000033: {
        const int status = device->GetDistortionStatus();
        // Known is found by exclusion here: any status other than constant and variable ticks the
        // box. The focal box above instead tests for the known status itself.
        m_bDistortionKnown = status != kCameraStatusConstant && status != kCameraStatusVariable;
        control.SetEnabled(status != kCameraStatusVariable);
        control.SetBool(m_bDistortionKnown);
        break;
    }
    case 4000034:
        control.SetText(CztString(u"Status"));
        break;
    case 4000035:
        control.SetDouble(k[0]);
        break;
    case 4000036:
        if (singleCoefficient) {
            control.SetVisible(false);
        } else {
            control.SetDouble(k[1]);
        }
        break;
    case 4000038:
        control.SetText(CztString(u"k3"));
        break;
    case 4000039:
        if (singleCoefficient) {
            control.SetVisible(false);
        } else {
            control.SetText(CztString(u"k5"));
        }
        break;
    case 4000041:
        control.SetText(CztString(singleCoefficient ? u"  Polynome ax + b" : u"  Polynome axxx + bxxxxx"));
        break;
    case 4000043:
        SetItemValue(control, device->GetPrincipalPointStatus());
        break;
    case 4000044:
        // Parameter 0 is the x coordinate and 1 is y. Any other parameter leaves the control as it
        // is.
        if (control.GetParam() == 0 || control.GetParam() == 1) {
            control.SetDouble(control.GetParam() == 0 ? x : y);
        }
        break;
    case 4000045: {
        CztShot* reference = FindShotOfDevice(device->m_nId);
        // The image size comes from a shot that uses the device, and from the device's own size
        // when there is no such shot. SetDeviceValue picks its size the same way, so a pixel
        // position converts back with the same factor.
        const double size =
            control.GetParam() == 0
                ? (reference != nullptr ? reference->GetImageWidth() : device->m_nImageWidth)
                : (reference != nullptr ? reference->GetImageHeight() : device->m_nImageHeight);
        if (control.GetParam() == 0 || control.GetParam() == 1) {
            // The stored principal point is a fraction of the image: 0.5 of 1920 shows 960. The
            // cast cuts rather than rounds, so 0.3333 of 1920, which is 639.9, shows 639.
            control.SetInt(TruncatedInt((control.GetParam() == 0 ? x : y) * size));
        }
        break;
    }
    case 4000046:
        control.SetInt(device->m_nImageWidth);
        control.SetChecked(true);
        break;
    case 4000047:
        control.SetInt(device->m_nImageHeight);
        control.SetChecked(true);
        break;
    default:
        break;
    }
}

// Writes one edited control back to the single selected device. The Change methods take a whole
// group of values at once, so the current ones are read before the switch and the unedited ones
// are sent along unchanged.
void CshotKernel::SetDeviceValue(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    const std::vector<std::int32_t> ids = SelectedIds(*database, kKindCameraDevice);
    CztCameraDevice* device = ids.size() == 1 ? database->GetCameraDevice(ids.front()) : nullptr;
    if (device == nullptr) {
        return;
    }
    const std::int32_t deviceId = device->m_nId;
    const double width = device->GetFilmBackWidth();
    const double height = device->GetFilmBackHeight();
    double k[3];
    device->GetDistortion(k[0], k[1], k[2]);
    double x = 0.0;
    double y = 0.0;
    device->GetPrincipalPoint(x, y);
    const int id = control.GetId();
    switch (id) {
    case 4000015:
        ChangeFilmBack(deviceId, control.GetInt(), width, height);
        break;
    case 4000017:
        // The typed width is held between 1 and 100, so an entry of 250 is stored as 100 and zero
        // becomes 1. The width divides in the pixel focal conversion, so it must not reach zero.
        ChangeFilmBack(deviceId, device->m_nFilmBackStatus, std::clamp(control.GetDouble(), 1.0, 100.0),
                       height);
        break;
    case 4000018:
        ChangeFilmBack(deviceId, device->m_nFilmBackStatus, width,
                       std::clamp(control.GetDouble(), 1.0, 100.0));
        break;
    case 4000019:
        // An aspect edit keeps the height and derives the width: 1.5 with a height of 24 gives a
        // width of 36.
        ChangeFilmBack(deviceId, device->m_nFilmBackStatus, control.GetDouble() * height, height);
        break;
    case 4000021:
        // Only the status changes; the present field of view is passed back in.
        ChangeFocal(deviceId, control.GetInt(), device->GetFieldOfView());
        break;
    case 4000022:
    case 4000023:
        SetFocalBox(*device, id, control.GetBool());
        break;
    case 4000025:
        // The unit is a display setting of the panel and does not touch the device. The focal
        // field has to be read again to show the same focal in the new unit.
        m_nDeviceFocalUnit = control.GetInt();
        RefreshBound(4000027);
        break;
    case 4000026:
        ChangeFocal(deviceId, device->m_nFieldOfViewStatus, control.GetDouble());
        break;
    case 4000027: {
        CztShot* reference = FindShotOfDevice(deviceId);
        const double pixels =
            reference != nullptr && reference->GetImageWidth() > 0 ? reference->GetImageWidth() : 1.0;
        const double value = control.GetDouble();
        double focal = value;
        if (m_nDeviceFocalUnit == 1) {
            focal = value * kMillimetresPerInch;
        } else if (m_nDeviceFocalUnit == 2) {
            // The reverse of the conversion in GetDeviceValue: 2666.7 pixels on a 36 mm film back
            // and a 1920 pixel wide image come back as about 50 mm.
            focal = value * width / pixels;
        }
        // A focal length of zero or less, or none at all, has no field of view: nothing changes.
        if (!(focal > 0.0) || !std::isfinite(focal)) {
            break;
        }
        // The device is changed through its horizontal field of view in degrees, not through a
        // focal length. A 36 mm film back with a 50 mm focal gives 2 * atan(0.36), about 39.6
        // degrees.
        const double fieldOfView = 2.0 * std::atan(width * 0.5 / focal) * kRadiansToDegrees;
        int status = device->m_nFieldOfViewStatus;
        // The small tolerance absorbs the rounding of the conversion, so entering the focal
        // already in place does not count as a change and leaves the status alone.
        if (std::fabs(fieldOfView - device->GetFieldOfView()) > 1e-10) {
            // A newly entered focal moves the two unknown statuses on while keeping the fixed box
            // as it was: unknown becomes variable, which is still free, and shared unknown becomes
            // constant, which is still fixed.
            if (status == kCameraStatusUnknown) {
                status = kCameraStatusVariable;
            } else if (status == kCameraStatusSharedUnknown) {
                status = kCameraStatusConstant;
            }
        }
        ChangeFocal(deviceId, status, fieldOfView);
        break;
    }
    case 4000028:
        ChangeDistortionType(deviceId, control.GetInt());
        break;
    case 4000031:
        ChangeDistortion(deviceId, control.GetInt(), k);
        break;
    case 4000032:
    case 4000033:
        SetDistortionBox(*device, id, control.GetBool());
        break;
    case 4000035:
    case 4000036:
    case 4000037:
        // The three ids are consecutive and give the index: 4000035 edits k[0] and 4000037 edits
        // k[2]. The other coefficients keep the values read above.
        k[id - 4000035] = control.GetDouble();
        ChangeDistortion(deviceId, device->GetDistortionStatus(), k);
        break;
    case 4000043:
        ChangePrincipalPoint(deviceId, control.GetInt(), x, y);
        break;
    case 4000044:
        // The edited coordinate is held between 0 and 1, so 1.3 is stored as 1, while the other
        // coordinate goes back as it was read.
        if (control.GetParam() == 0 || control.GetParam() == 1) {
            (control.GetParam() == 0 ? x : y) = std::clamp(control.GetDouble(), 0.0, 1.0);
            ChangePrincipalPoint(deviceId, device->GetPrincipalPointStatus(), x, y);
        }
        break;
    case 4000045: {
        CztShot* reference = FindShotOfDevice(deviceId);
        const int param = control.GetParam();
        const int size = param == 0
                             ? (reference != nullptr ? reference->GetImageWidth() : device->m_nImageWidth)
                             : (reference != nullptr ? reference->GetImageHeight() : device->m_nImageHeight);
        // Without an image size a pixel position means nothing.
        if ((param != 0 && param != 1) || size <= 0) {
            break;
        }
        // A pixel position may run from 0 up to and including the size: 2000 in a 1920 pixel image
        // becomes 1920, a fraction of 1. The check above ensures a positive size, which keeps the
        // clamp bounds in order and the divisor non-zero.
        const int pixels = std::clamp(control.GetInt(), 0, size);
        (param == 0 ? x : y) = static_cast<double>(pixels) / size;
        ChangePrincipalPoint(deviceId, device->GetPrincipalPointStatus(), x, y);
        break;
    }
    case 4000046:
        // The typed number is cut to a whole pixel count, so 1920.7 becomes 1920, and the height
        // is passed on unchanged.
        ChangeImageSize(deviceId, TruncatedInt(control.GetDouble()), device->m_nImageHeight);
        break;
    case 4000047:
        ChangeImageSize(deviceId, device->m_nImageWidth, TruncatedInt(control.GetDouble()));
        break;
    default:
        break;
    }
}

// Turns the fixed and known boxes into one focal status. Ticking fixed gives known if the known
// box is ticked, shared unknown if the status was unknown, and constant otherwise. Clearing it
// gives variable, or unknown if the status was shared unknown. With the known box clear, an
// unknown focal therefore survives ticking and clearing the fixed box.
void CshotKernel::SetFocalBox(CztCameraDevice& device, int id, bool checked) {
    const int status = device.m_nFieldOfViewStatus;
    if (id == 4000022) {
        m_bFocalFixed = checked;
        int next = kCameraStatusVariable;
        if (checked) {
            next = m_bFocalKnown ? kCameraStatusKnown
                                 : (status == kCameraStatusUnknown ? kCameraStatusSharedUnknown
                                                                   : kCameraStatusConstant);
        } else if (status == kCameraStatusSharedUnknown) {
            next = kCameraStatusUnknown;
        }
        ChangeFocal(device.m_nId, next, device.GetFieldOfView());
        // The known box takes its tick and its enabled state from the status, so it is refreshed
        // only after the status has changed.
        RefreshBound(4000023);
        return;
    }
    m_bFocalKnown = checked;
    // While the focal is free the known box has no status of its own: the status stays.
    if (m_bFocalFixed) {
        ChangeFocal(device.m_nId, checked ? kCameraStatusKnown : kCameraStatusConstant,
                    device.GetFieldOfView());
    }
}

// Works like SetFocalBox but without the unknown statuses: fixed selects between variable and the
// other two, and known selects between known and constant. The coefficients are read only to be
// passed back unchanged.
void CshotKernel::SetDistortionBox(CztCameraDevice& device, int id, bool checked) {
    double k[3];
    device.GetDistortion(k[0], k[1], k[2]);
    if (id == 4000032) {
        m_bDistortionFixed = checked;
        const int next = !checked ? kCameraStatusVariable
                                  : (m_bDistortionKnown ? kCameraStatusKnown : kCameraStatusConstant);
        ChangeDistortion(device.m_nId, next, k);
        RefreshBound(4000033);
        return;
    }
    // The tick is remembered even while the distortion is free, and takes effect when the fixed
    // box is ticked later.
    m_bDistortionKnown = checked;
    if (m_bDistortionFixed) {
        ChangeDistortion(device.m_nId, checked ? kCameraStatusKnown : kCameraStatusConstant, k);
    }
}

// ---- Shot camera panel ----

void CshotKernel::GetCameraValue(CztDataControl& control) {
    const int id = control.GetId();
    // Ids from 4000069 up belong to GetShotCameraInfo, which can also handle several selected
    // shots. The ids below need exactly one shot with a record at the current frame; otherwise the
    // control is left as it is.
    if (id >= 4000069) {
        GetShotCameraInfo(control);
        return;
    }
    CztDatabase* database = GetDatabase();
    CztShot* shot = SelectedShotCount() == 1 ? FirstSelectedShot() : nullptr;
    CztCamParam record;
    if (shot == nullptr || !shot->m_camera.GetFrameParams(record, database->GetCurrentFrame())) {
        return;
    }
    const int param = control.GetParam();
    // A shot with a non-zero group number shows its rotation, focal, aspect and distortion, but
    // the controls are disabled.
    const bool free = shot->GetGroupNumber() == 0;
    switch (id) {
    case 4000050:
        control.SetEnabled(false);
        if (param >= 0 && param <= 2) {
            // Shows the edit buffer, not the shot's record, so values that have not yet been
            // applied are visible. LoadCameraEdit fills the buffer from the shot.
            control.SetDouble(m_positionBuffer[param]);
        }
        break;
    case 4000051:
        control.SetEnabled(false);
        if (param >= 0 && param <= 1) {
            control.SetDouble(m_principalPointBuffer[param]);
        }
        break;
    case 4000052:
        if (param >= 0 && param <= 8) {
            control.SetDouble(m_rotationBuffer[param]);
        }
        control.SetEnabled(free);
        break;
    case 4000053:
        control.SetDouble(record.focal);
        control.SetEnabled(free);
        break;
    case 4000054:
        if (shot->GetKind() != CztShot::kKindPlanar) {
            control.SetUnhandled(true);
        } else if (shot->GetImageHeight() > 0) {
            // Rescales the focal from the image height to a height of 24: a focal of 2000 with
            // 1080 rows shows about 44.4. SetCameraValue uses the inverse, so the factor must be
            // the same in both places.
            control.SetDouble(record.focal * 24.0 / shot->GetImageHeight());
        }
        break;
    case 4000056:
        control.SetDouble(record.aspect);
        control.SetEnabled(free);
        break;
    case 4000057:
        control.SetDouble(record.disto[0]);
        control.SetEnabled(free);
        break;
    default:
        break;
    }
}

// Edits take one of three routes. Ids from 4000069 up change the depth or a panel setting,
// position, principal point and rotation go only into the edit buffers, and the remaining values
// are put into a copy of the frame's record and applied at once.
void CshotKernel::SetCameraValue(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    const int id = control.GetId();
    if (id >= 4000069) {
        CztShot* shot = SelectedShotCount() == 1 ? FirstSelectedShot() : nullptr;
        if (shot == nullptr) {
            return;
        }
        if (id == 4000069) {
            // The depth is written directly to the shot instead of going through ChangeShotCamera,
            // so the modified mark is set here.
            shot->SetDepth(control.GetDouble());
            MarkModified();
            RefreshBound(4000069);
        } else if (id == 4000078) {
            m_nShotFocalUnit = control.GetInt();
            for (const int refreshed : {4000077, 4000074, 4000075}) {
                RefreshBound(refreshed);
            }
        } else if (id == 4000091) {
            m_nCurrentLocator = control.GetInt();
            // Both controls show values of the current locator's marker, so they are read again
            // once the locator has changed.
            RefreshBound(4000088);
            RefreshBound(4000089);
        }
        return;
    }
    CztShot* shot = SelectedShotCount() == 1 ? FirstSelectedShot() : nullptr;
    CztCamParam record;
    if (shot == nullptr || !shot->m_camera.GetFrameParams(record, database->GetCurrentFrame())) {
        return;
    }
    const int param = control.GetParam();
    const double value = control.GetDouble();
    switch (id) {
    case 4000050:
        if (param >= 0 && param <= 2) {
            // The shot itself is not touched yet; ApplyCameraEdit copies the buffer into the
            // record. The range check keeps the parameter inside the array.
            m_positionBuffer[param] = value;
        }
        break;
    case 4000051:
        if (param >= 0 && param <= 1) {
            m_principalPointBuffer[param] = value;
        }
        break;
    case 4000052:
        if (param >= 0 && param <= 8) {
            m_rotationBuffer[param] = value;
        }
        break;
    case 4000053:
        record.focal = value;
        ApplyCameraRecord(id, shot->m_nId, record);
        break;
    case 4000054:
        // The test is written so that NaN fails it too and is rejected together with zero,
        // negative and tiny values. An accepted 35 with an image height of 1080 is stored as 35 *
        // 1080 / 24 = 1575.
        if (value > 0.0001) {
            record.focal = shot->GetImageHeight() * value / 24.0;
            ApplyCameraRecord(id, shot->m_nId, record);
        } else {
            CztDataRejectedNotifier rejected(control);
            rejected.FormatGreaterThan(Tr("Focal"), 0.0);
            CztNotify(rejected);
        }
        break;
    case 4000056:
        record.aspect = value;
        ApplyCameraRecord(id, shot->m_nId, record);
        break;
    case 4000057:
        record.disto[0] = value;
        // Setting the first coefficient clears the other two, so the record never mixes a new
        // value with older higher terms.
        record.disto[1] = 0.0;
        record.disto[2] = 0.0;
        ApplyCameraRecord(id, shot->m_nId, record);
        break;
    default:
        break;
    }
}

// Stores the record at the current frame of the shot. The change and the refresh that follows
// share one action group, so a return added between the begin and end calls would leave the group
// open.
void CshotKernel::ApplyCameraRecord(int id, std::int32_t shot, const CztCamParam& record) {
    BeginActionGroup(CztString());
    ChangeShotCamera(shot, GetDatabase()->GetCurrentFrame(), record);
    if (id == 4000053 || id == 4000054) {
        RefreshBound(4000055);
    }
    EndActionGroup();
}

// Fills the controls from 4000069 up. With one shot selected they show its values; with several,
// only the cases that use showIfAllAgree can become visible, and only when the shots agree.
void CshotKernel::GetShotCameraInfo(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    const std::vector<std::int32_t> ids = SelectedIds(*database, kKindShot);
    CztShot* first = FirstSelectedShot();
    if (first == nullptr) {
        return;
    }
    // Ids that no longer find a shot are dropped, so the single-shot test below counts real shots,
    // not selected ids.
    std::vector<CztShot*> shots;
    for (const std::int32_t shotId : ids) {
        if (CztShot* shot = database->GetShot(shotId)) {
            shots.push_back(shot);
        }
    }
    const bool one = shots.size() == 1;
    const int frame = database->GetCurrentFrame();
    const int id = control.GetId();
    const bool planar = first->GetKind() == CztShot::kKindPlanar;
    // This is only the default. Cases may hide the control for other shot kinds or show it again
    // when several shots agree.
    control.SetVisible(one);
    CztCamParam record;
    // The result is kept because most cases must leave the control alone without a record, while
    // the angle cases go on with the default record.
    const bool hasRecord = first->m_camera.GetFrameParams(record, frame);

    // A value every selected shot must share; hidden when they differ or one has none.
    auto showIfAllAgree = [&](auto valueOf) {
        // The comparison is exact, with no tolerance: 35.0 and 35.0000001 count as different and
        // hide the control.
        const std::optional<double> value = valueOf(*first);
        for (CztShot* shot : shots) {
            if (!value || valueOf(*shot) != value) {
                control.SetVisible(false);
                return;
            }
        }
        control.SetDouble(*value);
        control.SetChecked(true);
        control.SetVisible(true);
    };
    auto frameValue = [frame](auto read) {
        // Turns a reader of one record value into a function of the shot, and yields no value when
        // the shot has no record at this frame. It captures copies, because the returned function
        // outlives the call that made it.
        return [frame, read](CztShot& shot) -> std::optional<double> {
            CztCamParam r;
            if (!shot.m_camera.GetFrameParams(r, frame)) {
                return std::nullopt;
            }
            return read(shot, r);
        };
    };
    auto shown = [&](double value) {
        control.SetDouble(value);
        control.SetChecked(true);
    };

    switch (id) {
    case 4000069:
        control.SetDouble(first->GetDepth());
        break;
    case 4000070: {
        if (database->IsPanvelDocument()) {
            control.SetVisible(false);
            break;
        }
        auto residual = [database](CztShot& shot) -> std::optional<double> {
            return database->GetMarkerDatabase().AverageResidualOfShot(CztMarkerDatabase::kPlaneCode, 0,
                                                                       shot.m_nId);
        };
        // Several shots show a residual only when it is identical for all of them. A single shot
        // shows its average once it is calibrated; before that the control reads 0 and is
        // disabled.
        if (!one) {
            showIfAllAgree(residual);
        } else if (IsShotCalibrated(*first)) {
            control.SetEnabled(true);
            shown(*residual(*first));
        } else {
            control.SetDouble(0.0);
            control.SetEnabled(false);
        }
        break;
    }
    case 4000071:
    case 4000072:
    case 4000073:
        if (hasRecord) {
            // The three position ids are consecutive, so the offset from 4000071 selects x, y or
            // z.
            shown(record.position[id - 4000071]);
        }
        break;
    case 4000074:
        if (!planar) {
            control.SetVisible(false);
        } else if (hasRecord) {
            shown(record.disto[0]);
        }
        break;
    case 4000075: {
        CztCameraDevice* device = database->GetCameraDevice(first->m_camera.GetCameraDeviceId());
        // The second coefficient is hidden for lens type 49, as in the device panel. A camera
        // without a device still shows it.
        if (!planar || (device != nullptr && device->m_nLensTypeCode == 49)) {
            control.SetVisible(false);
        } else if (hasRecord) {
            shown(record.disto[1]);
            control.SetVisible(true);
        }
        break;
    }
    case 4000076:
        if (hasRecord) {
            shown(record.disto[2]);
        }
        break;
    case 4000077:
        if (!planar) {
            control.SetVisible(false);
        } else {
            const int unit = m_nShotFocalUnit;
            // The shots are compared after conversion, so different pixel focals can agree in
            // millimetres: with a 36 mm film back, 2000 at 1920 pixels wide and 1000 at 960 both
            // give 37.5. With pixels as the unit the same two shots differ, and the control is
            // hidden.
            showIfAllAgree([database, unit](CztShot& shot) -> std::optional<double> {
                return ShotFocalInUnit(*database, shot, unit);
            });
        }
        break;
    case 4000078:
        SetItemValue(control, m_nShotFocalUnit);
        break;
    case 4000079:
        if (!planar) {
            control.SetVisible(false);
        } else {
            control.SetVisible(true);
            FillUnitList(control);
        }
        break;
    case 4000080:
    case 4000081:
    case 4000082:
    case 4000083:
    case 4000084:
        if (!planar) {
            control.SetVisible(false);
        } else if (id == 4000080) {
            showIfAllAgree(frameValue([](CztShot&, const CztCamParam& r) { return r.aspect; }));
        } else if (id == 4000081) {
            // Ids 4000081 and 4000082 show the principal point as a fraction of the image, and the
            // next two show it in pixels. Shots of different sizes can therefore agree in one pair
            // and not in the other.
            showIfAllAgree(frameValue(
                [](CztShot& s, const CztCamParam& r) { return Fraction(r.cx, s.GetImageWidth()); }));
        } else if (id == 4000082) {
            showIfAllAgree(frameValue(
                [](CztShot& s, const CztCamParam& r) { return Fraction(r.cy, s.GetImageHeight()); }));
        } else if (id == 4000083) {
            showIfAllAgree(frameValue([](CztShot&, const CztCamParam& r) { return r.cx; }));
        } else {
            showIfAllAgree(frameValue([](CztShot&, const CztCamParam& r) { return r.cy; }));
        }
        break;
    case 4000085:
    case 4000086:
    case 4000087: {
        // Identity when the frame has no record: the default record's rotation.
        double angles[3];
        ShownAngles(record.rotation.m, angles);
        shown(angles[id - 4000085]);
        break;
    }
    case 4000088:
    case 4000089:
    case 4000090:
    case 4000091:
        GetMarkerValue(control);
        break;
    default:
        break;
    }
}

// Needs a selected shot, since the first one is used without a null check; GetShotCameraInfo
// returns early when there is none.
void CshotKernel::GetMarkerValue(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    CztShot* first = FirstSelectedShot();
    const int id = control.GetId();
    if (id == 4000091) {
        SetItemValue(control, m_nCurrentLocator);
        return;
    }
    if (id == 4000090) {
        control.SetNamedValues();
        CztCombinationIterator it;
        database->GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, first->m_nId, 0);
        // Filling the list also validates the current locator. If it is not among the entries
        // added here, it is reset to -1.
        bool currentListed = false;
        for (; it.IsValid(); it.Next()) {
            // Key 3 is the marker's locator id and becomes the list key, so the chosen key can be
            // stored directly as the current locator. A marker whose locator is not found gets no
            // row and does not keep the current locator alive.
            const std::int32_t locatorId = it.GetKeys()[3];
            if (CztLocator* locator = database->GetLocator(locatorId)) {
                control.AddNamedString(locatorId, locator->m_sName);
                currentListed = currentListed || locatorId == m_nCurrentLocator;
            }
        }
        // The current locator stays while it has a marker in the shot.
        if (!currentListed) {
            m_nCurrentLocator = -1;
        }
        return;
    }
    // The value -1 stands for no current locator; the marker values then stay untouched.
    if (m_nCurrentLocator == -1) {
        return;
    }
    // The marker can be missing although a locator is set, for example when another shot was
    // selected and the list has not been filled again yet.
    const CztMarker* marker = FindMarker(*database, first->m_nId, m_nCurrentLocator);
    if (marker == nullptr) {
        return;
    }
    if (id == 4000089) {
        control.SetDouble(marker->m_dResidual);
        control.SetChecked(true);
        return;
    }
    control.SetVisible(true);
    switch (control.GetParam()) {
    case 0:
        control.SetDouble(marker->m_dX);
        break;
    case 1:
        control.SetDouble(marker->m_dY);
        break;
    case 2:
        // Only a 3D marker has a z value to show. For others this one control is hidden again
        // after being made visible above.
        if (marker->m_b3D) {
            control.SetDouble(marker->m_dZ);
        } else {
            control.SetVisible(false);
            control.SetEnabled(false);
        }
        break;
    default:
        break;
    }
}

// ---- Continuous camera edits ----

void CshotKernel::LoadCameraEdit(int id) {
    // Starts an edit by copying the current frame's values into a buffer: rotation for 4000002,
    // position for 4000003, principal point for any other id. Unless exactly one shot is selected,
    // the buffer keeps its old contents. ApplyCameraEdit has to be called with the same id, or it
    // would write a buffer that was not loaded.
    CztDatabase* database = GetDatabase();
    CztShot* shot = SelectedShotCount() == 1 ? FirstSelectedShot() : nullptr;
    if (shot == nullptr) {
        return;
    }
    const int frame = database->GetCurrentFrame();
    if (id == 4000002) {
        shot->m_camera.GetFrameRotation(m_rotationBuffer, frame);
    } else if (id == 4000003) {
        shot->m_camera.GetFramePosition(m_positionBuffer, frame);
    } else {
        shot->m_camera.GetFramePrincipalPoint(m_principalPointBuffer, frame);
    }
}

// Writes the buffer chosen by the id into the selected shots at the current frame. LoadCameraEdit
// reads from a single shot, but this works on the whole selection, so one set of values can go to
// several shots.
void CshotKernel::ApplyCameraEdit(int id) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    const int frame = database->GetCurrentFrame();
    for (const std::int32_t shotId : SelectedIds(*database, kKindShot)) {
        CztShot* shot = database->GetShot(shotId);
        // The full record is read first and only the edited part is replaced, so focal, distortion
        // and the rest go back unchanged.
        CztCamParam record;
        if (shot == nullptr || !shot->m_camera.GetFrameParams(record, frame)) {
            return;
        }
        if (id == 4000002) {
            // The comparison is exact, so a rotation that equals the stored one causes no
            // ChangeShotCamera call. The position and principal point below are tested the same
            // way.
            if (std::equal(m_rotationBuffer, m_rotationBuffer + 9, record.rotation.m)) {
                return;
            }
            std::copy(m_rotationBuffer, m_rotationBuffer + 9, record.rotation.m);
        } else if (id == 4000003) {
            if (record.position.x == m_positionBuffer[0] && record.position.y == m_positionBuffer[1] &&
                record.position.z == m_positionBuffer[2]) {
                return;
            }
            record.position = {m_positionBuffer[0], m_positionBuffer[1], m_positionBuffer[2]};
        } else {
            if (record.cx == m_principalPointBuffer[0] && record.cy == m_principalPointBuffer[1]) {
                return;
            }
            record.cx = m_principalPointBuffer[0];
            record.cy = m_principalPointBuffer[1];
        }
        ChangeShotCamera(shotId, frame, record);
    }
}
