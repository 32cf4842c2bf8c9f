// The program as a new user first sees it: started on a fresh home under a window manager.
#include "tests/window/windowSession.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(StartWindow, OnAFreshHomeTheWizardsStartPageShowsInAManagedWindow) {
    CztWindowSession session(QStringLiteral("start"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    QString error;
    ASSERT_TRUE(session.Start({}, {}, &error)) << error.toStdString();

    // A message shown before the wizard is read and answered as a user would.
    std::optional<CztAccessible> create;
    ASSERT_TRUE(CztWindowSession::WaitUntil(
        [&] {
            create =
                session.Find({QStringLiteral("push button"), QStringLiteral("Create a New Capture")}, 0s);
            if (create) {
                return true;
            }
            const auto alerts = session.FindAll({QStringLiteral("alert message"), QString()});
            if (!alerts.empty()) {
                session.Save(session.Grab(alerts.front().extents), QStringLiteral("start-message"));
                if (const auto ok =
                        session.Find({QStringLiteral("push button"), QStringLiteral("OK"), QString()}, 0s)) {
                    session.Click(*ok);
                }
            }
            return !session.IsRunning();
        },
        90s, 500ms));
    ASSERT_TRUE(create.has_value()) << session.Describe().toStdString()
                                    << session.ProgramOutput().toStdString();
    EXPECT_TRUE(create->enabled);
    EXPECT_FALSE(create->extents.isEmpty());

    // Openbox manages the program's windows: each visible one carries its frame.
    const auto windows = session.XWindows();
    ASSERT_FALSE(windows.empty());
    const QImage picture = session.Grab();
    session.Save(picture, QStringLiteral("start-page"));
    // The button is drawn where the accessibility bus says it is, its text readable.
    EXPECT_GE(ZtTextContrast(picture, create->extents), 4.5);
}
