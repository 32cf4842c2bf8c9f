/*
 * Builds the user's text for a refused value: each method fetches a format string from the message
 * server by id and fills it with the value's name and, where the rule has them, its bounds. Only
 * m_sText changes; the ids were copied from the request at construction.
 */
#include "database/kernels/ztKernelNotifiers.h"

#include "foundation/ztMessageServer.h"

namespace {

// Returned by value: a caller may use GetBuffer() only within the same statement, while the
// temporary lives.
CztString Message(int id) { return CztMessageServer::Instance().GetMessage(id); }

} // namespace

void CztDataRejectedNotifier::FormatIntAtLeast(const CztString& name, int bound) {
    m_sText.Format(Message(1000000).GetBuffer(), name, bound);
}

void CztDataRejectedNotifier::FormatGreaterThan(const CztString& name, double bound) {
    m_sText.Format(Message(1000001).GetBuffer(), name, bound);
}

void CztDataRejectedNotifier::FormatLessThan(const CztString& name, double bound) {
    m_sText.Format(Message(1000003).GetBuffer(), name, bound);
}

void CztDataRejectedNotifier::FormatIntBetween(const CztString& name, int low, int high) {
    m_sText.Format(Message(1000004).GetBuffer(), name, low, high);
}

void CztDataRejectedNotifier::FormatBetween(const CztString& name, double low, double high) {
    m_sText.Format(Message(1000005).GetBuffer(), name, low, high);
}

void CztDataRejectedNotifier::FormatReservedKeyword(const CztString& name) {
    m_sText.Format(Message(1000017).GetBuffer(), name);
}
