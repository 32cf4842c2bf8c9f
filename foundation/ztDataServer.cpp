/*
 * Routes requests by numeric id to the parts that registered them. SetValue and GetValue look in
 * the map of data and command ids and choose the part's method by the route's mode; the edit calls
 * use a second map. Refreshes travel the other way, from a part through its server to the linked
 * widget server.
 */
#include "foundation/ztDataServer.h"

#include "foundation/ztWidgetServer.h"

CztDataServer::~CztDataServer() {
    // The link is undone only while it still points here; a widget server that now serves another
    // data server keeps that link.
    if (m_pWidgetServer != nullptr && m_pWidgetServer->m_pDataServer == this) {
        m_pWidgetServer->SetDataServer(nullptr);
    }
}

void CztDataServer::RefreshWidgets(int id, int flags) {
    if (m_pWidgetServer != nullptr) {
        m_pWidgetServer->Refresh(id, flags);
    }
}

void CztDataServer::RefreshEditGroup(int id, int flags) {
    if (m_pWidgetServer != nullptr) {
        m_pWidgetServer->RefreshEditGroup(id, flags);
    }
}

// Data and command ids share one map, so the last registration of an id also decides its mode.
void CztDataServer::RegisterData(int id, CztDataServerPart* part) { m_idRoutes[id] = {part, Mode::Data}; }

void CztDataServer::RegisterCommand(int id, CztDataServerPart* part) {
    m_idRoutes[id] = {part, Mode::Command};
}

// Edit ids have their own map, so one number can be both a data id and an edit id without a clash.
void CztDataServer::RegisterExtra(int id, CztDataServerPart* part) { m_editRoutes[id] = {part, Mode::Edit}; }

void CztDataServer::SetValue(CztDataControl& control) {
    const auto found = m_idRoutes.find(control.GetId());
    if (found == m_idRoutes.end() || found->second.part == nullptr) {
        return;
    }
    if (found->second.mode == Mode::Data) {
        found->second.part->SetValue(control);
    } else {
        found->second.part->Execute(control);
    }
}

void CztDataServer::GetValue(CztDataControl& control, int) {
    const auto found = m_idRoutes.find(control.GetId());
    if (found == m_idRoutes.end() || found->second.part == nullptr) {
        // Set explicitly because the caller's record may still carry an earlier answer.
        control.SetUnhandled(true);
        return;
    }
    if (found->second.mode == Mode::Data) {
        found->second.part->GetValue(control);
    } else {
        // A command its part does not enable shows disabled, never as unanswered.
        control.SetEnabled(false);
        control.SetUnhandled(false);
        // Runs after the two defaults, so whatever the part sets replaces them.
        found->second.part->UpdateCommand(control);
    }
}

CztDataServerPart* CztDataServer::FindPart(int id) const {
    const auto found = m_idRoutes.find(id);
    return found == m_idRoutes.end() ? nullptr : found->second.part;
}

CztDataServerPart* CztDataServer::FindEditPart(int id) const {
    const auto found = m_editRoutes.find(id);
    return found == m_editRoutes.end() ? nullptr : found->second.part;
}

bool CztDataServer::CanEndEdit(int id) {
    CztDataServerPart* part = FindEditPart(id);
    // An id without an edit part never holds up the end of an edit.
    return part == nullptr || part->CanEndEdit(id);
}

void CztDataServer::ApplyEdit(int id) {
    if (CztDataServerPart* part = FindEditPart(id)) {
        part->ApplyEdit(id);
    }
}

void CztDataServer::LoadEdit(int id) {
    if (CztDataServerPart* part = FindEditPart(id)) {
        part->LoadEdit(id);
    }
}

void CztDataServer::Query(CztDataControl& output, int id, int param) {
    // Init clears the output first, so nothing the caller stored in it reaches the part.
    output.Init(id, -1, param, -1);
    GetValue(output, 0);
}

void CztDataServer::Send(int id, int param) {
    // The record is local, so anything the part writes back is dropped.
    CztDataControl control;
    control.Init(id, -1, param, -1);
    SetValue(control);
}

// A fresh record starts enabled, so a data id counts as enabled once its part sets a value, unless
// the part disables it. A command id needs its part to enable it.
bool CztDataServer::IsEnabled(int id, int param) {
    CztDataControl control;
    control.Init(id, -1, param, -1);
    GetValue(control, 0);
    // An id nobody serves is not enabled, as its widgets show it.
    return control.GetEnabled() && !control.GetUnhandled();
}

void CztDataServerPart::Refresh(int id, int flags) {
    if (m_pDataServer != nullptr) {
        m_pDataServer->RefreshWidgets(id, flags);
    }
}

void CztDataServerPart::RefreshWidgets(int id, int flags) {
    if (m_pDataServer != nullptr) {
        m_pDataServer->RefreshWidgets(id, flags);
    }
}

void CztDataServerPart::RefreshEditGroup(int id, int flags) {
    if (m_pDataServer != nullptr) {
        m_pDataServer->RefreshEditGroup(id, flags);
    }
}
