/*
 * Collects the facts a context menu depends on into one state record, lets CdvContextMenuItems
 * turn that record into a list of items, and runs the list at the mouse position. ShowContextMenu
 * reads the database selection and the tool controller itself, and calls FillPhoto for the photo
 * facts only when the strip's menu is asked for. An empty list ends the call before the splitter's
 * updates are switched off, so switching off and on stays paired.
 */
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/tools/dvContextMenu.h"
#include "ui/mainwindow/tools/dvThumbnailTool.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QMouseEvent>

#include <algorithm>

namespace {

constexpr int kStitchKind = 2;

// The strip's photo facts of the menu: the photo under the mouse, else the one kept under the
// cursor.
void FillPhoto(CdvContextMenuState& state, Cdv3DView* view, CztDatabase* database,
               const CdvThumbnailTool* tool) {
    CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr;
    if (strip == nullptr || database == nullptr) {
        return;
    }
    std::int32_t photo = strip->HoverShot();
    // -1 stands for no photo in both calls; if the cursor has none either, the photo fields of the
    // state keep their defaults.
    if (photo == -1) {
        photo = strip->CursorShot();
    }
    CztShot* shot = photo != -1 ? database->GetShot(photo) : nullptr;
    if (shot == nullptr) {
        return;
    }
    state.photo = photo;
    state.photoStitched = ZtIsStitchedShot(*shot);
    // The tool's marks win over the strip's, and both facts below come from the one list picked
    // here: with marks 3, 5, 9 and photo 5, the count is 3 and photoSelected is true.
    const std::vector<std::int32_t>& marked = tool ? tool->MarkedShots() : strip->MarkedShots();
    state.selectedPhotos = static_cast<int>(marked.size());
    state.photoSelected = std::find(marked.begin(), marked.end(), photo) != marked.end();
}

} // namespace

void CdvApp::ShowContextMenu(QMouseEvent& event, int menuKind, int /*item*/) {
    CdvToolController* tools = m_pToolController.get();
    CdvContextMenuState state;
    state.context = menuKind;
    CztDatabase* database = GetMainKernel() ? GetMainKernel()->GetDatabase() : nullptr;
    state.stitchSelection = database != nullptr && database->HasSelection(kStitchKind);
    const CdvThumbnailTool* strip = nullptr;
    if (tools != nullptr) {
        if (const auto* current = dynamic_cast<const CdvTool*>(tools->GetCurrentTool())) {
            state.magnifierShown = current->BlocksContextMenu();
        }
        state.temporaryNavigationTool = tools->IsTemporaryToolActive();
        state.selectedTool = tools->GetMainTool() ? tools->TypeOf(tools->GetMainTool()) : std::string();
        strip = dynamic_cast<const CdvThumbnailTool*>(tools->FindTool(CdvToolController::kThumbnailTool));
    }
    state.hasThumbnailTool = strip != nullptr;
    // Without a thumbnail tool there is nobody to decline, so the photo menu counts as wanted.
    state.wantsPhotoMenu = strip == nullptr || strip->WantsPhotoMenu();
    if (menuKind == CdvContextMenuState::kStrip) {
        FillPhoto(state, m_pViewSplitter ? m_pViewSplitter->Current3DView() : nullptr, database, strip);
    }
    const std::vector<CdvMenuItem> items = CdvContextMenuItems(state);
    if (items.empty()) {
        return;
    }
    // The views wait while the menu is up; the menu itself is a window of its own and paints.
    if (m_pViewSplitter != nullptr) {
        m_pViewSplitter->setUpdatesEnabled(false);
    }
    CdvRunContextMenu(items, event.globalPosition().toPoint(), m_pShortcutManager.get(), GetCommandWidget(),
                      this);
    if (m_pViewSplitter != nullptr) {
        // Updates go on before Redraw, because a widget with updates disabled ignores paint
        // requests.
        m_pViewSplitter->setUpdatesEnabled(true);
        m_pViewSplitter->Redraw();
    }
}
