#include "commands/wqThreadSystem.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>
#include <unistd.h>
#include <utility>

namespace {

// How often the waiting thread looks for a stop request.
constexpr int kStopPollMs = 100;

} // namespace

CwqThreadSystem::CwqThreadSystem(QString program, QStringList arguments)
    : m_strProgram(std::move(program)), m_arguments(std::move(arguments)) {}

CwqThreadSystem::~CwqThreadSystem() {
    // Owners delete the object on finished; a thread deleted while running would abort the process.
    wait();
}

void CwqThreadSystem::run() {
    QProcess process;
    // The program's output and messages stay the parent's, so they reach the same console.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A group of its own: a stop reaches the programs it runs in turn (COLMAP) as well.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(m_strProgram, m_arguments);
    if (!process.waitForStarted(-1)) {
        m_nExitCode.store(-2);
        return;
    }
    process.closeWriteChannel();
    const pid_t group = static_cast<pid_t>(process.processId());
    bool terminated = false;
    QDeadlineTimer grace;
    while (!process.waitForFinished(kStopPollMs)) {
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        if (!m_bStop.load()) {
            continue;
        }
        if (!terminated) {
            ::kill(-group, SIGTERM);
            terminated = true;
            grace = QDeadlineTimer(kStopGraceMs);
        } else if (grace.hasExpired()) {
            ::kill(-group, SIGKILL);
        }
    }
    if (terminated) {
        // What the program started may outlive it; the group goes with it.
        ::kill(-group, SIGKILL);
    }
    m_nExitCode.store(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
}
