/*
 * Lays out, draws and hit-tests the photo strip at the bottom of the view, with its animation bar,
 * key frame row, scroll controls and fading message. DrawOrPick is the entry for both jobs: it
 * refreshes the shot list, the layout and the scroll, then runs the same Draw methods either to
 * paint or, in GL selection mode, to name rectangles, so both branches must keep the same
 * geometry. Notifications mark the shot list stale or drop textures, and the next draw makes them
 * again. Key frame items get their names from Rebuild, which has to follow a change of the path.
 * Coordinates are pixels from the strip's bottom left.
 */
#include "ui/mainwindow/dvThumbnailsView.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztShot.h"
#include "export/animation/ztAnimationKernel.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "imagefile/ztThumbnailMaking.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "render/ztQglPort.h"
#include "scenegraph/sgImageLoader.h"
#include "scenegraph/sgLocator.h"
#include "ui/mainwindow/dvThumbnailCache.h"

#include <QCursor>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Notification types the strip reacts to.
constexpr int kSceneNodes = 15000000;
constexpr int kShots = 4000000;
constexpr int kDatabase = 1000000;
constexpr int kDisplayPreferences = 1000001;
// Not a notification type like the others: it is looked up among the codes a preferences change
// carries.
constexpr int kTexturesPreference = 37;

void Colour(int r, int g, int b, int a = 255) {
    // The casts keep the low eight bits, so channels must lie in 0 to 255; 256 would come out as
    // 0.
    glColor4ub(static_cast<GLubyte>(r), static_cast<GLubyte>(g), static_cast<GLubyte>(b),
               static_cast<GLubyte>(a));
}

void FillRect(double x, double y, double w, double h) { glRectd(x, y, x + w, y + h); }

void StrokeRect(double x, double y, double w, double h) {
    // Half a pixel inwards puts the line on pixel centres inside the rectangle: x = 0 and w = 10
    // give a line from 0.5 to 9.5.
    glBegin(GL_LINE_LOOP);
    glVertex2d(x + 0.5, y + 0.5);
    glVertex2d(x + w - 0.5, y + 0.5);
    glVertex2d(x + w - 0.5, y + h - 0.5);
    glVertex2d(x + 0.5, y + h - 0.5);
    glEnd();
}

// A rectangle whose bottom and top edges have their own colours.
void GradientRect(double x, double y, double w, double h, const int bottom[4], const int top[4]) {
    glBegin(GL_QUADS);
    Colour(bottom[0], bottom[1], bottom[2], bottom[3]);
    glVertex2d(x, y);
    glVertex2d(x + w, y);
    Colour(top[0], top[1], top[2], top[3]);
    glVertex2d(x + w, y + h);
    glVertex2d(x, y + h);
    glEnd();
}

// In pick mode an element is its name over its pick rectangle.
void NameRect(std::int32_t name, double x, double y, double w, double h) {
    // Pushed for this one rectangle and popped again, so a hit record carries a single name and
    // the next rectangle does not inherit it.
    glPushName(static_cast<GLuint>(name));
    FillRect(x, y, w, h);
    glPopName();
}

// The arc's outline points from a to b (radians) in 0.05 radian steps.
void ArcVertices(double cx, double cy, double radius, double a, double b) {
    for (double t = a; t < b; t += 0.05) {
        glVertex2d(cx + radius * std::cos(t), cy + radius * std::sin(t));
    }
    // The steps seldom end on b, so the last point is set there exactly and joined shapes meet
    // without a gap.
    glVertex2d(cx + radius * std::cos(b), cy + radius * std::sin(b));
}

// Text is drawn as pixels at a raster position (its bottom-left corner), blended over the strip.
// The strip repeats a few texts every frame, so their pictures are kept.
void DrawTextAt(const QString& text, const QFont& font, const QColor& colour, int x, int y) {
    static std::map<QString, QImage> pictures;
    const QString key =
        text + QLatin1Char('\n') + font.key() + QLatin1Char('\n') + colour.name(QColor::HexArgb);
    auto it = pictures.find(key);
    if (it == pictures.end()) {
        // The colour with its alpha is part of the key, so a fading message adds a picture for
        // each alpha it passes through. Clearing the map beyond 256 entries bounds it; what is
        // still in use is painted again at its next draw.
        if (pictures.size() > 256) {
            pictures.clear();
        }
        const QFontMetrics metrics(font);
        const QSize size(std::max(1, metrics.horizontalAdvance(text) + 2), metrics.height());
        // Four bytes a pixel leave no row padding to tell GL about, and the colours are not
        // premultiplied, as the GL_SRC_ALPHA blending expects.
        QImage image(size, QImage::Format_RGBA8888);
        image.fill(Qt::transparent);
        {
            // The painter ends with this block, so its drawing is complete before the image is
            // mirrored.
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        it = pictures.emplace(key, image.mirrored(false, true)).first; // GL rows run bottom-up
    }
    // The position passes through the current matrices, so a projection in pixels must be in
    // force. GL drops the whole picture when this point falls outside the clip volume.
    glRasterPos2i(x, y);
    glDrawPixels(it->second.width(), it->second.height(), GL_RGBA, GL_UNSIGNED_BYTE, it->second.constBits());
}

int TextWidth(const QString& text, const QFont& font) { return QFontMetrics(font).horizontalAdvance(text); }

QFont BubbleFont() {
    QFont font(QStringLiteral("Calibri"), 13);
    font.setBold(true);
    return font;
}

// Triangles pointing left or right, the strip's arrows.
void Arrow(double cx, double cy, bool left, double size) {
    // The centre is (cx, cy), the width is size and the height twice that: a left arrow of size 4
    // at (10, 20) has its tip at x = 8 and its base at x = 12, from y = 16 to 24.
    glBegin(GL_TRIANGLES);
    if (left) {
        glVertex2d(cx - size / 2, cy);
        glVertex2d(cx + size / 2, cy - size);
        glVertex2d(cx + size / 2, cy + size);
    } else {
        glVertex2d(cx + size / 2, cy);
        glVertex2d(cx - size / 2, cy - size);
        glVertex2d(cx - size / 2, cy + size);
    }
    glEnd();
}

} // namespace

// The notification types are subscribed with the sub-ids the strip cares about; OnNotify sorts
// them out. The destructor still asks the host for its GL port, so the host must outlive the view.
CdvThumbnailsView::CdvThumbnailsView(CdvThumbnailsHost_Itf& host, CdvThumbnailCache& cache)
    : m_host(host), m_cache(cache) {
    Subscribe(kSceneNodes, 0);
    Subscribe(kSceneNodes, 2);
    Subscribe(kDisplayPreferences, 9);
    Subscribe(kDatabase, 1);
    Subscribe(kDatabase, 0);
    Subscribe(kShots, 1);
    Subscribe(kShots, 0);
    UpdateStripHeight();
}

CdvThumbnailsView::~CdvThumbnailsView() {
    // GL textures are left to the GL context; the port's records must not keep our images.
    for (auto& [id, texture] : m_mapTextures) {
        ReleaseTexture(texture);
    }
    for (auto& [id, texture] : m_mapKeyTextures) {
        ReleaseTexture(texture);
    }
    ReleaseTexture(m_noIcon);
}

// The port's record goes before the image, because the port rebuilds its texture from that image.
// Name 0 means no texture, so a repeated call is harmless; without a port the record is merely
// forgotten here.
void CdvThumbnailsView::ReleaseTexture(Texture& texture) {
    if (texture.name != 0) {
        if (CztQglPort* port = m_host.GlPort()) {
            port->ReleaseTexture(texture.name);
        }
    }
    texture.name = 0;
    texture.image.reset();
}

// m_nHeight is a derived value: whatever changes the item size, the animation row or the expanded
// state calls this afterwards. With 80 pixel items and the row open it is 80 + 31 + 50 + 1 = 162
// plus the scroll band.
void CdvThumbnailsView::UpdateStripHeight() {
    m_nHeight = m_bExpanded ? m_nItemSize + 31 + m_nRowHeight + m_nScrollBand + 1 : kCollapsedHeight;
}

void CdvThumbnailsView::ToggleExpanded() {
    m_bExpanded = !m_bExpanded;
    UpdateStripHeight();
}

// The list is reused while it was made for the current filter; setting m_nFilterOfList to -1
// forces a new one. While a project opens it is made anew at each call, as shots keep arriving.
// The result is a copy, but its shots still belong to the database.
std::vector<CztShot*> CdvThumbnailsView::VisibleShots() {
    if (m_nFilterOfList == m_nFilter && !m_host.IsOpeningProject()) {
        return m_vecShots;
    }
    m_vecShots.clear();
    // Tells LayoutPhotoRow of a new list even when the number of shots is the same as before.
    ++m_nListGeneration;
    // Set before the database is checked, so the empty list of a missing database counts as
    // current too, until a notification or another filter asks for a new one.
    m_nFilterOfList = m_nFilter;
    const bool pointSelected = m_nFilter == 3 && m_host.IsPointSelected();
    // The id range starts inverted, so without shots no name passes IsShotName.
    m_nMinShotId = std::numeric_limits<std::uint32_t>::max();
    m_nMaxShotId = 0;
    CztDatabase* database = m_host.Database();
    if (database == nullptr) {
        return m_vecShots;
    }
    CztMapIterator<CztShot*> shots = database->GetShots();
    for (shots.First(); !shots.IsDone(); shots.Next()) {
        CztShot* shot = shots.Current();
        if (shot == nullptr || !shot->IsEnabled()) {
            continue;
        }
        // The range takes in all enabled shots, also those the filter then leaves out of the list.
        const auto id = static_cast<std::uint32_t>(shot->m_nId);
        m_nMinShotId = std::min(m_nMinShotId, id);
        m_nMaxShotId = std::max(m_nMaxShotId, id);
        bool listed = true;
        if (m_nFilter == 1) {
            listed = m_host.CameraState(*shot) == 1;
        } else if (m_nFilter == 2) {
            listed = m_host.CameraState(*shot) == 0;
        } else if (m_nFilter == 3) {
            // Without a selected point this filter has nothing to go by and lists all enabled
            // shots.
            listed = !pointSelected || m_host.SelectedPointHasMarker(*shot);
        }
        if (listed) {
            m_vecShots.push_back(shot);
        }
    }
    return m_vecShots;
}

