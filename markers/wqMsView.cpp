/*
 * Shows one photo of the manual stitch window with its markers and turns mouse, wheel and key
 * input into selections, loupe placements and photo changes. Marker positions are in shot pixels
 * and pass through image pixels and the reduced picture to reach widget pixels; SetShot sets the
 * first factors, and each paint sets the last scale and offset, which the input handlers then
 * reuse. A press or a drag opens the loupe, moves go to it while it is visible, and the release
 * stores its centre as the clicked position before the window adds the point. Selection, hover and
 * suggestions live in the window, so the views share them.
 */
#include "markers/wqMsView.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "image/ztImageToQImage.h"
#include "image/ztPixel.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "markers/wqMsMagnifier.h"
#include "markers/wqMsWindow.h"
#include "numerics/camera/ztCamParam.h"
#include "scenegraph/sgLocator.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The loupe size every view uses: the last view built sets it from its new loupe.
int g_nLoupeSize = 0;

// Photos with a longer side are reduced to this many pixels for display. Smaller ones are shown
// from their own pixels.
constexpr int kLongestSide = 800;
// The keys reach a higher zoom than the wheel. At a zoom of 30 set by key, the wheel can still
// step down to 29 but not up.
constexpr int kKeyZoomMax = 50;
constexpr int kWheelZoomMax = 20;

// Transform code of the displayed copy for the shot's orientation value.
int OrientationCode(int orientation) {
    // Values outside 1 to 5 give 8, which the 8-bit colour path of OrientedPicture copies
    // unturned. Values 1 and 2 give quarter turns, so the picture's width and height change
    // places.
    switch (orientation) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        return 6;
    default:
        return 8;
    }
}

// The sum of the horizontal and vertical distances, so a reach measured with it is a diamond. An
// offset of 10 across and 10 down counts as 20 and misses a limit of 19, while 18 straight across
// is within it.
int Manhattan(const QPoint& a, const QPoint& b) { return (a - b).manhattanLength(); }

// Smoothing is off for the two lines so that they stay sharp. It is switched on afterwards
// whatever it was before, so callers are expected to paint with it on.
void DrawCross(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawLine(-3, 0, 3, 0);
    painter.drawLine(0, -3, 0, 3);
    painter.setRenderHint(QPainter::Antialiasing, true);
}

// The colours of the markers and targets, and the dashes of a hovered point's outline.
constexpr QColor kGreen(0, 255, 0, 160);
constexpr QColor kYellow(255, 255, 0, 160);
constexpr QColor kRed(255, 0, 0, 160);
constexpr QColor kWhite(255, 255, 255, 200);
QList<qreal> DashPattern() { return {2, 3}; }

// The marker's ring with its cross-hair, on the painter's origin.
void DrawRing(QPainter& painter, const QColor& colour) {
    // The pen is centred on the circle of radius 10, so a width of 5 covers radii 7.5 to 12.5 and
    // leaves the middle free for the cross.
    painter.setPen(QPen(colour, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), 10, 10);
    painter.setPen(QPen(colour, 2));
    DrawCross(painter);
}

// The pin around a highlighted marker.
QPainterPath PinOutline() {
    // The start point lies on the circle of radius 17 at 65 degrees below the horizontal: 17 times
    // cos 65 is 7.1845 and 17 times sin 65 is 15.407. The arc sweeps 310 degrees over the top to
    // the mirrored point, and a half ellipse closes the bottom around the marker's number. A
    // change of radius or angle must change these numbers together.
    QPainterPath pin;
    pin.moveTo(7.1845, 15.4072);
    pin.arcTo(QRectF(-17, -17, 34, 34), -65, 310);
    pin.lineTo(-7.1845, 15.4072);
    pin.arcTo(QRectF(-7.1845, 15.4072, 14.369, 12.369), 180, 180);
    pin.closeSubpath();
    return pin;
}

// The outline around the target of the selected point, a little smaller around a hovered one.
QPainterPath TargetOutline(bool selected) {
    // The arc's box starts at -n and its width is chosen so that the bulge for the number ends at
    // x = 6 in both cases: -6 + 12 when selected, -7 + 13 when hovered.
    const double e = selected ? 18 : 17;
    const double n = selected ? 6 : 7;
    QPainterPath outline;
    outline.moveTo(-18, -18);
    outline.lineTo(-18, e);
    outline.lineTo(-n, e);
    outline.arcTo(QRectF(-n, e - 3, selected ? 12 : 13, 14), 180, 180);
    outline.lineTo(6, e);
    outline.lineTo(e, e);
    outline.lineTo(e, -18);
    outline.closeSubpath();
    return outline;
}

} // namespace

CwqMsView::CwqMsView(QWidget* parent, int loupeZoom, int loupeSize) : QFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pMagnifier = std::make_unique<CwqMsMagnifier>(parent, loupeZoom, loupeSize);
    m_pMagnifier->SetView(this);
    // Without tracking, move events arrive only while a button is held, and the hover flags that
    // mousePressEvent reads would go stale.
    setMouseTracking(true);
    g_nLoupeSize = m_pMagnifier->GetSize();
}

// The size is read back from the loupe, so the shared value is what the loupe reports and not the
// argument. As it is shared, a call on one view also changes the size the other views use the next
// time they open a loupe.
void CwqMsView::SetLoupePreferences(int zoom, int size, bool invertZoomWheel) {
    m_pMagnifier->SetZoom(zoom);
    m_pMagnifier->SetSize(size);
    g_nLoupeSize = m_pMagnifier->GetSize();
    m_bInvertZoomWheel = invertZoomWheel;
}

