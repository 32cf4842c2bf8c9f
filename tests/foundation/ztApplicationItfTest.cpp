/*
 * Checks that the shared instance pointer follows the application object's lifetime, null before
 * and after, and that the settings organization can be read without an instance.
 */
#include "foundation/ztApplicationItf.h"

#include <gtest/gtest.h>

namespace {

class FakeApplication : public CztApplication_Itf {};

TEST(CztApplication_Itf, OneInstanceWhileItLives) {
    EXPECT_EQ(CztApplication_Itf::Instance(), nullptr);
    {
        FakeApplication app;
        EXPECT_EQ(CztApplication_Itf::Instance(), &app);
        EXPECT_EQ(app.GetWidgetServer(), nullptr);
    }
    EXPECT_EQ(CztApplication_Itf::Instance(), nullptr);
    EXPECT_EQ(CztApplication_Itf::SettingsOrganization(), QStringLiteral("Varnholt/Orvex Kilvo"));
}

} // namespace
