/*
 * Routes strip events by the id of the item under the pointer. PickAt stores that id in m_nHotId
 * and the mouse handlers branch on it, so a pick has to come before a decision. A press records
 * size and scroll and starts the arrow timers; a drag works from those values; a release stops the
 * timers and, if the pointer hardly moved, runs Click, which passes photos on to SelectPhoto.
 * Marks gather in m_vecMarked and go to the strip at the end of a release or when cleared. The
 * strip is fetched from the host anew in each handler and may be null.
 */
#include "ui/mainwindow/tools/dvThumbnailTool.h"

#include "database/elements/ztShot.h"
#include "export/animation/ztAnimationKernel.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using Strip = CdvThumbnailsView;

// Shortcut entries of the shortcut table the tool answers.
constexpr int kEntryCameraPath = 27;
constexpr int kEntryQuickZoom = 70;
constexpr int kEntryCreateKey = 72;
constexpr int kEntryDeleteKey = 73;
constexpr int kEntryUpdateKey = 74;
constexpr int kEntryPlay = 75;

// GetCursor returns the first over the expanded bar and the second during a drag that scrolls;
// otherwise it returns -1.
constexpr int kCursorResize = 33;
constexpr int kCursorDrag = 10;

} // namespace

// The tool keeps a plain reference, so the caller's host must outlive it.
CdvThumbnailTool::CdvThumbnailTool(CdvThumbnailToolHost_Itf& host) : m_host(host) { SetOption0(true); }

// m_pOwnedHost is declared before m_host and so is initialised first; swapping the two members
// would bind the reference through an empty pointer. The host passed in must not be null.
CdvThumbnailTool::CdvThumbnailTool(std::unique_ptr<CdvThumbnailToolHost_Itf> host)
    : m_pOwnedHost(std::move(host)), m_host(*m_pOwnedHost) {
    SetOption0(true);
}

// Id 0 means nothing was hit, so it is turned away before the strip is asked. Without a strip no
// id counts as a photo.
bool CdvThumbnailTool::IsPhotoName(std::int32_t name) const {
    CdvThumbnailsView* strip = m_host.Strip();
    return strip && name != 0 && strip->IsShotName(name);
}

// The row's own id is recognised even without a strip; pictures and duration boxes need the strip
// to look them up.
bool CdvThumbnailTool::IsKeyRowName(std::int32_t name) const {
    CdvThumbnailsView* strip = m_host.Strip();
    return name == Strip::kKeyRow || (strip && (strip->IsKeyFrameItem(name) || strip->IsDurationItem(name)));
}

// Refreshes m_nHotId, which the cursor, press, drag and menu code read without picking again. With
// no strip the previous id stays.
void CdvThumbnailTool::PickAt(const CztToolEvent& event) {
    if (m_host.Strip() == nullptr) {
        return;
    }
    m_nHotId = m_host.PickStrip(event);
}

// Picks first, so the handler that follows starts from a fresh m_nHotId.
bool CdvThumbnailTool::ClaimsEvent(const CztToolEvent& event) {
    PickAt(event);
    // The pointer has just left the items: the last hover is undone once. Zeroing m_nLastHotId
    // keeps this from running again on the next event outside, and makes a return to the same item
    // count as a change in OnMouseHover.
    if (m_nHotId == 0 && m_nLastHotId != 0) {
        m_nLastHotId = 0;
        if (CdvThumbnailsView* strip = m_host.Strip()) {
            strip->SetCursorShot(-1);
        }
        m_host.StopFadeAndClearHighlight();
        m_host.Repaint();
    }
    // A drag begun in the strip stays with it.
    return m_nHotId != 0 || m_bDragging;
}

