#include "app/hosts/dvAppHostViews.h"

#include "app/dvkKernel.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/tools/ztToolEvent.h"

#include <optional>

CdvAppHostViews::CdvAppHostViews(CztWQProgramObjects& objects) : m_objects(objects) {}
CdvAppHostViews::~CdvAppHostViews() = default;

QWidget* CdvAppHostViews::MainWindow() const { return m_objects.MainWindow(); }

CsgDrawContext* CdvAppHostViews::ContextOf(CztView* view) {
    auto* view3D = dynamic_cast<Cdv3DView*>(view);
    return view3D ? view3D->GetDrawContext() : nullptr;
}

CdvkToolProperties* CdvAppHostViews::Properties(int kind) const {
    CdvkKernel* document = Document();
    return document ? document->GetToolProperties(kind) : nullptr;
}

CztPreferences_Itf& CdvAppHostViews::Preferences() const {
    if (CztPreferences* live = m_objects.Preferences()) {
        return *live;
    }
    static CztSaverPreferences session;
    return session;
}

CdvSnapView_Itf* CdvAppHostViews::SnapView(CztView* view) {
    auto* view3D = dynamic_cast<Cdv3DView*>(view);
    CsgDrawContext* context = view3D ? view3D->GetDrawContext() : nullptr;
    if (!context) {
        return nullptr;
    }
    std::optional<double> worldScale;
    if (CdvkKernel* document = Document(); document && document->GetWorldSpace()) {
        worldScale = document->GetWorldSpace()->GetUnitScale();
    }
    auto& [madeFor, snap] = m_snapViews[view3D];
    if (!snap || madeFor != context) {
        snap = std::make_unique<CdvSnapSceneView>(*context, Scene(), worldScale);
        madeFor = context;
    }
    snap->SetTooltipView(view3D);
    return snap.get();
}

CztVect2<std::int32_t> CdvAppHostViews::Window(const CztToolEvent& event) {
    const CsgDrawContext* context = ContextOf(event.m_pView);
    return context ? context->ToWindowPoint({event.m_nX, event.m_nY})
                   : CztVect2<std::int32_t>{event.m_nX, event.m_nY};
}

CsgWorldSpace* CdvAppHostViews::FindWorldSpace(bool create) const {
    CdvkKernel* document = Document();
    CztDatabase* database = Database();
    if (!document || !database) {
        return nullptr;
    }
    if (document->GetWorldSpace()) {
        return document->GetWorldSpace();
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* found = dynamic_cast<CsgWorldSpace*>(it.Current());
        if (found && found->HasAxisFrame(*database, nullptr)) {
            document->SetWorldSpace(found);
            return found;
        }
    }
    if (!create) {
        return nullptr;
    }
    auto made = std::make_unique<CsgWorldSpace>();
    if (document->CsgKernel::AddEntity(made.get(), false, false, -1) == -1) {
        return nullptr;
    }
    document->SetWorldSpace(made.release());
    database->SetModified(true);
    return document->GetWorldSpace();
}

bool CdvAppHostViews::LocatorPosition(int id, CztVect3<double>& position) const {
    CztDatabase* database = Database();
    auto* locator = database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
    CztVect3<double> origin;
    if (!locator || !locator->GetPointRecord() || !locator->GetPositionOrOrigin(origin)) {
        return false;
    }
    position = CsgWorldSpace::GetLocatorPosition(*database, id);
    return true;
}
