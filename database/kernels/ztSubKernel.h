#pragma once

#include "foundation/ztAction.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>

class CztDatabase;
class CztKernel;
class CztPreferences_Itf;

// The base of every kernel that owns a slice of the document and serves ids of its block. It plugs
// the kernel into the data server (routing of its ids), the main kernel (project, database and the
// one action manager) and the preferences kernel. Nothing works before Attach; the three links are
// not owned and outlive the sub-kernel.
//
// The preferences kernel is seen here through the interface it implements over its live record
// (CztPreferences_Itf), which is all the document kernels read of it.
class CztSubKernel : public CztDataServerPart, public CztPublisher, public virtual CztActionHandler {
public:
    CztSubKernel() = default;
    ~CztSubKernel() override = default;

    // Stores the preferences kernel, the main kernel and the data server, in that order, then
    // registers the kernel's ids (RegisterCommands), which may therefore use the data server.
    virtual void Attach(CztKernel* kernel, CztDataServer* server, CztPreferences_Itf* preferences);

    // Registers the ids strictly between e0 and e1 as edit ids, between d0 and d1 as data ids and
    // between c0 and c1 as command ids, each range in increasing order.
    void RegisterIds(int e0, int e1, int d0, int d1, int c0, int c1);
    void RegisterData(int id);
    void RegisterCommand(int id);
    void RegisterExtra(int id);

    bool IsAttached() const { return m_pDataServer != nullptr; }
    CztKernel* GetKernel() const { return m_pKernel; }
    CztDataServer* GetDataServer() const { return m_pDataServer; }
    // The main kernel's current database.
    CztDatabase* GetDatabase() const;
    CztPreferences_Itf* GetPreferences() const { return m_pPreferences; }

    // Undoable edits run through the main kernel's action manager, which owns the action from here
    // on. Immediate: run once and deleted, unrecorded; otherwise recorded under the open group (a
    // continuous action only when it is committed).
    void DoAction(CztAction* action, bool immediate);
    // Groups nest: inner calls deepen the open group, and the first label given names it.
    void BeginActionGroup(const CztString& label);
    void EndActionGroup();
    // Deletes the uncommitted action, closes the group at every depth, cancels an open macro and
    // undoes what the group recorded without keeping it for redo.
    void CancelActionGroup();
    void BeginActionMacro();
    void EndActionMacro();
    void CancelActionMacro();
    CztAction* GetCurrentAction() const;
    void CommitAction();
    // One undoable rename (CztNameElementAction).
    void RenameElement(std::int32_t id, const CztString& name);

private:
    CztActionManager& Actions() const;

    CztKernel* m_pKernel = nullptr;
    CztPreferences_Itf* m_pPreferences = nullptr;
};