// A range test, not a look-up: with shots 12 and 20, the name 15 passes too. The conversion to
// unsigned turns negative names into very large ones.
bool CdvThumbnailsView::IsShotName(std::int32_t name) const {
    const auto id = static_cast<std::uint32_t>(name);
    return id >= m_nMinShotId && id <= m_nMaxShotId;
}

void CdvThumbnailsView::LayoutPhotoRow() {
    // Draws and picks repeat the layout of an unchanged row: it is made again only when the list,
    // the item size or the strip's proportions changed.
    if (m_layoutKey == std::tuple(m_vecShots.size(), m_nListGeneration, m_nItemSize, m_dAspect)) {
        return;
    }
    m_layoutKey = std::tuple(m_vecShots.size(), m_nListGeneration, m_nItemSize, m_dAspect);
    m_nContentWidth = 0;
    m_mapItemSizes.clear();
    for (CztShot* shot : m_vecShots) {
        const double height = m_nItemSize;
        double width = 0.0;
        // A cube's width depends on the strip's proportions, which is why m_dAspect is part of the
        // layout key.
        if (dynamic_cast<CztCubicShot*>(shot) != nullptr) {
            width = 2.0 * m_nItemSize / m_dAspect;
        } else {
            const double w = shot->GetImageWidth();
            const double h = shot->GetImageHeight();
            // A 3000 x 2000 photo at item size 90 becomes 1.5 * 90 = 135 wide. A photo of unknown
            // height gets a square item.
            width = h > 0 ? std::trunc(w / h * m_nItemSize) : m_nItemSize;
        }
        m_mapItemSizes[shot->m_nId] = {width, height};
        // The frame is 8 wider than the picture and one pixel separates neighbours, so a 135 wide
        // picture advances the row by 144. ItemX, CenterOnShot and ItemsInView repeat this sum and
        // must change with it.
        m_nContentWidth += static_cast<int>(width + 9);
    }
}

std::pair<double, double> CdvThumbnailsView::ItemPictureSize(std::int32_t id) const {
    const auto it = m_mapItemSizes.find(id);
    return it == m_mapItemSizes.end() ? std::pair<double, double>{0.0, 0.0} : it->second;
}

// The left edge of the item's frame with the scroll included, found by adding up the advances
// before it; -1 for an id that is not laid out.
int CdvThumbnailsView::ItemX(std::int32_t id) const {
    int x = m_nScroll;
    for (CztShot* shot : m_vecShots) {
        const auto it = m_mapItemSizes.find(shot->m_nId);
        if (it == m_mapItemSizes.end()) {
            continue;
        }
        if (shot->m_nId == id) {
            return x;
        }
        x += static_cast<int>(it->second.first + 9);
    }
    return -1;
}

// m_nScroll is the x of the first item. Its rest position 16 lies just right of the left scroll
// button, and limit is the position at which the last item ends 15 before the right edge, where
// the other button begins. With a width of 1000 and a content of 1500 the limit is -515, so the
// scroll stays between -515 and 16.
void CdvThumbnailsView::ClampScroll() {
    if (m_vecShots.empty()) {
        return;
    }
    const int limit = m_nWidth - (m_nContentWidth + 15);
    if (m_nScroll > 16) {
        m_nScroll = 16;
    }
    // Reached when the row ends too far left. A long row is pulled back to the limit; a row that
    // fits returns to its rest position, since its limit would push it to the right edge.
    if (limit > m_nScroll) {
        m_nScroll = m_nWidth - 32 < m_nContentWidth ? limit : 16;
    }
}

void CdvThumbnailsView::ScrollBy(int dx) {
    m_nScroll += dx;
    ClampScroll();
}

void CdvThumbnailsView::ScrollTo(int x) {
    m_nScroll = x;
    ClampScroll();
}

// Content pixels per pixel of thumb travel, matching the thumb's place in DrawScrollControls: with
// 900 visible and a content of 1800, 10 pixels of thumb stand for 20 of the row.
double CdvThumbnailsView::ScrollRatio() const {
    const int visible = VisibleWidth();
    return visible > 0 ? static_cast<double>(m_nContentWidth) / visible : 1.0;
}

// The row itself is laid out again at the next draw or pick, because the item size is part of the
// layout key.
void CdvThumbnailsView::SetItemSize(int height) {
    m_nItemSize = std::clamp(height, kMinItemSize, kMaxItemSize);
    UpdateStripHeight();
}

// Scrolls so that the middle of the shot's picture lies in the middle of the view. The result is
// not clamped here; DrawOrPick does that before it uses the scroll.
void CdvThumbnailsView::CenterOnShot(std::int32_t id) {
    if (!m_bAutoCenter) {
        return;
    }
    // Nothing is laid out yet, so the layout is made here in DrawOrPick's order: height,
    // proportions, list, sizes. This call then centres a short row at most and does not go on to
    // the shot.
    if (m_nContentWidth == 0) {
        m_nWidth = m_host.ViewWidth();
        UpdateStripHeight();
        m_dAspect = static_cast<double>(m_nWidth) / m_nHeight;
        VisibleShots();
        LayoutPhotoRow();
        if (m_nContentWidth < m_nWidth) {
            m_nScroll = (m_nWidth - m_nContentWidth) / 2;
        }
        return;
    }
    int sum = 0;
    double width = 0.0;
    // For -1 the sum stays 0, which puts the start of the row in the middle. An id that is not
    // found leaves the sum of all advances, which puts its end there.
    if (id != -1) {
        for (CztShot* shot : m_vecShots) {
            const auto it = m_mapItemSizes.find(shot->m_nId);
            if (it == m_mapItemSizes.end()) {
                continue;
            }
            if (shot->m_nId == id) {
                width = it->second.first;
                break;
            }
            sum += static_cast<int>(it->second.first + 9);
        }
    }
    // A row shorter than the view is centred as a whole. Otherwise, with a width of 1000, 1440
    // pixels before the item and a picture 135 wide, the scroll becomes 500 - 1440 - 67.5, cut to
    // -1007.
    if (m_nContentWidth < m_nWidth) {
        m_nScroll = (m_nWidth - m_nContentWidth) / 2;
    } else {
        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
        m_nScroll = static_cast<int>(m_nWidth / 2 - sum - width / 2);
    }
}

// Replaces the marked shots; located decides which colours DrawPhotoItem gives them. With lock,
// the view is also moved to look through the first of them.
void CdvThumbnailsView::SetMarkedShots(const std::vector<std::int32_t>& ids, bool located, bool lock) {
    m_vecMarked = ids;
    m_bMarkedLocated = located;
    if (!lock || !located || ids.empty()) {
        return;
    }
    // A view that already looks through one of the marked shots stays there, so marking does not
    // make it jump.
    const std::int32_t viewShot = m_host.ViewShotId();
    if (std::find(ids.begin(), ids.end(), viewShot) != ids.end()) {
        return;
    }
    CztDatabase* database = m_host.Database();
    if (CztShot* shot = database ? database->GetShot(ids.front()) : nullptr) {
        m_host.LookThroughShot(*shot);
    }
}

bool CdvThumbnailsView::ContainsShot(std::int32_t id) const {
    return std::find(m_vecMarked.begin(), m_vecMarked.end(), id) != m_vecMarked.end();
}

// Counts for each shot the well-placed points it has markers of and reduces the count to the state
// its ring shows. The result is a snapshot: it changes when this runs again or the states are
// cleared.
void CdvThumbnailsView::RebuildStitchStates() {
    m_mapStitchStates.clear();
    CztDatabase* database = m_host.Database();
    if (database == nullptr) {
        return;
    }
    // One walk over each point's markers instead of a look-up per shot and point.
    std::map<std::int32_t, int> strongPoints;
    for (auto it = database->GetEntities(); !it.IsDone(); it.Next()) {
        const auto* locator = dynamic_cast<const CsgLocator*>(it.Current());
        // A point counts when it is reconstructed, not locked and has at least three markers.
        if (locator == nullptr || locator->GetDatabase() == nullptr || !locator->IsReconstructed() ||
            locator->IsPointLocked() || locator->CountMarkers() <= 2) {
            continue;
        }
        CztCombinationIterator markers;
        locator->GetDatabase()->GetMarkerDatabase().MarkersOfLocator(markers, CztMarkerDatabase::kPlaneCode,
                                                                     0, 0, locator->GetPointId());
        for (; markers.IsValid(); markers.Next()) {
            // The third key is used as the shot's id: the counts are looked up by m_nId below.
            ++strongPoints[markers.GetKeys()[2]];
        }
    }
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        const auto found = strongPoints.find(it.Current()->m_nId);
        const int count = found != strongPoints.end() ? found->second : 0;
        // No point gives 0, one to three give 1, four or more give 2. Shots without a point are
        // stored too, with 0.
        m_mapStitchStates[it.Current()->m_nId] = count >= 4 ? 2 : (count >= 1 ? 1 : 0);
    }
}

