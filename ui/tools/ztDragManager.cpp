/*
 * Holds the one drag in progress: StartDrag takes the payload and puts the drag tool in state 1, a
 * drag event with a view moves it to 0, and a release deletes the payload.
 */
#include "ui/tools/ztDragManager.h"

CztDragManager& CztDragManager::Instance() {
    static CztDragManager manager;
    return manager;
}

CztDragManager::CztDragManager() : m_pDragTool(std::make_unique<CztDragTool>()) {}

CztDragManager::~CztDragManager() = default;

void CztDragManager::StartDrag(std::unique_ptr<CztDragPayload> payload) {
    m_pPayload = std::move(payload);
    m_bDragging = true;
    m_pDragTool->m_nDragState = 1;
}

void CztDragManager::EndDrag() {
    m_bDragging = false;
    m_pPayload.reset();
}

int CztDragTool::GetCursor(const CztToolEvent&) {
    const CztDragPayload* payload = CztDragManager::Instance().GetPayload();
    // State 1 picks m_cursorIds[1] and state 0 picks m_cursorIds[0]; without a payload the answer
    // is -1.
    return payload ? payload->m_cursorIds[m_nDragState == 0 ? 0 : 1] : -1;
}

void CztDragTool::OnMouseRelease(const CztToolEvent&) { CztDragManager::Instance().EndDrag(); }

void CztDragTool::OnMouseDrag(const CztToolEvent& event) {
    if (event.m_pView) {
        m_nDragState = 0;
    }
}
