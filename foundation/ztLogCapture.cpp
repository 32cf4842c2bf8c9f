/*
 * Registers itself as a log sink while it lives and copies each delivered message into a list that
 * its mutex guards.
 */
#include "foundation/ztLogCapture.h"

CztLogCapture::CztLogCapture() { CztLog::AddSink(this); }

// RemoveSink waits for a delivery running on another thread, so none reaches destroyed members.
CztLogCapture::~CztLogCapture() { CztLog::RemoveSink(this); }

std::vector<CztLogMessage> CztLogCapture::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> CztLogCapture::Texts(const std::string& category) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const CztLogMessage& message : m_messages) {
        if (message.category == category) {
            texts.push_back(message.text);
        }
    }
    return texts;
}

void CztLogCapture::Deliver(const CztLogMessage& message) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
}
