/*
 * Shows a round, magnified view around a centre point, with guides, a cross hair and the zoom on
 * top. In crop mode a small image is cut from the source at photo pixels and scaled up when
 * painting; in rendered mode the owner tool renders the picture for a 3D centre. A move or zoom
 * changes the centre or m_dZoom first, then the loupe image, then asks for a repaint, since
 * painting only draws what was prepared. Snapping puts the centre on the nearest guide.
 */
#include "markers/dvMagnifier.h"
#include "markers/wqMsMagnifier.h"

#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/tools/dvTool.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPoint>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace {

const char* const kHelpText = "[,] or wheel to zoom";

int Trunc(double v) { return static_cast<int>(v); }

// One loupe pixel from a bilinear sample: 8-bit channels scaled by the exposure and capped, float
// channels (0 to 1) scaled to bytes after clamping.
template <typename P>
void StorePixel(const P& sample, float gain, unsigned char* out) {
    const auto channel = [gain](auto c) -> unsigned char {
        if constexpr (std::is_same_v<decltype(c), float>) {
            // Clamped to 0..255; a channel that is not a number shows as 0.
            const float v = c * 255.0f * gain;
            return static_cast<unsigned char>(v > 0.0f ? (v < 255.0f ? Trunc(v) : 255) : 0);
        } else {
            // At a gain of 1.5 a channel of 100 becomes 150, while 200 would give 300 and is held
            // at 255; without the cap the cast would wrap it to 44.
            return static_cast<unsigned char>(std::min(255, Trunc(c * gain)));
        }
    };
    out[0] = channel(sample.red);
    out[1] = channel(sample.green);
    out[2] = channel(sample.blue);
}

// Fills the loupe image: pixel (i, j) shows photo pixel (trunc(i + x0), trunc(j + y0)), sampled in
// the source at that position times the scale; photo pixels outside the photo get the fixed colour.
// The taps of each column and row are worked out once per crop, since every row reads the same
// columns; at whole source positions (a full-size source) the sample is the pixel itself.
template <typename P>
void Crop(const CztImageT<P>& source, QImage& target, double x0, double y0, double scaleX, double scaleY,
          int photoWidth, int photoHeight, float gain, const unsigned char outside[3]) {
    const CztSampleSource<P> samples = source.GetSampleSource();
    const bool empty = samples.columnLimit < 0 || samples.rowLimit < 0;
    const int w = target.width();
    const int h = target.height();
    std::vector<ztsampler::CztBilinearTap> columns(static_cast<std::size_t>(w));
    std::vector<char> columnInside(static_cast<std::size_t>(w), 0);
    for (int i = 0; i < w && !empty; ++i) {
        const int x = Trunc(i + x0);
        if (x >= 0 && x < photoWidth) {
            columnInside[i] = 1;
            // The inside test uses photo pixels, the tap source pixels: with a source of half the
            // photo's size, photo column 101 reads source position 50.5, halfway between columns
            // 50 and 51.
            columns[i] = ztsampler::BilinearTap(x * scaleX, samples.columnLimit);
        }
    }
    // Without exposure an 8-bit channel passes unchanged.
    const bool plain = gain == 1.0f && !std::is_same_v<P, CztRGBA32>;
    for (int j = 0; j < h; ++j) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes, so a
        // pointer run on from the previous row would drift.
        unsigned char* row = target.scanLine(j);
        const int y = Trunc(j + y0);
        if (empty || y < 0 || y >= photoHeight) {
            for (int i = 0; i < w; ++i, row += 3) {
                std::copy(outside, outside + 3, row);
            }
            continue;
        }
        const ztsampler::CztBilinearTap ty = ztsampler::BilinearTap(y * scaleY, samples.rowLimit);
        const P* r0 = samples.Row(ty.i0);
        const P* r1 = samples.Row(ty.i1);
        for (int i = 0; i < w; ++i, row += 3) {
            if (!columnInside[i]) {
                std::copy(outside, outside + 3, row);
                continue;
            }
            const ztsampler::CztBilinearTap& tx = columns[i];
            P sample;
            if (tx.fraction == 0.0 && ty.fraction == 0.0) {
                sample = r0[tx.i0];
            } else {
                ztsampler::BilinearBlend(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.fraction, ty.fraction,
                                         sample);
            }
            if (plain) {
                row[0] = static_cast<unsigned char>(sample.red);
                row[1] = static_cast<unsigned char>(sample.green);
                row[2] = static_cast<unsigned char>(sample.blue);
            } else {
                StorePixel(sample, gain, row);
            }
        }
    }
}

