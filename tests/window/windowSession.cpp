/*
 * Runs a program in a desktop of its own on the X server named by DISPLAY and works it from
 * outside. The constructor makes a temporary home, starts a session bus and then Openbox, and
 * connects to the accessibility bus; the first step that fails leaves its text in m_setUpError,
 * and Start then refuses. Find, FindAll and Describe build on Tree, which reads the accessibility
 * tree afresh on each call. The rectangles found there serve as targets for xdotool's mouse input
 * and as areas of screen pictures. Waits keep Qt's event loop turning, and the free functions
 * measure colours in the pictures.
 */
#include "tests/window/windowSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
// The same path serves twice: on the registry its children are the running applications, on an
// application's service they are that program's windows.
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// The bus's state bits (AtspiStateType).
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;

// A tree never holds more; a runaway walk (a cycle in the bus's answers) stops there.
constexpr int kWalkBudget = 20000;

// Address of one object on the accessibility bus. The service is kept beside the path because a
// path means something only within its service, and Walk goes on with the child's service, not the
// parent's.
struct CztChildRef {
    QString service;
    QString path;
};

// Unpacks a GetChildren reply, an array of (service, path) structures. An error, a timeout or a
// reply without arguments gives an empty list, so Walk treats an object that does not answer as
// one without children.
std::vector<CztChildRef> ReadChildren(const QDBusMessage& reply) {
    std::vector<CztChildRef> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return children;
    }
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        CztChildRef child;
        QDBusObjectPath path;
        argument.beginStructure();
        // The two reads must follow the order and types of the structure. D-Bus has a type of its
        // own for object paths, so the path is read as QDBusObjectPath and turned into text
        // afterwards.
        argument >> child.service >> path;
        argument.endStructure();
        child.path = path.path();
        children.push_back(child);
    }
    argument.endArray();
    return children;
}

// Qt marks a shortcut letter with an ampersand, so a label may read "&Open". Matches strips both
// the object's name and the wanted one, which also makes "Save && Close" equal to "Save & Close":
// both keep the two spaces.
QString WithoutMnemonics(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

// An empty role or name in the query accepts any. Names are compared with case, either whole or,
// when exactName is off, as a part of the object's name.
bool Matches(const CztAccessible& object, const CztAccessibleQuery& query) {
    if (query.showingOnly && !object.showing) {
        return false;
    }
    if (!query.role.isEmpty() && object.role != query.role) {
        return false;
    }
    if (query.name.isEmpty()) {
        return true;
    }
    const QString name = WithoutMnemonics(object.name);
    const QString wanted = WithoutMnemonics(query.name);
    return query.exactName ? name == wanted : name.contains(wanted);
}

bool IsWindowRole(const QString& role) {
    return role == QLatin1String("frame") || role == QLatin1String("dialog") ||
           role == QLatin1String("alert") || role == QLatin1String("alert message") ||
           role == QLatin1String("window") || role == QLatin1String("file chooser");
}

// Turns one sRGB channel of 0 to 255 into linear light of 0 to 1, as the WCAG contrast formula
// asks. Values up to 10 take the straight branch (10 / 255 is about 0.0392); from 11 on the power
// curve applies.
double Channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0, white gives 1 and pure green gives 0.7152.
double Luminance(QRgb colour) {
    return 0.2126 * Channel(qRed(colour)) + 0.7152 * Channel(qGreen(colour)) +
           0.0722 * Channel(qBlue(colour));
}

} // namespace

