#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"
#include "foundation/ztTimersOwner.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class CdvThumbnailCache;
class CztAnimationKernel;
class CztDatabase;
class CztImage;
class CztKeyFrame;
class CztQglPort;
class CztShot;
struct CztColor;
template <typename P>
class CztImageT;

// What the photo strip asks of the window around it: the document, the scene's cameras, the
// current tool and the GL port of the view it draws into. GUI thread only.
class CdvThumbnailsHost_Itf {
public:
    virtual ~CdvThumbnailsHost_Itf() = default;

    virtual CztDatabase* Database() = 0;
    // The shot's scene camera: 1 located, 0 not located, -1 no camera.
    virtual int CameraState(const CztShot& shot) = 0;
    // A project is being opened: listed photos are not to be trusted.
    virtual bool IsOpeningProject() = 0;
    // Filter 3: a 3D point is selected, and whether it has a marker in the shot.
    virtual bool IsPointSelected() = 0;
    virtual bool SelectedPointHasMarker(const CztShot& shot) = 0;
    // The view's width in pixels, for centring before the first draw.
    virtual int ViewWidth() = 0;
    // The view is photo-locked.
    virtual bool IsPhotoLocked() = 0;
    // The GL port of the view, for textures; null without one.
    virtual CztQglPort* GlPort() = 0;
    // The current tool's 2D overlay for the shot in a picture rectangle (GL coordinates).
    virtual void DrawShotOverlay(int x, int y, int width, int height, CztShot& shot) = 0;
    // The animation kernel of the document; null without one.
    virtual CztAnimationKernel* Animation() = 0;
    // Pixel buffers for offscreen key-frame pictures.
    virtual bool HasPixelBuffers() = 0;
    // Renders the key frame's picture offscreen and hands it to SetKeyFrameImage; false when it
    // cannot (no video renderer yet).
    virtual bool RenderKeyFrame(CztKeyFrame& key, int width, int height) = 0;
    // Makes the view look through the shot, keeping the renderer's draw-context settings.
    virtual void LookThroughShot(CztShot& shot) = 0;
    // The shot the view looks through; -1 in the free view.
    virtual std::int32_t ViewShotId() = 0;
    virtual void Repaint() = 0;
    // The animation-path row belongs to the animation-path tool: opening it selects that tool,
    // closing it the default tool.
    virtual void SelectAnimationTool() = 0;
    virtual void SelectDefaultTool() = 0;
};

// The photo strip along the bottom of a 3D view, drawn with OpenGL into the view: the scroll band,
// one framed thumbnail per photo, the animation-path row while open and the "Animation Path" bar on
// top. It takes no input itself: the thumbnail tool asks it which element lies under the mouse (a
// pick in GL selection mode) and calls its operations. It also shows a short-lived message bubble
// above itself. Coordinates are GL coordinates of the view: x from the left, y up from the bottom.
class CdvThumbnailsView : public CztSubscriber, public CztTimersOwner {
public:
    // Selection names of the strip's elements; photo items are named by their shot's element id.
    enum : std::int32_t {
        kBand = 10001,
        kScrollLeft = 10002,
        kScrollRight = 10003,
        kMenuButton = 10004,
        kBar = 10005,
        kThumb = 10006,
        kTrackLeft = 10007,
        kTrackRight = 10008,
        kAnimationLabel = 10009,
        kKeyRow = 10010,
        kCreateKey = 10011,
        kCreateDefault = 10012,
        kCreateFrame = 10013,
        kUpdateKey = 10014,
        kDeleteKey = 10015,
        kPlay = 10016,
        kKeyScrollLeft = 10017,
        kKeyScrollRight = 10018,
        kFirstKeyItem = 10019,
    };
    static constexpr int kMessageTimer = 1854;
    static constexpr int kFadeTimer = 1855;
    static constexpr int kMinItemSize = 55;
    static constexpr int kMaxItemSize = 165;
    static constexpr int kCollapsedHeight = 22;
    static constexpr int kKeyPitch = 104;

    // A key frame of the animation-path row with its three names; duration is the time to the next
    // key in milliseconds, 0 for the last.
    struct CdvKeyFrameItem {
        CztKeyFrame* key = nullptr;
        std::uint32_t picture = 0;
        std::uint32_t duration = 0;
        std::uint32_t remove = 0;
        double durationMs = 0.0;
    };

