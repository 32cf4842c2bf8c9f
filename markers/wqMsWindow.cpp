/*
 * Runs the manual stitch dialog: the left view shows the photo to be placed, the two right views
 * show photos that are already located, and the points marked across them decide whether stitching
 * is offered. Data is read from the database through the locator kernel; without one, lookups come
 * back empty and nothing is written. BuildStitchState gathers the points and confirmations first,
 * then updateMatchedCount derives the count, the help texts and the stitch button from them.
 * Suspect and confirmed pairs are each held in two mirrored maps that must change together. While
 * shown, the window grabs the keyboard and hands keys to the view under the pointer if its loupe
 * is open.
 */
#include "markers/wqMsWindow.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "foundation/ztApplication.h"
#include "foundation/ztLog.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "markers/markersLog.h"
#include "markers/wqMsHelpUi.h"
#include "markers/wqMsView.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLocator.h"
#include "ui_wqMsWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

// Grey for the step numbers, white for their texts, both dimmer when disabled.
void SetLabelColour(QLabel* label, const QColor& colour) {
    // The palette is taken as a copy, changed and set back, so the label's other colour roles stay
    // as they were.
    QPalette palette = label->palette();
    // Active and inactive get the same colour, so the label doesn't change when the window loses
    // activation. The disabled colour is fixed and ignores the argument.
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    label->setPalette(palette);
}

} // namespace

