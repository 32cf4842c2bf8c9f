// How camera nodes show in the 3D views: the glyph, the outline of the selected camera's photo, the
// lens-corrected photo on the image plane with its texture's life from thumbnail to full photo, and
// the picks of the glyph.
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgImageLoader.h"
#include "scenegraph/sgPhotoTextures.h"
#include "scenegraph/sgPrimitives.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

namespace {

// Vertices along one side of the photo mesh, so 49 cells. The divisor 49.0 in DrawImageGrid is
// this less one, and kImageGridSize must cover the 50 x 50 = 2500 vertices written there; change
// the three together.
constexpr int kGridSide = 50;

// Set while a glyph pick draws, so that the glyph's boxes are filled and hit inside.
bool& PickingFlag() {
    static bool picking = false;
    return picking;
}

// The flag is set for the scope, so that every way out clears it.
class PickingScope {
public:
    PickingScope() { PickingFlag() = true; }
    PickingScope(const PickingScope&) = delete;
    PickingScope& operator=(const PickingScope&) = delete;
    // Clears the flag rather than putting an earlier value back, so scopes must not be nested: the
    // inner one would end picking for the outer.
    ~PickingScope() { PickingFlag() = false; }
};

// The pixel-transfer scales for the scope; they come back however the scope ends.
class PixelScaleScope {
public:
    explicit PixelScaleScope(float scale) {
        glGetFloatv(GL_RED_SCALE, &m_saved[0]);
        glGetFloatv(GL_GREEN_SCALE, &m_saved[1]);
        glGetFloatv(GL_BLUE_SCALE, &m_saved[2]);
        glPixelTransferf(GL_RED_SCALE, scale);
        glPixelTransferf(GL_GREEN_SCALE, scale);
        glPixelTransferf(GL_BLUE_SCALE, scale);
    }
    PixelScaleScope(const PixelScaleScope&) = delete;
    PixelScaleScope& operator=(const PixelScaleScope&) = delete;
    ~PixelScaleScope() {
        glPixelTransferf(GL_RED_SCALE, m_saved[0]);
        glPixelTransferf(GL_GREEN_SCALE, m_saved[1]);
        glPixelTransferf(GL_BLUE_SCALE, m_saved[2]);
    }

private:
    GLfloat m_saved[3] = {1.0f, 1.0f, 1.0f};
};

void SetColour(CsgDrawContext& context, const CsgColor3& colour) {
    if (CoglPort* port = context.GetPort()) {
        port->SetColor(colour);
    } else {
        glColor3ub(colour.red, colour.green, colour.blue);
    }
}

void UnitBox(CsgDrawContext& context, double tx, double ty, double tz, double sx, double sy, double sz) {
    glPushMatrix();
    glTranslated(tx, ty, tz);
    glScaled(sx, sy, sz);
    context.DrawUnitBox(PickingFlag());
    glPopMatrix();
}

// Not owned, and null until Install is called, so callers test for null.
CsgPhotoTextures_Itf*& InstalledPhotoTextures() {
    static CsgPhotoTextures_Itf* textures = nullptr;
    return textures;
}

} // namespace

CsgPhotoTextures_Itf* CsgPhotoTextures_Itf::Installed() { return InstalledPhotoTextures(); }

void CsgPhotoTextures_Itf::Install(CsgPhotoTextures_Itf* textures) { InstalledPhotoTextures() = textures; }

// Shared by drawing and both picks, so that a glyph that is not shown cannot be hit. The camera
// being looked through is left out: its glyph would sit at the eye.
bool CsgCamera::IsDrawnIn(const CsgDrawContext& context) const {
    return context.GetCamera() != this && context.IsShowCameras() && IsFreeOrCalibrated();
}

// The material tells which pass is running: a camera material draws the unselected cameras, a
// selection material the selected ones, so a selected camera is not drawn in both. With another
// material, or null, both casts fail and nothing is drawn, so GetColor below has a material to
// ask.
void CsgCamera::DrawSelf(CsgDrawContext& context, CsgMaterial* material) {
    if (!IsDrawnIn(context)) {
        return;
    }
    CsgColor3 colour;
    if (dynamic_cast<CsgCameraMaterial*>(material) == nullptr || IsSelected()) {
        if (dynamic_cast<CsgSelectionMaterial*>(material) == nullptr || !IsSelected()) {
            return;
        }
        colour = CsgDrawContext::GetSelectionColor();
    } else if (context.GetReferenceCamera() == this) {
        colour = CsgDrawContext::GetCurrentCameraColor();
    } else {
        colour = material->GetColor();
    }
    SetColour(context, colour);
    // PickAtPoint passes the same 40 pixels; a different size here would make the hit area differ
    // from the glyph seen.
    DrawIcon(context, 40.0);
}

