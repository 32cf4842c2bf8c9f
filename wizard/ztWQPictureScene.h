#pragma once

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

class CztWQSceneAccess;
class QFileSystemWatcher;
class QRectF;

// The thumbnail of a photo file: at most 256 x 256 with the photo's aspect, resampled with the
// bicubic kind. A null image when the file cannot be read, after one retry once the delay passed.
QImage ZtWQMakeThumbnail(const QString& photoPath, int retryDelayMs = 2000);

// The capture wizard's photo-group board: one tile per photo, grouped by camera device, drawn in
// immediate mode; the same drawing run in selection mode tells what lies under a point.
class CztWQPictureScene : public QOpenGLWidget {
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
    // answers the names found, in record order.
    const std::vector<int>& Pick(int x, int y, int width = 1, int height = 1);
    // The rubber band between two widget points; an empty rectangle ends it.
    void SetBand(QPoint from, QPoint to);

    // The label of a group: its name, elided when the frame would outgrow the tiles, and its size;
    // with the frame width in content units.
    QString GroupLabel(const CztWQPictureGroup& group, double contentWidth, double& frameWidth) const;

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
    void show();

protected:
    void initializeGL() override {}
    void resizeGL(int width, int height) override;
    void paintGL() override;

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
    bool IsHit(int name) const;
    double Px(double pixels) const { return pixels / m_model.m_dZoom; }

    CztWQBoardModel m_model;
    CztWQSceneAccess* m_pAccess = nullptr;
    ListedAsker m_listedAsker;
    std::map<std::int32_t, int> m_textures; // shot id (or 10, 100 for the icons) -> GL name, -1 none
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
    std::unique_ptr<QFileSystemWatcher> m_pWatcher;
};