CwqMsWindow::CwqMsWindow(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::ManualStitchNewDesignUI>()) {
    // Must come first: it creates the buttons, labels and views that the rest of the constructor
    // reaches through m_pUi.
    m_pUi->setupUi(this);
    setWindowOpacity(1.0);
    m_pTBAutoMatch = m_pUi->m_pTBAutoMatch;
    m_pPBStitch = m_pUi->m_pPBStitch;
    m_pHelpUi = m_pUi->m_pHelpUi;
    for (QLabel* number : {m_pUi->label, m_pUi->label_3, m_pUi->label_2}) {
        SetLabelColour(number, QColor(191, 191, 191));
    }
    for (QLabel* text : {m_pUi->label_6, m_pUi->label_7, m_pUi->label_8}) {
        SetLabelColour(text, Qt::white);
    }

    if (parent) {
        // Nine tenths of the parent each way: a parent of 1600 by 1000 gives 1440 by 900. Without
        // a parent the form's own size stays.
        resize(static_cast<int>(parent->width() * 0.9), static_cast<int>(parent->height() * 0.9));
    }
    const CztPreferences* preferences = CztApplication::Preferences();
    // The form builds its views before the preferences can be passed in, so they are handed over
    // here. Without preferences the views keep the zoom, size and wheel direction they were built
    // with.
    for (CwqMsView* view : {m_pUi->m_pLeftView, m_pUi->m_pRightTopView, m_pUi->m_pRightBottomView}) {
        view->SetWindow(this);
        if (preferences) {
            view->SetLoupePreferences(preferences->GetMagnifierZoom(), preferences->GetMagnifierSize(),
                                      preferences->GetInvertZoomWheel());
        }
    }
    m_pUi->m_pLeftView->SetLeftView(true);
    SetViews(m_pUi->m_pLeftView, m_pUi->m_pRightTopView, m_pUi->m_pRightBottomView);
    // Replaces the whole set of flags, including those given to the constructor.
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    // In the middle of the application's main window.
    if (const QWidget* main = parent ? parent->window() : nullptr) {
        // Needs the final size, so it follows the resize above. A main window at x 100 and 1600
        // wide, with a dialog 1440 wide, gives x = 100 + 160 / 2 = 180.
        const QRect frame = main->geometry();
        move(frame.x() + (frame.width() - width()) / 2, frame.y() + (frame.height() - height()) / 2);
    }
    // The window takes no focus by click or tab; keys reach it through the keyboard grab made in
    // showEvent.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

// Releases the keyboard directly instead of through ReleaseGrab, which would also call
// EndPlacement on the views.
CwqMsWindow::~CwqMsWindow() {
    // The views may be gone already (they go with the form, or are the caller's); each gives back
    // its own pointer when it is destroyed.
    if (m_bGrabbing) {
        releaseKeyboard();
    }
}

// The views are borrowed, not owned, and may be null, so code that uses these pointers tests them
// first. The constructor passes the form's views; a later call can put others in their place.
void CwqMsWindow::SetViews(CwqMsView_Itf* left, CwqMsView_Itf* top, CwqMsView_Itf* bottom) {
    m_pLeftView = left;
    m_pTopView = top;
    m_pBottomView = bottom;
}

// Asks for a picture fitted to half the window's width and its full height. With photo -1 the view
// isn't called and keeps what it shows.
void CwqMsWindow::LoadInView(CwqMsView_Itf* view, std::int32_t photo) {
    if (view && photo != -1) {
        view->LoadPhoto(photo, width() / 2, height());
    }
}

// Shows two neighbouring entries of the list, the pair wrapping at the end: with four photos,
// start 3 puts entry 3 on top and entry 0 below. Fewer than two photos leave no pair, so both ids
// become -1 and no view is loaded.
void CwqMsWindow::SetLocatedCandidates(const std::vector<std::int32_t>& located, int start) {
    m_located = located;
    const std::size_t n = m_located.size();
    if (n < 2) {
        m_nTopPhoto = -1;
        m_nBottomPhoto = -1;
        return;
    }
    // Going through unsigned turns a negative start such as -1 into a huge index, which lands in
    // the last branch and shows the first two photos.
    const auto i = static_cast<std::size_t>(static_cast<unsigned>(start));
    if (i < n - 1) {
        m_nTopPhoto = m_located[i];
        m_nBottomPhoto = m_located[i + 1];
    } else if (i == n - 1) {
        m_nTopPhoto = m_located[i];
        m_nBottomPhoto = m_located[0];
    } else {
        m_nTopPhoto = m_located[0];
        m_nBottomPhoto = m_located[1];
    }
    LoadInView(m_pTopView, m_nTopPhoto);
    LoadInView(m_pBottomView, m_nBottomPhoto);
    update();
}

// Start -1 means the first photo, and a start past the end falls back to it as well. The arrows
// are shown only when there is more than one photo to step through.
void CwqMsWindow::SetToPlaceCandidates(const std::vector<std::int32_t>& toPlace, int start) {
    m_toPlace = toPlace;
    if (m_toPlace.empty()) {
        m_nPhotoToPlace = -1;
        return;
    }
    const std::size_t i = start == -1 ? 0 : static_cast<std::size_t>(start);
    m_nPhotoToPlace = i < m_toPlace.size() ? m_toPlace[i] : m_toPlace[0];
    LoadInView(m_pLeftView, m_nPhotoToPlace);
    m_pUi->m_pTBLeftPrev->setVisible(m_toPlace.size() > 1);
    m_pUi->m_pTBLeftNext->setVisible(m_toPlace.size() > 1);
    update();
}

// ---- Browsing.

void CwqMsWindow::WalkLocated(bool top, bool wrap, int step, bool forwards) {
    if (m_located.size() == 2) {
        return; // both are shown already
    }
    // A reference, so the assignment after the loops writes straight into the member of the view
    // being moved.
    std::int32_t& current = top ? m_nTopPhoto : m_nBottomPhoto;
    const std::int32_t other = top ? m_nBottomPhoto : m_nTopPhoto;
    const int n = static_cast<int>(m_located.size());
    std::int32_t result = -1;
    int count = 0;
    bool met = false;
    bool taken = false;
    // The second pass lets the walk run on past the list's end. With {4, 7, 9, 12}, current 12 and
    // other 4, the first pass only meets 12; the second skips 4 and takes 7.
    for (int pass = 0; pass < (wrap ? 2 : 1) && !taken; ++pass) {
        for (int k = 0; k < n && !taken; ++k) {
            const std::int32_t entry = m_located[static_cast<std::size_t>(forwards ? k : n - 1 - k)];
            // Ids whose shot isn't in the database are passed over and don't count as steps.
            if (!Shot(entry)) {
                continue;
            }
            if (!met) {
                if (entry == current) {
                    met = true;
                    // Counting starts at 1, so step 1 takes the first eligible photo after the
                    // current one and step 2 the second.
                    count = 1;
                    result = 0;
                }
                continue;
            }
            if (entry == other) {
                continue;
            }
            if (count == step) {
                result = entry;
                taken = true;
            } else {
                ++count;
            }
        }
    }
    current = result;
    CwqMsView_Itf* view = top ? m_pTopView : m_pBottomView;
    if (view) {
        view->LoadPhoto(current, width() / 2, height());
    }
    update();
}

void CwqMsWindow::NextLocatedPhoto(bool top, bool wrap, int step) { WalkLocated(top, wrap, step, true); }

void CwqMsWindow::PreviousLocatedPhoto(bool top, bool wrap, int step) { WalkLocated(top, wrap, step, false); }

// Steps round the list in a ring: with {3, 5, 8}, forwards from 8 gives 3 and backwards from 3
// gives 8. A current photo that isn't in the list restarts at the front going forwards and at the
// back going backwards.
void CwqMsWindow::StepPhotoToPlace(int direction, bool clearSelection) {
    if (m_toPlace.empty()) {
        return;
    }
    const auto it = std::find(m_toPlace.begin(), m_toPlace.end(), m_nPhotoToPlace);
    if (direction > 0) {
        m_nPhotoToPlace = it == m_toPlace.end() || it + 1 == m_toPlace.end() ? m_toPlace.front() : *(it + 1);
    } else {
        m_nPhotoToPlace = it == m_toPlace.end() || it == m_toPlace.begin() ? m_toPlace.back() : *(it - 1);
    }
    if (m_pLeftView) {
        m_pLeftView->LoadPhoto(m_nPhotoToPlace, width() / 2, height());
    }
    if (clearSelection) {
        m_nSelectedPoint = -1;
        // The count is made for m_nPhotoToPlace, so it has to follow the step to the new photo.
        updateMatchedCount();
    }
    update();
}

// Qt's setupUi connects these slots by name: on_, the button's object name, then _clicked.
// Renaming a button in the form or a slot here breaks the link without a compile error.
void CwqMsWindow::on_m_pTBLeftPrev_clicked() { StepPhotoToPlace(-1, true); }
void CwqMsWindow::on_m_pTBLeftNext_clicked() { StepPhotoToPlace(1, true); }
void CwqMsWindow::on_m_pTBtopPrev_clicked() { PreviousLocatedPhoto(true, true, 1); }
void CwqMsWindow::on_m_pTBtopNext_clicked() { NextLocatedPhoto(true, true, 1); }
void CwqMsWindow::on_m_pTBbottomPrev_clicked() { PreviousLocatedPhoto(false, true, 1); }
void CwqMsWindow::on_m_pTBbottomNext_clicked() { NextLocatedPhoto(false, true, 1); }
void CwqMsWindow::on_m_pTBAutoMatch_clicked() { update(); }

// ---- The views' loupes.

std::vector<CwqMsView_Itf*> CwqMsWindow::ViewsWithoutPointer() const {
    // The pointer is looked for in the left and top views only; if neither has it, the bottom view
    // is taken to be the one in use, even when the pointer is over none of them. Entries can be
    // null, so callers test each.
    if (m_pLeftView && m_pLeftView->HasPointer()) {
        return {m_pTopView, m_pBottomView};
    }
    if (m_pTopView && m_pTopView->HasPointer()) {
        return {m_pLeftView, m_pBottomView};
    }
    return {m_pLeftView, m_pTopView};
}

void CwqMsWindow::RefreshOtherViews() {
    for (CwqMsView_Itf* view : ViewsWithoutPointer()) {
        if (view) {
            view->ShowPeekLoupe();
        }
    }
}

// Views whose loupe is already closed are left alone, so HideLoupe runs only where there is
// something to hide.
void CwqMsWindow::HideMagnifiers() {
    for (CwqMsView_Itf* view : {m_pLeftView, m_pTopView, m_pBottomView}) {
        if (view && view->IsLoupeVisible()) {
            view->HideLoupe();
        }
    }
}

// Passes a zoom changed in one view's loupe to the other two; the view under the pointer is left
// out.
void CwqMsWindow::SyncMagnifierZoom(int zoom) {
    for (CwqMsView_Itf* view : ViewsWithoutPointer()) {
        if (view) {
            view->SetLoupeZoom(zoom);
        }
    }
}

void CwqMsWindow::CountViewPaint() {
    // Asks for one extra repaint of the window, on the call that brings the counter to 2. The
    // counter stops at 3, so later paints cost nothing and can't set off an endless round of
    // updates.
    if (m_nViewPaints < 3 && ++m_nViewPaints == 2) {
        update();
    }
}

// ---- Context menu and keys.

void CwqMsWindow::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
    // A press with both buttons down or with Ctrl, Alt or Shift held opens no menu and leaves the
    // selection as it is.
    if ((event->buttons() & both) == both ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        return;
    }
    // The menu belongs to the right button; the views hand every press on to the window.
    if (event->button() != Qt::RightButton) {
        return;
    }
    // The right click selects the hovered point before the menu is built, because the range test
    // below decides from the new selection whether the two delete entries are enabled.
    m_nSelectedPoint = m_nHoveredPoint;
    updateMatchedCount();
    update();

    const bool selected = m_nSelectedPoint >= 0 && m_nSelectedPoint < static_cast<int>(m_points.size());
    m_pMenu = new QMenu(this);
    QAction* all =
        m_pMenu->addAction(QIcon(QStringLiteral(":/ui/ui_delete.png")), tr("Delete Point in All Images"));
    all->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(all, &QAction::triggered, this, &CwqMsWindow::DeleteSelected);
    QAction* one = m_pMenu->addAction(tr("Delete Point in Image"));
    one->setShortcut(QKeySequence(Qt::Key_Backspace));
    connect(one, &QAction::triggered, this, &CwqMsWindow::DeleteOneSelected);
    all->setEnabled(selected);
    one->setEnabled(selected);
    m_bMenuOpen = true;
    // exec runs its own event loop until the menu closes, so keyPressEvent can be entered
    // meanwhile. The menu is deleted right afterwards, so m_pMenu may be used only while
    // m_bMenuOpen is set.
    m_pMenu->exec(event->globalPosition().toPoint());
    m_bMenuOpen = false;
    delete m_pMenu;
}

