/*
 * Holds the main window's view pane and answers which view, draw context and photo strip are
 * current. The splitter builds one 3D view inside a viewport frame, and the queries go through the
 * current viewport to the view it holds. Redraws take two paths: Redraw repaints at once, while
 * the scheduled ones go through a timer that waits until the current view has finished its frame.
 * The split methods show or hide the pane and switch the handle between one pixel and the width
 * remembered at construction.
 */
#include "ui/mainwindow/dvViewSplitter.h"

#include "scenegraph/sgCamera.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <QFontMetrics>
#include <QVBoxLayout>

CdvViewport::CdvViewport(CdvToolView* view) : QFrame(nullptr), m_pLayout(new QVBoxLayout(this)) {
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    if (view) {
        SetView(view);
    }
}

// The view must not be null; the constructor checks before calling. The layout makes the frame the
// view's parent. A replaced view is hidden, not deleted, and stays a child of the frame.
void CdvViewport::SetView(CdvToolView* view) {
    if (m_pView) {
        m_pLayout->removeWidget(m_pView);
        m_pView->hide();
    }
    m_pLayout->addWidget(view);
    m_pView = view;
    view->show();
}

// The 3D view takes no share widget: views share their GL resources through the application's
// shared context group.
CdvViewSplitter::CdvViewSplitter(QWidget* parent)
    : QSplitter(parent), m_p3DView(new Cdv3DView()), m_pViewport(new CdvViewport()),
      m_pCurrentViewport(m_pViewport) {
    // Neither widget was given a parent: the layout hands the view to the viewport, and addWidget
    // hands the viewport to the splitter, so Qt deletes them together.
    m_pViewport->SetView(m_p3DView);
    setOrientation(Qt::Horizontal);
    addWidget(m_pViewport);
    // Read before anything narrows the handle, because ShowSplitVertically restores this width
    // later.
    m_nHandleWidth = handleWidth();
    setHandleWidth(m_nHandleWidth);
}

CdvViewSplitter::~CdvViewSplitter() = default;

CdvToolView* CdvViewSplitter::CurrentView() const { return m_pCurrentViewport->GetView(); }

// Null both when there is no current view and when it is not a 3D view.
Cdv3DView* CdvViewSplitter::Current3DView() const { return dynamic_cast<Cdv3DView*>(CurrentView()); }

CdvToolView* CdvViewSplitter::FirstView() const { return m_pViewport->GetView(); }

int CdvViewSplitter::GetViews(CztCollection<CdvToolView*>& views) const {
    views.Clear();
    views.Append(m_pViewport->GetView());
    return 1;
}

// Qt reports a widget as visible only if its ancestors are too, so this is false before the main
// window is shown, and redraws are then not scheduled.
bool CdvViewSplitter::IsViewportVisible() const { return m_pViewport->isVisible(); }

void CdvViewSplitter::ShowViewport() { m_pViewport->show(); }

void CdvViewSplitter::Redraw() {
    // The fade is updated before the repaint, so the frame drawn next already shows it.
    if (CdvThumbnailsView* strip = CurrentStrip()) {
        strip->UpdateMessageFade();
    }
    if (CdvToolView* view = CurrentView()) {
        view->repaint();
    }
    if (m_pViewport != m_pCurrentViewport && IsViewportVisible()) {
        ScheduleRedraw();
    }
}

CsgDrawContext* CdvViewSplitter::GetCurrentContext() {
    CdvToolView* view = CurrentView();
    return view != nullptr ? view->GetDrawContext() : nullptr;
}

std::vector<CsgDrawContext*> CdvViewSplitter::GetViewContexts() {
    std::vector<CsgDrawContext*> contexts;
    if (CdvToolView* view = m_pViewport->GetView()) {
        // A plain tool view has no draw context, so the entry can be null and callers must check
        // it.
        contexts.push_back(view->GetDrawContext());
    }
    return contexts;
}

// False means that there is no view and the GL context was left as it was, so the caller must not
// issue GL calls for it.
bool CdvViewSplitter::MakeCurrent() {
    CdvToolView* view = CurrentView();
    if (view == nullptr) {
        return false;
    }
    view->makeCurrent();
    return true;
}

