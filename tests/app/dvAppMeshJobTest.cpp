// The mesh request and the local job it starts, in the window the program makes: the batch program
// is a /bin/sh stand-in that records its arguments, and the test writes the progress file the poll
// reads. The capture wizard's side is a fake host here; the last test drives the program's own.
#include "app/ztWQProgram.h"
#include "app/ztWQSceneManager.h"
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "cloud/store/wqStoreNames.h"
#include "commands/dvCommandHandler.h"
#include "commands/dvMeshJob.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztApplication.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "numerics/camera/ztCamParam.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgLocator.h"
#include "tests/cloud/web/webTestSupport.h"
#include "tests/commands/meshJobTestSupport.h"
#include "tests/support/modalAnswer.h"
#include "tests/support/offscreenGl.h"
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/storeStandin.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "tests/wizard/wizardTestSupport.h"
#include "ui/mainwindow/dialogs/dvMeshControlDlg.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvMenuBar.h"
#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Goes through UTF-16, so a path with characters outside the local 8-bit encoding reaches
// CztString unchanged.
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

// The wizard, its cloud client and the request's dialogs as the test sets them; every call recorded.
class FakeJobHost : public CdvJobHost_Itf {
public:
    // The wizard flag also gates CanCreateCaptures and IsLocalMode, so clearing it alone turns off
    // all three answers whatever creationAllowed and local hold.
    bool HasWizard() override { return wizard; }
    bool CanCreateCaptures() override { return wizard && creationAllowed; }
    // Keeps the hook names in call order. The arguments test compares the whole list, so a hook
    // that is run twice or out of turn shows up there.
    bool RunHook(const QString& name) override {
        hooks << name;
        return true;
    }
    bool ConfirmLaunch() override { return true; }
    bool IsSignedIn() override { return signedIn; }
    void RaiseProblem(int code) override { problems.push_back(code); }
    bool IsLocalMode() override { return wizard && local; }
    int WizardMeshResolution() override { return 0; }
    // QFile::copy refuses to write over an existing file, so an earlier working copy has to be
    // removed first. The copy is taken from the file named by document, not from what the kernel
    // holds in memory, and the test must therefore have set document to a saved project.
    bool SaveIntermediateProject(const QString& path) override {
        saved << path;
        QFile::remove(path);
        return QFile::copy(document, path);
    }
    // Adds an entry for each call, even when nothing changed since the last one. The tests use the
    // length of this list to tell that further polls took place, or that polling has stopped.
    void ShowJobProgress(int current, int total, const QString& message) override {
        progress.emplace_back(current, total, message);
    }
    void ShowMainWindowHideWizard() override { ++mainWindowShown; }
    void SubmitRemeshRequest(bool, int quality, bool, const QString& box) override {
        remote << QString::number(quality) + " " + box;
    }
    QString BatchProgramPath() override { return QStringLiteral("/nonexistent/SkyloomBatch"); }
    void SetGenerateMeshTip(const QString& text) override { tip = text; }
    QString ServiceVersion() override { return QStringLiteral("2.2.2"); }
    void SetServiceProjectId(const QString& id) override { serviceProjectId = id; }
    void ShowDraftMeshNotice() override { ++draftNotices; }
    bool EnsureCloudClient() override { return cloudClient; }
    QString ProjectId() override { return QStringLiteral("project-7"); }
    // Records the upload before its outcome is decided, so a failing upload is counted in uploads
    // too. Only the file name of the local path is kept, because the folder differs from run to
    // run. A return of 0 stands for success and 1 for failure.
    int UploadToService(const QString& localPath, const QString& key, const QString& kind,
                        int number) override {
        uploads << QStringLiteral("%1 %2 %3 %4").arg(kind, key, QFileInfo(localPath).fileName()).arg(number);
        // Runs after the upload was recorded and before it returns, so the callback sees a list
        // that already includes the current one and can act while the transfer is still under way.
        if (onUpload) {
            onUpload();
        }
        // The comparison counts from one: with failingUpload at 2 the first upload returns 0 and
        // the second returns 1. The default of -1 matches no size, so nothing fails.
        return uploads.size() == failingUpload ? 1 : 0;
    }
    bool ConfirmSynchronization() override {
        ++syncAsked;
        return syncConfirmed;
    }
    // Gives the photos' steps one by one, as the client's threads do, and leaves the last
    // failingPhotos behind.
    CdvPhotoUploadOutcome UploadPhotos(const std::vector<CdvPhotoUpload>& photos, int resolution,
                                       int maxThreads, bool force,
                                       const std::function<bool(int)>& step) override {
        // The pass is recorded before any step is given, so a pass that is cancelled midway still
        // shows the full queue it was asked to send.
        photoPasses.push_back({photos, resolution, maxThreads, force});
        CdvPhotoUploadOutcome outcome;
        outcome.uploaded = static_cast<int>(photos.size()) - failingPhotos;
        outcome.notUploaded = failingPhotos;
        // Two steps for each photo: three photos give the steps 1 to 6, and steps 3 and 4 belong
        // to the second. An empty step function skips the loop and leaves just the counts.
        for (int steps = 1; step && steps <= 2 * static_cast<int>(photos.size()); ++steps) {
            // Called before step, so the callback sees the progress dialog as the previous step
            // left it, and a cancel made here is already in place when step is asked whether to go
            // on.
            if (onPhotoStep) {
                onPhotoStep(steps);
            }
            // A false answer ends the pass at once. The uploaded count set above is not lowered
            // for the photos that were not reached; stopped is what tells the caller.
            if (!step(steps)) {
                outcome.stopped = true;
                break;
            }
        }
        return outcome;
    }
    bool HasCompactMesh() override { return false; }
    bool CompactMeshHasEdits() override { return false; }
    int SelectedMeshFaces() override { return 0; }
    // Hands out the box as centre and full size, not as two corners. The corners in the program's
    // argument are worked out from these by the code under test.
    void MeshRegion(bool, std::array<double, 3>& c, std::array<double, 3>& s) override {
        c = centre;
        s = size;
    }
    bool MeshSaveFlag() override { return false; }
    void SetMeshSaveFlag(bool) override {}
    bool ConfirmMeshEditsLoss() override { return true; }
    int AskMeshQuality() override { return quality; }
    bool ConfirmMeshSelection(int) override { return true; }
    CwqAwsSession* ConnectionTestSession() override { return nullptr; }
    QString ConnectionTestProblem() override { return QString(); }
    QString UpdateLink() override { return updateLink; }
    // Notes whether a feedback came with the call, so the size of the list gives the number of
    // deletions and each entry tells how that one was made.
    bool DeleteProjectOnService(CztProgressFeedback* feedback) override {
        deletions.push_back(feedback != nullptr);
        return true;
    }

    bool wizard = true;
    bool creationAllowed = true;
    bool local = true;
    bool signedIn = false;
    int quality = 2;
    std::array<double, 3> centre{1.0, 2.0, 3.0};
    std::array<double, 3> size{10.0, 20.0, 2.0};
    // The saved project that SaveIntermediateProject copies. It must be set again whenever the
    // host is reset, or there is nothing to copy.
    QString document;
    QStringList hooks;
    QStringList saved;
    QStringList remote;
    std::vector<int> problems;
    std::vector<std::tuple<int, int, QString>> progress;
    int mainWindowShown = 0;
    QString tip;
    QString serviceProjectId;
    int draftNotices = 0;
    bool cloudClient = true;
    bool syncConfirmed = true;
    int syncAsked = 0;
    // Number of the upload that is to fail, counted from one; -1 lets them all succeed.
    int failingUpload = -1;
    QStringList uploads;
    std::function<void()> onUpload;
    struct PhotoPass {
        std::vector<CdvPhotoUpload> photos;
        int resolution;
        int maxThreads;
        bool force;
    };
    std::vector<PhotoPass> photoPasses;
    // How many photos the outcome reports as not uploaded. It changes the counts alone: the steps
    // are still given for the whole queue.
    int failingPhotos = 0;
    std::function<void(int)> onPhotoStep;
    QString updateLink;
    std::vector<bool> deletions; // whether each had a feedback
};

// Receives the mails that QDesktopServices would hand to the desktop.
class MailCatcher : public QObject {
    Q_OBJECT

public:
    // Qt finds the slot by its name at run time, so Open has to stay a public slot of a class with
    // Q_OBJECT, and the string has to follow any renaming.
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
    // The handler table is global to the process and keeps a pointer to this object, so the entry
    // must go before the object does; otherwise a later mail link would be sent to a destroyed
    // receiver.
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

// The cloud store: the objects it holds and the project record's attributes, every write recorded.
class FakeStore : public CdvProjectStore_Itf {
public:
    bool HasObject(const QString& key) override { return held.contains(key); }
    // Only outFilename has a content; other names read as empty. The value is filled in even when
    // readable is false, so a caller has to go by the returned flag and not by whether the text is
    // empty.
    bool ReadProjectAttribute(const QString& item, const QString& name, QString& value) override {
        reads << item + " " + name;
        value = name == "outFilename" ? outFilename : QString();
        return readable;
    }
    bool WriteProjectAttribute(const QString& item, const QString& name, const QString& value) override {
        writes << item + " " + name + "=" + value;
        return true;
    }
    bool ReadProgressAttribute(const QString&, const QString&, QString& value) override {
        value.clear();
        return true;
    }
    int Download(const QString&, const QString&) override { return 1; }
    QString SessionBucket() override { return bucket; }