    CdvThumbnailsView(CdvThumbnailsHost_Itf& host, CdvThumbnailCache& cache);
    ~CdvThumbnailsView() override;

    // The thumbnail from the cache, else made from the photo (256 px on the longer side, a cube
    // panorama 512 x 256) and saved; null when the photo has no image. Returned locked in the
    // memory cache: the caller unlocks it (CztCacheManager::UnlockObject).
    static CztImageT<CztColor>* MakeThumbnail(CdvThumbnailCache& cache, CztShot& shot);

    // Draws the strip into the bottom of a view of the size, or with pick returns the name under
    // (x, y) (Qt coordinates, origin top left) and fills hits with every name hit. Only items in
    // the view are drawn or named.
    std::int32_t DrawOrPick(int width, int height, int x, int y, std::vector<std::int32_t>* hits, bool pick);
    int StripHeight() const { return m_nHeight; }
    void UpdateStripHeight();

    // Photo row.
    std::vector<CztShot*> VisibleShots();
    void ScrollBy(int dx);
    void ScrollTo(int x);
    void ClampScroll();
    void CenterOnShot(std::int32_t id);
    // The photo row is laid out anew at the next layout, its content width unknown until then: the
    // next CenterOnShot lays it out and centres the row as a whole.
    void ForgetRowLayout() {
        m_nContentWidth = 0;
        std::get<1>(m_layoutKey) = ~std::uint64_t{0};
    }
    void SetItemSize(int height);
    int ItemSize() const { return m_nItemSize; }
    int Scroll() const { return m_nScroll; }
    int ContentWidth() const { return m_nContentWidth; }
    bool IsScrollable() const { return m_nWidth - 32 < m_nContentWidth; }
    double ScrollRatio() const;
    int VisibleWidth() const { return m_nWidth - 32; }
    void SetHoverId(std::int32_t name) { m_nHoverShot = name < 10021 ? -1 : name; }
    void ClearHover() { m_nHoverShot = -1; }
    std::int32_t HoverShot() const { return m_nHoverShot; }
    void SetCursorShot(std::int32_t id) { m_nCursorShot = id; }
    std::int32_t CursorShot() const { return m_nCursorShot; }
    void SetHotId(std::int32_t name) { m_nHotId = name; }
    std::int32_t HotId() const { return m_nHotId; }
    void SetPressedId(std::int32_t name) { m_nPressedId = name; }
    std::int32_t PressedId() const { return m_nPressedId; }
    void SetManualStitchShot(std::int32_t id) { m_nStitchShot = id == m_nViewShot ? -1 : id; }
    std::int32_t ManualStitchShot() const { return m_nStitchShot; }
    void SetViewShot(std::int32_t id) { m_nViewShot = id; }
    void SetMarkedShots(const std::vector<std::int32_t>& ids, bool located, bool lock);
    bool ContainsShot(std::int32_t id) const;
    const std::vector<std::int32_t>& MarkedShots() const { return m_vecMarked; }
    void SetAutoCenter(bool on) { m_bAutoCenter = on; }
    void SetFilter(int filter) { m_nFilter = filter; }
    int Filter() const { return m_nFilter; }
    // A name between the smallest and largest listed shot ids.
    bool IsShotName(std::int32_t name) const;
    // The picture size of a listed photo after the last layout; (0, 0) for another.
    std::pair<double, double> ItemPictureSize(std::int32_t id) const;
    // The x of a listed photo's item after the last layout; -1 for another.
    int ItemX(std::int32_t id) const;

    void ToggleExpanded();
    bool IsExpanded() const { return m_bExpanded; }

    int StitchState(std::int32_t id) const;
    void SetStitchStates(std::map<std::int32_t, int> states) { m_mapStitchStates = std::move(states); }
    void ClearStitchStates() { m_mapStitchStates.clear(); }
    // Each shot's state from the reconstructed, unlocked points marked in it and in more than two
    // shots in all: 2 for four or more such points, 1 for one to three, 0 for none.
    void RebuildStitchStates();

    // Drops the thumbnails from memory and the photo textures; the next draw makes them again.
    void ReleaseTextures();
    // The document's shots are going or gone: the list is made anew at the next draw.
    void ForgetShots() {
        m_vecShots.clear();
        m_nFilterOfList = -1;
        m_setUnreadable.clear();
    }