int CdvThumbnailsView::StitchState(std::int32_t id) const {
    const auto it = m_mapStitchStates.find(id);
    return it == m_mapStitchStates.end() ? 0 : it->second;
}

// Drops the photos' textures and their thumbnails in memory; the PNG files and the key frames'
// pictures stay. Forgetting the unreadable photos gives each of them another try at the next draw.
void CdvThumbnailsView::ReleaseTextures() {
    m_cache.ReleaseThumbnails();
    m_setUnreadable.clear();
    for (auto& [id, texture] : m_mapTextures) {
        ReleaseTexture(texture);
    }
    m_mapTextures.clear();
}

// ---- Drawing and picking ----

std::int32_t CdvThumbnailsView::DrawOrPick(int width, int height, int x, int y,
                                           std::vector<std::int32_t>* hits, bool pick) {
    // Undone by glPopAttrib at the end, so the 3D view finds its own state again. The matrices are
    // not covered by it and are pushed apart.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT | GL_LINE_BIT |
                 GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT);
    // The list must be current before it is laid out below. A collapsed strip shows no photos and
    // leaves it as it is.
    if (m_bExpanded) {
        VisibleShots();
    }
    // A hit with one name takes four entries, so 128 hits fit. When there are more, GL returns a
    // negative count, the loop below does not run and the pick gives 0.
    std::vector<GLuint> buffer(512, 0);
    if (pick) {
        // GL wants the buffer before selection mode is entered, and the name stack is emptied once
        // the mode is on.
        glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
        glRenderMode(GL_SELECT);
        glInitNames();
    }
    // At least 1, so that the proportions are never zero where the layout divides by them. The
    // height parameter does not size the strip; it serves to turn the picked y round.
    m_nWidth = std::max(1, width);
    // Each step needs the one before it: the height gives the proportions, these and the list give
    // the layout, and the content width from the layout limits the scroll.
    UpdateStripHeight();
    glViewport(0, 0, m_nWidth, m_nHeight);
    m_dAspect = static_cast<double>(m_nWidth) / m_nHeight;
    LayoutPhotoRow();
    ClampScroll();

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    if (pick) {
        // The pick matrix of a 1 x 1 region at the point, in the strip's viewport.
        const double px = x;
        // The picked y counts down from the top of the view, GL's rows up from its bottom, where
        // the strip lies.
        const double py = height - y;
        // Multiplied in before glOrtho, so it acts on the projected point. For width 1000 and px =
        // 250, glOrtho yields -0.5, the scale makes it -500 and the shift of 1000 - 500 brings it
        // to 0, the centre; half a pixel to either side reaches the clip edge.
        glTranslated(m_nWidth - 2.0 * px, m_nHeight - 2.0 * py, 0.0);
        glScaled(m_nWidth, m_nHeight, 1.0);
    }
    glOrtho(0, m_nWidth, 0, m_nHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Without a depth test, what comes later covers what came before, in the picture as in the
    // pick.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // ItemsInView leaves out items outside these limits.
    m_nClipLeft = 0;
    m_nClipRight = m_nWidth;
    // The order matters for picking too, as the last hit wins: the background comes first, as the
    // fallback beneath the more specific rectangles.
    if (m_bExpanded) {
        DrawBackground(pick);
        DrawAnimationBar(pick);
        // Must precede DrawPhotoRow, whose items take the pictures made here. A pick needs no
        // pictures and makes none.
        if (!pick) {
            PrepareThumbnails();
        }
        DrawPhotoRow(pick);
        // A thumbnail no item took is not kept for a later photo of the id.
        m_mapMadeThumbnails.clear();
        DrawKeyFrameRow(pick);
        DrawScrollControls(pick);
    } else {
        DrawAnimationBar(pick);
    }

    std::int32_t result = 0;
    if (pick) {
        if (hits) {
            hits->clear();
        }
        // Leaving selection mode returns the number of hit records and completes the buffer.
        const GLint count = glRenderMode(GL_RENDER);
        std::size_t at = 0;
        for (GLint i = 0; i < count && at < buffer.size(); ++i) {
            // A record is the number of names, the nearest and farthest depth, then the names, the
            // innermost last. One name at offset 0 is thus read from entry 3, and the next record
            // starts at entry 4.
            const GLuint names = buffer[at];
            if (names > 0 && at + 2 + names < buffer.size()) {
                const auto name = static_cast<std::int32_t>(buffer[at + 2 + names]);
                if (hits) {
                    hits->push_back(name);
                }
                // Overwritten by each further hit, so the topmost rectangle remains; hits receives
                // all of them in drawing order.
                result = name;
            }
            at += 3 + names;
        }
    }
    // The matrix mode is not among the saved attributes, so it is left at GL_MODELVIEW.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    // Only after the attributes are restored: the message stands above the strip and needs the
    // view's viewport, not the strip's.
    if (!pick && m_nMessageAlpha > 0) {
        DrawMessage();
    }
    return result;
}

void CdvThumbnailsView::DrawBackground(bool pick) {
    const double top = BarBottom();
    if (pick) {
        // One name for the whole area below the bar; the items, rows and scroll controls are named
        // over it later.
        NameRect(kBand, 0, 0, m_nWidth, top);
        return;
    }
    const int bottom[4] = {50, 50, 50, 240};
    const int upper[4] = {10, 10, 10, 240};
    GradientRect(0, 0, m_nWidth, top, bottom, upper);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    Colour(80, 80, 80);
    glVertex2d(0, top - 0.5);
    glVertex2d(m_nWidth, top - 0.5);
    Colour(0, 0, 0);
    glVertex2d(0, 0.5);
    glVertex2d(m_nWidth, 0.5);
    glEnd();
}

// The bar's buttons are placed from this width in drawing and in picking, so the text must be the
// one DrawAnimationBar writes.
int CdvThumbnailsView::LabelWidth() const {
    return TextWidth(QStringLiteral("Animation Path"), QGuiApplication::font());
}

void CdvThumbnailsView::DrawAnimationBar(bool pick) {
    const double y = BarBottom();
    const int label = LabelWidth();
    const bool open = m_bExpanded && m_nRowHeight > 0;
    if (pick) {
        // The bar comes first, so that a point on none of its buttons still gives the bar. It is
        // the one target of a collapsed strip.
        NameRect(kBar, 0, y, m_nWidth, 20);
        if (!m_bExpanded) {
            return;
        }
        NameRect(kAnimationLabel, 0, y, label + 26, 21);
        if (open) {
            NameRect(kPlay, label + 26, y, 21, 20);
            // Neighbours overlap slightly: this one ends at label + 76, the next starts at label +
            // 74. The later one wins in the overlap.
            NameRect(kCreateKey, label + 47, y, 29, 20);
            NameRect(kUpdateKey, label + 74, y, 24, 20);
            NameRect(kDeleteKey, label + 97, y, 20, 20);
        }
        NameRect(kMenuButton, m_nWidth - 15, y, 15, 20);
        return;
    }
    const int bottom[4] = {0, 0, 0, 240};
    const int top[4] = {51, 51, 51, 240};
    GradientRect(0, y, m_nWidth, 20, bottom, top);
    // A pressed label moves one pixel to the right as feedback.
    const int shift = m_nPressedId == kAnimationLabel ? 1 : 0;
    DrawTextAt(QStringLiteral("Animation Path"), QGuiApplication::font(), QColor(140, 146, 155), 18 + shift,
               static_cast<int>(y) + 3);
    if (m_nHotId == kAnimationLabel) {
        Colour(140, 146, 155);
        StrokeRect(0, y, label + 26, 20);
    }
    if (open) {
        Colour(255, 255, 255);
        const double cy = y + 10;
        if (m_nPressedId == kPlay) {
            FillRect(label + 31, cy - 5, 10, 10); // stop square
        } else {
            Arrow(label + 36, cy, false, 5);
        }
        // Create (plus), update (circle) and delete (cross) icons.
        const double cx = label + 54;
        FillRect(cx + 5, cy - 1, 10, 2);
        FillRect(cx + 9, cy - 5, 2, 10);
        glBegin(GL_LINE_LOOP);
        ArcVertices(label + 79 + 7, cy, 5, 0, 2 * M_PI);
        glEnd();
        glBegin(GL_LINES);
        glVertex2d(label + 99 + 2, cy - 5);
        glVertex2d(label + 99 + 12, cy + 5);
        glVertex2d(label + 99 + 2, cy + 5);
        glVertex2d(label + 99 + 12, cy - 5);
        glEnd();
        // The outlines repeat the pick rectangles' positions and widths above; the two must be
        // changed together.
        for (const auto& [name, x, w] :
             {std::tuple{kPlay, label + 26, 21}, std::tuple{kCreateKey, label + 47, 29},
              std::tuple{kUpdateKey, label + 74, 24}, std::tuple{kDeleteKey, label + 97, 20}}) {
            if (m_nHotId == name) {
                Colour(140, 146, 155);
                StrokeRect(x, y, w, 20);
            }
        }
    }
    // The menu button's drop-down triangle.
    Colour(255, 255, 255);
    glBegin(GL_TRIANGLES);
    glVertex2d(m_nWidth - 12, y + 12);
    glVertex2d(m_nWidth - 4, y + 12);
    glVertex2d(m_nWidth - 8, y + 7);
    glEnd();
    if (m_nHotId == kMenuButton) {
        Colour(140, 146, 155);
        StrokeRect(m_nWidth - 15, y, 15, 20);
    }
}