CwqMsView::~CwqMsView() {
    // The override cursor belongs to the whole application, so a view destroyed during a placement
    // would otherwise leave the pointer blank everywhere.
    if (m_bOverrideCursor) {
        QApplication::restoreOverrideCursor();
    }
    ReleasePicture();
}

// Subtracts exactly what SetShot added and then zeroes it, so a second call, as from the
// destructor after a failed load, takes nothing off the cache manager's count.
void CwqMsView::ReleasePicture() {
    m_pixmap = QPixmap();
    CztCacheManager::Instance().SubtractHeldBytes(m_dHeldBytes);
    m_dHeldBytes = 0.0;
}

// The size is ignored: SetShot reduces to a fixed longest side, and FitPicture fits the result to
// the widget at each paint.
void CwqMsView::LoadPhoto(std::int32_t photo, int, int) { SetShot(photo); }

bool CwqMsView::IsLoupeVisible() const { return m_pMagnifier->isVisible(); }

void CwqMsView::SetLoupeZoom(int zoom) {
    m_pMagnifier->SetZoom(zoom);
    m_pMagnifier->update();
}

// Unlike CloseLoupe, this neither moves the pointer nor stores the loupe's centre as the clicked
// position, so the placement is dropped.
void CwqMsView::EndPlacement() {
    if (m_bOverrideCursor) {
        QApplication::restoreOverrideCursor();
        m_bOverrideCursor = false;
    }
    m_bPlacing = false;
    m_bPressed = false;
    m_bDragged = false;
    HideLoupe();
}

void CwqMsView::SetShot(std::int32_t shotId) {
    // The old picture and sizes go before the lookup. If the shot or its image is missing, the
    // view paints an empty frame and IsInsideImage refuses every position, so no press can open a
    // loupe on the former photo.
    ReleasePicture();
    m_nShot = shotId;
    m_nImageWidth = m_nImageHeight = 0;
    m_dDisplayScale = 1.0;
    CztShot* shot = m_pWindow ? m_pWindow->Shot(shotId) : nullptr;
    CztImage* image = shot ? shot->GetImage(-1) : nullptr;
    if (image == nullptr) {
        update();
        return;
    }
    m_nImageWidth = image->GetWidth();
    m_nImageHeight = image->GetHeight();
    // The loaded image may differ in size from the shot that markers refer to. A 2000 pixel wide
    // image of a 4000 pixel wide shot gives 0.5, so a marker at x = 1000 lies at image pixel 500.
    m_dImagePerShotX = static_cast<double>(m_nImageWidth) / shot->GetImageWidth();
    m_dImagePerShotY = static_cast<double>(m_nImageHeight) / shot->GetImageHeight();
    const int code = OrientationCode(shot->GetTransformation());

    std::unique_ptr<CztImage> reduced;
    const CztImage* source = image;
    // A 4000 by 3000 image has aspect 1.333 and becomes 800 by 600, with a display scale of 0.2. A
    // square one takes the second branch of both choices and becomes 800 by 800.
    if (m_nImageWidth > kLongestSide || m_nImageHeight > kLongestSide) {
        const double aspect = static_cast<double>(m_nImageWidth) / m_nImageHeight;
        const int width = m_nImageWidth > m_nImageHeight
                              ? kLongestSide
                              : static_cast<int>(std::lround(aspect * kLongestSide));
        const int height = m_nImageWidth > m_nImageHeight
                               ? static_cast<int>(std::lround(kLongestSide / aspect))
                               : kLongestSide;
        reduced.reset(image->Resample(width, height, 2));
        source = reduced.get();
        m_dDisplayScale = static_cast<double>(width) / m_nImageWidth;
    }
    m_pixmap = QPixmap::fromImage(OrientedPicture(*source, code));
    // Only the pixmap stays; it is what this view holds in memory.
    const int bytesPerPixel = m_pixmap.depth() / 8;
    // An 800 by 600 pixmap of 32 bits counts as 1,920,000 bytes. The figure is kept in the member
    // because ReleasePicture must take off the same amount.
    m_dHeldBytes = static_cast<double>(m_pixmap.width()) * m_pixmap.height() * bytesPerPixel;
    CztCacheManager::Instance().AddHeldBytes(m_dHeldBytes);
    m_pMagnifier->SetShot(shot);
    update();
}

QImage CwqMsView::OrientedPicture(const CztImage& image, int code) {
    QImage picture;
    OrientedPicture(image, code, picture);
    return picture;
}

