/*
 * Answers what the world-space tool asks about the window, the scene and the document. Most calls
 * go straight to the one CdvAppHostViews member, and the others add a check or a cast to what it
 * returns. No view, document or scene is kept here: each call looks up what it needs, and the
 * methods that do their own lookup return null or false, or skip the step, when a piece is
 * missing.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvWorldSpaceHost.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

class CdvAppWorldSpaceHost : public CdvWorldSpaceHost_Itf {
public:
    using V3 = CztVect3<double>;
    explicit CdvAppWorldSpaceHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }

    CsgWorldSpace* WorldSpace(bool create) override { return m_views.FindWorldSpace(create); }
    bool LocatorPosition(int id, V3& position) override { return m_views.LocatorPosition(id, position); }
    // Null means that there is no 3D view or that it has no draw context. The target is written
    // only when the context has a camera, so the caller should set it beforehand: a view returned
    // does not prove that the target was filled.
    CdvSnapView_Itf* CurrentView(V3& target) override {
        Cdv3DView* view = m_views.Current3DView();
        if (!view || !view->GetDrawContext()) {
            return nullptr;
        }
        if (const CsgCamera* camera = view->GetDrawContext()->GetCamera()) {
            target = camera->GetTargetPoint();
        }
        return m_views.SnapView(view);
    }
    // An id of another kind of entity fails the cast, and a locator without a position is refused.
    // A reconstructed locator also needs a view whose context shows all locators, and a view
    // without a context counts as not showing them. One that is not reconstructed passes in either
    // case.
    bool IsUsableDropLocator(CztView* view, int id) override {
        CztDatabase* database = m_views.Database();
        auto* locator = database ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
        const CsgDrawContext* context = m_views.ContextOf(view);
        V3 unused;
        return locator && LocatorPosition(id, unused) &&
               (!locator->IsReconstructed() || (context && context->IsShowAllLocators()));
    }
    void ValidateWorldSpace() override {
        if (CdvkKernel* document = m_views.Document()) {
            // The qualified name calls exactly CsgKernel's version, without virtual dispatch.
            document->CsgKernel::ValidateWorldSpace();
        }
        // The views are redrawn even when there is no document.
        m_views.RedrawAll();
    }
    // The world space's panel: its axes and its origin.
    void RefreshWorldSpaceWidgets() override {
        if (CdvkKernel* document = m_views.Document()) {
            for (const int id : {15000576, 15000575}) {
                document->GetKernel().RefreshWidgets(id, 31);
            }
        }
    }
    CsgDrawContext* DrawContextOf(CztView* view) override { return m_views.ContextOf(view); }
    const CsgManipulatorMaterial* ManipulatorMaterial() override {
        CdvScene* scene = m_views.Scene();
        return scene ? scene->GetManipulatorDisplayMaterial() : nullptr;
    }
    CsgTransformed* LocatorNode(int id) override {
        CztDatabase* database = m_views.Database();
        // An id of -1 is turned down before the database is asked. The cast is to CsgLocator
        // although the return type is wider, so another kind of transformed node gives null too.
        return database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
    }

private:
    CdvAppHostViews m_views;
};