// Keys are offered in a fixed order: an open menu takes Escape, then a view with both the pointer
// and an open loupe takes any key, and only then do the window's own keys apply. So Delete pressed
// during a placement goes to the view.
void CwqMsWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape && m_bMenuOpen) {
        // The menu's own run deletes it once it returns.
        if (m_pMenu) {
            m_pMenu->hide();
        }
        m_bMenuOpen = false;
        return;
    }
    for (CwqMsView_Itf* view : {m_pLeftView, m_pTopView, m_pBottomView}) {
        if (view && view->HasPointer() && view->IsLoupeVisible()) {
            view->HandleKey(event); // Escape there cancels the placement
            return;
        }
    }
    switch (key) {
    case Qt::Key_Backspace:
        DeleteOneSelected();
        break;
    case Qt::Key_Delete:
        if (m_nSelectedPoint >= 0 && m_nSelectedPoint < static_cast<int>(m_points.size())) {
            DeleteSelected();
        }
        break;
    case Qt::Key_Space:
        SelectNextPoint();
        // The selection has moved without the mouse, so the views' hover flags are refreshed
        // before the repaint.
        for (CwqMsView_Itf* view : {m_pTopView, m_pBottomView, m_pLeftView}) {
            if (view) {
                view->UpdateHoverFlags();
            }
        }
        update();
        break;
    default:
        break; // Escape never closes the window
    }
}

