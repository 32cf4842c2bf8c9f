/*
 * Runs a batch script against the host, one line at a time. RunScript opens the file and hands
 * each line to ParseScriptLine, then RunLine turns the parsed command into calls on m_host and
 * notes them in m_strLog. A command that fails is logged and the script goes on; only exit ends it
 * early. A log path set by logFile lasts for the rest of the run and decides whether
 * AppendLogToFile writes anything. Photo commands end in RunModelerAction, which sorts the paths
 * before the host imports them.
 */
#include "commands/dvScriptRunner.h"

#include "commands/commandsLog.h"
#include "ui/foundation/ztDefaultFolders.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>

namespace {

using Command = CdvScriptLine::Command;

// In the order they are tested.
constexpr std::array<std::pair<const char*, Command>, 14> kKeywords{{
    {"logFile", Command::LogFile},
    {"flushLog", Command::FlushLog},
    {"openProject", Command::OpenProject},
    {"saveProject", Command::Save},
    {"save", Command::Save},
    {"new", Command::New},
    {"import", Command::Import},
    {"export", Command::Export},
    {"exit", Command::Exit},
    {"redraw", Command::Redraw},
    {"calibrate", Command::Calibrate},
    {"select", Command::Select},
    {"openImage", Command::OpenImage},
    {"openPano", Command::OpenPano},
}};

const QString kSuccess = QStringLiteral("  ==> Success");
const QString kFailed = QStringLiteral("  ==> FAILED !!!");

// A code without a case, such as 2, 5 or 7, gives an empty string, and RunLine then adds nothing
// after the "Import" line.
QString ImportResultLine(int code, const QString& path) {
    switch (code) {
    case 1:
        return QStringLiteral("  File type not recognised !!!") + path;
    case 3:
        return QStringLiteral("  No filename given !!!");
    case 4:
        return QStringLiteral("  File not imported !!!") + path;
    case 6:
        return QStringLiteral("  No importer found for") + path;
    default:
        return {};
    }
}

// Kept apart from the import table because the cases differ: 2, 5 and 7 have a text here, while 6
// has none.
QString ExportResultLine(int code, const QString& path) {
    switch (code) {
    case 1:
        return QStringLiteral("  File type not recognised !!!") + path;
    case 2:
        return QStringLiteral("  File not found !!!") + path;
    case 3:
        return QStringLiteral("  No filename given !!!");
    case 4:
        return QStringLiteral("  File not exported !!!") + path;
    case 5:
        return QStringLiteral("  No exporter found for ") + path;
    case 7:
        return QStringLiteral("  Unknown error !!!") + path;
    default:
        return {};
    }
}

// Goes into the bits above the 24-bit number when "select" builds an element id.
constexpr std::uint32_t kEntityKind = 4;

} // namespace

CdvScriptLine ParseScriptLine(const QString& line) {
    CdvScriptLine parsed;
    // Without a "#" indexOf gives -1, and left(-1) returns the whole line. A "#" in first place
    // gives an empty text, so the command stays Skip. A line of spaces alone is not empty and ends
    // as Bad.
    parsed.text = line.left(line.indexOf(QLatin1Char('#')));
    if (parsed.text.isEmpty()) {
        return parsed;
    }
    // Keeping empty parts fixes the token positions: "import  a.jpg" with two spaces has an empty
    // second token, so its argument is empty.
    parsed.tokens = parsed.text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    parsed.command = Command::Bad;
    // A keyword counts wherever it stands in the line, and table order decides between several:
    // "import save" becomes Save, because "save" is tested before "import", and its argument is
    // "save". Tokens are compared whole and case-sensitively.
    for (const auto& [keyword, command] : kKeywords) {
        if (parsed.tokens.contains(QLatin1String(keyword))) {
            parsed.command = command;
            break;
        }
    }
    return parsed;
}

// The host is held by reference and must outlive the runner.
CdvScriptRunner::CdvScriptRunner(CdvScriptHost_Itf& host) : m_host(host), m_pOut(&std::cout) {}

void CdvScriptRunner::Log(const QString& text) { m_strLog += text + QLatin1Char('\n'); }

