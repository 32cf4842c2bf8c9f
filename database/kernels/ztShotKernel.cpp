/*
 * Serves the shot panel and its commands, and carries out edits of shots, camera devices and mask
 * contours. Panel values are routed by data id to the overlay, camera, device or shot getters and
 * setters. Edits come in two layers: the recording methods wrap a change in an action and hand it
 * to DoAction, while the direct methods change the database at once and tell listeners or refresh
 * bound controls. The overlay mode and path are a draft held in members: LoadEdit fills it from
 * the shot, the panel alters it, and ApplyEdit turns it into recorded changes.
 */
#include "database/kernels/ztShotKernel.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShotMask.h"
#include "database/kernels/ztContourActions.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztShotActions.h"
#include "database/sequences/ztImageSequence.h"
#include "database/sequences/ztSequenceFileName.h"

#include <QCoreApplication>

#include <cstdint>
#include <vector>

namespace {

// The context name "ztShotKernel" is part of the lookup key, so changing it would lose the
// translations filed under it.
CztString Tr(const char* text) {
    return CztString(QCoreApplication::translate("ztShotKernel", text).toStdU16String());
}

// The number travels as the pointer value itself, widened through intptr_t to pointer size. It is
// a code or an id, so a reader must cast it back and never dereference it.
void SetItemValue(CztDataControl& control, std::int32_t value) {
    control.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

// Copies the ids out first, so that callers can delete or change elements in their loops without
// holding an iterator over the live selection.
std::vector<std::int32_t> SelectedIds(CztDatabase& database, int kind) {
    std::vector<std::int32_t> ids;
    for (CztDequeIterator<int> it = database.GetSelection(kind); !it.IsDone(); it.Next()) {
        ids.push_back(it.Current());
    }
    return ids;
}

bool IsPlanar(const CztShot& shot) { return shot.GetKind() == CztShot::kKindPlanar; }

// Both codes count as panoramic, although MakePanoramicDevice sets 19.
bool IsPanoramicDevice(const CztCameraDevice& device) {
    return device.m_nLensTypeCode == 19 || device.m_nLensTypeCode == 20;
}

// The size the panel shows: a cube panorama stands for its unfolded faces.
void ShownImageSize(CztShot& shot, std::int32_t& width, std::int32_t& height) {
    width = shot.GetImageWidth();
    height = shot.GetImageHeight();
    // Spherical and cylindrical panoramas are one image already and keep their own size, even when
    // the shot is a cubic one.
    if (dynamic_cast<CztCubicShot*>(&shot) != nullptr && shot.GetKind() != CztShot::kKindSpherical &&
        shot.GetKind() != CztShot::kKindCylindrical) {
        // The height must be set first, because it needs the width of a single face. Faces of 1000
        // pixels give a height of 2000 and then a width of 4000; in the other order the height
        // would come out as 8000.
        height = 2 * width;
        width = 4 * width;
    }
}

// Gives the device a square film back with a 90 degree field of view, which is the view of one
// cube face, with no distortion and the principal point in the centre. Earlier lens settings of
// the device are overwritten.
void MakePanoramicDevice(CztCameraDevice& device, std::int32_t width, std::int32_t height) {
    device.SetLensTypeCode(19);
    device.SetFilmBack(kCameraStatusConstant, 32.0, 32.0);
    device.SetFieldOfView(kCameraStatusKnown, 90.0);
    device.SetDistortion(kCameraStatusKnown, 0.0, 0.0, 0.0);
    device.SetImageSize(width, height);
    device.SetPrincipalPointValue(0.5, 0.5);
}

} // namespace

// Gives the one code that equals applying a second transformation after the current one, or -1
// when a code is out of range or the result is not among the six. Quarter turns go through a table
// and flips through bits; both ways cover 0 and 3.
int ZtComposeTransformation(int current, int applied) {
    // The row is the current code and the column the applied one. Two clockwise quarter turns,
    // [1][1], give 3, the half turn; a clockwise and a counterclockwise one, [1][2], give 0.
    static constexpr int kQuarterTurns[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    if (current < 0 || current > 5 || applied < 0 || applied > 5) {
        return -1;
    }
    if (current <= 3 && applied <= 3) {
        return kQuarterTurns[current][applied];
    }
    // 0, 4 (horizontal), 5 (vertical) and 3 (both, the half turn) as two bits that compose by xor.
    static constexpr int kBits[6] = {0, -1, -1, 3, 1, 2};
    // This is kBits read backwards, from bits to code. A horizontal flip (4, bit 1) followed by a
    // vertical one (5, bit 2) gives bits 3 and so code 3, the half turn; 4 followed by 3 gives 1
    // xor 3 = 2, which is code 5.
    static constexpr int kCodes[4] = {0, 4, 5, 3};
    // A quarter turn combined with a flip is a mirrored quarter turn, for which there is no code.
    // For example, 1 with 4 ends here.
    if (kBits[current] < 0 || kBits[applied] < 0) {
        return -1;
    }
    return kCodes[kBits[current] ^ kBits[applied]];
}

// Null covers three cases alike: no shot, a shot without a mask, and a mask of another type.
// Callers need just one test.
CztMaskContour* CshotKernel::ContourMaskOf(CztShot* shot) {
    return shot != nullptr ? dynamic_cast<CztMaskContour*>(shot->GetMask()) : nullptr;
}

void CshotKernel::RegisterCommands() { RegisterIds(4000000, 4000007, 4000008, 4000094, 4000095, 4000107); }

void CshotKernel::MarkModified() {
    if (CztDatabase* database = GetDatabase()) {
        database->SetModified(true);
    }
}

CztShot* CshotKernel::FirstSelectedShot() {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return nullptr;
    }
    // The first id in the selection's own order stands for the whole selection wherever the panel
    // shows a single value.
    CztDequeIterator<int> it = database->GetSelection(kKindShot);
    return it.IsDone() ? nullptr : database->GetShot(it.Current());
}

int CshotKernel::SelectedShotCount() {
    CztDatabase* database = GetDatabase();
    return database != nullptr ? database->GetSelection(kKindShot).Count() : 0;
}

// Shots are uniform when they share the image size and are either all planar or all not planar;
// two different panorama kinds still count as uniform. An empty selection is not uniform, so a
// true result also promises that there is a first shot.
bool CshotKernel::IsSelectionUniform() {
    CztDatabase* database = GetDatabase();
    CztShot* first = FirstSelectedShot();
    if (first == nullptr) {
        return false;
    }
    const std::int32_t width = first->GetImageWidth();
    const std::int32_t height = first->GetImageHeight();
    for (const std::int32_t id : SelectedIds(*database, kKindShot)) {
        CztShot* shot = database->GetShot(id);
        if (shot == nullptr || shot->GetImageWidth() != width || shot->GetImageHeight() != height ||
            IsPlanar(*shot) != IsPlanar(*first)) {
            return false;
        }
    }
    return true;
}

// ---- Data ids ----

namespace {

// The panel whose getter and setter answer a data id: the overlay ids, the shot camera panel,
// the camera device panel, or the shot-level ids.
enum class ValuePanel { Overlay, Camera, Device, Shot };

// Overlay ids are matched before the ranges. An id in a gap between the ranges, such as 4000060,
// falls through to the shot panel, whose switches ignore ids they do not know.
ValuePanel PanelOfId(int id) {
    if (id == CshotKernel::kOverlayModeId || id == CshotKernel::kOverlayPathId) {
        return ValuePanel::Overlay;
    }
    if ((id >= 4000050 && id <= 4000057) || (id >= 4000069 && id <= 4000091)) {
        return ValuePanel::Camera;
    }
    if (id >= 4000015 && id <= 4000047) {
        return ValuePanel::Device;
    }
    return ValuePanel::Shot;
}

// The panels answer only while a shot or a camera device is selected.
bool HasPanelSelection(const CztDatabase* database) {
    return database != nullptr &&
           (database->HasSelection(kKindShot) || database->HasSelection(kKindCameraDevice));
}

} // namespace

void CshotKernel::SetValue(CztDataControl& control) {
    // Without a selection the control is left untouched. This test also lets the setters behind it
    // use the database without checking it again.
    if (!HasPanelSelection(GetDatabase())) {
        return;
    }
    switch (PanelOfId(control.GetId())) {
    case ValuePanel::Overlay:
        SetOverlayValue(control);
        break;
    case ValuePanel::Camera:
        SetCameraValue(control);
        break;
    case ValuePanel::Device:
        SetDeviceValue(control);
        break;
    case ValuePanel::Shot:
        SetShotValue(control);
        break;
    }
}

void CshotKernel::GetValue(CztDataControl& control) {
    if (!HasPanelSelection(GetDatabase())) {
        return;
    }
    switch (PanelOfId(control.GetId())) {
    case ValuePanel::Overlay:
        GetOverlayValue(control);
        break;
    case ValuePanel::Camera:
        GetCameraValue(control);
        break;
    case ValuePanel::Device:
        GetDeviceValue(control);
        break;
    case ValuePanel::Shot:
        GetShotValue(control);
        break;
    }
}

void CshotKernel::GetShotValue(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    const int id = control.GetId();
    CztShot* first = FirstSelectedShot();
    // This id and the list below are answered before the test for a shot, because the panel is
    // also active when just a camera device is selected. Without a shot the id is -1.
    if (id == kShotElementId) {
        control.SetInt(first != nullptr ? first->m_nId : -1);
        return;
    }
    if (id == kTransformationListId) {
        static const char16_t* const kItems[6] = {
            u"0°", u"90° CW", u"90° CCW", u"180°", u"Flip Horizontally", u"Flip vertically"};
        control.SetNamedValues();
        // The item index is the transformation code itself, so the order of the labels must match
        // the codes that ZtComposeTransformation uses.
        for (int i = 0; i < 6; ++i) {
            control.AddNamedString(i, CztString(kItems[i]));
        }
        return;
    }
    if (first == nullptr) {
        return;
    }
    const int count = SelectedShotCount();
    // This is the default for the cases below: a value is visible for a single shot. Several cases
    // override it, for example the name, which stays visible for many shots and shows the first
    // one's.
    control.SetVisible(count == 1);
    switch (id) {
    case kImageWidthId:
    case kImageHeightId:
        // Several shots can share one size display as long as they agree; the size is then taken
        // from the first shot.
        if (IsSelectionUniform()) {
            std::int32_t width = 0;
            std::int32_t height = 0;
            ShownImageSize(*first, width, height);
            control.SetInt(id == kImageWidthId ? width : height);
            control.SetVisible(true);
            control.SetChecked(true);
        } else {
            control.SetVisible(false);
        }
        break;
    case kImageAspectId:
        control.SetDouble(first->GetImageAspect());
        break;
    case kTransformationId:
        SetItemValue(control, first->GetTransformation());
        break;
    case kImagePathId:
        if (count == 1) {
            control.SetText(first->GetImagePath());
            control.SetChecked(true);
            control.SetVisible(true);
        } else {
            control.SetVisible(false);
        }
        break;
    case kShotNameId:
        control.SetText(first->m_sName);
        control.SetVisible(true);
        break;
    case kShotEnabledId:
        if (database->IsPanvelDocument()) {
            control.SetVisible(false);
        } else {
            control.SetBool(first->IsEnabled());
            control.SetVisible(true);
        }
        break;
    case kShotDeviceId:
    case kDeviceCandidatesId:
        // One device is offered for the whole selection, and AssignCameraDevice gives it the first
        // shot's image size, so shots that differ in size or planarity get no choice here.
        if (!IsSelectionUniform() || database->IsPanvelDocument()) {
            control.SetVisible(false);
        } else if (id == kShotDeviceId) {
            SetItemValue(control, first->m_camera.GetCameraDeviceId());
            control.SetVisible(true);
        } else {
            FillDeviceCandidates(control);
            control.SetVisible(true);
        }
        break;
    default:
        break;
    }
}

void CshotKernel::SetShotValue(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    if (FirstSelectedShot() == nullptr) {
        return;
    }
    switch (control.GetId()) {
    case kTransformationId:
        RotateSelectedShots(control.GetInt());
        break;
    case kShotNameId:
        // All selected shots receive the same name, one rename per shot.
        for (const std::int32_t id : SelectedIds(*database, kKindShot)) {
            RenameElement(id, control.GetText());
        }
        break;
    case kShotEnabledId:
        // The flag is written straight to the shots and no action is recorded, so the document has
        // to be marked as modified by hand afterwards.
        for (const std::int32_t id : SelectedIds(*database, kKindShot)) {
            if (CztShot* shot = database->GetShot(id)) {
                shot->SetEnabled(control.GetBool());
            }
        }
        MarkModified();
        break;
    case kShotDeviceId:
        AssignCameraDevice(control.GetInt());
        break;
    default:
        break;
    }
}

// Fits the device to the first selected shot and then binds all selected shots to it. GetShotValue
// hides the control unless the selection is uniform, which is what makes the first shot a fair
// model for the rest. An unknown device id changes nothing.
void CshotKernel::AssignCameraDevice(std::int32_t deviceId) {
    CztDatabase* database = GetDatabase();
    CztCameraDevice* device = database->GetCameraDevice(deviceId);
    CztShot* first = FirstSelectedShot();
    if (device == nullptr || first == nullptr) {
        return;
    }
    const std::int32_t width = first->GetImageWidth();
    const std::int32_t height = first->GetImageHeight();
    device->SetImageSize(width, height);
    // The ratio divides by the height, so a shot without an image size leaves the film back as it
    // is.
    if (width > 0 && height > 0) {
        // The edge is the film height, chosen so that the film keeps the image's proportions. An
        // image of 6000 by 4000 gives 24 * 6000 / 4000, so 36 by 24; one of 4000 by 6000 gives 36
        // * 4000 / 6000, so 24 by 36. A square image takes 36 by 36. The edge is a double, so
        // nothing is cut off by integer division.
        const double edge = height < width ? 24.0 : 36.0;
        device->SetFilmBack(device->m_nFilmBackStatus, edge * width / height, edge);
    }
    // This has to follow the film back step, because a panorama replaces that film back with the
    // fixed square one.
    if (!IsPlanar(*first)) {
        MakePanoramicDevice(*device, width, height);
    }
    for (const std::int32_t id : SelectedIds(*database, kKindShot)) {
        if (CztShot* shot = database->GetShot(id)) {
            shot->m_camera.SetCameraDeviceId(deviceId);
        }
    }
    MarkModified();
}

void CshotKernel::FillDeviceCandidates(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    CztShot* first = FirstSelectedShot();
    // The first shot is used without a test: GetShotValue gets here after IsSelectionUniform has
    // returned true, which needs a shot. Another caller must make sure of the same.
    const std::int32_t width = first->GetImageWidth();
    const std::int32_t height = first->GetImageHeight();
    control.SetNamedValues();
    for (CztMapIterator<CztCameraDevice*> it = database->GetCameraDevices(); !it.IsDone(); it.Next()) {
        CztCameraDevice* device = it.Current();
        // A device without an image size has not been fitted to a picture yet, so it is offered
        // for planar shots and panoramas alike.
        bool candidate = device->m_nImageWidth == 0 || device->m_nImageHeight == 0;
        // A device with a size must match the shot in being panoramic or not. It is then offered
        // if the size is equal, or if no shot uses it. A device in use at another size stays out,
        // since assigning it would overwrite the size its shots rely on.
        if (!candidate && IsPanoramicDevice(*device) == !IsPlanar(*first)) {
            candidate = (device->m_nImageWidth == width && device->m_nImageHeight == height) ||
                        FindShotOfDevice(device->m_nId) == nullptr;
        }
        if (candidate) {
            control.AddNamedString(device->m_nId, device->m_sName);
        }
    }
}

// Walks through all shots without stopping, so the last match wins when several shots share the
// device. FillDeviceCandidates tests the result just for null.
CztShot* CshotKernel::FindShotOfDevice(std::int32_t device) {
    CztShot* found = nullptr;
    if (CztDatabase* database = GetDatabase()) {
        for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
            if (it.Current()->m_camera.GetCameraDeviceId() == device) {
                found = it.Current();
            }
        }
    }
    return found;
}