void CwqMsView::OrientedPicture(const CztImage& image, int code, QImage& result) {
    if (image.GetTypeCode() != kZtColor8) {
        // The caller's old picture is released before the turned copy is made, so the two need not
        // be in memory together.
        result = QImage();
        const std::unique_ptr<CztImage> oriented(image.Transform(code));
        result = ZtImageToQImage(*oriented);
        return;
    }
    // 8-bit colour, the photos' usual kind, is turned and converted in one pass: a turned copy
    // between them cost more in fresh memory than the turn itself.
    const auto& colour = static_cast<const CztImageT<CztColor>&>(image);
    const int W = colour.GetWidth();
    const int H = colour.GetHeight();
    if (W <= 0 || H <= 0) {
        result = QImage();
        return;
    }
    // Codes 0 to 3 turn rows into columns, so a 800 by 600 source needs a 600 by 800 target.
    const bool swaps = code >= 0 && code <= 3;
    const QSize size(swaps ? H : W, swaps ? W : H);
    // The caller's buffer is reused if its size and format fit and nobody else shares it. Writing
    // to a shared image would make Qt copy it first, and that copy would be overwritten at once.
    if (result.size() != size || result.format() != QImage::Format_RGB32 || !result.isDetached()) {
        result = QImage(); // the old picture goes before the new one is made
        result = QImage(size, QImage::Format_RGB32);
        // Qt gives a null image when the memory can't be had. The caller then receives that null
        // image.
        if (result.isNull()) {
            return;
        }
    }
    // The source pixel of each target pixel (x, y), by the target's rows.
    const auto source = [&](int x, int y) -> const CztColor& {
        // In a source 3 wide and 2 high, code 0 makes target (0, 0) read row 1, column 0: the
        // bottom-left pixel moves to the top left, as in a clockwise turn. For codes 0 to 3 the
        // target's x picks the row, which stays in range because the target is H wide.
        switch (code) {
        case 0: // quarter turn clockwise
            return colour.GetRow(H - 1 - x)[y];
        case 1: // transpose
            return colour.GetRow(x)[y];
        case 2: // quarter turn counter-clockwise
            return colour.GetRow(x)[W - 1 - y];
        case 3: // the other diagonal
            return colour.GetRow(H - 1 - x)[W - 1 - y];
        case 4:
        case 7: // half turn
            return colour.GetRow(H - 1 - y)[W - 1 - x];
        case 5: // mirror left to right
            return colour.GetRow(y)[W - 1 - x];
        case 6: // mirror top to bottom
            return colour.GetRow(H - 1 - y)[x];
        default:
            return colour.GetRow(y)[x];
        }
    };
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const CztColor& p = source(x, y);
            line[x] = qRgb(p.red, p.green, p.blue);
        }
    }
}

// Goes from the image to the reduced picture, then to the widget. With a display scale of 0.2, a
// widget scale of 0.5 and an offset of 10, image x = 1000 lands at 110. The widget scale and
// offset are those of the last FitPicture.
QPoint CwqMsView::ImageToWidget(double x, double y) const {
    return QPoint(static_cast<int>(x * m_dDisplayScale * m_dScaleX + m_nOffsetX),
                  static_cast<int>(y * m_dDisplayScale * m_dScaleY + m_nOffsetY));
}

QPoint CwqMsView::ShotToWidget(double x, double y) const {
    return ImageToWidget(x * m_dImagePerShotX, y * m_dImagePerShotY);
}

QPointF CwqMsView::WidgetToImage(const QPoint& point, bool raw) const {
    // The inverse of ImageToWidget: widget x = 110 in the same example gives back 1000. Raw
    // results may lie outside the photo, which is how callers tell a press in the margin from one
    // on the picture; the others are held to the first and last pixel.
    double x = (point.x() - m_nOffsetX) / (m_dScaleX * m_dDisplayScale);
    double y = (point.y() - m_nOffsetY) / (m_dScaleY * m_dDisplayScale);
    if (!raw) {
        // With no image the upper limit below would be -1, and std::clamp is undefined when the
        // upper limit is below the lower one.
        if (m_nImageWidth == 0 || m_nImageHeight == 0) {
            return QPointF(0, 0);
        }
        x = std::clamp(x, 0.0, m_nImageWidth - 1.0);
        y = std::clamp(y, 0.0, m_nImageHeight - 1.0);
    }
    return QPointF(x, y);
}

bool CwqMsView::IsInsideImage(double x, double y) const {
    return x >= 0 && y >= 0 && m_nImageWidth > 0 && m_nImageHeight > 0 && x < m_nImageWidth &&
           y < m_nImageHeight;
}

CztVect2<double> CwqMsView::GetClickedPosition() const {
    // Image pixels are brought back to shot pixels, the unit markers are stored in. With a factor
    // of 0.5, image pixel 500 is shot pixel 1000.
    return {m_imagePos.x() / m_dImagePerShotX, m_imagePos.y() / m_dImagePerShotY};
}

const CztMarker* CwqMsView::DrawableMarker(const CsgLocator* point) const {
    // A null point, a photo without a marker and a marker in another state all give null, so
    // callers treat them alike as having nothing to draw or grab.
    const CztMarker* marker = point ? point->GetMarkerInShot(m_nShot) : nullptr;
    return marker && (marker->m_nState == 0 || marker->m_nState == 6) ? marker : nullptr;
}

// Must hold before the point list is indexed with the selection, which can be -1 or may lie past
// the end of the list.
bool CwqMsView::HasSelectedPoint() const {
    return m_pWindow && m_pWindow->GetSelectedPoint() >= 0 &&
           m_pWindow->GetSelectedPoint() < static_cast<int>(m_pWindow->GetPointList().size());
}

bool CwqMsView::HasMarker(std::int32_t photo, std::int32_t point) const {
    CztDatabase* database = m_pWindow->Database();
    return database && database->GetMarkerDatabase().Contains(CztLocatorKernel::MarkerKeys(photo, point));
}

