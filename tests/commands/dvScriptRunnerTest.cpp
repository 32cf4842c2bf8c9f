/*
 * Runs scripts through CdvScriptRunner against a host that only records, and checks the parsed
 * lines, the host calls, the log and the warnings. Run writes a script into the temporary folder;
 * the runner turns its lines into commands and calls FakeScriptHost, whose list keeps the order.
 * Some results depend on the path given, so a script picks success or failure by its file names.
 * The default folders set through ZtSetDefaultFolder lie outside the fixture and are not put back
 * afterwards.
 */
#include "commands/dvScriptRunner.h"
#include "tests/commands/referencedFilesTestSupport.h"

#include "ui/foundation/ztDefaultFolders.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Command = CdvScriptLine::Command;

TEST(ScriptLine, KeywordsTokensAndComments) {
    struct Case {
        const char* line;
        Command command;
        const char* argument;
        // Tokens come from cutting the line at "#" and splitting at each single space, so empty
        // ones count: "openProject a.3dp # load a" leaves "openProject a.3dp " and gives
        // "openProject", "a.3dp" and "". The argument is the second token wherever the keyword
        // stands, which is why "x logFile y" yields "logFile".
        int tokens;
    };
    for (const Case& c : {
             Case{"openProject a.3dp # load a", Command::OpenProject, "a.3dp", 3},
             Case{"openProject a.3dp#x", Command::OpenProject, "a.3dp", 2},
             Case{"import new", Command::New, "new", 2}, // "new" is tested before "import"
             Case{"export x new", Command::New, "x", 3}, // wherever the keyword stands
             Case{"x logFile y", Command::LogFile, "logFile", 3},
             Case{"import  a.obj", Command::Import, "", 3}, // a double space makes an empty argument
             Case{"  openProject x", Command::OpenProject, "", 4},
             Case{"saveProject", Command::Save, "", 1},
             Case{"save p", Command::Save, "p", 2},
             Case{"save saveProject", Command::Save, "saveProject", 2},
             Case{"openImage", Command::OpenImage, "", 1},
             Case{"openImage b.jpg a.jpg", Command::OpenImage, "b.jpg", 3},
             Case{"calibrate x", Command::Calibrate, "x", 2},
             Case{"OpenProject a.3dp", Command::Bad, "a.3dp", 2}, // case-sensitive
             Case{"logFileX a", Command::Bad, "a", 2},            // whole tokens only
             Case{"openProject\ta.3dp", Command::Bad, "", 1},     // only spaces separate
             Case{" ", Command::Bad, "", 2},
             Case{"   # only a comment", Command::Bad, "", 4},
             Case{"# only a comment", Command::Skip, "", 0},
             Case{"", Command::Skip, "", 0},
             Case{"exit redraw", Command::Exit, "redraw", 2},
             Case{"redraw exit", Command::Exit, "exit", 2},
             Case{"openPano new", Command::New, "new", 2},
         }) {
        const CdvScriptLine line = ParseScriptLine(QString::fromUtf8(c.line));
        EXPECT_EQ(line.command, c.command) << c.line;
        // A missing second token and an empty one both compare equal to ""; the token count tells
        // them apart, 1 for "saveProject" and 3 for "import  a.obj".
        EXPECT_EQ(line.Argument(), QString::fromUtf8(c.argument)) << c.line;
        EXPECT_EQ(line.tokens.size(), c.tokens) << c.line;
    }
}