// ---- Overlay panel ----

void CshotKernel::GetOverlayValue(CztDataControl& control) {
    // The draft belongs to one shot, so with none or several selected the control is not filled.
    if (SelectedShotCount() != 1) {
        return;
    }
    CztShot* shot = FirstSelectedShot();
    if (control.GetId() == kOverlayModeId) {
        SetItemValue(control, m_nOverlayMode);
        // The control's parameter is the mode that its item stands for, as SetOverlayValue shows.
        // For a shot with a group number other than 0, the items for modes 2 and 3 are disabled.
        if (shot->GetGroupNumber() != 0 && (control.GetParam() == 2 || control.GetParam() == 3)) {
            control.SetEnabled(false);
        }
    } else {
        // The path matters in mode 1, so the field is open for editing in that mode alone.
        control.SetEnabled(m_nOverlayMode == 1);
        // The placeholder is shown in the control while the member stays empty, which the check in
        // ApplyEdit depends on.
        control.SetText(m_sOverlayPath.IsEmpty() ? Tr("[UNDEFINED]") : m_sOverlayPath);
    }
}

void CshotKernel::SetOverlayValue(CztDataControl& control) {
    if (control.GetId() == kOverlayModeId) {
        m_nOverlayMode = control.GetParam();
        // The path field is enabled according to the mode, so it has to be read again after the
        // mode changes.
        RefreshBound(kOverlayPathId);
    } else {
        m_sOverlayPath = control.GetText();
    }
}

