/*
 * Routes between widgets filed by id and one data server. A refresh pushes a record, has the data
 * server fill it, lets the widgets read it as the current record, and pops it, so every push needs
 * its pop and nested requests stay apart. Refresh code works on copies of the widget sets and
 * checks membership again before each use, because a widget's handler may register or unregister
 * widgets meanwhile. Sending sets a flag that lets a widget's activation end the edit group;
 * loading or ending a group clears it.
 */
#include "foundation/ztWidgetServer.h"

#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"

CztWidgetServer::~CztWidgetServer() {
    SetDataServer(nullptr);
    // A widget can be filed under two ids and a group; gathering them in a set unbinds each one
    // once.
    WidgetSet registered;
    for (const auto& [id, widgets] : m_widgetsById) {
        registered.insert(widgets.begin(), widgets.end());
    }
    for (const auto& [id, group] : m_editGroups) {
        registered.insert(group.widgets.begin(), group.widgets.end());
    }
    // Emptied before unbinding, so an OnUnbound that calls back finds no widget still filed.
    m_widgetsById.clear();
    m_editGroups.clear();
    for (CztWidget* widget : registered) {
        Unbind(widget);
    }
}

void CztWidgetServer::SetDataServer(CztDataServer* dataServer) {
    // Both sides are unlinked from their old partners, so neither keeps a pointer to an object
    // that may go away first.
    if (m_pDataServer != nullptr && m_pDataServer != dataServer && m_pDataServer->m_pWidgetServer == this) {
        m_pDataServer->m_pWidgetServer = nullptr;
    }
    m_pDataServer = dataServer;
    if (dataServer == nullptr) {
        return;
    }
    // Taking over a data server leaves the widget server that had it with none.
    CztWidgetServer* previous = dataServer->m_pWidgetServer;
    if (previous != nullptr && previous != this && previous->m_pDataServer == dataServer) {
        previous->m_pDataServer = nullptr;
    }
    dataServer->m_pWidgetServer = this;
}

void CztWidgetServer::Register(CztWidget* widget, int ownId, int mainId, int editGroup, int secondId,
                               int param) {
    if (widget == nullptr) {
        return;
    }
    // Must come before the new ids are stored, since Unregister finds the widget's sets by its old
    // ids. It also applies when the widget is already registered here.
    if (widget->m_pWidgetServer != nullptr) {
        widget->m_pWidgetServer->Unregister(widget);
    }
    m_widgetsById[mainId].insert(widget);
    if (editGroup != -1) {
        m_editGroups[editGroup].widgets.insert(widget);
    }
    if (secondId != -1) {
        m_widgetsById[secondId].insert(widget);
    }
    widget->m_pWidgetServer = this;
    widget->m_nOwnId = ownId;
    widget->m_nMainId = mainId;
    widget->m_nEditGroup = editGroup;
    widget->m_nSecondId = secondId;
    widget->m_nParam = param;
    widget->OnBound(this, editGroup);
}

bool CztWidgetServer::EraseFrom(int id, CztWidget* widget) {
    const auto found = m_widgetsById.find(id);
    if (found == m_widgetsById.end() || found->second.erase(widget) == 0) {
        return false;
    }
    if (found->second.empty()) {
        m_widgetsById.erase(found);
    }
    return true;
}

void CztWidgetServer::Unregister(CztWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    bool found = EraseFrom(widget->m_nMainId, widget);
    if (widget->m_nSecondId != -1) {
        // EraseFrom stands first so that it runs even when found is already true; swapped, the
        // short circuit would leave the widget under its second id.
        found = EraseFrom(widget->m_nSecondId, widget) || found;
    }
    if (widget->m_nEditGroup != -1) {
        const auto group = m_editGroups.find(widget->m_nEditGroup);
        // An emptied group stays in the map, unlike an emptied id set, so HasEditGroup still knows
        // it.
        if (group != m_editGroups.end() && group->second.widgets.erase(widget) != 0) {
            found = true;
        }
    }
    // Unbound once, however many of its sets held it.
    if (found) {
        Unbind(widget);
    }
}

