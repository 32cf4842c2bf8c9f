// The video commands' order of checks in the handler, over a fake of the window's video side: the
// playback stops first, then the pixel buffers, the path tool and the key count are asked for; the
// movie dialog is made each time, the video-sharing dialog once and kept.
#include "commands/dvCommandHandler.h"
#include "commands/dvVideoExport.h"
#include "tests/commands/fakeCommandEnvironment.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvCommandIds.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the window's video side and writes its calls into the list the fixture owns, so a
// test can compare their exact order. HasPixelBuffers and AnimationKeyCount answer without leaving
// an entry, so the order in which those two are asked shows only through the calls around them.
class FakeVideo : public CdvVideoExport_Itf {
public:
    FakeVideo(FakeCommandEnvironment& env, std::vector<std::string>& calls) : m_env(env), m_calls(calls) {}
    void StopPlayback() override { m_calls.push_back("stop"); }
    bool HasPixelBuffers() override { return pixelBuffers; }
    // Can change the selected tool in the environment while the command is still running. The
    // cases below rely on the handler reading the tool again after this call: once the row has
    // selected it, the command goes on to the key count.
    void ShowAnimationRow() override {
        m_calls.push_back("row");
        if (rowSelectsTool) {
            m_env.SelectTool("CdvAnimationPathTool");
        }
    }
    int AnimationKeyCount() override { return keys; }
    void ShowStripMessage(const char* text) override { m_calls.push_back(std::string("message ") + text); }
    void RunMovieDialog(QWidget*) override { m_calls.push_back("movie"); }
    void MarkProjectOpened() override { m_calls.push_back("opened"); }
    // The dialog has no parent here, so its end depends on the handler that receives it. The last
    // check of the sharing test expects the handler to delete it.
    QDialog* MakeShareDialog(QWidget*) override {
        m_calls.push_back("make share");
        auto* dialog = new QDialog;
        // Each run closes at once.
        QObject::connect(dialog, &QDialog::finished, [this] { m_calls.push_back("share ran"); });
        // A guarded pointer: it turns null when the dialog is deleted, so the timer in Run never
        // touches a dead dialog.
        made = dialog;
        return dialog;
    }

    bool pixelBuffers = true;
    bool rowSelectsTool = true;
    int keys = 2;
    QPointer<QDialog> made;

private:
    FakeCommandEnvironment& m_env;
    std::vector<std::string>& m_calls;
};

class HandlerVideo : public testing::Test {
protected:
    // Both fakes are handed over to the handler, and the raw pointers are taken before the moves
    // because the unique pointers are empty afterwards. They stay valid only as long as the
    // handler lives.
    HandlerVideo() {
        auto made = std::make_unique<FakeCommandEnvironment>();
        env = made.get();
        handler = std::make_unique<CdvCommandHandler>(std::move(made));
        auto fake = std::make_unique<FakeVideo>(*env, calls);
        video = fake.get();
        handler->SetVideoExport(std::move(fake));
        // Message boxes go through a replaceable runner. This one notes the title and answers OK
        // at once, so a test neither opens a box nor waits for a click.
        m_previous = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            calls.push_back("box " + box.windowTitle().toStdString());
            return int(QMessageBox::Ok);
        });
    }
    // The runner outlives the fixture and its lambda captures this object, so the earlier one must
    // be put back before the object goes.
    ~HandlerVideo() override { ZtSetMessageBoxRunner(m_previous); }

    // Runs the command, closing any modal dialog it shows; the calls it made and whether the
    // window was refreshed after it.
    std::vector<std::string> Run(int id, bool& refreshed) {
        calls.clear();
        env->calls.clear();
        // A modal dialog blocks Execute in its own event loop, where only a timer started
        // beforehand can still act. It fires every 5 ms and rejects the dialog once it is visible;
        // the rejection emits finished, which adds "share ran".
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (video->made && video->made->isVisible()) {
                video->made->reject();
            }
        });
        closer.start(5);
        handler->Execute(id, -1);
        // The refresh is read from the environment's own call list, which is separate from the
        // list of video calls, so the order between the two is not checked.
        refreshed = std::find(env->calls.begin(), env->calls.end(), "redraw") != env->calls.end();
        return calls;
    }

    FakeCommandEnvironment* env = nullptr;
    std::unique_ptr<CdvCommandHandler> handler;
    FakeVideo* video = nullptr;
    std::vector<std::string> calls;
    ZtMessageBoxRunner m_previous;
};