    QStringList held;
    // The folder part of this name decides where the document goes: house.3dp is expected at
    // 2.1.0/PROJ/7/house.3dp. Its first part also leads the key given to a file without a folder,
    // as in 2.1.0/XREF/mesh0.obj.
    QString outFilename = "2.1.0/PROJ/7/result.3dp";
    bool readable = true;
    QString bucket = "data";
    QStringList reads;
    QStringList writes;
};

// Writes the photos' project: each photo a small PNG, calibrated or not.
QString WriteProject(CztKernel& kernel, const QString& path, const std::vector<bool>& calibrated) {
    // Starts from an empty kernel, so the shots of a project written or opened earlier do not get
    // into this one.
    kernel.Empty();
    CztDatabase& db = *kernel.GetDatabase();
    for (std::size_t i = 0; i < calibrated.size(); ++i) {
        // The image lies next to the project and is named after it: the first photo of house.3dp
        // is house.3dp_0.png. A later search beside the project can therefore find it.
        const QString image = path + QStringLiteral("_%1.png").arg(i);
        CztImageT<CztColor> pixels(32, 24);
        for (int r = 0; r < 24; ++r) {
            CztColor* row = pixels.GetRow(r);
            for (int c = 0; c < 32; ++c) {
                // The blue part grows by 60 with each photo, 0, 60, 120, 180 for four of them, so
                // the images differ in content.
                row[c] = CztColor{40, 120, static_cast<std::uint8_t>(60 * i)};
            }
        }
        EXPECT_TRUE(CztPNGSaver().Save(&pixels, FromQt(image)));
        auto* shot = new CztShot;
        EXPECT_TRUE(shot->SetImageFile(FromQt(image), CztShot::kKindPlanar));
        CztCamParam params;
        // The lens is set up for 32 by 24, the size of the image written above. The calibrated
        // flag and the position are set after it, so that the initialisation cannot overwrite
        // them.
        ZtLensInit(params, CsgCamera::kDefaultLensCode, 32, 24);
        params.calibrated = calibrated[i];
        params.position = {1.0 + static_cast<double>(i), -1.0, 1.5};
        shot->m_camera.Insert(0, params);
        EXPECT_GE(db.AddShot(shot, false), 0);
    }
    EXPECT_TRUE(kernel.SaveAs(FromQt(path), nullptr));
    // Leaves the kernel without the project it just saved, so what a test sees afterwards comes
    // from opening the file and not from objects left in memory.
    kernel.Empty();
    return path;
}

// Keeps the event loop running while it waits, which the poll timer, the process signals and the
// deferred deletions need in order to arrive. It returns as soon as the condition holds, and the
// limit costs time only when the condition does not come true.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

class MeshJob : public AppWindowTest {
protected:
    MeshJob() : AppWindowTest(ZtWebDock::kWithout) {
        // The handler takes ownership through the unique_ptr, while the raw pointer kept
        // beforehand still names the same object. It must not be deleted here, and it stays usable
        // for as long as the handler keeps this host.
        auto fake = std::make_unique<FakeJobHost>();
        host = fake.get();
        handler->SetJobHost(std::move(fake));
        // A poll every 20 ms keeps the waits short: a pause of 200 ms has room for about ten
        // polls, which is what makes an unchanged poll count meaningful.
        handler->SetJobPollInterval(20);
        // The project's folder must exist before WriteProject puts images and document in it. It
        // is a folder of its own, because the working copy house~.3dp is created beside the
        // capture.
        QDir().mkpath(env.TempFolder() + "caps");
        capture = env.TempFolder() + "caps/house.3dp";
        host->document = capture;
    }
    ~MeshJob() override {
        // A job still followed ends with its program: nothing may outlive the window.
        WaitFor([this] { return !handler->IsJobRunning(); }, 5000);
    }

    QString DocumentPath() const { return QString::fromStdU16String(Kernel().GetDocumentPath().Text()); }

    // Saves the project and opens it again by its path, as a user would. The default of three
    // calibrated photos is the smallest set for which Generate Mesh is enabled. The assertion
    // inside returns from this helper alone; the calling test goes on, marked as failed.
    void OpenCapture(const std::vector<bool>& calibrated = {true, true, true}) {
        WriteProject(Kernel(), capture, calibrated);
        handler->OpenProject(capture, false, false);
        ASSERT_EQ(DocumentPath(), capture);
    }

