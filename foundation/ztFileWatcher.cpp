/*
 * Detects changed files by polling. Watching a path stores its present modification time as the
 * baseline; each tick of the watcher's own timer compares against it, stores the new times and
 * sends one notification for the changed paths together. The timer is stopped during a scan and
 * runs again after the notification.
 */
#include "foundation/ztFileWatcher.h"

#include <QFileInfo>

namespace {

constexpr int kPollMs = 1000;

// A new QFileInfo for each call reads the disk instead of cached data.
QDateTime LastModified(const CztString& path) {
    return QFileInfo(QString::fromStdU16String(path.Text())).lastModified();
}

} // namespace

CztFileWatcher::CztFileWatcher(int timerId) : m_nTimerId(timerId) {}

CztFileWatcher::~CztFileWatcher() { StopPolling(); }

void CztFileWatcher::Watch(const CztString& path, bool startPolling, const CztString& tag) {
    m_files[path] = LastModified(path);
    if (!tag.IsEmpty()) {
        m_tags[path] = tag;
    }
    // Adding a file while polling leaves the running timer alone, so the next tick is not put off.
    if (startPolling && !m_bPolling) {
        StartPolling();
    }
}

bool CztFileWatcher::IsWatched(const CztString& path) const { return m_files.count(path) != 0; }

void CztFileWatcher::Unwatch(const CztString& path) {
    m_files.erase(path);
    if (m_files.empty()) {
        StopPolling();
    }
    m_codes.erase(path);
}

void CztFileWatcher::UnwatchAll() {
    m_files.clear();
    StopPolling();
    m_codes.clear();
}

void CztFileWatcher::OnTimer(int id) {
    if (id != m_nTimerId) {
        return;
    }
    // No tick may start another scan while this one runs.
    StopPolling();
    CztFileUpdatedNotifier notifier;
    for (auto& [path, recorded] : m_files) {
        const QDateTime fresh = LastModified(path);
        if (fresh != recorded) {
            notifier.GetPaths().insert(path);
            if (const auto code = m_codes.find(path); code != m_codes.end()) {
                notifier.SetCode(code->second);
            }
            // Stored before the notification goes out, so one change is announced once.
            recorded = fresh;
        }
    }
    if (!notifier.GetPaths().empty()) {
        CztNotify(notifier);
    }
    if (!m_bPolling) {
        StartPolling();
    }
}

void CztFileWatcher::StartPolling() {
    ResetTimer(m_nTimerId);
    StartTimer(m_nTimerId, kPollMs, true);
    m_bPolling = true;
}

void CztFileWatcher::StopPolling() {
    if (m_bPolling) {
        StopTimer(m_nTimerId);
        m_bPolling = false;
    }
}
