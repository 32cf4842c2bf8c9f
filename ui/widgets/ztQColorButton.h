#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QColor>
#include <QToolButton>

#include <functional>

// A small swatch button bound to a colour data id; a click opens the colour dialog and writes the
// colour the user accepts.
class CztQColorButton : public QToolButton, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQColorButton(QWidget* parent = nullptr);

    void SetColor(int red, int green, int blue);
    const QColor& GetColor() const { return m_color; }

    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

signals:
    void colorChange(QColor& color);

protected slots:
    void performClick();

private:
    QColor m_color;
};

// What asks the user for a colour: the toolkit's colour dialog unless a test puts another in its
// place (an empty function restores it). Returns the previous one.
using ZtColorDialogFunction = std::function<QColor(const QColor& initial, QWidget* parent)>;
ZtColorDialogFunction ZtSetColorDialogFunction(ZtColorDialogFunction function);