// Collects a unit ray in world space from each usable photo of the point, then compares all pairs,
// so ten photos take 45 comparisons. With fewer than two rays the result is 0, which MarkerColour
// treats as too narrow.
double CwqMsView::LargestRayAngle(std::int32_t point) const {
    std::vector<std::pair<std::int32_t, CztVect3<double>>> rays;
    CztDatabase* database = m_pWindow->Database();
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        const std::int32_t photo = it.Current()->m_nId;
        CztShot* shot = m_pWindow->Shot(photo);
        // Photos without a location and suspect markers are left out, because their rays could
        // make the angle look wider than the reliable photos support.
        if (!shot || !HasMarker(photo, point) || !m_pWindow->IsLocated(photo) ||
            m_pWindow->IsSuspect(photo, point)) {
            continue;
        }
        CztCamParam camera;
        if (!shot->m_camera.GetFrameParams(camera, 0)) {
            continue;
        }
        const CztVect2<double> pixel =
            database->GetMarkerDatabase().At(CztLocatorKernel::MarkerKeys(photo, point)).GetPosition();
        const CztVect3<double> ray = camera.PixelToWorldRay(pixel);
        const double length = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
        rays.emplace_back(photo, CztVect3<double>{ray.x / length, ray.y / length, ray.z / length});
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        for (std::size_t j = i + 1; j < rays.size(); ++j) {
            if (rays[i].first == rays[j].first) {
                continue;
            }
            const CztVect3<double>& a = rays[i].second;
            const CztVect3<double>& b = rays[j].second;
            // Rounding can push the product of two unit vectors slightly past 1, where acos gives
            // no number. A product of 0.7071 gives 45 degrees; the factor turns radians into
            // degrees.
            const double dot = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
            largest = std::max(largest, std::acos(dot) * 57.29577951308232);
        }
    }
    return largest;
}

void CwqMsView::ShowPlacementLoupe(const QPoint& global) {
    // The pressed pixel is the default centre. A marker the selected point already has here
    // replaces it, and failing that a suggestion does, so an adjustment starts from the known
    // position and not from where the pointer happened to hit.
    m_pMagnifier->SetCenter(m_imagePos.x(), m_imagePos.y());
    m_pMagnifier->SetSuggestion(false);
    m_bPlacing = true;
    // Override cursors are stacked, so the flag keeps it to one push for the one restore in
    // CloseLoupe or EndPlacement.
    if (!m_bOverrideCursor) {
        QApplication::setOverrideCursor(Qt::BlankCursor); // the pointer hides while the loupe pans
        m_bOverrideCursor = true;
    }
    if (HasSelectedPoint()) {
        const int selected = m_pWindow->GetSelectedPoint();
        const CsgLocator* point = m_pWindow->GetPointList()[selected];
        if (const CztMarker* marker = DrawableMarker(point)) {
            m_pMagnifier->SetCenter(marker->m_dX * m_dImagePerShotX, marker->m_dY * m_dImagePerShotY);
        } else if (m_pWindow->GetAutoMatchButton()->isChecked() && m_pWindow->GetHoveredPoint() == selected) {
            const auto& suggestions = m_pWindow->GetSuggestions();
            const auto ofPoint = suggestions.find(point->m_nId);
            if (ofPoint != suggestions.end()) {
                const auto here = ofPoint->second.find(m_nShot);
                if (here != ofPoint->second.end()) {
                    m_pMagnifier->SetCenter(here->second.x * m_dImagePerShotX,
                                            here->second.y * m_dImagePerShotY);
                    m_pMagnifier->SetSuggestion(true);
                }
            }
        }
    }
    m_pMagnifier->SetLastMousePos(global);
    // ShowPeekLoupe may have shrunk this same loupe, so the shared size is set again before the
    // position is worked out from its width and height.
    m_pMagnifier->SetSize(g_nLoupeSize);
    // Above and left of the pointer, unless that leaves the screen's top or left edge.
    const int size = m_pMagnifier->GetSize();
    // For a loupe 300 wide and the pointer at x = 1000, x is 705 and stays, since 705 - 150 is
    // positive. With the pointer at 400, x would be 105, and 105 - 150 is not, so the loupe moves
    // to 395, to the right of the pointer.
    int x = global.x() + 5 - m_pMagnifier->width();
    int y = global.y() + 5 - m_pMagnifier->height();
    if (x - size / 2 <= 0) {
        x = global.x() - 5;
    }
    if (y - size / 2 <= 0) {
        y = global.y() - 5;
    }
    m_pMagnifier->move(x, y);
    if (m_pWindow) {
        m_pWindow->RefreshOtherViews(); // the other views peek at the selected point
    }
    m_pMagnifier->SetRoundMask(true);
    m_pMagnifier->SetShowHelp(true);
    m_pMagnifier->raise();
    m_pMagnifier->show();
}

void CwqMsView::ShowPeekLoupe() {
    if (!HasSelectedPoint()) {
        return;
    }
    // A view whose photo has no drawable marker of the selected point has nothing to peek at and
    // leaves its loupe as it is.
    const CztMarker* marker = DrawableMarker(m_pWindow->GetPointList()[m_pWindow->GetSelectedPoint()]);
    if (!marker) {
        return;
    }
    m_pMagnifier->SetCenter(marker->m_dX * m_dImagePerShotX, marker->m_dY * m_dImagePerShotY);
    m_pMagnifier->SetLastMousePos(QPoint(0, 0));
    m_pMagnifier->SetSuggestion(false);
    // A shared size of 300 gives a peeking loupe of 198. It is set by resize, which leaves the
    // shared size untouched for the next placement.
    const int size = static_cast<int>(g_nLoupeSize * 0.66);
    m_pMagnifier->resize(size, size);
    const QPoint corner = mapToGlobal(QPoint(0, 0));
    int x = corner.x();
    int y = corner.y();
    if (x - size / 2 <= 0) {
        x -= 5;
    }
    if (y - size / 2 <= 0) {
        y -= 5;
    }
    // The position is in screen coordinates, from the view's top-left corner, with a different
    // shift for the left view than for the two right ones.
    m_pMagnifier->move(m_bLeftView ? QPoint(x - 9, y - 9) : QPoint(x - 19, y));
    m_pMagnifier->SetRoundMask(false);
    m_pMagnifier->SetShowHelp(false);
    m_pMagnifier->raise();
    m_pMagnifier->show();
}

