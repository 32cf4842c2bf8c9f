#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"
#include "foundation/ztTimersOwner.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <set>

// Sent by a file watcher's scan with the paths of the watched files that changed since the last scan.
class CztFileUpdatedNotifier : public CztNotifier {
public:
    static constexpr int kTypeId = 1000016;

    CztFileUpdatedNotifier() : CztNotifier(kTypeId, 0) {}

    std::set<CztString>& GetPaths() { return m_paths; }
    const std::set<CztString>& GetPaths() const { return m_paths; }
    std::int32_t GetCode() const { return m_nCode; }
    void SetCode(std::int32_t code) { m_nCode = code; }

private:
    std::set<CztString> m_paths;
    std::int32_t m_nCode = 0;
};

// Notices files changed on disk by someone else: once a second while polling, it compares each
// watched file's last-modified time with the one recorded and announces the changed paths together
// in one CztFileUpdatedNotifier. A file that disappears or appears counts as changed. Paths compare
// as exact text. GUI thread only.
class CztFileWatcher : public CztPublisher, public CztTimersOwner {
public:
    explicit CztFileWatcher(int timerId);
    ~CztFileWatcher() override;

    // Records the file's current time (replacing an earlier record); starts polling when asked.
    void Watch(const CztString& path, bool startPolling, const CztString& tag = CztString());
    bool IsWatched(const CztString& path) const;
    // Polling stops with the last watched file.
    void Unwatch(const CztString& path);
    void UnwatchAll();
    bool IsPolling() const { return m_bPolling; }

    // The scan, on every tick of the watcher's timer.
    void OnTimer(int id) override;

private:
    void StartPolling();
    void StopPolling();

    int m_nTimerId;
    bool m_bPolling = false;
    // The last-modified time recorded per path, invalid for a missing file. A time, not a QFileInfo:
    // a QFileInfo of a missing file reads the disk again when asked for its time.
    std::map<CztString, QDateTime> m_files;
    std::map<CztString, std::int32_t> m_codes; // a code per path that a notification carries
    std::map<CztString, CztString> m_tags;
};
