// The photo-group board's mouse, wheel and key input, files dropped from outside and the watch on
// the listed photo files.
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotKernel.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/ztWQBoardDialogs.h"
#include "wizard/ztWQPictureScene.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWQWizard.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// The id this board gives its one timer, which runs while the mouse rests on something newly hit;
// OnTimer compares against it.
constexpr int kHoverTimer = 1;
constexpr int kHoverDelayMs = 500;
// Widget pixels. The tests against it use a strict "greater than", so with 3 a tile drag starts at
// the fourth pixel along either axis.
constexpr int kDragThreshold = 3;
// Masking an event's modifiers with these drops others, such as the keypad flag, so that
// comparisons with Qt::NoModifier or with a single modifier hold.
constexpr Qt::KeyboardModifiers kTestedModifiers = Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier;

// Names the class as the translation context, so the free function finds the texts listed under
// CztWQPictureScene.
QString Tr(const char* text) { return QCoreApplication::translate("CztWQPictureScene", text); }

CztString ToZt(const QString& text) { return CztString(text.toStdU16String()); }

bool IsShotName(int name) { return ZtWQPickKind(name) == CztWQPickKind::Shot; }

// The local files of a drag's URLs, in order; other URLs give empty entries so that "the first
// URL" keeps its meaning.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        paths.push_back(url.isLocalFile() ? url.toLocalFile() : QString());
    }
    return paths;
}

} // namespace

// ---- Queries on the hits ----

bool CztWQPictureScene::HasHit(bool grouped) const {
    if (!grouped) {
        return !m_hits.empty();
    }
    // A shot that no group holds does not count here, so a press on one starts a rubber band
    // rather than a tile drag.
    return std::any_of(m_hits.begin(), m_hits.end(),
                       [this](int hit) { return IsShotName(hit) && m_model.GroupOfShot(hit) != nullptr; });
}

int CztWQPictureScene::FirstShotHit() const {
    const auto it = std::find_if(m_hits.begin(), m_hits.end(), IsShotName);
    return it != m_hits.end() ? *it : -1;
}

// A plain search of the selection. ToggleHits passes it hits before testing that they are shots;
// icon and frame names simply are not found.
bool CztWQPictureScene::IsSelected(std::int32_t id) const {
    return std::find(m_model.m_selection.begin(), m_model.m_selection.end(), id) != m_model.m_selection.end();
}

bool CztWQPictureScene::IsOverSelection() const {
    return std::any_of(m_hits.begin(), m_hits.end(), [this](int hit) {
        return IsShotName(hit) && m_model.GroupOfShot(hit) != nullptr && IsSelected(hit);
    });
}

bool CztWQPictureScene::HitsChanged() const { return m_hits != m_previousHits; }

// m_nSelectionGroup holds the frame name of the group that selecting is limited to, and 0 while no
// group has been settled on.
bool CztWQPictureScene::IsHeldBySelectionGroup(int name) const {
    // Frame names change at every rebuild: a selection group from before one holds nothing.
    const CztWQPictureGroup* group = m_model.FindGroupByFrameName(m_model.m_nSelectionGroup);
    return group != nullptr && group->Contains(name);
}

// ---- Selection ----

void CztWQPictureScene::SelectHits() {
    // Replaces the selection with the shots among the current hits. Hits are not filtered by group
    // here: after a rubber band, BandSelect has already cut m_hits down to one group.
    m_model.m_selection.clear();
    for (const int hit : m_hits) {
        if (!IsShotName(hit)) {
            continue;
        }
        // The first hit with a group settles the selection group. A value that is already set
        // stays, which is why the mouse handlers zero it first unless Ctrl is held.
        if (m_model.m_nSelectionGroup == 0) {
            if (const CztWQPictureGroup* group = m_model.GroupOfShot(hit)) {
                m_model.m_nSelectionGroup = group->m_nFrameName;
            }
        }
        m_model.m_selection.push_back(hit);
    }
    update();
}