// Starts an edit by copying the shot's current overlay into the draft. Ids 4000002 to 4000004
// belong to the camera edits and are passed on. With several shots selected the draft keeps its
// former content.
void CshotKernel::LoadEdit(int id) {
    if (id >= 4000002 && id <= 4000004) {
        LoadCameraEdit(id);
        return;
    }
    if (id != kOverlayEditId || SelectedShotCount() != 1) {
        return;
    }
    CztShot* shot = FirstSelectedShot();
    m_nOverlayMode = shot->GetSecondSourceRule();
    m_sOverlayPath = shot->GetSecondSourcePath();
}

// Ends an edit by recording the overlay draft through ChangeOverlay, with one action per shot. The
// shot itself is not touched here.
void CshotKernel::ApplyEdit(int id) {
    if (id >= 4000002 && id <= 4000004) {
        ApplyCameraEdit(id);
        return;
    }
    CztDatabase* database = GetDatabase();
    if (id != kOverlayEditId || database == nullptr) {
        return;
    }
    for (const std::int32_t shotId : SelectedIds(*database, kKindShot)) {
        CztShot* shot = database->GetShot(shotId);
        if (shot == nullptr || (shot->GetSecondSourceRule() == m_nOverlayMode &&
                                shot->GetSecondSourcePath() == m_sOverlayPath)) {
            return;
        }
        // Mode 1 takes its overlay from a file, so an empty path cannot be applied. The user is
        // warned and nothing is recorded for this shot.
        if (m_nOverlayMode == 1 && m_sOverlayPath.IsEmpty()) {
            CztMessagePromptNotifier prompt;
            prompt.m_sText = Tr("Inconsistent Overlay Data");
            prompt.m_nKind = CztMessagePromptNotifier::kWarning;
            CztNotify(prompt);
            return;
        }
        ChangeOverlay(shotId, m_nOverlayMode, m_sOverlayPath);
    }
}