void CztWidgetServer::Unbind(CztWidget* widget) {
    widget->m_nOwnId = -1;
    widget->m_nMainId = -1;
    widget->m_nParam = -1;
    widget->m_pWidgetServer = nullptr;
    widget->OnUnbound();
}

// Compares the pointer without following it, so it can be asked about a widget destroyed since the
// caller copied its set.
bool CztWidgetServer::IsRegisteredUnder(int id, CztWidget* widget) const {
    const auto found = m_widgetsById.find(id);
    return found != m_widgetsById.end() && found->second.count(widget) != 0;
}

void CztWidgetServer::Ask(CztDataControl& control) {
    if (m_pDataServer != nullptr) {
        m_pDataServer->GetValue(control, 0);
    } else {
        // With no data server the record counts as unhandled, which makes the base OnRefresh
        // disable the widget.
        control.SetUnhandled(true);
    }
}

void CztWidgetServer::ReadSecondValue(CztWidget* widget) {
    // The pending flag starts true, so a read-once widget gets its first read and then no more.
    if (!widget->m_bSecondValueOnce || widget->m_bSecondValuePending) {
        widget->UpdateFromSecondValue();
        widget->m_bSecondValuePending = false;
    }
}

void CztWidgetServer::RefreshWidget(CztWidget* widget, int flags) {
    if (widget == nullptr || widget->m_nMainId < 0) {
        return;
    }
    PushRecord();
    CztDataControl& control = m_records.back();
    // The second id is read first, so a list of choices is filled before the main value has to be
    // shown in it.
    if ((flags & 2) != 0 && widget->m_nSecondId != -1) {
        control.Init(widget->m_nSecondId, widget->m_nOwnId, widget->GetParam(-1), widget->GetExtra());
        if (m_pDataServer != nullptr) {
            m_pDataServer->GetValue(control, 0);
            ReadSecondValue(widget);
        } else {
            control.SetUnhandled(true);
        }
    }
    // The same record is filled again for the main id, so the second answer must have been used by
    // now.
    control.Init(widget->m_nMainId, widget->m_nOwnId, widget->GetParam(-1), widget->GetExtra());
    control.SetRequestFlags(flags);
    Ask(control);
    widget->OnRefresh(flags);
    PopRecord();
}

void CztWidgetServer::Refresh(int id, int flags) {
    if ((flags & 2) != 0) {
        RefreshValues(id);
    }
    // Flags 31 leave 29 here, so both routines run; flags 2 alone leave 0 and stop after the
    // second values.
    if ((flags & ~2) != 0) {
        RefreshStates(id, flags);
    }
}

void CztWidgetServer::RefreshStates(int id, int flags) {
    const auto found = m_widgetsById.find(id);
    if (found == m_widgetsById.end()) {
        return;
    }
    // Each pass asks once, with the param of the first live widget, and serves the widgets that
    // accept the answer. With params 5, 5 and 7, and the first asked for 5, one pass serves two
    // widgets and the next asks for 7.
    WidgetSet pending = found->second;
    while (!pending.empty()) {
        const std::size_t before = pending.size();
        PushRecord();
        CztDataControl& control = m_records.back();
        bool requested = false;
        for (auto it = pending.begin(); it != pending.end();) {
            CztWidget* widget = *it;
            // A widget unregistered by an earlier one of this refresh is gone.
            if (!IsRegisteredUnder(id, widget) || widget->m_nSecondId == id) {
                it = pending.erase(it);
                continue;
            }
            if (!requested) {
                control.Init(id, -1, widget->GetParam(id), widget->GetExtra());
                control.SetRequestFlags(flags);
                Ask(control);
                requested = true;
            }
            const int param = control.GetParam();
            if (widget->MatchesParam(id, param) || widget->AcceptsAnyParam()) {
                widget->OnRefresh(flags);
                // A widget that is not done yet stays pending, and a later pass can ask again.
                if (widget->IsRefreshed(id, param)) {
                    it = pending.erase(it);
                    continue;
                }
            }
            ++it;
        }
        PopRecord();
        // A pass that served nobody would repeat itself for ever.
        if (pending.size() == before) {
            break;
        }
    }
}