// Works in the camera's own coordinates, so the caller must have the world matrix loaded. k is
// taken at the camera's centre for the wanted pixels, which keeps the glyph at one size on screen
// whether it is near or far.
void CsgCamera::DrawIcon(CsgDrawContext& context, double pixels) {
    const double k = context.PixelSizeAt(LocalToWorldPoint({0.0, 0.0, 0.0}), pixels);
    glLineWidth(1.0f);
    glBegin(GL_POINTS);
    glVertex3d(0.0, 0.0, 0.0);
    glEnd();
    glPushMatrix();
    glScaled(k, k, k);
    UnitBox(context, -0.1, 0.0, 0.4, 0.5, 0.3, 0.15);
    UnitBox(context, -0.2, 0.4, 0.4, 0.15, 0.06, 0.15);
    glPushMatrix();
    CsgDrawWireConeFrustum(0.2, 0.3);
    glPopMatrix();
    glPopMatrix();
}

void CsgCamera::DrawSelected(CsgDrawContext& context) {
    // The saved line state also covers DrawImageStencil, which sets a stipple pattern and a 0.5
    // width but saves just the enable flags itself.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    if (context.IsSmoothLines()) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    }
    SetColour(context, CsgDrawContext::GetToolColor());
    glLineWidth(1.0f);
    DrawImageStencil();
    glPopAttrib();
}

void CsgCamera::DrawImageStencil() {
    if (m_nImageWidth <= 0 || m_nImageHeight <= 0) {
        return;
    }
    const double z = -m_dImagePlaneDistance;
    // m_dWindow holds left, right, bottom, top and is used negated. With a window of -2, 2, -1, 1,
    // x0 is 2 and x1 is -2, so u = 0 in DrawImageBorder lands on x1, the left side, and u = 1 on
    // x0.
    const double x0 = -m_dWindow[0];
    const double x1 = -m_dWindow[1];
    const double y0 = -m_dWindow[2];
    const double y1 = -m_dWindow[3];
    glPushAttrib(GL_ENABLE_BIT);
    DrawImageBorder(x0, x1, y0, y1, z);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x00FF);
    glLineWidth(0.5f);
    glBegin(GL_LINES);
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
        glVertex3d(x, y, z);
        glVertex3d(0.0, 0.0, 0.0);
    }
    glEnd();
    glPopAttrib();
}

// Maps a photo position in 0 to 1, with v counted from the bottom, to where the lens correction
// puts it. Pixels count from the top, hence the flip on the way in and out. For a 4000 x 3000
// photo (0.25, 0.25) becomes pixel (1000, 2250); if the lens leaves that alone, (0.25, 0.25) comes
// back. Callers must rule out a zero size.
CztVect2<double> CsgCamera::CorrectedPixel(double u, double v) const {
    const CztVect2<double> raw{u * m_nImageWidth, m_nImageHeight - v * m_nImageHeight};
    CztVect2<double> pixel = raw;
    UndistortPixel(pixel);
    // A lens that sends the pixel nowhere leaves it where the photo has it.
    if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y)) {
        pixel = raw;
    }
    return {pixel.x / m_nImageWidth, (m_nImageHeight - pixel.y) / m_nImageHeight};
}

void CsgCamera::DrawImageBorder(double x0, double x1, double y0, double y1, double z) {
    if (m_nImageWidth <= 0 || m_nImageHeight <= 0) {
        return;
    }
    // Quarter steps round the photo's edge let the strip follow a curved border; the corners alone
    // would draw straight sides. The last point repeats the first to close it.
    static constexpr double kWalk[17][2] = {{0, 0},   {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0},   {1, 0.25},
                                            {1, 0.5}, {1, 0.75}, {1, 1},   {0.75, 1}, {0.5, 1}, {0.25, 1},
                                            {0, 1},   {0, 0.75}, {0, 0.5}, {0, 0.25}, {0, 0}};
    glBegin(GL_LINE_STRIP);
    for (const auto& uv : kWalk) {
        const CztVect2<double> p = CorrectedPixel(uv[0], uv[1]);
        glVertex3d(x1 + p.x * (x0 - x1), y1 + p.y * (y0 - y1), z);
    }
    glEnd();
}