// The editor as a script drives it: results made from the paths, every call recorded in order.
class FakeScriptHost : public CdvScriptHost_Itf {
public:
    QString AskScriptPath() override {
        Record("ask");
        return askAnswer;
    }
    // Only ".3dp" paths load. The golden run shows that the failed load of "missing.zti" is still
    // followed by a recent-project entry.
    bool LoadProject(const QString& path) override {
        Record("load " + path);
        return path.endsWith(".3dp");
    }
    bool SaveProject(const QString& path) override {
        Record("save " + path);
        return true;
    }
    void NewProject() override { Record("new"); }
    void AddRecentProject(const QString& path) override { Record("recent " + path); }
    int ImportFile(const QString& path) override {
        Record("import " + path);
        return Code(path);
    }
    int ExportFile(const QString& path) override {
        Record("export " + path);
        return Code(path);
    }
    void RequestQuit(int code) override { Record("quit " + QString::number(code)); }
    void RedrawCurrentView() override { Record("redraw"); }
    // Reports a calibration that was possible but failed; the golden run carries on after it with
    // the selections.
    void Calibrate(bool& possible, bool& success, double& score) override {
        Record("calibrate");
        possible = true;
        success = false;
        score = 0.12345678;
    }
    // Written in hexadecimal so that the bits above the low 24 stand out: number 12 in a script
    // shows as "400000c".
    void AddToSelection(std::uint32_t elementId) override {
        Record("select " + QString::number(elementId, 16));
    }
    void RecordEmptyActionGroup() override { Record("empty group"); }
    bool HasCurrent3DView() override { return has3DView; }
    bool ImportPhotos(const CdvPhotoImportRecord& record) override {
        QString text = "photos";
        for (const CztString& path : record.paths) {
            text += " " + QString::fromStdU16String(path.Text());
        }
        Record(text + " device " + QString::number(record.cameraDeviceId));
        // From the first import on DocumentHasShots answers true, which keeps a later import from
        // changing the projects folder.
        shots += static_cast<int>(record.paths.size());
        return true;
    }
    bool DocumentHasShots() override { return shots > 0; }
    void LookThroughFirstPhoto() override { Record("look through first"); }
    void EnterModellingMode() override { Record("modelling mode"); }
    void FitLockedPhoto() override { Record("fit"); }

    // "code4.obj" gives 4; an empty path 3 (no file name).
    static int Code(const QString& path) {
        // Reads one character after the last "code", so "code12" gives 1. A path without "code"
        // gives 0, as does one where no digit follows.
        const qsizetype at = path.lastIndexOf("code");
        return path.isEmpty() ? 3 : at < 0 ? 0 : path.mid(at + 4, 1).toInt();
    }
    void Record(const QString& call) { calls.push_back(call.toStdString()); }

    // Null until a test sets it, which the runner takes as a cancelled dialog.
    QString askAnswer;
    bool has3DView = true;
    int shots = 0;
    std::vector<std::string> calls;
};

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_runner.SetOutput(m_out);
    }
    std::string Dir() const { return m_dir.path().toStdString(); }
    // Writes the script (UTF-8) and runs it.
    void Run(const std::string& text) {
        const std::string path = Dir() + "/s.scp";
        WriteTestFile(path, text);
        m_runner.RunScript(QString::fromStdString(path));
    }
    // Puts dir in place of every "@DIR@", 5 characters at a time. The search resumes at the start
    // of the inserted text, so dir must not contain the marker itself.
    static std::string Replaced(std::string text, const std::string& dir) {
        for (std::size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at)) {
            text.replace(at, 5, dir);
        }
        return text;
    }

    QTemporaryDir m_dir;
    FakeScriptHost m_host;
    CdvScriptRunner m_runner{m_host};
    std::ostringstream m_out;
};

// Each script is copied from the scripts folder with the temporary path filled in, then its log,
// host calls and output are compared with the expected ones. The script itself has to direct its
// log to "run.log" in that folder.
TEST_F(ScriptRun, GoldenLogs) {
    struct Case {
        const char* name;
        std::vector<std::string> calls;
        const char* output;
    };
    const std::string d = Dir();
    const std::vector<Case> cases{
        {"every_keyword",
         {"load " + d + "/house.3dp",
          "recent " + d + "/house.3dp",
          "load " + d + "/missing.zti",
          "recent " + d + "/missing.zti",
          "import ",
          "new",
          "import " + d + "/code1.obj",
          "export " + d + "/code5.obj",
          "export " + d + "/code9.obj",
          "calibrate",
          "select 400000c",
          "select 400000f",
          "redraw",
          "photos " + d + "/a.jpg " + d + "/b.jpg device -1",
          "photos " + d + "/c.jpg device -1",
          "look through first",
          "modelling mode",
          "fit",
          "empty group",
          "save " + d + "/out.3dp",
          "recent " + d + "/out.3dp",
          "save " + d + "/out2.3dp",
          "recent " + d + "/out2.3dp"},
         "Warning! using bad command : OpenProject @DIR@/house.3dp\nWarning! using bad command :    \n"},
        {"exit_unflushed", {"load " + d + "/house.3dp", "recent " + d + "/house.3dp", "quit 0"}, ""},
        {"exit_after_flush", {"new", "quit 0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One host and one stream serve all cases, so leftovers would appear in the next
        // comparison. A shot count above 0 would also make the next script's first import look
        // like a later one.
        m_host.calls.clear();
        m_host.shots = 0;
        m_out.str("");
        const std::string folder = KILVO_COMMANDS_SCRIPTS_DIR;
        const std::string script = d + "/" + c.name + ".scp";
        WriteTestFile(script, Replaced(ReadTestFile(folder + "/" + c.name + ".scp"), d));
        m_runner.RunScript(QString::fromStdString(script));
        EXPECT_EQ(ReadTestFile(d + "/run.log"), Replaced(ReadTestFile(folder + "/" + c.name + ".log"), d));
        EXPECT_EQ(m_host.calls, c.calls);
        EXPECT_EQ(m_out.str(), Replaced(c.output, d));
    }
}

TEST_F(ScriptRun, ScriptsAreUtf8AndLinesEndAnyWay) {
    // The first line ends in CRLF and the second in LF; a carriage return kept in the path would
    // show up in the recorded calls.
    Run("openProject /data/m\xC3\xA9moire/\xE6\x97\xA5.3dp\r\nsave /x.3dp\n");
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"load /data/m\xC3\xA9moire/\xE6\x97\xA5.3dp",
                                                      "recent /data/m\xC3\xA9moire/\xE6\x97\xA5.3dp",
                                                      "save /x.3dp", "recent /x.3dp"}));
}

