// Every entry of the main window's menus activated on an opened capture, as a user trying each one
// would: the program stays alive and answering, and what an entry opens closes again.
#include "tests/support/scene/ztCalibratedRoom.h"
#include "tests/support/scene/ztRoomCapture.h"
#include "tests/window/windowSession.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

// The mean absolute difference of two pictures of one size, per channel (0 to 255).
double MeanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) {
        return 255.0;
    }
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// One look at the program's accessible tree: its windows, and the menus' pop-ups with their entries.
struct Look {
    std::vector<CztAccessible> windows;
    std::vector<CztAccessible> popups; // outermost first
    std::vector<CztAccessible> items;

    explicit Look(CztWindowSession& session) {
        for (const CztAccessible& object : session.Tree()) {
            if (object.depth == 1) {
                windows.push_back(object);
            } else if (object.role == QStringLiteral("popup menu")) {
                popups.push_back(object);
            } else if (object.role == QStringLiteral("menu item")) {
                items.push_back(object);
            }
        }
        std::sort(popups.begin(), popups.end(),
                  [](const CztAccessible& a, const CztAccessible& b) { return a.depth < b.depth; });
    }

    // The entries of the innermost pop-up.
    std::vector<CztAccessible> Entries() const {
        std::vector<CztAccessible> entries;
        if (!popups.empty()) {
            for (const CztAccessible& item : items) {
                if (item.depth == popups.back().depth + 1 && popups.back().extents.contains(item.Centre())) {
                    entries.push_back(item);
                }
            }
        }
        return entries;
    }

    // What shows besides the main window, its floating bar and its dock: dialogs, message boxes, file
    // choosers, pop-ups; empty when the main window shows alone.
    QStringList Extra(const QString& mainTitle) const {
        QStringList extra;
        bool main = false;
        for (const CztAccessible& window : windows) {
            if (window.role == QStringLiteral("frame") &&
                (window.name.contains(mainTitle) || window.name == QStringLiteral("Form") ||
                 window.name == QStringLiteral("Toggle Show/Hide"))) {
                main = main || window.name.contains(mainTitle);
                continue;
            }
            extra << window.role + QStringLiteral(" \"") + window.name + QStringLiteral("\"");
        }
        for (std::size_t i = 0; i < popups.size(); ++i) {
            extra << QStringLiteral("popup menu");
        }
        if (!main) {
            extra << QStringLiteral("no main window");
        }
        return extra;
    }
};

// A menu entry as the first look at its pop-up found it.
struct MenuEntry {
    QString menu;
    QString subMenu;
    QString name;
    QPoint at;
    bool enabled = false;
};

// Walks the menus by pointer: each pop-up is looked up once on the accessibility bus, then reached
// again by its picture, which is much quicker than a look at the bus.
class MenuWalk {
public:
    MenuWalk(CztWindowSession& session, QString mainTitle)
        : m_session(session), m_title(std::move(mainTitle)) {}

    QStringList Extra() { return Look(m_session).Extra(m_title); }

    // The program's X windows now are those of the main window alone.
    void TakeBaseline() { m_baseline = XIds(); }

    // Escape, as often as needed, until the main window shows alone; what was closed on the way.
    bool CloseAll(QStringList* closed) {
        // The quick look: the program's X windows are those it had alone, and no pop-up shows.
        if (!m_baseline.empty() && XIds() == m_baseline && !PopupShows()) {
            return true;
        }
        QStringList extra = Extra();
        for (int i = 0; i < 6 && !extra.isEmpty(); ++i) {
            *closed << extra;
            m_session.Key(QStringLiteral("Escape"));
            const QStringList before = extra;
            CztWindowSession::WaitUntil([&] { return (extra = Extra()) != before; }, 3s, 50ms);
        }
        return extra.isEmpty();
    }

    // The entries of a menu, or of a sub-menu of it, as they show the first time it is opened here.
    std::vector<MenuEntry> Entries(const QString& menu, const QString& subMenu = {}) {
        std::vector<MenuEntry> entries;
        if (!Open(menu, subMenu, true)) {
            return entries;
        }
        for (const CztAccessible& item : Look(m_session).Entries()) {
            entries.push_back({menu, subMenu, item.name, item.Centre(), item.enabled});
        }
        return entries;
    }

    // Opens the menu (and sub-menu) and waits until its pop-up shows as it first did.
    bool Open(const QString& menu, const QString& subMenu, bool lookUp = false) {
        if (lookUp || !m_titles.count(menu)) {
            CztAccessibleQuery title(QStringLiteral("menu item"), menu, m_title);
            title.exactName = true;
            const auto item = m_session.Find(title, 5s);
            if (!item) {
                return false;
            }
            m_titles[menu] = item->Centre();
        }
        m_session.Click(m_titles[menu]);
        if (!ShowsAsFirst(menu)) {
            return false;
        }
        if (subMenu.isEmpty()) {
            return true;
        }
        const QString key = menu + QStringLiteral(">") + subMenu;
        if (!m_subMenus.count(key)) {
            for (const CztAccessible& item : Look(m_session).Entries()) {
                if (item.name == subMenu) {
                    m_subMenus[key] = item.Centre();
                }
            }
            if (!m_subMenus.count(key)) {
                return false;
            }
        }
        m_session.Click(m_subMenus[key]);
        return ShowsAsFirst(key);
    }