bool CdvThumbnailTool::MatchShortcut(const CztToolEvent& event) {
    // Over an item the answer is yes whatever the key is; the entry table matters just when the
    // pointer is elsewhere.
    if (m_nHotId != 0) {
        return true;
    }
    if (!m_host.HasAnimationTool() || event.m_nKey == 0) {
        return false;
    }
    const int entry = m_host.MatchKeyEntry(event);
    return entry == kEntryCreateKey || entry == kEntryDeleteKey || entry == kEntryUpdateKey ||
           entry == kEntryPlay || entry == kEntryCameraPath || entry == kEntryQuickZoom;
}

// The bar shows its resize cursor on mere hover, while the drag cursor needs a drag in progress. A
// photo gets it just when the strip can scroll, which matches the condition in OnMouseDrag.
int CdvThumbnailTool::GetCursor(const CztToolEvent& /*event*/) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (m_nHotId == Strip::kBar && strip && strip->IsExpanded()) {
        return kCursorResize;
    }
    if (!m_bDragging) {
        return -1;
    }
    if (IsPhotoName(m_nHotId) && strip && strip->IsScrollable()) {
        return kCursorDrag;
    }
    return IsKeyRowName(m_nHotId) ? kCursorDrag : -1;
}

bool CdvThumbnailTool::WantsPhotoMenu() const {
    CdvThumbnailsView* strip = m_host.Strip();
    // Ids from the animation label up to 10020 do not take the photo menu. Key-frame pictures and
    // duration boxes are told apart by the strip, so they are tested separately below.
    if (m_nHotId >= Strip::kAnimationLabel && m_nHotId <= 10020) {
        return false;
    }
    return !(strip && (strip->IsKeyFrameItem(m_nHotId) || strip->IsDurationItem(m_nHotId)));
}

void CdvThumbnailTool::ClearStripHot() {
    if (CdvThumbnailsView* strip = m_host.Strip()) {
        strip->SetHotId(0);
    }
}

// m_bMarkedLocated keeps its old value, which does no harm: SelectPhoto sets it again as soon as a
// first shot is marked. With the anchor at 0, a plain click has to choose a new one.
void CdvThumbnailTool::ClearMarkedShots(bool lock) {
    m_vecMarked.clear();
    if (CdvThumbnailsView* strip = m_host.Strip()) {
        strip->SetMarkedShots(m_vecMarked, m_bMarkedLocated, lock);
        strip->ShowStitchHint(-1);
    }
    m_nAnchorShot = 0;
}

void CdvThumbnailTool::OnMousePress(const CztToolEvent& /*event*/) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (strip == nullptr) {
        return;
    }
    // Both values are the starting point for the whole gesture: OnMouseDrag adds the pointer's
    // travel to them, and a click on the track pages from the scroll kept here.
    m_nSizeAtPress = strip->ItemSize();
    m_nScrollAtPress = strip->Scroll();
    if (m_host.IsPlaying()) {
        return;
    }
    switch (m_nHotId) {
    // An arrow moves the row at once by 20 and then starts a timer whose OnTimer case repeats the
    // same step until the release. The timer names follow the sign of the step: the left arrow
    // adds 20 and so starts the right timer.
    case Strip::kScrollLeft:
        strip->ScrollBy(20);
        StartTimer(kScrollRightTimer, 20, true);
        break;
    case Strip::kScrollRight:
        strip->ScrollBy(-20);
        StartTimer(kScrollLeftTimer, 20, true);
        break;
    case Strip::kKeyScrollLeft:
        strip->ScrollKeyRow(20);
        StartTimer(kKeyScrollRightTimer, 40, true);
        break;
    case Strip::kKeyScrollRight:
        strip->ScrollKeyRow(-20);
        StartTimer(kKeyScrollLeftTimer, 40, true);
        break;
    default:
        break;
    }
    // Photos and ids below kBand are reported as 0, so they get no pressed state; OnMouseRelease
    // sets 0 again.
    strip->SetPressedId(m_nHotId < Strip::kBand || IsPhotoName(m_nHotId) ? 0 : m_nHotId);
    m_host.Repaint();
}

