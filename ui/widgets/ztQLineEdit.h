#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QLineEdit>
#include <QPalette>

class QDoubleValidator;
class QIntValidator;

// A line edit bound to an integer, double or text data id, after what the reply carries. An
// editable field writes on Return or when it loses focus; a read-only one writes every text that
// the program sets into it.
class CztQLineEdit : public QLineEdit, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    enum ValueKind { kInteger = 0, kDouble = 1, kText = 2 };

    explicit CztQLineEdit(QWidget* parent = nullptr);

    int GetValueKind() const { return m_nValueKind; }
    // Shows the text and writes it once, also when the field is read-only (which writes every text
    // change by itself).
    void SetTextAndSend(const QString& text);
    // Without an application style sheet, a read-only field lets the background show through.
    void SetReadOnlyLook(bool readOnly);

    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

protected slots:
    virtual void returnAction();
    virtual void forceSetText(const QString& text);

private:
    void RefreshText(bool fromServer);

    int m_nValueKind = kText;
    bool m_bBusy = false;
    QPalette m_savedPalette;
    QIntValidator* m_pIntValidator = nullptr;
    QDoubleValidator* m_pDoubleValidator = nullptr;
};
