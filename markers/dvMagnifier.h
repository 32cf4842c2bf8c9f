#pragma once

#include "markers/dvLoupeOwner.h"
#include "numerics/geometry/ztVect.h"
#include "ui/mainwindow/dvGuidingLines.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

class CdvTool;
class CsgDrawContext;
class CztImage;
class CztShot;

// The loupe the point-placing tools open over a 3D view while a button is held: a round frameless
// window magnifying the photo (image mode) or showing what the tool renders for a world point
// (rendered mode) under a cross-hair, with the tool's guide lines. The tool owns it, moves it with
// PanBy and reads the placed position with GetCenter, in full-resolution photo pixels.
class CdvMagnifier : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 20;

    // The image is not owned and may be a reduced copy of the photo; the photo gives the full size
    // (without one the image's size is the photo's). The centre is in photo pixels.
    CdvMagnifier(QWidget* parent, CdvTool* tool, CztImage* image, CztShot* photo, double centerX,
                 double centerY, int zoom, int size, bool rendered);
    ~CdvMagnifier() override;

    void SetRoundMask(bool round);
    // A coordinate below 0 becomes 0; with an image, one past the photo's far edge the edge.
    void ClampCenter();
    CztVect2<double> GetCenter() const { return m_center; }
    double GetZoom() const { return m_dZoom; }
    bool IsRendered() const { return m_bRendered; }
    void SetCenter3D(const CztVect3<double>& point) { m_center3D = point; }
    CztVect3<double> GetCenter3D() const { return m_center3D; }
    void SetToolVector(const CztVect3<double>& vector) { m_toolVector = vector; }
    CztVect3<double> GetToolVector() const { return m_toolVector; }
    void MakeSecondary(CdvMagnifier* primary);

    // Moves the loupe's top-left corner there, kept inside the screen of its parent (the primary
    // screen without one); a secondary loupe jumps beside its primary instead.
    void PlaceOnScreen(const QPoint& topLeft);
    // The same within a given screen rectangle (right and bottom inclusive).
    void PlaceOnScreen(const QPoint& topLeft, const QRect& screen);
    // The mouse movement in widget pixels: the photo moves at 1/zoom of it.
    void PanBy(int dx, int dy);

    // Segments in photo pixels (image mode) or loupe widget pixels (rendered mode). The view is the
    // draw context of the 3D view the guides were made for.
    void SetGuides(const std::vector<CdvGuidingSegment>& segments, CsgDrawContext* view);
    void SetGuides3D(const std::vector<CdvLoupeSegment3D>& segments3D,
                     const std::vector<CdvGuidingSegment>& segments, CsgDrawContext* view);
    // Rendered mode: the tool's image, row for row (none only resizes); image mode: the photo crop.
    void SetImage(const CztImage* image);
    void RefreshCrop();
    CztVect2<double> ImageToWidget(double x, double y) const;

    // The distance from the reference point to the nearest perpendicular foot on the guide, written
    // to foot; -1 when no foot falls on one of its segments.
    double NearestPointOnGuide(int guide, CztVect2<double>& foot) const;
    void SnapToNearestGuide();
    void ResnapToGuide();
    void MoveAlongGuide(double x, double y, int guide);
    // Writes the zoom back to the preferences and refills the loupe.
    void ZoomChanged();

    const QImage& GetLoupeImage() const { return m_loupeImage; }
    const std::vector<std::vector<CztVect2<double>>>& GetGuidePolylines() const { return m_guidePolylines; }
    bool HasGuides() const { return m_bHasGuides; }
    // 2 draws the guides in full colour, 1 dimmed to half their alpha.
    void SetGuideMode(int mode);
    int GetGuideMode() const { return m_nGuideMode; }
    bool IsSnapping() const { return m_bSnapping; }
    int GetCurrentGuide() const { return m_nCurrentGuide; }
    int GetSize() const { return m_nSize; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Buttons and movement over the loupe do nothing: the tool pans it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Rendered mode: the owning tool renders, guides and moves the pointer for the 3D centre.
    void FollowCentre3D();
    // Image mode: a new W x W loupe image, W = trunc(size / zoom + 1).
    void ResizeCropImage();
    CdvLoupeOwner_Itf* Owner() const;
    // The owner's preference record; without an owner the loupe keeps its settings for the session.
    CztPreferences_Itf& Preferences() const;
    void PaintGuides(class QPainter& painter) const;

    QImage m_loupeImage;
    const CztImage* m_pSource = nullptr;
    double m_dZoom = 2.0;
    int m_nSize = 256;
    CztVect2<double> m_initialCenter;
    CztVect2<double> m_center;
    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
    int m_nPhotoWidth = 0;
    int m_nPhotoHeight = 0;
    bool m_bRendered = false;
    CztVect3<double> m_center3D;
    CztVect3<double> m_toolVector;
    std::vector<CdvGuidingSegment> m_guideSegments;
    std::vector<std::vector<CztVect2<double>>> m_guidePolylines;
    std::vector<CdvLoupeSegment3D> m_guideSegments3D;
    CsgDrawContext* m_pView = nullptr;
    bool m_bHasGuides = false;
    int m_nGuideMode = 2;
    bool m_bSnapping = false;
    int m_nCurrentGuide = -1;
    CdvTool* m_pTool = nullptr;
    bool m_bPrimary = true;
    CdvMagnifier* m_pPrimaryLoupe = nullptr;
};