// Rendered mode copies row for row: bytes 2, 1, 0 of 8-bit pixels, the low byte of each truncated
// float channel.
template <typename P>
void CopyRendered(const CztImageT<P>& source, QImage& target) {
    const int w = std::min(source.GetWidth(), target.width());
    const int h = std::min(source.GetHeight(), target.height());
    for (int j = 0; j < h; ++j) {
        const P* in = source.GetRow(j);
        unsigned char* out = target.scanLine(j);
        for (int i = 0; i < w; ++i, out += 3) {
            if constexpr (std::is_same_v<P, CztRGBA32>) {
                // Values wrap instead of being capped: 300.7 truncates to 300 and is stored as 44.
                out[0] = static_cast<unsigned char>(static_cast<long long>(in[i].red) & 0xFF);
                out[1] = static_cast<unsigned char>(static_cast<long long>(in[i].green) & 0xFF);
                out[2] = static_cast<unsigned char>(static_cast<long long>(in[i].blue) & 0xFF);
            } else {
                out[0] = in[i].red;
                out[1] = in[i].green;
                out[2] = in[i].blue;
            }
        }
    }
}

} // namespace

// The image is kept as a plain pointer and read again at each crop refresh, so it must outlive the
// loupe's use of it. When photo is given, its size sets the coordinates of the centre, and image
// may be a reduced copy.
CdvMagnifier::CdvMagnifier(QWidget* parent, CdvTool* tool, CztImage* image, CztShot* photo, double centerX,
                           double centerY, int zoom, int size, bool rendered)
    : QDialog(parent, Qt::CustomizeWindowHint), m_pSource(image), m_bRendered(rendered), m_pTool(tool) {
    if (image) {
        m_nPhotoWidth = image->GetWidth();
        m_nPhotoHeight = image->GetHeight();
    }
    if (photo) {
        m_nPhotoWidth = photo->GetImageWidth();
        m_nPhotoHeight = photo->GetImageHeight();
        if (image && m_nPhotoWidth > 0 && m_nPhotoHeight > 0) {
            m_dScaleX = static_cast<double>(image->GetWidth()) / m_nPhotoWidth;
            m_dScaleY = static_cast<double>(image->GetHeight()) / m_nPhotoHeight;
        }
    }
    m_dZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    m_nSize = size;
    m_initialCenter = m_center = {centerX, centerY};
    ClampCenter();
    if (m_bRendered) {
        m_loupeImage = QImage(size, size, QImage::Format_RGB888);
        m_loupeImage.fill(Qt::black);
    } else {
        ResizeCropImage();
        RefreshCrop();
    }
    setFocusPolicy(Qt::NoFocus);
    SetRoundMask(true);
}

CdvMagnifier::~CdvMagnifier() = default;

CdvLoupeOwner_Itf* CdvMagnifier::Owner() const { return dynamic_cast<CdvLoupeOwner_Itf*>(m_pTool); }

CztPreferences_Itf& CdvMagnifier::Preferences() const {
    if (CdvLoupeOwner_Itf* owner = Owner()) {
        return owner->LoupePreferences();
    }
    static CztSaverPreferences session;
    return session;
}

void CdvMagnifier::SetRoundMask(bool round) {
    if (round) {
        setMask(QRegion(0, 0, m_nSize, m_nSize, QRegion::Ellipse));
    } else {
        clearMask();
    }
}

// The upper bound is the photo size itself, not the last index, so the centre can reach the far
// edge. Without a source only the lower bound applies.
void CdvMagnifier::ClampCenter() {
    m_center.x = std::max(m_center.x, 0.0);
    m_center.y = std::max(m_center.y, 0.0);
    if (m_pSource) {
        m_center.x = std::min(m_center.x, static_cast<double>(m_nPhotoWidth));
        m_center.y = std::min(m_center.y, static_cast<double>(m_nPhotoHeight));
    }
}

void CdvMagnifier::MakeSecondary(CdvMagnifier* primary) {
    m_bPrimary = false;
    m_pPrimaryLoupe = primary;
}

void CdvMagnifier::PlaceOnScreen(const QPoint& topLeft) {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    PlaceOnScreen(topLeft, screen ? screen->availableGeometry() : QRect(topLeft, QSize(1, 1)));
}

