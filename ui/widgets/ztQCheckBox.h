#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QCheckBox>
#include <QGroupBox>

// A check box bound to a bool data id; a click writes whether it is checked (partially counts).
class CztQCheckBox : public QCheckBox, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQCheckBox(QWidget* parent = nullptr);
    explicit CztQCheckBox(const QString& text, QWidget* parent = nullptr);

    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

protected slots:
    void clickPerso();
};

// A checkable group box bound to a bool data id.
class CztQGroupBox : public QGroupBox, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQGroupBox(QWidget* parent = nullptr);
    explicit CztQGroupBox(const QString& title, QWidget* parent = nullptr);

    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

protected slots:
    void clickPerso();
};