// Repeats the step of the arrow held down. The signs must agree with those in OnMousePress, or the
// row would turn back after its first step. Other timer ids return without a repaint.
void CdvThumbnailTool::OnTimer(int id) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (strip == nullptr) {
        return;
    }
    switch (id) {
    case kScrollRightTimer:
        strip->ScrollBy(20);
        break;
    case kScrollLeftTimer:
        strip->ScrollBy(-20);
        break;
    case kKeyScrollRightTimer:
        strip->ScrollKeyRow(20);
        break;
    case kKeyScrollLeftTimer:
        strip->ScrollKeyRow(-20);
        break;
    default:
        return;
    }
    m_host.Repaint();
}

void CdvThumbnailTool::OnMouseWheel(const CztToolEvent& event) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (strip == nullptr) {
        return;
    }
    if (event.m_nFlags & CztToolEvent::kControl) {
        // One wheel event changes the size by 10 whatever the delta's amount: 120 at size 100
        // gives 110, and -120 gives 90. m_nSizeAtPress serves as a scratch value here, and the
        // next press overwrites it.
        m_nSizeAtPress = strip->ItemSize();
        strip->SetItemSize(m_nSizeAtPress + (event.m_nWheelDelta > 0 ? 10 : -10));
    } else if (!IsKeyRowName(m_nHotId) && m_nHotId != Strip::kCreateDefault &&
               m_nHotId != Strip::kCreateFrame && m_nHotId != Strip::kKeyScrollLeft &&
               m_nHotId != Strip::kKeyScrollRight) {
        strip->ScrollBy(-event.m_nWheelDelta);
    } else {
        strip->ScrollKeyRow(-event.m_nWheelDelta);
    }
    m_host.Repaint();
}

// The bar and the thumb are measured from the press, so rounding does not add up over a long drag.
// Photos and the key row move by the step since the previous event.
void CdvThumbnailTool::OnMouseDrag(const CztToolEvent& event) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (strip == nullptr) {
        return;
    }
    // Set before any branch, so that ClaimsEvent holds on to the gesture even when the item under
    // the pointer has nothing to drag.
    m_bDragging = true;
    m_host.StopFadeAndClearHighlight();
    strip->SetCursorShot(-1);
    if (m_nHotId == Strip::kBar) {
        // Dragging the bar up enlarges the pictures.
        strip->SetItemSize(m_nSizeAtPress + event.m_nPressY - event.m_nY);
    } else if (m_nHotId == Strip::kThumb) {
        // The thumb's travel is scaled by the ratio and subtracted, since scrolling towards the
        // right lowers the scroll value. From scroll -100 with ratio 4, moving the thumb 10 pixels
        // right gives -100 - 40 = -140.
        strip->ScrollTo(
            static_cast<int>(m_nScrollAtPress - strip->ScrollRatio() * (event.m_nX - event.m_nPressX)));
        m_host.Repaint();
        return;
    } else if (IsPhotoName(m_nHotId) && strip->IsScrollable()) {
        strip->ScrollBy(event.m_nX - event.m_nPrevX);
    } else if (IsKeyRowName(m_nHotId)) {
        strip->ScrollKeyRow(event.m_nX - event.m_nPrevX);
    } else {
        return;
    }
    m_host.Repaint();
}

