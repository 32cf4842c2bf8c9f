#pragma once

#include "export/dvExportYoutube.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class CdvAnimationPathTool;
class CsgCamera;
class CsgDrawContext;
class CztAVISequenceSaver;
class CztAnimationKernel;
class CztImage;
class CztKeyFrame;
class CztProgressKernel;
class QOpenGLContext;
class QProgressDialog;
class QWidget;

// What the offscreen renderer needs of the application: the animation and its path tool, the current
// 3D view (its draw context, GL context and photo lock), the scene, the progress kernel and the strip.
class CdvVideoRendererHost_Itf {
public:
    virtual ~CdvVideoRendererHost_Itf() = default;
    virtual CztAnimationKernel* Animation() = 0;
    // The tool controller's animation path tool; null without one.
    virtual CdvAnimationPathTool* PathTool() = 0;
    // The current 3D view's draw context; null when there is no 3D view.
    virtual CsgDrawContext* ViewContext() = 0;
    // The view's GL context, shared by the offscreen drawing; null when the view has none.
    virtual QOpenGLContext* ViewGlContext() = 0;
    virtual void UnlockPhoto() = 0;
    // Marks the view as drawing offscreen, so that it does not draw itself meanwhile.
    virtual void SetRenderingOffscreen(bool on) = 0;
    // Makes the view's GL context current again.
    virtual void MakeViewCurrent() = 0;
    // The scene draws itself into the context (GL state already set).
    virtual void DrawScene(CsgDrawContext& context) = 0;
    // Meshes and rulers in the scene, and whether the project mesh holds triangles.
    virtual int CountMeshesAndRulers() = 0;
    virtual bool HasTriangleMesh() = 0;
    // The 3D background colour as stored: blue, green, red.
    virtual std::array<std::uint8_t, 3> BackgroundColor() = 0;
    virtual CztProgressKernel* Progress() = 0;
    virtual QWidget* MainWindow() = 0;
    // The strip takes a key frame's thumbnail (rows bottom up, as GL textures want them).
    virtual void SetKeyFrameImage(CztKeyFrame& key, const CztImage& image) = 0;
    // Each progress dialog as it is made; tests cancel through it.
    virtual void OnProgressDialog(QProgressDialog& dialog) = 0;
};

// Renders the camera animation offscreen into an AVI movie that ends with a one-second fade into a
// closing picture held for a second and a half, and renders key-frame thumbnails for the strip.
class CdvVideoRenderer {
public:
    using Frame = CztImageT<CztRGBA>;
    static constexpr int kAviCodec = 24000022;

    explicit CdvVideoRenderer(CdvVideoRendererHost_Itf& host);
    ~CdvVideoRenderer();
    CdvVideoRenderer(const CdvVideoRenderer&) = delete;
    CdvVideoRenderer& operator=(const CdvVideoRenderer&) = delete;

    // Frame buffer objects stand for the pixel buffers of other systems.
    static bool HasPixelBuffers();

    void CreateAviSaver();
    // An empty path means the animation kernel's output path. True when the movie was written to
    // the end and put in place; on a failure or a cancel (IsAborted) an earlier file stays as it was.
    bool RenderMovie(const QString& path);
    // Thumbnails of one key frame, or of every key frame when null, handed to the strip flipped.
    bool RenderKeyFrames(int width, int height, CztKeyFrame* key);
    bool IsAborted() const { return m_bAborted; }
    CztAVISequenceSaver* GetAviSaver() { return m_pSaver.get(); }
    CztAnimationKernel* Animation() { return m_host.Animation(); }

    void SetupOffscreenContext(CsgDrawContext& offscreen, const CsgDrawContext& view);
    static void SetupLighting(CsgDrawContext& context);
    void DrawScene(CsgDrawContext& context);
    // Centres the picture in the frame over black bars, or cross-fades it over the background
    // (weight 1: the picture alone). Changes nothing when the picture does not fit or the background
    // differs in size.
    static void ComposeFrame(Frame* frame, const Frame& picture, const Frame* background, double weight);

private:
    CdvVideoRendererHost_Itf& m_host;
    std::unique_ptr<CztAVISequenceSaver> m_pSaver;
    bool m_bAborted = false;
};

// The renderer as the video-sharing dialog sees it.
class CdvYoutubeVideoRenderer : public CdvYoutubeRenderer_Itf {
public:
    CdvYoutubeVideoRenderer(CdvVideoRenderer& renderer, CdvVideoRendererHost_Itf& host)
        : m_renderer(renderer), m_host(host) {}
    bool RenderMovie(const QString& path) override { return m_renderer.RenderMovie(path); }
    bool UserAborted() const override { return m_renderer.IsAborted(); }
    // Only for AVI movies with a writer; the writer keeps the choice for the next movie.
    void ChooseCodec(QWidget* parent) override;

private:
    CdvVideoRenderer& m_renderer;
    CdvVideoRendererHost_Itf& m_host;
};
