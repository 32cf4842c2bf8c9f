#pragma once

#include "markers/wqMsSeams.h"
#include "numerics/geometry/ztVect.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <memory>

class CsgLocator;
class CwqMsMagnifier;
class CwqMsWindow;
class CztImage;
class CztMarker;
class QPainter;

// One photo view of the manual stitch window: the photo letterboxed in the frame with the points'
// markers, the selected point's suggestions and the photo's name. A press opens the loupe over the
// photo, the release places the selected point where the loupe's cross-hair is.
//
// Four pixel systems meet here: shot (full resolution, where markers live), image (the photo as
// loaded), pixmap (the displayed copy, at most 800 pixels on a side) and widget.
class CwqMsView : public QFrame, public CwqMsView_Itf {
    Q_OBJECT
public:
    // The loupe is built beside the view with the preferences' zoom and size.
    explicit CwqMsView(QWidget* parent = nullptr, int loupeZoom = 2, int loupeSize = 256);
    ~CwqMsView() override;

    void SetWindow(CwqMsWindow* window) { m_pWindow = window; }
    void SetLeftView(bool left) { m_bLeftView = left; }
    void SetInvertZoomWheel(bool invert) { m_bInvertZoomWheel = invert; }
    // The preferences' loupe zoom and size (also every view's loupe size from now on) and wheel
    // direction, for views built before the preferences were at hand.
    void SetLoupePreferences(int zoom, int size, bool invertZoomWheel);

    // Shows the photo; a photo that is gone, or has no image, leaves the view empty.
    void SetShot(std::int32_t shot);
    // The image turned by the transform code (CztImage::Transform's) as a toolkit image, the same
    // pixels as ZtImageToQImage of the turned copy. The second form writes into the picture's own
    // memory when it has the size already and nothing else shares it.
    static QImage OrientedPicture(const CztImage& image, int code);
    static void OrientedPicture(const CztImage& image, int code, QImage& picture);

    QPoint ImageToWidget(double x, double y) const;
    QPoint ShotToWidget(double x, double y) const;
    // Unless raw, clamped onto the image ((0, 0) while no image is known).
    QPointF WidgetToImage(const QPoint& point, bool raw) const;
    bool IsInsideImage(double x, double y) const;

    void ShowPlacementLoupe(const QPoint& global);

    // CwqMsView_Itf
    bool HasPointer() const override { return m_bPointerInside; }
    std::int32_t GetPhoto() const override { return m_nShot; }
    CztVect2<double> GetClickedPosition() const override;
    void LoadPhoto(std::int32_t photo, int width, int height) override;
    bool IsLoupeVisible() const override;
    // The small square loupe on the selected point's marker, shown while another view places it.
    void ShowPeekLoupe() override;
    void HideLoupe() override;
    void SetLoupeZoom(int zoom) override;
    void HandleKey(QKeyEvent* event) override { keyPressEvent(event); }
    void UpdateHoverFlags() override;
    void EndPlacement() override;

    CwqMsMagnifier* GetMagnifier() const { return m_pMagnifier.get(); }
    double GetDisplayScale() const { return m_dDisplayScale; }
    const QPixmap& GetPixmap() const { return m_pixmap; }
    int GetImageWidth() const { return m_nImageWidth; }
    int GetImageHeight() const { return m_nImageHeight; }
    QPoint GetImagePosition() const { return m_imagePos; }
    bool IsPlacing() const { return m_bPlacing; }
    bool IsNearMarker() const { return m_bNearMarker; }

    // Public so that the loupe can hand its wheel on.
    void wheelEvent(QWheelEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ReleasePicture();
    // The point's marker in this photo when the views draw it (states 0 and 6); null otherwise.
    const CztMarker* DrawableMarker(const CsgLocator* point) const;
    bool HasSelectedPoint() const;
    // Closes the loupe and puts the pointer back on the photo where the cross-hair was.
    void CloseLoupe();
    void ChangeZoom(int zoom);
    bool HasMarker(std::int32_t photo, std::int32_t point) const;
    // Largest angle in degrees between the point's rays from two located photos.
    double LargestRayAngle(std::int32_t point) const;

    // The steps of a paint, in their order. FitPicture letterboxes the pixmap into the widget,
    // keeping the offsets and scales, and answers where the picture goes. DrawPoints draws every
    // point of the list, each as its marker or as the targets of its suggestions, and answers
    // whether the selected point had a marker drawn; when not, DrawPlacementRing puts a ring on
    // the loupe's cross-hair. DrawPhotoName puts the photo's name on a tab at the top right.
    QRect FitPicture();
    bool DrawPoints(QPainter& painter);
    void DrawMarker(QPainter& painter, int index, std::int32_t id, const CztMarker& marker);
    void DrawTargets(QPainter& painter, int index, const CsgLocator& point, bool suspect);
    void DrawPlacementRing(QPainter& painter);
    void DrawPhotoName(QPainter& painter);
    // Green for a point in two or more located photos whose rays part by 3 degrees or more.
    QColor MarkerColour(std::int32_t id) const;
    // While the selected point is placed here, its marker sits on the loupe's cross-hair.
    bool FollowsLoupe() const;
    QPoint LoupeCentre() const;

    std::unique_ptr<CwqMsMagnifier> m_pMagnifier;
    CwqMsWindow* m_pWindow = nullptr;
    QPixmap m_pixmap;
    double m_dHeldBytes = 0.0; // counted in the cache manager while the picture is held
    std::int32_t m_nShot = -1;
    bool m_bLeftView = false;
    bool m_bPlacing = false;
    bool m_bInvertZoomWheel = true;
    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
    QPoint m_pressPos;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    double m_dImagePerShotX = 0.0;
    double m_dImagePerShotY = 0.0;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    bool m_bPressed = false;
    bool m_bDragged = false;
    double m_dDisplayScale = 1.0;
    QPoint m_imagePos;
    bool m_bNearMarker = false;
    bool m_bSelectedHere = false;
    bool m_bPointerInside = false;
    bool m_bOverrideCursor = false;
};