    // Activates the entry; false when its menu did not show. When the pop-up does not show as it first
    // did (the window went full screen, say), the entry is looked up again on the bus.
    bool Activate(const MenuEntry& entry) {
        if (Open(entry.menu, entry.subMenu)) {
            m_session.Click(entry.at);
            return true;
        }
        QStringList closed;
        CloseAll(&closed);
        const QString key = entry.menu + QStringLiteral(">") + entry.subMenu;
        m_titles.erase(entry.menu);
        m_popups.erase(entry.menu);
        m_subMenus.erase(key);
        m_popups.erase(key);
        if (!Open(entry.menu, entry.subMenu)) {
            return false;
        }
        for (const CztAccessible& item : Look(m_session).Entries()) {
            if (item.name == entry.name) {
                m_session.Click(item);
                return true;
            }
        }
        return false;
    }

private:
    std::set<quint64> XIds() {
        std::set<quint64> ids;
        for (const auto& [id, title] : m_session.XWindows()) {
            ids.insert(id);
        }
        return ids;
    }

    // The last pop-up opened still shows as it did.
    bool PopupShows() {
        const auto found = m_popups.find(m_lastPopup);
        if (found == m_popups.end()) {
            return false;
        }
        const auto& [area, picture] = found->second;
        return MeanDifference(m_session.Grab(area), picture) < 6.0;
    }

    // The first time: waits for the pop-up on the bus and keeps its picture; then waits for that
    // picture on the screen.
    bool ShowsAsFirst(const QString& key) {
        m_lastPopup = key;
        if (!m_popups.count(key)) {
            std::optional<CztAccessible> popup;
            const std::size_t depth = key.contains(QLatin1Char('>')) ? 2 : 1;
            CztWindowSession::WaitUntil(
                [&] {
                    const Look look(m_session);
                    if (look.popups.size() >= depth && !look.Entries().empty()) {
                        popup = look.popups.back();
                    }
                    return popup.has_value();
                },
                5s);
            if (!popup) {
                return false;
            }
            // Drawn after it reached the bus: a moment for the picture to settle.
            CztWindowSession::Pause(300ms);
            m_popups[key] = {popup->extents, m_session.Grab(popup->extents)};
            return true;
        }
        const auto& [area, picture] = m_popups[key];
        return CztWindowSession::WaitUntil(
            [&] { return MeanDifference(m_session.Grab(area), picture) < 6.0; }, 5s, 30ms);
    }

    CztWindowSession& m_session;
    QString m_title;
    std::map<QString, QPoint> m_titles;
    std::map<QString, QPoint> m_subMenus;
    std::map<QString, std::pair<QRect, QImage>> m_popups;
    QString m_lastPopup;
    std::set<quint64> m_baseline;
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
    const auto view = ZtOpenProjectView(session, path);
    ASSERT_TRUE(view.has_value()) << session.Describe().toStdString()
                                  << session.ProgramOutput().toStdString();
    session.Save(session.Grab(), QStringLiteral("00-opened"));
    MenuWalk walk(session, QStringLiteral("room"));
    QStringList closed;
    ASSERT_TRUE(walk.CloseAll(&closed)) << session.Describe().toStdString();
    walk.TakeBaseline();