// ---- Showing and closing.

void CwqMsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flag keeps grab and release paired when the window is shown repeatedly; ReleaseGrab and
    // the destructor rely on it.
    if (!m_bGrabbing) {
        grabKeyboard();
        m_bGrabbing = true;
    }
    // Disabled until updateMatchedCount finds at least one matched point and enables it again.
    m_pPBStitch->setEnabled(false);
    updateMatchedCount();
}

void CwqMsWindow::closeEvent(QCloseEvent* event) {
    if (m_pHost) {
        m_pHost->RebuildStripStates();
    }
    // Accepting the close makes Qt hide the window, so hideEvent follows and gives the keyboard
    // back.
    event->accept();
}

void CwqMsWindow::hideEvent(QHideEvent* event) {
    ReleaseGrab();
    QDialog::hideEvent(event);
}

// Gives the keyboard back at most once per grab, but ends the placements on each call. When the
// form's own views are in use each is listed twice here, so EndPlacement must bear being called
// again.
void CwqMsWindow::ReleaseGrab() {
    if (m_bGrabbing) {
        releaseKeyboard();
        m_bGrabbing = false;
    }
    // The form's own views too, when others stand in for them.
    for (CwqMsView_Itf* view :
         {m_pLeftView, m_pTopView, m_pBottomView, static_cast<CwqMsView_Itf*>(m_pUi->m_pLeftView),
          static_cast<CwqMsView_Itf*>(m_pUi->m_pRightTopView),
          static_cast<CwqMsView_Itf*>(m_pUi->m_pRightBottomView)}) {
        if (view) {
            view->EndPlacement();
        }
    }
}