// ---- Commands ----

std::set<std::int32_t> CshotKernel::SelectedMaskContours(std::int32_t& shotId) {
    std::set<std::int32_t> ids;
    CztDatabase* database = GetDatabase();
    CztShot* shot = FirstSelectedShot();
    // Contours are picked on one shot's mask, so a selection of several shots counts as having no
    // mask and gives an empty set.
    CztMaskContour* mask = SelectedShotCount() == 1 ? ContourMaskOf(shot) : nullptr;
    if (mask == nullptr) {
        return ids;
    }
    // The id is written only when a contour mask exists; otherwise the caller's value stays. Both
    // callers start from -1.
    shotId = shot->m_nId;
    // Only contours listed for the current frame count. A selected contour of another frame is
    // left out, so the remove command cannot reach it.
    if (const CztMaskContour::ContourMap* contours = mask->FindFrameContours(database->GetCurrentFrame())) {
        for (const auto& [id, contour] : *contours) {
            if (database->IsSelected(id)) {
                ids.insert(id);
            }
        }
    }
    return ids;
}

// Sets the enabled and checked state of a command before it is shown. Ids it does not handle are
// left as they are.
void CshotKernel::UpdateCommand(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    const int id = control.GetId();
    if (id == kDeleteShotsCommand) {
        bool enabled = false;
        for (const std::int32_t shotId : SelectedIds(*database, kKindShot)) {
            CztShot* shot = database->GetShot(shotId);
            // One selected shot with group number 0 is enough to enable the command.
            enabled = enabled || (shot != nullptr && shot->GetGroupNumber() == 0);
        }
        control.SetEnabled(enabled);
    } else if (id == kReloadImagesCommand) {
        control.SetEnabled(true);
    } else if (id >= kFirstRotateCommand && id <= kLastRotateCommand) {
        const std::vector<std::int32_t> ids = SelectedIds(*database, kKindShot);
        // Starting from a non-empty selection keeps the mark off when there is nothing to compare.
        // The command for code 3 is checked only if all selected shots have code 3; one shot with
        // another code clears it.
        bool same = !ids.empty();
        for (const std::int32_t shotId : ids) {
            CztShot* shot = database->GetShot(shotId);
            same = same && shot != nullptr && shot->GetTransformation() == id - kFirstRotateCommand;
        }
        control.SetEnabled(!ids.empty());
        control.SetChecked(same);
    } else if (id == kRemoveMaskContoursCommand) {
        std::int32_t shot = -1;
        control.SetEnabled(!SelectedMaskContours(shot).empty());
    }
}

