// The "Export To Youtube" dialog against the loopback stand-in of the service: sign-in state, the
// publish road with its boxes, and what is left on disk.
#include "export/dvExportYoutube.h"

#include "export/wqSkyloomYoutubeUpload.h"
#include "foundation/ztApplication.h"
#include "foundation/ztPath.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/storeStandin.h"
#include "ui/foundation/ztMessageBoxes.h"

#include "ui_ExportYoutubeUI.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr const char* kAccount = "maker@example.org";
constexpr const char* kPassword = "s3cret-pass";
constexpr const char* kToken = "TOKEN-abc_123";
constexpr const char* kKey = "devkey-ABC_987";

// Writes a small movie, fails, or is cancelled by the user, as a test asks.
class FakeRenderer : public CdvYoutubeRenderer_Itf {
public:
    enum class Outcome { Written, Failed, Cancelled };
    bool RenderMovie(const QString& path) override {
        // The path is recorded before the outcome is looked at, so failed and cancelled calls are
        // listed too.
        paths.push_back(path);
        // Set anew on each call, so a cancel does not stick to the next rendering. Failed and
        // Cancelled both return false; only this flag tells them apart.
        m_bAborted = outcome == Outcome::Cancelled;
        if (outcome != Outcome::Written) {
            return false;
        }
        QFile file(path);
        // Succeeds only if the whole size was written; a short write counts as a failure.
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'v')) == size;
    }
    bool UserAborted() const override { return m_bAborted; }
    void ChooseCodec(QWidget*) override { ++codecChoices; }

    Outcome outcome = Outcome::Written;
    // 64 << 10 is 65536 bytes, a quick upload; the abort test raises it.
    qint64 size = 64 << 10;
    std::vector<QString> paths;
    int codecChoices = 0;

private:
    bool m_bAborted = false;
};

// One message box as the user would have seen it, copied because the box itself is gone after the
// runner returns.
struct Box {
    QString title;
    QString text;
};

class ExportYoutube : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        std::string key;
        // The certificate is made for this run; the dialog is later told to accept it through the
        // extra CA file.
        ASSERT_TRUE(CwqMakeTestCertificate(s_dir->path().toStdString(), s_cert, key));
        s_standIn = std::make_unique<CwqStandIn>("id", "secret", s_cert, key);
        ASSERT_TRUE(s_standIn->Started());
        const QJsonObject account{
            {"account", kAccount}, {"password", kPassword}, {"key", kKey}, {"token", kToken}};
        s_standIn->Control("PUT", "/__control/video", QJsonDocument(account).toJson().toStdString());
    }
    static void TearDownTestSuite() {
        // Static objects would otherwise live until the program exits; the server and the folder
        // are released with the suite.
        s_standIn.reset();
        s_dir.reset();
    }

    ExportYoutube() {
        s_standIn->Reset();
        QStandardPaths::setTestModeEnabled(true);
        // An account name stored by an earlier test would otherwise be read by the new dialog.
        QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                  "KVE_UI")
            .clear();
        // The temporary files go to a folder of this test only, so that leftovers show.
        ZtSetTempFolder(CztString(m_temp.path().toStdU16String()));
        // Answers each box with Ok at once and keeps its title and text for the checks.
        m_previous = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            boxes.push_back({box.windowTitle(), box.text()});
            return int(QMessageBox::Ok);
        });
        // Links are recorded instead of being handed to a browser.
        CdvExportYoutube::SetUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        CwqYoutubeInstallation installation;
        const QString host = "https://" + QString::fromStdString(s_standIn->Host());
        installation.accountHost = installation.uploadHost = installation.apiHost = host;
        installation.watchPrefix = host + "/watch?v=";
        installation.termsUrl = host + "/terms";
        installation.extraCaFile = QString::fromStdString(s_cert);
        installation.developerKey = kKey;
        m_dialog = std::make_unique<CdvExportYoutube>(nullptr, &renderer, installation);
        // Shortens the pause before the upload, so the tests need not sit through the usual one.
        m_dialog->SetUploadDelay(10);
        m_dialog->show();
        // A constructor cannot hold the fatal ASSERT macros, which return from the function, hence
        // EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    }
    ~ExportYoutube() override {
        // The dialog goes first: it may still use the opener, the box runner and the temporary
        // folder, which are taken back after it.
        m_dialog.reset();
        CdvExportYoutube::SetUrlOpener(nullptr);
        ZtSetMessageBoxRunner(m_previous);
        ZtSetTempFolder(CztString());
    }

    Ui::ExportYoutubeUI& Form() { return m_dialog->Form(); }
    // Types the credentials and leaves the password field, as the user does; true once signed in.
    bool SignIn(const char* password) {
        // Setting text by program does not emit editingFinished, so the signal that starts the
        // sign-in is emitted by hand.
        Form().m_pLeAccount->setText(kAccount);
        Form().m_pLePass->setText(password);
        emit Form().m_pLePass->editingFinished();
        // While the answer is pending Publish stays disabled, even if an earlier sign-in had
        // succeeded.
        EXPECT_FALSE(Form().m_pPbPublish->isEnabled());
        EXPECT_EQ(Form().m_pLeCheck->text(), "Waiting for Authentication ...");
        // Both results are shown in a font tag and the waiting text has none, so the tag marks the
        // end of the wait, whichever way it went. The limit is 15 seconds.
        EXPECT_TRUE(QTest::qWaitFor([this] { return Form().m_pLeCheck->text().contains("<font"); }, 15000));
        return m_dialog->Client().IsSignedIn();
    }
    // Signs in, agrees to the terms and presses Publish; waits until a box shows.
    void Publish() {
        ASSERT_TRUE(SignIn(kPassword));
        // The terms box stays checked between calls in one test; a blind second click would clear
        // it and disable Publish.
        if (!Form().m_pCbTerms->isChecked()) {
            QTest::mouseClick(Form().m_pCbTerms, Qt::LeftButton);
        }
        ASSERT_TRUE(Form().m_pPbPublish->isEnabled());
        QTest::mouseClick(Form().m_pPbPublish, Qt::LeftButton);
    }
    // Returns at once if a box is already listed, so a test that publishes several times must
    // clear the list before each round.
    bool WaitForBox() {
        return QTest::qWaitFor([this] { return !boxes.empty(); }, 20000);
    }
    // Lists the files still in the test's own temporary folder; an empty list means that the
    // rendered movie was removed.
    QStringList TempFiles() const { return QDir(m_temp.path()).entryList(QDir::Files); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline std::string s_cert;
    // Declared before the dialog, as is the renderer, so both outlive it.
    QTemporaryDir m_temp;
    FakeRenderer renderer;
    std::vector<Box> boxes;
    std::vector<QUrl> opened;
    ZtMessageBoxRunner m_previous;
    std::unique_ptr<CdvExportYoutube> m_dialog;
};

