#pragma once

#include "ui/mainwindow/dvAppParts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <iosfwd>

// One line of a batch script: its command and its tokens. A line is cut at its first "#", split at
// every single space (repeated spaces give empty tokens), and its command is the first keyword, in
// the fixed order, that equals one of its tokens; the argument is always the second token.
struct CdvScriptLine {
    enum class Command {
        Skip, // nothing before the comment
        LogFile,
        FlushLog,
        OpenProject,
        Save, // "saveProject" or "save"
        New,
        Import,
        Export,
        Exit,
        Redraw,
        Calibrate,
        Select,
        OpenImage,
        OpenPano,
        Bad, // no keyword
    };

    Command command = Command::Skip;
    QString text; // the line before its comment
    QStringList tokens;

    // The second token; empty when the line has fewer.
    QString Argument() const { return tokens.size() >= 2 ? tokens[1] : QString(); }
};

CdvScriptLine ParseScriptLine(const QString& line);

// What a script drives. The command handler fills it over the kernels and the main window; the
// tests give a double. GUI thread only.
class CdvScriptHost_Itf {
public:
    virtual ~CdvScriptHost_Itf() = default;

    // The script file chosen in the open dialog; empty when cancelled.
    virtual QString AskScriptPath() = 0;
    // The handler's own open, save and new, without questions.
    virtual bool LoadProject(const QString& path) = 0;
    virtual bool SaveProject(const QString& path) = 0;
    virtual void NewProject() = 0;
    // Puts the path at the head of the recent projects.
    virtual void AddRecentProject(const QString& path) = 0;
    // The IO kernel's result codes (1 type not recognised ... 7 unknown error).
    virtual int ImportFile(const QString& path) = 0;
    virtual int ExportFile(const QString& path) = 0;
    // Asks the application to end with the code once the script returns (the program never ends
    // from inside a library).
    virtual void RequestQuit(int code) = 0;
    virtual void RedrawCurrentView() = 0;
    // A full calibration without prompts.
    virtual void Calibrate(bool& possible, bool& success, double& score) = 0;
    virtual void AddToSelection(std::uint32_t elementId) = 0;
    // An undo group with an empty label, opened and closed at once on the main kernel.
    virtual void RecordEmptyActionGroup() = 0;

    // Photo import: the modelling kernel imports the paths (already sorted) into the current 3D view.
    virtual bool HasCurrent3DView() = 0;
    virtual bool ImportPhotos(const CdvPhotoImportRecord& record) = 0;
    virtual bool DocumentHasShots() = 0;
    virtual void LookThroughFirstPhoto() = 0;
    virtual void EnterModellingMode() = 0;
    // Fits the current 3D view to its photo when it shows one, locked.
    virtual void FitLockedPhoto() = 0;
};

// Runs batch scripts and the photo imports they and the command line ask for. The log of a run is
// kept in memory and appended to the log file at each "flushLog" and at the end.
class CdvScriptRunner {
public:
    explicit CdvScriptRunner(CdvScriptHost_Itf& host);

    // Runs the script (asks for one when the path is empty). Scripts are UTF-8.
    void RunScript(const QString& path);
    // Imports one photo; true when it was imported.
    bool OpenImages(const QString& path);
    // Imports the photos, sorted by their UTF-16 text; true when the modelling kernel imported them.
    bool RunModelerAction(const CdvPhotoImportRecord& record);

    // Where the warnings about bad lines go (standard output by default).
    void SetOutput(std::ostream& out) { m_pOut = &out; }
    // The log text of the last run.
    const QString& LogText() const { return m_strLog; }

private:
    // False when the script is to end here (exit).
    bool RunLine(const CdvScriptLine& line);
    void Log(const QString& text);
    void AppendLogToFile();

    CdvScriptHost_Itf& m_host;
    std::ostream* m_pOut;
    QString m_strLog;
    QString m_strLogPath;
};