void CztWQPictureScene::ToggleHits() {
    // Flips each hit shot in or out of the selection. The loop runs over m_hits, so erasing from
    // the selection does not disturb it.
    std::vector<std::int32_t>& selection = m_model.m_selection;
    for (const int hit : m_hits) {
        if (IsSelected(hit)) {
            selection.erase(std::find(selection.begin(), selection.end(), hit));
            // With nothing selected, no group is binding any more, and a later hit of the same
            // pass may settle a new one. With shot 5 selected and hits 5 and 9, 5 goes out, the
            // group is cleared, and 9 comes in with its own group.
            if (selection.empty()) {
                m_model.m_nSelectionGroup = 0;
            }
            continue;
        }
        if (!IsShotName(hit)) {
            continue;
        }
        if (m_model.m_nSelectionGroup == 0) {
            const CztWQPictureGroup* group = m_model.GroupOfShot(hit);
            // A shot without a group cannot settle the selection group, so it is not added.
            if (group == nullptr) {
                continue;
            }
            m_model.m_nSelectionGroup = group->m_nFrameName;
        }
        // Adding is limited to the settled group; a shot of another group is passed over.
        if (IsHeldBySelectionGroup(hit)) {
            selection.push_back(hit);
        }
    }
    update();
}

void CztWQPictureScene::ClearSelection() {
    m_model.m_selection.clear();
    update();
}

void CztWQPictureScene::BandSelect(int x0, int y0, int x1, int y1) {
    const int width = std::abs(x1 - x0);
    const int height = std::abs(y1 - y0);
    // Up to 2 pixels in both directions nothing is picked and the earlier hits stand; the band
    // itself is still set below.
    if (width > 2 || height > 2) {
        // Pick wants a centre and a size. A band from (10, 20) to (50, 80) becomes centre (30,
        // 50), 40 wide and 60 high, whichever corner the drag started from.
        Pick((x0 + x1) / 2, (y0 + y1) / 2, width, height, false);
        std::vector<int> kept;
        // Pick lets the hovered icons follow its hits. An icon merely covered by the band is not
        // pointed at, so its hover mark is taken back; only shots go on.
        for (const int hit : m_hits) {
            if (IsShotName(hit)) {
                kept.push_back(hit);
            } else if (hit == m_nHoveredEdit) {
                m_nHoveredEdit = -1;
            } else if (hit == m_nHoveredRemove) {
                m_nHoveredRemove = -1;
            }
        }
        // Once the band covers no shot, the group is released, so the same drag can move on and
        // settle on another one.
        if (kept.empty()) {
            m_model.m_nSelectionGroup = 0;
        }
        m_hits.clear();
        for (const int hit : kept) {
            // The first covered shot with a group decides, and that group then stays for the
            // following moves. Shots of other groups under the band are dropped from m_hits, which
            // the release turns into the selection.
            if (m_model.m_nSelectionGroup == 0) {
                if (const CztWQPictureGroup* group = m_model.GroupOfShot(hit)) {
                    m_model.m_nSelectionGroup = group->m_nFrameName;
                }
            }
            if (IsHeldBySelectionGroup(hit)) {
                m_hits.push_back(hit);
            }
        }
    }
    SetBand(QPoint(x0, y0), QPoint(x1, y1));
    update();
}

// ---- Tile drags ----

void CztWQPictureScene::BeginDrag() {
    // Fills m_dragged from the hits of the press: the whole selection when one of them is
    // selected, otherwise a single shot. m_dragged is appended to, so it relies on Drop having
    // emptied it after the previous drag.
    m_bDropAllowed = false;
    m_bDragging = true;
    m_pDragSource = nullptr;
    if (m_hits.empty()) {
        m_bDragging = false;
        return;
    }
    int candidate = -1;
    bool selectedMet = false;
    for (const int hit : m_hits) {
        if (!IsShotName(hit)) {
            continue;
        }
        // Overwritten on each turn, so when no hit is selected the last shot in the list is the
        // one dragged.
        candidate = hit;
        if (IsSelected(hit)) {
            m_dragged.insert(m_dragged.end(), m_model.m_selection.begin(), m_model.m_selection.end());
            selectedMet = true;
            break;
        }
    }
    if (!selectedMet) {
        if (candidate != -1) {
            m_dragged.push_back(candidate);
        } else {
            m_bDragging = false;
        }
    }
    if (!m_dragged.empty()) {
        // The group of the first dragged shot stands as the source for all of them: Drop takes
        // every dragged id out of this one group.
        m_pDragSource = m_model.GroupOfShot(m_dragged.front());
    }
}