// Failures are not thrown but kept as text in m_setUpError, so a test has to look there or at
// Start's result before it goes on.
CztWindowSession::CztWindowSession(const QString& name)
    : m_name(name), m_home(std::make_unique<QTemporaryDir>()) {
    m_pictures = QDir(QStringLiteral(KILVO_TEST_OUTPUT_DIR)).filePath(QStringLiteral("window/") + name);
    QDir().mkpath(m_pictures);
    if (!m_home->isValid()) {
        m_setUpError = QStringLiteral("no temporary folder for the fresh home");
        return;
    }
    QDir(m_home->path()).mkpath(QStringLiteral("runtime"));
    // The XDG rules want the runtime folder open to its owner alone, and programs may refuse or
    // complain about one with wider rights.
    QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qgetenv("DISPLAY").isEmpty()) {
        m_setUpError = QStringLiteral("no X server (DISPLAY is not set)");
        return;
    }
    // The order matters: ConnectAccessibility dials m_busAddress, which StartDesktop reads from
    // the bus daemon.
    if (StartDesktop()) {
        ConnectAccessibility();
    }
}

// Stops the program first, then the window manager and the bus last, so each still has what it
// depends on while it closes. A process gets 10 seconds to end by itself before it is killed. The
// temporary home is a member and so goes only after this body, when the processes have been
// stopped.
CztWindowSession::~CztWindowSession() {
    m_accessibility.reset();
    for (QProcess* process : {&m_program, &m_windowManager, &m_bus}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    // Qt keeps a named connection in a table of its own, so dropping m_accessibility alone does
    // not close it. The name must stay the same as the one ConnectAccessibility uses.
    QDBusConnection::disconnectFromBus(QStringLiteral("kilvo-window-") + m_name);
}

QString CztWindowSession::Home() const { return m_home->path(); }

// Brings up the bus, then Openbox, waiting for each to be ready, not merely started. Returns false
// with m_setUpError set at the first step that fails.
bool CztWindowSession::StartDesktop() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
    // Without this the children would inherit the address of the session bus the tests themselves
    // run under.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The session bus of the desktop; the accessibility bus starts on it when first asked for.
    m_bus.setProcessEnvironment(environment);
    m_bus.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the process that m_bus watches and can stop. Its address is
    // printed to standard output (descriptor 1), from where it is read below.
    m_bus.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_bus.start();
    if (!m_bus.waitForStarted(10000)) {
        m_setUpError = QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Waits for a whole line, since a read in between could return half an address. The loop ends
    // after about 10 seconds at the latest, and an empty read is then reported as a failure.
    while (!m_bus.canReadLine() && timer.elapsed() < 10000) {
        m_bus.waitForReadyRead(200);
    }
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_busAddress.isEmpty()) {
        m_setUpError = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);

    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setProgram(QStringLiteral("openbox"));
    m_windowManager.setArguments({QStringLiteral("--sm-disable")});
    m_windowManager.start();
    if (!m_windowManager.waitForStarted(10000)) {
        m_setUpError = QStringLiteral("openbox did not start: ") + m_windowManager.errorString();
        return false;
    }
    // Openbox names itself on the root window once it manages the screen.
    const bool managing = WaitUntil(
        [this] {
            // While the property is missing, xprop prints a message without "window id", so the
            // check fails and WaitUntil asks again.
            QString output;
            RunTool({QStringLiteral("xprop"), QStringLiteral("-root"),
                     QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                    &output);
            return output.contains(QStringLiteral("window id"));
        },
        Milliseconds(10000));
    if (!managing) {
        m_setUpError = QStringLiteral("openbox does not manage the screen");
        return false;
    }
    return true;
}

// Takes two connections: a short one to the session bus, to ask org.a11y.Bus for the address of
// the accessibility bus, and a lasting one to that address. Walk and ApplicationService use only
// the second.
bool CztWindowSession::ConnectAccessibility() {
    QDBusConnection session =
        QDBusConnection::connectToBus(m_busAddress, QStringLiteral("kilvo-window-session-") + m_name);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The time limit is long because this first call may have to start the accessibility service
    // before it can be answered.
    const QDBusReply<QString> address = session.call(call, QDBus::Block, 20000);
    QDBusConnection::disconnectFromBus(QStringLiteral("kilvo-window-session-") + m_name);
    if (!address.isValid() || address.value().isEmpty()) {
        m_setUpError = QStringLiteral("no accessibility bus: ") + address.error().message();
        return false;
    }
    m_accessibility = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.value(), QStringLiteral("kilvo-window-") + m_name));
    if (!m_accessibility->isConnected()) {
        m_setUpError = QStringLiteral("the accessibility bus does not answer");
        return false;
    }
    return true;
}

