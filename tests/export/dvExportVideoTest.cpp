// The video export dialog over the animation kernel's settings: the name and folder it composes, the
// overwrite question, the folder kept between openings, the codec choice and the rendering's report.
#include "export/dvExportVideo.h"

#include "database/kernels/ztKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "export/dvVideoRenderer.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "tests/ui/widgets/widgetTestSupport.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"

#include "ui_ExportVideoUI.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Data id of the request by which SetKernelPath changes the path that GetOutputPath gives back.
constexpr int kOutputPath = 24000016;

// A renderer host with the animation only: every rendering fails at once.
class KernelOnlyHost : public CdvVideoRendererHost_Itf {
public:
    explicit KernelOnlyHost(CztAnimationKernel& animation) : m_animation(animation) {}
    CztAnimationKernel* Animation() override { return &m_animation; }
    CdvAnimationPathTool* PathTool() override { return nullptr; }
    // Without a view context there is nothing to draw into. The overwrite test relies on this to
    // get a failed rendering without a GL context.
    CsgDrawContext* ViewContext() override { return nullptr; }
    QOpenGLContext* ViewGlContext() override { return nullptr; }
    void DrawScene(CsgDrawContext&) override {}
    void UnlockPhoto() override {}
    void SetRenderingOffscreen(bool) override {}
    void MakeViewCurrent() override {}
    int CountMeshesAndRulers() override { return 0; }
    bool HasTriangleMesh() override { return false; }
    std::array<std::uint8_t, 3> BackgroundColor() override { return {0, 0, 0}; }
    CztProgressKernel* Progress() override { return nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetKeyFrameImage(CztKeyFrame&, const CztImage&) override {}
    void OnProgressDialog(QProgressDialog&) override {}

private:
    CztAnimationKernel& m_animation;
};

// Joins a real dialog and renderer to a real animation kernel, and answers message boxes by
// program. Members are built in declaration order, so the kernel exists before the host that
// refers to it, and the host before the renderer.
class ExportVideo : public ::testing::Test {
protected:
    ExportVideo() : host(animation), renderer(host) {
        kernel.Attach(&kernel, &app.dataServer, &preferences);
        animation.Attach(&kernel, &app.dataServer, &preferences);
        // The folder a dialog falls back on when none is kept from an earlier opening.
        ZtSetDefaultFolder(QStringLiteral("Images"), first.path());
        // The kept folder belongs to the class and outlives a dialog, so it is dropped here.
        // Otherwise one test's folder would reach the next.
        CdvExportVideo::SetProjectOpened();
        // The runner reads the answer at the moment a box is raised, so a test can change it
        // between two clicks. No box waits for a user; only its title is recorded.
        previous = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            boxes.push_back(box.windowTitle());
            return static_cast<int>(answer);
        });
    }
    // The installed runner captures this fixture, so it must be replaced before the fixture goes
    // away.
    ~ExportVideo() override { ZtSetMessageBoxRunner(previous); }

    QString KernelPath() const { return QString::fromStdU16String(animation.GetOutputPath().Text()); }
    // Changes the path through the data server, past the dialog's own name field, as a folder
    // choice would.
    void SetKernelPath(const QString& path) {
        CztDataControl request;
        request.Init(kOutputPath, -1, 0, -1);
        request.SetText(CztString(path.toStdU16String()));
        app.dataServer.SetValue(request);
    }

    FakeApplication app;
    CztSaverPreferences preferences;
    CztKernel kernel;
    CztAnimationKernel animation;
    KernelOnlyHost host;
    CdvVideoRenderer renderer;
    QTemporaryDir first;
    QTemporaryDir second;
    ZtMessageBoxRunner previous;
    QStringList boxes;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

// Each edit of the name must reach the kernel and the full path label at once. The text typed is
// a, slash, b, backslash, c; both separators go, which leaves abc, and .avi is appended.
TEST_F(ExportVideo, TheNameLosesItsSlashesAndMakesThePath) {
    CdvExportVideo dialog(nullptr, &renderer);
    dialog.show();
    // Opening alone already puts the default folder into the kernel's path, before a name is
    // typed.
    EXPECT_EQ(QFileInfo(KernelPath()).absolutePath(), QDir(first.path()).absolutePath());
    Ui::ExportVideoUI& form = dialog.Form();
    form.m_pLaName->setText(QStringLiteral("a/b\\c"));
    const QString expected = QDir(first.path()).absolutePath() + "/abc.avi";
    EXPECT_EQ(KernelPath(), expected);
    EXPECT_EQ(form.m_pLaFullPath->text(), expected);
    // Saving a picture does not create its folder, so it is made first.
    QDir(QStringLiteral(KILVO_TEST_OUTPUT_DIR)).mkpath(QStringLiteral("."));
    dialog.grab().save(QDir(QStringLiteral(KILVO_TEST_OUTPUT_DIR)).filePath("export_video_dialog.png"));
    // Clearing the name keeps the path.
    form.m_pLaName->clear();
    EXPECT_EQ(KernelPath(), expected);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Movie Render Option"));
}