// The first part runs on each hover; the highlight and the message follow just when the item
// differs from m_nLastHotId, so a pointer resting on one item does not restart them.
void CdvThumbnailTool::OnMouseHover(const CztToolEvent& event) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (strip == nullptr) {
        return;
    }
    PickAt(event);
    if (m_host.HasAnimationTool()) {
        m_host.SetHighlightedKey(strip->HotKeyIndex(true));
    }
    // A photo is shown through the cursor shot and any other item through the hot id, so the hot
    // id is reset when a photo is hit.
    if (IsPhotoName(m_nHotId)) {
        strip->SetCursorShot(m_nHotId);
        strip->SetHotId(0);
    } else {
        strip->SetHotId(m_nHotId);
    }
    if (m_nHotId == m_nLastHotId) {
        return;
    }
    m_nLastHotId = m_nHotId;
    const bool alt = (event.m_nFlags & CztToolEvent::kAlt) != 0;
    // With the view locked to a photo the scene's camera highlight is left alone unless Alt is
    // held. Otherwise a located photo lights up its camera, and any other item first clears that
    // highlight.
    if (!m_host.IsPhotoLocked() || alt) {
        if (IsPhotoName(m_nHotId) && m_host.CameraState(m_nHotId) == 1) {
            m_host.HighlightCamera(m_nHotId);
        } else {
            m_host.HighlightCamera(-1);
            strip->SetHoverId(m_nHotId);
        }
    } else {
        strip->SetHoverId(m_nHotId);
    }

    // The message below follows this second pick, made after the hover state was updated, while
    // m_nLastHotId holds the result of the first.
    PickAt(event);
    constexpr int kHint = 500;
    if (IsPhotoName(m_nHotId)) {
        const QString name = m_host.ImageBaseName(m_nHotId);
        // A located photo, or one whose file was not found, shows its bare name because there is
        // no stitching to offer. The others add what a double click does, and state 2 selects the
        // wording for modifying.
        if (m_host.CameraState(m_nHotId) == 1 || !m_host.IsImageFound(m_nHotId)) {
            strip->ShowMessage(name, QString(), true, 0);
        } else if (strip->StitchState(m_nHotId) == 2) {
            strip->ShowMessage(name + QStringLiteral(":"), QStringLiteral("Double-click to modify stitching"),
                               true, 0);
        } else {
            strip->ShowMessage(name + QStringLiteral(":"), QStringLiteral("Double-click to stitch"), true, 0);
        }
    } else if (m_nHotId == Strip::kAnimationLabel) {
        if (strip->IsAnimationRowShown()) {
            strip->ShowMessage(QStringLiteral("Click to hide animation path"), QString(), true, kHint);
        } else if (m_host.HasPixelBuffers()) {
            strip->ShowMessage(QStringLiteral("Click to show animation path"), QString(), true, kHint);
        } else {
            strip->ShowMessage(
                QStringLiteral("Click to show animation path:"),
                QStringLiteral("Please note that your video card driver should be updated to use "
                               "this feature."),
                true, 1500);
        }
    } else if (m_nHotId == Strip::kCreateKey) {
        CztAnimationKernel* animation = m_host.Animation();
        const int index = strip->CurrentKeyIndex();
        // The new key is described as an insertion unless the last key is current. With 5 keys,
        // index 2 gives 3 != 5 and the insert text; index 4 gives 5 == 5 and the create text.
        const bool inner = strip->CurrentItem() && animation && index + 1 != animation->KeyFrameCount();
        strip->ShowMessage(inner ? QStringLiteral("Insert a new keyframe after the selected")
                                 : QStringLiteral("Create a new keyframe"),
                           QString(), true, kHint);
    } else if (m_nHotId == Strip::kCreateDefault) {
        strip->ShowMessage(QStringLiteral("Create the default animation keyframe"), QString(), true, kHint);
    } else if (m_nHotId == Strip::kCreateFrame) {
        strip->ShowMessage(QStringLiteral("Create a new keyframe"), QString(), true, kHint);
    } else if (m_nHotId == Strip::kUpdateKey) {
        strip->ShowMessage(QStringLiteral("Update the selected keyframe to use the current view"), QString(),
                           true, kHint);
    } else if (m_nHotId == Strip::kDeleteKey) {
        strip->ShowMessage(QStringLiteral("Delete the selected keyframe"), QString(), true, kHint);
    } else if (m_nHotId == Strip::kPlay) {
        strip->ShowMessage(m_host.IsPlaying() ? QStringLiteral("Click to stop the animation")
                                              : QStringLiteral("Click to play the animation"),
                           QString(), true, kHint);
    } else if (strip->IsDeleteKeyItem(m_nHotId)) {
        strip->ShowMessage(QStringLiteral("Delete current keyframe"), QString(), true, kHint);
    }
    m_host.Repaint();
    // Reached just when the item has changed; a further hover over the same photo returns earlier
    // and leaves the cursor shot set.
    strip->SetCursorShot(-1);
}

