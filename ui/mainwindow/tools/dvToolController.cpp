/*
 * Routes mouse, key and notification events of the 3D views to the tool that should have them. The
 * mouse handlers try special takers first, such as the photo strip, the photo navigator and an
 * open snapping menu, and leave the rest to the base controller, which knows the main, navigation
 * and shortcut tools. A modelling tool that needs a calibrated camera gets no press, drag,
 * release, hover or drawing over an uncalibrated photo. Presses, releases and keys refresh the
 * tool's state before they are forwarded. Notifications can restart, refresh or deactivate the
 * current tool. The host supplies what depends on the window, and much of the code also runs
 * without one.
 */
#include "ui/mainwindow/tools/dvToolController.h"

#include "ui/mainwindow/tools/dvAnimationToolItf.h"
#include "ui/mainwindow/tools/dvThumbnailToolHost.h"

#include "database/kernels/ztKernelNotifiers.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/sgNotifier.h"
#include "ui/mainwindow/tools/dvPhotoNavTool.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolRectTracker.h"
#include "ui/tools/ztToolEvent.h"

namespace {

constexpr std::string_view kSelectTool = "CdvSelectTool";
constexpr std::string_view kStrokeTool = "CdvStrokeTool";

// The tools restarted when entities go away: each may hold one of them half made.
bool RestartsOnRemoval(const std::string& type, bool firstIsLocator) {
    // The marker tool is spared when the first removed entity was a locator; the other tools
    // listed restart whatever was removed.
    if (type == "CdvMarkerTool")
        return !firstIsLocator;
    return type == "CdvRulerTool" || type == "CdvReferenceDistanceTool" || type == "CdvCreatePolylineTool" ||
           type == kStrokeTool;
}

} // namespace

CdvToolController::CdvToolController(CdvToolControllerHost_Itf* host, const ToolRegistration& registration)
    : m_pHost(host) {
    // The controller owns every tool it is given; manipulators stay with their nodes.
    m_bDeleteNavigationTools = true;
    m_bDeleteShortcutTools = false;
    AddNavigationTool(new CdvToolRectTracker, "CdvToolRectTracker");
    // The registration runs before the two lookups below, so a tool it brings under either name
    // takes the place of the built-in one.
    if (registration)
        registration(*this);
    // The photo strip's tool is the window's own, unless the registration brought another.
    if (!FindTool(kThumbnailTool)) {
        AddNavigationTool(new CdvThumbnailTool(std::make_unique<CdvViewThumbnailToolHost>()), kThumbnailTool);
    }
    m_pThumbnailTool = FindTool(kThumbnailTool);
    if (!FindTool(kPhotoNavTool)) {
        AddNavigationTool(new CdvPhotoNavTool(CdvPhotoNavTool::DefaultNavigatorFile()), kPhotoNavTool);
    }
    // Null when the registered strip tool lacks this interface; StripClaims then answers false. A
    // non-null m_pStrip implies a non-null m_pThumbnailTool, so the handlers use the latter
    // without a test once StripClaims is true.
    m_pStrip = dynamic_cast<CdvStripTool_Itf*>(m_pThumbnailTool);
    m_pPhotoNavTool = FindTool(kPhotoNavTool);
    // Only the database emptied, tool update, removal and selection notifications cause a reaction.
    const std::pair<int, int> subscriptions[] = {{kSceneGraphNotification, 4},
                                                 {kSceneGraphNotification, 3},
                                                 {kDatabaseNotification, 1},
                                                 {kSceneGraphNotification, 7},
                                                 {kSceneGraphNotification, 2},
                                                 {kUpdateToolNotification, 1},
                                                 {16000000, 2},
                                                 {16000000, 3},
                                                 {16000000, 1}};
    for (const auto& [type, code] : subscriptions)
        Subscribe(type, code);
    // The removal notice comes once the entities are gone: what they were is learnt before.
    Subscribe(kSceneGraphNotification, CsgBeforeRemoveEntityNotifier::kCode);
}

bool CdvToolController::StripClaims(const CztToolEvent& event) const {
    return m_pStrip && m_pHost && m_pHost->Is3DView(event.m_pView) && m_pStrip->ClaimsEvent(event);
}

bool CdvToolController::PhotoNavAccepts(const CztToolEvent& event) const {
    return m_pPhotoNavTool && m_pPhotoNavTool->MatchShortcut(event);
}

// The old shortcut tool goes first, so a press that finds no manipulator leaves none behind. A
// mouse button must be down, which also holds for the key presses that come here from OnKeyPress.
void CdvToolController::PickShortcutTool(const CztToolEvent& event) {
    ClearShortcutTool();
    if (!(event.m_nFlags & CztToolEvent::kButtons) || !m_pHost || !m_pHost->Is3DView(event.m_pView))
        return;
    if (CztTool* manipulator = m_pHost->PickManipulatorTool(event)) {
        SetShortcutTool(manipulator);
        m_pHost->RedrawViews();
    }
}

