#include "app/dvStartUp.h"

#include "app/dvkKernel.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "preferences/ztPreferencesKernel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/foundation/ztCodecDialog.h"
#include "ui/mainwindow/dvApp.h"

#include <QApplication>
#include <QDialog>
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

// Accepts the first modal dialog that shows (gives up after four seconds, never hanging the suite).
void AcceptWhenShown(bool& shown) {
    auto* timer = new QTimer;
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, attempts, &shown] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr || ++*attempts > 200) {
            timer->stop();
            timer->deleteLater();
            if (dialog != nullptr) {
                shown = true;
                dialog->accept();
            }
        }
    });
    timer->start(20);
}

// The first test of its program, so that nothing has registered the message table before.
TEST(StartUp, TheMessagesComeAfterThePreferencesAndTheDialogsAreWired) {
    CztString text;
    ASSERT_FALSE(CztMessageServer::Instance().FindMessage(14000009, text));
    MainWindowEnvironment env;
    MessagesAtPreferencesLoad probe;
    QApplication::setQuitOnLastWindowClosed(false);
    char name[] = "orvexkilvo";
    char* argv[] = {name};
    const std::unique_ptr<CdvApp> app = ZtStartMainWindow(1, argv);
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
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Low Disk Space"));

    // The AVI writer asks for its compressor in the dialog.
    bool shown = false;
    AcceptWhenShown(shown);
    CztAVISequenceSaver saver(ZtFourCC("DIB "));
    saver.ChooseCodec(app.get());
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

} // namespace
