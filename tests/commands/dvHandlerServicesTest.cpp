// The handler's services that need widgets or settings: the progress feedback on a dialog and the
// quality override.
#include "commands/dvCommandHandler.h"
#include "commands/ztQFeedback.h"
#include "foundation/ztApplication.h"
#include "tests/preferences/ztPrefsTestSupport.h"

#include <QProgressDialog>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

TEST(QFeedback, ShowsPercentagesOfTheMaximumAndNeverStops) {
    QProgressDialog dialog;
    dialog.setRange(0, 100);
    // The dialog would otherwise reset itself to -1 at 100 %.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    CztProgressFeedback* feedback = nullptr;
    CztQFeedback made(&dialog);
    feedback = &made;
    feedback->Start(200);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    struct Case {
        int value;
        int shown;
    };
    // Integer arithmetic: 199 of 200 is still 99 %.
    for (const Case& c : {Case{50, 25}, Case{0, 0}, Case{199, 99}, Case{200, 100}, Case{1, 0}}) {
        EXPECT_TRUE(feedback->Step(c.value)) << c.value;
        EXPECT_EQ(dialog.value(), c.shown) << c.value;
    }
    // A cancel on the dialog does not stop the operation.
    dialog.cancel();
    EXPECT_TRUE(feedback->Step(100));
    feedback->Finish();
    EXPECT_FALSE(dialog.isVisible());

    // A large count does not overflow on its way to a percentage.
    QProgressDialog large;
    CztQFeedback big(&large);
    big.Start(40000000);
    EXPECT_TRUE(big.Step(30000000));
    EXPECT_EQ(large.value(), 75);
    big.Finish();
}

TEST(QFeedback, NoDialogOrNoMaximumShowsNothingAndDividesNothing) {
    CztQFeedback none(nullptr);
    none.Start(200);
    EXPECT_TRUE(none.Step(50));
    none.Finish();

    for (const int maximum : {0, -5}) {
        QProgressDialog dialog;
        dialog.setRange(0, 100);
        CztQFeedback feedback(&dialog);
        feedback.Start(maximum);
        EXPECT_TRUE(feedback.Step(50)) << maximum;
        EXPECT_EQ(dialog.value(), 0) << maximum;
        feedback.Finish();
    }
}

TEST(HandlerServices, TheQualityOverrideIsReadFromTheSettingsOnly) {
    ZtTestSettingsFolder settings;
    EXPECT_FALSE(CdvCommandHandler::IsVeryHighQualityOverridden());
    QSettings store(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                    QStringLiteral("KVE_PREF"));
    store.setValue(QStringLiteral("OverrideVeryHigh"), true);
    store.sync();
    EXPECT_TRUE(CdvCommandHandler::IsVeryHighQualityOverridden());
    store.setValue(QStringLiteral("OverrideVeryHigh"), QStringLiteral("false"));
    store.sync();
    EXPECT_FALSE(CdvCommandHandler::IsVeryHighQualityOverridden());
}

} // namespace