void CwqMsView::HideLoupe() {
    if (m_pMagnifier->isVisible()) {
        m_pMagnifier->hide();
    }
}

void CwqMsView::CloseLoupe() {
    if (m_bOverrideCursor) {
        QApplication::restoreOverrideCursor();
        m_bOverrideCursor = false;
    }
    m_bPlacing = false;
    m_pMagnifier->close();
    if (m_pWindow) {
        m_pWindow->HideMagnifiers();
    }
    // The loupe's centre becomes the clicked position, cut to whole pixels, so 1203.8 is stored as
    // 1203. The pointer was hidden while the loupe panned, so it is moved to the same spot and
    // reappears on the chosen pixel.
    const double cx = m_pMagnifier->GetCenterX();
    const double cy = m_pMagnifier->GetCenterY();
    m_imagePos = QPoint(static_cast<int>(cx), static_cast<int>(cy));
    QCursor::setPos(mapToGlobal(ImageToWidget(cx, cy)));
}

void CwqMsView::UpdateHoverFlags() {
    m_bNearMarker = false;
    m_bSelectedHere = false;
    if (!m_pWindow) {
        return;
    }
    // No mouse event brings a position when the selection moves by key, so the pointer is rebuilt
    // from the last stored image position. The window's hovered point is left alone; these are
    // just the view's own two flags.
    const QPoint pointer = ImageToWidget(m_imagePos.x(), m_imagePos.y());
    const auto& points = m_pWindow->GetPointList();
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const CztMarker* marker = DrawableMarker(points[i]);
        if (!marker) {
            continue;
        }
        if (i == m_pWindow->GetSelectedPoint()) {
            m_bSelectedHere = true;
        }
        if (Manhattan(ShotToWidget(marker->m_dX, marker->m_dY), pointer) < 13) {
            m_bNearMarker = true;
        }
    }
}

void CwqMsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pWindow) {
        m_pressPos = event->position().toPoint();
        m_bPressed = true;
        const QPoint global = event->globalPosition().toPoint();
        // Near a marker or suggestion the press selects the hovered point. The loupe opens at once
        // if that point has no drawable marker here, as with a suggestion; an existing marker
        // waits for a drag, so a plain click can select it without moving it.
        if (m_bNearMarker) {
            m_pWindow->SelectHoveredPoint();
            update();
            if (HasSelectedPoint() &&
                !DrawableMarker(m_pWindow->GetPointList()[m_pWindow->GetSelectedPoint()])) {
                ShowPlacementLoupe(global);
            }
        } else {
            // A press away from the markers drops a selection that is already placed in this
            // photo. The left view then goes on to open the loupe, while a right view does so just
            // for a selected point that still lacks a marker here.
            if (HasSelectedPoint() && m_bSelectedHere) {
                m_pWindow->ClearSelection();
            }
            const QPointF raw = WidgetToImage(m_pressPos, true);
            if ((m_bLeftView || (HasSelectedPoint() && !m_bSelectedHere)) &&
                IsInsideImage(raw.x(), raw.y())) {
                // The loupe opens on the pressed pixel, also without a hover move before.
                m_imagePos = WidgetToImage(m_pressPos, false).toPoint();
                ShowPlacementLoupe(global);
            }
            update();
        }
    }
    if (m_pWindow) {
        m_pWindow->update();
    }
    event->ignore(); // the window also sees the press (its right-button menu)
}