// Publish is enabled only when both conditions hold. The test meets them one at a time: terms
// without a sign-in, then both, then a sign-in without the terms.
TEST_F(ExportYoutube, PublishNeedsTheSignInAndTheTerms) {
    EXPECT_FALSE(Form().m_pPbPublish->isEnabled());
    EXPECT_TRUE(Form().m_pCbPass->isHidden());
    EXPECT_FALSE(SignIn("wrong"));
    EXPECT_EQ(Form().m_pLeCheck->text(),
              "<font color=\"red\">Authentication failed</font>, please check your login or password.");
    // This click checks the box after the failed sign-in, and the check remains for the successful
    // one below.
    QTest::mouseClick(Form().m_pCbTerms, Qt::LeftButton);
    EXPECT_FALSE(Form().m_pPbPublish->isEnabled());

    EXPECT_TRUE(SignIn(kPassword));
    EXPECT_EQ(Form().m_pLeCheck->text(), "<font color=\"green\">Authentication successful</font>");
    EXPECT_TRUE(Form().m_pPbPublish->isEnabled()) << "the terms box is checked";
    QTest::mouseClick(Form().m_pCbTerms, Qt::LeftButton);
    EXPECT_FALSE(Form().m_pPbPublish->isEnabled());

    // Leaving the account field writes it, also empty; the password is never written.
    emit Form().m_pLeAccount->editingFinished();
    // A second settings object on the same file shows what the dialog stored, not what it merely
    // holds in memory.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       "KVE_UI");
    EXPECT_EQ(settings.value("Youtube/youtubeAccount").toString(), kAccount);
    Form().m_pLeAccount->clear();
    emit Form().m_pLeAccount->editingFinished();
    // Brings this object up to date with the file before it is read again.
    settings.sync();
    // A missing key would also read as an empty string, so its presence is checked apart from its
    // value.
    EXPECT_TRUE(settings.contains("Youtube/youtubeAccount"));
    EXPECT_EQ(settings.value("Youtube/youtubeAccount").toString(), "");
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw file, so the password would be found under whatever key it had been stored.
    EXPECT_FALSE(file.readAll().contains(kPassword));
    const QImage picture = m_dialog->grab().toImage();
    EXPECT_TRUE(picture.save(OffscreenGl::OutputPath("exportYoutube.png")));
}

