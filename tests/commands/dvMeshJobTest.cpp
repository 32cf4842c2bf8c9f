// The mesh job's texts and readings: the progress file, the service's status, the region text, the
// batch program's arguments, the mesh resolutions and the store keys of a synchronisation.
#include "commands/dvMeshJob.h"

#include "foundation/ztApplication.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace {

// One progress file's content with the values expected from it; the message is written in UTF-8
// for the comparison.
struct ProgressCase {
    const char* content;
    int total;
    int current;
    const char* message;
    bool finished;
};

// The lines are total, current stage and message, split at either line ending, with the message
// trimmed. A number that is missing, malformed or too large for an int counts as 0, so "3x" gives
// 0 and not 3. A job is finished only when the current stage is above 0 and has reached the total:
// 0 of 0 and -2 of -4 are not finished, 1 of 0 is. The last case holds the single byte E9, which
// must become é although it is not valid UTF-8.
TEST(JobProgress, ReadsTheThreeLinesOfTheProgressFile) {
    const ProgressCase cases[] = {
        {"10\n3\nStage", 10, 3, "Stage", false},
        {"10\r\n3\r\n  Dense matching \r\n", 10, 3, "Dense matching", false},
        {"10\n10\n", 10, 10, "", true},
        {"10\n10", 10, 10, "", true},
        {"0\n0\n", 0, 0, "", false},
        {"0\n1\n", 0, 1, "", true},
        {"", 0, 0, "", false},
        {"1", 1, 0, "", false}, // half written: the current stage is not there yet
        {"10\n", 10, 0, "", false},
        {"ten\n3\nx", 0, 3, "x", true}, // a bad total counts as 0: stage 3 reached it
        {"10\n3x\n", 10, 0, "", false},
        {"99999999999\n5\n", 0, 5, "", true},
        {"-4\n-2\n", -4, -2, "", false},
        {"10\n12\nover", 10, 12, "over", true},
        {"2\n1\nMaill\xe9", 2, 1, "Maill\u00e9", false},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.content);
        const CdvJobProgress p = ZtParseJobProgress(QByteArray(c.content));
        EXPECT_EQ(p.total, c.total);
        EXPECT_EQ(p.current, c.current);
        EXPECT_EQ(p.message, QString::fromUtf8(c.message));
        EXPECT_EQ(p.Finished(), c.finished);
    }
}

// A reader may ask before the job has written its file, so a missing file, an empty path and a
// folder all give the zero state rather than an error.
TEST(JobProgress, AMissingFileReadsAsNoProgress) {
    const QTemporaryDir dir;
    const CdvJobProgress p = ZtReadJobProgress(dir.filePath(QStringLiteral("zt1.tmp.progressKP.txt")));
    EXPECT_EQ(p.total, 0);
    EXPECT_EQ(p.current, 0);
    EXPECT_FALSE(p.Finished());
    EXPECT_FALSE(ZtReadJobProgress(QString()).Finished());
    // A folder in the file's place reads as nothing too.
    EXPECT_FALSE(ZtReadJobProgress(dir.path()).Finished());
}

// A total of 0 or less gives 0, and other results are held between 0 and 100: 12 of 10 is 100, -1
// of 10 is 0. The largest int times 100 does not fit in an int, so the last case fails if the
// product is formed in that type.
TEST(JobProgress, PercentNeverDividesByAMissingTotal) {
    EXPECT_EQ(ZtJobPercent(3, 10), 30);
    EXPECT_EQ(ZtJobPercent(0, 0), 0);
    EXPECT_EQ(ZtJobPercent(5, 0), 0);
    EXPECT_EQ(ZtJobPercent(5, -3), 0);
    EXPECT_EQ(ZtJobPercent(12, 10), 100);
    EXPECT_EQ(ZtJobPercent(-1, 10), 0);
    EXPECT_EQ(ZtJobPercent(std::numeric_limits<int>::max(), 3), 100);
}

// Only the letter case is ignored. The text is not trimmed, so "done " with a space still counts
// as running, as does any word other than the two known ones.
TEST(JobStatus, IsReadWithoutRegardToCase) {
    EXPECT_EQ(ZtJobStatusOf(QStringLiteral("done")), CdvJobStatus::kDone);
    EXPECT_EQ(ZtJobStatusOf(QStringLiteral("DONE")), CdvJobStatus::kDone);
    EXPECT_EQ(ZtJobStatusOf(QStringLiteral("Error")), CdvJobStatus::kError);
    EXPECT_EQ(ZtJobStatusOf(QStringLiteral("done ")), CdvJobStatus::kRunning);
    EXPECT_EQ(ZtJobStatusOf(QString()), CdvJobStatus::kRunning);
    EXPECT_EQ(ZtJobStatusOf(QStringLiteral("meshing")), CdvJobStatus::kRunning);
}

