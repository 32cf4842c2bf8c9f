#pragma once

#include "ui/tools/ztTool.h"

#include <array>
#include <memory>

// The object being dragged, with the cursor to show in each state of the drag tool (1 before the
// pointer has moved, 0 after).
class CztDragPayload {
public:
    CztDragPayload() = default;
    CztDragPayload(const CztDragPayload&) = delete;
    CztDragPayload& operator=(const CztDragPayload&) = delete;
    virtual ~CztDragPayload() = default;

    std::array<int, 2> m_cursorIds{-1, -1};
};

// The tool that follows a drag: it shows the payload's cursor and ends the drag on release.
class CztDragTool : public CztTool {
public:
    int GetCursor(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& event) override;

    int GetDragState() const { return m_nDragState; }

private:
    friend class CztDragManager;
    int m_nDragState = 1; // 0 once the pointer has moved with a button held
};

// A drag as a receiver would see it: the event that produced it and the dragged object.
class CztDragEvent {
public:
    CztDragEvent() = default;
    CztDragEvent(const CztToolEvent* toolEvent, CztDragPayload* payload)
        : m_pToolEvent(toolEvent), m_pPayload(payload) {}
    CztDragEvent(const CztDragEvent&) = default;
    CztDragEvent& operator=(const CztDragEvent&) = default;
    virtual ~CztDragEvent() = default;

    const CztToolEvent* m_pToolEvent = nullptr;
    CztDragPayload* m_pPayload = nullptr;
};

// The framework's one drag-and-drop state. The tool controller asks it after every drag event
// whether a drag is in progress. GUI thread only.
class CztDragManager {
public:
    static CztDragManager& Instance();

    CztDragManager(const CztDragManager&) = delete;
    CztDragManager& operator=(const CztDragManager&) = delete;
    virtual ~CztDragManager();

    bool IsDragging() const { return m_bDragging; }
    CztDragPayload* GetPayload() const { return m_pPayload.get(); }
    CztDragTool* GetDragTool() const { return m_pDragTool.get(); }
    // Starts dragging the payload (owned until the drag ends); the drag tool starts over.
    void StartDrag(std::unique_ptr<CztDragPayload> payload);
    // Ends any drag and deletes the payload.
    void EndDrag();

private:
    CztDragManager();

    bool m_bDragging = false;
    std::unique_ptr<CztDragPayload> m_pPayload;
    std::unique_ptr<CztDragTool> m_pDragTool;
};