void CwqMsView::mouseMoveEvent(QMouseEvent* event) {
    // While the loupe is visible it takes the moves, and the hover state below stays as it was at
    // the press.
    if (m_pMagnifier->isVisible()) {
        m_pMagnifier->mouseMoveEvent(event);
        return;
    }
    if (!m_pWindow) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (m_bPressed) {
        m_bDragged = true;
        const QPointF raw = WidgetToImage(pos, true);
        // In a right view a drag must start near a marker with a point selected. The left view can
        // start one anywhere on the picture.
        if (!IsInsideImage(raw.x(), raw.y()) || (!m_bLeftView && (!m_bNearMarker || !HasSelectedPoint()))) {
            return;
        }
        // The pointer must travel more than 5 pixels, across and down added up, before a press
        // becomes a drag: 3 and 3 open the loupe, 3 and 2 do not. This keeps a shaky click from
        // moving a marker.
        if (Manhattan(pos, m_pressPos) > 5) {
            ShowPlacementLoupe(event->globalPosition().toPoint());
        }
        return;
    }

    m_bNearMarker = false;
    m_bSelectedHere = false;
    int cursorId = -1;
    m_imagePos = WidgetToImage(pos, false).toPoint();
    const auto& points = m_pWindow->GetPointList();
    const int selected = m_pWindow->GetSelectedPoint();
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const CztMarker* marker = DrawableMarker(points[i]);
        if (!marker) {
            continue;
        }
        if (i == selected) {
            m_bSelectedHere = true;
        }
        // The first marker within reach in list order wins, even if a later one is closer. The
        // loop still runs on, because the selected point's marker may come later.
        if (!m_bNearMarker && Manhattan(pos, ShotToWidget(marker->m_dX, marker->m_dY)) < 19) {
            m_bNearMarker = true;
            if (i != m_pWindow->GetHoveredPoint()) {
                m_pWindow->SetHoveredPoint(i);
            }
        }
    }
    // Suggestions are tried when no marker is in reach, so a placed marker takes precedence over a
    // suggestion beside it.
    if (!m_bNearMarker && m_pWindow->GetAutoMatchButton()->isChecked()) {
        for (const auto& [pointId, photos] : m_pWindow->GetSuggestions()) {
            const auto here = photos.find(m_nShot);
            if (here == photos.end() || Manhattan(pos, ShotToWidget(here->second.x, here->second.y)) >= 21) {
                continue;
            }
            // Suggestions are keyed by id while selection and hover use list indexes, so the id is
            // looked up in the list. A suggestion whose point is not listed is passed over.
            const auto listed =
                std::find_if(points.begin(), points.end(),
                             [id = pointId](const CsgLocator* p) { return p && p->m_nId == id; });
            if (listed == points.end()) {
                continue;
            }
            m_bNearMarker = true;
            const int index = static_cast<int>(listed - points.begin());
            if (index != m_pWindow->GetHoveredPoint()) {
                m_pWindow->SetHoveredPoint(index);
            }
            break;
        }
    }
    if (!m_bNearMarker) {
        m_pWindow->SetHoveredPoint(-1);
        cursorId = 24;
    }
    const QPointF raw = WidgetToImage(pos, true);
    const bool selectedSet = HasSelectedPoint();
    // The cross cursor is withdrawn outside the picture. In a right view it also needs a selected
    // point without a marker here, which matches the condition under which mousePressEvent opens
    // the loupe away from markers.
    if ((!m_bLeftView && (m_bNearMarker || !selectedSet || m_bSelectedHere)) ||
        (!m_bNearMarker && !IsInsideImage(raw.x(), raw.y()))) {
        cursorId = -1;
    }
    m_pWindow->update();
    update();
    // The point cursor over the photo where a click would place the selected point.
    if (cursorId == 24) {
        setCursor(Qt::CrossCursor);
    } else {
        unsetCursor();
    }
}

void CwqMsView::mouseReleaseEvent(QMouseEvent*) {
    // Escape clears the pressed flag, so the release that follows it ends here and adds no point.
    if (!m_bPressed) {
        return;
    }
    m_bPressed = false;
    // A click that opened no loupe has done its work at the press. Otherwise CloseLoupe must run
    // before the point is added, since it stores the loupe's centre that GetClickedPosition
    // returns.
    if (m_pMagnifier->isVisible()) {
        CloseLoupe();
        if (m_pWindow) {
            m_pWindow->addManualPoint();
        }
    }
    m_bDragged = false;
}

// Sets this loupe first, then lets the window pass the zoom on. The other views take it through
// SetLoupeZoom, which doesn't report back, so the change can't go round in circles.
void CwqMsView::ChangeZoom(int zoom) {
    m_pMagnifier->SetZoom(zoom);
    if (m_pWindow) {
        m_pWindow->SyncMagnifierZoom(zoom);
    }
}

void CwqMsView::keyPressEvent(QKeyEvent* event) {
    const int zoom = m_pMagnifier->GetZoom();
    switch (event->key()) {
    case Qt::Key_Escape:
        // Ending the press here turns Escape into a cancel: the button may still be down, and its
        // release must not place the point.
        m_bPressed = false;
        m_bDragged = false;
        CloseLoupe();
        break;
    case Qt::Key_BracketLeft:
        if (zoom > 1) {
            ChangeZoom(zoom - 1);
        }
        break;
    case Qt::Key_BracketRight:
        if (zoom < kKeyZoomMax) {
            ChangeZoom(zoom + 1);
        }
        break;
    default:
        break;
    }
}

void CwqMsView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (!m_pMagnifier->isVisible()) {
        // Without the loupe the wheel browses the photos.
        if (!m_pWindow) {
            return;
        }
        // The left view steps through the photos to place and a right view through the located
        // ones, with the window told which of the two right views asks.
        if (m_bLeftView) {
            m_pWindow->StepPhotoToPlace(delta > 0 ? 1 : -1, false);
        } else if (delta > 0) {
            m_pWindow->NextLocatedPhoto(m_pWindow->IsTopView(this), true, 1);
        } else {
            m_pWindow->PreviousLocatedPhoto(m_pWindow->IsTopView(this), true, 1);
        }
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        return;
    }
    // By default a positive delta lowers the zoom: 120 becomes -120 and takes a zoom of 5 to 4.
    // With the inverted preference the same turn gives 6. The zoom stays at 1 or above.
    const int v = m_bInvertZoomWheel ? delta : -delta;
    const int zoom = m_pMagnifier->GetZoom();
    if (v > 0) {
        if (zoom < kWheelZoomMax) {
            ChangeZoom(zoom + 1);
        }
    } else if (zoom >= 2) {
        ChangeZoom(zoom - 1);
    }
}