// ---- Reading the database.

CztLocatorKernel* CwqMsWindow::Kernel() const {
    // One static guard serves all windows, so the warning is logged once per run. It is asked only
    // when the kernel is null, so calls with a kernel don't use it up.
    static CztLogOnce once;
    if (m_pKernel == nullptr && once.First()) {
        qCWarning(lcMarkers)
            << "The stitching window runs without the locator kernel: it shows and changes no"
            << "point";
    }
    return m_pKernel;
}

CztDatabase* CwqMsWindow::Database() const {
    CztLocatorKernel* kernel = Kernel();
    return kernel ? kernel->GetDatabase() : nullptr;
}

// Photo id -1 stands for no photo. A null result also covers a missing kernel or database, so a
// test of the shot is enough for callers.
CztShot* CwqMsWindow::Shot(std::int32_t photo) const {
    CztDatabase* database = Database();
    return database && photo != -1 ? database->GetShot(photo) : nullptr;
}

bool CwqMsWindow::IsCalibrated(std::int32_t photo) const {
    CztShot* shot = Shot(photo);
    bool calibrated = false;
    // The camera must both report the flag and report it as true; a failed read counts as not
    // calibrated.
    return shot && shot->m_camera.GetCalibratedFlag(calibrated, -1) && calibrated;
}

int CwqMsWindow::Flags(std::int32_t photo) const {
    const CztShot* shot = Shot(photo);
    return shot ? shot->m_nManualStitchFlags : 0;
}

// Overwrites the whole bit set, so a caller changing one bit must start from Flags(). Writing the
// value already there is skipped, so the database isn't marked modified for nothing.
void CwqMsWindow::SetFlags(std::int32_t photo, int flags) {
    if (CztShot* shot = Shot(photo); shot && shot->m_nManualStitchFlags != flags) {
        shot->m_nManualStitchFlags = flags;
        MarkModified();
    }
}

// A photo is located either by its camera's calibration or by the flag for manual placing; one of
// them is enough.
bool CwqMsWindow::IsLocated(std::int32_t photo) const {
    return IsCalibrated(photo) || (Flags(photo) & kFlagManuallyLocated) != 0;
}

// A suspect marker is left out of the count until it is confirmed, and in a photo that isn't
// located no marker counts. Confirmation outweighs suspicion without removing it.
bool CwqMsWindow::Counts(std::int32_t photo, std::int32_t point) const {
    return IsLocated(photo) && (!IsSuspect(photo, point) || IsConfirmed(photo, point));
}

std::vector<std::int32_t> CwqMsWindow::PhotosOfPoint(std::int32_t point) const {
    std::vector<std::int32_t> photos;
    CztDatabase* database = Database();
    if (!database) {
        return photos;
    }
    CztCombinationIterator it;
    database->GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, point);
    for (; it.IsValid(); it.Next()) {
        // The marker's third key is the photo id; BuildStitchState reads it the same way.
        photos.push_back(it.GetKeys()[2]);
    }
    return photos;
}

bool CwqMsWindow::HasMarker(std::int32_t photo, std::int32_t point) const {
    CztDatabase* database = Database();
    return database && database->GetMarkerDatabase().Contains(CztLocatorKernel::MarkerKeys(photo, point));
}

bool CwqMsWindow::IsListedPoint(const CsgLocator* node) const {
    return node && node->IsReconstructed() && !node->IsPointLocked();
}

// The order is that of the database's entities, and m_nSelectedPoint and m_nHoveredPoint are
// indexes into such a list. After points are added or removed the list must be rebuilt before the
// indexes are used. The nodes are not owned here.
std::vector<CsgLocator*> CwqMsWindow::ListedPoints() const {
    std::vector<CsgLocator*> nodes;
    if (CztDatabase* database = Database()) {
        for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
            // Entities of other kinds give null from the cast, which IsListedPoint turns away.
            auto* node = dynamic_cast<CsgLocator*>(it.Current());
            if (IsListedPoint(node)) {
                nodes.push_back(node);
            }
        }
    }
    return nodes;
}