// During playback a release does nothing but test the play button, so a click elsewhere cannot
// change keys or marks. Otherwise the timers stop before the strip is checked, which ends them
// even if the strip has gone.
void CdvThumbnailTool::OnMouseRelease(const CztToolEvent& event) {
    CdvThumbnailsView* strip = m_host.Strip();
    if (m_host.IsPlaying()) {
        PickAt(event);
        if (m_nHotId == Strip::kPlay) {
            m_host.TogglePlayback();
        }
    } else {
        for (int id : {kScrollRightTimer, kScrollLeftTimer, kKeyScrollRightTimer, kKeyScrollLeftTimer}) {
            StopTimer(id);
        }
        if (strip == nullptr) {
            return;
        }
        strip->SetPressedId(0);
        // Automatic centring is off while Click runs and comes back on below, once the new marks
        // have been handed over.
        strip->SetAutoCenter(false);
        const double dx = event.m_nX - event.m_nPressX;
        const double dy = event.m_nY - event.m_nPressY;
        // The distance is cut to a whole number before the test. A move of 2 across and 2 down is
        // 2.83, cut to 2, and still a click; 3 across is 3 and is not.
        if (static_cast<int>(std::sqrt(dx * dx + dy * dy)) < kClickDistance) {
            Click(event);
        }
        if (m_bDragging && m_nHotId == 0) {
            strip->SetCursorShot(0);
        }
    }
    if (strip != nullptr) {
        // SelectPhoto changes m_vecMarked without telling the strip, except when it clears it, so
        // this call is what makes new marks visible.
        strip->SetMarkedShots(m_vecMarked, m_bMarkedLocated, false);
        strip->SetAutoCenter(true);
    }
    m_host.Repaint();
    m_bDragging = false;
    // Hovering on over the item just released then counts as no change and brings up no message.
    m_nLastHotId = m_nHotId;
}

