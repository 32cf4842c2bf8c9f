#pragma once

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztSubKernel.h"
#include "foundation/ztAction.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <functional>

// The main kernel: owns the project with its current database, the one action manager through
// which every sub-kernel's undoable edit runs, and the document path. It is attached with itself as
// main kernel. Its ids: data 1000003-1000007, commands 1000010-1000013.
class CztKernel : public CztSubKernel,
                  public CztCreateShotHandler,
                  public CztShotLoadedHandler,
                  public CztDisplayMessageHandler {
public:
    static constexpr int kDocumentPathId = 1000003;
    static constexpr int kDocumentNameId = 1000004;
    static constexpr int kUndoStepsId = 1000005;
    static constexpr int kUndoRedoListId = 1000006;
    static constexpr int kElementNameId = 1000007;
    static constexpr int kSaveId = 1000010;
    static constexpr int kRevertId = 1000011;
    static constexpr int kUndoId = 1000012;
    static constexpr int kRedoId = 1000013;

    CztKernel();
    ~CztKernel() override;

    void RegisterCommands() override;

    // Hooks through which a derived kernel could forbid renaming; both accept here.
    virtual bool CanRenameElement(std::int32_t id);
    virtual bool AcceptElementName(std::int32_t id, const CztString& name);
    // True only while undo (redo) steps run, so that actions can tell them from a first execution.
    virtual bool IsUndoing() const { return m_bUndoing; }
    virtual bool IsRedoing() const { return m_bRedoing; }

    CztDatabase* GetDatabase() const { return m_project.GetCurrentDatabase(); }
    CztDatabase* GetActiveDatabase() const { return m_project.GetActiveDatabase(); }
    CztProject& GetProject() { return m_project; }
    CztActionManager& GetActionManager() { return m_actions; }
    CztString GetDocumentPath() const { return m_sDocumentPath; }

    // The action handler stamped on every action; the kernel itself until set.
    void SetActionContext(CztActionHandler* context);
    void SetUndoLimit(int count);
    void ClearUndoHistory();
    void UndoSteps(int count);
    void RedoSteps(int count);
    int GetUndoCount() const { return m_actions.GetUndoCount(); }
    int GetRedoCount() const { return m_actions.GetRedoCount(); }

    // Selection changes of the database, each sent between two snapshots.
    void SelectElement(std::int32_t id);
    void AddToSelection(std::int32_t id);
    void Deselect(std::int32_t id);
    // Silent without the notify flag.
    void ClearSelection(int kind, bool notify);
    bool IsSelected(std::int32_t id) const;

    // Kinds 1 to 8 only; false and an empty text for other kinds and missing elements.
    bool GetElementName(std::int32_t id, CztString& name);
    // Kinds 1 to 8 and 10 to 14. With unique names the element gets the name server's unique
    // variant; refreshes the element-name id and sends CztElementRenamedNotifier.
    void SetElementName(std::int32_t id, const CztString& name);

protected:
    void FillSelectionSnapshot(CztSelectionChangeNotifier& notifier, bool after);
    // Sends the selection change around the change of the database.
    void ChangeSelection(std::int32_t code, const std::function<void()>& change);

    // The action manager is destroyed before the project, whose elements its actions may name.
    CztProject m_project;
    CztActionManager m_actions;
    CztString m_sDocumentPath;
    bool m_bUndoing = false;
    bool m_bRedoing = false;
};