void CdvScriptRunner::AppendLogToFile() {
    QFile file(m_strLogPath);
    if (m_strLogPath.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    // An append does not clear m_strLog, so each one writes the log of the run from its first
    // line.
    const QByteArray bytes = m_strLog.toUtf8();
    // QFile buffers what it writes, so a full disk may show only at the flush; both results are
    // checked.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcCommands) << "Cannot write the script log" << m_strLogPath;
    }
}

void CdvScriptRunner::RunScript(const QString& givenPath) {
    const QString path = givenPath.isEmpty() ? m_host.AskScriptPath() : givenPath;
    if (path.isEmpty()) {
        return;
    }
    QFile script(path);
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    // Cleared only once the script is open, so a cancelled dialog or an unreadable file leaves the
    // last run's log in place. The path goes too: each script has to name its own log file.
    m_strLog.clear();
    m_strLogPath.clear();
    Log(QStringLiteral("------------"));
    Log(QStringLiteral("Begin script \t\t: ") + path);
    QTextStream in(&script);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        if (!RunLine(ParseScriptLine(in.readLine()))) {
            return; // exit: the log of the run stays unwritten
        }
    }
    Log(QStringLiteral("End script  \t\t: ") + path);
    script.close();
    AppendLogToFile();
}

bool CdvScriptRunner::RunLine(const CdvScriptLine& line) {
    const QString argument = line.Argument();
    const auto outcome = [this](bool ok) {
        Log(ok ? kSuccess : kFailed);
    };
    switch (line.command) {
    case Command::Skip:
        break;
    // The warning goes to m_pOut alone; the log gets no line for it.
    case Command::Bad:
        *m_pOut << "Warning! using bad command : " << line.text.toStdString() << '\n' << std::flush;
        break;
    case Command::LogFile:
        // A bare "logFile" keeps the path already set and empties that file again. With an empty
        // second token the path becomes empty, which turns file logging off.
        if (line.tokens.size() >= 2) {
            m_strLogPath = argument;
        }
        if (!m_strLogPath.isEmpty()) {
            // The temporary QFile closes at the end of the statement; opening it is enough to
            // create the file or cut it to zero length.
            QFile(m_strLogPath).open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        break;
    case Command::FlushLog:
        // Tries the file first, so that "Flush log..." is noted only when it can be opened. The
        // trial handle is closed before AppendLogToFile opens its own.
        if (!m_strLogPath.isEmpty() && QFile(m_strLogPath).open(QIODevice::WriteOnly | QIODevice::Append)) {
            Log(QStringLiteral("Flush log..."));
            AppendLogToFile();
        }
        break;
    case Command::OpenProject: {
        Log(QStringLiteral("Open project \t\t: ") + argument);
        const bool ok = m_host.LoadProject(argument);
        if (!argument.isEmpty()) {
            m_host.AddRecentProject(argument);
        }
        outcome(ok);
        break;
    }
    // A bare "save" passes an empty path to the host and leaves the recent projects alone.
    case Command::Save: {
        Log(QStringLiteral("Save project \t\t: ") + argument);
        const bool ok = m_host.SaveProject(argument);
        if (!argument.isEmpty()) {
            m_host.AddRecentProject(argument);
        }
        outcome(ok);
        break;
    }
    case Command::New:
        m_host.NewProject();
        Log(QStringLiteral("New document..."));
        break;
    case Command::Import: {
        Log(QStringLiteral("Import \t\t: ") + argument);
        const QString result = ImportResultLine(m_host.ImportFile(argument), argument);
        if (!result.isEmpty()) {
            Log(result);
        }
        break;
    }
    case Command::Export: {
        Log(QStringLiteral("Export \t\t: ") + argument);
        const QString result = ExportResultLine(m_host.ExportFile(argument), argument);
        if (!result.isEmpty()) {
            Log(result);
        }
        break;
    }
    case Command::Exit:
        Log(QStringLiteral("Exit Application..."));
        m_host.RequestQuit(0);
        return false;
    case Command::Redraw:
        m_host.RedrawCurrentView();
        break;
    case Command::Calibrate: {
        // Needs exactly one token: "calibrate " with a trailing space has a second, empty one, and
        // then nothing runs or is logged.
        if (line.tokens.size() != 1) {
            break;
        }
        bool possible = false;
        bool success = false;
        double score = 0.0;
        m_host.Calibrate(possible, success, score);
        QString text;
        // The stream writes the score with its default six significant digits: 0.12345678 appears
        // as 0.123457.
        QTextStream(&text) << "Launch Calibration\n"
                           << "  Calib possible \t: " << (possible ? 1 : 0) << "\n"
                           << "  Calib success \t: " << (success ? 1 : 0) << "\n"
                           << "  Calib score   \t: " << score;
        Log(text);
        break;
    }
    case Command::Select:
        for (qsizetype i = 1; i < line.tokens.size(); ++i) {
            // Text that is not a number reads as 0. The mask keeps the low 24 bits so that a large
            // number cannot spill into the kind: 5 gives 0x04000005, and 16777221 (2^24 + 5) gives
            // the same id.
            const auto n = static_cast<std::uint32_t>(line.tokens[i].toLongLong());
            m_host.AddToSelection((kEntityKind << 24) | (n & 0xFFFFFFu));
        }
        break;
    case Command::OpenImage: {
        if (line.tokens.size() < 2) {
            break;
        }
        bool ok = false;
        // One path goes through OpenImages, which also adjusts the view and the default folder;
        // several go straight to RunModelerAction, which does neither.
        if (line.tokens.size() == 2) {
            Log(QStringLiteral("Open Image \t\t: ") + argument);
            ok = OpenImages(argument);
        } else {
            QString text = QStringLiteral("Open Images \t\t: ");
            CdvPhotoImportRecord record;
            for (qsizetype i = 1; i < line.tokens.size(); ++i) {
                // The log lists the paths in script order; sorting comes later, on a copy.
                text += line.tokens[i] + QLatin1Char(' ');
                record.paths.emplace_back(line.tokens[i].toStdU16String());
            }
            Log(text);
            ok = RunModelerAction(record);
        }
        outcome(ok);
        break;
    }
    case Command::OpenPano:
        if (line.tokens.size() >= 2) {
            m_host.RecordEmptyActionGroup();
            Log(QStringLiteral("Open Pano \t\t: ") + argument);
            outcome(false);
        }
        break;
    }
    return true;
}

bool CdvScriptRunner::OpenImages(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    // Has to be read before the import, which may itself add the first shots.
    const bool hadNoShot = !m_host.DocumentHasShots();
    CdvPhotoImportRecord record;
    record.paths.emplace_back(path.toStdU16String());
    const bool imported = RunModelerAction(record);
    if (imported) {
        // Looking through the photo comes before FitLockedPhoto, which acts on the photo the view
        // then shows.
        if (m_host.DocumentHasShots()) {
            m_host.LookThroughFirstPhoto();
            m_host.EnterModellingMode();
        }
        m_host.FitLockedPhoto();
        // The first photos of a document also make the images folder the default for projects;
        // later imports leave it as it is.
        if (hadNoShot) {
            ZtSetDefaultFolder(QStringLiteral("Projects"), ZtGetDefaultFolder(QStringLiteral("Images")));
        }
    }
    return imported;
}

bool CdvScriptRunner::RunModelerAction(const CdvPhotoImportRecord& record) {
    // Both checks come before the host's import, so without paths or a 3D view nothing is changed.
    if (record.paths.empty() || !m_host.HasCurrent3DView()) {
        return false;
    }
    // Sorts a copy, so the caller's record keeps its order. By code units "IMG_10.jpg" comes
    // before "IMG_9.jpg", and "B.jpg" before "a.jpg".
    CdvPhotoImportRecord sorted = record;
    // CztString compares its UTF-16 code units, case-sensitively.
    std::sort(sorted.paths.begin(), sorted.paths.end(),
              [](const CztString& a, const CztString& b) { return a.Text() < b.Text(); });
    return m_host.ImportPhotos(sorted);
}