// The extension starts at the last dot of the file name: "my house.v2.3dp" keeps its ".v2". A dot
// in a folder name does not count, so "/caps.d/house" gets its tilde at the end.
TEST(WorkingCopy, PutsTheTildeBeforeTheExtension) {
    EXPECT_EQ(ZtWorkingCopyPath(QStringLiteral("/caps/house.3dp")), QStringLiteral("/caps/house~.3dp"));
    EXPECT_EQ(ZtWorkingCopyPath(QStringLiteral("/caps/my house.v2.3dp")),
              QStringLiteral("/caps/my house.v2~.3dp"));
    EXPECT_EQ(ZtWorkingCopyPath(QStringLiteral("/caps.d/house")), QStringLiteral("/caps.d/house~"));
    EXPECT_EQ(ZtWorkingCopyPath(QStringLiteral("house.3dp")), QStringLiteral("house~.3dp"));
}

// Sets LC_NUMERIC for the scope; the test is skipped where the locale is missing.
class NumericLocale {
public:
    explicit NumericLocale(const char* name) {
        // A null name only asks for the current locale. The answer is copied into a string because
        // the next setlocale call may overwrite the buffer it points to.
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        m_previous = previous != nullptr ? previous : "C";
        m_set = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    // The locale belongs to the whole process, so it is put back even when a test leaves early
    // through a failed assertion or a skip.
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    bool IsSet() const { return m_set; }

private:
    std::string m_previous;
    bool m_set = false;
};

TEST(MeshBox, GrowsTheRegionByTenPercentOnEachSide) {
    EXPECT_EQ(ZtMeshBoxText({1.0, 2.0, 3.0}, {10.0, 20.0, 0.0}),
              QStringLiteral("-4.500000,-9.000000,3.000000,6.500000,13.000000,3.000000"));
    // A size of 0 on all three axes means no region and gives an empty text, wherever the centre
    // lies. One axis of 1e-9 is already enough for a region, though its corners round to zero; the
    // tiny negative one keeps its minus sign.
    EXPECT_EQ(ZtMeshBoxText({0.5, 0.0, 0.0}, {0.0, 0.0, 0.0}), QString());
    EXPECT_EQ(ZtMeshBoxText({0.0, 0.0, 0.0}, {0.0, 0.0, 1e-9}),
              QStringLiteral("0.000000,0.000000,-0.000000,0.000000,0.000000,0.000000"));
}

TEST(MeshBox, WritesDotsWhateverTheNumericLocale) {
    const NumericLocale german("de_DE.UTF-8");
    if (!german.IsSet()) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    // Makes sure the comma is really in force; otherwise the check below would pass without
    // testing anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    // The comma also separates the six numbers, so a decimal comma would make the text unreadable.
    // On z the half size 1 grows to 1.1, giving 1.9 and 4.1.
    EXPECT_EQ(ZtMeshBoxText({1.0, 2.0, 3.0}, {10.0, 20.0, 2.0}),
              QStringLiteral("-4.500000,-9.000000,1.900000,6.500000,13.000000,4.100000"));
}

// The empty region is still passed as an empty argument, so "--kpbbox" does not take "--progress"
// for its value. The path with a space stays one argument and needs no quotes.
TEST(MeshProgram, ArgumentsInTheProgramsOrder) {
    EXPECT_EQ(ZtMeshProgramArguments(QStringLiteral("/c/my house~.3dp"), QStringLiteral("2"), QString(),
                                     QStringLiteral("/t/zt1.tmp.progressKP.txt")),
              (QStringList{"--runkp", "/c/my house~.3dp", "--kpquality", "2", "--kpbbox", "", "--progress",
                           "/t/zt1.tmp.progressKP.txt"}));
}

// Sends the user's settings files to a temporary folder, so the tests neither read nor change the
// real preferences.
class MeshResolutions : public testing::Test {
protected:
    MeshResolutions() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path()); }
    // The settings object ends with the call, which writes the value out before
    // ZtReadMeshResolutions looks for it.
    void Store(const char* key, int value) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                           QStringLiteral("KVE_UI"));
        settings.setValue(QStringLiteral("MeshPrefs/") + QLatin1String(key), value);
    }
    QTemporaryDir m_dir;
};