void CsgCamera::DrawImageGrid(double x0, double x1, double y0, double y1, double z) {
    if (m_nImageWidth <= 0 || m_nImageHeight <= 0) {
        return;
    }
    // The corrected grid is kept in 0 to 1 units, free of window and depth, so moving or freezing
    // the plane does not rebuild it. It does depend on the lens and the photo size, and must be
    // reset when either changes.
    if (!m_pImageGrid) {
        m_pImageGrid = std::make_unique<double[]>(2 * kImageGridSize);
        for (int i = 0; i < kGridSide; ++i) {
            for (int j = 0; j < kGridSide; ++j) {
                const CztVect2<double> p = CorrectedPixel(j / 49.0, i / 49.0);
                m_pImageGrid[2 * (kGridSide * i + j)] = p.x;
                m_pImageGrid[2 * (kGridSide * i + j) + 1] = p.y;
            }
        }
    }
    const double* grid = m_pImageGrid.get();
    const auto vertex = [&](int i, int j) {
        const double* uv = grid + 2 * (kGridSide * i + j);
        glVertex3d(x1 + uv[0] * (x0 - x1), y1 + uv[1] * (y0 - y1), z);
    };
    for (int i = 0; i + 1 < kGridSide; ++i) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j < kGridSide; ++j) {
            // The texture coordinates stay even while the vertices are moved by the correction.
            // That difference is what straightens the photo; correcting both alike would show it
            // as taken.
            glTexCoord2d(j / 49.0, i / 49.0);
            vertex(i, j);
            glTexCoord2d(j / 49.0, (i + 1) / 49.0);
            vertex(i + 1, j);
        }
        glEnd();
    }
}

// Pins the photo in the world, so it stays put when the camera moves afterwards. DrawImagePlane
// reads corners 0 and 2, which must remain opposite ones for it to recover the rectangle.
void CsgCamera::FreezeImagePlane() {
    const double z = -m_dImagePlaneDistance;
    const double corners[4][2] = {{-m_dWindow[0], -m_dWindow[2]},
                                  {-m_dWindow[1], -m_dWindow[2]},
                                  {-m_dWindow[1], -m_dWindow[3]},
                                  {-m_dWindow[0], -m_dWindow[3]}};
    for (int i = 0; i < 4; ++i) {
        m_frozenCorners[i] = LocalToWorldPoint({corners[i][0], corners[i][1], z});
    }
    m_bImagePlaneFrozen = true;
}

void CsgCamera::DrawImagePlane(CsgDrawContext& context, CztImage* image) {
    if (!m_bHasImage || m_nImageWidth <= 0 || m_nImageHeight <= 0) {
        return;
    }
    BindImageTexture(context, image);
    double x0 = -m_dWindow[0];
    double y0 = -m_dWindow[2];
    double x1 = -m_dWindow[1];
    double y1 = -m_dWindow[3];
    double z = -m_dImagePlaneDistance;
    // The frozen corners are brought back into the camera's present coordinates, as the grid is
    // drawn under its matrix. Corner 0 gives the depth of the whole plane.
    if (m_bImagePlaneFrozen) {
        const CztVect3<double> a = WorldToLocalPoint(m_frozenCorners[0]);
        const CztVect3<double> b = WorldToLocalPoint(m_frozenCorners[2]);
        x0 = a.x;
        y0 = a.y;
        z = a.z;
        x1 = b.x;
        y1 = b.y;
    }
    glPushAttrib(GL_ENABLE_BIT);
    if (CoglPort* port = context.GetPort()) {
        port->BindTexture(m_nTextureHandle, CsgDrawContext::GetImagePlaneTextureSize(), GL_REPLACE, GL_CLAMP,
                          GL_NEAREST);
    }
    DrawImageGrid(x0, x1, y0, y1, z);
    glPopAttrib();
}

// A texture is stale when it is gone, was made for another size limit or brightness, or the image
// changed. Brightness can be compared exactly because the stored level is a copy of the same
// getter's value. Without a port the answer is always true.
bool CsgCamera::IsImageTextureStale(CsgDrawContext& context) {
    CoglPort* port = context.GetPort();
    const bool live = port != nullptr && port->IsTexture(m_nTextureHandle);
    return !live || CsgDrawContext::GetImagePlaneTextureSize() != m_nTextureSizeLimit ||
           context.GetImageBrightness() != m_fImageLevel || m_bImageChanged;
}

