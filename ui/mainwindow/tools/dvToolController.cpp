#include "ui/mainwindow/tools/dvToolController.h"

#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolRectTracker.h"
#include "ui/tools/ztToolEvent.h"

namespace {

constexpr std::string_view kSelectTool = "CdvSelectTool";
constexpr std::string_view kStrokeTool = "CdvStrokeTool";

// The tools restarted when entities go away: each may hold one of them half made.
bool RestartsOnRemoval(const std::string& type, bool firstIsLocator) {
    if (type == "CdvMarkerTool")
        return !firstIsLocator;
    return type == "CdvRulerTool" || type == "CdvReferenceDistanceTool" || type == "CdvCreatePolylineTool" ||
           type == kStrokeTool;
}

CdvToolController::ToolRegistration& Registration() {
    static CdvToolController::ToolRegistration registration;
    return registration;
}

} // namespace

void CdvToolController::SetToolRegistration(ToolRegistration registration) {
    Registration() = std::move(registration);
}

CdvToolController::CdvToolController(CdvToolControllerHost_Itf* host) : m_pHost(host) {
    // The controller owns every tool it is given; manipulators stay with their nodes.
    m_bDeleteNavigationTools = true;
    m_bDeleteShortcutTools = false;
    AddNavigationTool(new CdvToolRectTracker, "CdvToolRectTracker");
    if (Registration())
        Registration()(*this);
}

CdvTool* CdvToolController::CurrentModellingTool() const { return dynamic_cast<CdvTool*>(m_pCurrentTool); }

void CdvToolController::UpdateCurrent() {
    if (CdvTool* tool = CurrentModellingTool())
        tool->UpdateState();
}

bool CdvToolController::IsGuarded(const CztView* view) const {
    const CdvTool* tool = CurrentModellingTool();
    return tool && !IsNavigationTool(tool) && tool->NeedsCalibratedCamera() && m_pHost &&
           m_pHost->IsOnUncalibratedPhoto(view);
}

std::string CdvToolController::TypeOf(const CztTool* tool) const {
    for (const ToolMap* group : {&m_mainTools, &m_navigationTools, &m_shortcutTools}) {
        for (const auto& [type, registered] : *group) {
            if (registered == tool)
                return type;
        }
    }
    return {};
}

void CdvToolController::OnMousePress(const CztToolEvent& event) {
    if (IsGuarded(event.m_pView))
        return;
    if (m_pHost && !m_pHost->HasCurrentView())
        return;
    UpdateCurrent();
    CztToolController::OnMousePress(event);
}

void CdvToolController::OnMouseDrag(const CztToolEvent& event) {
    if (IsGuarded(event.m_pView))
        return;
    CztToolController::OnMouseDrag(event);
}

void CdvToolController::OnMouseRelease(const CztToolEvent& event) {
    if (IsGuarded(event.m_pView))
        return;
    UpdateCurrent();
    CztToolController::OnMouseRelease(event);
}

void CdvToolController::OnMouseHover(const CztToolEvent& event) {
    if (IsGuarded(event.m_pView))
        return;
    CztToolController::OnMouseHover(event);
}

void CdvToolController::OnKeyPress(const CztToolEvent& event) {
    UpdateCurrent();
    constexpr int ctrlShift = CztToolEvent::kControl | CztToolEvent::kShift;
    if (event.IsKey(kKeyI) && (event.m_nFlags & ctrlShift) == ctrlShift && m_pHost)
        m_pHost->ToggleFrameTime();
    if (!event.IsKey(kKeyEscape)) {
        CztToolController::OnKeyPress(event);
        return;
    }
    if (m_pCurrentTool && m_pCurrentTool->MatchShortcut(event)) {
        m_pCurrentTool->OnKeyPress(event);
    } else {
        if (m_nState == kTemporaryTool) {
            EndTemporaryTool();
        } else {
            ClearShortcutTool();
            SelectDefaultTool();
        }
        if (m_pHost)
            m_pHost->RedrawViews();
    }
    if (m_pHost)
        m_pHost->RestartIdleTimer();
}

CztTool* CdvToolController::GetDrawnTool(CztView* view) {
    return IsGuarded(view) ? nullptr : CztToolController::GetDrawnTool(view);
}

CztTool* CdvToolController::GetSecondDrawnTool(CztView* view) {
    return IsGuarded(view) ? nullptr : CztToolController::GetSecondDrawnTool(view);
}

int CdvToolController::SelectTool(std::string_view type) {
    if (m_nState == kTemporaryTool)
        EndTemporaryTool();
    SetMainTool(type);
    if (m_pHost) {
        m_pHost->SetNavigationLock();
        m_pHost->BuildEditMenu();
    }
    CdvTool* tool = CurrentModellingTool();
    return tool ? tool->UpdateState() : 0;
}

int CdvToolController::SelectDefaultTool() {
    return SelectTool(m_bDefaultIsRect ? kSelectTool : kStrokeTool);
}

bool CdvToolController::StartNavigationTool(std::string_view type) { return ActivateTemporaryTool(type); }

void CdvToolController::OnDatabaseEmptied() {
    if (CdvTool* tool = CurrentModellingTool(); tool && tool != m_pDefaultTool)
        tool->Deactivate();
}

void CdvToolController::OnToolPropertiesChanged(int propertyId) {
    CdvTool* tool = CurrentModellingTool();
    if (!tool)
        return;
    if (propertyId != 0)
        tool->OnToolPropertyChanged(propertyId);
    else
        tool->OnToolPropertiesChanged();
    if (m_pHost)
        m_pHost->RedrawViews();
}

void CdvToolController::OnEntitiesRemoved(bool firstIsLocator) {
    CdvTool* tool = CurrentModellingTool();
    if (!tool || !RestartsOnRemoval(TypeOf(tool), firstIsLocator))
        return;
    tool->Deactivate();
    tool->Activate();
}

void CdvToolController::OnSelectionChanged() {
    if (CdvTool* tool = CurrentModellingTool())
        tool->Refresh();
}