void CztWidgetServer::RefreshValues(int id) {
    const auto found = m_widgetsById.find(id);
    if (found == m_widgetsById.end()) {
        return;
    }
    WidgetSet pending = found->second;
    while (!pending.empty()) {
        PushRecord();
        CztDataControl& control = m_records.back();
        bool requested = false;
        for (auto it = pending.begin(); it != pending.end();) {
            CztWidget* widget = *it;
            if (!IsRegisteredUnder(id, widget) || widget->m_nSecondId == -1) {
                it = pending.erase(it);
                continue;
            }
            // Asked only once a live widget is found, so a set whose widgets have all gone sends
            // no request.
            if (!requested) {
                control.Init(widget->m_nSecondId, widget->m_nOwnId, widget->m_nParam, widget->GetExtra());
                Ask(control);
                requested = true;
            }
            // One answer serves the widgets that share both second id and param; the others wait
            // for a later pass with a request of their own.
            if (widget->m_nSecondId == control.GetId() && widget->m_nParam == control.GetParam()) {
                if (m_pDataServer != nullptr) {
                    ReadSecondValue(widget);
                }
                // Flag 1 shows the main value again now that the second value is in place. It
                // pushes its own record, so the answer held here survives for the next widget.
                RefreshWidget(widget, 1);
                it = pending.erase(it);
                continue;
            }
            ++it;
        }
        PopRecord();
    }
}

void CztWidgetServer::RefreshEditGroup(int id, int flags) {
    m_bCommandSent = false;
    // The edit copy is loaded before the widgets ask, so that they are refreshed after it is in
    // place.
    if (m_pDataServer != nullptr) {
        m_pDataServer->LoadEdit(id);
    }
    const auto found = m_editGroups.find(id);
    if (found == m_editGroups.end()) {
        return;
    }
    const WidgetSet widgets = found->second.widgets;
    for (CztWidget* widget : widgets) {
        // Looked up again for each widget, because refreshing an earlier one may have changed the
        // group.
        const auto group = m_editGroups.find(id);
        if (group != m_editGroups.end() && group->second.widgets.count(widget) != 0) {
            RefreshWidget(widget, flags);
        }
    }
}

void CztWidgetServer::SendCurrent() {
    // Set before SetValue, so that if handling the value ends the edit group, the cleared flag is
    // not set again afterwards. It is set even when there is no data server.
    m_bCommandSent = true;
    if (m_pDataServer != nullptr && !m_records.empty()) {
        m_pDataServer->SetValue(m_records.back());
    }
}

void CztWidgetServer::PopRecord() {
    if (!m_records.empty()) {
        m_records.pop_back();
    }
}

bool CztWidgetServer::HasEditGroup(int id) const {
    const auto found = m_editGroups.find(id);
    return found != m_editGroups.end() && found->second.registered;
}

// With no data server there is nobody to refuse.
bool CztWidgetServer::CanEndEdit(int id) { return m_pDataServer == nullptr || m_pDataServer->CanEndEdit(id); }

void CztWidgetServer::EndEdit(int id) {
    // Cleared first, so a command sent while the edit is applied still counts as a new one.
    m_bCommandSent = false;
    if (m_pDataServer != nullptr) {
        m_pDataServer->ApplyEdit(id);
    }
}

void CztWidgetServer::Execute(int id, int param) {
    if (m_pDataServer != nullptr) {
        m_pDataServer->Send(id, param);
    }
}

bool CztWidgetServer::IsEnabled(int id, int param) {
    return m_pDataServer != nullptr && m_pDataServer->IsEnabled(id, param);
}

void CztWidgetServer::GetControl(CztDataControl& output, int id, int param) {
    if (m_pDataServer != nullptr) {
        // Uses the caller's record instead of pushing one, so the current record seen by widgets
        // is not replaced here.
        m_pDataServer->Query(output, id, param);
    } else {
        output.Init(id, -1, param, -1);
        output.SetUnhandled(true);
    }
}

CztWidgetServer* ZtGetWidgetServer() {
    CztApplication* application = CztApplication::Instance();
    return application != nullptr ? application->GetWidgetServer() : nullptr;
}
