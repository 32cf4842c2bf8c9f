/*
 * Two checkable widgets with the same binding. A click sends the state that PrepareCommand puts
 * into the control, and replies come back through ShowBool, either from that control or from a
 * fresh Ask.
 */
#include "ui/widgets/ztQCheckBox.h"

namespace {

// The binding refresh applies the enabled state only together with a bool value.
template <typename Checkable>
void ShowBool(Checkable& button, const CztDataControl& reply, bool enabledWithValueOnly) {
    if (!CztQTWidget::ApplyServed(&button, reply)) {
        return;
    }
    // For a reply that says disabled but carries no bool, UpdateFromControl greys the widget out,
    // while RefreshFromData leaves its enabled state alone.
    if (!enabledWithValueOnly || reply.HasBool()) {
        button.setEnabled(reply.GetEnabled());
    }
    if (reply.HasBool()) {
        button.setChecked(reply.GetBool());
    }
}

} // namespace

CztQCheckBox::CztQCheckBox(QWidget* parent) : CztQCheckBox(QString(), parent) {}

CztQCheckBox::CztQCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // The clicked signal is not emitted by setChecked, so showing a reply never sends it back as a
    // new command.
    connect(this, &QAbstractButton::clicked, this, &CztQCheckBox::clickPerso);
}

void CztQCheckBox::clickPerso() { SendCommand(); }

bool CztQCheckBox::PrepareCommand() {
    CztDataControl* request = GetControl();
    if (request == nullptr) {
        return false;
    }
    request->SetBool(checkState() != Qt::Unchecked);
    return true;
}

void CztQCheckBox::UpdateFromControl() {
    if (const CztDataControl* reply = GetControl()) {
        ShowBool(*this, *reply, false);
    }
}

void CztQCheckBox::RefreshFromData() {
    CztDataControl reply;
    Ask(reply);
    ShowBool(*this, reply, true);
}

CztQGroupBox::CztQGroupBox(QWidget* parent) : CztQGroupBox(QString(), parent) {}

CztQGroupBox::CztQGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    connect(this, &QGroupBox::clicked, this, &CztQGroupBox::clickPerso);
}

void CztQGroupBox::clickPerso() { SendCommand(); }

bool CztQGroupBox::PrepareCommand() {
    CztDataControl* request = GetControl();
    if (request == nullptr) {
        return false;
    }
    request->SetBool(isChecked());
    return true;
}

void CztQGroupBox::UpdateFromControl() {
    const CztDataControl* reply = GetControl();
    if (reply == nullptr) {
        return;
    }
    // This has to come before ShowBool, which may return without touching the check state.
    // Unchecking a checkable group box also disables the widgets inside it.
    if (reply->GetUnhandled()) {
        setChecked(false);
    }
    ShowBool(*this, *reply, false);
}

void CztQGroupBox::RefreshFromData() {
    CztDataControl reply;
    Ask(reply);
    ShowBool(*this, reply, true);
}
