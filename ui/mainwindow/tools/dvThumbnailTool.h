#pragma once

#include "foundation/ztTimersOwner.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CdvThumbnailsView;
class CztAnimationKernel;
class QWidget;

// What the thumbnail tool reaches beyond the strip: the current 3D view, the scene's cameras, the
// command handler's photo operations and the animation-path tool. Every window that hosts the tool
// answers all of it. GUI thread only.
class CdvThumbnailToolHost_Itf {
public:
    virtual ~CdvThumbnailToolHost_Itf() = default;

    // The strip of the splitter's current 3D view; null without one.
    virtual CdvThumbnailsView* Strip() = 0;
    // The strip name under the event point; 0 while the view shows no strip.
    virtual std::int32_t PickStrip(const CztToolEvent& event) = 0;
    // The shot's scene camera: 1 located, 0 not located, -1 no camera.
    virtual int CameraState(std::int32_t shotId) = 0;
    virtual bool IsPhotoLocked() = 0;
    virtual void Repaint() = 0;
    // The view's fade timer stops and the scene's highlighted element is cleared.
    virtual void StopFadeAndClearHighlight() = 0;
    // Highlights the shot's located camera in the scene, or clears the highlight (-1).
    virtual void HighlightCamera(std::int32_t shotId) = 0;
    // The shot's image file was found, and its base name.
    virtual bool IsImageFound(std::int32_t shotId) = 0;
    virtual QString ImageBaseName(std::int32_t shotId) = 0;
    // The view looks through the located photo, keeping its frustum, locked; the navigation tools
    // take their photo-view forms.
    virtual void SwitchViewToShot(std::int32_t shotId) = 0;
    // Looks through the photo, locks it, copies its pose and fits it (a double click).
    virtual void LookThroughAndFit(std::int32_t shotId) = 0;
    virtual bool CanShowImage(std::int32_t shotId) = 0;
    virtual void StartManualStitch(std::int32_t shotId) = 0;
    virtual bool IsManualStitchToolCurrent() = 0;
    virtual bool IsStitchSelected() = 0;
    virtual void UnlockPhoto() = 0;
    virtual void ShowStripMenu(const CztToolEvent& event) = 0;
    virtual bool HasPixelBuffers() = 0;
    virtual void WarningBox(const QString& title, const QString& text) = 0;
    // The main window, the duration dialog's parent.
    virtual QWidget* DialogParent() = 0;

    // The animation-path tool, when it is the current tool.
    virtual bool HasAnimationTool() = 0;
    virtual bool IsPlaying() = 0;
    virtual void TogglePlayback() = 0;
    virtual void InsertKeyFromView() = 0;
    virtual void DeleteKeyAtTime(double ms) = 0;
    virtual void UpdateKeyFromView() = 0;
    // -1: the view camera.
    virtual void AddKeyFromCamera(std::int32_t shotId) = 0;
    // The shots of the scene's located cameras, in the scene's camera order.
    virtual std::vector<std::int32_t> LocatedCameraShots() = 0;
    virtual void PlaceCameraAtTime(double ms) = 0;
    virtual void SetCurrentKeyIndex(int index) = 0;
    virtual void SetHighlightedKey(int index) = 0;
    virtual CztAnimationKernel* Animation() = 0;
    // The base key handling passes entries 27 (camera path) and 70 (quick zoom) to the tool base.
    virtual int MatchKeyEntry(const CztToolEvent& event) = 0;
};

// Turns mouse and key events over the photo strip into its actions: scrolling and resizing, going
// to a photo, marking photos for the strip menu, starting the manual stitch of a photo, and the
// buttons of the animation-path row. The controller hands it every event the strip claims, whatever
// tool is current; it never becomes the current tool.
class CdvThumbnailTool : public CdvTool, public CdvStripTool_Itf, public CztTimersOwner {
public:
    static constexpr int kScrollRightTimer = 153;
    static constexpr int kScrollLeftTimer = 154;
    static constexpr int kKeyScrollRightTimer = 155;
    static constexpr int kKeyScrollLeftTimer = 156;
    // A release closer to its press than this many pixels is a click.
    static constexpr int kClickDistance = 3;

    explicit CdvThumbnailTool(CdvThumbnailToolHost_Itf& host);
    // The tool owns the host.
    explicit CdvThumbnailTool(std::unique_ptr<CdvThumbnailToolHost_Itf> host);

    bool ClaimsEvent(const CztToolEvent& event) override;
    bool MatchShortcut(const CztToolEvent& event) override;
    int GetCursor(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnDoubleClick(const CztToolEvent& event) override;
    void OnMouseHover(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;
    void OnMouseWheel(const CztToolEvent& event) override;
    void OnKeyPress(const CztToolEvent& event) override;
    void OnTimer(int id) override;

    void PickAt(const CztToolEvent& event);
    bool HasHitItem() const { return m_nHotId != 0; }
    bool WantsPhotoMenu() const;
    void ClearStripHot();
    void ClearMarkedShots(bool lock);
    void SetKeyImagesOutdated(bool outdated) { m_bKeyImagesOutdated = outdated; }

    std::int32_t HotId() const { return m_nHotId; }
    const std::vector<std::int32_t>& MarkedShots() const { return m_vecMarked; }
    bool IsMarkedLocated() const { return m_bMarkedLocated; }
    std::int32_t AnchorShot() const { return m_nAnchorShot; }

    // The duration dialog for a key at t whose next key is d later: OK moves the next key (or
    // spaces all keys); false on Cancel.
    bool EditKeyDuration(double t, double d);

private:
    void SelectPhoto(const CztToolEvent& event, std::int32_t shotId);
    void Click(const CztToolEvent& event);
    bool IsPhotoName(std::int32_t name) const;
    // 10010, a key-frame picture or a duration box.
    bool IsKeyRowName(std::int32_t name) const;

    std::unique_ptr<CdvThumbnailToolHost_Itf> m_pOwnedHost;
    CdvThumbnailToolHost_Itf& m_host;
    std::int32_t m_nHotId = 0;
    std::int32_t m_nLastHotId = 0;
    std::int32_t m_nAnchorShot = 0;
    std::vector<std::int32_t> m_vecMarked;
    bool m_bMarkedLocated = false;
    bool m_bDragging = false;
    int m_nSizeAtPress = 0;
    int m_nScrollAtPress = 0;
    bool m_bKeyImagesOutdated = false;
};
