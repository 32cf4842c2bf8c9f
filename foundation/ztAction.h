#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <deque>
#include <map>
#include <vector>

// Marks the sub-kernels that own actions.
class CztActionHandler {
public:
    virtual ~CztActionHandler() = default;
};

// The base of every undoable change of the document.
class CztAction {
public:
    // Lifecycle codes of the state field.
    enum State {
        kStateNew = 1,
        kStateContinuous = 2,
        kStateBegun = 3,
        kStateDone = 4,
        kStateRecorded = 5,
        kStateHistoryCleared = 6,
        kStateDiscarded = 7,
    };
    // What End tells the manager to do with the action.
    enum EndResult { kRecord = 0, kCannotUndo = 1, kDiscard = 2 };

    CztAction() = default;
    CztAction(const CztAction&) = delete;
    CztAction& operator=(const CztAction&) = delete;
    virtual ~CztAction() = default;

    // The explicit class name, for instance "CsgAddObjectAction"; it gives the label when no message
    // id is set.
    virtual const char* GetClassName() const { return "CztAction"; }
    virtual CztString GetLabel() const;
    virtual void Begin(bool /*redo*/) {}
    virtual void Do() {}
    virtual int End(bool /*redo*/) { return kRecord; }
    virtual void Undo() {}
    virtual void Redo();

    void SetContinuous() { m_nState = kStateContinuous; }
    void SetMessageId(int id) { m_nMessageId = id; }
    int GetMessageId() const { return m_nMessageId; }
    int GetState() const { return m_nState; }
    int GetGroup() const { return m_nGroup; }
    int GetMacro() const { return m_nMacro; }
    void* GetContext() const { return m_pContext; }

private:
    friend class CztActionManager;

    void* m_pContext = nullptr;
    int m_nState = kStateNew;
    int m_nGroup = 0;
    int m_nMacro = 0;
    int m_nMessageId = -1;
};

// Sent after every history change. It carries no type id, so CztNotify delivers it to nobody; the
// main kernel announces document changes with notifications of its own.
class CztActionNotifier : public CztNotifier {
public:
    explicit CztActionNotifier(CztAction* action) : m_pAction(action) {}
    CztAction* GetAction() const { return m_pAction; }

private:
    CztAction* m_pAction;
};

// Runs actions, records them in an undo history, groups consecutive actions into one undo step and
// keeps the undone ones for redo. Owns every action handed to it.
class CztActionManager {
public:
    explicit CztActionManager(int limit);
    CztActionManager(const CztActionManager&) = delete;
    CztActionManager& operator=(const CztActionManager&) = delete;
    virtual ~CztActionManager();

    virtual void SetContext(void* context) { m_pContext = context; }
    virtual void* GetContext() const { return m_pContext; }
    virtual void RunAction(CztAction* action, bool immediate);
    virtual CztAction* GetCurrentAction() const { return m_pCurrent; }
    virtual void CommitAction(void* unused = nullptr);
    virtual void CancelAction(void* unused = nullptr);
    virtual void BeginGroup(const CztString& label);
    virtual void EndGroup();
    virtual void CancelGroup();
    virtual bool BeginMacro();
    virtual void EndMacro();
    virtual void CancelMacro();

    void RecordAction(CztAction* action);
    void Undo(int count, bool discard);
    void UndoGroup(int group, bool discard);
    void UndoMacro(int macro, bool discard);
    void RedoActions(int count);
    void Redo();
    void SetLimit(int limit);
    void Clear();
    // One label per undo step, oldest first; maxCount -1 means all.
    void GetUndoLabels(std::vector<CztString>& labels, int maxCount) const;
    void GetRedoLabels(std::vector<CztString>& labels, int maxCount) const;
    int GetUndoCount() const { return static_cast<int>(m_undo.size()); }
    int GetRedoCount() const { return static_cast<int>(m_redo.size()); }
    int GetLimit() const { return m_nLimit; }

private:
    static void BeginAndDo(CztAction* action);
    void Announce(CztAction* action);
    void GetLabels(const std::deque<CztAction*>& history, std::vector<CztString>& labels, int maxCount) const;
    static void DeleteAll(std::deque<CztAction*>& history);

    int m_nLimit;
    int m_nGroupDepth = 0;
    bool m_bMacroOpen = false;
    int m_nGroupCounter = 0;
    int m_nMacroCounter = 0;
    void* m_pContext = nullptr;
    CztAction* m_pCurrent = nullptr;
    std::map<int, CztString> m_groupLabels;
    std::deque<CztAction*> m_undo; // oldest first
    std::deque<CztAction*> m_redo; // most recently undone last
};