    // Plays the batch program's part. The text holds the total, the current stage and a message, a
    // line each: "10\n3\nStage" is read as stage 3 of 10 with the label Stage. Truncating drops
    // the former content, and the file is closed on return, so the text is written out by then.
    // Needs a job that was started, since the handler names the file.
    void WriteProgress(const QByteArray& content) {
        QFile file(QString::fromStdU16String(handler->JobProgressFile().Text()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    FakeJobHost* host = nullptr;
    QString capture;
};

// Sets LC_NUMERIC for the scope, as a German desktop does.
class NumericLocale {
public:
    // With a null name setlocale only asks for the current locale. The answer is copied into a
    // string because a later setlocale call may overwrite the buffer it points to, and the
    // destructor needs the name.
    explicit NumericLocale(const char* name) : m_previous(std::setlocale(LC_NUMERIC, nullptr)) {
        // When the named locale is not installed, setlocale returns null and leaves the numeric
        // locale as it was.
        m_set = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    bool m_set = false;

private:
    std::string m_previous;
};

TEST_F(MeshJob, RunsTheBatchProgramWithItsArgumentsInOrder) {
    OpenCapture();
    struct Case {
        int quality;
        bool veryHigh;
        std::array<double, 3> size;
        const char* locale;
        const char* qualityText;
        const char* box;
    };
    // The box text is the minimum corner, then the maximum corner, with the region grown by a
    // tenth around its centre. For x, centre 1 and size 10 give a half size of 5, grown to 5.5,
    // hence -4.5 and 6.5; y runs from 2 - 11 to 2 + 11, and z from 3 - 1.1 to 3 + 1.1. Quality 3
    // becomes 5 under the very-high override, and a region of size zero gives an empty text.
    const Case cases[] = {
        {2, false, {10.0, 20.0, 2.0}, "C", "2", "-4.500000,-9.000000,1.900000,6.500000,13.000000,4.100000"},
        {2,
         false,
         {10.0, 20.0, 2.0},
         "de_DE.UTF-8",
         "2",
         "-4.500000,-9.000000,1.900000,6.500000,13.000000,4.100000"},
        {3, true, {10.0, 20.0, 2.0}, "C", "5", "-4.500000,-9.000000,1.900000,6.500000,13.000000,4.100000"},
        {1, false, {0.0, 0.0, 0.0}, "C", "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qualityText) + " " + c.locale);
        // Has to be in force while the command builds its arguments. The German case expects the
        // same text as the first: a decimal comma would make the comma-separated box unreadable.
        const NumericLocale locale(c.locale);
        // Written on each pass, false included, so that the override of one case does not stay on
        // for the next. The temporary object is destroyed at the end of the statement, which
        // stores the value before the command runs.
        QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                  QStringLiteral("KVE_PREF"))
            .setValue(QStringLiteral("OverrideVeryHigh"), c.veryHigh);
        // A new recorder for each case, so the arguments compared below belong to this run and not
        // to an earlier one.
        const RecordingProgram program;
        handler->SetBatchProgram(program.Program());
        host->quality = c.quality;
        host->size = c.size;
        env.boxes.clear();
        handler->Execute(kCmdGenerateMesh, -1);
        ASSERT_TRUE(handler->IsJobRunning());
        ASSERT_NE(handler->JobProgressDialog(), nullptr);
        EXPECT_EQ(handler->JobProgressDialog()->labelText(), "Photoscene Computation ... Please wait ...");
        // The path is taken while the job runs and later compared with the last argument: the
        // handler and the program must be talking about the same file.
        const QString progressFile = QString::fromStdU16String(handler->JobProgressFile().Text());
        EXPECT_TRUE(progressFile.endsWith(".progressKP.txt"));
        ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }));
        const QString side = env.TempFolder() + "caps/house~.3dp";
        EXPECT_EQ(program.Arguments(), (QStringList{"--runkp", side, "--kpquality", c.qualityText, "--kpbbox",
                                                    c.box, "--progress", progressFile}));
        EXPECT_EQ(host->saved.value(host->saved.size() - 1), side);
        // The stand-in wrote no progress: the job ended without a result and said so.
        ASSERT_EQ(env.boxes.size(), 1U);
        EXPECT_EQ(env.boxes[0].text, "The local computation ended without a result (exit code 0).");
        EXPECT_EQ(DocumentPath(), capture);
    }
    // Two hooks for each of the four cases, CREATE ahead of BEFORE_SUBMIT.
    EXPECT_EQ(host->hooks, (QStringList{"CREATE", "BEFORE_SUBMIT", "CREATE", "BEFORE_SUBMIT", "CREATE",
                                        "BEFORE_SUBMIT", "CREATE", "BEFORE_SUBMIT"}));
    // Local mode needs no account.
    EXPECT_TRUE(host->problems.empty());
}

TEST_F(MeshJob, FollowsTheProgressFileUntilTheResultOpens) {
    OpenCapture();
    const QString stop = env.TempFolder() + "stop";
    const RecordingProgram program(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done").arg(stop));
    handler->SetBatchProgram(program.Program());
    handler->Execute(kCmdGenerateMesh, -1);
    ASSERT_TRUE(handler->IsJobRunning());
    QProgressDialog* dialog = handler->JobProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->windowModality() == Qt::WindowModal);

    // Nothing yet, then a stage, then a file rewritten from the start: the poll goes on.
    const std::size_t before = host->progress.size();
    // Waits for at least three further polls. With nothing in the progress file each one reports
    // stage 0 of 0 and no message, and the job has to stay alive through them.
    ASSERT_TRUE(WaitFor([&] { return host->progress.size() > before + 2; }));
    EXPECT_EQ(host->progress.back(), std::make_tuple(0, 0, QString()));
    WriteProgress("10\n3\nStage");
    ASSERT_TRUE(WaitFor([&] { return std::get<2>(host->progress.back()) == "Stage"; }));
    EXPECT_EQ(host->progress.back(), std::make_tuple(3, 10, QString("Stage")));
    EXPECT_EQ(ZtJobPercent(3, 10), 30);
    EXPECT_EQ(dialog->maximum(), 10);
    EXPECT_EQ(dialog->value(), 3);
    EXPECT_EQ(dialog->labelText(), "Stage");
    // A total of 0 with stage 0, a lone first line and an empty file are what a reader can meet
    // while the program rewrites its file. None of them may count as the end.
    for (const QByteArray& again : {QByteArray("0\n0\n"), QByteArray("1"), QByteArray()}) {
        WriteProgress(again);
        const std::size_t seen = host->progress.size();
        // Two more polls are awaited, because the first may have read the file before it was
        // rewritten. The second is sure to have seen the new content.
        ASSERT_TRUE(WaitFor([&] { return host->progress.size() > seen + 1; }));
        EXPECT_TRUE(handler->IsJobRunning()) << again.constData();
    }

    // The stage reaches the total, and that ends the job although the program is still in its
    // loop: the file, not the exit of the process, announces the result.
    WriteProgress("10\n10\n");
    ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }));
    EXPECT_EQ(host->mainWindowShown, 1);
    // The working copy opened in the capture's place, modified.
    EXPECT_EQ(DocumentPath(), capture);
    EXPECT_TRUE(Kernel().GetDatabase()->IsModified());
    EXPECT_TRUE(app->windowTitle().endsWith(" - house*")) << app->windowTitle().toStdString();
    EXPECT_TRUE(env.boxes.empty());
    QFile(stop).open(QIODevice::WriteOnly);
    // The program's end after the result changes nothing.
    QTest::qWait(300);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(DocumentPath(), capture);

    // The save writes the capture and moves the working copy out of its folder.
    const QString side = env.TempFolder() + "caps/house~.3dp";
    // Makes sure the working copy is there before the save; without this the check after it would
    // pass for a file that never existed.
    ASSERT_TRUE(QFile::exists(side));
    ASSERT_TRUE(handler->SaveProject(false, QString()));
    EXPECT_FALSE(QFile::exists(side));
    EXPECT_TRUE(QFile::exists(capture));
    EXPECT_FALSE(Kernel().GetDatabase()->IsModified());
}

TEST_F(MeshJob, AStageBeyondAZeroTotalCountsAsFinished) {
    OpenCapture();
    const RecordingProgram program(QStringLiteral("sleep 2"));
    handler->SetBatchProgram(program.Program());
    handler->Execute(kCmdGenerateMesh, -1);
    ASSERT_TRUE(handler->IsJobRunning());
    // Stage 1 lies past a total of 0 and ends the job, whereas stage 0 of 0 in the test above kept
    // it going.
    WriteProgress("0\n1\n");
    ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }));
    EXPECT_EQ(DocumentPath(), capture);
    EXPECT_TRUE(Kernel().GetDatabase()->IsModified());
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(MeshJob, TheProgramsEndWithoutAResultStopsThePoll) {
    OpenCapture();
    // Dies half way: three of ten stages.
    const RecordingProgram dies(QStringLiteral("printf '10\\n3\\nMeshing' > \"$8\"; sleep 0.3; exit 9"));
    handler->SetBatchProgram(dies.Program());
    handler->Execute(kCmdGenerateMesh, -1);
    // A QPointer turns null when the dialog is destroyed, so the wait further down can ask about
    // the deletion without touching a dangling pointer.
    QPointer<QProgressDialog> dialog = handler->JobProgressDialog();
    ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }));
    ASSERT_EQ(env.boxes.size(), 1U);
    EXPECT_EQ(env.boxes[0].title, "Photoscene Computation");
    EXPECT_EQ(env.boxes[0].text, "The local computation ended without a result (exit code 9).");
    ASSERT_TRUE(WaitFor([&] { return dialog.isNull(); }));
    // No entry is added for 200 ms, ten times the poll interval, so the timer has stopped and not
    // merely slowed down.
    const std::size_t polls = host->progress.size();
    QTest::qWait(200);
    EXPECT_EQ(host->progress.size(), polls);
    // The progress file goes with the job. A leftover could be read as the state of a later
    // computation.
    EXPECT_FALSE(QFile::exists(QString::fromStdU16String(handler->JobProgressFile().Text())));
    EXPECT_EQ(DocumentPath(), capture);

    // A program that is not there ends the job at once; the user learns where it was looked for.
    env.boxes.clear();
    // The folder is missing as well, so the process cannot start at all. This way of ending has
    // its own message with the path in it, in place of an exit code.
    handler->SetBatchProgram(env.TempFolder() + "no such folder/SkyloomBatch");
    handler->Execute(kCmdGenerateMesh, -1);
    ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }));
    ASSERT_EQ(env.boxes.size(), 1U);
    EXPECT_TRUE(env.boxes[0].text.startsWith("The local computation program could not be started:\n"));
    EXPECT_TRUE(env.boxes[0].text.endsWith("no such folder/SkyloomBatch"));
}

TEST_F(MeshJob, TheServiceWantsASignedInUser) {
    OpenCapture();
    const RecordingProgram program;
    handler->SetBatchProgram(program.Program());
    host->local = false;
    handler->Execute(kCmdGenerateMesh, -1);
    // The request stops with problem 15. The same one-entry list is expected again after the
    // second run, which shows that signing in removed the problem and that no other took its
    // place.
    EXPECT_EQ(host->problems, std::vector<int>{15});
    EXPECT_FALSE(handler->IsJobRunning());
    // Signed in, but without a storage session the request stops after its questions.
    host->signedIn = true;
    handler->Execute(kCmdGenerateMesh, -1);
    EXPECT_EQ(host->problems, std::vector<int>{15});
    EXPECT_TRUE(host->remote.isEmpty());
    EXPECT_FALSE(handler->IsJobRunning());
    // Gives a process started by mistake the time to leave its mark before Ran is asked.
    QTest::qWait(100);
    EXPECT_FALSE(program.Ran());
}

