#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QDoubleSpinBox>
#include <QPoint>
#include <QSpinBox>

class QMouseEvent;

// What the integer and the double spin box share: they write through a request of their own, only
// a value that differs from the one last written or shown, at once on every step, and follow a
// vertical mouse drag one step per pixel.
template <typename Value>
class CztQSpinBoxBinding : public CztQTWidget {
public:
    void UpdateFromControl() override { RefreshFromData(); }
    // Writes through a request of its own, so the widget server's request is never sent.
    bool PrepareCommand() override {
        WriteValue();
        return false;
    }
    void RefreshFromData() override;

protected:
    virtual QAbstractSpinBox* Box() = 0;
    virtual Value BoxValue() const = 0;
    virtual void SetBoxValue(Value value) = 0;
    virtual void ConnectEditing() = 0;

    void WriteValue();
    void StepWritten();
    void PressAt(const QPoint& position) { m_lastPosition = position; }
    void DragTo(const QPoint& position, Value singleStep);

    bool m_bUpdating = false;
    Value m_last = 0;
    QPoint m_lastPosition;
};

class CztQSpinBoxDouble : public QDoubleSpinBox, public CztQSpinBoxBinding<double> {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQSpinBoxDouble(QWidget* parent = nullptr);
    void stepBy(int steps) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QAbstractSpinBox* Box() override { return this; }
    double BoxValue() const override { return value(); }
    void SetBoxValue(double v) override { setValue(v); }
    void ConnectEditing() override;

protected slots:
    void updateDataDouble();
};

class CztQSpinBox : public QSpinBox, public CztQSpinBoxBinding<int> {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQSpinBox(QWidget* parent = nullptr);
    void stepBy(int steps) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QAbstractSpinBox* Box() override { return this; }
    int BoxValue() const override { return value(); }
    void SetBoxValue(int v) override { setValue(v); }
    void ConnectEditing() override;

protected slots:
    void updateDataInt();
};