// With nothing stored, a wizard value above 0 sets all three numbers; 0 and -7 fall back to
// 3200000, or to 30000000 when very high is asked for.
TEST_F(MeshResolutions, DefaultTheOverrideAndTheStoredProxies) {
    struct Case {
        int wizard;
        bool veryHigh;
        int resolution, proxy, proxyTexture;
    };
    const Case unset[] = {
        {0, false, 3200000, 3200000, 3200000},
        {0, true, 30000000, 30000000, 30000000},
        {5000000, false, 5000000, 5000000, 5000000},
        {-7, false, 3200000, 3200000, 3200000},
    };
    for (const Case& c : unset) {
        const CdvMeshResolutions r = ZtReadMeshResolutions(c.wizard, c.veryHigh);
        EXPECT_EQ(r.resolution, c.resolution) << c.wizard << c.veryHigh;
        EXPECT_EQ(r.proxy, c.proxy);
        EXPECT_EQ(r.proxyTexture, c.proxyTexture);
    }
    Store("proxyResolutionForMeshTech", 1000000);
    Store("proxyTextureResolutionForMeshTech", 8000000);
    CdvMeshResolutions r = ZtReadMeshResolutions(0, false);
    EXPECT_EQ(r.proxy, 1000000);
    EXPECT_EQ(r.proxyTexture, 8000000);
    // The resolution is not the default 3200000 here but 8000000, the larger of the two stored
    // proxy values.
    EXPECT_EQ(r.resolution, 8000000);
    // Very high wins over the stored values: the proxy is 30000000 although 1000000 is stored.
    r = ZtReadMeshResolutions(0, true);
    EXPECT_EQ(r.resolution, 30000000);
    EXPECT_EQ(r.proxy, 30000000);
}

// Any slash in the name, even a lone one, counts as having a folder and leaves the key as it is.
// Applying the function to its own result therefore changes nothing.
TEST(SyncKeys, ACrossReferenceWithoutAFolderGoesUnderTheXrefFolder) {
    EXPECT_EQ(ZtXrefStoreKey(QStringLiteral("mesh0.obj")), QStringLiteral("2.1.0/XREF/mesh0.obj"));
    EXPECT_EQ(ZtXrefStoreKey(QStringLiteral("abc/mesh0.obj")), QStringLiteral("abc/mesh0.obj"));
    EXPECT_EQ(ZtXrefStoreKey(QStringLiteral("2.1.0/XREF/mesh0.obj")), QStringLiteral("2.1.0/XREF/mesh0.obj"));
    EXPECT_EQ(ZtXrefStoreKey(QStringLiteral("/")), QStringLiteral("/"));
}

// The folder comes from the job's output key and the file name from the local document. Without
// the url flag the result is a plain key; with it, an encoded url in angle brackets.
TEST(SyncKeys, TheProjectsPlaceInTheStore) {
    const QString out = QStringLiteral("2.1.0/PROJ/42/result.3dp");
    const QString doc = QStringLiteral("/home/u/caps/my house.3dp");
    EXPECT_EQ(ZtProjectStoreText(out, doc, false, "b", "b", ""),
              QStringLiteral("2.1.0/PROJ/42/my house.3dp"));
    // When the two names are equal, the name is the host alone and the suffix is not used.
    EXPECT_EQ(ZtProjectStoreText(out, doc, true, "data", "data", "-test"),
              QStringLiteral("<http://data/2.1.0/PROJ/42/my%20house.3dp>"));
    // When they differ, the first is the host, and the second joined with the suffix becomes the
    // first folder of the path.
    EXPECT_EQ(ZtProjectStoreText(out, doc, true, "other", "data", "-test"),
              QStringLiteral("<http://other/data-test/2.1.0/PROJ/42/my%20house.3dp>"));
    // Characters with a meaning in a url are escaped, and é becomes its two UTF-8 bytes, C3 A9.
    // The tilde of a working copy stays as it is.
    EXPECT_EQ(ZtProjectStoreText(out, QStringLiteral("/c/a&b#c+\u00e9~.3dp"), true, "d", "d", ""),
              QStringLiteral("<http://d/2.1.0/PROJ/42/a%26b%23c%2B%C3%A9~.3dp>"));
    EXPECT_EQ(ZtProjectStoreText(QStringLiteral("result.3dp"), doc, false, "b", "b", ""),
              QStringLiteral("my house.3dp"));
    // Without an output key there is no place in the store, so the text is empty even when a url
    // is asked for.
    EXPECT_EQ(ZtProjectStoreText(QString(), doc, true, "b", "b", ""), QString());
}

} // namespace