// Gives the listed shots that show between the clip limits, each with the x of its frame, in the
// list's order. Drawing, picking and preparing thumbnails all go by it.
std::vector<std::pair<CztShot*, int>> CdvThumbnailsView::ItemsInView() const {
    std::vector<std::pair<CztShot*, int>> items;
    int x = m_nScroll;
    for (CztShot* shot : m_vecShots) {
        const auto it = m_mapItemSizes.find(shot->m_nId);
        if (it == m_mapItemSizes.end()) {
            continue;
        }
        const int advance = static_cast<int>(it->second.first + 9);
        // A partly visible item counts: at a scroll of -300 with advances of 144 the items start
        // at -300, -156 and -12, and the third, which ends at 132, is the first one taken.
        if (x + advance > m_nClipLeft && x < m_nClipRight) {
            items.emplace_back(shot, x);
        }
        x += advance;
    }
    return items;
}

void CdvThumbnailsView::DrawPhotoRow(bool pick) {
    // Only items that show in the view are drawn or named.
    for (const auto& [shot, x] : ItemsInView()) {
        DrawPhotoItem(*shot, x, pick);
    }
}

// Makes the missing thumbnails of the items in view together on worker threads, instead of one
// after another while the row is drawn. The pictures wait in m_mapMadeThumbnails, where
// PhotoTexture collects them in the same draw.
void CdvThumbnailsView::PrepareThumbnails() {
    m_mapMadeThumbnails.clear();
    if (m_host.GlPort() == nullptr) {
        return;
    }
    std::vector<std::int32_t> ids;
    std::vector<FileThumbnail> jobs;
    std::vector<QString> files;
    for (const auto& [shot, x] : ItemsInView()) {
        FileThumbnail job;
        // Left out are photos with a texture, photos known as unreadable, and those
        // FileThumbnailJob refuses, such as cubes and video frames; PhotoTexture deals with these
        // by itself.
        if (HasLiveTexture(shot->m_nId) || m_setUnreadable.count(shot->m_nId) != 0 ||
            !FileThumbnailJob(*shot, job)) {
            continue;
        }
        // A thumbnail file the cache keeps already is read by its item: reading is cheaper than
        // making.
        QString file = m_cache.ThumbnailFileName(*shot);
        if (!QFileInfo::exists(file)) {
            ids.push_back(shot->m_nId);
            jobs.push_back(std::move(job));
            files.push_back(std::move(file));
        }
    }
    // A single thumbnail gains nothing from the workers, so it is left to PhotoTexture.
    if (jobs.size() < 2) {
        return;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The workers write the cache's files too: encoding them costs more than the rest of an item.
    std::vector<ZtMadeThumbnail> made = ZtMakeThumbnails(static_cast<int>(jobs.size()), [&](int i) {
        // Job i touches its own elements of jobs and files, and neither vector changes while the
        // workers run.
        const auto at = static_cast<std::size_t>(i);
        std::unique_ptr<CztImageT<CztColor>> image = MakeFileThumbnail(jobs[at]);
        // An image without pixels counts as failed, so PhotoTexture goes on to the whole photo.
        if (image && image->GetWidth() <= 0) {
            image.reset();
        }
        if (image) {
            CdvThumbnailCache::WriteThumbnailFile(*image, files[at]);
        }
        return image;
    });
    QGuiApplication::restoreOverrideCursor();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A job that was tried and failed is kept as a null entry, which tells PhotoTexture not to
        // repeat the reduced decode. One that was not tried gets no entry and takes the usual way
        // through MakeThumbnail.
        if (made[i].tried) {
            m_mapMadeThumbnails[ids[i]] = std::move(made[i].image);
        }
    }
}

// A name kept here is not enough: the port must still know it, otherwise the texture is made
// again.
bool CdvThumbnailsView::HasLiveTexture(std::int32_t id) const {
    CztQglPort* port = m_host.GlPort();
    const auto known = m_mapTextures.find(id);
    return port != nullptr && known != m_mapTextures.end() && known->second.name != 0 &&
           port->IsTexture(known->second.name);
}

// Returns the photo's texture, made on first use, or 0 when the placeholder has to do. The
// thumbnail comes from the pictures just prepared, else from MakeThumbnail, which asks memory,
// then the file, then the photo.
std::uint32_t CdvThumbnailsView::PhotoTexture(CztShot& shot) {
    CztQglPort* port = m_host.GlPort();
    if (port == nullptr) {
        return 0;
    }
    if (HasLiveTexture(shot.m_nId)) {
        return m_mapTextures[shot.m_nId].name;
    }
    if (m_setUnreadable.count(shot.m_nId) != 0) {
        return 0;
    }
    CztImageT<CztColor>* thumbnail = nullptr;
    if (const auto made = m_mapMadeThumbnails.find(shot.m_nId); made != m_mapMadeThumbnails.end()) {
        if (made->second) {
            // The worker wrote its file.
            thumbnail = made->second.release();
            m_cache.KeepThumbnail(thumbnail, shot, true);
        } else {
            // The reduced decode failed in the worker; a null image makes this call resample the
            // whole photo instead.
            thumbnail = StoreMadeThumbnail(m_cache, shot, nullptr);
        }
        // The entry is used up: its image now belongs to the memory cache.
        m_mapMadeThumbnails.erase(made);
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        thumbnail = MakeThumbnail(m_cache, shot);
        QGuiApplication::restoreOverrideCursor();
    }
    if (thumbnail == nullptr) {
        // The placeholder stands for it until the document or its photos change.
        m_setUnreadable.insert(shot.m_nId);
        return 0;
    }
    // The port rebuilds from the image it was given: it keeps a copy of its own, as the memory cache
    // may evict the thumbnail once it is unlocked.
    Texture& texture = m_mapTextures[shot.m_nId];
    ReleaseTexture(texture);
    texture.image.reset(thumbnail->Clone());
    // Each way above hands the thumbnail over locked. The lock is given back only once the copy
    // exists, and without this call the entry would stay locked in the cache.
    m_cache.MemoryCache().UnlockObject(thumbnail);
    texture.name = port->CreateTextureFromImage(texture.image.get(), 0, 1, 0);
    // The scene's image loader is told of a valid name only. After a failure the photo is not
    // marked unreadable, so the next draw tries again.
    if (texture.name != 0) {
        CsgImageLoader::Instance().SetThumbnailTexture(static_cast<std::uint32_t>(shot.m_nId), texture.name);
    }
    return texture.name;
}

// One texture shared by photos and key frames without a picture, made on first use and again when
// the port no longer knows it.
std::uint32_t CdvThumbnailsView::PlaceholderTexture() {
    CztQglPort* port = m_host.GlPort();
    if (port == nullptr) {
        return 0;
    }
    if (m_noIcon.name != 0 && port->IsTexture(m_noIcon.name)) {
        return m_noIcon.name;
    }
    // A dark grey picture with a lighter cross stands for a photo without thumbnail.
    auto image = std::make_unique<CztImageT<CztColor>>(32, 32, true);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The two diagonals of the 32 x 32 picture: in row 3 the lighter pixels are 3 and 28.
            const bool cross = x == y || x == 31 - y;
            image->GetRow(y)[x] = cross ? CztColor{150, 150, 150} : CztColor{60, 60, 60};
        }
    }
    // Releasing also drops the record's image, so the new one is stored after it.
    ReleaseTexture(m_noIcon);
    m_noIcon.image = std::move(image);
    m_noIcon.name = port->CreateTextureFromImage(m_noIcon.image.get(), 0, 1, 0);
    return m_noIcon.name;
}