CwqMsView_Itf* CwqMsWindow::PointedView() const {
    if (m_pLeftView && m_pLeftView->HasPointer()) {
        return m_pLeftView;
    }
    if (m_pTopView && m_pTopView->HasPointer()) {
        return m_pTopView;
    }
    // Also the answer when no view has the pointer, and it may be null.
    return m_pBottomView;
}

bool CwqMsWindow::IsSuspect(std::int32_t photo, std::int32_t point) const {
    const auto it = m_suspectInPhoto.find(photo);
    return it != m_suspectInPhoto.end() && it->second.count(point) != 0;
}

bool CwqMsWindow::IsConfirmed(std::int32_t photo, std::int32_t point) const {
    const auto it = m_confirmedInPhoto.find(photo);
    return it != m_confirmedInPhoto.end() && it->second.count(point) != 0;
}

namespace {

using Relation = std::map<std::int32_t, std::set<std::int32_t>>;

// Writes both directions of a relation at once: setting photo 4 and point 9 puts 9 under
// byPhoto[4] and 4 under byPoint[9]. Setting a pair twice changes nothing, and clearing one that
// isn't there is harmless.
void SetPair(Relation& byPhoto, Relation& byPoint, std::int32_t photo, std::int32_t point, bool on) {
    if (on) {
        byPhoto[photo].insert(point);
        byPoint[point].insert(photo);
        return;
    }
    const auto drop = [](Relation& relation, std::int32_t key, std::int32_t value) {
        const auto it = relation.find(key);
        if (it != relation.end()) {
            it->second.erase(value);
            // Empty sets are removed, so a key in the map means that it has at least one partner.
            if (it->second.empty()) {
                relation.erase(it);
            }
        }
    };
    drop(byPhoto, photo, point);
    drop(byPoint, point, photo);
}

// Takes the key out of the first relation and out of every set of the second.
void DropKey(Relation& byKey, Relation& byOther, std::int32_t key) {
    const auto it = byKey.find(key);
    if (it == byKey.end()) {
        return;
    }
    // The set being walked belongs to byKey while only byOther is edited, so the two must be
    // different maps. Dropping point 9 with photos {4, 7} takes 9 out of the sets of 4 and 7; its
    // own entry goes last, since the loop still reads it.
    for (const std::int32_t other : it->second) {
        const auto back = byOther.find(other);
        if (back != byOther.end()) {
            back->second.erase(key);
            if (back->second.empty()) {
                byOther.erase(back);
            }
        }
    }
    byKey.erase(it);
}

} // namespace

void CwqMsWindow::SetSuspect(std::int32_t photo, std::int32_t point, bool suspect) {
    SetPair(m_suspectInPhoto, m_suspectPhotosOfPoint, photo, point, suspect);
}

void CwqMsWindow::SetConfirmed(std::int32_t photo, std::int32_t point, bool confirmed) {
    SetPair(m_confirmedInPhoto, m_confirmedPhotosOfPoint, photo, point, confirmed);
}

// Clears the point from both the suspect and the confirmed pairs, so an id used again doesn't
// inherit old marks. The map keyed by point goes first in each call; ForgetPhoto passes them the
// other way round.
void CwqMsWindow::ForgetPoint(std::int32_t point) {
    DropKey(m_suspectPhotosOfPoint, m_suspectInPhoto, point);
    DropKey(m_confirmedPhotosOfPoint, m_confirmedInPhoto, point);
}

void CwqMsWindow::ForgetPhoto(std::int32_t photo) {
    DropKey(m_suspectInPhoto, m_suspectPhotosOfPoint, photo);
    DropKey(m_confirmedInPhoto, m_confirmedPhotosOfPoint, photo);
}

void CwqMsWindow::MarkModified() {
    // Direct writes record no action; the flag is what offers Save and feeds the rescue save.
    if (CztDatabase* database = Database()) {
        database->SetModified(true);
    }
}

