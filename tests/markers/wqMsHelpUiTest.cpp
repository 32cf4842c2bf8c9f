#include "markers/wqMsHelpUi.h"

#include "tests/markers/msWindowTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using stitchtest::MarkColours;

// The marks follow the placed points: green for the matched ones, yellow for the rest of the
// placed ones, grey beyond; the counts alone colour nothing.
TEST(MsHelpUi, MarksFollowThePlacedPoints) {
    struct Case {
        const char* what;
        int matched;
        int unmatched;
        std::vector<int> flags;
        const char* marks;
    };
    const Case cases[] = {
        {"nothing placed, whatever the counts", 3, 1, {}, "----"},
        {"two matched, one placed", 2, 1, {1, 1, 0}, "ggy-"},
        {"one placed, not matched", 0, 1, {0}, "y---"},
        {"five matched", 5, 0, {1, 1, 1, 1, 1}, "gggg"},
    };
    CwqMsHelpUi panel;
    panel.resize(600, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.SetState(c.matched, c.unmatched, c.flags, QStringLiteral("%1 points matched").arg(c.matched));
        EXPECT_EQ(MarkColours(panel), c.marks);
    }
}

// The picture someone looks at: two matched, one placed.
TEST(MsHelpUi, SavesItsPicture) {
    CwqMsHelpUi panel;
    panel.resize(400, 30);
    panel.SetState(2, 1, {1, 1, 0}, QStringLiteral("2 points matched"));
    const QString folder = QStringLiteral(KILVO_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = panel.grab().toImage();
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/msHelpUi.png")));
    // The frame behind the marks is the light grey, the text's side the widget's own background.
    EXPECT_EQ(picture.pixelColor(picture.width() - 3, 15), QColor(204, 204, 204));
}

} // namespace