// A primary loupe is pushed back inside the screen with a margin of 10: where right() is 1919, a
// loupe of size 200 is moved back to x 1709. A secondary one that would leave the screen goes to
// the other side of the primary, 10 pixels clear of it, so the primary must already be in place.
void CdvMagnifier::PlaceOnScreen(const QPoint& topLeft, const QRect& screen) {
    const int left = screen.left();
    const int top = screen.top();
    const int right = screen.right();
    const int bottom = screen.bottom();
    int x = topLeft.x();
    int y = topLeft.y();
    // Each test reads the given corner, so a later assignment wins.
    if (m_bPrimary || !m_pPrimaryLoupe) {
        if (topLeft.x() < left) {
            x = left;
        }
        if (topLeft.y() < top) {
            y = top;
        }
        if (topLeft.x() > right - m_nSize - 10) {
            x = right - m_nSize - 10;
        }
        if (topLeft.y() > bottom - m_nSize - 10) {
            y = bottom - m_nSize - 10;
        }
    } else {
        const QPoint primary = m_pPrimaryLoupe->pos();
        const int primarySize = m_pPrimaryLoupe->GetSize();
        if (topLeft.x() < left) {
            x = primary.x() + primarySize + 10;
        }
        if (topLeft.y() < top) {
            y = primary.y() + primarySize + 10;
        }
        if (topLeft.x() > right - m_nSize - 10) {
            x = primary.x() - m_nSize - 10;
        }
        if (topLeft.y() > bottom - m_nSize - 10) {
            y = primary.y() - m_nSize - 10;
        }
    }
    move(x, y);
}

void CdvMagnifier::PanBy(int dx, int dy) {
    if (m_bRendered) {
        if (m_bSnapping) {
            ResnapToGuide();
        }
        return;
    }
    if (dx == 0 && dy == 0) {
        return;
    }
    // The distances are widget pixels: at zoom 4 a dx of 10 moves the centre 2.5 photo pixels. The
    // fraction is kept, so small steps add up.
    m_center.x += dx / m_dZoom;
    m_center.y += dy / m_dZoom;
    ClampCenter();
    // The pan comes first and the snap then works from the new centre, which turns the pan into a
    // slide along the current guide.
    if (m_bSnapping && !m_guidePolylines.empty()) {
        ResnapToGuide();
    } else {
        RefreshCrop();
    }
    update();
}

// Takes guides in photo pixels, or in window pixels in rendered mode, and turns each into a
// polyline that snapping and painting share. An empty list leaves the old polylines behind, so
// m_bHasGuides has to be tested before they are used.
void CdvMagnifier::SetGuides(const std::vector<CdvGuidingSegment>& segments, CsgDrawContext* view) {
    m_guideSegments.clear();
    if (segments.empty()) {
        m_bHasGuides = false;
        return;
    }
    if (const CdvLoupeOwner_Itf* owner = Owner(); owner && owner->IsSceneInManualStitch()) {
        return;
    }
    m_bHasGuides = true;
    m_guideSegments = segments;
    m_pView = view;
    m_guidePolylines.clear();
    const CsgCamera* camera = view ? view->GetCamera() : nullptr;
    for (const CdvGuidingSegment& s : segments) {
        std::vector<CztVect2<double>> polyline;
        if (m_bRendered || !camera) {
            // Without a camera to follow the lens the guide stays straight.
            polyline = {{s.x1, s.y1}, {s.x2, s.y2}};
        } else {
            // Sampled along the straight line on the image plane, so that the guide bends with the
            // photo's lens distortion.
            const CztVect3<double> a = camera->PixelToImagePlane({s.x1, s.y1});
            const CztVect3<double> b = camera->PixelToImagePlane({s.x2, s.y2});
            const double length = CztVect3<double>::Length(b - a);
            // The fraction t / length is k / 1000, so the 999 points run from 0.001 to 0.999 of
            // the segment and its two ends are left out. A segment of no length gets no points.
            const double step = length / 1000.0;
            if (step > 0.0) {
                polyline.reserve(999);
                for (int k = 1; k < 1000; ++k) {
                    const double t = k * step;
                    polyline.push_back(camera->WorldToImage(a + (t / length) * (b - a)));
                }
            }
        }
        // Pushed even when empty, so that polyline i still belongs to segment i, and in rendered
        // mode to 3D segment i.
        m_guidePolylines.push_back(std::move(polyline));
    }
}