TEST_F(MeshJob, GenerateMeshNeedsThreeCalibratedPhotos) {
    struct Case {
        std::vector<bool> calibrated;
        bool local;
        bool creationAllowed;
        bool enabled;
        bool tip;
    };
    // The first and third rows differ in local mode alone: the right to create captures counts for
    // the service and not for a local job. The third is disabled without the tip, as its photos
    // suffice. {true, false, true} has three photos but two calibrated ones and gets the tip; the
    // last row has a fourth, uncalibrated photo that does no harm to the three good ones.
    const Case cases[] = {
        {{true, true, true}, true, false, true, false},
        {{true, true, true}, false, true, true, false},
        {{true, true, true}, false, false, false, false},
        {{true, false, true}, true, true, false, true},
        {{true, true}, true, true, false, true},
        {{true, true, true, false}, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calibrated.size());
        OpenCapture(c.calibrated);
        host->local = c.local;
        host->creationAllowed = c.creationAllowed;
        // The tip is set by UpdateCommand, so a text left from the row before has to go first.
        host->tip.clear();
        EXPECT_EQ(handler->UpdateCommand(kCmdGenerateMesh, -1), c.enabled);
        EXPECT_EQ(host->tip,
                  c.tip ? "This scene does not contain enough images to generate a detailed mesh" : "");
        // Requesting a mesh stays enabled in each of these rows, whatever the number of photos and
        // the mode.
        EXPECT_TRUE(handler->UpdateCommand(kCmdRequestMesh, -1));
    }
    // A photo whose image was not found keeps the mesh from being asked for, without the tip.
    OpenCapture({true, true, true});
    CztMapIterator<CztShot*> shots = Kernel().GetDatabase()->GetShots();
    shots.First();
    shots.Current()->m_bImageFound = false;
    host->tip.clear();
    EXPECT_FALSE(handler->UpdateCommand(kCmdGenerateMesh, -1));
    EXPECT_TRUE(host->tip.isEmpty());
}

// The synchronisation of the open capture, against a fake store and cloud client.
class Synchronisation : public MeshJob {
protected:
    // Runs after the MeshJob constructor, so the handler and its fake host are in place. As with
    // the host, the handler owns the store and the raw pointer is for looking into it.
    Synchronisation() {
        auto fake = std::make_unique<FakeStore>();
        store = fake.get();
        handler->SetProjectStore(std::move(fake));
    }
    // Adds a reference to the open project and returns it, so that a test can read its URL again
    // after the synchronisation. An index of zero or more means that the database accepted it. The
    // project must be open already, since opening one brings in its own content.
    CztXreference* AddXref(int kind, const char16_t* url, const char16_t* id) {
        auto* xref = new CztXreference;
        xref->SetPartKind(kind);
        xref->SetUrl(CztString(url));
        xref->SetReferenceId(CztString(id));
        EXPECT_GE(Kernel().GetActiveDatabase()->AddXreference(xref, false), 0);
        return xref;
    }
    FakeStore* store = nullptr;
};

TEST_F(Synchronisation, SendsTheDocumentThenTheFilesTheStoreLacks) {
    OpenCapture();
    // The four references cover a case each: a bare name, which gets a folder put in front; a name
    // with a folder, which is kept; a file the store already holds; and a kind that is not sent at
    // all.
    CztXreference* bare = AddXref(CztXreference::kPartLocators, u"mesh0.obj", u"k1");
    CztXreference* foldered = AddXref(CztXreference::kPartMesh, u"abc/mesh1.kpi", u"k2");
    AddXref(CztXreference::kPartMesh, u"held/x.kpi", u"k3");
    CztXreference* other = AddXref(CztXreference::kPartMarkers2D, u"m.txt", u"k4");
    store->held << "held/x.kpi";
    EXPECT_TRUE(handler->SynchronizeWithServer(true));
    EXPECT_EQ(host->syncAsked, 1);
    // The document goes first with number 100, under the folder of the recorded result and its own
    // file name. The references follow with kinds 3 and 5. The third word of each entry is the
    // local file's name, which for a reference is its id, k1 or k2.
    EXPECT_EQ(host->uploads, (QStringList{"project 2.1.0/PROJ/7/house.3dp house.3dp 100",
                                          "xref 2.1.0/XREF/mesh0.obj k1 3", "xref abc/mesh1.kpi k2 5"}));
    // The key made for the bare name is stored back in the reference, so the document knows where
    // its file went. The name that had a folder and the one that was not sent keep their URLs.
    EXPECT_EQ(QString::fromStdU16String(bare->GetUrl().Text()), "2.1.0/XREF/mesh0.obj");
    EXPECT_EQ(QString::fromStdU16String(foldered->GetUrl().Text()), "abc/mesh1.kpi");
    EXPECT_EQ(QString::fromStdU16String(other->GetUrl().Text()), "m.txt");
    EXPECT_EQ(store->reads, QStringList{"project-7 outFilename"});
    EXPECT_EQ(store->writes, QStringList{"project-7 deleted=synchronized"});
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(Synchronisation, AFailureIsReportedAndLeavesTheRecordAlone) {
    OpenCapture();
    AddXref(CztXreference::kPartLocators, u"mesh0.obj", u"k1");
    struct Case {
        const char* name;
        std::function<void(FakeJobHost&, FakeStore&)> set;
        int uploads;
    };
    // The cases follow the order of the work: client, record, document, file. The number is how
    // many uploads were tried, the failing one included, so the last case has 2: the document went
    // up and mesh0.obj failed.
    const Case cases[] = {
        {"no cloud client", [](FakeJobHost& h, FakeStore&) { h.cloudClient = false; }, 0},
        {"record unreadable", [](FakeJobHost&, FakeStore& s) { s.readable = false; }, 0},
        {"no result document", [](FakeJobHost&, FakeStore& s) { s.outFilename.clear(); }, 0},
        {"document upload fails", [](FakeJobHost& h, FakeStore&) { h.failingUpload = 1; }, 1},
        {"file upload fails", [](FakeJobHost& h, FakeStore&) { h.failingUpload = 2; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *host = FakeJobHost{};
        // Assigning a default host over the old one keeps the object the handler points to and
        // resets its answers and records. The path of the document is lost in that and has to be
        // given again.
        host->document = capture;
        FakeStore fresh;
        fresh.held = store->held;
        *store = fresh;
        c.set(*host, *store);
        env.boxes.clear();
        EXPECT_FALSE(handler->SynchronizeWithServer(true));
        EXPECT_EQ(host->uploads.size(), c.uploads);
        ASSERT_EQ(env.boxes.size(), 1U);
        EXPECT_EQ(env.boxes[0].title, "Synchronizing Project Data");
        EXPECT_EQ(env.boxes[0].text,
                  "The synchronization has failed.\nPlease check your connection and try again later.");
        // The record is marked at the end of a successful run, so a failure at whichever step must
        // leave it without a write.
        EXPECT_TRUE(store->writes.isEmpty());
    }
}

TEST_F(Synchronisation, CancelKeepsWhatWentUpAndDeclineSendsNothing) {
    OpenCapture();
    AddXref(CztXreference::kPartLocators, u"mesh0.obj", u"k1");
    AddXref(CztXreference::kPartMesh, u"mesh1.kpi", u"k2");
    host->syncConfirmed = false;
    // Declining is an answer and not a failure: the call returns true, sends nothing and leaves
    // the record unmarked.
    EXPECT_TRUE(handler->SynchronizeWithServer(true));
    EXPECT_TRUE(host->uploads.isEmpty());
    EXPECT_TRUE(store->writes.isEmpty());

    // The user cancels while the first file goes up.
    host->syncConfirmed = true;
    host->onUpload = [this] {
        // The first upload is the document, so a size of 2 means the first reference is on its
        // way. Other calls do nothing.
        if (host->uploads.size() != 2) {
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible()) {
                EXPECT_EQ(progress->labelText(), "Synchronizing Project...");
                // The transfer under way is allowed to finish and the next reference is not begun:
                // two uploads are expected, though the document and two files were due. The record
                // then says synchro_aborted, and the call still returns true without a box.
                progress->cancel();
            }
        }
    };
    EXPECT_TRUE(handler->SynchronizeWithServer(true));
    EXPECT_EQ(host->uploads.size(), 2);
    EXPECT_EQ(store->writes, QStringList{"project-7 deleted=synchro_aborted"});
    EXPECT_TRUE(env.boxes.empty());
}

// The visible progress dialog, or null.
QProgressDialog* ShownProgress() {
    // Looks through the top-level windows and returns the first progress dialog that is visible. A
    // hidden one that has not been deleted yet is passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible()) {
            return progress;
        }
    }
    return nullptr;
}

