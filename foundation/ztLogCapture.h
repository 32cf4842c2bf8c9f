#pragma once

#include "foundation/ztLog.h"

#include <mutex>
#include <string>
#include <vector>

// Gathers the messages logged from any thread while it lives, so that a test can check what a
// library reported. Captures may nest; each sees every message of its own lifetime. The messages
// still reach standard error.
class CztLogCapture : private IztLogSink {
public:
    CztLogCapture();
    ~CztLogCapture() override;
    CztLogCapture(const CztLogCapture&) = delete;
    CztLogCapture& operator=(const CztLogCapture&) = delete;

    // In the order they were logged.
    std::vector<CztLogMessage> Messages() const;
    // The texts of the messages of one category.
    std::vector<std::string> Texts(const std::string& category) const;

private:
    void Deliver(const CztLogMessage& message) override;

    mutable std::mutex m_mutex;
    std::vector<CztLogMessage> m_messages;
};
