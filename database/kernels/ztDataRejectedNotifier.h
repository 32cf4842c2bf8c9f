/*
 * Tells the user interface why an input was refused. The constructor copies the source id, id and
 * parameter of the request, so that a receiver can find the control concerned, and one of the
 * Format methods then selects a message by number and fills in the name and the bounds.
 */
#pragma once

#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>

constexpr int kDataRejectedNotification = 1000002;

// A value a kernel refused, with the reason for the user; the refused value is not applied. The
// builders fill the text from the message server.
class CztDataRejectedNotifier : public CztNotifier {
public:
    explicit CztDataRejectedNotifier(const CztDataControl& control)
        : CztNotifier(kDataRejectedNotification, 0), m_nSubIndex(control.GetSourceId()),
          m_nId(control.GetId()), m_nIndex(control.GetParam()) {}

    void FormatIntAtLeast(const CztString& name, int bound) { Fill(1000000, name, bound); }
    void FormatGreaterThan(const CztString& name, double bound) { Fill(1000001, name, bound); }
    void FormatLessThan(const CztString& name, double bound) { Fill(1000003, name, bound); }
    // The lower bound goes first: Fill passes the arguments on in the given order, and the message
    // text has to expect them so.
    void FormatIntBetween(const CztString& name, int low, int high) { Fill(1000004, name, low, high); }
    void FormatBetween(const CztString& name, double low, double high) { Fill(1000005, name, low, high); }
    void FormatReservedKeyword(const CztString& name) { Fill(1000017, name); }

    std::int32_t m_nSubIndex;
    std::int32_t m_nId;
    std::int32_t m_nIndex;
    // Empty until one of the Format methods has run.
    CztString m_sText;
    bool m_bFlag = false;

private:
    template <typename... Args>
    void Fill(int message, const Args&... args) {
        const CztString format = CztMessageServer::Instance().GetMessage(message);
        m_sText.Format(format.GetBuffer(), args...);
    }
};