void CshotKernel::Execute(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    const int id = control.GetId();
    if (id == kDeleteShotsCommand) {
        DeleteSelectedShots();
    } else if (id == kReloadImagesCommand) {
        for (const std::int32_t shotId : SelectedIds(*database, kKindShot)) {
            if (CztShot* shot = database->GetShot(shotId)) {
                // The flush comes before the reload because CheckShotImage accepts a shot as soon
                // as GetImage returns an image, and it would then look no further.
                if (CztImageSequence* source = shot->GetImageSource()) {
                    source->Flush(true);
                }
                ReloadShotImage(shot);
            }
        }
    } else if (id >= kFirstRotateCommand && id <= kLastRotateCommand) {
        // The ids are collected before the rotation and moved into one notification after it, so
        // listeners hear of the whole batch when all codes are final. The list also names shots
        // whose code did not change. It must not be used after the move.
        std::vector<std::int32_t> ids = SelectedIds(*database, kKindShot);
        RotateSelectedShots(id - kFirstRotateCommand);
        CztShotsTransformChangeNotifier notifier(std::move(ids));
        CztNotify(notifier);
    } else if (id == kRemoveMaskContoursCommand) {
        std::int32_t shot = -1;
        const std::set<std::int32_t> ids = SelectedMaskContours(shot);
        if (!ids.empty()) {
            RemoveContours(shot, database->GetCurrentFrame(), ids);
        }
    }
}

// ---- Recording operations ----

std::int32_t CshotKernel::AddShot(std::unique_ptr<CztShot> shot) {
    // Without a shot or a database nothing is recorded and the result is -1. Otherwise the shot
    // moves into the action, so the caller no longer owns it, and the id is read back once the
    // action has run.
    if (!shot || GetDatabase() == nullptr) {
        return -1;
    }
    // A recorded action stays in the history at least until the next one, so it can be read here.
    auto* action = new CshotAddShotAction(std::move(shot));
    DoAction(action, false);
    return action->GetId();
}

void CshotKernel::DeleteShot(std::int32_t id) { DoAction(new CshotDeleteShotAction(id), false); }

std::int32_t CshotKernel::AddCameraDevice(std::unique_ptr<CztCameraDevice> device) {
    if (!device || GetDatabase() == nullptr) {
        return -1;
    }
    auto* action = new CshotAddCameraDeviceAction(std::move(device));
    DoAction(action, false);
    return action->GetId();
}

void CshotKernel::DeleteCameraDevice(std::int32_t id) {
    DoAction(new CshotDeleteCameraDeviceAction(id), false);
}

// The action takes a list of shot and record pairs, and this call passes a list with a single
// pair.
void CshotKernel::ChangeShotCamera(std::int32_t shot, int frame, const CztCamParam& record) {
    DoAction(new CshotChangeCameraAction(frame, {{shot, record}}), false);
}

void CshotKernel::ChangeOverlay(std::int32_t shot, int mode, const CztString& path) {
    DoAction(new CshotChangeOverlayAction(shot, mode, path), false);
}

void CshotKernel::ChangeTransformation(std::int32_t shot, int code) {
    DoAction(new CshotChangeTransformationAction(shot, code), false);
}

void CshotKernel::RotateSelectedShots(int applied) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    // The group makes one step titled for the user out of the separate changes, however many shots
    // are turned.
    BeginActionGroup(Tr("Image Transformation Change"));
    for (const std::int32_t id : SelectedIds(*database, kKindShot)) {
        CztShot* shot = database->GetShot(id);
        // The applied code comes on top of each shot's present one: a shot at 1 turned by 1 goes
        // to 3, while a flipped shot at 4 turned by 1 gives -1 and is left alone. A missing shot
        // also gives -1, and the test below checks that before it uses the shot.
        const int code = shot != nullptr ? ZtComposeTransformation(shot->GetTransformation(), applied) : -1;
        // Nothing to record where the code stays, or where the result has no code.
        if (code != -1 && code != shot->GetTransformation()) {
            ChangeTransformation(id, code);
        }
    }
    EndActionGroup();
}

void CshotKernel::DeleteSelectedShots() {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    const std::vector<std::int32_t> selected = SelectedIds(*database, kKindShot);
    // The set removes duplicate ids, so no shot is deleted twice, and the deletions run in
    // ascending id order.
    const std::set<std::int32_t> ids(selected.begin(), selected.end());
    // Leaving before the group opens keeps an empty "Delete shot" step from being started.
    if (ids.empty()) {
        return;
    }
    BeginActionGroup(Tr("Delete shot"));
    for (const std::int32_t id : ids) {
        DeleteShot(id);
    }
    EndActionGroup();
}

void CshotKernel::ChangeFilmBack(std::int32_t device, int status, double width, double height) {
    DoAction(new CshotChangeFilmBackInfoAction(device, status, width, height), false);
}

void CshotKernel::ChangeFocal(std::int32_t device, int status, double fieldOfView) {
    DoAction(new CshotChangeFocalInfoAction(device, status, fieldOfView), false);
}

void CshotKernel::ChangeDistortionType(std::int32_t device, int code) {
    DoAction(new CshotChangeDistoTypeAction(device, code), false);
}

// The parameter is a plain pointer despite its array form, so the compiler does not check the
// length. Callers must supply three values, the number SetDistortion reads.
void CshotKernel::ChangeDistortion(std::int32_t device, int status, const double coefficients[3]) {
    DoAction(new CshotChangeDistoInfoAction(device, status, coefficients), false);
}

void CshotKernel::ChangePrincipalPoint(std::int32_t device, int status, double x, double y) {
    DoAction(new CshotChangePPointInfoAction(device, status, x, y), false);
}

void CshotKernel::ChangeImageSize(std::int32_t device, int width, int height) {
    DoAction(new CshotChangeScanInfoAction(device, width, height), false);
}

// ---- Direct operations ----