// Keeps the world-space guides beside the flat ones because MoveAlongGuide finds a position on the
// flat guide and carries it over to the 3D one of the same index.
void CdvMagnifier::SetGuides3D(const std::vector<CdvLoupeSegment3D>& segments3D,
                               const std::vector<CdvGuidingSegment>& segments, CsgDrawContext* view) {
    if (segments3D.empty()) {
        m_bHasGuides = false;
        return;
    }
    m_bHasGuides = true;
    m_guideSegments3D = segments3D;
    SetGuides(segments, view);
}

// The pixels are copied, so the caller may free the image afterwards. A preferred size of 200 at
// zoom 3 makes the loupe image 66 pixels wide. With a null image or another pixel type the present
// picture stays, or black if the size has just changed.
void CdvMagnifier::SetImage(const CztImage* image) {
    const int w = Trunc(Preferences().GetMagnifierSize() / m_dZoom);
    if (m_loupeImage.width() != w || m_loupeImage.height() != w) {
        m_loupeImage = QImage(std::max(w, 1), std::max(w, 1), QImage::Format_RGB888);
        m_loupeImage.fill(Qt::black);
    }
    if (image) {
        if (const auto* rgb = dynamic_cast<const CztImageT<CztColor>*>(image)) {
            CopyRendered(*rgb, m_loupeImage);
        } else if (const auto* rgba = dynamic_cast<const CztImageT<CztRGBA>*>(image)) {
            CopyRendered(*rgba, m_loupeImage);
        } else if (const auto* rgbaf = dynamic_cast<const CztImageT<CztRGBA32>*>(image)) {
            CopyRendered(*rgbaf, m_loupeImage);
        }
    }
    update();
}

// Holds one photo pixel more than fits, 51 for size 200 at zoom 4, because paintEvent shifts the
// image by up to one photo pixel. The new image is uninitialised, so RefreshCrop has to follow.
void CdvMagnifier::ResizeCropImage() {
    const int w = std::max(1, Trunc(m_nSize / m_dZoom + 1.0));
    m_loupeImage = QImage(w, w, QImage::Format_RGB888);
}

void CdvMagnifier::RefreshCrop() {
    if (m_loupeImage.isNull()) {
        return;
    }
    // Puts the photo pixel under the centre in the middle of the crop: centre 100.7 and a width of
    // 51 give 100 - 25 = 75, so columns 75 to 125 are read. The dropped 0.7 is made up for in
    // paintEvent.
    const double x0 = Trunc(m_center.x) - (m_loupeImage.width() - 1) / 2.0;
    const double y0 = Trunc(m_center.y) - (m_loupeImage.height() - 1) / 2.0;
    const CdvLoupeOwner_Itf* owner = Owner();
    const CsgDrawContext* context = owner ? owner->LoupeViewContext() : nullptr;
    const float gain = context ? context->GetImageBrightness() : 1.0f;
    static const unsigned char kBlack[3] = {0, 0, 0};
    static const unsigned char kGreen[3] = {0, 255, 0};
    if (const auto* rgb = dynamic_cast<const CztImageT<CztColor>*>(m_pSource)) {
        Crop(*rgb, m_loupeImage, x0, y0, m_dScaleX, m_dScaleY, m_nPhotoWidth, m_nPhotoHeight, gain, kBlack);
    } else if (const auto* rgba = dynamic_cast<const CztImageT<CztRGBA>*>(m_pSource)) {
        Crop(*rgba, m_loupeImage, x0, y0, m_dScaleX, m_dScaleY, m_nPhotoWidth, m_nPhotoHeight, gain, kGreen);
    } else if (const auto* rgbaf = dynamic_cast<const CztImageT<CztRGBA32>*>(m_pSource)) {
        Crop(*rgbaf, m_loupeImage, x0, y0, m_dScaleX, m_dScaleY, m_nPhotoWidth, m_nPhotoHeight, gain, kGreen);
    } else {
        // No photo, or a pixel type the loupe does not show.
        m_loupeImage.fill(Qt::black);
    }
}

