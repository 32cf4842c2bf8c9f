/*
 * Checks the small text file that carries batch progress between a writer and a reader. One test
 * writes stage and progress, compares the exact bytes, then reads the same file back through the
 * file reader. The other feeds raw strings to the parser, with no file involved, and ends with a
 * path that cannot be opened.
 */
#include "foundation/ztBatchProgress.h"

#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

TEST(BatchProgress, WrittenFileReadsBack) {
    ZtTestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const CztString path = folder / u"run é.progress.txt";
    struct Case {
        int stage;
        double progress;
        double expectedProgress;
        std::string text;
    };
    // The first line of the text is an overall percentage in which a stage spans 20 points: stage
    // 3 at 0.5 gives (3 - 1 + 0.5) * 20 = 50. Stage 99 does not follow that sum and is written as
    // 100. The second line is the progress within the stage, the third the stage itself.
    const Case cases[] = {
        {1, 0.0, 0.0, "0\n0\n1\n"},
        {3, 0.5, 0.5, "50\n0.5\n3\n"},
        {5, 1.0, 1.0, "100\n1\n5\n"},
        {99, 1.0, 1.0, "100\n1\n99\n"},
        // Out of range and not-a-number progress is clamped, never written as such.
        {2, 7.0, 1.0, "40\n1\n2\n"},
        {2, -1.0, 0.0, "20\n0\n2\n"},
        {2, std::numeric_limits<double>::quiet_NaN(), 0.0, "20\n0\n2\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ZtWriteBatchProgress(path, c.stage, c.progress));
        EXPECT_EQ(ZtTestRead(path).value_or(""), c.text) << c.stage << " " << c.progress;
        // Start values that no case expects, so an output the reader left untouched would show up.
        int stage = -5;
        double progress = -5.0;
        EXPECT_TRUE(ZtReadBatchProgress(path, stage, progress));
        EXPECT_EQ(stage, c.stage);
        EXPECT_EQ(progress, c.expectedProgress);
    }
    // A file that cannot be written is reported, not taken as done.
    EXPECT_FALSE(ZtWriteBatchProgress(folder / u"missing/sub/p.txt", 1, 0.5));
}

TEST(BatchProgress, ReaderTable) {
    struct Case {
        const char* text;
        bool ok;
        int stage;
        double progress;
    };
    // The percentage line must be present but its content is ignored, as "x" passes. Blanks, CRLF,
    // a missing final newline and extra lines are accepted. Unlike the writer, the parser rejects
    // out-of-range progress instead of clamping it.
    const Case cases[] = {
        {"40\n0.25\n3\n", true, 3, 0.25},
        {" 40 \r\n 0.25\t\r\n 3 \r\n", true, 3, 0.25},
        {"x\n1\n99", true, 99, 1.0},
        {"100\n0.99\n99\nmore\n", true, 99, 0.99},
        {"", false, 0, 0.0},
        {"40\n0.5\n", false, 0, 0.0},
        {"40\n0.5", false, 0, 0.0},
        {"40\n\n3\n", false, 0, 0.0},
        {"40\nnan\n3\n", false, 0, 0.0},
        {"40\ninf\n3\n", false, 0, 0.0},
        {"40\n1.5\n3\n", false, 0, 0.0},
        {"40\n-0.1\n3\n", false, 0, 0.0},
        {"40\n0.5\n3x\n", false, 0, 0.0},
        {"40\n0.5\n99999999999999999999\n", false, 0, 0.0},
        {"40\n0,5\n3\n", false, 0, 0.0},
    };
    for (const Case& c : cases) {
        int stage = -5;
        double progress = -5.0;
        EXPECT_EQ(ZtParseBatchProgress(c.text, stage, progress), c.ok) << c.text;
        // A rejected text must set both outputs to 0, not leave them at -5.
        EXPECT_EQ(stage, c.stage) << c.text;
        EXPECT_EQ(progress, c.progress) << c.text;
    }
    int stage = -5;
    double progress = -5.0;
    EXPECT_FALSE(ZtReadBatchProgress(CztString("/nonexistent/kilvo/progress.txt"), stage, progress));
    EXPECT_EQ(stage, 0);
    EXPECT_EQ(progress, 0.0);
}
