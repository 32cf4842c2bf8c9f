// The service's pages in the real program's web dock, against the loopback stand-in: the start page
// leads to the member's gallery on the configured service site, the member signs in through the
// program's dialog, opens a capture the service computed, publishes it and saves a copy.
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/support/storeStandin.h"
#include "tests/window/windowSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* kClientId = "CLIENTWINDOW0000000000000A";
constexpr const char* kSigningKey = "SIGNWINDOW00000000000000Z";
constexpr const char* kPassword = "window password";

// The settings file naming the stand-in as every host of the service, in the session's home.
QString WriteWebSettings(const QString& home, const QString& host) {
    const QString path = home + "/kilvo-web.ini";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return QString();
    }
    QTextStream out(&file);
    for (const char* set : {"production", "staging"}) {
        out << "[" << set << "]\n";
        for (const char* key : {"site", "api", "upload", "photoScene"}) {
            out << key << "=http://" << host << "\n";
        }
    }
    out << "[store]\nhost=" << host << "\n[ids]\napplicationCode=LOCAL1\n"
        << "machineId=00000000-0000-0000-0000-000000000000\n";
    return path;
}

// Where a page's object shows on the screen, once it does: its part inside the widgets around the
// view (the dock may be narrower than the page). The page's objects are placed relative
// to the page, which the engine may report where the view stood before the dock laid it out: the
// object is placed inside the view's own widget.
std::optional<QRect> FindInPage(CztWindowSession& session, const QString& role, const QString& name,
                                std::chrono::milliseconds timeout = 60s) {
    std::optional<QRect> found;
    CztWindowSession::WaitUntil(
        [&] {
            const std::vector<CztAccessible> tree = session.Tree();
            std::vector<const CztAccessible*> parents;
            const CztAccessible* page = nullptr;
            QRect around;
            QPoint viewCorner;
            for (const CztAccessible& object : tree) {
                parents.resize(static_cast<std::size_t>(object.depth));
                if (object.role == "web document" && parents.size() > 1) {
                    page = &object;
                    viewCorner = parents.back()->extents.topLeft();
                    around = parents.back()->extents;
                    for (std::size_t k = 1; k < parents.size(); ++k) {
                        around &= parents[k]->extents;
                    }
                }
                if (page != nullptr && (role.isEmpty() || object.role == role) && object.name == name) {
                    const QRect shown =
                        object.extents.translated(viewCorner - page->extents.topLeft()) & around;
                    if (!shown.isEmpty()) {
                        found = shown;
                        return true;
                    }
                }
                parents.push_back(&object);
            }
            return false;
        },
        timeout, 300ms);
    return found;
}

// Clicks the page's object once it shows; false when it does not.
bool ClickInPage(CztWindowSession& session, const QString& role, const QString& name) {
    const std::optional<QRect> at = FindInPage(session, role, name);
    if (at) {
        session.Click(at->center());
    }
    return at.has_value();
}

// The text of a message box the program shows, which is answered with OK; empty when none shows.
QString AnswerMessage(CztWindowSession& session) {
    QString text;
    for (const CztAccessible& message : session.FindAll({QStringLiteral("alert message"), QString()})) {
        text += message.name + "\n";
    }
    if (!text.isEmpty()) {
        if (const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK")}, 0s)) {
            session.Click(*ok);
        }
    }
    return text;
}

