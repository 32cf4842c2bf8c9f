/*
 * One template drives both the integer and the double spin box, with the overloads below choosing
 * the typed calls. Steps, drags and finished edits all end in WriteValue, which sends only a value
 * that differs from m_last. RefreshFromData sets m_last to what the box shows, so a value that
 * came from the document is not written back untouched.
 */
#include "ui/widgets/ztQSpinBox.h"

#include <QMouseEvent>

#include <type_traits>

namespace {

void SetTyped(CztDataControl& request, int value) { request.SetInt(value); }
void SetTyped(CztDataControl& request, double value) { request.SetDouble(value); }
// The unnamed argument only selects the overload; its value is not read.
bool HasTyped(const CztDataControl& reply, int) { return reply.HasInt(); }
bool HasTyped(const CztDataControl& reply, double) { return reply.HasDouble(); }
void GetTyped(const CztDataControl& reply, int& value) { value = reply.GetInt(); }
void GetTyped(const CztDataControl& reply, double& value) { value = reply.GetDouble(); }

} // namespace

template <typename Value>
void CztQSpinBoxBinding<Value>::RefreshFromData() {
    QAbstractSpinBox* box = Box();
    m_bUpdating = true;
    m_last = 0;
    CztDataControl reply;
    Ask(reply);
    bool valueCame = false;
    if (!ApplyServed(box, reply)) {
        SetBoxValue(0);
    } else {
        box->setEnabled(reply.GetEnabled());
        if (reply.HasChecked()) {
            box->setReadOnly(reply.GetChecked());
        }
        valueCame = HasTyped(reply, Value());
        if (valueCame) {
            Value value;
            GetTyped(reply, value);
            SetBoxValue(value);
            // The box may have clamped it: what it shows is what counts as unchanged.
            m_last = BoxValue();
        }
    }
    // The double box listens from its first refresh on, the integer box once an integer came.
    if (valueCame || std::is_floating_point_v<Value>) {
        ConnectEditing();
    }
    m_bUpdating = false;
}

template <typename Value>
void CztQSpinBoxBinding<Value>::WriteValue() {
    const Value value = BoxValue();
    // An exact comparison works for doubles here, since both sides were read from the box itself.
    if (value == m_last) {
        return;
    }
    CztDataControl request;
    request.Init(m_nMainId, -1, m_nParam, m_nExtra);
    SetTyped(request, value);
    Send(request);
    // After a step from 4 to 5 has been written, leaving the field finds 5 equal to 5 and sends
    // nothing more.
    m_last = value;
}

template <typename Value>
void CztQSpinBoxBinding<Value>::StepWritten() {
    if (!m_bUpdating) {
        WriteValue();
    }
}

template <typename Value>
void CztQSpinBoxBinding<Value>::DragTo(const QPoint& position, Value singleStep) {
    if (!Box()->isReadOnly()) {
        // Screen y grows downwards, so dragging up raises the value: from y 40 to 37 with a step
        // of 0.5 adds 1.5.
        SetBoxValue(BoxValue() - singleStep * static_cast<Value>(position.y() - m_lastPosition.y()));
        if (!m_bUpdating) {
            WriteValue();
        }
    }
    // The position moves on even for a read-only box, so a box made editable during a drag does
    // not jump by the whole distance.
    m_lastPosition = position;
}

// The member bodies are in this source file, so the two types in use are instantiated here for
// other files to link against.
template class CztQSpinBoxBinding<int>;
template class CztQSpinBoxBinding<double>;

CztQSpinBoxDouble::CztQSpinBoxDouble(QWidget* parent) : QDoubleSpinBox(parent) {}

void CztQSpinBoxDouble::ConnectEditing() {
    disconnect(this, &QAbstractSpinBox::editingFinished, this, &CztQSpinBoxDouble::updateDataDouble);
    connect(this, &QAbstractSpinBox::editingFinished, this, &CztQSpinBoxDouble::updateDataDouble);
}

void CztQSpinBoxDouble::updateDataDouble() {
    // Disabling a focused box during a refresh can end its editing; the flag keeps that from
    // writing.
    if (!m_bUpdating) {
        WriteValue();
    }
}

void CztQSpinBoxDouble::stepBy(int steps) {
    // The base class changes the value first, so StepWritten reads the new one.
    QDoubleSpinBox::stepBy(steps);
    StepWritten();
}

void CztQSpinBoxDouble::mousePressEvent(QMouseEvent* event) {
    PressAt(event->position().toPoint());
    QDoubleSpinBox::mousePressEvent(event);
}

void CztQSpinBoxDouble::mouseMoveEvent(QMouseEvent* event) {
    QDoubleSpinBox::mouseMoveEvent(event);
    DragTo(event->position().toPoint(), singleStep());
}

CztQSpinBox::CztQSpinBox(QWidget* parent) : QSpinBox(parent) {
    // Qt's default maximum of 99 would show a document value of 250 as 99. The minimum stays at
    // Qt's 0 unless the owner changes it.
    setMaximum(1000000000);
    setSingleStep(1);
}

void CztQSpinBox::ConnectEditing() {
    disconnect(this, &QAbstractSpinBox::editingFinished, this, &CztQSpinBox::updateDataInt);
    connect(this, &QAbstractSpinBox::editingFinished, this, &CztQSpinBox::updateDataInt);
}

void CztQSpinBox::updateDataInt() {
    if (!m_bUpdating) {
        WriteValue();
    }
}

void CztQSpinBox::stepBy(int steps) {
    QSpinBox::stepBy(steps);
    StepWritten();
}

void CztQSpinBox::mousePressEvent(QMouseEvent* event) {
    PressAt(event->position().toPoint());
    QSpinBox::mousePressEvent(event);
}

void CztQSpinBox::mouseMoveEvent(QMouseEvent* event) {
    QSpinBox::mouseMoveEvent(event);
    DragTo(event->position().toPoint(), singleStep());
}
