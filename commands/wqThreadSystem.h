#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// Runs one external program with its arguments on a thread of its own and waits for it to end, so
// that a long batch program never blocks the GUI thread. The arguments reach the program as they
// are, one each, without a shell. The starter follows the program's work by other means and learns
// of its end through QThread::finished, after which ExitCode holds the program's answer.
class CwqThreadSystem : public QThread {
    Q_OBJECT

public:
    CwqThreadSystem(QString program, QStringList arguments);
    ~CwqThreadSystem() override;

    const QString& Program() const { return m_strProgram; }
    const QStringList& Arguments() const { return m_arguments; }
    // The program's exit code once the thread has finished: -2 when it could not be started, -1
    // when it crashed; kNotEnded before.
    int ExitCode() const { return m_nExitCode.load(); }
    static constexpr int kNotEnded = -3;
    // Asks the program, and every program it started, to end (any thread): a terminate signal to its
    // process group, a kill after a grace period. The thread then finishes as for any other end.
    void Stop() { m_bStop.store(true); }
    bool StopAsked() const { return m_bStop.load(); }
    // The grace period between the terminate signal and the kill.
    static constexpr int kStopGraceMs = 3000;

protected:
    void run() override;

private:
    const QString m_strProgram;
    const QStringList m_arguments;
    std::atomic<int> m_nExitCode{kNotEnded};
    std::atomic<bool> m_bStop{false};
};