void CztWQPictureScene::DragOver(int x, int y) {
    m_dragCursor = QPoint(x, y);
    Pick(x, y, 2, 2, true);
    // Leaves only frame names. Drop depends on this: empty hits mean open space, and otherwise the
    // front entry is the frame to drop on.
    m_hits.erase(std::remove_if(m_hits.begin(), m_hits.end(),
                                [](int hit) { return ZtWQPickKind(hit) != CztWQPickKind::Frame; }),
                 m_hits.end());
    m_bDropAllowed = false;
    if (m_pDragSource == nullptr) {
        update();
        return;
    }
    if (!m_hits.empty()) {
        const CztWQPictureGroup* target = m_model.FindGroupByFrameName(m_hits.front());
        // The source's own frame is refused, as the tiles are already there.
        if (target != nullptr && target != m_pDragSource) {
            const auto [targetWidth, targetHeight] = target->GetImageSize();
            const auto [sourceWidth, sourceHeight] = m_pDragSource->GetImageSize();
            // A target of size 0 x 0 has no image size yet and takes anything. Otherwise both
            // sides must match exactly: tiles of 4000 x 3000 are refused by a group of 3000 x
            // 4000.
            const bool known = targetWidth != 0 || targetHeight != 0;
            m_bDropAllowed = !known || (targetWidth == sourceWidth && targetHeight == sourceHeight);
        }
    } else {
        // Empty space: a new camera device takes the tiles.
        m_bDropAllowed = true;
    }
    update();
}

void CztWQPictureScene::Drop() {
    // A non-null database also implies a non-null m_pAccess, which the code below uses without
    // testing it again.
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    CztWQPictureGroup* source = m_pDragSource;
    if (m_bDropAllowed && source != nullptr && database != nullptr) {
        bool changed = false;
        // A frame was hit: the tiles move into that group. Otherwise they go to a new camera
        // device modelled on the source's, which is made only while the database still knows the
        // source device.
        if (!m_hits.empty()) {
            if (CztWQPictureGroup* target = m_model.FindGroupByFrameName(m_hits.front())) {
                for (const std::int32_t id : m_dragged) {
                    target->AddShot(id);
                    source->RemoveShot(id);
                }
                changed = true;
            }
        } else if (source->Device() != nullptr && m_pAccess->Modeller() != nullptr &&
                   database->GetCameraDevice(source->GetDeviceId()) != nullptr) {
            const CztCameraDevice& from = *source->Device();
            const std::int32_t newId =
                m_pAccess->Modeller()->CreateCameraDevice(from.m_sName, from.m_dFieldOfView);
            CztCameraDevice* created = database->GetCameraDevice(newId);
            if (created != nullptr) {
                // The kernel makes new names unique; the new device keeps the source's.
                created->m_sName = from.m_sName;
                created->m_nFieldOfViewStatus = from.m_nFieldOfViewStatus;
                for (const std::int32_t id : m_dragged) {
                    if (CztShot* shot = database->GetShot(id)) {
                        // Here the shots are tied to the new device only; no group is made for
                        // them by hand, that is left to RebuildGroups below.
                        shot->m_camera.SetCameraDeviceId(newId);
                        const int width = shot->GetImageWidth();
                        const int height = shot->GetImageHeight();
                        created->SetImageSize(width, height);
                        if (width > 0 && height > 0) {
                            // The film back gets the image's aspect, with a height of 24 for
                            // landscape and 36 for the rest. 6000 x 4000 gives 24 * 6000 / 4000 =
                            // 36 by 24; 4000 x 6000 gives 36 * 4000 / 6000 = 24 by 36.
                            const double side = width > height ? 24.0 : 36.0;
                            created->SetFilmBack(created->m_nFilmBackStatus, side * width / height, side);
                        }
                    }
                    source->RemoveShot(id);
                }
                changed = true;
            }
        }
        if (changed) {
            // A group left without shots goes, together with its device. The id is read first
            // because it is still needed as the key into m_groups once the device has been
            // deleted.
            if (source->m_shots.empty()) {
                const std::int32_t deviceId = source->GetDeviceId();
                if (m_pAccess->ShotKernel() != nullptr) {
                    source->DeleteDevice(*m_pAccess->ShotKernel());
                }
                m_model.m_groups.erase(deviceId);
            }
            // The pointer may name the group just erased, so it is dropped before the groups are
            // rebuilt.
            m_pDragSource = nullptr;
            RebuildGroups(false);
        }
    }
    // Runs for a refused drop too, so that the next BeginDrag starts from an empty list.
    m_dragged.clear();
    m_pDragSource = nullptr;
    m_bDragging = false;
    m_bDropAllowed = false;
    // repaint() draws at once where update() only queues, so the scroll bar is matched to the
    // board after the new groups were drawn.
    repaint();
    SyncScrollBar(false);
    update();
}