// Returns true as soon as the process runs, which is before it need show a window; callers then
// poll with Find or WaitUntil. The error pointer may be null.
bool CztWindowSession::Start(const QStringList& arguments, const QStringList& environment, QString* error) {
    if (!m_setUpError.isEmpty()) {
        if (error) {
            *error = m_setUpError;
        }
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // With the XDG folders unset, programs fall back to places below HOME, such as .config, and so
    // stay within the temporary home.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "KILVO_OWN_DISPLAY"}) {
        env.remove(QString::fromLatin1(name));
    }
    // As tools/run.sh starts it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Chromium, on which Qt WebEngine is built, refuses to run as root with its sandbox on.
    if (::getuid() == 0) {
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }
    // What a screen reader turns on.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The caller's entries come last and so override the settings above. Each splits at its first
    // equals sign: "A=b=c" sets A to "b=c". An entry without one, or starting with one, is
    // skipped.
    for (const QString& entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0) {
            env.insert(entry.left(equals), entry.mid(equals + 1));
        }
    }
    m_program.setProcessEnvironment(env);
    m_program.setWorkingDirectory(m_home->path());
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(QStringLiteral(KILVO_PROGRAM), arguments);
    if (!m_program.waitForStarted(20000)) {
        if (error) {
            *error = QStringLiteral("the program did not start: ") + m_program.errorString();
        }
        return false;
    }
    // A new process gets a new name on the bus, so the name cached for an earlier run must not be
    // used again.
    m_appService.clear();
    return true;
}

bool CztWindowSession::IsRunning() const { return m_program.state() == QProcess::Running; }

qint64 CztWindowSession::ProgramPid() const { return m_program.processId(); }

// Gives no value if the program still runs when the time is up, -1 if it crashed, and its exit
// code otherwise. The last output is collected into m_output before the result is returned.
std::optional<int> CztWindowSession::WaitForExit(Milliseconds timeout) {
    if (m_program.state() != QProcess::NotRunning &&
        !WaitUntil([this] { return m_program.state() == QProcess::NotRunning; }, timeout)) {
        return std::nullopt;
    }
    ProgramOutput();
    return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
}

// Reading empties the process's buffer, so the text is gathered in m_output and each call returns
// all of it so far, with error output mixed in because the channels are merged.
QString CztWindowSession::ProgramOutput() {
    m_output += QString::fromUtf8(m_program.readAll());
    return m_output;
}

// Finds the program's name on the accessibility bus by process id, so other applications there
// cannot be mistaken for it. The result stays empty until the program has registered; only a hit
// is cached, so later calls ask again.
QString CztWindowSession::ApplicationService() {
    if (!m_appService.isEmpty() || !m_accessibility || !IsRunning()) {
        return m_appService;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kRegistry), QString::fromLatin1(kRootPath),
                                       QString::fromLatin1(kAccessible), QStringLiteral("GetChildren"));
    const std::vector<CztChildRef> applications =
        ReadChildren(m_accessibility->call(call, QDBus::Block, 5000));
    const auto pid = static_cast<uint>(m_program.processId());
    for (const CztChildRef& application : applications) {
        const QDBusReply<uint> owner = m_accessibility->interface()->servicePid(application.service);
        if (owner.isValid() && owner.value() == pid) {
            m_appService = application.service;
            break;
        }
    }
    return m_appService;
}