TEST_F(ExportVideo, NoToTheOverwriteQuestionKeepsTheDialogAndAFailedRenderingIsReported) {
    CdvExportVideo dialog(nullptr, &renderer);
    dialog.show();
    dialog.Form().m_pLaName->setText(QStringLiteral("taken"));
    // The file is put exactly where the kernel's path points, so pressing render meets an existing
    // movie.
    QFile file(KernelPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the old movie");
    file.close();
    answer = QMessageBox::No;
    dialog.Form().m_pRENDER->click();
    EXPECT_EQ(boxes, QStringList{"File already exist"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Form().m_pLaName->text(), QStringLiteral("taken"));

    // Yes renders; this renderer has no view, so the rendering fails and says so.
    answer = QMessageBox::Yes;
    dialog.Form().m_pRENDER->click();
    // The list is not cleared after the first click: one question from No, then a second question
    // and the failure report from Yes.
    EXPECT_EQ(boxes, (QStringList{"File already exist", "File already exist", "Rendering Video"}));
    // After Yes the dialog closes even though the rendering failed; only No keeps it open.
    EXPECT_FALSE(dialog.isVisible());
    // A failure must not look like a cancel by the user.
    EXPECT_FALSE(renderer.IsAborted());
    QFile kept(KernelPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Agreeing to overwrite does not yet destroy the old file; a rendering that fails leaves its
    // bytes as they were.
    EXPECT_EQ(kept.readAll(), QByteArray("the old movie"));
}

TEST_F(ExportVideo, ASecondOpeningKeepsTheFolderUntilAProjectIsOpened) {
    {
        // The inner scope destroys the dialog, so what the next one shows must come from outside
        // it.
        CdvExportVideo dialog(nullptr, &renderer);
        // The user chose another folder.
        SetKernelPath(second.path() + "/clip.avi");
    }
    {
        CdvExportVideo dialog(nullptr, &renderer);
        EXPECT_EQ(QFileInfo(KernelPath()).absolutePath(), QDir(second.path()).absolutePath());
        // The name field is filled from the kernel's path without its extension: clip.avi gives
        // clip.
        EXPECT_EQ(dialog.Form().m_pLaName->text(), QStringLiteral("clip"));
    }
    // Opening a project drops the kept folder but not the file name, so the next dialog shows
    // clip.avi in the default folder.
    CdvExportVideo::SetProjectOpened();
    CdvExportVideo dialog(nullptr, &renderer);
    EXPECT_EQ(QFileInfo(KernelPath()).absolutePath(), QDir(first.path()).absolutePath());
    EXPECT_EQ(QFileInfo(KernelPath()).fileName(), QStringLiteral("clip.avi"));
}

TEST_F(ExportVideo, ACancelledCodecChoiceKeepsTheCompressor) {
    CdvExportVideo dialog(nullptr, &renderer);
    const QString description = dialog.Form().m_pFormatHelp->text();
    EXPECT_FALSE(description.isEmpty());
    // Codec name and description are both taken before the choice, to show that neither moves.
    const CztString codec = renderer.GetAviSaver()->GetCodecName();
    int asked = 0;
    ZtSetAviCodecChooser([&asked](QWidget*, const std::vector<ZtAviCodec>&, std::uint32_t) {
        ++asked;
        // Zero stands for a cancelled choice, so the saver must keep its codec.
        return std::uint32_t{0};
    });
    dialog.Form().m_pCHOOSE_CODEC->click();
    // The chooser is global and holds a reference to a local counter, so it is removed before the
    // test ends.
    ZtSetAviCodecChooser(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(renderer.GetAviSaver()->GetCodecName(), codec);
    EXPECT_EQ(dialog.Form().m_pFormatHelp->text(), description);
}

} // namespace
