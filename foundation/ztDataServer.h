#pragma once

#include "foundation/ztDataControl.h"

#include <map>

class CztDataServerPart;
class CztWidgetServer;

// The document side of the id routing: each kernel part registers the data ids, command ids and
// edit-group ids it serves, and requests for an id reach the part that registered it last.
// Routes hold plain pointers: parts live as long as the server, and nothing is unregistered.
class CztDataServer {
public:
    CztDataServer() = default;
    CztDataServer(const CztDataServer&) = delete;
    CztDataServer& operator=(const CztDataServer&) = delete;
    virtual ~CztDataServer(); // unlinks the widget server

    // Forwarded to the linked widget server; nothing without one.
    virtual void RefreshWidgets(int id, int flags);
    virtual void RefreshEditGroup(int id, int flags);

    virtual void RegisterData(int id, CztDataServerPart* part);
    virtual void RegisterCommand(int id, CztDataServerPart* part);
    // Set of a data id or execute of a command id; nothing for an id without a route.
    virtual void SetValue(CztDataControl& control);
    // Get of a data id or update of a command id; an id without a route comes back unhandled.
    virtual void GetValue(CztDataControl& control, int ignored);
    virtual void RegisterExtra(int id, CztDataServerPart* part);
    // True for an id without an edit-group route.
    virtual bool CanEndEdit(int id);
    virtual void ApplyEdit(int id);
    virtual void LoadEdit(int id);

    // Fresh requests without a source widget.
    void Query(CztDataControl& output, int id, int param);
    void Send(int id, int param);
    bool IsEnabled(int id, int param);

    CztWidgetServer* GetWidgetServer() const { return m_pWidgetServer; }
    // The part that serves a data or command id, and the part of an edit id; null for none.
    CztDataServerPart* FindPart(int id) const;
    CztDataServerPart* FindEditPart(int id) const;

private:
    friend class CztWidgetServer; // links both ways

    enum class Mode { Data = 0, Command = 1, Edit = 2 };
    struct Route {
        CztDataServerPart* part;
        Mode mode;
    };

    CztWidgetServer* m_pWidgetServer = nullptr;
    std::map<int, Route> m_idRoutes;   // data and command ids
    std::map<int, Route> m_editRoutes; // edit-group ids
};

// A kernel part that serves ids of its block. The base answers nothing, so a request it leaves
// alone stays unhandled (data ids) or disabled (command ids).
class CztDataServerPart {
public:
    CztDataServerPart() = default;
    CztDataServerPart(const CztDataServerPart&) = delete;
    CztDataServerPart& operator=(const CztDataServerPart&) = delete;
    virtual ~CztDataServerPart() = default;

    // Registers the part's ids with its data server.
    virtual void RegisterCommands() = 0;

    // Refresh requests for the widgets bound to an id: of a command id, of a data id, and of an
    // edit group (which first has the owning part load its edit copy). Nothing while detached.
    virtual void Refresh(int id, int flags);
    virtual void RefreshWidgets(int id, int flags);
    virtual void RefreshEditGroup(int id, int flags);

    virtual void SetValue(CztDataControl&) {}
    virtual void GetValue(CztDataControl&) {}
    virtual void Execute(CztDataControl&) {}
    virtual void UpdateCommand(CztDataControl&) {}
    // The edit-group protocol: commit the edit copy (as a rule as one undoable action), load it
    // from the document, and whether the group may be ended now.
    virtual void ApplyEdit(int) {}
    virtual void LoadEdit(int) {}
    virtual bool CanEndEdit(int) { return true; }

protected:
    CztDataServer* m_pDataServer = nullptr; // set when the part is attached
};
