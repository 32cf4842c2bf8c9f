/*
 * Carries out and reverts edits on shots, camera devices and mask contours by calling the shot
 * kernel that Kernel finds in the action's context. Add and delete actions pass an element back
 * and forth: the kernel empties the action's pointer when it takes the element, so a filled
 * pointer tells that the action holds it. Change actions read the old values in Begin, before Do
 * writes the new ones, and Undo writes the old ones back through the same kernel call. Without a
 * kernel the database stays as it is.
 */
#include "database/kernels/ztShotActions.h"

#include "database/core/ztDatabase.h"
#include "database/databaseLog.h"
#include "database/elements/ztShotMask.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztLog.h"

#include <QCoreApplication>

#include <climits>

CshotKernel* CshotKernelAction::Kernel() const {
    // The manager stamps its context, an action handler, on every action it runs.
    auto* kernel = dynamic_cast<CshotKernel*>(static_cast<CztActionHandler*>(GetContext()));
    static CztLogOnce once;
    // One flag serves all action classes. The null test stands first, so a successful lookup
    // leaves the flag untouched.
    if (kernel == nullptr && once.First()) {
        qCWarning(lcDatabase) << "A photo action runs outside the photo kernel: it changes nothing";
    }
    return kernel;
}

void CshotAddShotAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        // -1 asks for a new id, which is kept so that Redo can put the shot back under the same
        // one.
        m_nId = kernel->InsertShot(m_pShot, -1);
    }
}

void CshotAddShotAction::Undo() {
    CshotKernel* kernel = Kernel();
    // An empty pointer means that the kernel took the shot. If it is still filled, nothing was
    // inserted and there is nothing to take back.
    if (kernel != nullptr && !m_pShot && m_nId != -1) {
        m_pShot = kernel->ReleaseShot(m_nId);
    }
}

void CshotAddShotAction::Redo() {
    CshotKernel* kernel = Kernel();
    if (kernel != nullptr && m_pShot && m_nId != -1) {
        kernel->InsertShot(m_pShot, m_nId);
    }
}

void CshotDeleteShotAction::Do() {
    CshotKernel* kernel = Kernel();
    // A held shot means that the deletion is already in effect; a second release would overwrite
    // its only owner.
    if (kernel == nullptr || m_pShot) {
        return;
    }
    // Released first: if the kernel gives nothing back, the contours and markers are still
    // untouched.
    m_pShot = kernel->ReleaseShot(m_nId);
    if (!m_pShot) {
        return;
    }
    CztDatabase* database = kernel->GetDatabase();
    m_contours.clear();
    if (CztMaskContour* mask = CshotKernel::ContourMaskOf(m_pShot.get())) {
        // The mask keeps its pointers; the contours leave the database with the shot.
        for (const auto& [frame, contours] : mask->GetFrames()) {
            for (const auto& [id, contour] : contours) {
                // Removed only when the database holds this very contour under the id, so a
                // different contour with the same id is left there.
                CztContour* removed =
                    database->GetContour(id) == contour ? database->RemoveContour(id, true) : nullptr;
                if (removed != nullptr) {
                    // The released shot's mask still points at the contour, so the action has to
                    // own it as long as it holds the shot.
                    m_contours.push_back({id, std::unique_ptr<CztContour>(removed)});
                }
            }
        }
    }
    // The shot's markers of the measured plane and of plane 0, and its locator ranges.
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    m_markers.clear();
    for (const std::int32_t plane : {CztMarkerDatabase::kPlaneCode, 0}) {
        CztCombinationIterator it;
        markers.MarkersOfShot(it, plane, 0, m_nId, INT32_MIN);
        for (; it.IsValid(); it.Next()) {
            // Copied with the full keys before RemoveAll below drops the records that the iterator
            // reads.
            m_markers.emplace_back(it.GetKeys(), *it.GetRecord());
        }
        markers.RemoveAll(3, {plane, 0, m_nId, INT32_MIN});
    }
    // Remembered as a flag, so that Undo creates no ranges for a shot that had none.
    m_bHadRanges = markers.HasShotRanges(m_nId);
    if (m_bHadRanges) {
        markers.GetShotRanges(m_nId, m_ranges);
        markers.EraseShotRanges(m_nId);
    }
}

