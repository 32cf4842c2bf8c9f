// The service's pages in the real program's web dock, against the loopback stand-in: the start page
// leads to the member's gallery on the configured service site.
#include "tests/support/storeStandin.h"
#include "tests/window/windowSession.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr const char* kClientId = "CLIENTWINDOW0000000000000A";
constexpr const char* kSigningKey = "SIGNWINDOW00000000000000Z";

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

} // namespace

TEST(ServiceWindow, TheStartPageLeadsToTheGalleryOfTheServicesSite) {
    CwqStandIn standIn("STOREWINDOW000000000A", "storewindowsecret00000000000000000000000A", std::string(),
                       std::string(), std::string(kClientId) + "\n" + kSigningKey + "\npassword\n");
    ASSERT_TRUE(standIn.Started());
    CztWindowSession session(QStringLiteral("service"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const QString settings = WriteWebSettings(session.Home(), QString::fromStdString(standIn.Host()));
    ASSERT_FALSE(settings.isEmpty());
    QString error;
    ASSERT_TRUE(
        session.Start({},
                      {"KILVO_WEB_SETTINGS=" + settings, QString("KILVO_WEB_CLIENT_ID=") + kClientId,
                       QString("KILVO_WEB_SIGNING_KEY=") + kSigningKey,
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
    // The page's objects are placed relative to the page, which the engine may report where the view
    // stood before the dock laid it out: the button is found inside the view's own widget.
    std::optional<QPoint> captures;
    const bool placed = CztWindowSession::WaitUntil(
        [&] {
            const std::vector<CztAccessible> tree = session.Tree();
            std::vector<const CztAccessible*> parents;
            const CztAccessible* view = nullptr;
            const CztAccessible* page = nullptr;
            for (const CztAccessible& object : tree) {
                parents.resize(static_cast<std::size_t>(object.depth));
                if (object.role == "web document" && !parents.empty()) {
                    view = parents.back();
                    page = &object;
                }
                if (page != nullptr && object.role == "push button" && object.name == "Your captures") {
                    captures = view->extents.topLeft() + (object.Centre() - page->extents.topLeft());
                    return true;
                }
                parents.push_back(&object);
            }
            return false;
        },
        60s, 300ms);
    ASSERT_TRUE(placed) << session.Describe().toStdString();
    CztWindowSession::Pause(500ms);
    session.Save(session.Grab(), QStringLiteral("service-start-page"));
    session.Click(*captures);

    // The gallery comes from the service's site; signed out, it asks for the sign-in.
    EXPECT_TRUE(CztWindowSession::WaitUntil([&] { return standIn.Count("page.gallery.html") >= 1; }, 30s));
    const auto asked = session.Find({QString(), QStringLiteral("Sign in to see your captures.")}, 30s);
    session.Save(session.Grab(), QStringLiteral("service-gallery"));
    ASSERT_TRUE(asked.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(standIn.Count("asset.GetMyAssets"), 1);
}