// Pictures, boxes and photos have ids that the strip must recognise, so they are tested first; the
// fixed ids of the buttons follow in the switch. OnMouseRelease has already made sure that the
// strip exists.
void CdvThumbnailTool::Click(const CztToolEvent& event) {
    CdvThumbnailsView* strip = m_host.Strip();
    PickAt(event);
    const std::int32_t hot = m_nHotId;
    if (m_host.IsPlaying()) {
        m_host.TogglePlayback();
        return;
    }
    // Choosing a key moves the view to the key's time, and a photo lock is released because the
    // view no longer stands at that photo.
    if (strip->IsKeyFrameItem(hot)) {
        strip->SetCurrentItem(hot);
        if (m_host.HasAnimationTool()) {
            m_host.PlaceCameraAtTime(strip->CurrentKeyTime());
            m_host.SetCurrentKeyIndex(strip->CurrentKeyIndex());
        }
        if (m_host.IsPhotoLocked()) {
            m_host.UnlockPhoto();
        }
        return;
    }
    if (strip->IsDurationItem(hot)) {
        EditKeyDuration(strip->KeyTimeOfItem(hot), strip->KeyDurationOfItem(hot));
        return;
    }
    if (strip->IsDeleteKeyItem(hot)) {
        m_host.DeleteKeyAtTime(strip->HotKeyTime());
        return;
    }
    if (IsPhotoName(hot)) {
        SelectPhoto(event, hot);
        return;
    }
    switch (hot) {
    case Strip::kScrollLeft:
    case Strip::kScrollRight:
    case Strip::kThumb:
        // These have done their work during the press or the drag. Without this case they would
        // reach the default and drop the current key.
        break;
    case Strip::kAnimationLabel:
        if (m_host.HasPixelBuffers()) {
            // The pictures are rendered again just when they were flagged as outdated. The flag is
            // cleared on success alone, so after a failure the next click tries again.
            if (m_bKeyImagesOutdated) {
                QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
                strip->Rebuild();
                if (strip->RenderKeyFrameImages()) {
                    m_bKeyImagesOutdated = false;
                }
                QGuiApplication::restoreOverrideCursor();
            }
            strip->ToggleAnimationRow();
        } else {
            m_host.WarningBox(
                QStringLiteral("OpenGL 1.1 not supported"),
                QStringLiteral("Please note that your system do not support OpenGL 1.1, which is "
                               "required to use this feature.\n\nPlease, try to update your video card "
                               "driver and launch the application again."));
        }
        break;
    case Strip::kCreateKey:
        m_host.InsertKeyFromView();
        break;
    case Strip::kCreateDefault: {
        CztAnimationKernel* animation = m_host.Animation();
        // Keys are made from the located cameras just when there are none yet, so a second click
        // cannot double them. The count is read again below because it may have changed here.
        if (animation && animation->KeyFrameCount() == 0 && m_host.HasAnimationTool()) {
            for (std::int32_t shot : m_host.LocatedCameraShots()) {
                m_host.AddKeyFromCamera(shot);
            }
        }
        if (animation && animation->KeyFrameCount() > 0) {
            strip->Rebuild();
            strip->RenderKeyFrameImages();
        }
        break;
    }
    case Strip::kCreateFrame:
        m_host.AddKeyFromCamera(-1);
        strip->ClampKeyRowScroll(true);
        break;
    case Strip::kUpdateKey:
        if (strip->CurrentItem()) {
            m_host.UpdateKeyFromView();
        }
        break;
    case Strip::kDeleteKey:
        if (strip->CurrentItem()) {
            m_host.DeleteKeyAtTime(strip->CurrentKeyTime());
        }
        break;
    case Strip::kMenuButton:
        m_host.ShowStripMenu(event);
        break;
    case Strip::kBar:
        // A click opens a collapsed bar and leaves an open one as it is, ready for dragging;
        // closing is left to OnDoubleClick.
        if (!strip->IsExpanded()) {
            strip->ToggleExpanded();
        }
        break;
    // Pages by one visible width from the scroll kept at the press. From -600 with a width of 500,
    // the left part goes to -100 and the right part to -1100.
    case Strip::kTrackLeft:
        strip->ScrollTo(m_nScrollAtPress + strip->VisibleWidth());
        break;
    case Strip::kTrackRight:
        strip->ScrollTo(m_nScrollAtPress - strip->VisibleWidth());
        break;
    case Strip::kPlay:
        m_host.TogglePlayback();
        break;
    default:
        // An id without a case of its own drops the current key, in the strip and in the host
        // alike.
        strip->SetCurrentItem(-1);
        m_host.SetCurrentKeyIndex(-1);
        break;
    }
}