TEST_F(Synchronisation, SendsThePhotosTheStoreLacksAfterTheFiles) {
    OpenCapture({true, false, true, true});
    AddXref(CztXreference::kPartLocators, u"mesh0.obj", u"k1");
    std::vector<CztShot*> shots;
    // Collected in the database's own order, which is the order the queue is compared with further
    // down.
    for (CztMapIterator<CztShot*> it = Kernel().GetActiveDatabase()->GetShots(); !it.IsDone(); it.Next()) {
        shots.push_back(it.Current());
    }
    ASSERT_EQ(shots.size(), 4U);
    // A photo with a stored name goes under it; the others under their file's key for the upload
    // resolution. The store holds the third photo already.
    shots[1]->SetImageHash(CztString(u"qZkP/NkcG-3-7"));
    const auto fileKey = [](CztShot* shot, int number) {
        return CwqPhotoStorageKey(shot->GetImagePath(), number);
    };
    // Held under the key for 3200000 and no other resolution. That skips the third photo in the
    // first run and lets it be sent in the second.
    store->held << fileKey(shots[2], 3200000);
    {
        QSettings preferences(QSettings::IniFormat, QSettings::UserScope,
                              CztApplication::SettingsOrganization(), "KVE_PREF");
        // The settings object lives in a block of its own, so its destructor has written the value
        // out before the handler reads the preferences. The value is expected back as maxThreads.
        preferences.setValue("PrefKernel/MaxUploadThreadNb", 2);
    }
    std::vector<std::pair<int, int>> shown; // (value, maximum) after each photo step
    // Records the dialog before each step takes effect. The maximum is 5: the document, one file
    // and three photos. Once step n is through, the value is 2 plus half of n rounded down: step 1
    // gives 2, steps 2 and 3 give 3, steps 4 and 5 give 4. The very first entry still shows 1.
    host->onPhotoStep = [this, &shown](int steps) {
        QProgressDialog* progress = ShownProgress();
        ASSERT_NE(progress, nullptr);
        shown.emplace_back(progress->value(), progress->maximum());
        // The picture is taken midway through six steps. The short wait lets the dialog be
        // painted, as grabbing the screen copies what is there at that moment.
        if (steps == 4) {
            QTest::qWait(200);
            ASSERT_TRUE(app->screen()->grabWindow(0).save(OffscreenGl::OutputPath("syncPhotos.png")));
        }
    };
    EXPECT_TRUE(handler->SynchronizeWithServer(true));

    EXPECT_EQ(host->uploads.size(), 2); // the document, then the file
    ASSERT_EQ(host->photoPasses.size(), 1U);
    const FakeJobHost::PhotoPass& pass = host->photoPasses[0];
    EXPECT_EQ(pass.resolution, 3200000);
    EXPECT_EQ(pass.maxThreads, 2);
    EXPECT_FALSE(pass.force);
    ASSERT_EQ(pass.photos.size(), 3U);
    const QString first = fileKey(shots[0], 3200000);
    EXPECT_TRUE(first.startsWith("IMAGES/"));
    // The computed key ends with the size of the image file in bytes and the resolution, so the
    // same photo gets another key at another resolution.
    EXPECT_TRUE(first.endsWith(
        QStringLiteral("-%1-3200000")
            .arg(QFileInfo(QString::fromStdU16String(shots[0]->GetImagePath().Text())).size())));
    EXPECT_EQ(pass.photos[0].key, first);
    EXPECT_EQ(pass.photos[1].key, "IMAGES/qZkP/NkcG-3-7");
    EXPECT_EQ(pass.photos[2].key, fileKey(shots[3], 3200000));
    for (std::size_t i = 0; i < 3; ++i) {
        // The queue leaves out the photo the store holds, so its three places stand for the shots
        // 0, 1 and 3: place 2 maps to shot 3. Shot 1 is uncalibrated and goes up all the same.
        EXPECT_EQ(pass.photos[i].shot, shots[i == 2 ? 3 : i]);
        // The id handed over is the low 24 bits of the shot's number; the bits above them are cut
        // off by the mask.
        EXPECT_EQ(pass.photos[i].shotId, shots[i == 2 ? 3 : i]->m_nId & 0xFFFFFF);
    }
    // The queue's keys are computed, never stored on the photos.
    EXPECT_TRUE(shots[0]->GetImageHash().IsEmpty());
    // One step for the document, one for the file, then one a photo: what the dialog showed before
    // each of the photos' six steps.
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {3, 5}, {4, 5}, {4, 5}}));
    EXPECT_EQ(store->writes, QStringList{"project-7 deleted=synchronized"});
    EXPECT_TRUE(env.boxes.empty());

    // The very-high override raises the resolution the keys are made for.
    host->photoPasses.clear();
    {
        QSettings preferences(QSettings::IniFormat, QSettings::UserScope,
                              CztApplication::SettingsOrganization(), "KVE_PREF");
        preferences.setValue("OverrideVeryHigh", true);
    }
    EXPECT_TRUE(handler->SynchronizeWithServer(true));
    ASSERT_EQ(host->photoPasses.size(), 1U);
    EXPECT_EQ(host->photoPasses[0].resolution, 30000000);
    // All four photos go this time. The third is held under its 3200000 key only, which does not
    // match the one made for 30000000.
    ASSERT_EQ(host->photoPasses[0].photos.size(), 4U);
    EXPECT_EQ(host->photoPasses[0].photos[0].key, fileKey(shots[0], 30000000));
}

TEST_F(Synchronisation, PhotosLeftBehindFailItAndCancelAbortsIt) {
    OpenCapture();
    // One photo of three is left behind. The document went up, yet the synchronisation as a whole
    // counts as failed, with the box and without a write to the record.
    host->failingPhotos = 1;
    EXPECT_FALSE(handler->SynchronizeWithServer(true));
    ASSERT_EQ(env.boxes.size(), 1U);
    EXPECT_EQ(env.boxes[0].title, "Synchronizing Project Data");
    EXPECT_TRUE(store->writes.isEmpty());

    // The user cancels while the second photo goes up: the pass stops there.
    env.boxes.clear();
    host->failingPhotos = 0;
    host->photoPasses.clear();
    int lastStep = 0;
    host->onPhotoStep = [&lastStep](int steps) {
        lastStep = steps;
        // Two steps belong to a photo, so step 3 is the first of the second photo. The cancel
        // comes before step is asked, and the pass therefore ends with 3 as the last step seen.
        if (steps == 3) {
            ShownProgress()->cancel();
        }
    };
    EXPECT_TRUE(handler->SynchronizeWithServer(true));
    EXPECT_EQ(lastStep, 3);
    EXPECT_EQ(store->writes, QStringList{"project-7 deleted=synchro_aborted"});
    EXPECT_TRUE(env.boxes.empty());
    // A cancelled run must take its dialog down as well, or a later search would find the old one.
    EXPECT_EQ(ShownProgress(), nullptr);
}

TEST_F(Synchronisation, ASaveSynchronisesOnlyWhenThePreferencesAskForIt) {
    OpenCapture();
    CztPreferences* preferences = app->GetPreferences();
    ASSERT_NE(preferences, nullptr);
    for (const bool synchronise : {false, true}) {
        SCOPED_TRACE(synchronise);
        preferences->SetSynchroOnSave(synchronise);
        host->uploads.clear();
        store->writes.clear();
        // Marks the project as changed before each save, so that the cleared mark afterwards
        // proves that the save took place.
        Kernel().GetActiveDatabase()->SetModified(true);
        EXPECT_TRUE(handler->SaveProject(false, QString()));
        EXPECT_FALSE(Kernel().GetActiveDatabase()->IsModified());
        // The counter is not reset between the passes: it stays 0 with the preference off and
        // becomes 1 in the second pass.
        EXPECT_EQ(host->syncAsked, synchronise ? 1 : 0);
        // The document is the one entry here because the project has no references. Its photos go
        // through UploadPhotos, which keeps its own list.
        EXPECT_EQ(host->uploads,
                  synchronise ? QStringList{"project 2.1.0/PROJ/7/house.3dp house.3dp 100"} : QStringList{});
        EXPECT_EQ(store->writes, synchronise ? QStringList{"project-7 deleted=synchronized"} : QStringList{});
    }
    // A synchronisation that fails leaves the save done.
    host->cloudClient = false;
    Kernel().GetActiveDatabase()->SetModified(true);
    EXPECT_TRUE(handler->SaveProject(false, QString()));
    EXPECT_FALSE(Kernel().GetActiveDatabase()->IsModified());
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, "Synchronizing Project Data");
    // Puts the preference back to off, so it does not stay switched on beyond this test.
    preferences->SetSynchroOnSave(false);
}

TEST_F(Synchronisation, TheCommandsNeverEnableYetSaveAndSynchronise) {
    OpenCapture();
    for (int id : {kCmdSynchronizeProject, kCmdSynchronizeProjectToServer}) {
        SCOPED_TRACE(id);
        host->uploads.clear();
        Kernel().GetActiveDatabase()->SetModified(true);
        EXPECT_FALSE(handler->UpdateCommand(id, -1));
        // Run directly, without the menu in between, since UpdateCommand keeps the entry disabled.
        // The cleared mark and the upload show that both halves of the command ran.
        handler->Execute(id, -1);
        EXPECT_FALSE(Kernel().GetActiveDatabase()->IsModified());
        EXPECT_EQ(host->uploads, QStringList{"project 2.1.0/PROJ/7/house.3dp house.3dp 100"});
    }
}