    // Quit ends the program and Create Capture puts the capture away: both come last, elsewhere.
    const std::set<QString> last = {QStringLiteral("Quit"), QStringLiteral("Create Capture")};
    const std::set<QString> subMenus = {QStringLiteral("Recent Projects"), QStringLiteral("Selection Filter"),
                                        QStringLiteral("Display"), QStringLiteral("Navigation")};
    // Switches of the view and the window, activated twice so the walk goes on in the first state.
    const std::set<QString> twice = {QStringLiteral("Photo Lock"), QStringLiteral("Hide Thumbnails"),
                                     QStringLiteral("Toggle Full Screen")};
    std::vector<MenuEntry> entries;
    // The web dock first goes away by its entry (the service's page makes every look at the bus
    // long) and comes back by it at the end.
    const auto market = walk.Entries(QStringLiteral("Marketplace"));
    ASSERT_EQ(market.size(), std::size_t(1)) << session.Describe().toStdString();
    ASSERT_TRUE(walk.CloseAll(&closed));
    ASSERT_TRUE(walk.Activate(market.front()));
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            return session.FindAll({QString(), QStringLiteral("Toggle Show/Hide")}).empty();
        },
        10s))
        << session.Describe().toStdString();
    ASSERT_TRUE(walk.CloseAll(&closed));
    for (const QString& menu :
         {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("Help")}) {
        const auto found = walk.Entries(menu);
        ASSERT_FALSE(found.empty()) << menu.toStdString() << "\n" << session.Describe().toStdString();
        for (const MenuEntry& entry : found) {
            if (subMenus.count(entry.name) != 0 && entry.enabled) {
                ASSERT_TRUE(walk.CloseAll(&closed));
                const auto inner = walk.Entries(menu, entry.name);
                ASSERT_FALSE(inner.empty()) << entry.name.toStdString() << "\n"
                                            << session.Describe().toStdString();
                entries.insert(entries.end(), inner.begin(), inner.end());
            } else if (entry.enabled && last.count(entry.name) == 0) {
                entries.push_back(entry);
            }
        }
        ASSERT_TRUE(walk.CloseAll(&closed));
    }
    entries.push_back(market.front());

    int picture = 1;
    QString log;
    QElapsedTimer clock;
    clock.start();
    for (const MenuEntry& entry : entries) {
        for (int time = 0; time < (twice.count(entry.name) != 0 ? 2 : 1); ++time) {
            ASSERT_TRUE(walk.Activate(entry)) << entry.name.toStdString() << "\n"
                                              << log.toStdString() << session.Describe().toStdString();
            // What the entry opens comes through the event loop: a moment for it to show.
            CztWindowSession::Pause(400ms);
            const QString tag = QStringLiteral("%1-%2")
                                    .arg(picture++, 2, 10, QLatin1Char('0'))
                                    .arg(QString(entry.name).replace(QLatin1Char('/'), QLatin1Char('-')));
            session.Save(session.Grab(), tag);
            closed.clear();
            const bool back = walk.CloseAll(&closed);
            log += QStringLiteral("%1 s %2 > %3%4: %5\n")
                       .arg(clock.elapsed() / 1000)
                       .arg(entry.menu,
                            entry.subMenu.isEmpty() ? QString() : entry.subMenu + QStringLiteral(" > "),
                            entry.name, closed.join(QStringLiteral(", ")));
            ASSERT_TRUE(session.IsRunning()) << entry.name.toStdString() << "\n"
                                             << session.ProgramOutput().toStdString();
            EXPECT_TRUE(back) << entry.name.toStdString() << " leaves "
                              << walk.Extra().join(", ").toStdString();
        }
    }
    std::printf("%s", log.toStdString().c_str());
    EXPECT_GT(entries.size(), std::size_t(30)) << log.toStdString();

    // Create Capture hands over to the capture wizard, which asks for the photos at once.
    const auto file = walk.Entries(QStringLiteral("File"));
    const auto create = std::find_if(file.begin(), file.end(), [](const MenuEntry& e) {
        return e.name == QStringLiteral("Create Capture");
    });
    ASSERT_TRUE(create != file.end() && create->enabled) << session.Describe().toStdString();
    session.Click(create->at);
    // The walk changed the capture (its switches, its clear list): the program asks to save it first.
    const auto no =
        session.Find({QStringLiteral("push button"), QStringLiteral("No"), QStringLiteral("save")}, 20s);
    ASSERT_TRUE(no.has_value()) << session.Describe().toStdString();
    session.Click(*no);
    CztWindowSession::WaitUntil(
        [&] {
            return !session.IsRunning() ||
                   !session.FindAll({QString(), QStringLiteral("Select Photos")}).empty();
        },
        30s, 200ms);
    ASSERT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
    ASSERT_TRUE(session.Find({QString(), QStringLiteral("Select Photos")}, 0s))
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    session.Save(session.Grab(), QStringLiteral("%1-Create Capture").arg(picture++, 2, 10, QLatin1Char('0')));
    session.Key(QStringLiteral("Escape"));
    EXPECT_TRUE(session.Find({QStringLiteral("push button"), QStringLiteral("Create a New Capture")}, 10s))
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
    ASSERT_TRUE(ZtOpenProjectView(session, path).has_value()) << session.Describe().toStdString();
    MenuWalk walk(session, QStringLiteral("room"));
    const auto file = walk.Entries(QStringLiteral("File"));
    const auto quit = std::find_if(file.begin(), file.end(),
                                   [](const MenuEntry& e) { return e.name == QStringLiteral("Quit"); });
    ASSERT_TRUE(quit != file.end()) << session.Describe().toStdString();
    session.Click(quit->at);
    // The exit code is left out: under the sanitizers the GL driver's own leaks give 1.
    EXPECT_TRUE(session.WaitForExit(60s).has_value()) << session.Describe().toStdString();
    EXPECT_FALSE(session.ProgramOutput().contains(QStringLiteral("ERROR: AddressSanitizer")))
        << session.ProgramOutput().toStdString();
}
