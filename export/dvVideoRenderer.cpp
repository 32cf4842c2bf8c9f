/*
 * Draws the scene along the camera path into an offscreen buffer and turns the pictures into an
 * AVI movie or into key frame images. Both renderings copy the view's camera, set up a draw
 * context from the view's, then place the camera at a time, draw, and read the buffer back. The
 * movie's frames go to the saver and end with a blend into a closing picture; key frame images go
 * to the host. Callers see success as the return value and use the abort flag to tell a cancel
 * from a failure.
 */
#include "export/dvVideoRenderer.h"

#include "database/elements/ztKeyFrame.h"
#include "database/kernels/ztProgressKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "export/exportLog.h"
#include "foundation/ztLog.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "modelling/dvAnimationPathTool.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <QCoreApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QProgressDialog>

#include <algorithm>
#include <cstring>

namespace {

// The offscreen drawing of one rendering: a context sharing the view's, on its own surface, drawing
// into a frame buffer of the movie's size.
class OffscreenTarget {
public:
    // Sharing with the view's context makes its textures and buffers usable here, which is why its
    // format is taken over too. When context or frame buffer cannot be made, m_fbo stays null and
    // IsValid tells the caller.
    OffscreenTarget(QOpenGLContext* share, int width, int height) {
        const QSurfaceFormat format = share ? share->format() : QSurfaceFormat::defaultFormat();
        m_surface.setFormat(format);
        m_surface.create();
        m_context.setFormat(format);
        m_context.setShareContext(share);
        if (!m_context.create() || !m_context.makeCurrent(&m_surface))
            return;
        QOpenGLFramebufferObjectFormat fboFormat;
        // A frame buffer object has no depth buffer unless one is asked for, and the scene is
        // drawn with depth testing in mind.
        fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, fboFormat);
        if (!m_fbo->isValid())
            m_fbo.reset();
    }
    // The frame buffer belongs to this context, so the context is made current before it is
    // released. Afterwards no context is current.
    ~OffscreenTarget() {
        if (m_context.makeCurrent(&m_surface)) {
            m_fbo.reset();
            m_context.doneCurrent();
        }
    }
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    bool IsValid() const { return m_fbo != nullptr; }
    // Call it only on a valid target, as m_fbo is used without a check.
    bool MakeCurrent() { return m_context.makeCurrent(&m_surface) && m_fbo->bind(); }
    // The buffer read back upright: the top row first.
    QImage Read() const {
        // Waits for the drawing to complete before the pixels are fetched.
        glFinish();
        return m_fbo->toImage(true).convertToFormat(QImage::Format_ARGB32);
    }

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

// A 32-bit picture into a frame of the same size; the bytes of both are blue, green, red, alpha.
void CopyInto(const QImage& image, CdvVideoRenderer::Frame& frame) {
    const int height = std::min(image.height(), frame.GetHeight());
    // The smaller of both widths and heights counts, so neither picture is overrun; a row of 640
    // pixels copies 2560 bytes.
    const auto bytes = static_cast<std::size_t>(std::min(image.width(), frame.GetWidth())) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.GetRow(y), image.constScanLine(y), bytes);
}

std::unique_ptr<CdvVideoRenderer::Frame> FrameOf(const QImage& image) {
    // CopyInto copies raw bytes, so any other pixel format has to be converted first.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    auto frame = std::make_unique<CdvVideoRenderer::Frame>(argb.width(), argb.height(), true);
    CopyInto(argb, *frame);
    return frame;
}

void ConfigureProgressDialog(QProgressDialog& dialog) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    dialog.setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setSizeGripEnabled(false);
    // Shows the dialog without Qt's usual waiting time. With reset and close switched off,
    // reaching the maximum does not hide it; the rendering does that itself.
    dialog.setMinimumDuration(0);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
}

