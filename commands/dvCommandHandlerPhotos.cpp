#include "commands/dvCommandHandler.h"
#include "commands/dvPhotoServices.h"

#include <algorithm>

namespace {

CdvPhotoServices_Itf*& Services() {
    static CdvPhotoServices_Itf* services = nullptr;
    return services;
}

bool Contains(const std::vector<std::int32_t>& shots, std::int32_t shot) {
    return std::find(shots.begin(), shots.end(), shot) != shots.end();
}

} // namespace

CdvPhotoServices_Itf* ZtPhotoServices() { return Services(); }

void ZtSetPhotoServices(CdvPhotoServices_Itf* services) { Services() = services; }

void CdvCommandHandler::RemovePhotos() {
    CdvCommandEnvironment_Itf& env = Environment();
    if (!env.HasCurrent3DView() || !env.ConfirmRemovePhotos()) {
        return;
    }
    const std::int32_t shot = env.ContextShot();
    if (shot == -1) {
        return;
    }
    const std::vector<std::int32_t> marked = env.MarkedShots();
    std::vector<std::int32_t> going{shot};
    if (Contains(marked, shot)) {
        going = marked;
    } else if (!marked.empty()) {
        env.ClearMarkedShots();
    }
    if (env.IsViewOnShot(shot)) {
        env.LeaveShotCamera();
        LookThroughFirstCalibratedShot(true);
    }
    env.ClearMarkedShots();
    env.RemoveShots(going);
}

void CdvCommandHandler::SelectAndLockPhoto() {
    CdvCommandEnvironment_Itf& env = Environment();
    const std::int32_t shot = env.ContextShot();
    if (shot == -1 || !env.LockOnShot(shot)) {
        return;
    }
    // The navigation tools take their photo forms.
    const bool dolly = env.IsCurrentTool("CdvDollyTool");
    const bool pan = env.IsCurrentTool("CdvPanTool");
    if (dolly) {
        env.StartNavigationTool("CdvZoomTool");
    }
    if (pan) {
        env.StartNavigationTool("Cdv2DpanTool");
    }
}

void CdvCommandHandler::UnstitchPhotos(std::int32_t target) {
    CdvCommandEnvironment_Itf& env = Environment();
    if (target == -1) {
        target = env.ContextShot();
    }
    if (target == -1) {
        return;
    }
    const std::vector<std::int32_t> marked = env.MarkedShots();
    if (Contains(marked, target)) {
        env.UnstitchShots(marked);
        return;
    }
    if (!marked.empty()) {
        env.ClearMarkedShots();
    }
    env.UnstitchShots({target});
}

void CdvCommandHandler::StartManualStitch() {
    if (CdvPhotoServices_Itf* services = ZtPhotoServices()) {
        services->StartManualStitch();
    }
}

void CdvCommandHandler::AddPhotos() {
    if (CdvPhotoServices_Itf* services = ZtPhotoServices()) {
        services->AddPhotos();
    }
}