// With centre x 100, zoom 4 and size 200, photo x 110 lands at 100 + 10 * 4 = 140.
CztVect2<double> CdvMagnifier::ImageToWidget(double x, double y) const {
    const int half = m_nSize / 2; // the centre pixel of an odd size
    return {half + (x - m_center.x) * m_dZoom, half + (y - m_center.y) * m_dZoom};
}

// Drops a perpendicular from the loupe's middle onto the pieces of the guide and keeps the
// shortest. Returns -1 with foot untouched when the guide is missing or no piece has its foot
// between its own ends.
double CdvMagnifier::NearestPointOnGuide(int guide, CztVect2<double>& foot) const {
    if (!m_bHasGuides || guide < 0 || guide >= static_cast<int>(m_guidePolylines.size())) {
        return -1.0;
    }
    const std::vector<CztVect2<double>>& polyline = m_guidePolylines[guide];
    const CztVect2<double> r = m_bRendered ? CztVect2<double>{m_nSize / 2.0, m_nSize / 2.0}
                                           : CztVect2<double>{m_center.x, m_center.y};
    double best = -1.0;
    for (std::size_t k = 1; k < polyline.size(); ++k) {
        const CztVect2<double>& p = polyline[k - 1];
        const CztVect2<double>& q = polyline[k];
        if (p == q) {
            continue;
        }
        const CztVect2<double> pq = q - p;
        // For p (0, 0), q (10, 0) and r (4, 3), t is 40 / 100 = 0.4 and the foot is (4, 0) at
        // distance 3. With r (12, 3) the second test gives -20: the foot is past q and the piece
        // is skipped.
        const double t = CztVect2<double>::Dot(r - p, pq) / CztVect2<double>::Dot(pq, pq);
        if (t < 0.0 || CztVect2<double>::Dot(r - q, p - q) < 0.0) {
            continue; // the perpendicular foot lies off this segment
        }
        const CztVect2<double> f = p + t * pq;
        const double d = CztVect2<double>::Length(r - f);
        if (best < 0.0 || d < best) {
            best = d;
            foot = f;
        }
    }
    return best;
}

void CdvMagnifier::SnapToNearestGuide() {
    if (m_guidePolylines.empty()) {
        return;
    }
    int winner = -1;
    double best = -1.0;
    CztVect2<double> bestFoot;
    for (int i = 0; i < static_cast<int>(m_guidePolylines.size()); ++i) {
        CztVect2<double> foot;
        const double d = NearestPointOnGuide(i, foot);
        if (d < 0.0) {
            continue;
        }
        if (winner < 0 || d < best) {
            winner = i;
            best = d;
            bestFoot = foot;
        }
    }
    // Becomes -1 when no guide has a foot; NearestPointOnGuide refuses that index, so a later
    // ResnapToGuide does nothing.
    m_nCurrentGuide = winner;
    if (winner >= 0) {
        MoveAlongGuide(bestFoot.x, bestFoot.y, winner);
    }
}

// Stays with the guide chosen by SnapToNearestGuide even if another one is nearer by now, so the
// loupe does not jump between guides while it is moved.
void CdvMagnifier::ResnapToGuide() {
    if (m_guidePolylines.empty()) {
        return;
    }
    CztVect2<double> foot;
    if (NearestPointOnGuide(m_nCurrentGuide, foot) >= 0.0) {
        MoveAlongGuide(foot.x, foot.y, m_nCurrentGuide);
    }
}

void CdvMagnifier::MoveAlongGuide(double x, double y, int guide) {
    if (!m_bRendered) {
        m_center = {x, y};
        RefreshCrop();
        update();
        return;
    }
    if (guide >= 0 && guide < static_cast<int>(m_guidePolylines.size()) &&
        m_guidePolylines[guide].size() >= 2) {
        const CztVect2<double>& p0 = m_guidePolylines[guide][0];
        const CztVect2<double>& p1 = m_guidePolylines[guide][1];
        // The 3D centre goes to the same fraction of its guide as the point has on the flat one: 4
        // along a length of 10 gives 0.4. A length has no sign, so the point must lie between the
        // ends, as feet from NearestPointOnGuide do.
        const double s =
            CztVect2<double>::Length(CztVect2<double>{x, y} - p0) / CztVect2<double>::Length(p1 - p0);
        if (guide < static_cast<int>(m_guideSegments3D.size())) {
            const CdvLoupeSegment3D& g = m_guideSegments3D[guide];
            m_center3D = g.first + s * (g.second - g.first);
        }
    }
    FollowCentre3D();
}