// Clears the view's offscreen mark and makes its context current again however the rendering ends.
class OffscreenMark {
public:
    explicit OffscreenMark(CdvVideoRendererHost_Itf& host) : m_host(host) {
        m_host.SetRenderingOffscreen(true);
    }
    ~OffscreenMark() {
        m_host.SetRenderingOffscreen(false);
        m_host.MakeViewCurrent();
    }
    OffscreenMark(const OffscreenMark&) = delete;
    OffscreenMark& operator=(const OffscreenMark&) = delete;

private:
    CdvVideoRendererHost_Itf& m_host;
};

// True when the window gave what a rendering draws with; otherwise false, and the first time a warning
// naming the part that is missing.
bool HasRenderParts(const CztAnimationKernel* animation, const CdvAnimationPathTool* tool,
                    const CsgDrawContext* view) {
    // Names the first missing part only. The view's camera is checked along with the view, because
    // both renderings copy it without another test.
    const char* missing = animation == nullptr                              ? "the animation kernel"
                          : tool == nullptr                                 ? "the camera-path tool"
                          : view == nullptr || view->GetCamera() == nullptr ? "a 3D view"
                                                                            : nullptr;
    // Shared by both kinds of rendering, so the warning comes once in a run. First() is asked only
    // when something is missing, which keeps the one warning for a real case.
    static CztLogOnce once;
    if (missing != nullptr && once.First()) {
        qCWarning(lcExport, "The video renderer runs without %s: it renders nothing", missing);
    }
    return missing == nullptr;
}

} // namespace

CdvVideoRenderer::CdvVideoRenderer(CdvVideoRendererHost_Itf& host) : m_host(host) { CreateAviSaver(); }

CdvVideoRenderer::~CdvVideoRenderer() = default;

// Asks the current context if there is one and otherwise makes a hidden one just for the question.
// Failure to create that context counts as no support.
bool CdvVideoRenderer::HasPixelBuffers() {
    if (QOpenGLContext::currentContext())
        return QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
    // The question needs a current context; a passing one answers it.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return false;
    const bool has = QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
    context.doneCurrent();
    return has;
}

// The new saver replaces and destroys the one before, so a pointer held to the old one dangles
// after this call.
void CdvVideoRenderer::CreateAviSaver() {
    m_bAborted = false;
    m_pSaver = std::make_unique<CztAVISequenceSaver>(ZtFourCC("MSVC"));
}

// Centres the picture in the frame and mixes it with the background: weight 1 shows only the
// picture, 0 only the background. With weight 0.25, a picture value of 200 over 100 gives 50 + 75
// = 125. The frame is left as it was when it is null, when the picture is larger, or when the
// background differs in size.
void CdvVideoRenderer::ComposeFrame(Frame* frame, const Frame& picture, const Frame* background,
                                    double weight) {
    if (!frame || picture.GetWidth() > frame->GetWidth() || picture.GetHeight() > frame->GetHeight())
        return;
    if (background &&
        (background->GetWidth() != frame->GetWidth() || background->GetHeight() != frame->GetHeight()))
        return;
    // Half the spare room goes to each side: a 1440 x 1080 picture in a 1920 x 1080 frame gets dx
    // 240 and dy 0. An odd spare pixel falls to the right or bottom.
    const int dx = picture.GetWidth() < frame->GetWidth() ? (frame->GetWidth() - picture.GetWidth()) / 2 : 0;
    const int dy =
        picture.GetHeight() < frame->GetHeight() ? (frame->GetHeight() - picture.GetHeight()) / 2 : 0;
    const auto scale = [](std::uint8_t value, double w) {
        // Cuts the fraction off, so 201 at 0.5 gives 100. The weight has to stay between 0 and 1
        // for results to fit a byte.
        return static_cast<std::uint8_t>(static_cast<int>(value * w));
    };
    // Fills the border, with the background fading to black as the weight grows, or plain black
    // without one. It covers the whole frame and the loop below overwrites the middle; a picture
    // of full size needs no border.
    if (dx != 0 || dy != 0) {
        for (int y = 0; y < frame->GetHeight(); ++y) {
            CztRGBA* row = frame->GetRow(y);
            const CztRGBA* back = background ? background->GetRow(y) : nullptr;
            for (int x = 0; x < frame->GetWidth(); ++x) {
                row[x] = back ? CztRGBA{scale(back[x].blue, 1.0 - weight), scale(back[x].green, 1.0 - weight),
                                        scale(back[x].red, 1.0 - weight), 255}
                              : CztRGBA{0, 0, 0, 255};
            }
        }
    }
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const CztRGBA* source = picture.GetRow(y);
        CztRGBA* target = frame->GetRow(dy + y) + dx;
        const CztRGBA* back = background ? background->GetRow(dy + y) + dx : nullptr;
        for (int x = 0; x < picture.GetWidth(); ++x) {
            if (back) {
                const auto mix = [weight](std::uint8_t p, std::uint8_t b) {
                    return static_cast<std::uint8_t>(static_cast<int>(weight * p + (1.0 - weight) * b));
                };
                target[x] = {mix(source[x].blue, back[x].blue), mix(source[x].green, back[x].green),
                             mix(source[x].red, back[x].red), 255};
            } else {
                target[x] = {source[x].blue, source[x].green, source[x].red, 255};
            }
        }
    }
}