// ---- Tips ----

QString CztWQPictureScene::HoverTipText() const {
    // Shots come before icons: the shot's name is the tip whenever a grouped shot is among the
    // hits, and the icon texts follow only without one.
    if (HasHit(true)) {
        const int first = FirstShotHit();
        CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
        const CztShot* shot = database != nullptr ? database->GetShot(first) : nullptr;
        return shot != nullptr ? QString::fromStdU16String(shot->m_sName.Text()) : QString();
    }
    if (m_nHoveredEdit != -1) {
        return QStringLiteral("Edit this group properties");
    }
    if (m_nHoveredRemove != -1) {
        return QStringLiteral("Remove this group and his content");
    }
    return QString();
}

// An empty text makes QToolTip hide the tip, so calling this with nothing under the cursor shows
// none.
void CztWQPictureScene::ShowHoverTip() { QToolTip::showText(QCursor::pos(), HoverTipText(), this); }

void CztWQPictureScene::OnTimer(int id) {
    if (id == kHoverTimer) {
        // Stopped on its first firing, so one hover gives one tip; mouseMoveEvent starts it again
        // when the hover changes.
        StopTimer(kHoverTimer);
        ShowHoverTip();
    }
}

// ---- Mouse, wheel and keys ----

void CztWQPictureScene::SetOverrideCursorImage(const char* image, bool hotSpotAtOrigin) {
    const QPixmap pixmap(QString::fromLatin1(image));
    // Without an explicit hot spot, QCursor uses the centre of the pixmap. The pan cursor takes
    // that, the drag cursors point with their top left corner.
    const QCursor cursor = hotSpotAtOrigin ? QCursor(pixmap, 0, 0) : QCursor(pixmap);
    // Qt keeps override cursors on a stack. Only the first call pushes one and later calls replace
    // it, so the single restoreOverrideCursor in mouseReleaseEvent brings the normal cursor back
    // however often it changed during a drag.
    if (m_bOverrideCursor) {
        QApplication::changeOverrideCursor(cursor);
    } else {
        QApplication::setOverrideCursor(cursor);
        m_bOverrideCursor = true;
    }
}

void CztWQPictureScene::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kTestedModifiers;
    // Without Ctrl the gesture starts afresh and may settle on any group; with Ctrl it goes on
    // with the group settled before.
    if (!(modifiers & Qt::ControlModifier)) {
        m_model.m_nSelectionGroup = 0;
    }
    // A plain right press does nothing but set its flag. It returns before m_bButtonDown is set,
    // and the moves and the release that follow leave early on the flag.
    if (modifiers == Qt::NoModifier && (event->buttons() & Qt::RightButton)) {
        m_bRightPress = true;
        return;
    }
    m_pressPos = event->position().toPoint();
    m_lastPos = m_pressPos;
    Pick(m_pressPos.x(), m_pressPos.y(), 2, 2, true);
    if (modifiers == Qt::NoModifier) {
        // A press on a tile already selected keeps the whole selection, since it may be the start
        // of dragging all of it. If it turns out to be a click, mouseReleaseEvent narrows the
        // selection to that tile.
        if (m_model.m_selection.empty() || !IsOverSelection()) {
            SelectHits();
        }
    } else if (modifiers & Qt::ControlModifier) {
        ToggleHits();
    }
    if (modifiers == Qt::AltModifier) {
        SetOverrideCursorImage(":ui/cursorPan.png", false);
    }
    m_bButtonDown = true;
}