// Adds the object and then its descendants to out, parent before child and windows in order, which
// FindAll relies on. The budget is passed by reference and so is shared by the whole walk, not
// counted per branch. A call that fails leaves its field at the default.
void CztWindowSession::Walk(const QString& service, const QString& path, int depth, bool showingOnly,
                            std::vector<CztAccessible>& out, int& budget) {
    if (--budget < 0) {
        return;
    }
    CztAccessible object;
    object.service = service;
    object.path = path;
    object.depth = depth;
    QDBusMessage stateCall = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(kAccessible),
                                                            QStringLiteral("GetState"));
    const QDBusMessage state = m_accessibility->call(stateCall, QDBus::Block, 5000);
    if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
        const QDBusArgument argument = state.arguments().constFirst().value<QDBusArgument>();
        std::vector<uint> words;
        argument.beginArray();
        while (!argument.atEnd()) {
            uint word = 0;
            argument >> word;
            words.push_back(word);
        }
        argument.endArray();
        // The states come as a row of 32-bit words: state 25 is bit 25 of word 0, and state 40
        // would be bit 8 of word 1. A word that was not sent reads as not set.
        const auto bit = [&words](int index) {
            const auto word = static_cast<std::size_t>(index / 32);
            return word < words.size() && (words[word] >> (index % 32) & 1U) != 0;
        };
        object.showing = bit(kStateShowing);
        object.enabled = bit(kStateEnabled);
        object.checked = bit(kStateChecked);
        object.focused = bit(kStateFocused);
    }
    // The application's root has no state of its own; its windows do.
    if (depth > 0 && showingOnly && !object.showing) {
        // This leaves out the whole branch below as well, and a hidden object costs one bus call
        // instead of five.
        return;
    }
    QDBusMessage nameCall = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(kProperties),
                                                           QStringLiteral("Get"));
    nameCall << QString::fromLatin1(kAccessible) << QStringLiteral("Name");
    const QDBusMessage name = m_accessibility->call(nameCall, QDBus::Block, 5000);
    if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty()) {
        // Properties.Get wraps its answer in a variant, so the text has to be unwrapped before it
        // is read.
        object.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }
    QDBusMessage roleCall = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(kAccessible),
                                                           QStringLiteral("GetRoleName"));
    const QDBusReply<QString> role = m_accessibility->call(roleCall, QDBus::Block, 5000);
    if (role.isValid()) {
        object.role = role.value();
    }
    QDBusMessage extentsCall = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(kComponent),
                                                              QStringLiteral("GetExtents"));
    extentsCall << 0U; // screen coordinates
    const QDBusMessage extents = m_accessibility->call(extentsCall, QDBus::Block, 5000);
    // An object that does not offer the Component interface answers with an error and keeps an
    // empty rectangle.
    if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
        const QDBusArgument argument = extents.arguments().constFirst().value<QDBusArgument>();
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        object.extents = QRect(x, y, width, height);
    }
    out.push_back(object);
    QDBusMessage childrenCall = QDBusMessage::createMethodCall(
        service, path, QString::fromLatin1(kAccessible), QStringLiteral("GetChildren"));
    for (const CztChildRef& child : ReadChildren(m_accessibility->call(childrenCall, QDBus::Block, 5000))) {
        Walk(child.service, child.path, depth + 1, showingOnly, out, budget);
    }
}

// The first entry is the application's root at depth 0, its windows are at depth 1. The list is
// empty while the program has not registered on the bus.
std::vector<CztAccessible> CztWindowSession::Tree(bool showingOnly) {
    std::vector<CztAccessible> tree;
    const QString service = ApplicationService();
    if (service.isEmpty()) {
        return tree;
    }
    int budget = kWalkBudget;
    Walk(service, QString::fromLatin1(kRootPath), 0, showingOnly, tree, budget);
    return tree;
}