void CshotDeleteShotAction::Undo() {
    CshotKernel* kernel = Kernel();
    if (kernel == nullptr || !m_pShot) {
        return;
    }
    CztDatabase* database = kernel->GetDatabase();
    std::vector<RemovedContour> returned;
    // The contours return before the shot, so that the pointers in its mask refer to contours the
    // database holds again once it is inserted.
    for (RemovedContour& removed : m_contours) {
        // The database gets the raw pointer first, and the action gives up its ownership only on
        // success, so a refused contour still has an owner.
        if (database->AddContourWithId(removed.contour.get(), removed.id, true)) {
            returned.push_back({removed.id, nullptr});
            (void)removed.contour.release(); // the database holds it again
        }
    }
    if (kernel->InsertShot(m_pShot, m_nId) == -1) {
        // The shot stays out, and so do the contours of its mask.
        for (RemovedContour& removed : returned) {
            removed.contour.reset(database->RemoveContour(removed.id, true));
        }
        // Keeps the contours, so that Undo can be tried again.
        m_contours = std::move(returned);
        return;
    }
    m_contours.clear();
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    // The saved keys contain the shot's id, which is why the shot had to return under the old one.
    for (const auto& [keys, marker] : m_markers) {
        markers.Add(marker, keys);
    }
    m_markers.clear();
    // Clearing alone would keep the vector's memory for as long as the action stays in a history.
    m_markers.shrink_to_fit();
    if (m_bHadRanges) {
        markers.SetShotRanges(m_nId, m_ranges);
    }
}

void CshotAddCameraDeviceAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        m_nId = kernel->InsertCameraDevice(m_pDevice, -1);
    }
}

void CshotAddCameraDeviceAction::Undo() {
    CshotKernel* kernel = Kernel();
    if (kernel != nullptr && !m_pDevice && m_nId != -1) {
        m_pDevice = kernel->ReleaseCameraDevice(m_nId);
    }
}

void CshotAddCameraDeviceAction::Redo() {
    CshotKernel* kernel = Kernel();
    if (kernel != nullptr && m_pDevice && m_nId != -1) {
        kernel->InsertCameraDevice(m_pDevice, m_nId);
    }
}

void CshotDeleteCameraDeviceAction::Do() {
    CshotKernel* kernel = Kernel();
    // Releases only while no device is held: after an Undo it can run again as a redo, and a
    // repeated Do changes nothing.
    if (kernel != nullptr && !m_pDevice) {
        m_pDevice = kernel->ReleaseCameraDevice(m_nId);
    }
}

void CshotDeleteCameraDeviceAction::Undo() {
    CshotKernel* kernel = Kernel();
    if (kernel != nullptr && m_pDevice) {
        kernel->InsertCameraDevice(m_pDevice, m_nId);
    }
}

void CshotChangeCameraAction::Begin(bool) {
    CshotKernel* kernel = Kernel();
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (database == nullptr) {
        return;
    }
    for (const auto& [id, record] : m_new) {
        CztCamParam old;
        // Gives a defined record even for an id that has no shot in the database.
        old.Reset();
        if (CztShot* shot = database->GetShot(id)) {
            shot->m_camera.GetFrameParams(old, m_nFrame);
        }
        m_old[id] = old;
    }
}

void CshotChangeCameraAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        for (const auto& [id, record] : m_new) {
            kernel->SetShotCamera(id, m_nFrame, record);
        }
    }
}

int CshotChangeCameraAction::End(bool) {
    // One notification covers the whole set of shots, after Do has gone through all of them.
    CztShotCameraChangeNotifier notifier(1);
    CztNotify(notifier);
    return kRecord;
}

void CshotChangeCameraAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        for (const auto& [id, record] : m_old) {
            kernel->SetShotCamera(id, m_nFrame, record);
        }
    }
}

namespace {

// Runs the callable only if kernel, database and shot all exist; otherwise the caller's old-value
// fields keep what they had.
template <typename Use>
void WithShot(CshotKernel* kernel, std::int32_t id, Use use) {
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (CztShot* shot = database ? database->GetShot(id) : nullptr) {
        use(*shot);
    }
}

template <typename Use>
void WithDevice(CshotKernel* kernel, std::int32_t id, Use use) {
    CztDatabase* database = kernel ? kernel->GetDatabase() : nullptr;
    if (CztCameraDevice* device = database ? database->GetCameraDevice(id) : nullptr) {
        use(*device);
    }
}

} // namespace

void CshotChangeOverlayAction::Begin(bool) {
    // Copies the mode and the path now, because SetOverlay replaces both in Do.
    WithShot(Kernel(), m_nShot, [&](CztShot& shot) {
        m_nOldMode = shot.GetSecondSourceRule();
        m_sOldPath = shot.GetSecondSourcePath();
    });
}

void CshotChangeOverlayAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetOverlay(m_nShot, m_nNewMode, m_sNewPath);
    }
}

void CshotChangeOverlayAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetOverlay(m_nShot, m_nOldMode, m_sOldPath);
    }
}

void CshotChangeFilmBackInfoAction::Begin(bool) {
    // The status is saved with the two sizes, since SetFilmBack takes all three in one call.
    WithDevice(Kernel(), m_nDevice, [&](CztCameraDevice& device) {
        m_nOldStatus = device.m_nFilmBackStatus;
        m_dOldWidth = device.m_dFilmBackWidth;
        m_dOldHeight = device.m_dFilmBackHeight;
    });
}

void CshotChangeFilmBackInfoAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetFilmBack(m_nDevice, m_nNewStatus, m_dNewWidth, m_dNewHeight);
    }
}

void CshotChangeFilmBackInfoAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetFilmBack(m_nDevice, m_nOldStatus, m_dOldWidth, m_dOldHeight);
    }
}

void CshotChangeFocalInfoAction::Begin(bool) {
    WithDevice(Kernel(), m_nDevice, [&](CztCameraDevice& device) {
        m_nOldStatus = device.m_nFieldOfViewStatus;
        m_dOldValue = device.m_dFieldOfView;
    });
}

void CshotChangeFocalInfoAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetFocal(m_nDevice, m_nNewStatus, m_dNewValue);
    }
}

void CshotChangeFocalInfoAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetFocal(m_nDevice, m_nOldStatus, m_dOldValue);
    }
}

void CshotChangeDistoTypeAction::Begin(bool) {
    WithDevice(Kernel(), m_nDevice, [&](CztCameraDevice& device) { m_nOldCode = device.m_nLensTypeCode; });
}

void CshotChangeDistoTypeAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetDistortionType(m_nDevice, m_nNewCode);
    }
}

void CshotChangeDistoTypeAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetDistortionType(m_nDevice, m_nOldCode);
    }
}

CshotChangeDistoInfoAction::CshotChangeDistoInfoAction(std::int32_t device, int status,
                                                       const double coefficients[3])
    : m_nDevice(device), m_nNewStatus(status) {
    // The parameter is a plain pointer despite its [3], so the caller must pass at least three
    // values. They are copied because the action outlives the call.
    for (int i = 0; i < 3; ++i) {
        m_dNew[i] = coefficients[i];
    }
}

void CshotChangeDistoInfoAction::Begin(bool) {
    WithDevice(Kernel(), m_nDevice, [&](CztCameraDevice& device) {
        m_nOldStatus = device.m_nDistortionStatus;
        device.GetDistortion(m_dOld[0], m_dOld[1], m_dOld[2]);
    });
}

void CshotChangeDistoInfoAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetDistortion(m_nDevice, m_nNewStatus, m_dNew);
    }
}

void CshotChangeDistoInfoAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetDistortion(m_nDevice, m_nOldStatus, m_dOld);
    }
}

void CshotChangePPointInfoAction::Begin(bool) {
    WithDevice(Kernel(), m_nDevice, [&](CztCameraDevice& device) {
        m_nOldStatus = device.m_nPrincipalPointStatus;
        // The getter writes both coordinates into the action; Undo hands them back together with
        // the status.
        device.GetPrincipalPoint(m_dOldX, m_dOldY);
    });
}

void CshotChangePPointInfoAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetPrincipalPoint(m_nDevice, m_nNewStatus, m_dNewX, m_dNewY);
    }
}

void CshotChangePPointInfoAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetPrincipalPoint(m_nDevice, m_nOldStatus, m_dOldX, m_dOldY);
    }
}

void CshotChangeScanInfoAction::Begin(bool) {
    WithDevice(Kernel(), m_nDevice, [&](CztCameraDevice& device) {
        m_nOldWidth = device.m_nImageWidth;
        m_nOldHeight = device.m_nImageHeight;
    });
}

void CshotChangeScanInfoAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetImageSize(m_nDevice, m_nNewWidth, m_nNewHeight);
    }
}

void CshotChangeScanInfoAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetImageSize(m_nDevice, m_nOldWidth, m_nOldHeight);
    }
}

CztString CshotChangeTransformationAction::GetLabel() const {
    // Translated on each call, so the label follows the language installed at that moment. The
    // source text comes back when no translation exists under this context.
    return CztString(
        QCoreApplication::translate("ztShotKernel", "Image Transformation Change").toStdU16String());
}

void CshotChangeTransformationAction::Begin(bool) {
    // Read before Do overwrites it; if the shot is missing, the old code keeps its initial 0.
    WithShot(Kernel(), m_nShot, [&](CztShot& shot) { m_nOldCode = shot.GetTransformation(); });
}

void CshotChangeTransformationAction::Do() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetTransformation(m_nShot, m_nNewCode);
    }
}

void CshotChangeTransformationAction::Undo() {
    if (CshotKernel* kernel = Kernel()) {
        kernel->SetTransformation(m_nShot, m_nOldCode);
    }
}

void CshotRemoveContourAction::Do() {
    CshotKernel* kernel = Kernel();
    if (kernel == nullptr) {
        return;
    }
    for (const std::int32_t id : m_ids) {
        // An id that yields nothing gets a null entry, which Undo skips.
        m_removed[id] = kernel->RemoveContourFromShot(m_nShot, m_nFrame, id);
    }
}

void CshotRemoveContourAction::Undo() {
    CshotKernel* kernel = Kernel();
    if (kernel == nullptr) {
        return;
    }
    for (auto& [id, contour] : m_removed) {
        if (contour) {
            // Returned under its old id. The kernel empties the entry's pointer when it takes the
            // contour, so a later Do can fill it again.
            kernel->AddContourToShot(m_nShot, m_nFrame, contour, id);
        }
    }
}