using Calls = std::vector<std::string>;

// One table row for each point where the command can end. With the tool unselected and a row that
// selects it, one key gives stop, row and the message, while three keys give stop, row and the
// movie dialog; two keys are the least that pass. The window is refreshed in all cases but the one
// where the tool stays unselected.
TEST_F(HandlerVideo, EachMissingPieceStopsTheCommandWithItsOwnAnswer) {
    const std::string noPath = "message You must define an Animation Path before you can export a video";
    const struct {
        const char* name;
        bool pixelBuffers;
        bool toolSelected;
        bool rowSelectsTool;
        int keys;
        Calls calls;
        bool refreshed;
    } cases[] = {
        {"no pixel buffers", false, true, true, 2, {"stop", "box OpenGL 1.1 not supported"}, true},
        {"the row cannot select the tool", true, false, false, 2, {"stop", "row"}, false},
        {"the row selects the tool, one key", true, false, true, 1, {"stop", "row", noPath}, true},
        {"no key", true, true, true, 0, {"stop", noPath}, true},
        {"a path", true, true, true, 2, {"stop", "movie"}, true},
        {"a path after the row", true, false, true, 3, {"stop", "row", "movie"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        video->pixelBuffers = c.pixelBuffers;
        video->rowSelectsTool = c.rowSelectsTool;
        video->keys = c.keys;
        // Set anew for each case, because a case whose row selects the tool leaves it selected in
        // the shared environment.
        env->selectedTool = c.toolSelected ? "CdvAnimationPathTool" : "CdvSelectTool";
        bool refreshed = false;
        EXPECT_EQ(Run(kCmdExportVideo, refreshed), c.calls);
        EXPECT_EQ(refreshed, c.refreshed);
    }
    EXPECT_EQ(video->made, nullptr) << "no video-sharing dialog for the movie command";
}

TEST_F(HandlerVideo, TheSharingDialogIsMadeOnceKeptAndGoesWithTheHandler) {
    env->selectedTool = "CdvAnimationPathTool";
    bool refreshed = false;
    EXPECT_EQ(Run(kCmdExportVideoToYouTube, refreshed), (Calls{"stop", "make share", "share ran"}));
    // A second guarded pointer is needed because the fake, and its own pointer with it, is gone
    // once the handler is reset.
    QPointer<QDialog> first = video->made;
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(handler->VideoShareDialog(), first.data());
    // The same dialog runs again: "make share" is missing from the list and the pointer below is
    // unchanged.
    EXPECT_EQ(Run(kCmdExportVideoToYouTube, refreshed), (Calls{"stop", "share ran"}));
    EXPECT_EQ(handler->VideoShareDialog(), first.data());
    // Without a path it does not open.
    video->keys = 1;
    // Only the last entry is compared, as what matters is that the message ends the command even
    // though a dialog is already kept.
    EXPECT_EQ(Run(kCmdExportVideoToYouTube, refreshed).back(),
              "message You must define an Animation Path before you can export a video");
    handler.reset();
    EXPECT_TRUE(first.isNull()) << "the handler deletes the dialog before the renderer it uses";
}

// SetVideoExport is never called here. The movie command still reports true from UpdateCommand,
// but running either command makes no dialog and selects no tool.
TEST(HandlerVideoNone, WithoutTheVideoSideTheCommandsDoNothing) {
    auto made = std::make_unique<FakeCommandEnvironment>();
    FakeCommandEnvironment& env = *made;
    CdvCommandHandler handler(std::move(made));
    EXPECT_TRUE(handler.UpdateCommand(kCmdExportVideo, -1));
    handler.Execute(kCmdExportVideo, -1);
    handler.Execute(kCmdExportVideoToYouTube, -1);
    EXPECT_EQ(handler.VideoShareDialog(), nullptr);
    EXPECT_EQ(env.selectedTool, "");
}

} // namespace