// The tree lists each window directly before its contents, so an object at depth 1 decides for
// everything up to the next one. With windows "Main" and "Options" and the query window "Opt", the
// switch is off through Main's objects and on from Options onward. The root itself is never
// returned.
std::vector<CztAccessible> CztWindowSession::FindAll(const CztAccessibleQuery& query) {
    std::vector<CztAccessible> found;
    const std::vector<CztAccessible> tree = Tree(query.showingOnly);
    bool inWindow = query.window.isEmpty();
    for (const CztAccessible& object : tree) {
        if (!query.window.isEmpty() && object.depth == 1) {
            inWindow = object.name.contains(query.window);
        }
        if (inWindow && object.depth > 0 && Matches(object, query)) {
            found.push_back(object);
        }
    }
    return found;
}

// Returns the first match in tree order. A timeout of 0 still looks once, because WaitUntil tests
// before it checks the clock. The wait also ends when the program stops, so no value can mean
// either.
std::optional<CztAccessible> CztWindowSession::Find(const CztAccessibleQuery& query, Milliseconds timeout) {
    std::optional<CztAccessible> found;
    WaitUntil(
        [&] {
            const std::vector<CztAccessible> all = FindAll(query);
            if (!all.empty()) {
                found = all.front();
            }
            return found.has_value() || !IsRunning();
        },
        timeout, Milliseconds(250));
    return found;
}

std::vector<CztAccessible> CztWindowSession::Windows() {
    std::vector<CztAccessible> windows;
    for (const CztAccessible& object : Tree()) {
        if (object.depth == 1 && IsWindowRole(object.role)) {
            windows.push_back(object);
        }
    }
    return windows;
}

// One line per object, indented two spaces per depth, for example: push button "OK" 10,20 80x24
// disabled. Meant to be printed when a search fails.
QString CztWindowSession::Describe(bool showingOnly) {
    QString text;
    for (const CztAccessible& object : Tree(showingOnly)) {
        text += QString(object.depth * 2, QLatin1Char(' ')) +
                QStringLiteral("%1 \"%2\" %3,%4 %5x%6%7%8\n")
                    .arg(object.role, object.name)
                    .arg(object.extents.x())
                    .arg(object.extents.y())
                    .arg(object.extents.width())
                    .arg(object.extents.height())
                    .arg(object.enabled ? QString() : QStringLiteral(" disabled"))
                    .arg(object.checked ? QStringLiteral(" checked") : QString());
    }
    return text;
}

// Runs a tool and blocks until it ends. Returns -1, leaving output untouched, if it cannot start
// or takes longer than 20 seconds. Error text is mixed into the output, so callers that parse it
// must expect other lines.
int CztWindowSession::RunTool(const QStringList& command, QString* output) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(command.front(), command.mid(1));
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(2000);
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(tool.readAll());
    }
    return tool.exitCode();
}

void CztWindowSession::MoveTo(const QPoint& screen) {
    RunTool({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--sync"),
             QString::number(screen.x()), QString::number(screen.y())});
}

// The pause after the click gives the program time to react before the next step looks at it; the
// other input methods do the same.
void CztWindowSession::Click(const QPoint& screen, int button) {
    MoveTo(screen);
    RunTool({QStringLiteral("xdotool"), QStringLiteral("click"), QString::number(button)});
    Pause(Milliseconds(150));
}