void CdvThumbnailsView::DrawPhotoItem(CztShot& shot, int x, bool pick) {
    const auto [w, h] = m_mapItemSizes[shot.m_nId];
    if (pick) {
        // One pixel wider than the drawn frame, so it meets the next item's rectangle and the row
        // has no gap between photos.
        NameRect(shot.m_nId, x, 10, w + 9, h + 8);
        return;
    }
    const std::uint32_t thumbnail = PhotoTexture(shot);
    // State 1 is taken as located here, the same test as filter 1 in VisibleShots.
    const int cameraState = m_host.CameraState(shot);
    const bool located = cameraState == 1;
    const bool marked = ContainsShot(shot.m_nId);
    const bool hovered = m_nHoverShot == shot.m_nId;
    const double fx = x;
    const double fy = 10;
    const double fw = w + 8;
    const double fh = h + 8;
    int inner[3] = {255, 255, 255};
    // The first case that fits decides the frame: marks on photos that are not located outrank
    // hovering, hovering outranks marks on located photos, and the plain frames come last.
    if (marked && !m_bMarkedLocated) {
        Colour(170, 170, 20);
        FillRect(fx, fy, fw, fh / 2);
        Colour(255, 255, 90);
        FillRect(fx, fy + fh / 2, fw, fh / 2);
        inner[2] = 0;
    } else if (hovered && located) {
        Colour(210, 237, 251);
        FillRect(fx, fy, fw, fh);
    } else if (hovered) {
        Colour(200, 200, 91);
        FillRect(fx, fy, fw, fh);
        inner[2] = 0;
    } else if (marked) {
        Colour(174, 222, 248);
        FillRect(fx, fy, fw, fh / 2);
        Colour(231, 246, 253);
        FillRect(fx, fy + fh / 2, fw, fh / 2);
        Colour(1, 103, 204);
        StrokeRect(fx + 1, fy + 1, fw - 2, fh - 2);
    } else if (located) {
        const int bottom[4] = {20, 20, 20, 240};
        const int top[4] = {81, 81, 81, 255};
        GradientRect(fx, fy, fw, fh, bottom, top);
    } else {
        Colour(135, 135, 110);
        FillRect(fx, fy, fw, fh);
        inner[0] = 203;
        inner[1] = 152;
        inner[2] = 0;
    }
    Colour(inner[0], inner[1], inner[2]);
    StrokeRect(fx + 3, fy + 3, w + 2, h + 2);

    // The picture, dimmed when the photo is not located.
    const double px = x + 4;
    const double py = 14;
    const std::uint32_t texture = thumbnail != 0 ? thumbnail : PlaceholderTexture();
    CztQglPort* port = m_host.GlPort();
    // When there is no texture or it cannot be bound, a plain grey area of the same size takes the
    // picture's place.
    if (texture != 0 && port && port->BindTextureFull(texture, GL_MODULATE, GL_CLAMP, GL_NEAREST)) {
        glEnable(GL_TEXTURE_2D);
        // GL_MODULATE multiplies the texture by this colour, so 100 of 255 leaves about 39 percent
        // of the brightness.
        const int level = located ? 255 : 100;
        Colour(level, level, level);
        // Our images lie bottom-up, as GL takes them: texture row 0 is the picture's bottom row.
        glBegin(GL_QUADS);
        glTexCoord2d(0, 0);
        glVertex2d(px, py);
        glTexCoord2d(1, 0);
        glVertex2d(px + w, py);
        glTexCoord2d(1, 1);
        glVertex2d(px + w, py + h);
        glTexCoord2d(0, 1);
        glVertex2d(px, py + h);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    } else {
        Colour(60, 60, 60);
        FillRect(px, py, w, h);
    }
    if (thumbnail != 0) {
        // Confines the overlay to the picture. glScissor takes window pixels, which equal the
        // strip's coordinates because its viewport starts at (0, 0). Switched off again
        // afterwards, so that the marks and the next items are not cut.
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(px), static_cast<GLint>(py), static_cast<GLsizei>(w),
                  static_cast<GLsizei>(h));
        m_host.DrawShotOverlay(static_cast<int>(px), static_cast<int>(py), static_cast<int>(w),
                               static_cast<int>(h), shot);
        glDisable(GL_SCISSOR_TEST);
    }

    const double right = px + w;
    const double top = py + h;
    // One mark at most goes into the top right corner: the padlock outranks the others, and a
    // photo with flag 2 gets the square instead of the warning even when it is not located.
    if (located && m_host.IsPhotoLocked() && m_nViewShot == shot.m_nId) {
        // The photo-lock mark: a small padlock.
        Colour(255, 255, 255);
        FillRect(right - 12, top - 12, 9, 7);
        glBegin(GL_LINE_STRIP);
        ArcVertices(right - 7.5, top - 5, 3, 0, M_PI);
        glEnd();
    } else if (!located && (shot.m_nManualStitchFlags & 2) == 0) {
        // Warning triangle with an exclamation mark.
        glBegin(GL_TRIANGLES);
        Colour(208, 162, 0);
        glVertex2d(right - 16, top - 15);
        glVertex2d(right - 2, top - 15);
        Colour(246, 237, 0);
        glVertex2d(right - 9, top - 2);
        glEnd();
        Colour(0, 0, 0);
        glBegin(GL_LINE_LOOP);
        glVertex2d(right - 16, top - 15);
        glVertex2d(right - 2, top - 15);
        glVertex2d(right - 9, top - 2);
        glEnd();
        FillRect(right - 10, top - 10, 2, 5);
        FillRect(right - 10, top - 13, 2, 2);
    } else if ((shot.m_nManualStitchFlags & 2) != 0) {
        // Placed by manual stitch: a hollow square.
        Colour(255, 255, 255);
        StrokeRect(right - 12, top - 12, 10, 10);
    }
    const int stitch = StitchState(shot.m_nId);
    // A ring with a plus in the top left corner, yellow for state 1 and green for state 2; state 0
    // shows none.
    if (stitch == 1 || stitch == 2) {
        const double cx = px + 11;
        const double cy = top - 11;
        if (stitch == 1) {
            Colour(255, 255, 0, 160);
        } else {
            Colour(0, 255, 0, 160);
        }
        glBegin(GL_TRIANGLE_STRIP);
        // Inner and outer points at radii 6 and 10 alternate in one strip. Running a step past the
        // full circle closes the ring.
        for (double t = 0; t <= 2 * M_PI + 0.05; t += 0.05) {
            glVertex2d(cx + 6 * std::cos(t), cy + 6 * std::sin(t));
            glVertex2d(cx + 10 * std::cos(t), cy + 10 * std::sin(t));
        }
        glEnd();
        glLineWidth(2.0f);
        glBegin(GL_LINES);
        glVertex2d(cx - 4.8, cy);
        glVertex2d(cx + 4.8, cy);
        glVertex2d(cx, cy - 4.8);
        glVertex2d(cx, cy + 4.8);
        glEnd();
        // The frames of the following items rely on the one pixel width.
        glLineWidth(1.0f);
    }
}

void CdvThumbnailsView::DrawScrollControls(bool pick) {
    const int top = RowTop();
    const int visible = VisibleWidth();
    // An empty row counts as one pixel, which keeps the divisions below defined.
    const double content = std::max(1, m_nContentWidth);
    // The thumb's share of the track is the visible share of the row. With 900 visible and a
    // content of 1800 it is 450 wide; at scroll 16 it starts at 16, and at the far end, -884, at
    // 466, so that it ends at 916, where the track does.
    m_nThumbWidth = static_cast<int>(std::min<double>(visible, double(visible) * visible / content));
    const double thumbX = 16 + (16.0 - m_nScroll) * visible / content;
    if (pick) {
        // The track on either side of the thumb has a name of its own, so a click there can be
        // told from a grab of the thumb.
        NameRect(kTrackLeft, 16, 1, thumbX - 16, 12);
        NameRect(kTrackRight, thumbX + m_nThumbWidth, 1, m_nWidth - 16 - thumbX - m_nThumbWidth, 12);
        NameRect(kThumb, thumbX, 1, m_nThumbWidth, 12);
        NameRect(kScrollLeft, 0, 0, 15, top - 1);
        NameRect(kScrollRight, m_nWidth - 15, 0, 15, top - 1);
        return;
    }
    // These are ClampScroll's bounds again: an arrow is bright while the scroll can still move its
    // way, and a dimmed arrow does not light up under the mouse.
    const bool canLeft = m_nScroll < 16;
    const bool canRight = m_nScroll + m_nContentWidth + 15 > m_nWidth;
    for (const auto& [name, x, left, can] : {std::tuple{kScrollLeft, 0, true, canLeft},
                                             std::tuple{kScrollRight, m_nWidth - 15, false, canRight}}) {
        const bool hot = m_nHotId == name && can;
        Colour(hot ? 90 : 64, hot ? 90 : 64, hot ? 90 : 64);
        FillRect(x, 0, 15, top - 1);
        const int shade = can ? 255 : 150;
        Colour(shade, shade, shade);
        const double shift = m_nPressedId == name ? 1 : 0;
        Arrow(x + 7.5 + shift, top / 2.0 - shift, left, 4);
    }
    Colour(30, 30, 30);
    FillRect(16, 1, m_nWidth - 32, 12);
    const bool hot = m_nHotId == kThumb || m_nPressedId == kThumb;
    const int low[4] = {hot ? 113 : 75, hot ? 113 : 75, hot ? 113 : 75, 255};
    const int high[4] = {hot ? 201 : 130, hot ? 201 : 130, hot ? 201 : 130, 255};
    GradientRect(thumbX, 3, m_nThumbWidth, 8, low, high);
    Colour(0, 0, 0);
    StrokeRect(thumbX, 3, m_nThumbWidth, 8);
}

// ---- Animation-path row ----

bool CdvThumbnailsView::IsKeyName(std::int32_t name, int part) const {
    // Rebuild gives each key three names in a row: part 0 is the picture, 1 the duration, 2 the
    // delete cross. kFirstKeyItem + 4 is thus the second key's duration. Names from m_nNextItemId
    // on are not in use.
    if (name < kFirstKeyItem || static_cast<std::uint32_t>(name) >= m_nNextItemId) {
        return false;
    }
    return (name - kFirstKeyItem) % 3 == part;
}

