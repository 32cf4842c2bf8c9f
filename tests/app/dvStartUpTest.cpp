#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "preferences/ztPreferencesKernel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "render/dvScene.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/foundation/ztCodecDialog.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvViewSplitter.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Records at each new path of the preferences file whether the message table was registered.
class MessagesAtPreferencesLoad : public CztSubscriber {
public:
    MessagesAtPreferencesLoad() { Subscribe(kPreferencesNotification, 1); }
    void OnNotify(CztNotifier&) override {
        CztString text;
        registered.push_back(CztMessageServer::Instance().FindMessage(14000009, text));
    }
    std::vector<bool> registered;
};

// The first test of its program, so that nothing has registered the message table before.
TEST(StartUp, TheMessagesComeAfterThePreferencesAndTheDialogsAreWired) {
    CztString text;
    ASSERT_FALSE(CztMessageServer::Instance().FindMessage(14000009, text));
    ZtAppWindow w(ZtWebDock::kWithout, ZtAppWindow::kLater);
    MessagesAtPreferencesLoad probe;
    w.Start();
    CdvApp* app = w.app;
    ASSERT_FALSE(probe.registered.empty());
    EXPECT_FALSE(probe.registered.front()); // the settings, then the XML file, then the messages
    EXPECT_TRUE(CztMessageServer::Instance().FindMessage(14000009, text));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Varnholt Orvex Kilvo - Untitled"));

    // The preferences kernel's warnings show as boxes.
    ASSERT_NE(app->GetDocument(), nullptr);
    CztDataControl control;
    control.Init(2000103, -1, -1, -1);
    control.SetText(CztString(u"/proc")); // a file system without free space
    app->GetDocument()->GetDataServer().SetValue(control);
    ASSERT_EQ(w.env.boxes.size(), 1u);
    EXPECT_EQ(w.env.boxes[0].title, QStringLiteral("Low Disk Space"));

    // The AVI writer asks for its compressor in the dialog.
    CztAVISequenceSaver saver(ZtFourCC("DIB "));
    const bool shown = ZtAnswerModal<QDialog>([&] { saver.ChooseCodec(app); },
                                              [](QDialog& dialog) { dialog.accept(); }, 4000);
    EXPECT_TRUE(shown);
    ZtSetAviCodecChooser(nullptr);
}

TEST(StartUp, TheDocumentObjectServesEveryKernelOnOneServerAndReadsAndWritesProjects) {
    MainWindowEnvironment env;
    CztPreferencesKernel preferences;
    CdvkKernel document(preferences);
    CztKernel& kernel = document.GetKernel();
    EXPECT_NE(kernel.GetProjectIo(), nullptr);
    for (const CztSubKernel* part : std::initializer_list<const CztSubKernel*>{
             &static_cast<CshotKernel&>(document), &static_cast<CsgKernel&>(document),
             &static_cast<CztIOKernel&>(document), &static_cast<CztProgressKernel&>(document),
             &preferences}) {
        EXPECT_TRUE(part->IsAttached());
        EXPECT_EQ(part->GetKernel(), &kernel);
        EXPECT_EQ(part->GetDataServer(), &document.GetDataServer());
    }

    // The preferences kernel answers its ids through the document's server.
    preferences.SetPreferencesFilePath(CztString(env.TempFolder().toStdU16String()) +
                                       CztString(u"prefs.xml"));
    CztDataControl control;
    document.GetDataServer().Query(control, 2000012, -1);
    EXPECT_EQ(ToQt(control.GetText()), env.TempFolder() + QStringLiteral("prefs.xml"));

    // A shot kernel's undoable edit finds its kernel through the one action handler.
    const std::int32_t shot = document.CshotKernel::AddShot(std::make_unique<CztShot>());
    ASSERT_GE(shot, 0);
    EXPECT_NE(kernel.GetDatabase()->GetShot(shot), nullptr);
    kernel.UndoSteps(1);
    EXPECT_EQ(kernel.GetDatabase()->GetShot(shot), nullptr);

    // The project reader and writer are installed.
    const CztString path = CztString(env.TempFolder().toStdU16String()) + CztString(u"house.3dp");
    ASSERT_GE(document.CshotKernel::AddShot(std::make_unique<CztShot>()), 0);
    ASSERT_TRUE(kernel.SaveAs(path, nullptr));
    kernel.Empty();
    EXPECT_EQ(kernel.GetDatabase()->GetShots().Count(), 0);
    ASSERT_TRUE(kernel.Load(path));
    EXPECT_EQ(kernel.GetDatabase()->GetShots().Count(), 1);
}

// The window made as the program makes it draws its empty document through the application scene.
TEST(StartUp, TheMainWindowDrawsTheDocumentThroughTheApplicationScene) {
    const ZtAppWindow w(ZtWebDock::kWithout);
    ASSERT_NE(w.scene, nullptr);
    CdvScene& scene = *w.scene;
    CdvkKernel* document = w.document;
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->CsgKernel::GetScene(), &scene);
    EXPECT_EQ(document->GetKernel().GetDatabase()->GetMaterialManager(), &scene);
    EXPECT_EQ(scene.GetDatabase(), document->GetKernel().GetDatabase());

    // The scene reaches the one 3D view through the splitter.
    Cdv3DView* view = w.view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(scene.GetCurrentViewContext(), view->GetDrawContext());

    // The first frame only records the dome; the second draws it.
    QApplication::processEvents();
    (void)view->grabFramebuffer();
    const QImage picture = view->grabFramebuffer();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(OffscreenGl::OutputPath("startUpScene.png")));
    // The corner shows the dome: its colour lies between the horizon's (74, 137, 193) and the
    // poles' (225, 231, 236 and 217, 222, 226), channel by channel.
    const QColor corner = picture.pixelColor(2, 2);
    EXPECT_TRUE(corner.red() >= 74 && corner.red() <= 225) << corner.red();
    EXPECT_TRUE(corner.green() >= 137 && corner.green() <= 231) << corner.green();
    EXPECT_TRUE(corner.blue() >= 193 && corner.blue() <= 236) << corner.blue();
    // The world axes: pure red and green lines that the background alone never has.
    int red = 0;
    int green = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
            green += c.green() > 200 && c.red() < 60 && c.blue() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 50);
    EXPECT_GT(green, 50);
}

} // namespace
