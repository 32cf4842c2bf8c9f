/*
 * Runs ZtExportThroughConverter with real child processes and checks what is left on disk.
 * ConverterCall supplies the OBJ through a callback and keeps its path, so that a test can still
 * ask about the temporary folder once the export has returned. The fixture's folder holds the
 * targets and the argument log, while two environment variables steer the test converter. One test
 * follows successful exports down to the exact arguments, the other makes sure that a failed
 * export leaves the old target as it was.
 */
#include "export/dvConverterExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The test converter copies its input, so a converted target is compared with these same bytes.
const QByteArray kObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

QString Text(const CztString& text) { return QString::fromStdU16String(text.Text()); }

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure. The file closes, and so flushes, when it goes out of
    // scope, before the caller can read it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // The marker keeps a missing file apart from an empty one in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs a converter export whose OBJ is a fixed triangle; records where the OBJ went.
struct ConverterCall {
    QString program;
    QString extension;
    bool withTitle = false;
    QString target;
    // False makes the callback report failure without creating a file, because the && never
    // reaches WriteFile.
    bool objWritten = true;
    QString objPath;

    CdvConverterResult operator()() {
        CdvConverterRun run;
        run.writeObj = [this](const CztString& path) {
            // Stored before the write is tried, so that a refused OBJ still tells the test which
            // temporary folder should be gone.
            objPath = Text(path);
            return objWritten && WriteFile(objPath, kObj);
        };
        run.program = program;
        run.extension = extension;
        run.withTitle = withTitle;
        run.target = target;
        return ZtExportThroughConverter(run);
    }
};

class ConverterExport : public testing::Test {
protected:
    // The environment belongs to the whole process, so a variable left set would steer the
    // converters of later tests.
    void TearDown() override {
        qunsetenv("ZT_TEST_CONVERTER_MODE");
        qunsetenv("ZT_TEST_CONVERTER_LOG");
    }
    // Each argument in the log ends with a zero byte, which keeps spaces and quotes intact:
    // "a\0b\0" splits into "a", "b" and "", and the last is dropped. A missing log has no zero
    // byte, so it gives an empty list.
    QStringList LoggedArguments() const {
        QStringList arguments = QString::fromUtf8(ReadFile(log)).split(QChar(0));
        arguments.removeLast(); // after the last zero byte
        return arguments;
    }
    QTemporaryDir folder;
    // Must stay below folder, as members are initialised in the order they are declared.
    QString log = folder.filePath(QStringLiteral("arguments.log"));
};

TEST_F(ConverterExport, OutputLandsAtTheTargetWithVerbatimArguments) {
    // A title that a shell would split, unquote or run.
    const QString title = QStringLiteral("my house 'a' \"b\"; $(touch pwned) `x`");
    struct Case {
        const char* program;
        const char* extension;
        bool withTitle;
    };
    for (const Case c : {Case{"Obj2VKP", "vkp", true}, Case{"Obj2Las", "las", false}}) {
        qputenv("ZT_TEST_CONVERTER_LOG", log.toUtf8());
        ConverterCall run;
        run.program = ZtConverterProgram(QStringLiteral(KILVO_CONVERTER_DIR), QString::fromLatin1(c.program));
        run.extension = QString::fromLatin1(c.extension);
        run.withTitle = c.withTitle;
        run.target = folder.filePath(title + QLatin1Char('.') + run.extension);
        ASSERT_EQ(run(), CdvConverterResult::kDone) << c.program;
        EXPECT_EQ(ReadFile(run.target), kObj);
        // The program gets the OBJ and then an output path in the same temporary folder, not the
        // target itself. Both file names are built from the target's base name.
        QStringList expected = {run.objPath, QFileInfo(run.objPath).path() + QLatin1Char('/') + title +
                                                 QLatin1Char('.') + run.extension};
        if (c.withTitle) {
            expected << title << QStringLiteral("Orvex Kilvo");
        }
        EXPECT_EQ(LoggedArguments(), expected);
        EXPECT_EQ(QFileInfo(run.objPath).fileName(), title + QStringLiteral(".obj"));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(run.objPath).path())) << "temporary folder left";
        // A shell would have run the touch inside the title and left this file in the working
        // directory.
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        // Nothing but the export and the log beside the target.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), c.withTitle ? 2 : 3);
    }
}

TEST_F(ConverterExport, FailureKeepsTheOldTarget) {
    QTemporaryDir empty;
    struct Case {
        const char* name;
        const char* mode;    // of the stand-in, null for a normal run
        bool programPresent; // in the folder named
        bool objWritten;
        CdvConverterResult expected;
    };
    // A program that is missing and one that fails share a result, while a run without output and
    // an OBJ that was not written each have their own.
    const Case cases[] = {
        {"missing program", nullptr, false, true, CdvConverterResult::kProgramFailed},
        {"failing program", "fail", true, true, CdvConverterResult::kProgramFailed},
        {"silent program", "silent", true, true, CdvConverterResult::kNoOutput},
        {"no OBJ", nullptr, true, false, CdvConverterResult::kNoInput},
    };
    for (const Case& c : cases) {
        if (c.mode != nullptr) {
            qputenv("ZT_TEST_CONVERTER_MODE", c.mode);
        } else {
            // TearDown runs only after the whole loop, so the mode of an earlier row has to be
            // cleared here.
            qunsetenv("ZT_TEST_CONVERTER_MODE");
        }
        ConverterCall run;
        run.program = ZtConverterProgram(
            c.programPresent ? QStringLiteral(KILVO_CONVERTER_DIR) : empty.path(), QStringLiteral("Obj2Las"));
        run.extension = QStringLiteral("las");
        run.target = folder.filePath(QStringLiteral("old.las"));
        run.objWritten = c.objWritten;
        // Written afresh for each row, so that damage done by one row cannot show up as a failure
        // of the next.
        ASSERT_TRUE(WriteFile(run.target, "old export"));
        EXPECT_EQ(run(), c.expected) << c.name;
        EXPECT_EQ(ReadFile(run.target), QByteArray("old export")) << c.name;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.las")})
            << c.name;
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(run.objPath).path())) << c.name << ": temporary folder left";
    }
}

} // namespace