bool CsgCamera::UploadPendingImageTexture(CsgDrawContext& context) {
    CsgPhotoTextures_Itf* uploads = CsgPhotoTextures_Itf::Installed();
    CoglPort* port = context.GetPort();
    // Only a finished upload: a texture half in bands would show the photo half made.
    if (uploads == nullptr || port == nullptr || !uploads->IsComplete(m_nShotId)) {
        return m_bTexturePending;
    }
    // The old texture goes before the handle is overwritten, or its name would be lost. The new
    // name becomes the camera's own, and the entry is removed last because its name and size are
    // still read from it.
    ReleaseImageTexture(context);
    m_nTextureHandle = uploads->GetTextureName(m_nShotId);
    m_bOwnsTexture = m_nTextureHandle != 0;
    port->RegisterTexture(m_nTextureHandle, nullptr, uploads->GetUploadedSize(m_nShotId), 0);
    m_fImageLevel = context.GetImageBrightness();
    m_nTextureSizeLimit = CsgDrawContext::GetImagePlaneTextureSize();
    m_bImageChanged = false;
    m_bTexturePending = false;
    uploads->Remove(m_nShotId);
    return m_bTexturePending;
}

// Must be called again and again for the full photo to appear. A stale texture is built at once
// from image when one is given; otherwise the thumbnail stands in while the loader reads the file,
// and later calls start the upload and swap in its finished texture.
void CsgCamera::BindImageTexture(CsgDrawContext& context, CztImage* image) {
    CsgImageLoader& loader = CsgImageLoader::Instance();
    CsgPhotoTextures_Itf* uploads = CsgPhotoTextures_Itf::Installed();
    CoglPort* port = context.GetPort();
    const auto key = static_cast<std::uint32_t>(m_nShotId);
    const std::int32_t limit = CsgDrawContext::GetImagePlaneTextureSize();
    // Holds while the thumbnail is shown. Once the upload is taken over, the handle differs and
    // this part is skipped.
    if (loader.HasThumbnailTexture(key) && loader.GetThumbnailTexture(key) == m_nTextureHandle) {
        if (uploads != nullptr && port != nullptr && loader.IsImageReady(key) && uploads->IsIdle()) {
            const CztImage* loaded = loader.GetLoadedImage(key);
            std::int32_t width = 0;
            std::int32_t height = 0;
            port->ComputeTextureSize(loaded->GetWidth(), loaded->GetHeight(), limit, &width, &height);
            uploads->StartUpload(m_nShotId, loaded, width, height);
            loader.ReleaseImage(key);
            m_bTexturePending = true;
        }
        if (uploads != nullptr && uploads->HasEntry(m_nShotId)) {
            UploadPendingImageTexture(context);
        }
    }
    if (!IsImageTextureStale(context)) {
        return;
    }
    if (image != nullptr) {
        ReleaseImageTexture(context);
        if (port != nullptr) {
            // The brightness is baked into the texture through the pixel transfer, which is why a
            // new level makes it stale.
            const PixelScaleScope scales(context.GetImageBrightness());
            m_nTextureHandle = port->CreateTextureFromImage(image, 0, 1, 0);
            m_bOwnsTexture = m_nTextureHandle != 0;
        }
        m_bImageChanged = false;
        m_fImageLevel = context.GetImageBrightness();
        m_nTextureSizeLimit = limit;
        if (CsgCamera* reference = context.GetReferenceCamera()) {
            reference->m_nTextureSizeLimit = limit;
        }
        return;
    }
    if (loader.HasThumbnailTexture(key)) {
        const std::uint32_t thumbnail = loader.GetThumbnailTexture(key);
        if (thumbnail != m_nTextureHandle) {
            ReleaseImageTexture(context);
            // Borrowed from the loader, so m_bOwnsTexture is not set for it.
            m_nTextureHandle = thumbnail;
        }
        // Keeps the texture stale, so that later calls come back here until a full texture clears
        // the flag.
        m_bImageChanged = true;
        if (!loader.HasPendingLoads()) {
            loader.RequestImage(key, m_strImagePath);
            m_nTextureSizeLimit = 0;
        }
    }
}