void CdvViewSplitter::UpdateCurrentView() {
    if (CdvToolView* view = CurrentView()) {
        // Queues a paint that Qt may merge with others, unlike the immediate repaint in Redraw.
        view->update();
    }
}

CdvThumbnailsView* CdvViewSplitter::CurrentStrip() const {
    Cdv3DView* view = Current3DView();
    return view != nullptr ? view->ThumbnailsView() : nullptr;
}

int CdvViewSplitter::GetStripHeight() {
    CdvThumbnailsView* strip = CurrentStrip();
    return strip ? strip->StripHeight() : 0;
}

int CdvViewSplitter::TextWidth(const CztString& text) {
    // Measured in the view's own font; the splitter's font serves only when there is no view.
    const QWidget* view = CurrentView();
    const QFontMetrics metrics = view != nullptr ? view->fontMetrics() : fontMetrics();
    return metrics.horizontalAdvance(QString::fromStdU16String(text.Text()));
}

void CdvViewSplitter::ScheduleRedraw() {
    if (IsViewportVisible()) {
        StartTimer(kDeferredRedraw, kDeferredRedrawMs, true);
    }
}

void CdvViewSplitter::ScheduleRedrawOf(CdvToolView* view) {
    if (view == m_pViewport->GetView() && IsViewportVisible()) {
        StartTimer(kDeferredRedraw, kDeferredRedrawMs, true);
    }
}

void CdvViewSplitter::OnTimer(int id) {
    StopTimer(id);
    // Never a repaint inside a frame in progress: try again shortly.
    const CdvToolView* current = CurrentView();
    // A view that has not completed its first frame counts as busy too, so the timer is started
    // again until one is done.
    if (current && !current->IsFrameDone()) {
        StartTimer(id, kDeferredRedrawMs, true);
        return;
    }
    if (id == kDeferredRedraw) {
        if (CdvToolView* view = m_pViewport->GetView()) {
            view->repaint();
        }
    }
}

void CdvViewSplitter::OnViewEntered(CdvToolView* view) {
    // Taken before the current viewport changes, since the last test needs to know which view was
    // left.
    CdvToolView* previous = CurrentView();
    if (view == previous) {
        return;
    }
    if (view == m_pViewport->GetView()) {
        m_pCurrentViewport = m_pViewport;
    }
    m_pCurrentViewport->repaint();
    if (previous == m_pViewport->GetView() && IsViewportVisible()) {
        ScheduleRedraw();
    }
}

void CdvViewSplitter::SetSplit(bool split) {
    if (split) {
        m_pCurrentViewport = m_pViewport;
        m_pViewport->show();
    } else {
        if (m_pViewport != m_pCurrentViewport) {
            m_pViewport->hide();
        }
        const Cdv3DView* view = Current3DView();
        const CsgCamera* camera = view != nullptr ? view->GetCurrentCamera() : nullptr;
        CdvThumbnailsView* strip = CurrentStrip();
        // Index -1 marks a camera without a shot, which leaves nothing to centre the strip on.
        if (camera != nullptr && camera->GetShotIndex() != -1 && strip != nullptr) {
            strip->CenterOnShot(camera->GetShotIndex());
        }
    }
    // Applies to both directions; ShowSplitVertically brings the remembered width back when it
    // finds the pane hidden.
    setHandleWidth(1);
    if (CdvToolView* view = CurrentView()) {
        view->Refresh();
    }
}

void CdvViewSplitter::ShowSplitVertically() {
    if (IsViewportVisible()) {
        m_pViewport->show();
        return;
    }
    if (m_pViewport == m_pCurrentViewport) {
        m_pViewport->show();
    }
    setHandleWidth(m_nHandleWidth);
}

void CdvViewSplitter::ShowSinglePane() {
    // The current pane is never hidden here; only a visible pane that is not current goes on to
    // SetSplit.
    if (m_pViewport == m_pCurrentViewport || !IsViewportVisible()) {
        m_pViewport->show();
        return;
    }
    SetSplit(false);
    setHandleWidth(1);
}
