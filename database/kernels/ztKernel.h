#pragma once

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztProjectIo.h"
#include "database/kernels/ztSubKernel.h"
#include "foundation/ztAction.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <functional>
#include <memory>

// Makes the check-file handler that relocates a shot's image.
using CztShotCheckFileFactory = std::function<std::unique_ptr<CztCheckFileHandler>(CztShot& shot)>;
// The image file of the file texture that a material is or carries (by name and extension in the
// path); false when it has none. The scene graph installs it.
using CztFileTextureLookup = std::function<bool(CztMaterial& material, CztString& imagePath)>;

// The main kernel: owns the project with its current database, the one action manager through
// which every sub-kernel's undoable edit runs, and the document path. It is attached with itself as
// main kernel. Its ids: data 1000003-1000007, commands 1000010-1000013.
//
// It loads, saves, copies, exports, reverts and empties the document, announcing each step
// (type 1000000) and asking the user through CztMessagePromptNotifier. The reading and writing
// itself is the installed project reader's and writer's (CztProjectIo_Itf).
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
    void SetValue(CztDataControl& request) override;
    void GetValue(CztDataControl& request) override;
    void Execute(CztDataControl& request) override;
    void UpdateCommand(CztDataControl& request) override;

    // A failed load empties the document and tells the user, unless the load was abandoned; a file
    // that cannot be opened at all leaves the open document as it was.
    virtual bool Load(const CztString& path);
    // Load has not returned yet: what the document's notifications make is the document read.
    bool IsLoading() const { return m_bLoading; }
    // Writes an uncompressed copy (part mask -1: everything); the document stays as it was.
    virtual bool SaveCopy(const CztString& path, int partMask, CztString* text);
    virtual bool Save(CztString* text);
    virtual bool SaveAs(const CztString& path, CztString* text);
    // Writes a compressed export; the document then counts as saved.
    virtual bool Export(const CztString& path, int partMask, CztString* text);
    // Asks, then reloads a modified document from its file.
    virtual bool Revert();
    virtual void Empty();
    virtual void SetDocumentPath(const CztString& path);
    virtual void ClearMarkers();

    // Hooks through which a derived kernel could forbid renaming; both accept here.
    virtual bool CanRenameElement(std::int32_t id);
    virtual bool AcceptElementName(std::int32_t id, const CztString& name);
    // True only while undo (redo) steps run, so that actions can tell them from a first execution.
    virtual bool IsUndoing() const { return m_bUndoing; }
    virtual bool IsRedoing() const { return m_bRedoing; }
    virtual void InitNewShot(CztShot* shot);

    // The handlers that the project reader calls while it loads.
    CztShot* CreateShot() override;
    bool OnShotLoaded(CztShot* shot, const CztString& path1, const CztString& path2,
                      const CztString& path3) override;
    void DisplayMessage(int kind) override;

    CztDatabase* GetDatabase() const { return m_project.GetCurrentDatabase(); }
    CztDatabase* GetActiveDatabase() const { return m_project.GetActiveDatabase(); }
    CztProject& GetProject() { return m_project; }
    CztActionManager& GetActionManager() { return m_actions; }
    CztString GetDocumentPath() const { return m_sDocumentPath; }

    void SetProjectIo(CztProjectIo_Itf* io) { m_pProjectIo = io; }
    CztProjectIo_Itf* GetProjectIo() const { return m_pProjectIo; }
    void SetShotCheckFileFactory(CztShotCheckFileFactory factory) {
        m_shotCheckFileFactory = std::move(factory);
    }
    void SetFileTextureLookup(CztFileTextureLookup lookup) { m_fileTextureLookup = std::move(lookup); }

    bool LocateShotImage(CztShot* shot, const CztString& path1, const CztString& path2,
                         const CztString& path3);
    // After a successful save: deletes the regular files directly in the document's "<title>_TX"
    // folder that no file texture of the database uses. Nothing when the document is unsaved, the
    // folder is missing or a link, or no file texture is in use.
    void DeleteUnusedTextureFiles();
    void SetWriterInfo(const CztString& name, int a, int b, int c, int d);
    // "Name a.b[.c[.d]]", shortened as the numbers allow; empty without a name.
    CztString GetWriterText() const;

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
    // Prompts with a message of the message server, formatted with the argument when given.
    int Prompt(int messageId, int kind = CztMessagePromptNotifier::kInformation,
               int buttons = CztMessagePromptNotifier::kOk, const CztString* argument = nullptr);
    void PromptLoadFailure(int loadStatus);
    bool SaveWith(const CztString& path, int partMask, bool plainCopy, bool leaveOutAutomatic,
                  CztString* text);
    void MarkSaved();
    void GetUndoRedoList(CztDataControl& request);
    void GetSelectedElementName(CztDataControl& request);
    void RenameSelection(CztDataControl& request);

    void FillSelectionSnapshot(CztSelectionChangeNotifier& notifier, bool after);
    // Sends the selection change around the change of the database.
    void ChangeSelection(std::int32_t code, const std::function<void()>& change);

    // The action manager is destroyed before the project, whose elements its actions may name.
    CztProject m_project;
    CztActionManager m_actions;
    CztString m_sDocumentPath;
    bool m_bLoading = false;
    bool m_bUndoing = false;
    bool m_bRedoing = false;
    CztString m_sApplicationName = CztString(u"Varnholt");
    int m_versions[4] = {0, 0, 0, 0};
    CztProjectIo_Itf* m_pProjectIo = nullptr;
    CztShotCheckFileFactory m_shotCheckFileFactory;
    CztFileTextureLookup m_fileTextureLookup;
};
