#pragma once

#include "foundation/ztCollection.h"
#include "foundation/ztTimersOwner.h"
#include "render/dvSceneHooks.h"

#include <QFrame>
#include <QSplitter>

class Cdv3DView;
class CdvThumbnailsView;
class CdvToolView;
class QVBoxLayout;

// A frame that shows one view, filling it.
class CdvViewport : public QFrame {
    Q_OBJECT
public:
    // A frame without parent; the view, when given, is put into it.
    explicit CdvViewport(CdvToolView* view = nullptr);

    CdvToolView* GetView() const { return m_pView; }
    // The view replaces the one shown (which is hidden) and is shown.
    void SetView(CdvToolView* view);

private:
    CdvToolView* m_pView = nullptr;
    QVBoxLayout* m_pLayout;
};

// The main window's central area: a splitter of viewports with the notion of the current one, through
// which every part of the application reaches the current view. It holds one viewport with the one 3D
// view; the layout requests act on that viewport. It also coordinates redraws: an immediate repaint
// of the current view, and a deferred one that waits until the view has finished the frame it draws.
class CdvViewSplitter : public QSplitter, public CztTimersOwner, public CdvSceneViews_Itf {
    Q_OBJECT
public:
    explicit CdvViewSplitter(QWidget* parent = nullptr);
    ~CdvViewSplitter() override;

    CdvToolView* CurrentView() const;
    // The current view as a 3D view; null when it is not one.
    Cdv3DView* Current3DView() const;
    CdvToolView* FirstView() const;
    // Clears the list, puts the views in it and returns their number.
    int GetViews(CztCollection<CdvToolView*>& views) const;

    bool IsViewportVisible() const;
    void ShowViewport();
    // Repaints the current view now, and the other visible viewport later.
    void Redraw();
    // The deferred redraw: a repaint as soon as the current view has finished its frame.
    void ScheduleRedraw();
    void ScheduleRedrawOf(CdvToolView* view);
    // The mouse entered the view: its viewport becomes the current one.
    void OnViewEntered(CdvToolView* view);
    void SetSplit(bool split) override;
    void ShowSplitVertically();
    void ShowSinglePane();

    void OnTimer(int id) override;

    // The application scene's view of the splitter; the strip's height is the current 3D view's.
    CsgDrawContext* GetCurrentContext() override;
    std::vector<CsgDrawContext*> GetViewContexts() override;
    bool MakeCurrent() override;
    void RedrawAll() override { Redraw(); }
    void UpdateCurrentView() override;
    void SetThumbnailHover(std::int32_t /*shotIndex*/) override {}
    int GetStripHeight() override;
    int TextWidth(const CztString& text) override;

private:
    // The current 3D view's photo strip; null without a 3D view or a thumbnail cache.
    CdvThumbnailsView* CurrentStrip() const;

    static constexpr int kDeferredRedraw = 0;
    static constexpr int kDeferredRedrawMs = 10;

    Cdv3DView* m_p3DView;
    CdvViewport* m_pViewport;
    CdvViewport* m_pCurrentViewport;
    int m_nHandleWidth;
};