void CztWQPictureScene::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!m_bButtonDown) {
        if (m_bRightPress) {
            return;
        }
        // With no button down the move is only a hover: the pick refreshes the hits and hovered
        // icons, from which the tip is then chosen.
        Pick(at.x(), at.y(), 2, 2, true);
        if (!m_hits.empty() && m_bHoverChanged) {
            // A tip already on screen changes at once; otherwise the cursor has to rest for the
            // hover delay first.
            if (QToolTip::isVisible()) {
                QToolTip::hideText();
                ShowHoverTip();
            } else {
                StartTimer(kHoverTimer, kHoverDelayMs, true);
            }
        } else if (m_hits.empty()) {
            StopTimer(kHoverTimer);
            QToolTip::hideText();
            QToolTip::showText(event->globalPosition().toPoint(), QString(), this);
        }
        return;
    }
    if (m_bRightPress) {
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kTestedModifiers;
    m_bMoved = true;
    if (modifiers & Qt::AltModifier) {
        // Measured from the last move, not from the press, because each step is scrolled as it
        // comes; m_lastPos is brought forward at the end.
        const int d = at.y() - m_lastPos.y();
        if (CztWQWizard* wizard = CztWQWizard::Instance()) {
            wizard->ScrollBy(d, true);
        }
        ScrollBy(d);
    } else if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
        // Decides once per gesture between the two kinds of drag. A press on a grouped shot leads
        // to a tile drag, one elsewhere to a band. The band flag is tested first because
        // BandSelect fills m_hits with shots, which would otherwise turn a running band into a
        // tile drag.
        if (!m_bBandActive && HasHit(true) && !m_bTileDragActive) {
            if (std::abs(at.x() - m_pressPos.x()) > kDragThreshold ||
                std::abs(at.y() - m_pressPos.y()) > kDragThreshold) {
                SetOverrideCursorImage(":ui/noDropCursor.png", true);
                BeginDrag();
                m_bTileDragActive = true;
            } else {
                // Still within the threshold, so this counts as a click. Were m_bMoved left true,
                // the release would treat it as the end of a band, and with Ctrl toggle the same
                // hits a second time.
                m_bMoved = false;
            }
        } else if (!m_bTileDragActive) {
            m_bBandActive = true;
            // A plain band replaces the selection. With Ctrl it stays, and the release toggles the
            // band's shots against it.
            if (modifiers == Qt::NoModifier) {
                m_model.m_selection.clear();
            }
            BandSelect(m_pressPos.x(), m_pressPos.y(), at.x(), at.y());
        }
        // Also entered in the very move that started the drag, so the cursor is right from the
        // first step. DragOver has left only frames in m_hits: one means a drop into that group,
        // none a drop into a new one.
        if (m_bTileDragActive) {
            DragOver(at.x(), at.y());
            if (!m_bDropAllowed) {
                SetOverrideCursorImage(":ui/noDropCursor.png", true);
            } else if (!m_hits.empty()) {
                SetOverrideCursorImage(":ui/copyCursor.png", true);
            } else {
                SetOverrideCursorImage(":ui/dropNew.png", true);
            }
        }
    }
    m_lastPos = at;
}

void CztWQPictureScene::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kTestedModifiers;
    const QPoint at = event->position().toPoint();
    if (!(modifiers & Qt::ControlModifier)) {
        m_model.m_nSelectionGroup = 0;
    }
    if (m_bRightPress) {
        m_bRightPress = false;
        return;
    }
    // Done before any of the branches below, so a dialog opened by the click does not appear under
    // the pan or drag cursor.
    if (m_bOverrideCursor) {
        QApplication::restoreOverrideCursor();
        m_bOverrideCursor = false;
    }
    const bool plainOrCtrl = modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier;
    if (m_bTileDragActive) {
        // A started tile drag ends in Drop whatever modifiers are held now; Drop itself checks
        // whether the place is allowed.
        Drop();
    } else if (m_bMoved && plainOrCtrl) {
        // The selection has to be taken before the Pick below, which replaces the band's shots in
        // m_hits with what lies under the cursor.
        if (modifiers == Qt::ControlModifier) {
            ToggleHits();
        } else {
            SelectHits();
        }
        Pick(at.x(), at.y(), 2, 2, true);
        SetBand(QPoint(), QPoint());
    } else if (!m_bMoved && modifiers == Qt::NoModifier) {
        // A click without movement acts on what the press picked, an icon first. The group is
        // looked up as well, as the hovered name may no longer belong to one.
        if (m_nHoveredEdit != -1 && GroupOfHoveredEditIcon() != nullptr) {
            ShowProperties();
        } else if (m_nHoveredRemove != -1 && GroupOfHoveredRemoveIcon() != nullptr) {
            RemoveHoveredGroup();
        } else if (!m_model.m_selection.empty() && IsOverSelection()) {
            // The other half of keeping the selection on press: with shots 3, 4 and 5 selected, a
            // click on 4 leaves only 4.
            const int clicked = FirstShotHit();
            m_model.m_selection.clear();
            if (clicked != -1) {
                m_model.m_selection.push_back(clicked);
            }
            update();
        }
    }
    m_bMoved = false;
    m_bButtonDown = false;
    m_bBandActive = false;
    m_bTileDragActive = false;
}

