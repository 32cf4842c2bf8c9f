/*
 * Binds a Qt control to a numbered piece of document data. Register files the widget with the
 * application's widget server and then calls the control's own RefreshFromData, which can use Ask
 * to fetch a reply and ApplyServed to show it. Changes go back through Send. Both directions look
 * up the data server anew on each call; without one, a read comes back unhandled and a write is
 * dropped.
 */
#include "ui/widgets/ztQTWidget.h"

#include "foundation/ztDataServer.h"
#include "foundation/ztWidgetServer.h"

#include <QWidget>

#include <cstdio>

void CztQTWidget::Register(int id, int listId, int kind, int param) {
    m_nExtra = param;
    CztWidgetServer* server = ZtGetWidgetServer();
    if (m_pWidgetServer != nullptr) {
        // Binding again leaves the earlier server first, so the old entry does not stay behind.
        m_pWidgetServer->Unregister(this);
    }
    // Without an application there is no server to file it with: it stays unbound and shows as unserved.
    if (server != nullptr) {
        server->Register(this, id, id, -1, listId, kind);
    }
    RefreshFromData();
}

void CztQTWidget::BindCommand(int id, int listId, int kind, int param) { Register(id, listId, kind, param); }

void CztQTWidget::Bind(int id, int kind, int param) { Register(id, -1, kind, param); }

CztDataControl* CztQTWidget::GetControl() const {
    return m_pWidgetServer != nullptr ? m_pWidgetServer->GetCurrent() : nullptr;
}

void CztQTWidget::RegisterCommands() { std::fputs("RegisterCommands from CztQTWidget\n", stdout); }

void CztQTWidget::OnUpdateCommandWidget() { std::fputs("OnUpdateCommandWidget from CztQTWidget\n", stdout); }

CztDataServer* CztQTWidget::DataServer() const {
    CztWidgetServer* server = m_pWidgetServer != nullptr ? m_pWidgetServer : ZtGetWidgetServer();
    return server != nullptr ? server->GetDataServer() : nullptr;
}

void CztQTWidget::Ask(CztDataControl& reply, int id) const {
    reply.Init(id, -1, m_nParam, m_nExtra);
    if (CztDataServer* dataServer = DataServer(); dataServer != nullptr && id >= 0) {
        dataServer->GetValue(reply, 0);
    } else {
        reply.SetUnhandled(true);
    }
}

void CztQTWidget::Send(CztDataControl& request) const {
    if (CztDataServer* dataServer = DataServer(); dataServer != nullptr && request.GetId() >= 0) {
        dataServer->SetValue(request);
    }
}

bool CztQTWidget::ApplyServed(QWidget* widget, const CztDataControl& reply) {
    // Visibility goes first, so even an unserved reply can hide the widget. A served reply does
    // not re-enable it here; that is left to the caller.
    if (reply.HasVisible()) {
        widget->setVisible(reply.GetVisible());
    }
    if (reply.GetUnhandled()) {
        widget->setEnabled(false);
        return false;
    }
    return true;
}
