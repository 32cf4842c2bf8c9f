#pragma once

#include "foundation/ztDataControl.h"
#include "foundation/ztWidget.h"

#include <QtPlugin>

class CztDataServer;
class QWidget;

// The command-widget half of every Qt control bound to a data or command id. The wrappers derive
// from their Qt class first and from this second; qobject_cast<CztQTWidget*> reaches this part.
// Here a wrapper's "kind" travels as the request's param and its "param" as the request's extra.
class CztQTWidget : public CztCommandWidget {
public:
    // Files the widget under the id (and the list id when not -1) in the application's widget
    // server, then shows the document's state at once.
    void Register(int id, int listId, int kind, int param);
    // Binds to a data id whose reply supplies the choices under the list id.
    void BindCommand(int id, int listId, int kind = -1, int param = -1);
    virtual void Bind(int id, int kind = -1, int param = -1);
    // Asks the data server directly for the bound id and shows the reply.
    virtual void RefreshFromData() {}

    // The widget server's request in progress; null outside a refresh or send.
    CztDataControl* GetControl() const;
    int GetBoundId() const { return m_nMainId; }
    int GetListId() const { return m_nSecondId; }
    int GetKind() const { return m_nParam; }

    void RegisterCommands() override;
    void OnUpdateCommandWidget() override;

    // Applies visibility (when the reply carries it) and, for an unserved id, disables the widget;
    // false when the id is not served.
    static bool ApplyServed(QWidget* widget, const CztDataControl& reply);

protected:
    // The data server behind the widget's server, else behind the application's; null without one.
    CztDataServer* DataServer() const;
    // A fresh request for the id with the widget's kind and param, answered by the data server
    // (unhandled without one).
    void Ask(CztDataControl& reply, int id) const;
    void Ask(CztDataControl& reply) const { Ask(reply, m_nMainId); }
    // Sends a request of the widget's own to the data server.
    void Send(CztDataControl& request) const;
};

Q_DECLARE_INTERFACE(CztQTWidget, "CztQTWidget")
