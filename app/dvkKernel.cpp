/*
 * Wires the document's kernels together and carries load, save, empty and image locking across
 * them. The constructor first attaches the preferences kernel and the sub-kernels to the same main
 * kernel, data server and live preference record, then gives kernels that need each other their
 * pointers, and installs the project reader and writer last. Saving and loading refresh the
 * database's material manager before they start, and emptying clears the world space pointer on
 * both sides of the reset.
 */
#include "app/dvkKernel.h"

#include "docio/ztDocioProjectIo.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/sgScene.h"

// The calibration base is already built when the link member takes its reference, since bases are
// constructed before members.
CdvkKernel::CdvkKernel(CztPreferencesKernel& preferences)
    : m_calibrationLink(static_cast<CztCalibrationKernel&>(*this)) {
    CztKernel::SetActionContext(static_cast<CztActionHandler*>(this));

    CztKernel* kernel = this;
    CztDataServer* server = this;
    CztPreferences& live = preferences.GetPreferences();
    preferences.Attach(kernel, server, &live);
    CztKernel::Attach(kernel, server, &live);
    CztProgressKernel::Attach(kernel, server, &live);
    CztIOKernel::Attach(kernel, server, &live);
    CshotKernel::Attach(kernel, server, &live);
    CsgKernel::Attach(kernel, server, &live);
    CztLocatorKernel::Attach(kernel, server, &live);
    CdvkDravikKernel::Attach(kernel, server, &live);
    CztAnimationKernel::Attach(kernel, server, &live);
    CztTextureKernel::Attach(kernel, server, &live);
    CztMappingKernel::Attach(kernel, server, &live);
    CztCalibrationKernel::Attach(kernel, server, &live);

    CztKernel::SetUndoLimit(kUndoLimit);
    CztKernel::GetDatabase()->SetCurrentFrame(0);

    // The pointers passed here lead back into this same object, each converted to the base the
    // setter takes, so they carry no ownership.
    CztTextureKernel::SetSceneGraphKernel(this);
    CztMappingKernel::SetSceneGraphKernel(this);
    CdvkDravikKernel::SetShotKernel(this);
    CdvkDravikKernel::SetSceneKernel(this);
    CdvkDravikKernel::SetLocatorKernel(this);
    CsgKernel::SetLocatorKernel(this);
    CztLocatorKernel::SetSceneGraphKernel(this);
    CztLocatorKernel::SetCalibrationKernel(&m_calibrationLink);
    CztCalibrationKernel::SetSceneKernel(this);
    CztCalibrationKernel::SetLocatorKernel(this);

    ZtInstallProjectIo(*this);
}

CdvkKernel::~CdvkKernel() = default;

void CdvkKernel::LinkMaterialManager() {
    // The cast goes from the scene interface across to the material manager; no scene, or one of
    // another kind, gives null. Save and load repeat it because the scene can be registered after
    // construction.
    CsgScene_Itf* scene = CsgKernel::GetScene();
    CztKernel::GetDatabase()->SetMaterialManager(dynamic_cast<CsgMaterialMgr*>(scene));
}

bool CdvkKernel::SaveDocument() {
    LinkMaterialManager();
    const bool saved = CztKernel::Save(nullptr);
    if (saved) {
        DeleteUnusedTextureFiles();
    }
    return saved;
}

CztImage* CdvkKernel::LockShotImage(std::int32_t shotId, std::int32_t frame) {
    CztShot* shot = CztKernel::GetDatabase()->GetShot(shotId);
    if (shot == nullptr) {
        return nullptr;
    }
    CztImage* image = shot->GetImage(frame);
    if (image != nullptr) {
        CztCacheManager::Instance().LockObject(image);
    }
    return image;
}

bool CdvkKernel::UnlockImage(CztImage* image) {
    CztCacheManager& cache = CztCacheManager::Instance();
    if (image == nullptr || !cache.IsCached(image)) {
        return false;
    }
    return cache.UnlockObject(image);
}

bool CdvkKernel::ReleaseImage(CztImage* image) { return UnlockImage(image); }

bool CdvkKernel::Load(const CztString& path) {
    LinkMaterialManager();
    if (!CdvkDravikKernel::Load(path)) {
        return false;
    }
    CztCalibrationKernel::UpdateCurrentShot(path);
    return true;
}

void CdvkKernel::Empty() {
    CztCalibrationKernel::Reset();
    // The database deletes the world space with the other entities: a view drawn while or after it
    // empties must not reach it through the scene graph's pointer.
    CsgKernel::SetWorldSpace(nullptr);
    CdvkDravikKernel::Reset();
    // Code that ran during the reset may have set the pointer again, as FindWorldSpace does when
    // it meets a world space, so it is cleared a second time.
    CsgKernel::SetWorldSpace(nullptr);
}

void CdvkKernel::InitNewShot(CztShot* shot) {
    if (shot == nullptr) {
        return;
    }
    shot->SetPixelTypeCode(15);
    shot->SetThirdPixelTypeCode(15);
    shot->SetSecondPixelTypeCode(15);
}

// The base name is needed in these four forwards: an unqualified call would reach the override
// again and recurse without end.
bool CdvkKernel::ShouldContinue() { return CztProgressKernel::ShouldContinue(); }

void CdvkKernel::Advance(int units) { CztProgressKernel::Advance(units); }

void CdvkKernel::StartStep(int step) { CztProgressKernel::StartStep(step); }

void CdvkKernel::EndStep() { CztProgressKernel::EndStep(); }