std::int32_t CshotKernel::InsertShot(std::unique_ptr<CztShot>& shot, std::int32_t id) {
    // The caller's pointer is emptied only on success. On -1 the shot still belongs to the caller,
    // who can try again or drop it.
    CztDatabase* database = GetDatabase();
    if (database == nullptr || !shot) {
        return -1;
    }
    // An id of -1 asks the database to choose a new one. Another id puts the shot under exactly
    // that number, so a shot taken out with ReleaseShot can return to its old id.
    if (id == -1) {
        id = database->AddShot(shot.get(), true);
        if (id == -1) {
            return -1;
        }
    } else if (!database->AddShotWithId(shot.get(), id, true)) {
        return -1;
    }
    (void)shot.release(); // the database owns it now
    // Listeners are told once the database holds the shot, so they can look it up by the id they
    // receive.
    CztAddShotNotifier notifier(id);
    CztNotify(notifier);
    return id;
}

// Takes the shot out of the database and hands ownership to the caller; dropping the result
// destroys the shot. An unknown id gives null and no notification. The result can go back in
// through InsertShot.
std::unique_ptr<CztShot> CshotKernel::ReleaseShot(std::int32_t id) {
    CztDatabase* database = GetDatabase();
    std::unique_ptr<CztShot> shot(database != nullptr ? database->RemoveShot(id, true) : nullptr);
    if (shot) {
        CztReleaseShotNotifier notifier(id);
        CztNotify(notifier);
    }
    return shot;
}

std::int32_t CshotKernel::InsertCameraDevice(std::unique_ptr<CztCameraDevice>& device, std::int32_t id) {
    CztDatabase* database = GetDatabase();
    // Ownership works as in InsertShot: on -1 the device stays with the caller.
    if (database == nullptr || !device) {
        return -1;
    }
    if (id == -1) {
        id = database->AddCameraDevice(device.get(), true);
        if (id == -1) {
            return -1;
        }
    } else if (!database->AddCameraDeviceWithId(device.get(), id, true)) {
        return -1;
    }
    (void)device.release(); // the database owns it now
    CztAddCameraDeviceNotifier notifier(id);
    CztNotify(notifier);
    return id;
}

std::unique_ptr<CztCameraDevice> CshotKernel::ReleaseCameraDevice(std::int32_t id) {
    CztDatabase* database = GetDatabase();
    std::unique_ptr<CztCameraDevice> device(database != nullptr ? database->RemoveCameraDevice(id, true)
                                                                : nullptr);
    // The notification follows the removal and is sent only if a device was really taken out.
    if (device) {
        CztReleaseCameraDeviceNotifier notifier(id);
        CztNotify(notifier);
    }
    return device;
}

void CshotKernel::SetOverlay(std::int32_t shotId, int mode, const CztString& path) {
    CztDatabase* database = GetDatabase();
    CztShot* shot = database != nullptr ? database->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return;
    }
    shot->SetSecondSourceRule(mode);
    shot->SetSecondSourcePath(path);
    // Both fields are refreshed, because the path field's enabled state depends on the mode.
    RefreshBound(kOverlayModeId);
    RefreshBound(kOverlayPathId);
    MarkModified();
}

void CshotKernel::SetTransformation(std::int32_t shotId, int code) {
    CztDatabase* database = GetDatabase();
    CztShot* shot = database != nullptr ? database->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return;
    }
    // The notifier takes the old code, so it must be built before the shot changes, and it is sent
    // last, when the shot already carries the new code. Listeners can then compare the two.
    CztShotTransformationChangeNotifier notifier(shotId, shot->GetTransformation());
    shot->SetTransformation(code);
    MarkModified();
    CztNotify(notifier);
}

void CshotKernel::SetShotCamera(std::int32_t shotId, int frame, const CztCamParam& record) {
    CztDatabase* database = GetDatabase();
    CztShot* shot = database != nullptr ? database->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return;
    }
    // The document counts as modified only if the camera reports a change. The controls below are
    // refreshed in either case.
    if (shot->m_camera.SetFrameParams(record, frame)) {
        MarkModified();
    }
    for (const int id : {4000050, 4000051, 4000052, 4000053, 4000054, 4000056, 4000057}) {
        RefreshBound(id);
    }
    CztShotCameraChangeNotifier notifier(0);
    CztNotify(notifier);
}

namespace {

template <typename Change>
bool ChangeDevice(CztDatabase* database, std::int32_t id, Change change) {
    // Shared frame for the device setters: look up the device, apply the change, mark the
    // document. A false result means that no such device exists, and the callers then skip their
    // refresh. A device that was found implies a database, so the pointer needs no second test.
    CztCameraDevice* device = database != nullptr ? database->GetCameraDevice(id) : nullptr;
    if (device == nullptr) {
        return false;
    }
    change(*device);
    database->SetModified(true);
    return true;
}

// SetDistortionType and SetDistortion both refresh this list, so a control that depends on the
// distortion has to be added in one place.
constexpr int kDistortionIds[] = {4000031, 4000028, 4000035, 4000036, 4000037,
                                  4000041, 4000034, 4000038, 4000039};

} // namespace

void CshotKernel::SetFilmBack(std::int32_t device, int status, double width, double height) {
    // The lambda captures the arguments by reference, which holds because ChangeDevice runs it
    // before returning and does not keep it.
    if (ChangeDevice(GetDatabase(), device,
                     [&](CztCameraDevice& d) { d.SetFilmBack(status, width, height); })) {
        for (const int id : {4000015, 4000017, 4000018, 4000019}) {
            RefreshBound(id);
        }
    }
}

void CshotKernel::SetFocal(std::int32_t device, int status, double fieldOfView) {
    if (ChangeDevice(GetDatabase(), device,
                     [&](CztCameraDevice& d) { d.SetFieldOfView(status, fieldOfView); })) {
        for (const int id : {4000021, 4000022, 4000023, 4000026, 4000027}) {
            RefreshBound(id);
        }
    }
}

