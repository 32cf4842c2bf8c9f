#pragma once

#include <QDialog>
#include <QImage>
#include <QPointF>

class QPainter;
class CztImage;
class CztShot;
class CwqMsView;

// The loupe of a manual stitch view. Round with help text while the user places a point beside
// the pointer; small and square as a peek on the selected point in the other views. It shows the
// photo image at its own resolution, magnified around its centre under a cross-hair.
class CwqMsMagnifier : public QDialog {
    Q_OBJECT
public:
    // Zoom and size are the preferences' MagnifierZoom and MagnifierSize, read once by the caller.
    explicit CwqMsMagnifier(QWidget* parent = nullptr, int zoom = 2, int size = 256);
    ~CwqMsMagnifier() override;

    // Nothing for a null image; otherwise the loupe shows a display copy of it.
    void SetImage(const CztImage* image);
    // The shot's image of its current frame.
    void SetShot(CztShot* shot);
    // In image pixels; the opening position keeps the whole pixels of it.
    void SetCenter(double x, double y);
    void SetZoom(int zoom);
    // Keeps the loupe's middle where it was.
    void SetSize(int size);
    void SetRoundMask(bool round);
    void SetShowHelp(bool show) { m_bShowHelp = show; }
    void SetLastMousePos(const QPoint& global) { m_lastMousePos = global; }
    void SetSuggestion(bool suggestion) { m_bSuggestion = suggestion; }
    void SetView(CwqMsView* view) { m_pView = view; }

    double GetCenterX() const { return m_dCenterX; }
    double GetCenterY() const { return m_dCenterY; }
    QPointF GetOpeningPosition() const { return m_openingPos; }
    int GetZoom() const { return m_nZoom; }
    int GetSize() const { return m_nSize; }
    bool IsRound() const { return m_bRound; }
    bool IsShowingHelp() const { return m_bShowHelp; }
    bool HasImage() const { return !m_image.isNull(); }
    const QImage& GetImage() const { return m_image; }

    // Pans at 1/zoom of the pointer's speed, the centre kept on the photo (edges included).
    void mouseMoveEvent(QMouseEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ReleaseImage();

    QPointF m_openingPos;
    QPointF m_lastMousePos;
    QImage m_image;
    double m_dHeldBytes = 0.0; // counted in the cache manager while the image is held
    double m_dCenterX = 0.0;
    double m_dCenterY = 0.0;
    int m_nZoom = 2;
    int m_nSize = 0;
    bool m_bShowHelp = true;
    bool m_bRound = true;
    bool m_bSuggestion = false;
    CwqMsView* m_pView = nullptr;
};

// The loupes' cross-hair over a picture of that size: black arms with a light grey gap around the
// centre pixel.
void ZtDrawLoupeCrossHair(QPainter& painter, int width, int height);