// Brings picture, guides, mouse pointer and the tool's own cursor positions in line with
// m_center3D. Does nothing unless the owner renders loupes and a 3D view is current.
void CdvMagnifier::FollowCentre3D() {
    CdvLoupeOwner_Itf* owner = Owner();
    CsgDrawContext* context = owner && owner->RendersLoupe() ? owner->LoupeViewContext() : nullptr;
    if (!context) {
        return;
    }
    const std::unique_ptr<CztImage> image = owner->RenderLoupeImage(*context, m_dZoom, m_center3D);
    std::vector<CdvLoupeSegment3D> segments3D;
    std::vector<CdvGuidingSegment> segments;
    owner->ComputeLoupeGuides(segments3D, segments);
    SetGuides3D(segments3D, segments, context);
    const CztVect2<double> window = context->ToWindowPointF(context->ProjectToPixel(m_center3D));
    if (QWidget* view = owner->LoupeViewWidget()) {
        QCursor::setPos(view->mapToGlobal(QPoint(Trunc(window.x), Trunc(window.y))));
    }
    owner->SetPressPosition(window);
    owner->SetVirtualCursor(window);
    SetImage(image.get());
}

// To be called after m_dZoom has changed. Crop mode needs a new image size as well as new pixels;
// its guides stay valid, since ImageToWidget applies the zoom while painting.
void CdvMagnifier::ZoomChanged() {
    Preferences().SetMagnifierZoom(Trunc(m_dZoom));
    if (m_bRendered) {
        FollowCentre3D();
    } else {
        ResizeCropImage();
        RefreshCrop();
    }
    update();
}

void CdvMagnifier::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Turning the wheel away from the user gives a positive delta, which zooms out unless the
    // preference inverts it. The step is one whatever the size of delta.
    const int v = Preferences().GetInvertZoomWheel() ? delta : -delta;
    if (v > 0) {
        m_dZoom = std::min(m_dZoom + 1.0, static_cast<double>(kMaxZoom));
    } else {
        m_dZoom = std::max(m_dZoom - 1.0, static_cast<double>(kMinZoom));
    }
    ZoomChanged();
}

void CdvMagnifier::keyPressEvent(QKeyEvent* event) {
    if (!m_bPrimary) {
        if (m_pPrimaryLoupe) {
            m_pPrimaryLoupe->keyPressEvent(event);
        }
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        m_bSnapping = true;
        SnapToNearestGuide();
    }
    if (event->key() == Qt::Key_Escape) {
        // The tool closes its loupes; this one goes later, so nothing may touch it after the call.
        if (CdvLoupeOwner_Itf* owner = Owner()) {
            owner->OnLoupeEscape();
        }
        return;
    }
    // The limits are tested first, so a key at the end of the range saves and re-renders nothing,
    // whereas the wheel runs ZoomChanged even there.
    if (event->key() == Qt::Key_BracketLeft && Trunc(m_dZoom) > kMinZoom) {
        m_dZoom = std::max(m_dZoom - 1.0, static_cast<double>(kMinZoom));
        ZoomChanged();
    } else if (event->key() == Qt::Key_BracketRight && Trunc(m_dZoom) < kMaxZoom) {
        m_dZoom = std::min(m_dZoom + 1.0, static_cast<double>(kMaxZoom));
        ZoomChanged();
    }
}

void CdvMagnifier::keyReleaseEvent(QKeyEvent* event) {
    if (!m_bPrimary) {
        if (m_pPrimaryLoupe) {
            m_pPrimaryLoupe->keyReleaseEvent(event);
        }
        return;
    }
    if (m_bSnapping) {
        // The centre stays where the snap put it; only later pans are free again.
        m_bSnapping = false;
        update();
    }
}

void CdvMagnifier::SetGuideMode(int mode) {
    if (mode != m_nGuideMode) {
        m_nGuideMode = mode;
        update();
    }
}

void CdvMagnifier::mousePressEvent(QMouseEvent* /*event*/) {}
void CdvMagnifier::mouseReleaseEvent(QMouseEvent* /*event*/) {}
void CdvMagnifier::mouseMoveEvent(QMouseEvent* /*event*/) {}

