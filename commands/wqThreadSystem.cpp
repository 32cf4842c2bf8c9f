#include "commands/wqThreadSystem.h"

#include <QProcess>

#include <utility>

CwqThreadSystem::CwqThreadSystem(QString program, QStringList arguments)
    : m_strProgram(std::move(program)), m_arguments(std::move(arguments)) {}

CwqThreadSystem::~CwqThreadSystem() {
    // Owners delete the object on finished; a thread deleted while running would abort the process.
    wait();
}

void CwqThreadSystem::run() {
    // The program's standard channels stay the parent's, so its messages reach the same console.
    m_nExitCode.store(QProcess::execute(m_strProgram, m_arguments));
}
