#pragma once

// Walks the real program as a person would: the program is started as tools/run.sh starts it, on a
// fresh home, under openbox on the test's own X server; widgets are found through the desktop's
// accessibility bus (what a screen reader sees), and driven by pointer and keys sent through the X
// server. Pictures are grabbed from the screen and saved beside the test's output.
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QDBusConnection;
class QTemporaryDir;

// One accessible object of the program, as read at one moment.
struct CztAccessible {
    QString service;
    QString path;
    QString name;
    QString role;  // the bus's role name: "push button", "dialog", "alert", "menu item", "label" ...
    QRect extents; // on the screen
    bool showing = false;
    bool enabled = false;
    bool checked = false;
    bool focused = false;
    int depth = 0;

    QPoint Centre() const { return extents.center(); }
};

// What to look for: empty fields match anything; a name matches when it contains the text (case
// sensitive, mnemonic ampersands ignored) or, with exactName, when it is equal.
struct CztAccessibleQuery {
    CztAccessibleQuery() = default;
    CztAccessibleQuery(QString roleName, QString objectName, QString windowName = {})
        : name(std::move(objectName)), role(std::move(roleName)), window(std::move(windowName)) {}

    QString name;
    QString role;
    bool exactName = false;
    bool showingOnly = true;
    // Only below the top-level window whose name contains this (dialogs, message boxes, the main window).
    QString window;
};

class CztWindowSession {
public:
    using Milliseconds = std::chrono::milliseconds;

    // The pictures of the session go to <test output>/window/<name>/.
    explicit CztWindowSession(const QString& name);
    ~CztWindowSession();
    CztWindowSession(const CztWindowSession&) = delete;
    CztWindowSession& operator=(const CztWindowSession&) = delete;

    // Empty when the desktop (openbox, the session and accessibility buses) is up; else why not.
    const QString& SetUpError() const { return m_setUpError; }

    // The fresh home the program runs in.
    QString Home() const;
    // Starts the program with its arguments and extra environment ("NAME=value"); false with the reason.
    bool Start(const QStringList& arguments, const QStringList& environment = {}, QString* error = nullptr);
    bool IsRunning() const;
    qint64 ProgramPid() const;
    // Waits for the program to end; its exit code, or nullopt when it still runs.
    std::optional<int> WaitForExit(Milliseconds timeout);
    // What the program wrote on its standard error and output so far.
    QString ProgramOutput();

    // The program's accessible tree (showing objects only unless asked).
    std::vector<CztAccessible> Tree(bool showingOnly = true);
    std::vector<CztAccessible> FindAll(const CztAccessibleQuery& query);
    // Waits until one matches; nullopt after the timeout.
    std::optional<CztAccessible> Find(const CztAccessibleQuery& query,
                                      Milliseconds timeout = Milliseconds(20000));
    // The program's top-level windows (frames, dialogs, alerts) that show.
    std::vector<CztAccessible> Windows();
    // The tree as text, for failure messages.
    QString Describe(bool showingOnly = true);

    // Input through the X server.
    void MoveTo(const QPoint& screen);
    void Click(const QPoint& screen, int button = 1);
    void Click(const CztAccessible& object, int button = 1) { Click(object.Centre(), button); }
    void DoubleClick(const QPoint& screen);
    void Drag(const QPoint& from, const QPoint& to, int button = 1);
    // Keys in xdotool's names: "ctrl+n", "Escape", "Return", "alt+F4".
    void Key(const QString& keys);
    void Type(const QString& text);
    // Sends keys to the focused window after activating the program's window of that X id.
    void ActivateWindow(quint64 xWindow);
    // The X windows of the program (managed top levels), with their titles.
    std::vector<std::pair<quint64, QString>> XWindows();
    // The X window openbox keeps above the others, or 0.
    quint64 ActiveXWindow();
    // Gives the window this place and size on the screen (its client area, without openbox's frame).
    void SetWindowGeometry(quint64 xWindow, const QRect& geometry);
    // The window's client area on the screen, or an empty rectangle.
    QRect WindowGeometry(quint64 xWindow);

    // The screen, or a part of it.
    QImage Grab(const QRect& area = QRect());
    // Saves a picture under the session's folder; the saved path.
    QString Save(const QImage& picture, const QString& name);
    QString PicturesFolder() const { return m_pictures; }

    // Runs the event loop until the condition holds; false after the timeout.
    static bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout,
                          Milliseconds step = Milliseconds(100));
    static void Pause(Milliseconds time);

private:
    bool StartDesktop();
    bool ConnectAccessibility();
    void Walk(const QString& service, const QString& path, int depth, bool showingOnly,
              std::vector<CztAccessible>& out, int& budget);
    QString ApplicationService();
    int RunTool(const QStringList& command, QString* output = nullptr);

    QString m_name;
    QString m_pictures;
    QString m_setUpError;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_bus;
    QProcess m_windowManager;
    QProcess m_program;
    QString m_busAddress;
    std::unique_ptr<QDBusConnection> m_accessibility;
    QString m_appService;
    QString m_output;
};

// The WCAG contrast ratio of two colours (1 to 21).
double ZtContrastRatio(QRgb a, QRgb b);
// The contrast of text in an area of a picture: its most common colour is taken as the background and
// the colour most apart from it that covers at least minimumShare of the area as the text.
double ZtTextContrast(const QImage& picture, const QRect& area, double minimumShare = 0.01);
// The share of the area's pixels within tolerance (per channel) of a colour.
double ZtColourShare(const QImage& picture, const QRect& area, QRgb colour, int tolerance = 16);

// Starts the program on a project and waits, answering with OK any message shown on the way, until
// its 3D view has kept one place for a few looks; the view, or none when the program did not get there.
std::optional<CztAccessible> ZtOpenProjectView(CztWindowSession& session, const QString& project);