CdvTool* CdvToolController::CurrentModellingTool() const { return dynamic_cast<CdvTool*>(m_pCurrentTool); }

// Looks at the main tool and not the current one, so a playing path is still found while a
// temporary navigation tool is current.
CdvAnimationTool_Itf* CdvToolController::PlayingPathTool() const {
    auto* tool = dynamic_cast<CdvAnimationTool_Itf*>(m_pMainTool);
    return tool && tool->IsPlaying() ? tool : nullptr;
}

void CdvToolController::UpdateCurrent() {
    if (CdvTool* tool = CurrentModellingTool())
        tool->UpdateState();
}

// Navigation tools are exempt, since moving about a photo needs no calibration. Without a host
// nothing is guarded.
bool CdvToolController::IsGuarded(const CztView* view) const {
    const CdvTool* tool = CurrentModellingTool();
    return tool && !IsNavigationTool(tool) && tool->NeedsCalibratedCamera() && m_pHost &&
           m_pHost->IsOnUncalibratedPhoto(view);
}

// Finds the name by comparing pointers, main tools first. A tool in none of the three maps gives
// an empty string, which matches no type name the callers compare with.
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
    // While a temporary tool is active, the press would otherwise go to that tool even over the
    // strip. In the other states it takes the ordinary path below.
    if (m_nState == kTemporaryTool && StripClaims(event)) {
        m_pThumbnailTool->OnMousePress(event);
        return;
    }
    if (PhotoNavAccepts(event)) {
        m_pPhotoNavTool->OnMousePress(event);
        return;
    }
    // Stopping the flight does not use up the press: it goes on to the checks below and may still
    // reach the tool.
    if (m_pHost && m_pHost->Is3DView(event.m_pView) && m_pHost->IsFlyToRunning())
        m_pHost->StopFlyTo(event.m_pView);
    if (IsGuarded(event.m_pView))
        return;
    if (m_pHost && !m_pHost->HasCurrentView())
        return;
    // A press on the open snapping menu only shows the choice; the release closes the menu.
    if (CdvTool* tool = CurrentModellingTool(); tool && tool->IsSnappingMenuOpen()) {
        if (m_pHost)
            m_pHost->RedrawViews();
        return;
    }
    // Comes after the exits above, so a press the tool will not receive does not refresh it
    // either.
    UpdateCurrent();
    CztToolController::OnMousePress(event);
}

void CdvToolController::OnMouseDrag(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool) {
        if (StripClaims(event)) {
            m_pThumbnailTool->OnMouseDrag(event);
            return;
        }
        constexpr int kModifiers = CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt;
        // The equality asks for the middle button alone: middle with Shift, or middle with left,
        // goes on to the code below. A bare middle drag ends here even when the current tool is no
        // camera tool.
        if ((event.m_nFlags & (CztToolEvent::kButtons | kModifiers)) == CztToolEvent::kMiddleButton) {
            // The camera tools navigate with the middle button while they are temporary.
            if (IsCameraTool(m_pCurrentTool))
                m_pCurrentTool->OnMouseDrag(event);
            return;
        }
    }
    if (IsGuarded(event.m_pView))
        return;
    if (m_pHost)
        m_pHost->ClearHighlight();
    CztToolController::OnMouseDrag(event);
}

void CdvToolController::OnMouseRelease(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool && StripClaims(event)) {
        m_pThumbnailTool->OnMouseRelease(event);
        return;
    }
    if (IsGuarded(event.m_pView))
        return;
    // Checked before UpdateCurrent and the base release, so the release that ends a menu choice
    // does not also count as a click of the tool.
    if (CdvTool* tool = CurrentModellingTool(); tool && tool->IsSnappingMenuOpen()) {
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): the tool's own release would act on the scene.
        tool->CdvTool::OnMouseRelease(event);
        if (m_pHost)
            m_pHost->RedrawViews();
        return;
    }
    if (m_pHost)
        m_pHost->ClearHighlight();
    UpdateCurrent();
    CztToolController::OnMouseRelease(event);
}

void CdvToolController::OnDoubleClick(const CztToolEvent& event) {
    if (m_nState == kTemporaryTool && StripClaims(event)) {
        m_pThumbnailTool->OnDoubleClick(event);
        return;
    }
    CztToolController::OnDoubleClick(event);
}

void CdvToolController::OnMouseWheel(const CztToolEvent& event) {
    // Unlike the button handlers, the wheel asks no state: the strip may take it while any tool is
    // current.
    if (StripClaims(event)) {
        m_pThumbnailTool->OnMouseWheel(event);
        return;
    }
    CztToolController::OnMouseWheel(event);
}

