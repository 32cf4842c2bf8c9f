#pragma once

#include "foundation/ztTimersOwner.h"
#include "wizard/ztWQPictureModel.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CdvThumbnailCache;
class CztImage;
class CztShot;
class CztWQManagerPropertiesDialog;
class CztWQSceneAccess;
class QFileSystemWatcher;
class QRectF;

// The thumbnail of a photo file: at most 256 x 256 with the photo's aspect, resampled with the
// bicubic kind. A null image when the file cannot be read, after one retry once the delay passed.
QImage ZtWQMakeThumbnail(const QString& photoPath, int retryDelayMs = 2000);

// The thumbnail made as above, written by the cache (when there is one) and read back from its
// file. stored is false when the cache could not keep it: the image is then the one made. A null
// image when the photo cannot be read.
struct ZtWQThumbnail {
    QImage image;
    bool stored = false;
};
ZtWQThumbnail ZtWQMakeStoredThumbnail(CdvThumbnailCache* cache, const CztShot& shot, const QString& photoPath,
                                      int retryDelayMs = 2000);

// The capture wizard's photo-group board: one tile per photo, grouped by camera device, drawn in
// immediate mode; the same drawing run in selection mode tells what lies under a point.
class CztWQPictureScene : public QOpenGLWidget, public CztTimersOwner {
    Q_OBJECT

public:
    // The photo-already-listed question: true to import the photo again; applyToAll is set when
    // the answer is to hold for the rest of the load.
    using ListedAsker = std::function<bool(const QString& path, bool& applyToAll)>;

    explicit CztWQPictureScene(QWidget* parent = nullptr);
    ~CztWQPictureScene() override;

    // The document the board shows (not owned); null shows nothing.
    void SetSceneAccess(CztWQSceneAccess* access) { m_pAccess = access; }
    CztWQSceneAccess* SceneAccess() const { return m_pAccess; }
    void SetListedAsker(ListedAsker asker) { m_listedAsker = std::move(asker); }

    static bool IsAcceptedImage(const QString& path);
    // Imports the photos in ascending order; true when at least one was taken in. With progress,
    // a dialog shows and the groups are rebuilt; without, the caller rebuilds.
    bool LoadImages(QStringList paths, bool showProgress);
    bool ConfirmLoadIfListed(const QString& path);
    void PrepareThumbnails();
    void EnsureThumbnailTexture(std::int32_t shotId);

    void RebuildGroups(bool repaint);
    void UpdateCountText();
    void ClearTextures();
    void ClearGroups() { m_model.ClearGroups(); }
    void SetZoom(double zoom);
    void ScrollBy(double pixels);
    void SyncScrollBar(bool reset);
    void Relayout();
    void RemoveHoveredGroup();
    void RefreshWatchedFiles();
    void UnwatchAllFiles();
    CztWQPictureGroup* GroupOfHoveredEditIcon() const { return m_model.FindGroupByEditName(m_nHoveredEdit); }
    CztWQPictureGroup* GroupOfHoveredRemoveIcon() const {
        return m_model.FindGroupByRemoveName(m_nHoveredRemove);
    }

    // Runs the drawing in selection mode over the rectangle (widget pixels, centre x, y) and
    // answers the names found, in record order. When they differ from the last pick's, the hovered
    // icons follow them and, when asked, the board repaints.
    const std::vector<int>& Pick(int x, int y, int width = 1, int height = 1, bool repaint = false);
    // The rubber band between two widget points; an empty rectangle ends it.
    void SetBand(QPoint from, QPoint to);

    // The label of a group: its name, elided when the frame would outgrow the tiles, and its size;
    // with the frame width in content units.
    QString GroupLabel(const CztWQPictureGroup& group, double contentWidth, double& frameWidth) const;

    // Selection and tile drags, driven by the mouse.
    void SelectHits();
    void ToggleHits();
    void ClearSelection();
    void BandSelect(int x0, int y0, int x1, int y1);
    void BeginDrag();
    void DragOver(int x, int y);
    void Drop();
    void ShowHoverTip();
    // The text ShowHoverTip shows for the current hits.
    QString HoverTipText() const;

    // Without grouped: some name was hit; with it: some hit is a shot of a group.
    bool HasHit(bool grouped) const;
    bool IsHit(int name) const;
    // The first hit that is a shot, -1 when none.
    int FirstShotHit() const;
    bool IsSelected(std::int32_t id) const;
    bool IsOverSelection() const;
    bool HitsChanged() const;
    const std::vector<int>& Hits() const { return m_hits; }
    void ClearHits() { m_hits.clear(); }
    bool IsDragging() const { return m_bDragging; }
    bool IsDropAllowed() const { return m_bDropAllowed; }
    int HoveredEdit() const { return m_nHoveredEdit; }
    int HoveredRemove() const { return m_nHoveredRemove; }
    // The watched photo files and the shot each belongs to (0: none any more).
    const std::map<QString, std::int32_t>& WatchedPaths() const { return m_watchedPaths; }
    // The properties dialog, made on the first ShowProperties; null before.
    CztWQManagerPropertiesDialog* PropertiesDialog() const { return m_pProperties.get(); }