// Sharing by mail never enables in the menus, but run directly it saves, synchronises and only then
// opens a mail with the project's link; a failed step sends nothing.
TEST_F(Synchronisation, ShareByMailSendsTheLinkOnlyAfterASaveAndASynchronisation) {
    // Must exist before the command runs, or the mail link would go to the desktop's own mail
    // program.
    MailCatcher mails;
    OpenCapture();
    // The link has an ampersand of its own. It reaches the body whole only if the mail's query
    // encodes it; unencoded it would split the query, and the body would end at pr=1.
    host->updateLink = QStringLiteral("https://example.test/get?pr=1&decl=ok");
    Kernel().GetActiveDatabase()->SetModified(true);
    EXPECT_FALSE(handler->UpdateCommand(kCmdShareByMail, -1));
    handler->Execute(kCmdShareByMail, -1);
    EXPECT_FALSE(Kernel().GetActiveDatabase()->IsModified());
    EXPECT_EQ(host->uploads, QStringList{"project 2.1.0/PROJ/7/house.3dp house.3dp 100"});
    ASSERT_EQ(mails.opened.size(), 1);
    const QUrl mail = mails.opened[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // Splits the mail's query at its ampersands first and decodes each value afterwards, so the
    // full text comes out as it was before the encoding.
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Orvex Kilvo"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    const QString opening =
        QStringLiteral("Hi,\n\nI\u2019d like to share my Orvex Kilvo project with you!\n\nHere is a "
                       "link to download the project: ");
    const QString closing =
        QStringLiteral("\n\nOrvex Kilvo is a free application from Varnholt which lets you turn "
                       "photographs into 3D models. You can get your own copy here: "
                       "https://example.test/get?pr=1&decl=ok\n");
    ASSERT_TRUE(body.startsWith(opening)) << body.toStdString();
    ASSERT_TRUE(body.endsWith(closing)) << body.toStdString();
    // Checks just the part between the fixed opening and closing, where the project's link stands.
    // The store's address around the key is left open, so the test does not depend on it.
    EXPECT_TRUE(
        body.mid(opening.size(), body.size() - opening.size() - closing.size()).contains("/PROJ/7/house.3dp"))
        << body.toStdString();

    // The synchronisation fails: its box, and no mail.
    host->cloudClient = false;
    env.boxes.clear();
    handler->Execute(kCmdShareByMail, -1);
    EXPECT_EQ(mails.opened.size(), 1);
    ASSERT_EQ(env.boxes.size(), 1U);
    EXPECT_EQ(env.boxes[0].title, "Synchronizing Project Data");

    // The save fails: nothing is synchronised and no mail goes.
    host->cloudClient = true;
    host->uploads.clear();
    host->syncAsked = 0;
    // No folder can be created under /proc, so the save to this path fails whatever rights the
    // user has. The project is marked as modified, so there is something to save.
    Kernel().SetDocumentPath(FromQt(QStringLiteral("/proc/kilvo-missing/house.3dp")));
    Kernel().GetActiveDatabase()->SetModified(true);
    env.boxes.clear();
    handler->Execute(kCmdShareByMail, -1);
    EXPECT_EQ(mails.opened.size(), 1);
    // The counters were cleared just before, so zero here means that the failed save stopped the
    // command ahead of the synchronisation's question.
    EXPECT_EQ(host->syncAsked, 0);
    EXPECT_TRUE(host->uploads.isEmpty());
    EXPECT_FALSE(env.boxes.empty());
}

// Deleting the project's data on the service asks first; only a yes (or a box the user silenced
// after a yes) reaches the cloud client, with a progress feedback.
TEST_F(Synchronisation, DeletingTheProjectOnTheServiceAsksFirst) {
    OpenCapture();
    ASSERT_TRUE(handler->UpdateCommand(kCmdDeleteProjectDataFromServer, -1));
    QString title;
    // The command blocks inside the modal box, so the answer has to be arranged around it: the
    // first function opens the box and the second is called with it. The title is kept so that it
    // can be checked after the box is gone.
    const auto runAnswering = [&](bool accept) {
        ZtAnswerModal<CwqMsDNSA>([&] { handler->Execute(kCmdDeleteProjectDataFromServer, -1); },
                                 [&](CwqMsDNSA& box) {
                                     title = box.windowTitle();
                                     accept ? box.accept() : box.reject();
                                 });
    };
    runAnswering(false);
    EXPECT_EQ(title, QStringLiteral("Delete project Confirmation"));
    EXPECT_TRUE(host->deletions.empty());
    runAnswering(true);
    EXPECT_EQ(host->deletions, std::vector<bool>{true});
    // Silenced: no box, and the deletion goes on.
    QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
              QStringLiteral("KVE_UI"))
        .setValue(QStringLiteral("DoNotShowAgain/deleteProjectConfirm"), false);
    title.clear();
    handler->Execute(kCmdDeleteProjectDataFromServer, -1);
    EXPECT_TRUE(title.isEmpty());
    // One deletion from the accepted box and one from the silenced run. The next run has no cloud
    // client and has to leave the number at 2.
    EXPECT_EQ(host->deletions.size(), 2U);
    // Without a cloud client nothing is asked of it.
    host->cloudClient = false;
    handler->Execute(kCmdDeleteProjectDataFromServer, -1);
    EXPECT_EQ(host->deletions.size(), 2U);
}

// "Get Sources Images" enables while a photo's image is missing and looks for it beside the
// project; a found one is marked found.
TEST_F(Synchronisation, SourceImagesAreLookedForBesideTheProject) {
    OpenCapture();
    EXPECT_FALSE(handler->UpdateCommand(kCmdGetSourcesImages, -1));
    CztMapIterator<CztShot*> shots = Kernel().GetDatabase()->GetShots();
    shots.First();
    CztShot* shot = shots.Current();
    // The image file is still in its place beside the project; only the shot's marks say that it
    // is missing. The search can therefore succeed and set the mark again.
    shot->m_bImageFound = false;
    shot->SetImageValid(false);
    EXPECT_TRUE(handler->UpdateCommand(kCmdGetSourcesImages, -1));
    handler->Execute(kCmdGetSourcesImages, -1);
    EXPECT_TRUE(shot->m_bImageFound);
    EXPECT_FALSE(handler->UpdateCommand(kCmdGetSourcesImages, -1));
    EXPECT_FALSE(handler->IsOpeningJobResult());
}