void CztWQPictureScene::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int delta = event->angleDelta().y();
    if (modifiers & Qt::AltModifier) {
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        if (delta > 0) {
            ZoomIn();
        } else {
            ZoomOut();
        }
        return;
    }
    if (!(modifiers & Qt::ShiftModifier)) {
        // Each wheel event scrolls by one tile size, however large its delta is; only the sign is
        // used.
        const int d = delta < 0 ? -CztWQBoardModel::kTileSize : CztWQBoardModel::kTileSize;
        if (CztWQWizard* wizard = CztWQWizard::Instance()) {
            wizard->ScrollBy(d, true);
        }
        ScrollBy(d);
        return;
    }
    // Shift: the point under the cursor comes to the centre first, and the cursor with it.
    ScrollBy(height() / 2.0 - event->position().y());
    // On a board 600 high with the cursor at y 100, the scroll above was 300 - 100 = 200, and the
    // cursor now goes to y 300 to stay with its point.
    QCursor::setPos(mapToGlobal(QPoint(width() / 2, height() / 2)));
    if (delta > 0) {
        ZoomIn();
    } else {
        ZoomOut();
    }
}

void CztWQPictureScene::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelected();
        return;
    }
    // An ignored key event is passed on by Qt to the parent widget, so keys other than Delete
    // still work there.
    event->ignore();
}

// ---- Files from outside ----

