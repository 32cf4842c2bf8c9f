#include "foundation/ztApplication.h"

#include <gtest/gtest.h>

namespace {

class FakeApplication : public CztApplication {};

TEST(CztApplication, OneInstanceWhileItLives) {
    EXPECT_EQ(CztApplication::Instance(), nullptr);
    {
        FakeApplication app;
        EXPECT_EQ(CztApplication::Instance(), &app);
        EXPECT_EQ(app.GetWidgetServer(), nullptr);
    }
    EXPECT_EQ(CztApplication::Instance(), nullptr);
    EXPECT_EQ(CztApplication::SettingsOrganization(), QStringLiteral("Varnholt/Orvex Kilvo"));
}

TEST(CztApplication, TheBaseHasNoCommandsShortcutsOrIdleTimer) {
    FakeApplication app;
    EXPECT_EQ(app.GetCommandWidget(), nullptr);
    EXPECT_EQ(app.GetShortcutManager(), nullptr);
    EXPECT_EQ(app.IdleTimer(), nullptr);
    app.RestartIdleTimer(); // nothing to restart yet
}

} // namespace