void CdvToolController::OnMouseHover(const CztToolEvent& event) {
    // During a flight nothing is highlighted and the modelling tools see no hover; the photo
    // navigator alone may still answer.
    if (m_pHost && m_pHost->IsFlyToRunning()) {
        if (PhotoNavAccepts(event))
            m_pPhotoNavTool->OnMouseHover(event);
        return;
    }
    if (PlayingPathTool())
        return;
    if (StripClaims(event)) {
        m_pThumbnailTool->OnMouseHover(event);
        return;
    }
    if (m_pHost) {
        // The cursor is no longer over a claimed part of the strip, so its hover mark must go,
        // even when the view under the cursor is not a 3D one.
        m_pHost->ClearStripHover();
        if (!m_pHost->Is3DView(event.m_pView))
            return;
    }
    if (IsGuarded(event.m_pView))
        return;
    // The open snapping menu takes the hover: the tool's own hover would move its snapping.
    if (CdvTool* tool = CurrentModellingTool(); tool && tool->IsSnappingMenuOpen()) {
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): the base hover is the menu's.
        tool->CdvTool::OnMouseHover(event);
        return;
    }
    // Remembers whether something was lit, so that a redraw follows when a highlight vanishes as
    // well as when one appears.
    const bool before = m_pHost && m_pHost->ClearHighlight();
    bool after = false;
    if (m_pHost) {
        const int flags = event.m_nFlags;
        // Ctrl rules out the camera highlight. When the host asks for a modifier, Alt must be down
        // as well.
        if (!(flags & CztToolEvent::kControl) &&
            (!m_pHost->IsModifierForCameraView() || (flags & CztToolEvent::kAlt)))
            after = m_pHost->HighlightCameraUnder(event);
        // A camera wins over a scene element, and the photo navigator gets the hover only when
        // neither was found.
        if (!after) {
            after = m_pHost->HighlightElementUnder(event);
            if (!after && m_pPhotoNavTool)
                m_pPhotoNavTool->OnMouseHover(event);
        }
    }
    CztToolController::OnMouseHover(event);
    if ((before || after) && m_pHost)
        m_pHost->RedrawViews();
}

void CdvToolController::OnKeyRepeat(const CztToolEvent& event) {
    if (event.m_nFlags & CztToolEvent::kControl || !m_pHost)
        return;
    // The position in this array is the direction passed to the host: left 0, right 1, up 2 and
    // down 3. Holding the Up key therefore asks for direction 2 at each repeat.
    const int keys[4] = {kKeyLeft, kKeyRight, kKeyUp, kKeyDown};
    for (int direction = 0; direction < 4; ++direction) {
        if (event.IsKey(keys[direction]))
            m_pHost->JumpToNeighbourPhoto(event, direction);
    }
}

int CdvToolController::GetCursor(const CztToolEvent& event) {
    // The order matters: a playing path hides the other tools' cursors, then the strip is asked
    // before the photo navigator, and the base controller comes last.
    if (PlayingPathTool())
        return -1;
    if (m_pThumbnailTool && m_pThumbnailTool->MatchShortcut(event))
        return m_pThumbnailTool->GetCursor(event);
    if (PhotoNavAccepts(event))
        return m_pPhotoNavTool->GetCursor(event);
    return CztToolController::GetCursor(event);
}

void CdvToolController::OnNotify(CztNotifier& notifier) {
    const int type = notifier.GetTypeId();
    const int code = notifier.GetSubId();
    if (type == kDatabaseNotification && code == kDatabaseEmptiedSubId) {
        OnDatabaseEmptied();
    } else if (type == kUpdateToolNotification && code == 1) {
        if (auto* update = dynamic_cast<CdvkUpdateToolNotifier*>(&notifier))
            OnToolPropertiesChanged(update->m_nCode);
    } else if (type == kSceneGraphNotification && code == CsgBeforeRemoveEntityNotifier::kCode) {
        auto* removal = dynamic_cast<CsgIdSetNotifier*>(&notifier);
        // Cleared first, so a notice without ids or without a locator does not leave the id of an
        // earlier removal.
        m_nLocatorGoing = -1;
        if (removal && !removal->GetIds().empty() && m_pHost &&
            m_pHost->IsLocator(*removal->GetIds().begin()))
            m_nLocatorGoing = *removal->GetIds().begin();
    } else if (type == kSceneGraphNotification && code == CsgRemoveEntityNotifier::kCode) {
        auto* removal = dynamic_cast<CsgIdSetNotifier*>(&notifier);
        bool firstIsLocator = false;
        if (removal && !removal->GetIds().empty()) {
            const int first = *removal->GetIds().begin();
            // For a removed locator 12, the earlier notice stored 12 and the comparison holds now,
            // though the host may no longer know the entity. Only the first id of the set decides.
            firstIsLocator = first == m_nLocatorGoing || (m_pHost && m_pHost->IsLocator(first));
        }
        // Forgotten once used, so a later removal cannot match it by a reused id.
        m_nLocatorGoing = -1;
        OnEntitiesRemoved(firstIsLocator);
    } else if (type == kSceneGraphNotification && code == CsgSelectionChangedNotifier::kCode) {
        OnSelectionChanged();
    }
}

