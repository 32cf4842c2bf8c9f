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

} // namespace