// Draws nothing without a calibrated camera, even though SetGuides can build straight guides
// without one. The view handed to SetGuides is asked for its camera again at each paint, so it
// must still exist then.
void CdvMagnifier::PaintGuides(QPainter& painter) const {
    const CsgCamera* camera = m_pView ? m_pView->GetCamera() : nullptr;
    if (!camera || !m_bHasGuides || !camera->IsCalibrated() || m_guidePolylines.empty()) {
        return;
    }
    const CztColor c = Preferences().GetGuidingLinesColor();
    painter.setPen(QPen(QColor(c.red, c.green, c.blue, m_nGuideMode == 1 ? 128 : 255), m_bRendered ? 2 : 1));
    for (const std::vector<CztVect2<double>>& polyline : m_guidePolylines) {
        if (m_bRendered) {
            if (polyline.size() >= 2) {
                painter.drawLine(Trunc(polyline[0].x), Trunc(polyline[0].y), Trunc(polyline[1].x),
                                 Trunc(polyline[1].y));
            }
            continue;
        }
        // One stroke, so that a dimmed guide does not darken where its pieces meet.
        QPolygon stroke;
        stroke.reserve(static_cast<qsizetype>(polyline.size()));
        for (const CztVect2<double>& p : polyline) {
            const CztVect2<double> w = ImageToWidget(p.x, p.y);
            stroke.append(QPoint(Trunc(w.x), Trunc(w.y)));
        }
        if (stroke.size() >= 2) {
            painter.drawPolyline(stroke);
        }
    }
}

void CdvMagnifier::paintEvent(QPaintEvent* event) {
    if (m_loupeImage.isNull()) {
        return;
    }
    const int paintW = event->rect().width();
    const int paintH = event->rect().height();
    const int w = width();
    const int h = height();
    QPainter painter(this);
    if (m_bRendered) {
        // Starting the source half a pixel early moves the picture right and down by half a loupe
        // pixel, which is 2 widget pixels for an image of 50 in a window of 200.
        painter.drawImage(QRectF(0, 0, w, h), m_loupeImage,
                          QRectF(-0.5, -0.5, m_loupeImage.width(), m_loupeImage.height()));
    } else {
        // Each photo pixel covers about zoom x zoom widget pixels with the centre at the middle.
        const double fx = m_center.x - Trunc(m_center.x);
        const double fy = m_center.y - Trunc(m_center.y);
        // Restores the fraction RefreshCrop dropped. With centre 100.7, zoom 4 and a 200-pixel
        // window, the 51-pixel crop is drawn from -2.8 over 204 pixels. Photo pixel 100, crop
        // column 25, starts at 97.2, and 0.7 of its 4 pixels further is 100, the window's middle.
        // The extra width keeps the right edge covered.
        painter.drawImage(QRectF(-m_dZoom * fx, -m_dZoom * fy, w + m_dZoom, h + m_dZoom), m_loupeImage,
                          QRectF(0, 0, m_loupeImage.width(), m_loupeImage.height()));
    }
    PaintGuides(painter);

    ZtDrawLoupeCrossHair(painter, paintW, paintH);

    painter.setPen(Qt::black);
    const QRect help =
        painter.boundingRect(QRect(2, 0, 1, 1), Qt::AlignCenter, QString::fromLatin1(kHelpText));
    painter.fillRect(
        QRect(paintW / 2 - help.width() / 2, (paintH - 18) - help.height(), help.width(), help.height() - 4),
        QColor(255, 255, 255, 150));
    // Text drawn at a point stands on its baseline, so it rises from this y into the pale plate
    // painted just before it.
    painter.drawText(QPoint(paintW / 2 - help.width() / 2, paintH - 24), QString::fromLatin1(kHelpText));

    const QString zoomText = QStringLiteral("%1X").arg(m_dZoom, 0, 'g');
    // Switched on only now, so that it smooths the zoom label and the ring but not the guides
    // drawn before.
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect b = painter.boundingRect(QRect(2, 0, 1, 1), Qt::AlignCenter, zoomText);
    painter.fillRect(QRect(paintW / 2 - b.width() / 2, b.height() - 4, b.width(), b.height() - 4),
                     QColor(255, 255, 255, 150));
    painter.drawText(QPoint(paintW / 2 - b.width() / 2, b.height() + 7), zoomText);

    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    // The ring is inset by 1 because a pen of width 2 reaches one pixel to each side of the
    // outline and would otherwise be cut by the window edge.
    painter.drawEllipse(QRect(1, 1, w - 2, h - 2));
}
