/*
 * A line edit that takes its type from the reply: RefreshText picks the validator and the value
 * kind, and PrepareCommand later converts the text by that same kind. The m_bBusy flag marks text
 * changes made by the code itself, so that they are not written back. Each way out of RefreshText
 * has to clear it, or the field would stop writing edits.
 */
#include "ui/widgets/ztQLineEdit.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLocale>

CztQLineEdit::CztQLineEdit(QWidget* parent) : QLineEdit(parent), m_savedPalette(palette()) {
    connect(this, &QLineEdit::returnPressed, this, &CztQLineEdit::returnAction);
    connect(this, &QLineEdit::editingFinished, this, &CztQLineEdit::returnAction);
}

void CztQLineEdit::SetReadOnlyLook(bool readOnly) {
    if (!qApp->styleSheet().isEmpty()) {
        return;
    }
    if (readOnly) {
        QPalette look = palette();
        // The alpha of 0 makes the brush transparent; its red is never seen.
        const QBrush transparent(QColor(255, 0, 0, 0));
        look.setBrush(QPalette::Active, QPalette::Base, transparent);
        look.setBrush(QPalette::Inactive, QPalette::Base, transparent);
        setPalette(look);
    } else {
        setPalette(m_savedPalette);
    }
}

void CztQLineEdit::SetTextAndSend(const QString& text) {
    // In a read-only field setText triggers forceSetText, which would send too; the flag leaves
    // just the one send below.
    m_bBusy = true;
    setText(text);
    m_bBusy = false;
    SendCommand();
}

void CztQLineEdit::returnAction() {
    // Return emits both returnPressed and editingFinished: only an edit not yet written is sent.
    if (m_bBusy || isReadOnly() || !isModified()) {
        return;
    }
    m_bBusy = true;
    if (GetWidgetServer() != nullptr) {
        SendCommand();
    }
    setModified(false);
    m_bBusy = false;
}

void CztQLineEdit::forceSetText(const QString&) {
    if (!m_bBusy) {
        SendCommand();
    }
}

bool CztQLineEdit::PrepareCommand() {
    CztDataControl* request = GetControl();
    if (request == nullptr) {
        return false;
    }
    switch (m_nValueKind) {
    case kInteger:
        // Text that does not parse converts to 0, so an empty field set through SetTextAndSend
        // writes 0.
        request->SetInt(text().toInt(nullptr, 10));
        break;
    case kDouble:
        request->SetDouble(text().toDouble());
        break;
    default:
        request->SetText(CztString(text().toStdU16String()));
        break;
    }
    return true;
}

void CztQLineEdit::UpdateFromControl() { RefreshText(true); }

void CztQLineEdit::RefreshFromData() { RefreshText(false); }

void CztQLineEdit::RefreshText(bool fromServer) {
    m_bBusy = true;
    // After a server update that turns out not to be served the field is left empty, whereas an
    // unserved refresh keeps the old text.
    if (fromServer) {
        setText(QString());
    }
    CztDataControl reply;
    Ask(reply);
    if (!ApplyServed(this, reply)) {
        m_bBusy = false;
        return;
    }
    setEnabled(reply.GetEnabled());
    bool readOnly = false;
    if (reply.HasChecked()) {
        readOnly = reply.GetChecked();
        setReadOnly(readOnly);
        // Disconnecting in both cases stops writes from a field that became editable and prevents
        // a second connection when it stays read-only.
        disconnect(this, &QLineEdit::textChanged, this, &CztQLineEdit::forceSetText);
        if (readOnly) {
            connect(this, &QLineEdit::textChanged, this, &CztQLineEdit::forceSetText);
        }
    }
    SetReadOnlyLook(readOnly);
    if (reply.HasInt()) {
        m_nValueKind = kInteger;
        if (m_pIntValidator == nullptr) {
            m_pIntValidator = new QIntValidator(this);
            m_pIntValidator->setLocale(QLocale::c());
        }
        setValidator(m_pIntValidator);
        setText(QString::number(reply.GetInt()));
    } else if (reply.HasDouble()) {
        m_nValueKind = kDouble;
        if (m_pDoubleValidator == nullptr) {
            // The text is written and read in the C locale, so the validator takes its decimal point.
            m_pDoubleValidator = new QDoubleValidator(this);
            m_pDoubleValidator->setLocale(QLocale::c());
        }
        setValidator(m_pDoubleValidator);
        // Six significant digits are shown: 0.1234567 appears as 0.123457 and 1234567 as
        // 1.23457e+06. Only an edited field sends this shortened text back on Return.
        setText(QString::number(reply.GetDouble(), 'g', 6));
    } else if (reply.HasText()) {
        m_nValueKind = kText;
        // A validator left from an earlier numeric reply would refuse ordinary text.
        setValidator(nullptr);
        setText(QString::fromStdU16String(reply.GetText().Text()));
    } else {
        setText(QStringLiteral("Unknown"));
    }
    m_bBusy = false;
}