void CwqMsView::enterEvent(QEnterEvent*) { m_bPointerInside = true; }

void CwqMsView::leaveEvent(QEvent*) {
    if (m_pWindow && m_pWindow->IsMenuOpen()) {
        return; // the menu covers the view; the pointer state stays for its entries
    }
    m_bPointerInside = false;
    unsetCursor();
    if (m_pWindow) {
        m_pWindow->update();
    }
}

void CwqMsView::paintEvent(QPaintEvent* event) {
    if (!m_pWindow) {
        return;
    }
    m_pWindow->CountViewPaint();
    QFrame::paintEvent(event);
    if (m_pixmap.isNull()) {
        return; // no photo: the empty frame
    }
    // This has to come before any drawing of markers, because it sets the scale and offset that
    // ShotToWidget uses. After a resize the old values would put the markers beside the picture.
    const QRect picture = FitPicture();
    QPainter painter(this);
    painter.setFont(QFont(QStringLiteral("Times"), 8, QFont::Bold));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawPixmap(picture, m_pixmap);
    // If the selected point had no marker drawn here, the placement ring stands in for it at the
    // loupe's centre. The photo name comes last and so lies over the picture and the markers.
    if (!DrawPoints(painter)) {
        DrawPlacementRing(painter);
    }
    DrawPhotoName(painter);
}

QRect CwqMsView::FitPicture() {
    const int W = width();
    const int H = height();
    const int pw = m_pixmap.width();
    const int ph = m_pixmap.height();
    int pictureWidth = W;
    int pictureHeight = H;
    // An 800 by 600 picture in a 1000 by 600 widget is the narrower shape, 1.333 against 1.667, so
    // it fills the height. Its width is 800, the left margin is 100 and the horizontal scale is
    // (1000 - 200) / 800 = 1.
    if (static_cast<double>(pw) / ph < static_cast<double>(W) / H) {
        pictureWidth = static_cast<int>(static_cast<double>(pw) * H / ph);
    } else {
        pictureHeight = static_cast<int>(static_cast<double>(ph) * W / pw);
    }
    m_nOffsetX = (W - pictureWidth) / 2;
    m_nOffsetY = (H - pictureHeight) / 2;
    m_dScaleX = static_cast<double>(W - 2 * m_nOffsetX) / pw;
    m_dScaleY = static_cast<double>(H - 2 * m_nOffsetY) / ph;
    return QRect(m_nOffsetX, m_nOffsetY, pictureWidth, pictureHeight);
}

// The placing flag sets a placement apart from a peek, in which the loupe is visible too but the
// marker must stay where it is.
bool CwqMsView::FollowsLoupe() const { return m_bPointerInside && m_bPlacing && m_pMagnifier->isVisible(); }

QPoint CwqMsView::LoupeCentre() const {
    return ImageToWidget(m_pMagnifier->GetCenterX(), m_pMagnifier->GetCenterY());
}

bool CwqMsView::DrawPoints(QPainter& painter) {
    const auto& points = m_pWindow->GetPointList();
    const int selected = m_pWindow->GetSelectedPoint();
    bool selectedDrawn = false;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const CsgLocator* point = points[i];
        if (!point) {
            continue;
        }
        // Markers, suspect and confirmed sets go by point id; suggestions by entity id.
        const std::int32_t id = point->GetPointId();
        const bool suspect = m_pWindow->IsSuspect(m_nShot, id);
        const bool confirmed = m_pWindow->IsConfirmed(m_nShot, id);
        const CztMarker* marker = DrawableMarker(point);
        // A suspect marker is drawn as a normal one once it is confirmed. Until then it goes to
        // DrawTargets, as do points with no drawable marker here, which show up if they have a
        // suggestion.
        if (marker && (!suspect || confirmed)) {
            if (i == selected) {
                // The flag is also set here so that a press is judged rightly after a selection
                // made without a mouse move over this view. Painting never clears it.
                m_bSelectedHere = true;
                selectedDrawn = true;
            }
            DrawMarker(painter, i, id, *marker);
        } else {
            DrawTargets(painter, i, *point, suspect);
        }
    }
    return selectedDrawn;
}

void CwqMsView::DrawMarker(QPainter& painter, int index, std::int32_t id, const CztMarker& marker) {
    const int selected = m_pWindow->GetSelectedPoint();
    const int hovered = m_pWindow->GetHoveredPoint();
    QPoint p = ShotToWidget(marker.m_dX, marker.m_dY);
    if (index == selected && FollowsLoupe()) {
        p = LoupeCentre(); // the marker follows the loupe while it is placed
    }
    painter.save();
    painter.translate(p);
    if (!m_bPlacing && (index == hovered || index == selected)) {
        QPen pen(kWhite, 2);
        // A selected marker has a solid outline of width 2, and a hovered one a dashed outline.
        // The hovered one is thinned to 1 while another point is selected, so the selection stays
        // the more prominent.
        if (index == hovered) {
            pen.setDashPattern(DashPattern());
            if (selected >= 0 && selected != index) {
                pen.setWidth(1);
            }
        }
        painter.setPen(pen);
        painter.drawPath(PinOutline());
    }
    DrawRing(painter, MarkerColour(id));
    if (!m_bPlacing) {
        const QString number = QString::number(index + 1);
        const QRectF box(-13, 13, 26, 12);
        // The shade is fitted to the measured text, so 7 gets a narrower one than 12. Numbers are
        // the list index plus 1.
        const QRectF bounds = painter.boundingRect(box, Qt::AlignCenter, number);
        painter.fillRect(bounds, QColor(0, 0, 0, 30));
        painter.drawText(box, Qt::AlignCenter, number);
    }
    painter.restore();
}