// The program's own objects for a user without the service who computes locally: the wizard's local
// mode, the menu bar's Generate Mesh button and the quality dialog, answered as a user would.
class ProgramMeshJob : public ::testing::Test {
protected:
    ProgramMeshJob()
        : m_home("HOME", m_env.TempFolder().toUtf8().constData()),
          m_web("KILVO_WEB_SETTINGS", (m_env.TempFolder() + "kilvo-web.ini").toUtf8().constData()),
          m_clientId("KILVO_WEB_CLIENT_ID", kWebClientId),
          m_signingKey("KILVO_WEB_SIGNING_KEY", kWebSigningKey) {
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(m_refusing.Port());
        QSettings web(m_env.TempFolder() + "kilvo-web.ini", QSettings::IniFormat);
        // Each of the service's addresses leads to the port of m_refusing on this machine, so the
        // program under test meets a service it cannot reach and the tests need no network.
        for (const char* key : {"site", "api", "upload", "photoScene"}) {
            web.setValue(QStringLiteral("production/") + key, closed);
        }
        // The tests show and hide the wizard and the main window in turn. Without this, closing
        // the last visible window could make the application quit in the middle of a test.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    MainWindowEnvironment m_env;
    CwqRefusingPort m_refusing;
    ScopedEnvironment m_home;
    ScopedEnvironment m_web;
    ScopedEnvironment m_clientId;
    ScopedEnvironment m_signingKey;
};

TEST_F(ProgramMeshJob, GenerateMeshInLocalModeOpensTheWorkingCopyAsTheCapture) {
    const LocalProgramPresent present;
    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CdvCommandHandler* handler = program.Objects().CommandHandler();
    ASSERT_NE(handler, nullptr);
    CztKernel& kernel = *window.GetMainKernel();
    QDir().mkpath(m_env.TempFolder() + "caps");
    const QString capture = WriteProject(kernel, m_env.TempFolder() + "caps/house.3dp", {true, true, true});

    const QString stop = m_env.TempFolder() + "stop";
    // Reports stage 4 of 10 and waits for the stop file, so the dialog can be examined at a known
    // stage. After that it writes 10 of 10. The doubled backslashes leave the line breaks for the
    // shell's printf to make.
    const RecordingProgram batch(QStringLiteral("printf '10\\n4\\nDense matching' > \"$8\"\n"
                                                "while [ ! -e '%1' ]; do sleep 0.05; done\n"
                                                "printf '10\\n10\\nDone' > \"$8\"")
                                     .arg(stop));
    handler->SetBatchProgram(batch.Program());
    handler->SetJobPollInterval(50);

    program.OpenProject(capture);
    program.ShowMainWindow();
    ASSERT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);
    Ui::WizardUI& form = program.Wizard().Form();
    // A click toggles the box, so it is made only when local mode is off; clicking regardless
    // could switch it off.
    if (!form.m_pCbLocal->isChecked()) {
        form.m_pCbLocal->click();
    }
    ASSERT_EQ(program.Wizard().ProcessingMode(), kZtWQLocalMode);
    // The user once ticked "do not show again" on the region question.
    QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
              QStringLiteral("KVE_UI"))
        .setValue(QStringLiteral("DoNotShowAgain/MeshSelection"), false);

    QWidget* generate = window.MenuBar()->findChild<QWidget*>(QStringLiteral("m_pPkGenerate"));
    ASSERT_NE(generate, nullptr);
    // The button's state follows the project that was opened, so the test lets the event loop run
    // until it can be clicked.
    ASSERT_TRUE(WaitFor([&] { return generate->isEnabled() && generate->isVisible(); }, 5000));
    ASSERT_TRUE(generate->rect().contains(generate->rect().center()));
    // The quality dialog: "Standard", then OK.
    const bool qualityAsked = ZtAnswerModal<CdvMeshControlDlg>(
        [&] { QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center()); },
        [](CdvMeshControlDlg& dialog) {
            // This button stands for quality 2, which is the value expected after --kpquality
            // below.
            if (auto* standard = dialog.findChild<QAbstractButton*>(QStringLiteral("m_pRB2"))) {
                standard->click();
            }
            dialog.accept();
        });
    EXPECT_TRUE(qualityAsked);
    ASSERT_TRUE(handler->IsJobRunning());
    QProgressDialog* dialog = handler->JobProgressDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return dialog->labelText() == "Dense matching"; }));
    // Shown by the window system when the machine gets to it.
    EXPECT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->value(), 4);
    QTest::qWait(200);
    const QPixmap shot = window.screen()->grabWindow(0);
    ASSERT_TRUE(shot.save(OffscreenGl::OutputPath("meshJobProgress.png")));

    const QStringList arguments = batch.Arguments();
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments.mid(0, 4),
              (QStringList{"--runkp", m_env.TempFolder() + "caps/house~.3dp", "--kpquality", "2"}));
    EXPECT_EQ(arguments[4], "--kpbbox");
    // Five commas separate six numbers. Their values depend on the region the program chooses for
    // this scene, so only the form is checked.
    EXPECT_EQ(arguments[5].count(','), 5) << arguments[5].toStdString();
    EXPECT_EQ(arguments[6], "--progress");

    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }));
    EXPECT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);
    EXPECT_TRUE(kernel.GetActiveDatabase()->IsModified());
    // The main window comes up and the wizard goes away, both through the event loop, so the test
    // waits for the two together.
    EXPECT_TRUE(WaitFor([&] { return window.isVisible() && !program.Wizard().isVisible(); }))
        << window.isVisible() << program.Wizard().isVisible();
    EXPECT_TRUE(window.windowTitle().endsWith(" - house*")) << window.windowTitle().toStdString();
    QTest::qWait(200);
    const QPixmap opened = window.screen()->grabWindow(0);
    ASSERT_TRUE(opened.save(OffscreenGl::OutputPath("meshJobOpened.png")));
    // The opened result counts as modified. Clearing the mark leaves nothing unsaved when the
    // window is taken down at the end of the test.
    kernel.GetActiveDatabase()->SetModified(false);
}

// The local program itself on a calibrated room corner: the mesh it computes shows in the scene of
// the project that opens when it is done.
TEST_F(ProgramMeshJob, GenerateMeshWithTheLocalProgramShowsItsMesh) {
    const LocalProgramPresent present;
    const ScopedEnvironment threads("KILVO_BATCH_THREADS", "2");
    const QString folder = m_env.TempFolder() + "caps";
    QDir().mkpath(folder);
    const QString capture = folder + "/room.3dp";
    std::vector<CztCamParam> cameras;
    // Twelve cameras on an arc of radius 3.2 around (-1.5, 2.5), from 15 to 75 degrees in steps of
    // 60/11, all looking at one point of the corner. The height alternates between 1.3 and 1.55.
    // The first one, at 15 degrees, stands near (-0.67, -0.59, 1.3).
    for (int i = 0; i < 12; ++i) {
        const double phi = (15.0 + 60.0 * i / 11) * 3.14159265358979 / 180.0;
        cameras.push_back(
            ztscene::LookAt({-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3 + 0.25 * (i % 2)},
                            {-2.2, 3.2, 0.6}, 49, 576.0, 640, 480));
    }
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(folder, capture, cameras, 640, 480));

    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CdvCommandHandler* handler = program.Objects().CommandHandler();
    ASSERT_NE(handler, nullptr);
    CztKernel& kernel = *window.GetMainKernel();
    // The real batch program, whose path the build supplies as a macro. This test therefore covers
    // the computation as well as the steps around it.
    handler->SetBatchProgram(KILVO_SKYLOOM_BATCH);
    handler->SetJobPollInterval(200);
    program.OpenProject(capture);
    program.ShowMainWindow();
    ASSERT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);
    Ui::WizardUI& form = program.Wizard().Form();
    if (!form.m_pCbLocal->isChecked()) {
        form.m_pCbLocal->click();
    }
    // A stored false keeps the region question away. It would otherwise stand in front of the
    // quality dialog, which is the one dialog the helper below answers.
    QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
              QStringLiteral("KVE_UI"))
        .setValue(QStringLiteral("DoNotShowAgain/MeshSelection"), false);
    QWidget* generate = window.MenuBar()->findChild<QWidget*>(QStringLiteral("m_pPkGenerate"));
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(WaitFor([&] { return generate->isEnabled() && generate->isVisible(); }, 5000));
    ASSERT_TRUE(generate->rect().contains(generate->rect().center()));
    ZtAnswerModal<CdvMeshControlDlg>(
        [&] { QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center()); },
        [](CdvMeshControlDlg& dialog) {
            if (auto* mobile = dialog.findChild<QAbstractButton*>(QStringLiteral("m_pRB1"))) {
                mobile->click();
            }
            dialog.accept();
        });
    ASSERT_TRUE(handler->IsJobRunning());
    // Up to ten minutes, since a real mesh is computed here on two threads. The wait ends as soon
    // as the job does.
    ASSERT_TRUE(WaitFor([&] { return !handler->IsJobRunning(); }, 600000));

    // The working copy opened as the capture, with one compact mesh that loads with its triangles.
    EXPECT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), capture);
    CsgCompactMesh* mesh = nullptr;
    // Goes through all entities and does not stop at the first mesh, so that a second one is
    // noticed.
    for (auto it = kernel.GetActiveDatabase()->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* found = dynamic_cast<CsgCompactMesh*>(it.Current())) {
            EXPECT_EQ(mesh, nullptr) << "more than one mesh";
            mesh = found;
        }
    }
    ASSERT_NE(mesh, nullptr);
    // The mesh loads after the project has opened, so its triangle count may be zero for a while.
    // Both conditions are needed: loading has ended and there is something in the model.
    ASSERT_TRUE(
        WaitFor([&] { return !mesh->IsLoading() && mesh->GetModel().GetTriangleCount() > 0; }, 60000));
    EXPECT_GT(mesh->GetModel().GetTriangleCount(), 1000);
    EXPECT_TRUE(mesh->GetModel().IsTextured());
    EXPECT_TRUE(window.isVisible());
    QTest::qWait(500);
    const QPixmap opened = window.screen()->grabWindow(0);
    ASSERT_TRUE(opened.save(OffscreenGl::OutputPath("meshJobLocalProgram.png")));
    kernel.GetActiveDatabase()->SetModified(false);
}

