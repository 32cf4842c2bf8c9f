/*
 * Checks what a bare subclass gets from CztApplication: an instance pointer valid while the object
 * lives, null for services the base does not supply, and placeholder texts. Each test makes its
 * own local application, so none may outlive its test.
 */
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

namespace {

TEST(CztApplication, TheVersionTextHoldsMajorAndMinor) {
    // The version is static and outlasts this test, so it is saved here and put back at the end
    // for the tests that follow.
    const std::array<int, 4> before = CztApplication::ProgramVersion();
    EXPECT_EQ(before, (std::array<int, 4>{2009, 0, 1, 19113}));
    EXPECT_EQ(CztApplication::VersionText(), CztString(u"2009.0"));
    // Only the first two numbers reach the text: 2, 2, 3, 296 gives "2.2".
    CztApplication::SetProgramVersion({2, 2, 3, 296});
    EXPECT_EQ(CztApplication::VersionText(), CztString(u"2.2"));
    FakeApplication app;
    EXPECT_EQ(app.GetVersion(), (std::array<int, 4>{2, 2, 3, 296}));
    CztApplication::SetProgramVersion(before);
}

TEST(CztApplication, TheBaseKeepsNoPreferencesAndTellsNothingAboutItself) {
    EXPECT_EQ(CztApplication::PreferencesKernel(), nullptr); // no application
    FakeApplication app;
    // Still null with an application present, so the base itself supplies none.
    EXPECT_EQ(CztApplication::PreferencesKernel(), nullptr);
    EXPECT_EQ(CztApplication::Preferences(), nullptr);
    EXPECT_TRUE(app.ImageFileFilter().isEmpty());
    CztString code, os, language, version, build;
    app.GetApplicationInfo(code, os, language, version, build);
    for (const CztString& text : {code, os, language, version, build}) {
        EXPECT_EQ(text, CztString(u"TOBEDEFINED"));
    }
}

} // namespace
