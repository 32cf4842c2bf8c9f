/*
 * A slider that sends each change of its value, and a label that shows text but sends nothing by
 * itself. The slider stays silent until a reply with an integer clears m_bWaiting, and again while
 * Show moves it.
 */
#include "ui/widgets/ztQSlider.h"

CztQSlider::CztQSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QSlider::valueChanged, this, &CztQSlider::updateDataInt);
}

void CztQSlider::updateDataInt(int) {
    if (!m_bUpdating && !m_bWaiting) {
        SendCommand();
    }
}

bool CztQSlider::PrepareCommand() {
    CztDataControl* request = GetControl();
    if (request == nullptr) {
        return false;
    }
    request->SetInt(value());
    return true;
}

void CztQSlider::Show(const CztDataControl& reply, bool withRange) {
    if (!ApplyServed(this, reply)) {
        return;
    }
    setEnabled(reply.GetEnabled());
    if (!reply.HasInt()) {
        return;
    }
    m_bUpdating = true;
    // The range goes first because setValue clamps to it: with Qt's default of 0 to 99, a value of
    // 150 would stop at 99 even if the new range reached 200. Changing the range can move the
    // value too, so m_bUpdating already covers it.
    if (withRange && reply.HasRange()) {
        int minimum = 0;
        int maximum = 0;
        reply.GetIntRange(minimum, maximum);
        setRange(minimum, maximum);
    }
    setValue(reply.GetInt());
    m_bUpdating = false;
    m_bWaiting = false;
}

void CztQSlider::UpdateFromControl() {
    if (const CztDataControl* reply = GetControl()) {
        Show(*reply, false);
    }
}

void CztQSlider::RefreshFromData() {
    CztDataControl reply;
    Ask(reply);
    Show(reply, true);
}

CztQLabel::CztQLabel(QWidget* parent) : QLabel(parent) {}

bool CztQLabel::PrepareCommand() {
    CztDataControl* request = GetControl();
    if (request == nullptr) {
        return false;
    }
    request->SetText(CztString(text().toStdU16String()));
    return true;
}

void CztQLabel::Show(const CztDataControl& reply) {
    if (!ApplyServed(this, reply)) {
        // An unserved label is emptied rather than left with stale text; a served reply without
        // text keeps what is shown.
        setText(QString());
        return;
    }
    setEnabled(reply.GetEnabled());
    if (reply.HasText()) {
        setText(QString::fromStdU16String(reply.GetText().Text()));
    }
}

void CztQLabel::UpdateFromControl() {
    if (const CztDataControl* reply = GetControl()) {
        Show(*reply);
    }
}

void CztQLabel::RefreshFromData() {
    CztDataControl reply;
    Ask(reply);
    Show(reply);
}
