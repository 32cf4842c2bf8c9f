/*
 * Connects a checkable button's clicks to up to three independent jobs: running a command, writing
 * a data id and dropping a panel. Each binding method wires its own slot to clicked, so one click
 * sets off the slots of all bindings made. State flows back through the idle timer for commands
 * and through RefreshFromData for data. Panel and button stay in step through the panel's open
 * flag and the button's hover flag.
 */
#include "ui/widgets/ztQToolButton.h"

#include "foundation/ztApplication.h"

#include <QCloseEvent>
#include <QTimer>

#include <cstdint>

CztQToolButton::CztQToolButton(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::ClickFocus);
}

void CztQToolButton::BindCommand(CztCommandWidget* commandWidget, int commandId, int param) {
    m_pCommandWidget = commandWidget;
    m_nCommandId = commandId;
    m_nValue = param;
    m_bCommandBound = true;
    // Disconnecting first keeps a single connection however often this is called; otherwise a
    // second binding would run the command twice per click.
    disconnect(this, &QAbstractButton::clicked, this, &CztQToolButton::executeCommand);
    connect(this, &QAbstractButton::clicked, this, &CztQToolButton::executeCommand);
    CztApplication* application = CztApplication::Instance();
    if (QTimer* idle = application != nullptr ? application->IdleTimer() : nullptr) {
        disconnect(idle, &QTimer::timeout, this, &CztQToolButton::onIdle);
        connect(idle, &QTimer::timeout, this, &CztQToolButton::onIdle);
    }
}

void CztQToolButton::Bind(int id, int value, int param) {
    m_nDataParam = param;
    m_nValue = value;
    Register(id, -1, value, param);
    disconnect(this, &QAbstractButton::clicked, this, &CztQToolButton::validateWidget);
    connect(this, &QAbstractButton::clicked, this, &CztQToolButton::validateWidget);
}

void CztQToolButton::SetDropDown(CwqSubWidget* panel) {
    m_pPanel = panel;
    if (panel != nullptr) {
        panel->hide();
    }
    disconnect(this, &QAbstractButton::clicked, this, &CztQToolButton::onClicking);
    connect(this, &QAbstractButton::clicked, this, &CztQToolButton::onClicking);
}

void CztQToolButton::UncheckUnlessHovered() {
    if (!m_bHovered) {
        setChecked(false);
    }
}

void CztQToolButton::enterEvent(QEnterEvent*) { m_bHovered = true; }

void CztQToolButton::leaveEvent(QEvent*) { m_bHovered = false; }

void CztQToolButton::executeCommand() {
    if (!m_bCommandBound || m_bUpdating || m_nCommandId == -1 || m_pCommandWidget == nullptr) {
        return;
    }
    // The button's state may be up to one idle tick old: the command is asked before it runs.
    if (m_pCommandWidget->UpdateCommand(m_nCommandId, m_nValue)) {
        m_pCommandWidget->Execute(m_nCommandId, m_nValue);
    }
    if (CztApplication* application = CztApplication::Instance()) {
        application->RestartIdleTimer();
    }
}

void CztQToolButton::onIdle() {
    if (!m_bCommandBound || m_pCommandWidget == nullptr || !isVisible()) {
        return;
    }
    const bool enabled = m_pCommandWidget->UpdateCommand(m_nCommandId, m_nValue);
    if (enabled != isEnabled()) {
        setEnabled(enabled);
    }
    m_bUpdating = true;
    if (isCheckable()) {
        setChecked(m_pCommandWidget->IsCommandChecked(m_nCommandId, m_nValue));
    }
    m_bUpdating = false;
}

void CztQToolButton::RefreshFromData() {
    CztDataControl reply;
    Ask(reply);
    if (!ApplyServed(this, reply)) {
        return;
    }
    setEnabled(reply.GetEnabled());
    // The reply's type picks the mode PrepareCommand later writes in. With three buttons bound to
    // one id for the values 0, 1 and 2, a reply of 1 checks the second alone.
    if (reply.HasBool()) {
        m_bBoolMode = true;
        setChecked(reply.GetBool());
    } else if (reply.HasPointer()) {
        m_bValueMode = true;
        setChecked(reply.GetInt() == m_nValue);
    }
}

void CztQToolButton::UpdateFromControl() {
    if (m_nExtra == m_nDataParam) {
        RefreshFromData();
    }
}

void CztQToolButton::validateWidget() { PrepareCommand(); }

bool CztQToolButton::PrepareCommand() {
    CztDataControl request;
    request.Init(m_nMainId, -1, m_nParam, m_nExtra);
    if (m_bBoolMode) {
        request.SetBool(isChecked());
    } else if (m_bValueMode) {
        // The number itself travels in the pointer slot, widened through intptr_t; it is not an
        // address to follow.
        request.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_nValue)));
    }
    Send(request);
    return false;
}

void CztQToolButton::onClicking() {
    if (m_pPanel == nullptr) {
        return;
    }
    if (isChecked()) {
        // The panel is a top-level window, so it needs screen coordinates. Right edges line up: a
        // 30 pixel button and a 200 pixel panel give x = -170 from the button's left.
        m_pPanel->move(mapToGlobal(QPoint(width() - m_pPanel->width(), height() - 1)));
        m_pPanel->Open();
    } else {
        m_pPanel->Close();
    }
}

CwqSubWidget::CwqSubWidget(CztQToolButton* owner)
    : QWidget(nullptr, Qt::Popup | Qt::WindowStaysOnTopHint), m_pOwner(owner) {}

void CwqSubWidget::Open() {
    m_bOpen = true;
    UpdatePanel();
    show();
}

void CwqSubWidget::Close() {
    m_bOpen = false;
    hide();
}

void CwqSubWidget::closeEvent(QCloseEvent* event) {
    event->accept();
    // Close lowers the flag before hiding, so it is still up here only when the panel was closed
    // another way. If a click on the button did that, the check stays and the click itself toggles
    // it off.
    if (m_bOpen && m_pOwner != nullptr) {
        m_pOwner->UncheckUnlessHovered();
    }
    m_bOpen = false;
}
