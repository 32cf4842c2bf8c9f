/*
 * Widget side of the request cycle. To send, a widget pushes a record on its server, fills it from
 * its ids, lets PrepareCommand add a value, sends it and pops it. To refresh, the server fetches
 * an answer into its top record and calls OnRefresh, which applies the parts named by the flags.
 * Without a server, sending and refreshing do nothing.
 */
#include "foundation/ztWidget.h"

#include "foundation/ztWidgetServer.h"

#include <cstdio>

CztWidget::~CztWidget() {
    if (m_pWidgetServer != nullptr) {
        m_pWidgetServer->Unregister(this);
    }
}

void CztWidget::Refresh(int flags) {
    if (m_pWidgetServer != nullptr) {
        m_pWidgetServer->RefreshWidget(this, flags);
    }
}

void CztWidget::OnRefresh(int flags) {
    CztDataControl* control = m_pWidgetServer != nullptr ? m_pWidgetServer->GetCurrent() : nullptr;
    if (control == nullptr) {
        return;
    }
    // An unhandled id disables the widget whatever the flags say, and its value is not touched.
    if (control->GetUnhandled()) {
        OnUnhandled();
        SetEnabled(false);
        if (control->HasVisible()) {
            SetVisible(control->GetVisible());
        }
        return;
    }
    // The flags combine: 5 applies the enabled state and the value but leaves visibility alone.
    if ((flags & 4) != 0) {
        SetEnabled(control->GetEnabled());
    }
    if ((flags & 8) != 0 && control->HasVisible()) {
        SetVisible(control->GetVisible());
    }
    if ((flags & 1) != 0) {
        if (m_pWidgetServer->GetDataServer() != nullptr) {
            UpdateFromControl();
        }
        m_bValuePending = false;
    }
}

void CztWidget::SendCommand() {
    CztWidgetServer* server = m_pWidgetServer;
    if (m_nMainId < 0 || server == nullptr) {
        return;
    }
    // A record of its own lets a command be sent in the middle of another request without
    // overwriting that one's record.
    server->PushRecord();
    server->GetCurrent()->Init(m_nMainId, m_nOwnId, GetParam(-1), GetExtra());
    if (PrepareCommand()) {
        server->SendCurrent();
    }
    server->PopRecord();
}

bool CztWidget::OnActivated(CztWidget* previous) {
    if (previous == nullptr) {
        return false;
    }
    bool sent = false;
    if (previous->HasPendingValue()) {
        previous->SendCommand();
        sent = true;
    }
    CztWidgetServer* server = previous->m_pWidgetServer;
    const int group = previous->m_nEditGroup;
    // The server's flag counts, not just the local one: an earlier send within the group also lets
    // it end here, even when this call sent nothing.
    if (server == nullptr || group == -1 || !server->HasEditGroup(group) || !server->m_bCommandSent) {
        return sent;
    }
    const bool sameGroup = m_pWidgetServer == server && m_nEditGroup == group;
    if (!sameGroup && server->CanEndEdit(group)) {
        server->EndEdit(group);
    }
    return sent;
}

void CztCommandWidget::OnRefresh(int) {
    if (m_pWidgetServer != nullptr && m_pWidgetServer->GetDataServer() != nullptr) {
        UpdateFromControl();
    }
}

bool CztCommandWidget::OnUpdateCommand(int, int) {
    std::fputs("ATTENTION ONUPDATECOMMAND DANS CZTCOMMANDWDGET\n", stdout);
    return false;
}

void CztCommandWidget::ExecuteCommand(int id, int param, bool withHooks) {
    if (withHooks) {
        BeforeExecute();
    }
    const int mainId = m_nMainId;
    const int ownParam = m_nParam;
    // SendCommand reads the id and param from the members, so they are swapped for the call and
    // put back before AfterExecute.
    m_nMainId = id;
    m_nParam = param;
    SendCommand();
    m_nMainId = mainId;
    m_nParam = ownParam;
    if (withHooks) {
        AfterExecute();
    }
}

void CztCommandWidget::UpdateCommandState(int id, int param) {
    const int mainId = m_nMainId;
    const int ownParam = m_nParam;
    m_nMainId = id;
    m_nParam = param;
    if (m_pWidgetServer != nullptr) {
        m_pWidgetServer->RefreshWidget(this, 31);
    }
    m_nMainId = mainId;
    m_nParam = ownParam;
}
