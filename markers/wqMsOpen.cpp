/*
 * Checks whether a manual stitch can start for the photo the host designates, then runs its
 * window. The enabled photos are first split into located ones and ones to place, and the window
 * needs at least two located photos besides the designated one. Each failed check returns its own
 * result before a window exists. Once the checks pass, the window gets its kernel, message box,
 * host and both lists before its stitch state is built and it blocks in exec.
 */
#include "markers/wqMsOpen.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "markers/wqMsSeams.h"
#include "markers/wqMsWindow.h"
#include "ui/foundation/ztMessageBoxes.h"

#include <QCoreApplication>

namespace {

// Calibrated, or placed by an earlier manual stitch.
bool IsLocated(CztShot& shot) {
    bool calibrated = false;
    // The call must succeed and also set the flag. Otherwise the manual stitch flag decides.
    return (shot.m_camera.GetCalibratedFlag(calibrated, -1) && calibrated) ||
           (shot.m_nManualStitchFlags & CwqMsWindow::kFlagManuallyLocated) != 0;
}

} // namespace

CwqMsCandidates ZtManualStitchCandidates(CztDatabase& database, std::int32_t designated) {
    CwqMsCandidates lists;
    for (auto it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        if (!shot->IsEnabled()) {
            continue;
        }
        const std::int32_t photo = shot->m_nId;
        if (photo != designated && IsLocated(*shot)) {
            lists.located.push_back(photo);
        } else {
            lists.toPlace.push_back(photo);
        }
        // With photos 1 to 4, of which 1, 2 and 4 are located, and 3 designated, located is {1, 2,
        // 4} and its start is 1, photo 2, the last one added before photo 3. The start to place is
        // 0.
        if (photo == designated) {
            lists.locatedStart = lists.located.empty() ? 0 : static_cast<int>(lists.located.size()) - 1;
            lists.toPlaceStart = static_cast<int>(lists.toPlace.size()) - 1;
        }
    }
    return lists;
}

CwqMsOpening ZtOpenManualStitch(CztLocatorKernel& kernel, CwqMsHost_Itf& host, CwqMsMessageBox_Itf& box,
                                QWidget* parent) {
    CztDatabase* database = kernel.GetDatabase();
    if (!database || database->GetShots().IsDone()) {
        return CwqMsOpening::NoPhoto;
    }
    if (!host.IsLocalMode() && !host.IsSignedIn()) {
        host.SignalSignInProblem();
        return CwqMsOpening::NotSignedIn;
    }
    const std::int32_t designated = host.DesignatedPhoto();
    if (designated == -1 || !database->GetShot(designated)) {
        return CwqMsOpening::NoDesignatedPhoto;
    }
    CwqMsCandidates lists = ZtManualStitchCandidates(*database, designated);
    if (lists.located.empty()) {
        ZtWarningBox(parent, QCoreApplication::translate("CwqMsWindow", "Warning"),
                     QCoreApplication::translate(
                         "CwqMsWindow", "None of the photos have been stitched, unable to open the tool."));
        return CwqMsOpening::NoLocatedPhoto;
    }
    if (lists.located.size() == 1) {
        ZtWarningBox(
            parent, QCoreApplication::translate("CwqMsWindow", "Manual Stitch"),
            QCoreApplication::translate(
                "CwqMsWindow", "There must be at least 2 stitched photos to start a Manual Stitch."));
        return CwqMsOpening::OneLocatedPhoto;
    }

    CwqMsWindow window(parent);
    window.SetKernel(&kernel);
    window.SetMessageBox(&box);
    window.SetHost(&host);
    window.SetLocatedCandidates(lists.located, lists.locatedStart);
    // A disabled designated photo passes the checks above but is skipped by the walk, so this list
    // can be empty. The designated photo then becomes its single entry.
    if (lists.toPlace.empty()) {
        lists.toPlace = {designated};
        lists.toPlaceStart = 0;
    }
    window.SetToPlaceCandidates(lists.toPlace, lists.toPlaceStart);
    window.BuildStitchState();
    window.exec();
    return CwqMsOpening::Opened;
}
