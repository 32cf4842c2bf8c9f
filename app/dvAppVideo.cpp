/*
 * Connects the offscreen video renderer and the video commands to the program's window. A host
 * object answers the renderer's requests for animation, GL contexts, scene and progress, while a
 * second object serves the commands by driving the path tool and the thumbnail strip and by
 * opening the movie and share dialogs. Both video dialogs work through one renderer and one host,
 * whereas a key-frame picture gets a short-lived pair of its own. All of them keep a reference to
 * the program objects, which must outlive them.
 */
#include "app/dvAppVideo.h"

#include "app/appLog.h"
#include "app/dvkKernel.h"
#include "app/ztWQProgramObjects.h"
#include "commands/dvVideoExport.h"
#include "database/core/ztDatabase.h"
#include "export/dvExportVideo.h"
#include "export/dvExportYoutube.h"
#include "export/dvVideoRenderer.h"
#include "modelling/dvAnimationPathTool.h"
#include "render/dvScene.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgRuler.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <QCoreApplication>
#include <QDialog>

#include <cmath>
#include <memory>
#include <utility>

namespace {

// Used both to find the tool and to select it, so it must match the name the tool is registered
// under.
constexpr const char* kPathTool = "CdvAnimationPathTool";

// Gives null without a tool controller, and also when the tool found under that name is of another
// class, so callers must expect null.
CdvAnimationPathTool* PathToolOf(const CztWQProgramObjects& objects) {
    CdvToolController* tools = objects.Tools();
    return tools ? dynamic_cast<CdvAnimationPathTool*>(tools->FindTool(kPathTool)) : nullptr;
}

// Everything is looked up at each call: the renderer outlives documents and views.
class AppRendererHost : public CdvVideoRendererHost_Itf {
public:
    explicit AppRendererHost(CztWQProgramObjects& objects) : m_objects(objects) {}
    // Key-frame pictures go to that strip rather than the current view's.
    AppRendererHost(CztWQProgramObjects& objects, CdvThumbnailsView& strip)
        : m_objects(objects), m_pStrip(&strip) {}

    CztAnimationKernel* Animation() override { return Document(); }
    CdvAnimationPathTool* PathTool() override { return PathToolOf(m_objects); }
    CsgDrawContext* ViewContext() override {
        Cdv3DView* view = Current3DView();
        return view ? view->GetDrawContext() : nullptr;
    }
    QOpenGLContext* ViewGlContext() override {
        Cdv3DView* view = Current3DView();
        return view ? view->context() : nullptr;
    }
    void UnlockPhoto() override {
        if (Cdv3DView* view = Current3DView()) {
            view->UnlockPhoto();
        }
    }
    // Changes nothing in the view. The static flag is shared by all hosts, so the warning appears
    // once per run; a call with false does not use it up, because the exchange is reached only
    // when the mark is switched on.
    void SetRenderingOffscreen(bool on) override {
        static bool reported = false;
        if (on && !std::exchange(reported, true)) {
            qCWarning(lcApp)
                << "Video rendering: the 3D view's offscreen mark is not available; the view keeps drawing";
        }
    }
    // Without a view, or before the view has a GL context, this does nothing, so the caller cannot
    // count on a context being current afterwards.
    void MakeViewCurrent() override {
        if (Cdv3DView* view = Current3DView(); view && view->context()) {
            view->makeCurrent();
        }
    }
    void DrawScene(CsgDrawContext& context) override {
        if (CdvScene* scene = Scene()) {
            scene->Draw(context);
        }
    }
    // Walks the whole database on each call. An entity adds one at most, whichever of the three
    // types it matches, and a missing document or database gives 0.
    int CountMeshesAndRulers() override {
        CdvkKernel* document = Document();
        CztDatabase* database = document ? document->GetKernel().GetDatabase() : nullptr;
        int count = 0;
        if (database) {
            for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
                CztEntity* entity = it.Current();
                if (dynamic_cast<CsgMesh*>(entity) || dynamic_cast<CsgCompactMesh*>(entity) ||
                    dynamic_cast<CsgRuler*>(entity)) {
                    ++count;
                }
            }
        }
        return count;
    }
    // Asks the program's compact mesh rather than the database, and one without triangles counts
    // as no mesh.
    bool HasTriangleMesh() override {
        CsgCompactMesh* mesh = m_objects.CompactMesh();
        return mesh && mesh->GetModel().GetTriangleCount() > 0;
    }
    std::array<std::uint8_t, 3> BackgroundColor() override {
        const std::array<float, 4> rgba = Cdv3DView::GetBackgroundColor();
        const auto byte = [](float v) {
            return static_cast<std::uint8_t>(std::lround(v * 255.0f));
        };
        // The order is reversed to blue, green, red and alpha is dropped: {1.0, 0.5, 0.0, 1.0}
        // becomes {0, 128, 255}. Components must lie between 0 and 1, or the cast to a byte wraps.
        return {byte(rgba[2]), byte(rgba[1]), byte(rgba[0])};
    }
    CztProgressKernel* Progress() override { return Document(); }
    QWidget* MainWindow() override { return m_objects.MainWindow(); }
    void SetKeyFrameImage(CztKeyFrame& key, const CztImage& image) override {
        Cdv3DView* view = Current3DView();
        // The strip given at construction wins over the current view's; with neither, the picture
        // is dropped.
        if (CdvThumbnailsView* strip = m_pStrip ? m_pStrip : view ? view->ThumbnailsView() : nullptr) {
            strip->SetKeyFrameImage(key, image);
        }
    }
    // The program leaves the progress dialogs as the renderer made them.
    void OnProgressDialog(QProgressDialog& /*dialog*/) override {}

private:
    CdvkKernel* Document() const { return m_objects.Document(); }
    CdvScene* Scene() const { return m_objects.Scene(); }
    Cdv3DView* Current3DView() const { return m_objects.Current3DView(); }