void CztWQPictureScene::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void CztWQPictureScene::dragMoveEvent(QDragMoveEvent* event) {
    // Local files only, named whole (spaces, "#", non-ASCII) by QUrl rather than by cutting the text.
    const QStringList paths = event->mimeData()->hasUrls() ? LocalPaths(event->mimeData()) : QStringList();
    // The first URL speaks for the whole drag, and dropEvent applies the same test, so the cursor
    // feedback agrees with what a drop does.
    if (!paths.isEmpty() && IsAcceptedImage(paths.front())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CztWQPictureScene::dropEvent(QDropEvent* event) {
    const QStringList paths = event->mimeData()->hasUrls() ? LocalPaths(event->mimeData()) : QStringList();
    if (paths.isEmpty() || !IsAcceptedImage(paths.front())) {
        event->ignore();
        return;
    }
    QStringList images;
    for (const QString& path : paths) {
        // Past the first file, unsuitable entries are left out silently instead of refusing the
        // whole drop.
        if (!path.isEmpty() && IsAcceptedImage(path)) {
            images.push_back(path);
        }
    }
    // absolutePath() ends without a slash, so one is added: "/photos/a/1.jpg" gives "/photos/a/".
    // The first accepted file decides the folder for both defaults.
    const QString folder = QFileInfo(images.front()).absolutePath() + QLatin1Char('/');
    ZtSetDefaultFolder(QStringLiteral("Projects"), folder);
    ZtSetDefaultFolder(QStringLiteral("Images"), folder);
    LoadImages(images, true);
    event->acceptProposedAction();
}

// ---- Properties ----

void CztWQPictureScene::ShowProperties() {
    // Made once and kept for later calls, so its document and group have to be set again each time
    // before it opens.
    if (!m_pProperties) {
        m_pProperties = std::make_unique<CztWQManagerPropertiesDialog>(nullptr);
        m_pProperties->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                                      Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    }
    CztWQPictureGroup* group = GroupOfHoveredEditIcon();
    // The slot can also be called with no edit icon hovered; the group of the first selected shot
    // is then shown.
    if (group == nullptr) {
        group = m_model.GroupOfFirstSelected();
    }
    m_pProperties->SetSceneAccess(m_pAccess);
    m_pProperties->SetGroup(group);
    m_pProperties->exec();
}

// ---- Watched files ----

void CztWQPictureScene::WatchPath(const QString& path, std::int32_t shotId) {
    // Needs m_pWatcher to exist. The path is added only if it is not watched yet, while the map
    // entry is written every time, so a photo imported again points to its new shot.
    if (!m_pWatcher->files().contains(path)) {
        m_pWatcher->addPath(path);
    }
    m_watchedPaths[path] = shotId;
}

void CztWQPictureScene::RemoveShotAndLoneGroup(std::int32_t shotId) {
    // Uses m_pAccess without a test, so the caller must have one; FileNotify has shown that by
    // finding the shot through it.
    if (m_pAccess->Modeller() != nullptr) {
        m_pAccess->Modeller()->RemoveShots({shotId});
    }
    CztWQPictureGroup* group = m_model.GroupOfShot(shotId);
    if (group != nullptr && group->m_shots.size() == 1) {
        // Read before DeleteDevice, since the id is still needed afterwards to erase the group.
        const std::int32_t deviceId = group->GetDeviceId();
        if (m_pAccess->ShotKernel() != nullptr) {
            group->DeleteDevice(*m_pAccess->ShotKernel());
        }
        m_model.m_groups.erase(deviceId);
    } else if (group != nullptr) {
        group->RemoveShot(shotId);
    }
    // The selection keeps plain ids, so a removed shot has to be taken out of it explicitly.
    m_model.m_selection.erase(std::remove(m_model.m_selection.begin(), m_model.m_selection.end(), shotId),
                              m_model.m_selection.end());
}

void CztWQPictureScene::FileNotify(const QString& path) {
    const auto watched = m_watchedPaths.find(path);
    CztDatabase* database = m_pAccess != nullptr ? m_pAccess->Database() : nullptr;
    // A path that is not in the map, or whose shot is gone from the database, ends the
    // notification with nothing changed.
    CztShot* shot =
        watched != m_watchedPaths.end() && database != nullptr ? database->GetShot(watched->second) : nullptr;
    if (shot == nullptr) {
        return;
    }
    // Copied because the branches below remove the shot and still need its id afterwards.
    const std::int32_t shotId = shot->m_nId;
    const QString title = Tr("External Files Modifications");
    if (QFileInfo::exists(path)) {
        ImageLoaderRegistry registry;
        int width = 0;
        int height = 0;
        const bool read = registry.GetImageSize(ToZt(path), &width, &height);
        // With the size unchanged, the shot and its group remain valid and only the picture on the
        // tile has to be made anew.
        if (read && width == shot->GetImageWidth() && height == shot->GetImageHeight()) {
            // Textures can be deleted or created only while this widget's GL context is current,
            // which outside paintGL has to be arranged by hand.
            makeCurrent();
            DeleteTexture(shotId);
            m_textures[shotId] = -1;
            EnsureThumbnailTexture(shotId);
            doneCurrent();
            ZtInfoBox(nullptr, title,
                      Tr("This file was modified outside the application : ") + QStringLiteral("\n") + path +
                          QStringLiteral("\n") + Tr("Reload complete."));
            update();
            // An editor that replaces the file drops it from the watch: take it up again.
            WatchPath(path, shotId);
            return;
        }
        ZtInfoBox(nullptr, title,
                  Tr("The size of this file was modified outside the application : ") + QStringLiteral("\n") +
                      path + QStringLiteral("\n") + Tr("Reloading it..."));
        makeCurrent();
        DeleteTexture(shotId);
        doneCurrent();
        // A new size may not fit the old group, whose photos share one image size, so the shot is
        // removed and the file imported as a new one.
        RemoveShotAndLoneGroup(shotId);
        m_watchedPaths.erase(path);
        LoadImages({path}, false);
        // LoadImages was called without progress and so leaves the rebuilding to this line.
        RebuildGroups(true);
        // The photo imported again is watched under its new shot.
        m_pWatcher->removePath(path);
        RefreshWatchedFiles();
        return;
    }
    // The file is gone: its watch, shot, texture and map entry go too, and the message comes last,
    // after the groups were rebuilt without the photo.
    m_pWatcher->removePath(path);
    RemoveShotAndLoneGroup(shotId);
    makeCurrent();
    DeleteTexture(shotId);
    doneCurrent();
    m_watchedPaths.erase(path);
    RebuildGroups(true);
    ZtInfoBox(CztWQWizard::Instance(), Tr("Missing Image"),
              Tr("The following image cannot be found : ") + QStringLiteral("\n") + path +
                  QStringLiteral("\n\t") + Tr("This file has been removed from the Photo Scene."));
}
