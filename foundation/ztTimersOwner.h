#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>

class CztQTimer;

// Gives a class any number of repeating timers known by ids it chooses; every tick arrives in
// OnTimer with the id. GUI thread only.
class CztTimersOwner {
public:
    CztTimersOwner();
    CztTimersOwner(const CztTimersOwner&) = delete;
    CztTimersOwner& operator=(const CztTimersOwner&) = delete;
    virtual ~CztTimersOwner();

    virtual void OnTimer(int id) = 0;
    virtual void OnTimerStarted(int /*id*/) {}

    // Starts the id's timer; a running timer is restarted only when restart is set.
    void StartTimer(int id, int periodMs, bool restart);
    void StopTimer(int id);
    bool HasTimer(int id) const;
    void ResetTimer(int id);
    // Milliseconds since the id's timer was last started, on a monotonic clock; 0 for an unknown id.
    double GetElapsed(int id) const;

private:
    struct Entry {
        std::unique_ptr<CztQTimer> timer;
        QElapsedTimer started;
    };
    Entry& Create(int id);

    std::map<int, Entry> m_timers;
};

class CztQTimer : public QTimer {
    Q_OBJECT
public:
    CztQTimer(CztTimersOwner* owner, int id);

public slots:
    void onTimeOut();

private:
    CztTimersOwner* m_pOwner;
    int m_nId;
};