// Photos named on the command line in local mode: the wizard imports them, saves the capture beside
// them and runs the batch program, a stand-in that leaves the calibrated room corner as its result;
// the main window then shows that document with every photo posed.
TEST_F(ProgramMeshJob, PhotosOnTheCommandLineComputeLocallyAndOpenTheCalibratedCapture) {
    const LocalProgramPresent present;
    const QString folder = m_env.TempFolder() + "caps";
    QDir().mkpath(folder);
    std::vector<CztCamParam> cameras;
    for (int i = 0; i < 4; ++i) {
        const double phi = (20.0 + 15.0 * i) * 3.14159265358979 / 180.0;
        cameras.push_back(ztscene::LookAt({-1.5 + 3.2 * std::sin(phi), 2.5 - 3.2 * std::cos(phi), 1.3},
                                          {-2.2, 3.2, 0.6}, 49, 144.0, 160, 120));
    }
    // Kept outside the photos' folder, so the calibrated result does not lie beside the images the
    // wizard is given.
    const QString calibrated = m_env.TempFolder() + "calibrated.3dp";
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(folder, calibrated, cameras, 160, 120));
    // Takes the images that came with the room project, sorted by name, and passes them on as
    // plain photos. What the wizard gets is their files and not their calibration.
    const QStringList photos = QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_EQ(photos.size(), 4);
    QStringList paths;
    for (const QString& photo : photos) {
        paths << folder + "/" + photo;
    }
    // Name and address on record: no consent form.
    QSettings agreement(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                        QStringLiteral("KVE_AGR"));
    agreement.setValue("UserSettings/UserName", "Member");
    agreement.setValue("UserSettings/EMail", "member@example.com");
    agreement.sync();
    const RecordingProgram batch(QStringLiteral("cp \"$6\" '%1'\n"
                                                "printf '5\\n0.5\\n3\\n' > \"$8\"\n"
                                                "cp '%2' \"$4\"\n"
                                                "printf '5\\n1\\n99\\n' > \"$8\"")
                                     .arg(m_env.TempFolder() + "seen.3dp", calibrated));

    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    CztWQWizard& wizard = program.Wizard();
    if (!wizard.Form().m_pCbLocal->isChecked()) {
        wizard.Form().m_pCbLocal->click();
    }
    ASSERT_EQ(wizard.ProcessingMode(), kZtWQLocalMode);
    // The wizard has a program and a poll interval of its own, apart from those of the command
    // handler in the mesh tests.
    wizard.SetLocalProgram(batch.Program());
    wizard.SetLocalPollMs(100);
    // Fixes the time that goes into the capture's name, so the output path can be written down
    // below. The single-digit hour, minute and second appear there with a leading zero.
    wizard.SetClock([] { return QDateTime(QDate(2026, 12, 18), QTime(4, 5, 6)); });
    program.ShowWizard();
    program.StartCaptureFromFiles(paths);
    ASSERT_TRUE(batch.Ran() || wizard.IsLocalJobRunning());
    ASSERT_TRUE(WaitFor([&] { return !wizard.IsLocalJobRunning(); }, 60000));

    // The program read the intermediate project of the four photos, uncalibrated.
    const QString output = folder + "/Capture_2026_12_18_04_05_06.3dp";
    EXPECT_EQ(batch.Arguments().value(3), output);
    {
        // A second kernel, attached to itself, loads the copy of the input. The program's own
        // kernel keeps the result it has open.
        CztKernel seen;
        CztDataServer server;
        CztSaverPreferences preferences;
        seen.Attach(&seen, &server, &preferences);
        seen.GetDatabase()->SetCreateShotHandler(&seen);
        CztDocioProjectIo io;
        ASSERT_TRUE(io.loadProjectDocument(*seen.GetDatabase(), FromQt(m_env.TempFolder() + "seen.3dp"), -1,
                                           nullptr));
        int shots = 0;
        for (auto it = seen.GetDatabase()->GetShots(); !it.IsDone(); it.Next()) {
            ++shots;
            EXPECT_FALSE(it.Current()->m_camera.IsCalibrated());
        }
        EXPECT_EQ(shots, 4);
    }
    // The main window shows the result: the capture's document, its photos posed where the
    // calibration put them.
    EXPECT_EQ(QString::fromStdU16String(kernel.GetDocumentPath().Text()), output);
    int posed = 0;
    for (auto it = kernel.GetActiveDatabase()->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        const CztVect3<double> position = shot->m_camera.GetPosition();
        // The distance is the sum of the differences on the three axes, and any of the four
        // cameras may match, so the order in which the photos were imported does not matter.
        const bool near = std::any_of(cameras.begin(), cameras.end(), [&](const CztCamParam& camera) {
            const CztVect3<double> centre = camera.position;
            return std::abs(position.x - centre.x) + std::abs(position.y - centre.y) +
                       std::abs(position.z - centre.z) <
                   1e-6;
        });
        // The condition covers both parts: a photo counts when it is calibrated and stands at one
        // of the known positions.
        posed += shot->m_camera.IsCalibrated() && near ? 1 : 0;
    }
    EXPECT_EQ(posed, 4);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(wizard.isVisible());
    QTest::qWait(300);
    const QPixmap opened = window.screen()->grabWindow(0);
    ASSERT_TRUE(opened.save(OffscreenGl::OutputPath("localCaptureOpened.png")));
    kernel.GetActiveDatabase()->SetModified(false);
}

// Before the local program sees the scene, the point-locked locators go, in one step the user can
// undo; the others stay and reach the program, and so does a point-locked one that a constraint names.
TEST_F(ProgramMeshJob, TheLocalComputationDropsThePointLockedLocatorsInOneStep) {
    const QString folder = m_env.TempFolder() + "locked";
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        CztImageT<CztColor> image(16, 12);
        paths << folder + QString("/photo%1.png").arg(i);
        ASSERT_TRUE(CztPNGSaver().Save(&image, FromQt(paths.last())));
    }
    // Copies the project it was given and reports a progress that is not the end, then exits. The
    // copy shows what the program would have worked on, and the job ends without a result, so the
    // scene is not replaced.
    const RecordingProgram batch(
        QStringLiteral("cp \"$6\" '%1'\nprintf '5\\n0.1\\n1\\n' > \"$8\"").arg(folder + "/seen.3dp"));
    CztWQProgram program;
    CdvApp& window = program.SceneManager().MainWindow();
    CztKernel& kernel = *window.GetMainKernel();
    auto* locators = dynamic_cast<CztLocatorKernel*>(&kernel);
    ASSERT_NE(locators, nullptr);
    CztWQWizard& wizard = program.Wizard();
    wizard.SetLocalProgram(batch.Program());
    program.ShowWizard();
    ASSERT_TRUE(wizard.AddPhotos(paths));
    CztDatabase& db = *kernel.GetActiveDatabase();
    const std::int32_t photo = db.GetShots().Current()->m_nId;
    const double where[3] = {1.0, 2.0, 3.0};
    const std::int32_t locked = locators->CreateLocatorFromMarker(4.0, 5.0, photo, where);
    const std::int32_t free = locators->CreateLocatorFromMarker(6.0, 7.0, photo, where);
    // Looks the locator up by its id on each call. A pointer kept from before would not survive
    // the removal and the undo. Null means that the entity is gone, or that it is no locator.
    const auto point = [&](std::int32_t id) {
        auto* node = dynamic_cast<CsgLocator*>(db.GetEntity(id));
        return node != nullptr ? node->GetPointRecord() : nullptr;
    };
    ASSERT_NE(point(locked), nullptr);
    ASSERT_NE(point(free), nullptr);
    // The origin decides which points go: 1 marks the one to be dropped and 2 the one to be kept.
    // The point called measured also gets 1 and differs from the first in its constraint alone.
    point(locked)->m_nOrigin = 1;
    point(free)->m_nOrigin = 2;
    // A point the computation made, on which the user set a distance: it stays with its constraint.
    const std::int32_t measured = locators->CreateLocatorFromMarker(8.0, 9.0, photo, where);
    ASSERT_NE(point(measured), nullptr);
    point(measured)->m_nOrigin = 1;
    auto* distance = new CztPointConstraint(CztPointConstraint::kDistance);
    distance->m_sName = CztString(u"span");
    // The distance needs two ends, and measured is the one that counts here: named by a
    // constraint, it must outlast the clean-up in spite of its origin.
    distance->AddLocatorId(measured);
    distance->AddLocatorId(free);
    distance->SetDistance(2.0);
    ASSERT_GE(db.AddGeometricConstraint(distance, false), 0);

    m_env.boxes.clear(); // the start-up's offline notice
    ASSERT_TRUE(wizard.RunLocalComputation(false, QString()));
    // Checked as soon as the call returns and before the job has ended, so the removal is part of
    // starting the computation and not of its result.
    EXPECT_EQ(point(locked), nullptr);
    EXPECT_NE(point(free), nullptr);
    EXPECT_NE(point(measured), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !wizard.IsLocalJobRunning(); }));
    // The program ended without a result: the one message.
    ASSERT_EQ(m_env.boxes.size(), 1u) << m_env.boxes[0].text.toStdString();
    EXPECT_TRUE(m_env.boxes[0].text.startsWith("The local computation ended without a result"));
    {
        CztKernel seen;
        CztDataServer server;
        CztSaverPreferences preferences;
        seen.Attach(&seen, &server, &preferences);
        seen.GetDatabase()->SetCreateShotHandler(&seen);
        CztDocioProjectIo io;
        ASSERT_TRUE(io.loadProjectDocument(*seen.GetDatabase(), FromQt(folder + "/seen.3dp"), -1, nullptr));
        // The measured point, made by the computation, is kept in a side document.
        EXPECT_EQ(seen.GetDatabase()->GetLocators().Count(), 1);
        // The distance reached the program's project too, so the constraint was not lost together
        // with the dropped point.
        EXPECT_EQ(seen.GetDatabase()->GetGeometricConstraints().Count(), 1);
    }
    // One step is enough to bring the dropped point back, and the kept one is still there, so the
    // removal was recorded as a single action.
    kernel.UndoSteps(1);
    EXPECT_NE(point(locked), nullptr);
    EXPECT_NE(point(free), nullptr);
    db.SetModified(false);
}

} // namespace

#include "dvAppMeshJobTest.moc"
