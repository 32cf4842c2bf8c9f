// Every entry of the main window's menus activated on an opened capture, as a user trying each one
// would: the program stays alive and answering, and what an entry opens closes again.
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/window/windowSession.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace std::chrono_literals;

namespace {

std::optional<CztAccessible> OpenCapture(CztWindowSession& session, const QString& path) {
    QString error;
    if (!session.Start({path}, {}, &error)) {
        ADD_FAILURE() << error.toStdString();
        return std::nullopt;
    }
    std::optional<CztAccessible> view;
    QRect last;
    int steady = 0;
    CztWindowSession::WaitUntil(
        [&] {
            view = session.Find({QString(), QStringLiteral("3D View")}, 0s);
            if (!session.FindAll({QStringLiteral("alert message"), QString()}).empty()) {
                if (const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK")}, 0s)) {
                    session.Click(*ok);
                }
                steady = 0;
                return false;
            }
            if (!view) {
                return !session.IsRunning();
            }
            steady = view->extents == last ? steady + 1 : 0;
            last = view->extents;
            return steady >= 4;
        },
        120s, 500ms);
    return view;
}

// The menus' pop-ups that show, outermost first.
std::vector<CztAccessible> Popups(CztWindowSession& session) {
    auto popups = session.FindAll({QStringLiteral("popup menu"), QString()});
    std::sort(popups.begin(), popups.end(),
              [](const CztAccessible& a, const CztAccessible& b) { return a.depth < b.depth; });
    return popups;
}

// The entries of the innermost pop-up that shows.
std::vector<CztAccessible> InnermostEntries(CztWindowSession& session) {
    const auto popups = Popups(session);
    if (popups.empty()) {
        return {};
    }
    std::vector<CztAccessible> entries;
    for (const CztAccessible& item : session.FindAll({QStringLiteral("menu item"), QString()})) {
        if (item.depth == popups.back().depth + 1 && popups.back().extents.contains(item.Centre())) {
            entries.push_back(item);
        }
    }
    return entries;
}

class MenuWalk {
public:
    MenuWalk(CztWindowSession& session, QString mainTitle)
        : m_session(session), m_title(std::move(mainTitle)) {}

    // What shows besides the main window and its floating bar: dialogs, message boxes, file choosers,
    // pop-ups. Empty when the main window shows alone.
    QStringList Extra() {
        QStringList extra;
        bool main = false;
        for (const CztAccessible& window : m_session.Windows()) {
            if (window.role == QStringLiteral("frame") &&
                (window.name.contains(m_title) || window.name == QStringLiteral("Form") ||
                 window.name == QStringLiteral("Toggle Show/Hide"))) {
                main = main || window.name.contains(m_title);
                continue;
            }
            extra << window.role + QStringLiteral(" \"") + window.name + QStringLiteral("\"");
        }
        if (!Popups(m_session).empty()) {
            extra << QStringLiteral("popup menu");
        }
        if (!main) {
            extra << QStringLiteral("no main window");
        }
        return extra;
    }

    // Escape, as often as needed, until the main window shows alone; what was closed on the way.
    bool CloseAll(QStringList* closed) {
        for (int i = 0; i < 6; ++i) {
            const QStringList extra = Extra();
            if (extra.isEmpty()) {
                return true;
            }
            *closed << extra;
            m_session.Key(QStringLiteral("Escape"));
            CztWindowSession::WaitUntil([&] { return Extra() != extra; }, 3s, 100ms);
        }
        return Extra().isEmpty();
    }

    // Opens a menu of the menu bar, and the sub-menu of that name in it when given; the entries shown.
    std::vector<CztAccessible> Open(const QString& menu, const QString& subMenu = {}) {
        CztAccessibleQuery title(QStringLiteral("menu item"), menu, m_title);
        title.exactName = true;
        std::vector<CztAccessible> entries;
        for (int attempt = 0; attempt < 3 && entries.empty(); ++attempt) {
            const auto item = m_session.Find(title, 5s);
            if (!item) {
                return {};
            }
            m_session.Click(*item);
            CztWindowSession::WaitUntil([&] { return !(entries = InnermostEntries(m_session)).empty(); }, 4s);
        }
        if (subMenu.isEmpty() || entries.empty()) {
            return entries;
        }
        for (const CztAccessible& entry : entries) {
            if (entry.name == subMenu) {
                m_session.Click(entry);
                std::vector<CztAccessible> inner;
                CztWindowSession::WaitUntil(
                    [&] {
                        return Popups(m_session).size() >= 2 &&
                               !(inner = InnermostEntries(m_session)).empty();
                    },
                    4s);
                return inner;
            }
        }
        return {};
    }

    std::optional<CztAccessible> Entry(const QString& menu, const QString& subMenu, const QString& name) {
        for (const CztAccessible& entry : Open(menu, subMenu)) {
            if (entry.name == name) {
                return entry;
            }
        }
        return std::nullopt;
    }

private:
    CztWindowSession& m_session;
    QString m_title;
};

} // namespace

