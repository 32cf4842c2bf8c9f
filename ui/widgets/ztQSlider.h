#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QLabel>
#include <QSlider>

// A horizontal slider bound to an integer data id; it writes every value it passes through, but
// nothing before the document gave it a first value.
class CztQSlider : public QSlider, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQSlider(QWidget* parent = nullptr);

    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

protected slots:
    void updateDataInt(int value);

private:
    void Show(const CztDataControl& reply, bool withRange);

    bool m_bWaiting = true;
    bool m_bUpdating = false;
};

// A label showing a text data id; its owner writes it by setting the text and calling SendCommand.
class CztQLabel : public QLabel, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQLabel(QWidget* parent = nullptr);

    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

private:
    void Show(const CztDataControl& reply);
};