// Puts the camera at the origin with no rotation. The manual stitch flags aren't touched, so a
// caller that wants the photo to stop counting as manually located must clear that flag too.
void CwqMsWindow::ResetPose(std::int32_t photo) {
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (CztShot* shot = Shot(photo)) {
        shot->m_camera.SetPosition(0.0, 0.0, 0.0, -1);
        shot->m_camera.SetRotation(kIdentity, -1);
        MarkModified();
    }
}

bool CwqMsWindow::Ask(const CwqMsMessage& message) {
    // Without the box nothing is shown and nothing is taken as agreed.
    return m_pMessageBox && m_pMessageBox->ExecUnlessSuppressed(this, message);
}

// ---- Selection.

void CwqMsWindow::RebuildPointList(std::int32_t select) {
    m_points = ListedPoints();
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        if (m_points[i]->m_nId == select) {
            m_nSelectedPoint = static_cast<int>(i);
            m_nHoveredPoint = static_cast<int>(i);
        }
    }
}

void CwqMsWindow::SelectHoveredPoint() {
    m_nSelectedPoint = m_nHoveredPoint;
    updateMatchedCount();
}

void CwqMsWindow::ClearSelection() {
    m_nSelectedPoint = -1;
    updateMatchedCount();
}

void CwqMsWindow::SelectNextPoint() {
    // Wraps round, with -1 leading to the first point: three points give -1, 0, 1, 2, 0. The empty
    // list is handled apart because the remainder by zero is undefined.
    m_nSelectedPoint = m_points.empty() ? -1 : (m_nSelectedPoint + 1) % static_cast<int>(m_points.size());
}

// ---- Start and counting.

void CwqMsWindow::BuildStitchState() {
    m_confirmedInPhoto.clear();
    m_confirmedPhotosOfPoint.clear();
    m_points.clear();
    m_cameraNodes.clear();
    m_startLocated.clear();
    CztDatabase* database = Database();
    if (!database) {
        return;
    }
    for (CsgLocator* node : ListedPoints()) {
        m_points.push_back(node);
        std::set<std::int32_t> off;
        CheckPointConsistency(node->m_nId, off);
        CztCombinationIterator it;
        database->GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0,
                                                       node->GetPointId());
        for (; it.IsValid(); it.Next()) {
            // Confirmations are kept in the marker record itself, where the value 1 marks one;
            // this rebuilds the in-memory pairs from them.
            if (it.GetRecord()->m_nReserved2 == 1) {
                SetConfirmed(it.GetKeys()[2], node->GetPointId(), true);
            }
        }
    }
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
            // Cameras are looked up by shot index; if two share one, the later entity replaces the
            // earlier.
            m_cameraNodes[camera->GetShotIndex()] = camera;
        }
    }
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        if (IsLocated(it.Current()->m_nId)) {
            // A snapshot of the photos that are located when the state is built.
            m_startLocated.insert(it.Current()->m_nId);
        }
    }
    updateMatchedCount();
    RevalidateManualPhotos();
}

// Looks only at listed points with a marker in the photo to place and counts their markers in
// other photos that pass Counts; two or more make a match. With markers in photos 3 (to place), 5,
// 7 and 9, where 9 isn't located, the others are 5 and 7, so it matches. If 7 is suspect and
// unconfirmed, only 5 is left and it doesn't.
void CwqMsWindow::updateMatchedCount() {
    int matched = 0;
    int unmatched = 0;
    std::vector<int> flags;
    for (const CsgLocator* node : m_points) {
        if (!node || !HasMarker(m_nPhotoToPlace, node->GetPointId())) {
            continue;
        }
        int others = 0;
        for (const std::int32_t photo : PhotosOfPoint(node->GetPointId())) {
            if (photo != m_nPhotoToPlace && Counts(photo, node->GetPointId())) {
                ++others;
            }
        }
        if (others >= 2) {
            ++matched;
            // One entry per point marked in this photo, in list order. Points without a marker add
            // none, so positions here are not indexes into m_points.
            flags.push_back(1);
        } else {
            ++unmatched;
            flags.push_back(0);
        }
    }
    m_nMatchedCount = matched;
    const QString text =
        (matched > 1 ? tr("%1 points matched") : tr("%1 point matched")).arg(QString::number(matched));
    // One matched point is enough to enable stitching; when the last match goes, the button is
    // disabled again.
    m_pPBStitch->setEnabled(matched > 0);
    m_pHelpUi->SetState(matched, unmatched, flags, text);
    m_pHelpUi->update();
}