// Makes the row's items anew from the animation path. Names are given by position, starting again
// at kFirstKeyItem, so after a change of the path the same name may stand for another key.
void CdvThumbnailsView::Rebuild() {
    m_mapKeyItems.clear();
    m_nNextItemId = kFirstKeyItem;
    CztAnimationKernel* animation = m_host.Animation();
    const int count = animation ? animation->KeyFrameCount() : 0;
    for (int n = 0; n < count; ++n) {
        const double t = animation->KeyTime(n);
        const bool last = n + 1 == count;
        const double next = last ? t + 2000 : animation->KeyTime(n + 1);
        CztKeyFrame* key = animation->FindKeyFrameAtTime(t);
        // A time without a key uses up no names, so the names stay consecutive in threes as
        // IsKeyName expects.
        if (key == nullptr) {
            continue;
        }
        CdvKeyFrameItem item;
        item.key = key;
        item.picture = m_nNextItemId;
        item.duration = m_nNextItemId + 1;
        item.remove = m_nNextItemId + 2;
        // The duration is the time to the next key: keys at 0, 1500 and 4000 ms get 1500, 2500 and
        // 0. The last key's 0 also keeps the time marker out of it.
        item.durationMs = last ? 0.0 : next - t;
        m_nNextItemId += 3;
        m_mapKeyItems[static_cast<std::uint32_t>(key->m_nId)] = item;
    }
    // With no items left, a pressed name could not refer to a key any more.
    if (m_mapKeyItems.empty()) {
        m_nPressedId = -1;
    }
    ClampKeyRowScroll(false);
}

// The map is ordered by key id, not by the path; sorting by the picture's name restores the order
// in which Rebuild numbered the keys.
std::vector<CdvThumbnailsView::CdvKeyFrameItem> CdvThumbnailsView::KeyItems() const {
    std::vector<CdvKeyFrameItem> items;
    for (const auto& [id, item] : m_mapKeyItems) {
        items.push_back(item);
    }
    std::sort(items.begin(), items.end(),
              [](const CdvKeyFrameItem& a, const CdvKeyFrameItem& b) { return a.picture < b.picture; });
    return items;
}

// Keeps the key row within its ends as ClampScroll does the photos. With toEnd it jumps to the end
// instead, so that the last key and the create button show, but only if the row is wider than the
// view.
void CdvThumbnailsView::ClampKeyRowScroll(bool toEnd) {
    const int n = static_cast<int>(m_mapKeyItems.size());
    if (n == 0) {
        m_nKeyScroll = 14;
    }
    // The last key adds 78 pixels instead of a full pitch, the same offset at which
    // DrawKeyFrameRow puts the create button, whose width follows.
    const int content = (n - 1) * kKeyPitch + 4 + 62 + 2 + 10 + m_nCreateButtonWidth;
    // At this scroll the row ends 11 before the right edge, where the right scroll button begins:
    // content 1500 in a width of 1000 gives -511.
    const int limit = m_nWidth - content - 11;
    if (toEnd) {
        if (m_nWidth - 24 < content) {
            m_nKeyScroll = limit;
        }
        return;
    }
    if (m_nKeyScroll > 12) {
        m_nKeyScroll = 12;
    }
    if (limit > m_nKeyScroll) {
        m_nKeyScroll = m_nWidth - 24 < content ? limit : 12;
    }
}

void CdvThumbnailsView::ScrollKeyRow(int dx) {
    m_nKeyScroll += dx;
    ClampKeyRowScroll(false);
}

// Opens the row, and does nothing when it is open, so the tool is not selected twice. The items
// are made before the first draw of the row needs them.
void CdvThumbnailsView::ShowAnimationRow() {
    if (m_nRowHeight > 0) {
        return;
    }
    m_host.SelectAnimationTool();
    m_nRowHeight = 50;
    Rebuild();
    UpdateStripHeight();
}

// Closing also goes back to the default tool, whereas CloseAnimationRow leaves the tool alone. The
// row opens only when the host has pixel buffers; otherwise nothing changes.
void CdvThumbnailsView::ToggleAnimationRow() {
    if (m_nRowHeight > 0) {
        m_host.SelectDefaultTool();
        m_nRowHeight = 0;
    } else if (m_host.HasPixelBuffers()) {
        ShowAnimationRow();
    }
    UpdateStripHeight();
}

void CdvThumbnailsView::CloseAnimationRow() {
    m_nRowHeight = 0;
    UpdateStripHeight();
}

// True when there is nothing to render.
bool CdvThumbnailsView::RenderKeyFrameImages() {
    CztAnimationKernel* animation = m_host.Animation();
    if (animation == nullptr || animation->KeyFrameCount() == 0) {
        return true;
    }
    bool rendered = true;
    for (const CdvKeyFrameItem& item : KeyItems()) {
        // The call stands before the &&, so the remaining keys are rendered even after one has
        // failed.
        rendered = RenderKeyFrameImage(*item.key) && rendered;
    }
    return rendered;
}

bool CdvThumbnailsView::RenderKeyFrameImage(CztKeyFrame& key) {
    // A new picture cuts a running message short.
    m_nMessageAlpha = 0;
    StopTimer(kMessageTimer);
    StopTimer(kFadeTimer);
    // 62 is the width a picture has in the row. While the row is closed its open height of 50 is
    // used, so the picture fits when it opens.
    return m_host.RenderKeyFrame(key, 62, m_nRowHeight > 0 ? m_nRowHeight : 50);
}

void CdvThumbnailsView::RefreshKeyFrame(CztKeyFrame& key) {
    RenderKeyFrameImage(key);
    Rebuild();
}

// Replaces the key's picture by a copy of the given image. The copy is what the port rebuilds from
// and what is flipped below, so the caller's image stays unchanged. Without a port nothing is
// stored.
void CdvThumbnailsView::SetKeyFrameImage(CztKeyFrame& key, const CztImage& image) {
    CztQglPort* port = m_host.GlPort();
    if (port == nullptr) {
        return;
    }
    Texture& texture = m_mapKeyTextures[static_cast<std::uint32_t>(key.m_nId)];
    ReleaseTexture(texture);
    texture.image.reset(static_cast<CztImage*>(image.Clone()));
    // The renderer hands the picture bottom row first; the port takes rows top first, as the photos'
    // thumbnails have them.
    texture.image->FlipRows();
    texture.name = port->CreateTextureFromImage(texture.image.get(), 0, 1, 0);
}

// The image still belongs to this view and lasts until the key gets a new picture or the textures
// are released; null for a key without a picture.
const CztImage* CdvThumbnailsView::KeyFrameImage(const CztKeyFrame& key) const {
    const auto found = m_mapKeyTextures.find(static_cast<std::uint32_t>(key.m_nId));
    return found == m_mapKeyTextures.end() ? nullptr : found->second.image.get();
}

// The items go with the pictures, so the row is empty until Rebuild runs again.
void CdvThumbnailsView::ReleaseKeyFrameTextures() {
    for (auto& [id, texture] : m_mapKeyTextures) {
        ReleaseTexture(texture);
    }
    m_mapKeyTextures.clear();
    m_mapKeyItems.clear();
}

// m_nCurrentItem holds a picture's name, not a key id. Since names follow positions, after Rebuild
// it means the key that now stands in that place; null when no item has the name.
CztKeyFrame* CdvThumbnailsView::CurrentItem() const {
    for (const auto& [id, item] : m_mapKeyItems) {
        if (static_cast<std::int32_t>(item.picture) == m_nCurrentItem) {
            return item.key;
        }
    }
    return nullptr;
}

// A null key, or one that is not in the row, leaves the current item as it was.
void CdvThumbnailsView::SetCurrentKeyFrame(const CztKeyFrame* key) {
    if (key == nullptr) {
        return;
    }
    const auto it = m_mapKeyItems.find(static_cast<std::uint32_t>(key->m_nId));
    if (it != m_mapKeyItems.end()) {
        m_nCurrentItem = static_cast<std::int32_t>(it->second.picture);
    }
}

double CdvThumbnailsView::CurrentKeyTime() const {
    const CztKeyFrame* key = CurrentItem();
    return key ? key->m_dTime : 0.0;
}

// -1 unless the strip is expanded, its animation row open and a key current, so a hidden row
// reports no key.
int CdvThumbnailsView::CurrentKeyIndex() const {
    CztAnimationKernel* animation = m_host.Animation();
    const CztKeyFrame* key = CurrentItem();
    if (!m_bExpanded || m_nRowHeight == 0 || animation == nullptr || key == nullptr) {
        return -1;
    }
    return animation->KeyIndexAtTime(key->m_dTime);
}

// Compares with the delete cross's name alone: the mouse over the rest of the picture gives null.
CztKeyFrame* CdvThumbnailsView::HotKeyFrame() const {
    for (const auto& [id, item] : m_mapKeyItems) {
        if (static_cast<std::int32_t>(item.remove) == m_nHotId) {
            return item.key;
        }
    }
    return nullptr;
}

double CdvThumbnailsView::HotKeyTime() const {
    const CztKeyFrame* key = HotKeyFrame();
    return key ? key->m_dTime : 0.0;
}