// The request is dropped, not queued, while the loader is busy, so a caller that needs the photo
// must ask again. A shot id of -1 means no shot.
void CsgCamera::RequestFullImage() {
    if (!m_bHasImage || m_strImagePath.IsEmpty() || m_nShotId == -1) {
        return;
    }
    CsgImageLoader& loader = CsgImageLoader::Instance();
    if (!loader.HasPendingLoads()) {
        loader.RequestImage(static_cast<std::uint32_t>(m_nShotId), m_strImagePath);
    }
}

bool CsgCamera::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* /*pickKind*/,
                           void* /*extra*/) {
    if (!IsDrawnIn(context)) {
        return false;
    }
    // Tests the camera's centre alone: a rectangle that covers part of the glyph but not its
    // centre misses.
    const CztVect2<std::int32_t> pixel = context.WorldToPixel(TransformToWorld4({0.0, 0.0, 0.0, 1.0}));
    return rect.Contains(pixel);
}

bool CsgCamera::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                            CztVect3<double>& /*hitPoint*/, unsigned* /*pickKind*/, int* /*hitIndex*/) {
    const CsgCamera* view = context.GetCamera();
    if (view == nullptr || !IsDrawnIn(context)) {
        return false;
    }
    view->LoadGLMatrices();
    view->LoadPickMatrixAt(context, point, context.GetPickTolerance());
    glSelectBuffer(static_cast<GLsizei>(context.GetSelectBufferCapacity()), context.GetSelectBuffer());
    glPushMatrix();
    glMultMatrixd(GetWorldMatrix().m);
    GLint hits = 0;
    {
        const PickingScope picking;
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(1);
        DrawIcon(context, 40.0);
        glPopName();
        // Leaving select mode returns the number of hit records, or -1 if the buffer overflowed;
        // the test below counts an overflow as a miss.
        hits = glRenderMode(GL_RENDER);
    }
    glPopMatrix();
    return hits > 0;
}

void CsgCubicCamera::DrawIcon(CsgDrawContext& context, double pixels) {
    const double k = context.PixelSizeAt(LocalToWorldPoint({0.0, 0.0, 0.0}), pixels) * 0.6;
    glBegin(GL_POINTS);
    glVertex3d(0.0, 0.0, 0.0);
    glEnd();
    glPushMatrix();
    glScaled(k, k, k);
    glPushMatrix();
    glTranslated(0.0, 0.0, 0.8);
    GLUquadric* sphere = gluNewQuadric();
    if (sphere != nullptr) {
        gluQuadricDrawStyle(sphere, GLU_SILHOUETTE);
        gluSphere(sphere, 0.8, 10, 4);
        gluDeleteQuadric(sphere);
    }
    glPopMatrix();
    glPushMatrix();
    glTranslated(0.0, 0.0, -0.15);
    glScaled(0.15, 0.15, 0.15);
    context.DrawUnitBox(false);
    glPopMatrix();
    glPopMatrix();
}

void CsgCubicCamera::DrawImagePlanes(CsgDrawContext& context) {
    auto* shot = dynamic_cast<CztCubicShot*>(m_pShot);
    if (shot == nullptr) {
        return;
    }
    // The change is handed on to the faces, which draw the photos, and cleared so that they are
    // told once.
    if (m_bImageChanged) {
        for (CsgCamera* face : m_faces) {
            face->SetImageChanged(true);
        }
        m_bImageChanged = false;
    }
    // Face 0 looks along -z; the others are turned to +x, +z, -x, +y and -y.
    static constexpr double kTurns[6][4] = {{0, 0, 1, 0},  {270, 0, 1, 0}, {180, 0, 1, 0},
                                            {90, 0, 1, 0}, {90, 1, 0, 0},  {270, 1, 0, 0}};
    for (int i = 0; i < 6 && i < m_faces.GetCount(); ++i) {
        CsgCamera* face = m_faces.At(i);
        CztShot* faceShot = shot->GetFace(i);
        CztImage* image = faceShot != nullptr ? faceShot->GetImage(-1) : nullptr;
        if (face == nullptr || image == nullptr) {
            continue;
        }
        // Each turn starts from the cube's own matrix; without the push the angles would add up.
        glPushMatrix();
        glRotated(kTurns[i][0], kTurns[i][1], kTurns[i][2], kTurns[i][3]);
        face->DrawImagePlane(context, image);
        glPopMatrix();
    }
}