// Waits until the window's text field of that name has the keyboard focus.
bool WaitForFocus(CztWindowSession& session, const QString& window, const QString& field) {
    return CztWindowSession::WaitUntil(
        [&] {
            for (const CztAccessible& object : session.FindAll({QStringLiteral("text"), field, window})) {
                if (object.focused) {
                    return true;
                }
            }
            return false;
        },
        20s, 200ms);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The start page leads to the gallery; signed in through the program's dialog, the member opens a
// capture the service computed, publishes it and saves a copy of it, all from the service's pages.
TEST(ServiceWindow, TheMemberSignsInAndOpensPublishesAndSavesACaptureFromTheServicesPages) {
    CwqStandIn standIn("STOREWINDOW000000000A", "storewindowsecret00000000000000000000000A", std::string(),
                       std::string(), std::string(kClientId) + "\n" + kSigningKey + "\n" + kPassword + "\n");
    ASSERT_TRUE(standIn.Started());
    // A capture the service computed before this run: a calibrated room with its photos.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString photos = work.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const QString computed = work.filePath(QStringLiteral("computed.3dp"));
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(
        photos, computed, ztscene::RoomCaptureCameras(4, 140.0, 160, 120), 160, 120));
    const QByteArray project = ReadAll(computed);
    ASSERT_FALSE(project.isEmpty());
    const QJsonObject made =
        QJsonDocument::fromJson(QByteArray::fromStdString(standIn.Control(
                                    "PUT", "/__control/capture?name=house", project.toStdString())))
            .object();
    const QString assetId = made.value("assetId").toString();
    ASSERT_FALSE(assetId.isEmpty());

    CztWindowSession session(QStringLiteral("service"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const QString settings = WriteWebSettings(session.Home(), QString::fromStdString(standIn.Host()));
    ASSERT_FALSE(settings.isEmpty());
    // The member chose the capture's photos on this machine when it was sent: the program keeps the
    // folders photos were chosen in, and reads a downloaded project's photos only there.
    QSettings(session.Home() + "/.config/Varnholt/Orvex Kilvo/KVE_FOLDERS.ini", QSettings::IniFormat)
        .setValue("ChosenPhotoFolders", QStringList{photos});
    QString error;
    ASSERT_TRUE(
        session.Start({},
                      {"KILVO_WEB_SETTINGS=" + settings, QString("KILVO_WEB_CLIENT_ID=") + kClientId,
                       QString("KILVO_WEB_SIGNING_KEY=") + kSigningKey,
                       // Its downloads go to the test's own temporary folder.
                       "TMPDIR=" + work.path(),
                       // The pages' content on the accessibility bus, as a screen reader asks for it.
                       "QTWEBENGINE_CHROMIUM_FLAGS=" + qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS") +
                           " --force-renderer-accessibility"},
                      &error))
        << error.toStdString();

    // An empty project shows the main window with its web dock and the start page.
    const auto empty =
        session.Find({QStringLiteral("push button"), QStringLiteral("Create an Empty Project")}, 90s);
    ASSERT_TRUE(empty.has_value()) << session.Describe().toStdString()
                                   << session.ProgramOutput().toStdString();
    session.Click(*empty);
    const std::optional<QRect> captures =
        FindInPage(session, QStringLiteral("push button"), QStringLiteral("Your captures"));
    ASSERT_TRUE(captures.has_value()) << session.Describe().toStdString();
    CztWindowSession::Pause(500ms);
    session.Save(session.Grab(), QStringLiteral("1-start-page"));
    // Looked for again: the page flows anew when the dock takes its width.
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("push button"), QStringLiteral("Your captures")));

    // The gallery comes from the service's site; signed out, it asks for the sign-in.
    EXPECT_TRUE(CztWindowSession::WaitUntil([&] { return standIn.Count("page.gallery.html") >= 1; }, 30s));
    const auto asked = session.Find({QString(), QStringLiteral("Sign in to see your captures.")}, 30s);
    session.Save(session.Grab(), QStringLiteral("2-gallery-signed-out"));
    ASSERT_TRUE(asked.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(standIn.Count("asset.GetMyAssets"), 1);

    // The gallery leads to the sign-in page, whose button asks in the program's dialog.
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("push button"), QStringLiteral("Sign in")));
    ASSERT_TRUE(CztWindowSession::WaitUntil([&] { return standIn.Count("page.signin.html") >= 1; }, 30s));
    ASSERT_TRUE(FindInPage(session, QStringLiteral("push button"), QStringLiteral("Sign out")).has_value())
        << session.Describe().toStdString();
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("push button"), QStringLiteral("Sign in")));
    const auto dialog = session.Find({QStringLiteral("dialog"), QStringLiteral("Sign In")}, 30s);
    ASSERT_TRUE(dialog.has_value()) << session.Describe().toStdString();
    // A fresh home keeps no address: the e-mail field has the keys first, the password comes after Tab.
    ASSERT_TRUE(WaitForFocus(session, QStringLiteral("Sign In"), QStringLiteral("E-Mail")))
        << session.Describe().toStdString();
    session.Type(QStringLiteral("member@example.test"));
    session.Key(QStringLiteral("Tab"));
    ASSERT_TRUE(WaitForFocus(session, QStringLiteral("Sign In"), QStringLiteral("Password")))
        << session.Describe().toStdString();
    session.Type(QString::fromLatin1(kPassword));
    const auto signIn = session.Find(
        {QStringLiteral("push button"), QStringLiteral("Sign In"), QStringLiteral("Sign In")}, 10s);
    ASSERT_TRUE(signIn.has_value() && signIn->enabled) << session.Describe().toStdString();
    session.Save(session.Grab(dialog->extents), QStringLiteral("3-sign-in-dialog"));
    session.Key(QStringLiteral("Return"));
    // The sign-in program posted both to the service; the page names the member.
    ASSERT_TRUE(FindInPage(session, QString(), QStringLiteral("Signed in as Test Member"), 60s).has_value())
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    const QJsonArray logins = standIn.Requests("login");
    ASSERT_EQ(logins.size(), 1);
    const QJsonArray form = logins.at(0).toObject().value("params").toArray();
    EXPECT_EQ(form, (QJsonArray{QJsonArray{"email", "member@example.test"},
                                QJsonArray{"password", CwqConcealed(QString::fromLatin1(kPassword))}}))
        << QJsonDocument(form).toJson().toStdString();

    // The gallery lists the member's capture.
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("link"), QStringLiteral("Your captures")));
    const std::optional<QRect> capture = FindInPage(session, QStringLiteral("link"), QStringLiteral("house"));
    ASSERT_TRUE(capture.has_value()) << session.Describe().toStdString();
    EXPECT_TRUE(FindInPage(session, QString(), QStringLiteral("Ready"), 10s).has_value());
    CztWindowSession::Pause(500ms);
    const QImage gallery = session.Grab();
    session.Save(gallery, QStringLiteral("4-gallery"));
    // The capture's name is drawn where the page says, readable.
    EXPECT_GE(ZtTextContrast(gallery, *capture), 4.5);
    session.Click(capture->center());

    // Its page: not published yet; opened, the computed project shows in the main window.
    ASSERT_TRUE(FindInPage(session, QString(), QStringLiteral("Not published")).has_value())
        << session.Describe().toStdString();
    session.Save(session.Grab(), QStringLiteral("5-capture-page"));
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("push button"), QStringLiteral("Open in Orvex Kilvo")));
    QString messages;
    const bool opened = CztWindowSession::WaitUntil(
        [&] {
            messages += AnswerMessage(session);
            return session.Find({QStringLiteral("frame"), QStringLiteral("Orvex Kilvo - house")}, 0s)
                .has_value();
        },
        90s, 500ms);
    ASSERT_TRUE(opened) << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.toStdString();
    EXPECT_EQ(standIn.Count("asset.download"), 1);
    // The download went to the program's own temporary folder, under the asset's name.
    EXPECT_TRUE(QFileInfo::exists(
        QStringLiteral("%1/kilvo-%2/%3/house.3dp").arg(work.path()).arg(geteuid()).arg(assetId)));
    CztWindowSession::Pause(2s);
    session.Save(session.Grab(), QStringLiteral("6-opened"));

    // Published from its page, which then says so.
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("push button"), QStringLiteral("Publish")))
        << session.Describe().toStdString();
    const std::optional<QRect> published = FindInPage(session, QString(), QStringLiteral("Published"), 60s);
    ASSERT_TRUE(published.has_value()) << session.Describe().toStdString();
    const QJsonArray publications = standIn.Requests("asset.PublishAsset");
    ASSERT_EQ(publications.size(), 1);
    EXPECT_TRUE(publications.at(0).toObject().value("query").toString().contains("assetId=" + assetId));
    EXPECT_TRUE(publications.at(0).toObject().value("query").toString().contains("gallery=true"));
    CztWindowSession::Pause(500ms);
    const QImage afterPublishing = session.Grab();
    session.Save(afterPublishing, QStringLiteral("7-published"));
    EXPECT_GE(ZtTextContrast(afterPublishing, *published), 4.5);

    // Save As asks where, and the capture's project lands there as the service sent it.
    ASSERT_TRUE(ClickInPage(session, QStringLiteral("push button"), QStringLiteral("Save As...")));
    const auto saving = session.Find({QStringLiteral("dialog"), QStringLiteral("Saving...")}, 30s);
    ASSERT_TRUE(saving.has_value()) << session.Describe().toStdString();
    const QString copy = work.filePath(QStringLiteral("saved/house copy.3dp"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
    ASSERT_TRUE(WaitForFocus(session, QStringLiteral("Saving..."), QStringLiteral("File name")))
        << session.Describe().toStdString();
    session.Type(copy);
    EXPECT_TRUE(session.Find(
        {QStringLiteral("combo box"), QStringLiteral("Capture Files (*.3dp)"), QStringLiteral("Saving...")},
        10s));
    CztWindowSession::Pause(500ms);
    session.Save(session.Grab(saving->extents), QStringLiteral("8-save-as"));
    session.Key(QStringLiteral("Return"));
    ASSERT_TRUE(CztWindowSession::WaitUntil([&] { return ReadAll(copy).size() == project.size(); }, 60s))
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    EXPECT_EQ(ReadAll(copy), project);
    EXPECT_EQ(standIn.Count("asset.download"), 2);
}