QColor CwqMsView::MarkerColour(std::int32_t id) const {
    int t = 0;
    for (const std::int32_t located : m_pWindow->GetLocatedList()) {
        t += HasMarker(located, id) ? 1 : 0;
    }
    // Two markers in located photos with rays 1.5 degrees apart give yellow, and 5 degrees apart
    // green. The count includes suspect markers but the angle doesn't, so a good and a suspect
    // marker have an angle of 0 and stay yellow.
    if (t >= 2 && LargestRayAngle(id) < 3.0) {
        return kYellow; // rays too close to fix the point in depth
    }
    return t > 1 ? kGreen : kYellow;
}

void CwqMsView::DrawTargets(QPainter& painter, int index, const CsgLocator& point, bool suspect) {
    const int selected = m_pWindow->GetSelectedPoint();
    const int hovered = m_pWindow->GetHoveredPoint();
    const bool loupeOpen = m_pMagnifier->isVisible();
    struct Target {
        QPoint at;
        bool suspect;
    };
    std::vector<Target> targets;
    // A suggestion needs a point that is not suspect and the block below needs one that is, so a
    // call draws one target at most. The selected point's suggestion is hidden while the loupe is
    // open, as DrawPlacementRing then shows the place being chosen.
    if (m_pWindow->GetAutoMatchButton()->isChecked() && (index != selected || !loupeOpen) && !suspect) {
        const auto& suggestions = m_pWindow->GetSuggestions();
        const auto ofPoint = suggestions.find(point.m_nId);
        if (ofPoint != suggestions.end()) {
            const auto here = ofPoint->second.find(m_nShot);
            if (here != ofPoint->second.end()) {
                targets.push_back({ShotToWidget(here->second.x, here->second.y), false});
            }
        }
    }
    if (suspect && !loupeOpen) {
        if (const CztMarker* own = point.GetMarkerInShot(m_nShot)) {
            targets.push_back({ShotToWidget(own->m_dX, own->m_dY), true});
        }
    }
    const QString number = QString::number(index + 1);
    for (const Target& target : targets) {
        const QColor colour = target.suspect ? kRed : kYellow;
        painter.save();
        painter.translate(target.at);
        QPainterPath ring;
        ring.addRect(-15, -15, 30, 30);
        ring.addRect(-8, -8, 16, 16);
        // With the odd-even rule the inner square is cut out of the outer one, leaving a frame (30
        // - 16) / 2 = 7 wide around the cross.
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, colour);
        painter.setPen(QPen(colour, 2));
        DrawCross(painter);
        painter.drawText(QRectF(-15, 16, 30, 12), Qt::AlignCenter, number);
        if (index == selected || index == hovered) {
            const bool isSelected = index == selected;
            QPen pen(kWhite, isSelected ? 2 : 1);
            if (!isSelected || index == hovered) {
                pen.setDashPattern(DashPattern());
            }
            painter.setPen(pen);
            painter.drawPath(TargetOutline(isSelected));
        }
        painter.restore();
    }
}

void CwqMsView::DrawPlacementRing(QPainter& painter) {
    // The selection check also guards the list access that follows.
    if (!FollowsLoupe() || !HasSelectedPoint()) {
        return;
    }
    const std::int32_t id = m_pWindow->GetPointList()[m_pWindow->GetSelectedPoint()]->GetPointId();
    // A suspect marker that nobody has confirmed keeps its red while it is being moved, because
    // DrawPoints doesn't count it as drawn and leaves it to this ring.
    const bool suspect = m_pWindow->IsSuspect(m_nShot, id) && !m_pWindow->IsConfirmed(m_nShot, id);
    painter.save();
    painter.translate(LoupeCentre());
    DrawRing(painter, suspect ? kRed : kYellow);
    painter.restore();
}

void CwqMsView::DrawPhotoName(QPainter& painter) {
    CztShot* shot = m_pWindow->Shot(m_nShot);
    if (!shot) {
        return;
    }
    painter.setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    // QFileInfo cuts the base name at the first dot, so a file named a.b.jpg is shown as a.
    const QString name = QFileInfo(QString::fromStdString(shot->m_sName.ToUtf8())).baseName();
    const QPoint topLeft = ImageToWidget(0, 0);
    const int x1 = ImageToWidget(m_nImageWidth, 0).x();
    const QRectF box(topLeft.x(), topLeft.y() + 3, x1 - topLeft.x() - 3, 15);
    // The measured text sets the tab's left edge, so the tab grows leftwards with the name while
    // its right edge stays on the picture's.
    const QRectF k = painter.boundingRect(box, Qt::AlignRight, name);
    QPainterPath tab;
    tab.moveTo(k.x() - 6, topLeft.y());
    // The quarter circle rounds the lower left corner. Its box ends 3 below the text, at -15 + 18,
    // which is the height of the bottom edge drawn next.
    tab.arcTo(QRectF(k.x() - 6, k.y() + k.height() - 15, 18, 18), 180, 90);
    tab.lineTo(x1, k.y() + k.height() + 3);
    tab.lineTo(x1, topLeft.y());
    tab.closeSubpath();
    painter.fillPath(tab, QColor(0, 0, 0, 80));
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(k, Qt::AlignRight, name);
}