// Ctrl toggles one shot, Shift marks a range from the anchor, and a plain click starts over with
// this shot as anchor. Marked shots share one state, all located or all not, and m_bMarkedLocated
// records which. A shot without a camera has no such state and is ignored.
void CdvThumbnailTool::SelectPhoto(const CztToolEvent& event, std::int32_t shotId) {
    CdvThumbnailsView* strip = m_host.Strip();
    const int state = m_host.CameraState(shotId);
    if (state == -1) {
        return;
    }
    const bool located = state == 1;
    const bool ctrl = (event.m_nFlags & CztToolEvent::kControl) != 0;
    const bool shift = (event.m_nFlags & CztToolEvent::kShift) != 0;
    if (ctrl) {
        if (!m_vecMarked.empty()) {
            const auto it = std::find(m_vecMarked.begin(), m_vecMarked.end(), shotId);
            const bool removed = it != m_vecMarked.end();
            if (removed) {
                m_vecMarked.erase(it);
            }
            // In a set of shots that are not located, the anchor must stay a marked shot, so
            // taking it out passes the role to the first one left.
            if (removed && !m_bMarkedLocated && m_nAnchorShot == shotId && !m_vecMarked.empty()) {
                m_nAnchorShot = m_vecMarked.front();
                strip->ShowStitchHint(-1);
            }
            if (removed) {
                return;
            }
        }
        // An empty set accepts either kind and takes its kind from the first shot. With located
        // shots 4 and 7 marked, a Ctrl click on a shot that is not located shows the message and
        // leaves both marked.
        if (m_vecMarked.empty() || located == m_bMarkedLocated) {
            if (std::find(m_vecMarked.begin(), m_vecMarked.end(), shotId) == m_vecMarked.end()) {
                m_vecMarked.push_back(shotId);
            }
            if (m_vecMarked.size() == 1) {
                m_bMarkedLocated = located;
            }
        } else {
            strip->ShowMessage(
                QStringLiteral("You can not select calibrated and uncalibrated shots at the same time."),
                QString(), true, 0);
        }
        return;
    }
    if (shift) {
        // The anchor may lie on either side of the clicked shot, so the ends are sorted by id.
        // With anchor 7 and a click on 3, the walk runs from 3 to 7. The anchor is kept, so
        // another Shift click spans from the same shot.
        const std::int32_t low = std::min(m_nAnchorShot, shotId);
        const std::int32_t high = std::max(m_nAnchorShot, shotId);
        m_bMarkedLocated = m_host.CameraState(m_nAnchorShot) == 1;
        m_vecMarked.clear();
        const std::vector<CztShot*> shots = strip->VisibleShots();
        auto start = std::find_if(shots.begin(), shots.end(),
                                  [low](const CztShot* shot) { return shot->m_nId == low; });
        // The walk follows the strip's order and needs the low id to come before the high one.
        // Shots of the other kind are skipped: in 3, 4, 5, 7, with just 5 differing from the
        // anchor, 3, 4 and 7 are marked. If the low id is not visible, nothing is marked.
        for (auto it = start; it != shots.end(); ++it) {
            const std::int32_t id = (*it)->m_nId;
            if ((m_host.CameraState(id) == 1) == m_bMarkedLocated) {
                m_vecMarked.push_back(id);
            }
            if (id == high) {
                break;
            }
        }
        return;
    }
    // Clearing comes before the early return below, so a click on the photo being stitched, or
    // while a stitch is selected, ends with no marks and no anchor.
    ClearMarkedShots(false);
    if (!m_host.IsManualStitchToolCurrent()) {
        strip->SetManualStitchShot(-1);
    }
    if ((m_host.IsManualStitchToolCurrent() && strip->ManualStitchShot() == shotId) ||
        m_host.IsStitchSelected()) {
        return;
    }
    m_nAnchorShot = shotId;
    // A located photo takes the view to its camera; one that is not located leaves the view alone
    // and shows the stitch hint.
    if (located) {
        m_host.SwitchViewToShot(shotId);
        strip->ShowStitchHint(-1);
        m_vecMarked.push_back(shotId);
        m_bMarkedLocated = true;
    } else {
        strip->SetHoverId(shotId);
        strip->ShowStitchHint(shotId);
        m_vecMarked.push_back(shotId);
        m_bMarkedLocated = false;
    }
}