// Works by exclusion: a navigation tool registered under any other name counts as a camera tool
// and so receives bare middle drags in the temporary state.
bool CdvToolController::IsCameraTool(const CztTool* tool) const {
    if (!tool || !IsNavigationTool(tool))
        return false;
    const std::string type = TypeOf(tool);
    return type != kThumbnailTool && type != kPhotoNavTool && type != "CdvToolRectTracker";
}

void CdvToolController::OnKeyPress(const CztToolEvent& event) {
    UpdateCurrent();
    constexpr int ctrlShift = CztToolEvent::kControl | CztToolEvent::kShift;
    // The key is not used up: after the toggle it continues through the tests below to the base
    // controller.
    if (event.IsKey(kKeyI) && (event.m_nFlags & ctrlShift) == ctrlShift && m_pHost)
        m_pHost->ToggleFrameTime();
    // Only a Tab pressed while no other key is recorded picks a tool. With m_nPressedKey already
    // set, Tab goes to the base controller like an ordinary key.
    if (event.IsKey(kKeyTab) && m_nPressedKey == 0) {
        // A navigation tool is tried first; a manipulator under the cursor is looked for only when
        // none answers.
        if (!PickNavigationTool(event))
            PickShortcutTool(event);
        m_pGestureView = event.m_pView;
        m_nPressedKey = event.m_nKey;
        // Tab is the marker tool's for its own use: the views only show the change.
        if (TypeOf(m_pCurrentTool) == "CdvMarkerTool") {
            if (m_pHost)
                m_pHost->RedrawViews();
        } else if (m_pCurrentTool) {
            m_nState = kKeyHeld;
            m_pCurrentTool->OnKeyPress(event);
        }
        return;
    }
    if (!event.IsKey(kKeyEscape)) {
        // These two keys get the same search for a tool as Tab, but the base controller then
        // handles the press itself.
        if (m_nPressedKey == 0 && (event.IsKey(kKeyBackspace) || event.IsKey(kKeyReturn))) {
            if (!PickNavigationTool(event))
                PickShortcutTool(event);
        }
        CztToolController::OnKeyPress(event);
        return;
    }
    // A modelling tool accepts Escape only with a lock or its menu open. With a lock held, the
    // first press clears it; the next is refused and ends the temporary tool, or selects the
    // default tool.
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
    // The temporary tool must end before the main tool changes, so that the new tool is not chosen
    // underneath it.
    if (m_nState == kTemporaryTool)
        EndTemporaryTool();
    if (type != "CdvAnimationPathTool" && m_pHost)
        m_pHost->RestoreStripLayout();
    SetMainTool(type);
    if (m_pHost) {
        m_pHost->SetNavigationLock();
        m_pHost->BuildEditMenu();
    }
    CdvTool* tool = CurrentModellingTool();
    // Asked only after the lock and the menu are set up for the new tool. The answer is the tool's
    // own, or 0 when the current tool is not a modelling tool.
    return tool ? tool->UpdateState() : 0;
}

int CdvToolController::SelectDefaultTool() {
    return SelectTool(m_bDefaultIsRect ? kSelectTool : kStrokeTool);
}

bool CdvToolController::StartNavigationTool(std::string_view type) {
    // The path is known to be playing here, so the toggle stops it before the camera tool takes
    // over the view.
    if (CdvAnimationTool_Itf* path = PlayingPathTool())
        path->TogglePlayback(false);
    return ActivateTemporaryTool(type);
}

void CdvToolController::OnDatabaseEmptied() {
    // The default tool is left active, as it is the one to fall back on.
    if (CdvTool* tool = CurrentModellingTool(); tool && tool != m_pDefaultTool)
        tool->Deactivate();
}

void CdvToolController::OnToolPropertiesChanged(int propertyId) {
    CdvTool* tool = CurrentModellingTool();
    if (!tool)
        return;
    // An id of 0 stands for the property set as a whole; another value names the single property
    // that changed.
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
    // Deactivate drops the snapping, which may rest on a removed entity, and Activate then reads
    // the state afresh. The tool itself stays selected.
    tool->Deactivate();
    tool->Activate();
}

void CdvToolController::OnSelectionChanged() {
    // Refresh leads to UpdateState unless the tool overrides it, so a tool that works on the
    // selection follows the change at once.
    if (CdvTool* tool = CurrentModellingTool())
        tool->Refresh();
}