TEST_F(ScriptRun, NothingRunsWithoutAScript) {
    m_runner.RunScript(QString::fromStdString(Dir() + "/missing.scp"));
    EXPECT_TRUE(m_host.calls.empty());
    // An empty path asks; a cancelled dialog ends the run.
    m_runner.RunScript(QString());
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"ask"});
    // A log file that cannot be opened keeps the log in memory only.
    Run("logFile /proc/self/nowhere/run.log\nnew\nflushLog\n");
    EXPECT_TRUE(m_runner.LogText().endsWith(
        "New document...\nEnd script  \t\t: " + QString::fromStdString(Dir()) + "/s.scp\n"));
    // "new" still ran and was logged, while "flushLog" leaves no entry when no log file is open.
    EXPECT_FALSE(m_runner.LogText().contains("Flush log"));
}

TEST_F(ScriptRun, SelectTakesTheLow24BitsOfEachNumber) {
    // 12 is 0x00000c and 16777228 is 0x100000c; both keep only 0x00000c and, with 0x4000000 added,
    // become 400000c. "x" is no number and counts as 0. A bare "select" makes no call.
    Run("select 12 16777228 x\nselect\n");
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"select 400000c", "select 400000c", "select 4000000"}));
}

TEST_F(ScriptRun, PhotoImports) {
    // Without a 3D view nothing is imported.
    m_host.has3DView = false;
    Run("openImage a.jpg\nopenImage b.jpg a.jpg\n");
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_TRUE(m_runner.LogText().contains("Open Image \t\t: a.jpg\n  ==> FAILED !!!\n"));

    // Sorted by UTF-16 text, capitals first; the first photo of a document copies the images folder
    // to the projects folder.
    m_host.has3DView = true;
    ZtSetDefaultFolder("Images", "/photos/here");
    ZtSetDefaultFolder("Projects", "/projects");
    EXPECT_TRUE(m_runner.OpenImages("b.jpg"));
    EXPECT_EQ(ZtGetDefaultFolder("Projects"), "/photos/here");
    // A different images folder makes a second copy visible: if the later imports copied it too,
    // the projects folder would read "/photos/later".
    ZtSetDefaultFolder("Images", "/photos/later");
    CdvPhotoImportRecord record;
    record.cameraDeviceId = 0;
    // By code unit "B" (0x42) comes before "a" (0x61), "b" (0x62) and the accented letter (0xE9).
    // The repeated "a.jpg" stays, so duplicates are not merged.
    for (const char* name : {"b.jpg", "a.jpg", "B.jpg", "\xC3\xA9.jpg", "a.jpg"}) {
        record.paths.emplace_back(std::string(name));
    }
    EXPECT_TRUE(m_runner.RunModelerAction(record));
    EXPECT_EQ(m_host.calls.back(), "photos B.jpg a.jpg a.jpg b.jpg \xC3\xA9.jpg device 0");
    EXPECT_TRUE(m_runner.OpenImages("c.jpg"));
    EXPECT_EQ(ZtGetDefaultFolder("Projects"), "/photos/here"); // the document had photos already
    // An empty path and a record without paths are both refused, even with a 3D view present.
    EXPECT_FALSE(m_runner.OpenImages(QString()));
    EXPECT_FALSE(m_runner.RunModelerAction(CdvPhotoImportRecord{}));
}

} // namespace