// Works on whichever context is current, so the target must be made current first. Besides the
// light it sets blending and the depth rule, and clears the buffers.
void CdvVideoRenderer::SetupLighting(CsgDrawContext& /*context*/) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_MODELVIEW);
    // OpenGL transforms a light's position by the modelview matrix in force when it is set. The
    // identity matrix therefore fixes the light to the viewer instead of the scene, and the pop
    // below gives the caller's matrix back.
    glPushMatrix();
    glLoadIdentity();
    const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat specular[] = {0.1f, 0.1f, 0.1f, 1.0f};
    // The last component of 0 makes this a direction, not a place: the light comes from the
    // viewer's side along z.
    const GLfloat direction[] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 120.0f);
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_LIGHT0);
    glPopMatrix();
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void CdvVideoRenderer::DrawScene(CsgDrawContext& context) {
    // The host gives blue, green, red, while OpenGL wants red first, hence the reversed indices:
    // {255, 128, 0} becomes red 0, green about 0.5, blue 1.
    const std::array<std::uint8_t, 3> bgr = m_host.BackgroundColor();
    glClearColor(bgr[2] / 255.0f, bgr[1] / 255.0f, bgr[0] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SetupLighting(context);
    // As in the view, translucent passes such as the splats leave the frame's alpha at 1: a lowered
    // alpha would read back as premultiplied colour and come out brightened.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    m_host.DrawScene(context);
    // glClear obeys the colour mask, so without this the next frame's clear could not set the
    // alpha back to 1.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Takes the look of the scene, such as shading, opacity and line widths, from the view and
// switches off the helpers that do not belong in a picture. It also copies the view's viewport, so
// both callers set their own size after this call.
void CdvVideoRenderer::SetupOffscreenContext(CsgDrawContext& offscreen, const CsgDrawContext& view) {
    offscreen.SetViewport(view.GetViewportWidth(), view.GetViewportHeight());
    offscreen.SetRedrawPending(true);
    offscreen.SetRenderStyle(3);
    offscreen.SetShadingMode(view.GetShadingMode(), false);
    offscreen.SetShowCameras(false);
    offscreen.SetToolOverlay(false);
    offscreen.SetShowFacesOverlay(false);
    offscreen.SetShowEdgesOverlay(false);
    offscreen.SetShowLabels(false);
    offscreen.SetShowAnimationPath(false);
    offscreen.SetShowGuidingLines(false);
    offscreen.SetShowWorldSpace(false);
    offscreen.SetLockNavigation(false);
    // The photos are drawn only if the view shows them and the host counts no meshes or rulers.
    offscreen.SetShowCameraImages(view.IsShowCameraImages() && m_host.CountMeshesAndRulers() == 0);
    // Without a mesh the points, and the splats if the view shows them, are what there is to see;
    // once there is a mesh both are left out.
    if (!m_host.HasTriangleMesh()) {
        offscreen.SetShowLocators(true);
        offscreen.SetShowAllLocators(false);
        offscreen.SetShowLocatorNames(false);
        offscreen.SetShowLinesAndRulers(false);
        offscreen.SetShowSplats(view.IsShowSplats());
    } else {
        offscreen.SetShowLocators(false);
        offscreen.SetShowAllLocators(false);
        offscreen.SetShowLocatorNames(false);
        offscreen.SetShowLinesAndRulers(false);
        offscreen.SetShowSplats(false);
    }
    offscreen.SetTransparencyEnabled(view.IsTransparencyEnabled());
    offscreen.SetImageOpacity(view.GetImageOpacity());
    offscreen.SetHighlight(view.IsHighlight());
    offscreen.SetCullFaces(view.IsCullFaces());
    offscreen.SetLineWidth(view.GetLineWidth());
    offscreen.SetThickLineWidth(view.GetThickLineWidth());
    offscreen.SetPointSize(view.GetPointSize());
    offscreen.SetLargePointSize(view.GetLargePointSize());
    offscreen.SetShowImagePlanes(view.IsShowImagePlanes());
    offscreen.SetSnapshotMode(false);
}

// An empty path means the kernel's output path. The stages are the camera path, a one-second blend
// into the closing picture, and that picture held for 1.5 seconds. The saver opens the file only
// after the settings and the target have passed their checks, so an earlier return touches no
// movie.
bool CdvVideoRenderer::RenderMovie(const QString& requested) {
    if (!HasPixelBuffers())
        return false;
    m_bAborted = false;
    CztAnimationKernel* animation = m_host.Animation();
    CdvAnimationPathTool* tool = m_host.PathTool();
    CsgDrawContext* viewContext = m_host.ViewContext();
    if (!HasRenderParts(animation, tool, viewContext))
        return false;
    const QString path =
        requested.isEmpty() ? QString::fromStdU16String(animation->GetOutputPath().Text()) : requested;
    const int width = animation->GetWidth();
    const int height = animation->GetHeight();
    const double rate = animation->GetFrameRate();
    // The negated comparison also turns down a rate that is not a number, and the step computed
    // from it below needs a rate above zero.
    if (animation->GetCodecId() != kAviCodec || !m_pSaver || path.isEmpty() || width <= 0 || height <= 0 ||
        !(rate > 0.0))
        return false;
    m_pSaver->SetFrameRate(static_cast<float>(rate));

    m_host.UnlockPhoto();
    // A copy, so that moving along the path leaves the view's camera alone. The draw context
    // points at this local camera, so the camera must be declared first and outlive it.
    CsgCamera camera(*viewContext->GetCamera());
    CsgDrawContext context(&camera);
    context.SetPort(viewContext->GetPort());
    // Declared before the target and so destroyed after it: the target first releases its own
    // context, then the mark makes the view's context current again.
    OffscreenMark mark(m_host);
    OffscreenTarget target(m_host.ViewGlContext(), width, height);
    if (!target.IsValid())
        return false;

    const double duration = tool->AnimationDuration();
    // Times are in milliseconds: at 25 frames a second a step is 40, and a path of 10000 gives 250
    // progress steps.
    const double step = 1000.0 / rate;
    CztProgressKernel* progress = m_host.Progress();
    if (progress) {
        progress->SetProgress(1, static_cast<std::int32_t>(duration / 1000.0 * static_cast<int>(rate)), true);
        progress->ResetCancel();
        progress->RestartTimer();
    }

    target.MakeCurrent();
    glViewport(0, 0, width, height);
    const std::array<std::uint8_t, 3> bgr = m_host.BackgroundColor();
    glClearColor(bgr[2] / 255.0f, bgr[1] / 255.0f, bgr[0] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SetupOffscreenContext(context, *viewContext);
    // Replaces the view's size, which SetupOffscreenContext has just copied, with the movie's.
    context.SetViewport(width, height);
    camera.SetAspect(static_cast<double>(width) / height);

    // A failure or a cancel drops the new movie; the file that was there stays.
    const auto fail = [this](bool aborted) {
        m_pSaver->Discard();
        m_bAborted = aborted;
        return false;
    };
    if (m_pSaver->Open(CztString(path.toStdU16String())) != 0)
        return fail(false);
    SetupLighting(context);

    // The extra 5000 covers a lead of 2500, the blend of 1000 and the hold of 1500. For a path of
    // 10000 the maximum is 15000: a frame at t shows t + 2500, the blend starts at 12500 and the
    // hold at 13500.
    QProgressDialog dialog(QStringLiteral("Rendering video"), QStringLiteral("Abort Rendering"), 0,
                           static_cast<int>(duration + 5000.0), m_host.MainWindow());
    ConfigureProgressDialog(dialog);
    m_host.OnProgressDialog(dialog);
    dialog.show();

    QImage closing(QStringLiteral(":/ui/ui_video_overlay.png"));
    if (!closing.isNull())
        closing = closing.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // If the closing picture cannot be loaded, a one-pixel frame takes its place and the closing
    // stages still run, black around that pixel.
    const std::unique_ptr<Frame> picture =
        closing.isNull() ? std::make_unique<Frame>(1, 1, true) : FrameOf(closing);
    Frame pathFrame(width, height, true);
    Frame closingFrame(width, height, true);
    ComposeFrame(&closingFrame, *picture, nullptr, 1.0);
    dialog.setValue(0);
    QCoreApplication::processEvents();

    // Handling the events here is what lets a click on the abort button arrive, since the
    // rendering itself never returns to the event loop.
    const auto cancelled = [&dialog](int value) {
        dialog.setValue(value);
        QCoreApplication::processEvents();
        return dialog.wasCanceled();
    };

    double t = 0.0;
    int index = 0;
    // The end time itself is not drawn: a path of 1000 at 25 frames a second gives t = 0, 40, ...
    // 960, which is 25 frames. Afterwards t is the first step at or past the end.
    for (; t < duration; t += step) {
        if (cancelled(index == 0 ? 1500 : static_cast<int>(t + 2500.0)))
            return fail(true);
        if (progress) {
            // The host's progress can stop the rendering too, and this counts as a user's cancel
            // just like the dialog's button.
            if (!progress->ShouldContinue())
                return fail(true);
            progress->StartStep(index);
        }
        tool->PlaceCameraAtTime(camera, t);
        context.SetImageBrightness(static_cast<float>(animation->BrightnessAtTime(t)));
        // The first frame is drawn twice: the first drawing of a fresh context may miss textures.
        for (int pass = index == 0 ? 0 : 1; pass < 2; ++pass) {
            // Made current for every pass, because the events handled above can leave another
            // context current.
            target.MakeCurrent();
            DrawScene(context);
            CopyInto(target.Read(), pathFrame);
        }
        if (m_pSaver->WriteFrame(&pathFrame) != 0)
            return fail(false);
        ++index;
        if (progress)
            progress->EndStep();
    }
    const double end = index == 0 ? 0.0 : t;
    // pathFrame still holds the last picture of the path. At 25 frames a second the weight runs 0,
    // 0.04, ... 0.96, so the full closing picture first appears in the hold.
    for (double s = 0.0; s < 1000.0; s += step) {
        if (cancelled(static_cast<int>(end + 2500.0 + s)))
            return fail(true);
        ComposeFrame(&closingFrame, *picture, &pathFrame, s / 1000.0);
        if (m_pSaver->WriteFrame(&closingFrame) != 0)
            return fail(false);
    }
    // Composed once and written repeatedly, as the hold does not change: 38 frames at 25 a second.
    ComposeFrame(&closingFrame, *picture, nullptr, 1.0);
    for (double s = 0.0; s < 1500.0; s += step) {
        if (cancelled(static_cast<int>(end + 3500.0 + s)))
            return fail(true);
        if (m_pSaver->WriteFrame(&closingFrame) != 0)
            return fail(false);
    }
    dialog.hide();
    // A movie counts as written only when closing succeeds too; otherwise it is discarded like any
    // other failure.
    if (m_pSaver->Close() != 0)
        return fail(false);
    return true;
}

// Renders the given key frame, or all of them when key is null. Only the run over all shows the
// dialog on purpose and checks for a cancel. Without an animation kernel or any key frame there is
// nothing to do, which counts as success.
bool CdvVideoRenderer::RenderKeyFrames(int width, int height, CztKeyFrame* key) {
    if (!HasPixelBuffers())
        return false;
    m_bAborted = false;
    CztAnimationKernel* animation = m_host.Animation();
    if (!animation || !animation->KeyFrameAt(0))
        return true;
    CdvAnimationPathTool* tool = m_host.PathTool();
    CsgDrawContext* viewContext = m_host.ViewContext();
    if (!HasRenderParts(animation, tool, viewContext) || width <= 0 || height <= 0)
        return false;

    m_host.UnlockPhoto();
    CsgCamera camera(*viewContext->GetCamera());
    CsgDrawContext context(&camera);
    context.SetPort(viewContext->GetPort());
    OffscreenMark mark(m_host);
    OffscreenTarget target(m_host.ViewGlContext(), width, height);
    if (!target.IsValid())
        return false;
    target.MakeCurrent();
    glViewport(0, 0, width, height);
    const std::array<std::uint8_t, 3> bgr = m_host.BackgroundColor();
    glClearColor(bgr[2] / 255.0f, bgr[1] / 255.0f, bgr[0] / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SetupOffscreenContext(context, *viewContext);
    // These follow SetupOffscreenContext because that call copies highlight, line width and
    // viewport from the view and would undo them.
    context.SetHighlight(false);
    context.SetLineWidth(0.2f);
    context.SetSnapshotMode(false);
    context.SetViewport(width, height);
    camera.SetAspect(static_cast<double>(width) / height);
    SetupLighting(context);

    std::vector<CztKeyFrame*> keys;
    if (key) {
        keys.push_back(key);
    } else {
        // The list ends at the first index for which the kernel gives null.
        for (int n = 0; CztKeyFrame* k = animation->KeyFrameAt(n); ++n)
            keys.push_back(k);
    }
    QProgressDialog dialog(QStringLiteral("Rendering KeyFrame"), QStringLiteral("Abort Rendering"), 0,
                           static_cast<int>(keys.size()), m_host.MainWindow());
    ConfigureProgressDialog(dialog);
    m_host.OnProgressDialog(dialog);
    if (!key)
        dialog.show();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!key) {
            dialog.setValue(static_cast<int>(i));
            QCoreApplication::processEvents();
            if (dialog.wasCanceled()) {
                // Key frames finished before the cancel keep their new images, since each is
                // handed over as soon as it is drawn.
                m_bAborted = true;
                return false;
            }
        }
        tool->PlaceCameraAtTime(camera, keys[i]->m_dTime);
        QImage image;
        // As in RenderMovie, the first picture is drawn twice and only the last drawing is kept.
        for (int pass = i == 0 ? 0 : 1; pass < 2; ++pass) {
            target.MakeCurrent();
            DrawScene(context);
            image = target.Read();
        }
        // Read gives the top row first; the mirroring turns this round, so the host receives the
        // bottom row first.
        const std::unique_ptr<Frame> flipped = FrameOf(image.mirrored(false, true));
        // The frame is destroyed at the end of this pass, so the host must not hold on to the
        // reference.
        m_host.SetKeyFrameImage(*keys[i], *flipped);
    }
    dialog.hide();
    return true;
}

// Does nothing unless the AVI codec is selected and a saver exists. The saver gets the kernel's
// frame rate before the choice, so it does not work with one left from an earlier movie.
void CdvYoutubeVideoRenderer::ChooseCodec(QWidget* parent) {
    const CztAnimationKernel* animation = m_host.Animation();
    CztAVISequenceSaver* saver = m_renderer.GetAviSaver();
    if (!animation || animation->GetCodecId() != CdvVideoRenderer::kAviCodec || !saver)
        return;
    saver->SetFrameRate(static_cast<float>(animation->GetFrameRate()));
    saver->ChooseCodec(parent);
}