    void OnTimer(int id) override;

    CztWQBoardModel& Model() { return m_model; }
    std::vector<std::int32_t>& Dragged() { return m_dragged; }
    void SetDragSource(CztWQPictureGroup* group) { m_pDragSource = group; }
    void SetDragCursor(QPoint cursor) { m_dragCursor = cursor; }
    void SetHovered(int editName, int removeName) {
        m_nHoveredEdit = editName;
        m_nHoveredRemove = removeName;
    }
    bool m_bPaintSuspended = false;
    bool m_bShadows = true;
    // How many photos the last drag ghost drew.
    int GhostCount() const { return m_nGhostDrawn; }
    const std::map<std::int32_t, int>& Textures() const { return m_textures; }
    QStringList WatchedFiles() const;
    // The text the status label was last given.
    const QString& CountText() const { return m_sCountText; }
    // The wait before a photo that could not be read is tried again.
    void SetRetryDelay(int milliseconds) { m_nRetryDelayMs = milliseconds; }

public slots:
    void ZoomIn();
    void ZoomOut();
    void Fit() {}
    void DeleteSelected();
    void ShowProperties();
    void show();
    void FileNotify(const QString& path);

protected:
    void initializeGL() override {}
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct FrameSize {
        double width = 0;
        double height = 0;
    };
    void DrawFrame(bool pick);
    FrameSize DrawGroup(const CztWQPictureGroup& group, bool pick);
    void DrawGroupFrame(const CztWQPictureGroup& group, double width, double height, bool pick);
    void DrawIcon(const CztWQPictureGroup& group, double x, bool edit, bool pick);
    void DrawTile(std::int32_t shotId, double tile, double aspect, bool pick);
    void DrawTileShadow(const QRectF& rect, bool selected);
    void DrawThumbnail(std::int32_t shotId, const QRectF& rect);
    void DrawIconTexture(const QString& path, int key, const QRectF& rect);
    void DrawText(const QString& text, bool keepDepth);
    void DrawBand();
    void DrawDragGhost();
    // Uploads the image as a texture under the key, replacing any there.
    void BindTexture(int key, const QImage& image);
    void DeleteTexture(int key);
    bool HasLiveTexture(int key) const;
    bool IsHeldBySelectionGroup(int name) const;
    void SetOverrideCursorImage(const char* image, bool hotSpotAtOrigin);
    void WatchPath(const QString& path, std::int32_t shotId);
    // Removes the shot, and its group with its device when it held that shot alone.
    void RemoveShotAndLoneGroup(std::int32_t shotId);
    double Px(double pixels) const { return pixels / m_model.m_dZoom; }

    CztWQBoardModel m_model;
    CztWQSceneAccess* m_pAccess = nullptr;
    ListedAsker m_listedAsker;
    std::map<std::int32_t, int> m_textures; // shot id (or 10, 100 for the icons) -> GL name, -1 none
    // Thumbnails made on the workers for this frame's tiles, by shot id.
    std::map<std::int32_t, std::unique_ptr<CztImage>> m_madeThumbnails;
    std::vector<int> m_hits;
    std::vector<int> m_previousHits;
    int m_nHoveredEdit = -1;
    int m_nHoveredRemove = -1;
    std::vector<std::int32_t> m_dragged;
    CztWQPictureGroup* m_pDragSource = nullptr;
    QPoint m_dragCursor;
    bool m_bPicking = false;
    int m_nPickX = 0;
    int m_nPickY = 0;
    int m_nPickWidth = 1;
    int m_nPickHeight = 1;
    QPoint m_bandFrom;
    QPoint m_bandTo;
    bool m_bApplyToAll = false;
    bool m_bAnswer = true;
    bool m_bTempDirReported = false;
    int m_nRetryDelayMs = 2000;
    QString m_sCountText;
    int m_nGhostDrawn = 0;
    bool m_bHoverChanged = false;
    bool m_bDragging = false;
    bool m_bDropAllowed = false;
    bool m_bMoved = false;
    bool m_bButtonDown = false;
    bool m_bBandActive = false;
    bool m_bTileDragActive = false;
    bool m_bRightPress = false;
    bool m_bOverrideCursor = false;
    QPoint m_pressPos;
    QPoint m_lastPos;
    std::unique_ptr<QFileSystemWatcher> m_pWatcher;
    std::map<QString, std::int32_t> m_watchedPaths;
    std::unique_ptr<CztWQManagerPropertiesDialog> m_pProperties;
};