// Index of the key whose picture is under the mouse; the delete cross counts as part of it only
// with includeDelete. -1 while the row is hidden.
int CdvThumbnailsView::HotKeyIndex(bool includeDelete) const {
    CztAnimationKernel* animation = m_host.Animation();
    if (!m_bExpanded || m_nRowHeight == 0 || animation == nullptr) {
        return -1;
    }
    for (const auto& [id, item] : m_mapKeyItems) {
        if (static_cast<std::int32_t>(item.picture) == m_nHotId ||
            (includeDelete && static_cast<std::int32_t>(item.remove) == m_nHotId)) {
            return animation->KeyIndexAtTime(item.key->m_dTime);
        }
    }
    return -1;
}

// Sets the hot name as if the mouse were over the key's picture, so the row draws it highlighted.
// -1 or a hidden row clears it; an index without an item leaves it unchanged.
void CdvThumbnailsView::HighlightKeyFrame(int index) {
    CztAnimationKernel* animation = m_host.Animation();
    if (index == -1 || m_nRowHeight == 0 || !m_bExpanded || animation == nullptr) {
        m_nHotId = 0;
        return;
    }
    for (const auto& [id, item] : m_mapKeyItems) {
        if (animation->KeyIndexAtTime(item.key->m_dTime) == index) {
            m_nHotId = static_cast<std::int32_t>(item.picture);
            return;
        }
    }
}

// Expects the name of a duration box; other names give 0, as in KeyDurationOfItem.
double CdvThumbnailsView::KeyTimeOfItem(std::int32_t name) const {
    for (const auto& [id, item] : m_mapKeyItems) {
        if (static_cast<std::int32_t>(item.duration) == name) {
            return item.key->m_dTime;
        }
    }
    return 0.0;
}

double CdvThumbnailsView::KeyDurationOfItem(std::int32_t name) const {
    for (const auto& [id, item] : m_mapKeyItems) {
        if (static_cast<std::int32_t>(item.duration) == name) {
            return item.durationMs;
        }
    }
    return 0.0;
}

// From the first call on, DrawKeyFrameRow shows the time marker.
void CdvThumbnailsView::SetCurrentTime(double ms) {
    m_dCurrentTime = ms;
    m_bCurrentTimeSet = true;
}

// m_nMarkerX comes from the last draw, so the row follows one draw behind the time. At width 1000
// a marker at 1100 scrolls the row by 14 - 1100 = -1086, which brings it to the left end unless
// the row's limit stops it earlier.
void CdvThumbnailsView::FollowCurrentTime(double ms) {
    SetCurrentTime(ms);
    if (m_nMarkerX < 14 || m_nMarkerX > m_nWidth - 14) {
        ScrollKeyRow(14 - m_nMarkerX);
    }
}

void CdvThumbnailsView::DrawKeyFrameRow(bool pick) {
    if (m_nRowHeight <= 0) {
        return;
    }
    const double y0 = RowTop() + 1;
    const double rowHeight = m_nRowHeight;
    const QFont font = QGuiApplication::font();
    // Measured here for ClampKeyRowScroll, which counts the button as part of the row's width.
    m_nCreateButtonWidth = std::max(TextWidth(QStringLiteral("Create frame"), font),
                                    TextWidth(QStringLiteral("from current view"), font)) +
                           4;
    if (pick) {
        NameRect(kKeyRow, 0, y0, m_nWidth, rowHeight);
    } else {
        Colour(25, 25, 25, 240);
        FillRect(0, y0, m_nWidth, rowHeight);
    }
    const std::vector<CdvKeyFrameItem> items = KeyItems();
    const double pictureY = y0 + 4;
    const double pictureH = rowHeight - 8;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CdvKeyFrameItem& item = items[i];
        const double x = m_nKeyScroll + kKeyPitch * static_cast<double>(i);
        // An item wholly outside the view is skipped but keeps its place, as x comes from its
        // index.
        if (x + kKeyPitch < 0 || x > m_nWidth) {
            continue;
        }
        const bool last = i + 1 == items.size();
        if (pick) {
            NameRect(static_cast<std::int32_t>(item.picture), x + 2, pictureY, 62, pictureH);
            if (!last) {
                NameRect(static_cast<std::int32_t>(item.duration), x + 69, y0 + (rowHeight - 20) / 2, 33, 20);
            }
            // The cross can be hit only while its key is hot, as it is drawn only then. Its own
            // name counts as hot too, otherwise it would vanish when the mouse reaches it. Named
            // after the picture, it wins over it.
            if (m_nHotId == static_cast<std::int32_t>(item.picture) ||
                m_nHotId == static_cast<std::int32_t>(item.remove)) {
                NameRect(static_cast<std::int32_t>(item.remove), x + 52, pictureY + pictureH - 13, 12, 12);
            }
            continue;
        }
        const auto texture = m_mapKeyTextures.find(static_cast<std::uint32_t>(item.key->m_nId));
        CztQglPort* port = m_host.GlPort();
        // A key that was not rendered yet shows the photos' placeholder; the plain green area
        // below is for a texture that is missing or cannot be bound.
        const std::uint32_t name =
            texture != m_mapKeyTextures.end() ? texture->second.name : PlaceholderTexture();
        if (name != 0 && port && port->BindTextureFull(name, GL_MODULATE, GL_CLAMP, GL_LINEAR)) {
            glEnable(GL_TEXTURE_2D);
            Colour(255, 255, 255);
            glBegin(GL_QUADS);
            glTexCoord2d(0, 0);
            glVertex2d(x + 2, pictureY);
            glTexCoord2d(1, 0);
            glVertex2d(x + 64, pictureY);
            glTexCoord2d(1, 1);
            glVertex2d(x + 64, pictureY + pictureH);
            glTexCoord2d(0, 1);
            glVertex2d(x + 2, pictureY + pictureH);
            glEnd();
            glDisable(GL_TEXTURE_2D);
        } else {
            Colour(155, 250, 120);
            FillRect(x + 2, pictureY, 62, pictureH);
        }
        const auto picture = static_cast<std::int32_t>(item.picture);
        const auto remove = static_cast<std::int32_t>(item.remove);
        // The pressed or current key outranks the hot one, so it keeps its frame while the mouse
        // passes over.
        if (m_nPressedId == picture || m_nCurrentItem == picture) {
            Colour(0, 203, 203);
        } else if (m_nHotId == picture || m_nHotId == remove) {
            Colour(255, 255, 255);
        } else {
            Colour(0, 0, 0);
        }
        StrokeRect(x + 2, pictureY, 62, pictureH);
        if (m_nHotId == picture || m_nHotId == remove) {
            const double down = m_nPressedId == remove ? 1 : 0;
            Colour(255, 255, 255, m_nHotId == remove ? 200 : 100);
            FillRect(x + 51.5, pictureY + pictureH - 13.5 - down, 13, 13);
            Colour(200, 0, 0, m_nHotId == remove ? 255 : 160);
            glBegin(GL_LINES);
            glVertex2d(x + 54, pictureY + pictureH - 11 - down);
            glVertex2d(x + 62, pictureY + pictureH - 3 - down);
            glVertex2d(x + 54, pictureY + pictureH - 3 - down);
            glVertex2d(x + 62, pictureY + pictureH - 11 - down);
            glEnd();
        }
        if (!last) {
            const double by = y0 + (rowHeight - 19) / 2;
            Colour(51, 51, 51);
            FillRect(x + 69, by, 32, 19);
            const auto duration = static_cast<std::int32_t>(item.duration);
            if (m_nHotId == duration || m_nPressedId == duration) {
                Colour(255, 255, 255);
            } else {
                Colour(0, 0, 0);
            }
            StrokeRect(x + 69, by, 33, 20);
            // Six significant digits without trailing zeros: 1500 ms reads "1.5s" and 2000 ms
            // "2s".
            const QString text = QString::number(item.durationMs / 1000.0, 'g', 6) + QStringLiteral("s");
            const int shift = m_nPressedId == duration ? 1 : 0;
            const int textInset = (32 - TextWidth(text, font)) / 2;
            DrawTextAt(text, font, QColor(140, 146, 155), static_cast<int>(x + 69 + textInset) + shift,
                       static_cast<int>(by) + 2 - shift);
        }
        // The end is excluded, so at a key's own time the marker belongs to that key and not to
        // the one before. A duration of 0 never passes, which also keeps the division below
        // defined.
        if (m_bCurrentTimeSet && item.key->m_dTime <= m_dCurrentTime &&
            m_dCurrentTime < item.key->m_dTime + item.durationMs) {
            m_nMarkerX =
                static_cast<int>(x + 2 + kKeyPitch * (m_dCurrentTime - item.key->m_dTime) / item.durationMs);
            Colour(255, 255, 255);
            FillRect(m_nMarkerX - 1, y0, 3, rowHeight);
            Colour(155, 155, 155);
            FillRect(m_nMarkerX + 2, y0, 1, rowHeight);
        }
    }
    // The create buttons after the last key.
    const double boxY = y0;
    // With keys the button follows the last picture. Without them it moves right, to leave room
    // for the default path's button at 14.
    double createX = items.empty() ? m_nKeyScroll + m_nCreateButtonWidth + 18
                                   : m_nKeyScroll + kKeyPitch * static_cast<double>(items.size() - 1) + 78;
    // Names or draws one create button from the same box, so both modes agree; the two lines of
    // text are centred in its 95 pixels.
    auto button = [&](std::int32_t name, double x, const QString& first, const QString& second) {
        if (pick) {
            NameRect(name, x, boxY, 95, 50);
            return;
        }
        if (m_nHotId == name) {
            Colour(140, 146, 155);
            StrokeRect(x, boxY, 95, 50);
        }
        const QColor grey(140, 146, 155);
        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
        DrawTextAt(first, font, grey, static_cast<int>(x + (95 - TextWidth(first, font)) / 2),
                   static_cast<int>(boxY) + 26);
        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels, as the view lays them out
        DrawTextAt(second, font, grey, static_cast<int>(x + (95 - TextWidth(second, font)) / 2),
                   static_cast<int>(boxY) + 8);
    };
    // Offered for an empty path only, at a fixed place that does not scroll.
    if (items.empty()) {
        button(kCreateDefault, 14, QStringLiteral("Create default"), QStringLiteral("animation path"));
    }
    button(kCreateFrame, createX, QStringLiteral("Create frame"), QStringLiteral("from current view"));
    for (const auto& [name, x, left] :
         {std::tuple{kKeyScrollLeft, 0, true}, std::tuple{kKeyScrollRight, m_nWidth - 11, false}}) {
        // The scroll buttons come last, so they cover items that reach under them and win the pick
        // there.
        if (pick) {
            NameRect(name, x, y0, 11, rowHeight);
            continue;
        }
        const int shade = m_nHotId == name ? 90 : 64;
        Colour(shade, shade, shade);
        FillRect(x, y0, 11, rowHeight);
        Colour(255, 255, 255);
        const double shift = m_nPressedId == name ? 1 : 0;
        Arrow(x + 5.5 + shift, y0 + rowHeight / 2 - shift, left, 4);
    }
}