    // Animation-path row.
    void Rebuild();
    void ShowAnimationRow();
    // Opens or closes the row; opening needs pixel buffers.
    void ToggleAnimationRow();
    void CloseAnimationRow();
    bool IsAnimationRowShown() const { return m_nRowHeight > 0; }
    bool RenderKeyFrameImages();
    bool RenderKeyFrameImage(CztKeyFrame& key);
    // The application's offscreen renderer of key-frame pictures, which lives in a layer above: it
    // draws the key frame at that size and hands the picture to the strip's SetKeyFrameImage. The
    // strip's host answers RenderKeyFrame with it.
    using KeyFrameRenderer =
        std::function<bool(CdvThumbnailsView& strip, CztKeyFrame& key, int width, int height)>;
    void RefreshKeyFrame(CztKeyFrame& key);
    // The key frame's picture, bottom row first as the offscreen renderer reads it.
    void SetKeyFrameImage(CztKeyFrame& key, const CztImage& image);
    // The picture of the key frame's texture, top row first; null while it has none.
    const CztImage* KeyFrameImage(const CztKeyFrame& key) const;
    void ReleaseKeyFrameTextures();
    CztKeyFrame* CurrentItem() const;
    void SetCurrentKeyFrame(const CztKeyFrame* key);
    void SetCurrentItem(std::int32_t name) { m_nCurrentItem = name; }
    double CurrentKeyTime() const;
    int CurrentKeyIndex() const;
    CztKeyFrame* HotKeyFrame() const;
    double HotKeyTime() const;
    int HotKeyIndex(bool includeDelete) const;
    void HighlightKeyFrame(int index);
    bool IsKeyFrameItem(std::int32_t name) const { return IsKeyName(name, 0); }
    bool IsDurationItem(std::int32_t name) const { return IsKeyName(name, 1); }
    bool IsDeleteKeyItem(std::int32_t name) const { return IsKeyName(name, 2); }
    double KeyTimeOfItem(std::int32_t name) const;
    double KeyDurationOfItem(std::int32_t name) const;
    // Key items in time order.
    std::vector<CdvKeyFrameItem> KeyItems() const;
    void ScrollKeyRow(int dx);
    void ClampKeyRowScroll(bool toEnd);
    int KeyScroll() const { return m_nKeyScroll; }
    void SetCurrentTime(double ms);
    void FollowCurrentTime(double ms);
    void ClearCurrentTime() { m_bCurrentTimeSet = false; }

    // Message bubble: shown at full strength for the period (1500 ms when 0, never less than
    // about 1500 ms), then faded out over 500 ms.
    void ShowMessage(const QString& text, const QString& text2, bool emphasis, int periodMs);
    void ShowStitchHint(std::int32_t id);
    void UpdateMessageFade();
    int MessageAlpha() const { return m_nMessageAlpha; }
    QString MessageText() const { return m_strMessage + m_strMessage2; }
    // The bubble's opacity this long after the fade began.
    static int FadeAlpha(double fadeElapsedMs) {
        return static_cast<int>((500.0 - fadeElapsedMs) * 255.0 / 500.0);
    }

    void OnNotify(CztNotifier& notifier) override;
    void OnTimer(int id) override;

private:
    struct Texture {
        std::uint32_t name = 0;
        std::unique_ptr<CztImage> image; // the port's rebuild reads it; released before it goes
    };
    // What a worker needs to make a plain photo's thumbnail without the document: the file, the box
    // of its reduced decode and the thumbnail's size, as MakeThumbnail uses them.
    struct FileThumbnail {
        CztString path;
        int boxWidth = 0;
        int boxHeight = 0;
        int width = 0;
        int height = 0;
    };

    // False for a shot whose thumbnail is made from the shot on this thread: a cube panorama, a
    // video frame, fields or a transformation, a photo of unknown size.
    static bool FileThumbnailJob(CztShot& shot, FileThumbnail& job);
    // Safe on any thread; null when the file cannot be decoded at a reduced size.
    static std::unique_ptr<CztImageT<CztColor>> MakeFileThumbnail(const FileThumbnail& job);
    // Stores the thumbnail made from the file as MakeThumbnail does; without one, the photo as the
    // shot loads it is tried on this thread. Returned locked; null when there is none.
    static CztImageT<CztColor>* StoreMadeThumbnail(CdvThumbnailCache& cache, CztShot& shot,
                                                   std::unique_ptr<CztImageT<CztColor>> made);