TEST(MenuWalkWindow, EveryEnabledEntryOfTheMenusLeavesTheProgramAnsweringAndItsWindowsClose) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("room.3dp"));
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(
        folder.path(), path, ztscene::RoomCaptureCameras(6, 280.0, 320, 240), 320, 240));
    CztWindowSession session(QStringLiteral("menu-walk"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const auto view = OpenCapture(session, path);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();
    session.Save(session.Grab(), QStringLiteral("00-opened"));
    MenuWalk walk(session, QStringLiteral("room"));
    QStringList closed;
    ASSERT_TRUE(walk.CloseAll(&closed)) << session.Describe().toStdString();

    // Entries walked last or not at all: Quit ends the program, Create Capture puts the capture away.
    const std::set<QString> last = {QStringLiteral("Quit"), QStringLiteral("Create Capture")};
    const std::set<QString> subMenus = {QStringLiteral("Recent Projects"), QStringLiteral("Selection Filter"),
                                        QStringLiteral("Display"), QStringLiteral("Navigation")};
    int picture = 1;
    int walked = 0;
    QString log;
    // Activates one entry found by name, then closes what it opened; false when it was not there enabled.
    const auto activate = [&](const QString& menu, const QString& subMenu, const QString& name) {
        const auto entry = walk.Entry(menu, subMenu, name);
        if (!entry || !entry->enabled) {
            closed.clear();
            walk.CloseAll(&closed);
            return false;
        }
        session.Click(*entry);
        // What the entry opens comes through the event loop; a moment for it to show.
        CztWindowSession::WaitUntil([&] { return Popups(session).empty(); }, 3s);
        CztWindowSession::Pause(700ms);
        const QString tag = QStringLiteral("%1-%2").arg(picture++, 2, 10, QLatin1Char('0')).arg(name);
        session.Save(session.Grab(), tag);
        closed.clear();
        const bool back = walk.CloseAll(&closed);
        log += QStringLiteral("%1 > %2%3: %4\n")
                   .arg(menu, subMenu.isEmpty() ? QString() : subMenu + QStringLiteral(" > "), name,
                        closed.join(QStringLiteral(", ")));
        EXPECT_TRUE(session.IsRunning()) << name.toStdString() << "\n"
                                         << session.ProgramOutput().toStdString();
        EXPECT_TRUE(back) << name.toStdString() << " leaves "
                          << walk.Extra().join(QStringLiteral(", ")).toStdString() << "\n"
                          << session.Describe().toStdString();
        ++walked;
        return session.IsRunning();
    };

    for (const QString& menu : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                QStringLiteral("Marketplace"), QStringLiteral("Help")}) {
        const auto entries = walk.Open(menu);
        ASSERT_FALSE(entries.empty()) << menu.toStdString() << "\n" << session.Describe().toStdString();
        QStringList names;
        for (const CztAccessible& entry : entries) {
            names << entry.name;
        }
        closed.clear();
        ASSERT_TRUE(walk.CloseAll(&closed));
        for (const QString& name : names) {
            if (last.count(name) != 0) {
                continue;
            }
            if (subMenus.count(name) == 0) {
                if (!activate(menu, QString(), name)) {
                    ASSERT_TRUE(session.IsRunning()) << log.toStdString();
                }
                continue;
            }
            QStringList inner;
            for (const CztAccessible& entry : walk.Open(menu, name)) {
                inner << entry.name;
            }
            closed.clear();
            ASSERT_TRUE(walk.CloseAll(&closed));
            for (const QString& innerName : inner) {
                activate(menu, name, innerName);
                ASSERT_TRUE(session.IsRunning()) << log.toStdString();
            }
        }
    }
    std::printf("%s", log.toStdString().c_str());
    EXPECT_GT(walked, 25) << log.toStdString();

    // Create Capture hands over to the capture wizard, which asks for the photos at once.
    const auto create = walk.Entry(QStringLiteral("File"), QString(), QStringLiteral("Create Capture"));
    ASSERT_TRUE(create.has_value() && create->enabled) << session.Describe().toStdString();
    session.Click(*create);
    const auto chooser = session.Find({QString(), QStringLiteral("Select Photos")}, 20s);
    ASSERT_TRUE(chooser.has_value()) << session.Describe().toStdString();
    session.Save(session.Grab(), QStringLiteral("%1-Create Capture").arg(picture++, 2, 10, QLatin1Char('0')));
    session.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(session.Find({QStringLiteral("push button"), QStringLiteral("Create a New Capture")}, 10s))
        << session.Describe().toStdString();
    EXPECT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            return session.FindAll({QString(), QStringLiteral("Select Photos")}).empty();
        },
        10s));
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
}

// File > Quit ends the program, cleanly.
TEST(MenuWalkWindow, QuitEndsTheProgram) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("room.3dp"));
    ASSERT_TRUE(ztscene::WriteCalibratedRoomProject(
        folder.path(), path, ztscene::RoomCaptureCameras(4, 280.0, 320, 240), 320, 240));
    CztWindowSession session(QStringLiteral("menu-quit"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    ASSERT_TRUE(OpenCapture(session, path).has_value()) << session.Describe().toStdString();
    MenuWalk walk(session, QStringLiteral("room"));
    const auto quit = walk.Entry(QStringLiteral("File"), QString(), QStringLiteral("Quit"));
    ASSERT_TRUE(quit.has_value()) << session.Describe().toStdString();
    session.Click(*quit);
    const auto code = session.WaitForExit(60s);
    ASSERT_TRUE(code.has_value()) << session.Describe().toStdString();
    EXPECT_EQ(*code, 0) << session.ProgramOutput().toStdString();
}