void CdvThumbnailTool::OnDoubleClick(const CztToolEvent& event) {
    CdvThumbnailsView* strip = m_host.Strip();
    // With Ctrl or Shift held, clicks build up the marks, so a quick pair of them must not open a
    // photo.
    if (strip == nullptr || (event.m_nFlags & (CztToolEvent::kControl | CztToolEvent::kShift)) != 0) {
        return;
    }
    PickAt(event);
    if (m_nHotId == Strip::kBar && strip->IsExpanded()) {
        strip->ToggleExpanded();
        m_host.Repaint();
        return;
    }
    if (m_nHotId == 0 || (m_host.IsManualStitchToolCurrent() && strip->ManualStitchShot() == m_nHotId)) {
        return;
    }
    // Items that are not photos get -1, the same as photos without a camera, and so match neither
    // branch below.
    const int state = IsPhotoName(m_nHotId) ? m_host.CameraState(m_nHotId) : -1;
    if (state == 1) {
        m_host.LookThroughAndFit(m_nHotId);
    } else if (state == 0 && m_host.CanShowImage(m_nHotId)) {
        m_host.StartManualStitch(m_nHotId);
    }
}

// The key is matched once and used twice: first for the key-frame commands, then for the two
// entries passed to the base class.
void CdvThumbnailTool::OnKeyPress(const CztToolEvent& event) {
    const int entry = m_host.MatchKeyEntry(event);
    if (m_host.HasAnimationTool()) {
        CdvThumbnailsView* strip = m_host.Strip();
        bool handled = true;
        switch (entry) {
        case kEntryCreateKey:
            m_host.InsertKeyFromView();
            break;
        case kEntryDeleteKey:
            m_host.DeleteKeyAtTime(strip ? strip->CurrentKeyTime() : 0.0);
            break;
        case kEntryUpdateKey:
            m_host.UpdateKeyFromView();
            break;
        case kEntryPlay:
            m_host.TogglePlayback();
            break;
        default:
            handled = false;
            break;
        }
        if (handled) {
            m_host.Repaint();
        }
    }
    // The base class gets the camera path and quick zoom just while the animation tool is current
    // and nothing is playing, so they cannot disturb a running animation.
    if (!m_host.HasAnimationTool() || m_host.IsPlaying()) {
        return;
    }
    if (entry == kEntryCameraPath || entry == kEntryQuickZoom) {
        CdvTool::OnKeyPress(event);
    }
}

// Times come in and go out in milliseconds while the box shows seconds, so 2500 appears as 2.50.
// The result is also false when OK was pressed but no animation exists.
bool CdvThumbnailTool::EditKeyDuration(double t, double d) {
    QDialog dialog(m_host.DialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QCoreApplication::translate("Dialog", "Set new duration for key"), &dialog);
    label->setObjectName(QStringLiteral("label"));
    auto* spin = new QDoubleSpinBox(&dialog);
    spin->setObjectName(QStringLiteral("doubleSpinBox"));
    // The range has to be set before the value: the spin box starts with a maximum of 99.99 and
    // would cut a longer duration. A duration of 50 ms is raised to 0.1 s by the lower bound.
    spin->setRange(0.1, 100.0);
    spin->setSingleStep(0.1);
    spin->setDecimals(2);
    spin->setValue(d / 1000.0);
    spin->selectAll();
    auto* all = new QCheckBox(QCoreApplication::translate("Dialog", "Apply to all keyframes"), &dialog);
    all->setObjectName(QStringLiteral("checkBox"));
    all->setToolTip(QCoreApplication::translate("Dialog", "not yet implemented"));
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(spin);
    layout->addWidget(all);
    layout->addWidget(buttons);
    // The dialog lives on the stack and owns its widgets, so the box and the check mark can still
    // be read after exec() returns.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    CztAnimationKernel* animation = m_host.Animation();
    if (animation == nullptr) {
        return false;
    }
    const double value = spin->value() * 1000.0;
    if (all->isChecked()) {
        animation->SetKeyDuration(value);
    } else {
        // The key at t stays and the next one moves. With t = 4000, d = 2000 and 3.5 entered, the
        // key at 6000 goes to 7500.
        animation->MoveKeyFrame(t + d, t + value);
    }
    if (CdvThumbnailsView* strip = m_host.Strip()) {
        strip->Rebuild();
    }
    return true;
}