void CshotKernel::SetDistortionType(std::int32_t device, int code) {
    // The distortion type is stored as the lens type code, the same field that IsPanoramicDevice
    // reads. Setting 19 or 20 therefore also moves the device to the panoramic side in
    // FillDeviceCandidates.
    if (ChangeDevice(GetDatabase(), device, [&](CztCameraDevice& d) { d.SetLensTypeCode(code); })) {
        for (const int id : kDistortionIds) {
            RefreshBound(id);
        }
    }
}

void CshotKernel::SetDistortion(std::int32_t device, int status, const double coefficients[3]) {
    if (ChangeDevice(GetDatabase(), device, [&](CztCameraDevice& d) {
            d.SetDistortion(status, coefficients[0], coefficients[1], coefficients[2]);
        })) {
        for (const int id : kDistortionIds) {
            RefreshBound(id);
        }
    }
}

void CshotKernel::SetPrincipalPoint(std::int32_t device, int status, double x, double y) {
    if (ChangeDevice(GetDatabase(), device, [&](CztCameraDevice& d) { d.SetPrincipalPoint(status, x, y); })) {
        for (const int id : {4000043, 4000044, 4000045}) {
            RefreshBound(id);
        }
    }
}

void CshotKernel::SetImageSize(std::int32_t device, int width, int height) {
    // Changes the pixel size and makes no call to set the film back, unlike AssignCameraDevice,
    // which does both.
    if (ChangeDevice(GetDatabase(), device, [&](CztCameraDevice& d) { d.SetImageSize(width, height); })) {
        RefreshBound(4000046);
        RefreshBound(4000047);
    }
}

// True means there is nothing to replace: the shot has no source, or its image loads. False means
// the image is missing; the path is then the user's pick, or empty if none was made.
bool CshotKernel::CheckShotImage(CztShot* shot, CztString& path) {
    path = shot->GetImagePath();
    if (shot->GetImageSource() == nullptr || shot->GetImage(-1) != nullptr) {
        return true;
    }
    // The path names its frame by at most one integer conversion; any other "%" is part of the name.
    CztString expected = ZtFrameFileName(shot->GetCurrentFrame(), shot->GetImagePath(), shot->GetFirstFrame(),
                                         shot->GetLastFrame(), shot->GetFrameStep());
    // When no frame name can be built, the user is shown the path as the shot stores it.
    if (expected.IsEmpty()) {
        expected = shot->GetImagePath();
    }
    CztShotNotFoundNotifier notifier(expected);
    CztNotify(notifier);
    path = notifier.m_nLocated != 0 ? notifier.m_sPath : CztString();
    return false;
}

// Returns true when the shot needs no new file or shows an image after being bound to the picked
// one. The user is asked inside CheckShotImage, so this call can wait for an answer.
bool CshotKernel::ReloadShotImage(CztShot* shot) {
    if (shot == nullptr) {
        return false;
    }
    CztString path;
    if (CheckShotImage(shot, path)) {
        return true;
    }
    if (path.IsEmpty()) {
        return false;
    }
    CztShotSource source;
    source.path = path;
    // Everything except the path is copied from the shot, so its kind, frame range and current
    // frame survive the change of file.
    source.kind = shot->GetKind();
    source.first = shot->GetFirstFrame();
    source.last = shot->GetLastFrame();
    source.step = shot->GetFrameStep();
    source.current = shot->GetCurrentFrame();
    source.sequence = shot->IsSequence();
    shot->SetImageSource(source);
    // The stored path has changed even if the new file turns out to be unreadable, so the document
    // is marked before the image is tested.
    MarkModified();
    if (shot->GetImage(-1) == nullptr) {
        return false;
    }
    // Listeners hear of the new source only when it delivers an image.
    CztShotSequenceChangeNotifier notifier(shot->m_nId);
    CztNotify(notifier);
    return true;
}

// ---- Mask contours ----

std::unique_ptr<CztPolygon2D> CshotKernel::RemoveContourFromShot(std::int32_t shotId, int frame,
                                                                 std::int32_t id) {
    // Takes a contour out of both places that know it, the editor's elements and the mask's list
    // for the frame, and gives it to the caller. Null means that neither was changed by this
    // method.
    CztDatabase* database = GetDatabase();
    CztMaskContour* mask = ContourMaskOf(database != nullptr ? database->GetShot(shotId) : nullptr);
    const CztMaskContour::ContourMap* contours = mask != nullptr ? mask->FindFrameContours(frame) : nullptr;
    // A contour that the frame does not list stays: removing it would leave the mask pointing at it.
    if (contours == nullptr || contours->count(id) == 0) {
        return nullptr;
    }
    // The element goes first and the mask entry second, so a failure here leaves the mask's list
    // complete.
    std::unique_ptr<CztPolygon2D> contour = RemoveContour(id);
    if (!contour) {
        return nullptr;
    }
    mask->RemoveContour(id, frame);
    CshotPolygon2DNotifier notifier;
    CztNotify(notifier);
    return contour;
}

std::int32_t CshotKernel::AddContourToShot(std::int32_t shotId, int frame,
                                           std::unique_ptr<CztPolygon2D>& contour, std::int32_t id) {
    CztDatabase* database = GetDatabase();
    CztMaskContour* mask = ContourMaskOf(database != nullptr ? database->GetShot(shotId) : nullptr);
    // Without a contour mask the contour would be an element that no mask shows.
    if (mask == nullptr || !contour) {
        return -1;
    }
    // The plain pointer is saved first, because AddContour may empty the caller's pointer while
    // the mask still needs the address.
    CztPolygon2D* added = contour.get();
    id = AddContour(contour, id);
    // If the editor refuses the contour, the mask is not touched and no notification goes out.
    if (id == -1) {
        return -1;
    }
    mask->AddContour(added, id, frame);
    CshotPolygon2DNotifier notifier;
    CztNotify(notifier);
    return id;
}