TEST_F(ExportYoutube, APublishedVideoShowsTheCompletionAndOpensItsWatchPage) {
    Publish();
    // The dialog hides as soon as publishing starts and, after a success, stays hidden.
    EXPECT_TRUE(m_dialog->isHidden());
    ASSERT_TRUE(WaitForBox());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "YouTube Export");
    EXPECT_TRUE(boxes[0].text.startsWith("Your upload to YouTube is complete."));
    // The watch page may open only after the completion box is answered, so it gets a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened.empty(); }, 5000));
    EXPECT_TRUE(opened[0].toString().startsWith(m_dialog->Client().Installation().watchPrefix));
    EXPECT_TRUE(m_dialog->isHidden());
    EXPECT_FALSE(m_dialog->UploadProgress().isVisible());
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(",").toStdString();
    const QJsonArray uploads = s_standIn->Requests("videoUpload");
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject upload = uploads[0].toObject();
    // No title was typed, so the name sent with the upload comes from the default one.
    EXPECT_EQ(upload["slug"].toString(), "Untitled.avi");
    EXPECT_EQ(upload["videoSize"].toInt(), renderer.size);
    EXPECT_TRUE(upload["entry"].toString().contains("Created using Orvex Kilvo."));
    // The description goes out as plain text, without the markup of a rich text field.
    EXPECT_FALSE(upload["entry"].toString().contains("<span"));
}

// Covers a failed rendering, a cancelled one, a server error and a refused upload. After each the
// dialog returns and the temporary movie is gone; only the cancel stays silent, as the user
// already knows.
TEST_F(ExportYoutube, AFailedExportSaysSoAndLeavesNoFile) {
    struct Case {
        FakeRenderer::Outcome outcome;
        const char* fault; // of the upload
        const char* title; // of the one box, or none
        const char* text;
    };
    const Case cases[] = {
        {FakeRenderer::Outcome::Failed, "none", "Rendering Video",
         "An error occured while rendering the video"},
        {FakeRenderer::Outcome::Cancelled, "none", nullptr, nullptr},
        {FakeRenderer::Outcome::Written, "500after", "YouTube Export",
         "An error occured while uploading to YouTube"},
        {FakeRenderer::Outcome::Written, "refuse", "YouTube Export",
         "An error occured while uploading to YouTube"},
    };
    for (const Case& c : cases) {
        // Both WaitForBox and the count of one box need an empty list at the start of each round.
        boxes.clear();
        renderer.outcome = c.outcome;
        // The fault is limited to the upload request, so the sign-in inside Publish still works.
        s_standIn->SetFault(c.fault, "videoUpload");
        Publish();
        if (c.title) {
            ASSERT_TRUE(WaitForBox()) << c.fault;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, c.title);
            EXPECT_EQ(boxes[0].text, c.text);
        } else {
            // There is no event to wait for when nothing should appear, so a box gets 200 ms to
            // show up wrongly.
            QTest::qWait(200);
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_TRUE(m_dialog->isVisible()) << "shown again";
        EXPECT_FALSE(m_dialog->UploadProgress().isVisible());
        EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(",").toStdString();
        EXPECT_TRUE(opened.empty());
    }
    s_standIn->SetFault("none");
}

TEST_F(ExportYoutube, AbortingTheUploadStopsItAndSaysSo) {
    // 48 << 20 is 50331648 bytes, enough for progress to be reported while the upload is still
    // under way.
    renderer.size = 48 << 20;
    bool cancelled = false;
    QObject::connect(&m_dialog->Client(), &CwqSkyloomYoutubeUpload::youtubeUploadProgress, m_dialog.get(),
                     [this, &cancelled](double percent) {
                         // Clicks once, and only in mid-upload: above 0 something has been sent,
                         // and below 90 enough remains for the abort to matter.
                         if (!cancelled && percent > 0 && percent < 90) {
                             cancelled = true;
                             // Presses the progress dialog's own button, so the abort takes the
                             // same road as a user's click.
                             m_dialog->UploadProgress().findChild<QPushButton*>()->click();
                         }
                     });
    Publish();
    ASSERT_TRUE(WaitForBox());
    // Leaves time for a second box, such as an upload error caused by the abort, before exactly
    // one is required.
    QTest::qWait(300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Upload aborted by user");
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(",").toStdString();
    EXPECT_TRUE(opened.empty());
}

} // namespace