    bool IsKeyName(std::int32_t name, int part) const;
    void LayoutPhotoRow();
    void DrawBackground(bool pick);
    void DrawAnimationBar(bool pick);
    // The listed shots whose items show in the view, with their items' x.
    std::vector<std::pair<CztShot*, int>> ItemsInView() const;
    void DrawPhotoRow(bool pick);
    void DrawPhotoItem(CztShot& shot, int x, bool pick);
    void DrawKeyFrameRow(bool pick);
    void DrawScrollControls(bool pick);
    void DrawMessage();
    // The thumbnails the photos in view still lack, made from their files and written to the cache's
    // files on every core before the items ask for them one by one. The document, the memory cache
    // and the textures stay on this thread.
    void PrepareThumbnails();
    bool HasLiveTexture(std::int32_t id) const;
    // The shot's thumbnail texture, made on first use; 0 when there is none.
    std::uint32_t PhotoTexture(CztShot& shot);
    std::uint32_t PlaceholderTexture();
    void ReleaseTexture(Texture& texture);
    int RowTop() const { return 12 + 2 + 8 + m_nItemSize + 1; }
    int BarBottom() const { return m_bExpanded ? RowTop() + m_nRowHeight + 1 : 1; }
    int LabelWidth() const;

    CdvThumbnailsHost_Itf& m_host;
    CdvThumbnailCache& m_cache;
    std::map<std::int32_t, Texture> m_mapTextures;
    // Thumbnails made and written to the cache's files on the workers for this frame's items (null:
    // the file could not be decoded).
    std::map<std::int32_t, std::unique_ptr<CztImageT<CztColor>>> m_mapMadeThumbnails;
    // Photos without a thumbnail: not tried again on every frame, only once the document or its
    // shots change or the textures are dropped.
    std::set<std::int32_t> m_setUnreadable;
    std::map<std::int32_t, std::pair<double, double>> m_mapItemSizes;
    int m_nItemSize = kMinItemSize;
    int m_nContentWidth = 0;
    int m_nThumbWidth = 0;
    int m_nScrollBand = 12;
    std::int32_t m_nViewShot = -1;
    std::int32_t m_nHoverShot = -1;
    std::int32_t m_nCursorShot = -1;
    int m_nRowHeight = 0;
    std::int32_t m_nHotId = 0;
    std::int32_t m_nPressedId = 0;
    std::int32_t m_nStitchShot = -1;
    int m_nScroll = 0;
    double m_dAspect = 0.0;
    bool m_bExpanded = true;
    bool m_bAutoCenter = true;
    int m_nFilter = 0;
    int m_nFilterOfList = -1;
    std::vector<CztShot*> m_vecShots;
    std::uint64_t m_nListGeneration = 0;
    // What the last layout was made for: list size and generation, item size, proportions.
    std::tuple<std::size_t, std::uint64_t, int, double> m_layoutKey{0, ~std::uint64_t{0}, 0, 0.0};
    int m_nWidth = 1;
    int m_nHeight = 1;
    std::map<std::int32_t, int> m_mapStitchStates;
    std::map<std::uint32_t, CdvKeyFrameItem> m_mapKeyItems; // element id of a key frame -> item
    std::uint32_t m_nNextItemId = kFirstKeyItem;
    std::map<std::uint32_t, Texture> m_mapKeyTextures;
    std::int32_t m_nCurrentItem = 0;
    int m_nKeyScroll = 0;
    int m_nCreateButtonWidth = 1;
    int m_nMessageAlpha = 0;
    QString m_strMessage;
    QString m_strMessage2;
    bool m_bMessageEmphasis = false;
    std::uint32_t m_nMinShotId = 0xFFFFFFFFu;
    std::uint32_t m_nMaxShotId = 0;
    double m_dCurrentTime = 0.0;
    bool m_bCurrentTimeSet = false;
    int m_nMarkerX = 1;
    Texture m_noIcon;
    std::vector<std::int32_t> m_vecMarked;
    bool m_bMarkedLocated = false;
    // Visible x range of the row being drawn: items outside it are neither drawn nor named.
    int m_nClipLeft = 0;
    int m_nClipRight = 0;
};