// Both clicks come from a single xdotool run, 80 ms apart, so the time to start a second process
// cannot stretch them into two single clicks.
void CztWindowSession::DoubleClick(const QPoint& screen) {
    MoveTo(screen);
    RunTool({QStringLiteral("xdotool"), QStringLiteral("click"), QStringLiteral("--repeat"),
             QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    Pause(Milliseconds(150));
}

// Moves in 12 small steps, so the program sees a real path and not one jump. Multiplying before
// dividing makes the last step land exactly on the target: over 100 pixels, step 1 is at 8 and
// step 12 at 100.
void CztWindowSession::Drag(const QPoint& from, const QPoint& to, int button) {
    MoveTo(from);
    RunTool({QStringLiteral("xdotool"), QStringLiteral("mousedown"), QString::number(button)});
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step) {
        MoveTo(from + (to - from) * step / kSteps);
        Pause(Milliseconds(20));
    }
    RunTool({QStringLiteral("xdotool"), QStringLiteral("mouseup"), QString::number(button)});
    Pause(Milliseconds(150));
}

// Takes key names separated by spaces and presses them in turn: "ctrl+a Delete" is two strokes.
void CztWindowSession::Key(const QString& keys) {
    QStringList command{QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
    command += keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    RunTool(command);
    Pause(Milliseconds(150));
}

// The text goes to whatever has the keyboard focus, so the right window must be active first.
void CztWindowSession::Type(const QString& text) {
    RunTool({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"),
             QStringLiteral("20"), text});
    Pause(Milliseconds(150));
}

void CztWindowSession::ActivateWindow(quint64 xWindow) {
    RunTool({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"),
             QString::number(xWindow)});
    Pause(Milliseconds(150));
}

std::vector<std::pair<quint64, QString>> CztWindowSession::XWindows() {
    std::vector<std::pair<quint64, QString>> windows;
    if (!IsRunning()) {
        return windows;
    }
    QString output;
    RunTool({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(m_program.processId())},
            &output);
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        // Lines that are not a plain number, such as messages of the tool, are passed over.
        if (!ok) {
            continue;
        }
        QString title;
        RunTool({QStringLiteral("xdotool"), QStringLiteral("getwindowname"), QString::number(id)}, &title);
        windows.emplace_back(id, title.trimmed());
    }
    return windows;
}

// Returns 0 when the tool fails; no X window has that id.
quint64 CztWindowSession::ActiveXWindow() {
    QString output;
    if (RunTool({QStringLiteral("xdotool"), QStringLiteral("getactivewindow")}, &output) != 0) {
        return 0;
    }
    return output.trimmed().toULongLong();
}

void CztWindowSession::SetWindowGeometry(quint64 xWindow, const QRect& geometry) {
    RunTool({QStringLiteral("xdotool"), QStringLiteral("windowsize"), QStringLiteral("--sync"),
             QString::number(xWindow), QString::number(geometry.width()),
             QString::number(geometry.height())});
    RunTool({QStringLiteral("xdotool"), QStringLiteral("windowmove"), QStringLiteral("--sync"),
             QString::number(xWindow), QString::number(geometry.x()), QString::number(geometry.y())});
}

// Reads lines such as X=10 and WIDTH=800 into a map. A key that is absent counts as 0, and a
// failed call gives an empty rectangle.
QRect CztWindowSession::WindowGeometry(quint64 xWindow) {
    QString output;
    if (RunTool({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                 QString::number(xWindow)},
                &output) != 0) {
        return {};
    }
    std::map<QString, int> values;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) {
            values[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed().toInt();
        }
    }
    return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
                 values[QStringLiteral("HEIGHT")]);
}

// The area is in screen coordinates, like the extents in the tree. An invalid or empty area gives
// the whole screen, and without a screen the picture is null. The fixed format lets pixels be read
// alike whatever the screen's own format.
QImage CztWindowSession::Grab(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return {};
    }
    QImage picture = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    return area.isValid() ? picture.copy(area) : picture;
}

QString CztWindowSession::Save(const QImage& picture, const QString& name) {
    const QString path = QDir(m_pictures).filePath(name + QStringLiteral(".png"));
    picture.save(path);
    return path;
}

// Tests the condition first, then the clock, then pauses: with a timeout of 1000 ms, a step of 250
// ms and a quick condition it tests at about 0, 250, 500, 750 and 1000 ms. A slow condition can
// overrun the limit, since it is not interrupted.
bool CztWindowSession::WaitUntil(const std::function<bool()>& condition, Milliseconds timeout,
                                 Milliseconds step) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (condition()) {
            return true;
        }
        if (timer.elapsed() >= timeout.count()) {
            return false;
        }
        Pause(step);
    }
}

