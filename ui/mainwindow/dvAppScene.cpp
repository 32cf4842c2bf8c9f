#include "ui/mainwindow/dvAppScene.h"

#include "database/core/ztDatabase.h"
#include "render/dvScene.h"
#include "scenegraph/sgKernel.h"

CdvAppScene::CdvAppScene(std::unique_ptr<CdvScene> scene, CsgKernel& sceneKernel, CdvSceneViews_Itf& views)
    : m_pScene(std::move(scene)), m_sceneKernel(sceneKernel) {
    m_pScene->SetViews(&views);
    m_sceneKernel.SetScene(m_pScene.get());
    if (CztDatabase* database = m_pScene->GetDatabase()) {
        database->SetMaterialManager(m_pScene.get());
    }
}

CdvAppScene::~CdvAppScene() {
    // The document outlives the scene: it must not reach the scene or its materials afterwards.
    if (CztDatabase* database = m_pScene->GetDatabase()) {
        database->SetMaterialManager(nullptr);
    }
    if (m_sceneKernel.GetScene() == m_pScene.get()) {
        m_sceneKernel.SetScene(nullptr);
    }
}

// The scene checks the calibration of each camera where it draws it, so cameraReady adds nothing yet.
void CdvAppScene::Draw(CsgDrawContext& context, bool /*cameraReady*/) { m_pScene->Draw(context); }

void CdvAppScene::PrepareFrame(CsgDrawContext& context) { m_pScene->PrepareFrame(context); }

void CdvAppScene::DrawHintText(CsgDrawContext& context) { m_pScene->DrawHintText(context); }

int CdvAppScene::GetFadeLevel() const { return m_pScene->GetHintCounter(); }

void CdvAppScene::SetFadeLevel(int level) { m_pScene->SetHintCounter(level); }

void CdvAppScene::SetTooltip(const CztString& text, const CztVect2<double>& at) {
    m_pScene->SetHintText(text);
    m_pScene->SetHintPosition(at.x, at.y);
}