    CztWQProgramObjects& m_objects;
    CdvThumbnailsView* m_pStrip = nullptr;
};

class AppVideoExport : public CdvVideoExport_Itf {
public:
    explicit AppVideoExport(CztWQProgramObjects& objects) : m_objects(objects), m_host(objects) {}

    void StopPlayback() override {
        CdvAnimationPathTool* tool = PathToolOf(m_objects);
        // The call is a toggle, so it is made only while the tool is playing; otherwise it could
        // start playback.
        if (tool && tool->IsPlaying()) {
            tool->TogglePlayback(true);
        }
    }
    bool HasPixelBuffers() override { return CdvVideoRenderer::HasPixelBuffers(); }
    void ShowAnimationRow() override {
        Cdv3DView* view = m_objects.Current3DView();
        CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr;
        CdvToolController* tools = m_objects.Tools();
        // Both are checked before either is used, so the tool is not selected when there is no
        // strip to show its row.
        if (!strip || !tools) {
            return;
        }
        tools->SelectTool(kPathTool);
        strip->ShowAnimationRow();
    }
    int AnimationKeyCount() override {
        CdvAnimationPathTool* tool = PathToolOf(m_objects);
        return tool ? tool->AnimationKeyCount() : 0;
    }
    void ShowStripMessage(const char* text) override {
        Cdv3DView* view = m_objects.Current3DView();
        if (CdvThumbnailsView* strip = view ? view->ThumbnailsView() : nullptr) {
            // The text is looked up in the command handler's translation context and is shown as
            // it stands when no translation exists.
            strip->ShowMessage(QCoreApplication::translate("CdvCommandHandler", text), QString(), true, 1000);
        }
    }
    void RunMovieDialog(QWidget* parent) override {
        CdvExportVideo dialog(parent, &Renderer(), Qt::Dialog);
        dialog.exec();
    }
    // Each call makes a new dialog, but the share renderer is kept and handed over as a plain
    // pointer, so the dialog must not use it after this object is gone.
    QDialog* MakeShareDialog(QWidget* parent) override {
        if (!m_pShareRenderer) {
            m_pShareRenderer = std::make_unique<CdvYoutubeVideoRenderer>(Renderer(), m_host);
        }
        return new CdvExportYoutube(parent, m_pShareRenderer.get());
    }
    void MarkProjectOpened() override { CdvExportVideo::SetProjectOpened(); }

    // Made on first use; both dialogs share it for the handler's life.
    CdvVideoRenderer& Renderer() {
        if (!m_pRenderer) {
            m_pRenderer = std::make_unique<CdvVideoRenderer>(m_host);
        }
        return *m_pRenderer;
    }

private:
    CztWQProgramObjects& m_objects;
    // Declared before the renderers, which refer to it, so that it is destroyed after them; the
    // share renderer comes last because it also uses the main one.
    AppRendererHost m_host;
    std::unique_ptr<CdvVideoRenderer> m_pRenderer;
    std::unique_ptr<CdvYoutubeVideoRenderer> m_pShareRenderer;
};

} // namespace

std::unique_ptr<CdvVideoExport_Itf> ZtMakeVideoExport(CztWQProgramObjects& objects) {
    return std::make_unique<AppVideoExport>(objects);
}

CdvThumbnailsView::KeyFrameRenderer ZtKeyFrameRenderer(CztWQProgramObjects& objects) {
    // The strip makes a renderer of its own for each picture; it draws through the same window.
    return [&objects](CdvThumbnailsView& strip, CztKeyFrame& key, int width, int height) {
        // Host and renderer live only for this call, and the host is made first so that it
        // outlasts the renderer using it.
        AppRendererHost host(objects, strip);
        CdvVideoRenderer renderer(host);
        return renderer.RenderKeyFrames(width, height, &key);
    };
}