void CshotKernel::SetContours(const Snapshots& snapshots) {
    // The base class does the edit, and this override adds the notification. Calling the base
    // version directly would leave listeners with the old outline. SetNodes and InsertNode follow
    // the same pattern.
    Editor::SetContours(snapshots);
    CshotPolygon2DNotifier notifier;
    CztNotify(notifier);
}

void CshotKernel::SetNodes(std::int32_t id, const std::map<int, CztVect2<double>>& points) {
    Editor::SetNodes(id, points);
    CshotPolygon2DNotifier notifier;
    CztNotify(notifier);
}

void CshotKernel::InsertNode(std::int32_t id, const NodeIterator& at, const CztVect2<double>& point) {
    Editor::InsertNode(id, at, point);
    CshotPolygon2DNotifier notifier;
    CztNotify(notifier);
}

CztPolygon2D* CshotKernel::DeleteNodes(std::int32_t id, const NodeList* nodes) {
    // The reduced copy is made before anything is removed, so a request that yields no copy leaves
    // the contour in place.
    std::unique_ptr<CztPolygon2D> reduced = ReducedCopy(id, nodes);
    if (!reduced || SelectedShotCount() != 1) {
        return nullptr;
    }
    CztShot* shot = FirstSelectedShot();
    CztMaskContour* mask = ContourMaskOf(shot);
    if (mask == nullptr) {
        return nullptr;
    }
    // The frame that holds the contour (frame 0 when none does), so that no frame keeps the old one.
    int frame = 0;
    for (const auto& [f, contours] : mask->GetFrames()) {
        if (contours.count(id) != 0) {
            frame = f;
            break;
        }
    }
    // The old contour must go first, because the copy takes over its id. The returned owner is
    // dropped at once, which destroys the old contour, so pointers to it end here. If no frame
    // lists the id, the call fails on frame 0 and nothing changes.
    if (!RemoveContourFromShot(shot->m_nId, frame, id)) {
        return nullptr;
    }
    // The address is kept because ownership leaves this method in the next call. The caller
    // receives a pointer to look at, not to delete.
    CztPolygon2D* result = reduced.get();
    if (AddContourToShot(shot->m_nId, frame, reduced, id) == -1) {
        return nullptr;
    }
    CshotPolygon2DNotifier notifier;
    CztNotify(notifier);
    return result;
}

// The contour moves into the action, and its id is asked for after DoAction has run. There is no
// check for a null contour here, unlike in AddShot, so the caller must pass a real one.
std::int32_t CshotKernel::CreateContour(std::int32_t shot, int frame, std::unique_ptr<CztPolygon2D> contour) {
    auto* action = new CshotCreateContourAction<CztPolygon2D>(shot, frame, std::move(contour));
    DoAction(action, false);
    return action->GetContourId();
}

void CshotKernel::RemoveContours(std::int32_t shot, int frame, const std::set<std::int32_t>& ids) {
    DoAction(new CshotRemoveContourAction(shot, frame, ids), false);
}

// Opens a drag. The continuous action stays current until EndMoveContours commits it, and
// MoveContours feeds it in between, so the three must be called in that order.
void CshotKernel::BeginMoveContours(const std::set<std::int32_t>& ids) {
    auto* action = new CztMoveContoursAction<CztPolygon2D>(ids);
    action->SetContinuous();
    DoAction(action, false);
}

void CshotKernel::MoveContours(double dx, double dy) {
    // The drag is recognised by the type of the current action. If another action, or none, is
    // current, the movement is ignored.
    if (auto* action = dynamic_cast<CztMoveContoursAction<CztPolygon2D>*>(GetCurrentAction())) {
        action->Displace(dx, dy);
        // The same action object is run again instead of a new one, so a drag of many small
        // movements remains one action.
        DoAction(action, false);
    }
}

void CshotKernel::EndMoveContours() {
    // The type check keeps a stray end call from committing an action that is not a contour drag.
    if (dynamic_cast<CztMoveContoursAction<CztPolygon2D>*>(GetCurrentAction()) != nullptr) {
        CommitAction();
    }
}

// Opens the same kind of drag for chosen nodes of one contour, given by their indices. It is
// continued by MoveNodes and closed by EndMoveNodes.
void CshotKernel::BeginMoveNodes(std::int32_t id, const std::set<int>& indices) {
    auto* action = new CztMoveContourNodesAction<CztPolygon2D>(id, indices);
    action->SetContinuous();
    DoAction(action, false);
}

void CshotKernel::MoveNodes(double dx, double dy) {
    // The node drag has its own action type, so a running contour drag is not affected by this
    // call, nor a node drag by MoveContours.
    if (auto* action = dynamic_cast<CztMoveContourNodesAction<CztPolygon2D>*>(GetCurrentAction())) {
        action->Displace(dx, dy);
        DoAction(action, false);
    }
}

void CshotKernel::EndMoveNodes() {
    if (dynamic_cast<CztMoveContourNodesAction<CztPolygon2D>*>(GetCurrentAction()) != nullptr) {
        CommitAction();
    }
}

// Records the insertion as an action; InsertNode is the direct form that changes the contour at
// once. The iterator must point into the contour with this id.
void CshotKernel::AddNode(std::int32_t id, const NodeIterator& at, const CztVect2<double>& point) {
    DoAction(new CztAddContourNodeAction<CztPolygon2D>(id, at, point), false);
}

// This overload takes the node list by reference and records an action, while the one that takes a
// pointer swaps the contour directly. Passing the list or its address decides which one runs.
void CshotKernel::DeleteNodes(std::int32_t id, const NodeList& nodes) {
    DoAction(new CztDeleteContourNodesAction<CztPolygon2D>(id, nodes), false);
}