// Handles events while it waits, which a plain sleep would not: QProcess learns of output and of
// the program's end through them, and IsRunning depends on that. The short sleep keeps the loop
// from using a full core.
void CztWindowSession::Pause(Milliseconds time) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The WCAG ratio, the same whichever colour comes first: 1 for equal colours, 1.05 / 0.05 = 21 for
// black on white.
double ZtContrastRatio(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Takes the most frequent colour as the background and returns the highest contrast any other
// frequent enough colour has with it. In a box of 100x20 pixels a minimumShare of 0.01 asks for 20
// pixels, so a few stray ones do not count. An area outside the picture gives 0, a single flat
// colour gives 1.
double ZtTextContrast(const QImage& picture, const QRect& area, double minimumShare) {
    const QRect box = area.intersected(picture.rect());
    if (box.isEmpty()) {
        return 0.0;
    }
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            // Colours a step apart count as one; antialiasing spreads text over many shades.
            const QRgb pixel = picture.pixel(x, y);
            // Clearing the three low bits joins 248 to 255 into 248. Black on white therefore
            // measures about 19.8 here instead of 21.
            counts[qRgb(qRed(pixel) & 0xF8, qGreen(pixel) & 0xF8, qBlue(pixel) & 0xF8)]++;
        }
    }
    const auto background = std::max_element(
        counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const double total = static_cast<double>(box.width()) * box.height();
    double best = 1.0;
    for (const auto& [colour, count] : counts) {
        if (count / total >= minimumShare && colour != background->first) {
            best = std::max(best, ZtContrastRatio(colour, background->first));
        }
    }
    return best;
}

// Share, from 0 to 1, of pixels whose red, green and blue each lie within the tolerance, limits
// included: for 100 and a tolerance of 8, 92 to 108 pass. An invalid area means the whole picture,
// unlike in ZtTextContrast, while a valid one outside it gives 0.
double ZtColourShare(const QImage& picture, const QRect& area, QRgb colour, int tolerance) {
    const QRect box = area.isValid() ? area.intersected(picture.rect()) : picture.rect();
    if (box.isEmpty()) {
        return 0.0;
    }
    long long near = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance) {
                ++near;
            }
        }
    }
    return static_cast<double>(near) / (static_cast<double>(box.width()) * box.height());
}

// Starts the program on the project and waits until the 3D view has stopped moving, answering
// messages with OK on the way. No value comes back if the start fails or the program ends before
// showing the view. When the 120 seconds run out, the result is what the last poll found, settled
// or not.
std::optional<CztAccessible> ZtOpenProjectView(CztWindowSession& session, const QString& project) {
    QString error;
    if (!session.Start({project}, {}, &error)) {
        qWarning("The program did not start: %s", qPrintable(error));
        return std::nullopt;
    }
    std::optional<CztAccessible> view;
    QRect last;
    int steady = 0;
    CztWindowSession::WaitUntil(
        [&] {
            view = session.Find({QString(), QStringLiteral("3D View")}, std::chrono::seconds(0));
            if (!session.FindAll({QStringLiteral("alert message"), QString()}).empty()) {
                if (const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK")},
                                                 std::chrono::seconds(0))) {
                    session.Click(*ok);
                }
                // A message can still change the layout once it is closed, so the count of steady
                // polls starts again.
                steady = 0;
                return false;
            }
            if (!view) {
                return !session.IsRunning();
            }
            // The first sighting sets the rectangle, and four more polls must find it unchanged.
            // At 500 ms between polls that is at least two seconds of rest; any change in place or
            // size sets the count back to 0.
            steady = view->extents == last ? steady + 1 : 0;
            last = view->extents;
            return steady >= 4;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(500));
    return view;
}