// ---- Message bubble ----

void CdvThumbnailsView::ShowMessage(const QString& text, const QString& text2, bool emphasis, int periodMs) {
    // Both timers stop first, so that the fade of an earlier message does not dim the new one.
    StopTimer(kFadeTimer);
    StopTimer(kMessageTimer);
    // The two parts are drawn one after the other in their own colours; the space goes into the
    // first, so measuring it gives the start of the second.
    m_strMessage = text2.isEmpty() ? text : text + QLatin1Char(' ');
    m_strMessage2 = text2;
    m_bMessageEmphasis = emphasis;
    m_nMessageAlpha = 255;
    StartTimer(kMessageTimer, periodMs == 0 ? 1500 : periodMs, true);
}

void CdvThumbnailsView::ShowStitchHint(std::int32_t id) {
    // -1 takes the message away at once, without a fade.
    if (id == -1) {
        m_nMessageAlpha = 0;
        StopTimer(kMessageTimer);
        StopTimer(kFadeTimer);
        return;
    }
    m_nMessageAlpha = 255;
    CztDatabase* database = m_host.Database();
    CztShot* shot = database ? database->GetShot(id) : nullptr;
    if (shot != nullptr && shot->m_bImageFound) {
        // For a photo IMG_01.jpg the message reads "IMG_01: Double-click to stitch".
        ShowMessage(CdvThumbnailCache::BaseName(QString::fromStdU16String(shot->GetImagePath().Text())) +
                        QStringLiteral(":"),
                    QStringLiteral("Double-click to stitch"), true, 0);
    }
}

// Carries out the step of whichever timer is running. OnTimer goes by the elapsed time, so extra
// calls do not make the fade any faster.
void CdvThumbnailsView::UpdateMessageFade() {
    if (m_nMessageAlpha <= 0) {
        return;
    }
    if (HasTimer(kMessageTimer)) {
        OnTimer(kMessageTimer);
    } else if (HasTimer(kFadeTimer)) {
        OnTimer(kFadeTimer);
    }
}

void CdvThumbnailsView::OnTimer(int id) {
    if (id == kMessageTimer) {
        // First stage: the message stays fully visible until 1500 ms have passed, then the fade
        // timer takes over. The HasTimer checks ignore a tick of a timer that was stopped
        // meanwhile.
        if (HasTimer(kMessageTimer) && GetElapsed(kMessageTimer) >= 1500.0) {
            StopTimer(kMessageTimer);
            StartTimer(kFadeTimer, 70, true);
        }
    } else if (id == kFadeTimer && HasTimer(kFadeTimer)) {
        // The alpha comes from the elapsed time, not from the number of ticks, so late or missed
        // ticks do not lengthen the fade.
        m_nMessageAlpha = FadeAlpha(GetElapsed(kFadeTimer));
        if (m_nMessageAlpha <= 0) {
            m_nMessageAlpha = 0;
            StopTimer(kFadeTimer);
        }
        // Also after the last step, so that the view is drawn once more without the message.
        m_host.Repaint();
    }
}

void CdvThumbnailsView::DrawMessage() {
    const QFont font = BubbleFont();
    const QFontMetrics metrics(font);
    const QString text = m_strMessage + m_strMessage2;
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    GLint viewport[4];
    // DrawOrPick has restored the view's viewport by now; a projection of its size makes the
    // coordinates below pixels of the whole view.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The text is centred in a box as wide as the view, 30 high, from 15 above the strip.
    const double boxY = m_nHeight + 15;
    const double textX = (viewport[2] - textWidth) / 2.0;
    const double textY = boxY + (30 - textHeight) / 2.0;
    // A text 20 high gives a bubble 28 high with ends of radius 14, starting 5 below the text.
    const double bubbleH = textHeight * 1.4;
    const double bubbleY = textY - textHeight / 4.0;
    const double radius = bubbleH / 2;
    // A half circle round the right end of the text, then one round the left; the polygon's own
    // edges join them above and below.
    auto shape = [&](double dx, double dy) {
        glBegin(GL_POLYGON);
        ArcVertices(textX + textWidth + dx, bubbleY + radius + dy, radius, -M_PI / 2, M_PI / 2);
        ArcVertices(textX + dx, bubbleY + radius + dy, radius, M_PI / 2, 3 * M_PI / 2);
        glEnd();
    };
    const double alpha = m_nMessageAlpha / 255.0;
    // The shadow, two pixels to the right and down, is drawn first so that the bubble covers it.
    // It fades with the message.
    Colour(0, 0, 0, static_cast<int>(50 * alpha));
    shape(2, -2);
    // The gradient needs smooth shading, as each vertex gets the grey of its own height.
    glShadeModel(GL_SMOOTH);
    glBegin(GL_POLYGON);
    // The gradient runs from black at the bottom to dark grey at the top.
    for (double t = -M_PI / 2; t <= M_PI / 2 + 1e-9; t += 0.05) {
        const double vy = bubbleY + radius + radius * std::sin(t);
        // Grows from 0 at the bubble's bottom to 50 at its top; half way up it is 25.
        const int level = static_cast<int>(50 * (vy - bubbleY) / bubbleH);
        Colour(level, level, level, static_cast<int>(240 * alpha));
        glVertex2d(textX + textWidth + radius * std::cos(t), vy);
    }
    for (double t = M_PI / 2; t <= 3 * M_PI / 2 + 1e-9; t += 0.05) {
        const double vy = bubbleY + radius + radius * std::sin(t);
        const int level = static_cast<int>(50 * (vy - bubbleY) / bubbleH);
        Colour(level, level, level, static_cast<int>(240 * alpha));
        glVertex2d(textX + radius * std::cos(t), vy);
    }
    glEnd();
    const int a = m_nMessageAlpha;
    // Emphasis brightens the first part and dims the second; without it the second is the brighter
    // one.
    const QColor first = m_bMessageEmphasis ? QColor(255, 255, 255, a) : QColor(180, 180, 180, a);
    const QColor second = m_bMessageEmphasis ? QColor(150, 150, 150, a) : QColor(255, 255, 255, a);
    DrawTextAt(m_strMessage, font, first, static_cast<int>(textX), static_cast<int>(textY));
    if (!m_strMessage2.isEmpty()) {
        // Starts where the first part ends, its trailing space included.
        DrawTextAt(m_strMessage2, font, second,
                   static_cast<int>(textX + metrics.horizontalAdvance(m_strMessage)),
                   static_cast<int>(textY));
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// ---- Notifications ----

void CdvThumbnailsView::OnNotify(CztNotifier& notifier) {
    const int type = notifier.GetTypeId();
    const int code = notifier.GetSubId();
    if (type == kSceneNodes) {
        // -1 matches no filter in use, so the next VisibleShots makes the list anew.
        m_nFilterOfList = -1;
    } else if (type == kShots) {
        m_nFilterOfList = -1;
        // A changed shot may have a readable photo now, so the failed ones are tried again. The
        // list is made at once, which also brings the id range IsShotName tests up to date.
        m_setUnreadable.clear();
        VisibleShots();
    } else if (type == kDatabase) {
        // Textures and stitch states are kept by shot id, and after a change of the document an id
        // may stand for another photo, so both are dropped.
        ReleaseTextures();
        ClearStitchStates();
        m_nFilterOfList = -1;
    } else if (type == kDisplayPreferences && code == 9) {
        const auto* change = dynamic_cast<CztSgPrefsChangeNotifier*>(&notifier);
        // Other display preferences do not touch the pictures; for this one the textures are
        // dropped and made again as the items are drawn.
        if (change && change->m_codes.count(kTexturesPreference) != 0) {
            ReleaseTextures();
        }
    }
}
