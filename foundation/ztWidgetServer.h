#pragma once

#include "foundation/ztDataControl.h"
#include "foundation/ztWidget.h"

#include <deque>
#include <map>
#include <set>

class CztDataServer;

// The user-interface side of the id routing: keeps the widgets by id (not owned), asks the data
// server for their values and states, sends their requests, and runs the edit-group protocol.
// Requests in progress live on a stack of records; widgets read the top one.
class CztWidgetServer {
public:
    CztWidgetServer() = default;
    CztWidgetServer(const CztWidgetServer&) = delete;
    CztWidgetServer& operator=(const CztWidgetServer&) = delete;
    virtual ~CztWidgetServer(); // unlinks the data server and unbinds the widgets still registered

    // Links both ways; null unlinks both ways.
    void SetDataServer(CztDataServer* dataServer);
    CztDataServer* GetDataServer() const { return m_pDataServer; }

    // Files the widget under its main id, its second id and its edit group (-1: none), moving it
    // from the server it was registered with.
    void Register(CztWidget* widget, int ownId, int mainId, int editGroup, int secondId, int param);
    void Unregister(CztWidget* widget);

    // Refresh flags: 1 value, 2 second id's value, 4 enabled, 8 visibility; 31 everything.
    void RefreshWidget(CztWidget* widget, int flags);
    void Refresh(int id, int flags);
    // One request per distinct param among the widgets whose main id is the id.
    void RefreshStates(int id, int flags);
    // The widgets registered under the id that read a second id, one request per second id and param.
    void RefreshValues(int id);
    // Has the owning part load its edit copy, then refreshes the group's widgets.
    void RefreshEditGroup(int id, int flags);

    void SendCurrent();
    void PushRecord() { m_records.emplace_back(); }
    void PopRecord();
    // The record of the innermost request in progress; null when none is.
    CztDataControl* GetCurrent() { return m_records.empty() ? nullptr : &m_records.back(); }

    bool HasEditGroup(int id) const;
    bool CanEndEdit(int id);
    void EndEdit(int id);

    void Execute(int id, int param);
    bool IsEnabled(int id, int param);
    void GetControl(CztDataControl& output, int id, int param);

private:
    friend class CztWidget;
    friend class CztDataServer;

    using WidgetSet = std::set<CztWidget*>;
    struct EditGroup {
        WidgetSet widgets;
        bool registered = true;
    };

    void Ask(CztDataControl& control);
    void ReadSecondValue(CztWidget* widget);
    bool IsRegisteredUnder(int id, CztWidget* widget) const;
    bool EraseFrom(int id, CztWidget* widget);
    static void Unbind(CztWidget* widget);

    std::deque<CztDataControl> m_records; // references stay valid while nested requests push
    CztDataServer* m_pDataServer = nullptr;
    std::map<int, WidgetSet> m_widgetsById;
    bool m_bCommandSent = false; // a request was sent since the last edit group was ended or refreshed
    std::map<int, EditGroup> m_editGroups;
};

// The application's widget server; null without an application object or before it made one.
CztWidgetServer* ZtGetWidgetServer();
