/*
 * Drives one open document: it loads, saves, reverts and empties the database, steps through the
 * undo history, and changes the selection and element names. Requests arrive through SetValue,
 * GetValue, Execute and UpdateCommand, which switch on the data id and pass the work to the
 * methods below; results go out as notifiers. The methods share the document path, the database's
 * modified flag and the action manager. SetDocumentPath raises the modified flag, so callers that
 * want it clear must reset it afterwards. Writing goes through SaveWith, and MarkSaved follows
 * only where the write counts as saving the document.
 */
#include "database/kernels/ztKernel.h"

#include "database/elements/ztShot.h"
#include "database/kernels/ztShotCheckFileHandler.h"

#include "foundation/ztMessageServer.h"
#include "foundation/ztPath.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <set>

namespace {

// The limit the manager is built with is replaced at once; the document object lowers it again.
constexpr int kInitialUndoLimit = 20;
constexpr int kUndoLimit = 1000000;
constexpr int kRefreshAll = 31;
// The texture image format of saves: png.
constexpr int kPngFormat = 2;

// Ids of message texts, which Prompt looks up in the message server. The text for
// kMessageCannotWrite is formatted with the file name as its argument; the others are shown
// unformatted.
constexpr int kMessageLoadFailed = 1000007;
constexpr int kMessageIncompatibleFile = 1000008;
constexpr int kMessageCannotWrite = 1000011;
constexpr int kMessageLaterVersion = 1000012;
constexpr int kMessageUnreadableVersion = 1000013;
constexpr int kMessageNoEqualization = 1000014;
constexpr int kMessageLoseChanges = 1000015;

// The named element of an id for the kinds the kernel renames; null for others and missing ones.
CztElementNamed* FindNamed(CztDatabase& database, std::int32_t id, bool readable) {
    // The kind is worked out from the id alone, so no lookup is needed to choose the table. Kinds
    // listed in this first switch can be both read and renamed, and a kind added here becomes
    // visible to GetElementName as well.
    switch (ZtElementKind(id)) {
    case kKindShot:
        return database.GetShot(id);
    case kKindStitch:
        return database.GetStitch(id);
    case kKindCameraDevice:
        return database.GetCameraDevice(id);
    case kKindEntity:
        return database.GetEntity(id);
    case kKindLocator:
        return database.GetLocator(id);
    case kKindMonoCalibrationManip:
        return database.GetMonoCalibrationManip(id);
    case kKindContour:
        return database.GetContour(id);
    case kKindGeometricConstraint:
        return database.GetGeometricConstraint(id);
    default:
        break;
    }
    if (readable) {
        return nullptr; // names of the later kinds can be set but not read through the kernel
    }
    switch (ZtElementKind(id)) {
    case kKindShotMask:
        return database.GetShotMask(id);
    case kKindCalibElement:
        return database.GetCalibElement(id);
    case kKindKeyFrame:
        return database.GetKeyFrame(id);
    case kKindMaterial:
        return database.GetMaterial(id);
    case kKindMappingGroup:
        return database.GetMappingGroup(id);
    default:
        return nullptr;
    }
}

} // namespace

CztKernel::CztKernel() : m_actions(kInitialUndoLimit) {
    m_actions.SetLimit(kUndoLimit);
    // The cast selects the CztActionHandler base of the kernel, which is the part the manager
    // works with as its context until SetActionContext replaces it.
    m_actions.SetContext(static_cast<CztActionHandler*>(this));
    // LocateShotImage calls this factory once per shot and owns the handler it returns. An empty
    // factory or a null handler makes that method return false.
    m_shotCheckFileFactory = [](CztShot& shot) -> std::unique_ptr<CztCheckFileHandler> {
        return std::make_unique<CztShotCheckFileHandler>(&shot);
    };
}

CztKernel::~CztKernel() = default;

void CztKernel::RegisterCommands() { RegisterIds(1000000, 1000001, 1000002, 1000008, 1000009, 1000014); }

bool CztKernel::CanRenameElement(std::int32_t) { return true; }

// RenameSelection asks this before each rename; a false answer makes it send the rejection notice
// and leave the element's name alone.
bool CztKernel::AcceptElementName(std::int32_t, const CztString&) { return true; }

void CztKernel::SetActionContext(CztActionHandler* context) { m_actions.SetContext(context); }

void CztKernel::SetUndoLimit(int count) { m_actions.SetLimit(count); }

void CztKernel::ClearUndoHistory() { m_actions.Clear(); }

// Undoes up to count groups, checking the history again before each one: a count of 5 with 3
// groups left undoes 3, and zero or a negative count undoes none. m_bUndoing is set for the whole
// run, so code reached from an undo can tell it from a fresh edit.
void CztKernel::UndoSteps(int count) {
    m_bUndoing = true;
    // A step count from a widget is not trusted to be within the history.
    for (int i = 0; i < count && m_actions.GetUndoCount() > 0; ++i) {
        m_actions.UndoGroup(0, false);
    }
    m_bUndoing = false;
}

void CztKernel::RedoSteps(int count) {
    m_bRedoing = true;
    for (int i = 0; i < count && m_actions.GetRedoCount() > 0; ++i) {
        m_actions.Redo();
    }
    m_bRedoing = false;
}

// Copies the kind and ids of the last selection into the before or the after half of the notifier.
// The ids land in a set, so they come out sorted and without duplicates, not in the order of
// selection.
void CztKernel::FillSelectionSnapshot(CztSelectionChangeNotifier& notifier, bool after) {
    CztDatabase* database = GetDatabase();
    const int kind = database->GetLastSelectedKind();
    (after ? notifier.m_nKindAfter : notifier.m_nKindBefore) = kind;
    std::set<std::int32_t>& ids = after ? notifier.m_after : notifier.m_before;
    for (CztDequeIterator<int> it = database->GetLastSelection(); !it.IsDone(); it.Next()) {
        ids.insert(it.Current());
    }
}

// Wraps a selection change between two snapshots. The first must be taken before change() runs,
// and the notifier goes out last, so listeners find the database already changed and can compare
// both sets to see what was added or removed. The callers' lambdas capture by reference, which
// works because change() runs before this method returns.
void CztKernel::ChangeSelection(std::int32_t code, const std::function<void()>& change) {
    CztSelectionChangeNotifier notifier(code);
    FillSelectionSnapshot(notifier, false);
    change();
    FillSelectionSnapshot(notifier, true);
    CztNotify(notifier);
}

void CztKernel::SelectElement(std::int32_t id) {
    ChangeSelection(CztSelectionChangeNotifier::kSelected, [&] { GetDatabase()->Select(id); });
}

void CztKernel::AddToSelection(std::int32_t id) {
    ChangeSelection(CztSelectionChangeNotifier::kAdded, [&] { GetDatabase()->AddToSelection(id); });
}

void CztKernel::Deselect(std::int32_t id) {
    ChangeSelection(CztSelectionChangeNotifier::kRemoved, [&] { GetDatabase()->Deselect(id); });
}

// With notify false the selection is cleared without snapshots and without a selection notifier,
// so a caller choosing that must inform listeners itself if they need to know.
void CztKernel::ClearSelection(int kind, bool notify) {
    if (notify) {
        ChangeSelection(CztSelectionChangeNotifier::kKindCleared,
                        [&] { GetDatabase()->ClearSelection(kind); });
    } else {
        GetDatabase()->ClearSelection(kind);
    }
}

bool CztKernel::IsSelected(std::int32_t id) const { return GetDatabase()->IsSelected(id); }

// False means either that the id has no element or that its kind can only be renamed here, such as
// a material; the output name is emptied in both cases.
bool CztKernel::GetElementName(std::int32_t id, CztString& name) {
    const CztElementNamed* element = FindNamed(*GetDatabase(), id, true);
    if (element == nullptr) {
        name.Empty();
        return false;
    }
    name = element->m_sName;
    return true;
}

void CztKernel::SetElementName(std::int32_t id, const CztString& name) {
    CztDatabase* database = GetDatabase();
    CztElementNamed* element = FindNamed(*database, id, false);
    if (element == nullptr) {
        return;
    }
    CztString newName = name;
    if (database->HasUniqueNames()) {
        CztNameServer& names = database->GetNameServer();
        // The old name is given back before a new one is requested, so that the element's own name
        // does not count as taken when it is renamed to the same text. The name finally stored may
        // differ from the requested one.
        names.ReleaseName(element->m_sName);
        newName = names.MakeUniqueName(name);
    }
    element->m_sName = newName;
    RefreshWidgets(kElementNameId, kRefreshAll);
    CztElementRenamedNotifier notifier(id);
    CztNotify(notifier);
}

void CztKernel::SetValue(CztDataControl& request) {
    switch (request.GetId()) {
    case kDocumentPathId:
        SetDocumentPath(request.GetText());
        break;
    case kUndoStepsId:
        if (request.HasItems() && !request.GetItems().empty()) {
            // The last item is the step count, matching the keys that GetUndoRedoList hands out.
            // Parameter 0 undoes and 1 redoes; other values do nothing.
            const int steps = request.GetItems().back();
            if (request.GetParam() == 0) {
                UndoSteps(steps);
            } else if (request.GetParam() == 1) {
                RedoSteps(steps);
            }
        }
        break;
    case kElementNameId:
        RenameSelection(request);
        break;
    default:
        break;
    }
}

void CztKernel::GetValue(CztDataControl& request) {
    switch (request.GetId()) {
    // Both ids get the same text: the database name, which SetDocumentPath sets to the full path.
    case kDocumentPathId:
    case kDocumentNameId:
        request.SetText(GetDatabase()->m_sName);
        break;
    case kUndoStepsId:
        request.SetInt(0);
        break;
    case kUndoRedoListId:
        GetUndoRedoList(request);
        break;
    case kElementNameId:
        GetSelectedElementName(request);
        break;
    default:
        break;
    }
}

void CztKernel::Execute(CztDataControl& request) {
    switch (request.GetId()) {
    case kSaveId:
        // The result can be dropped because SaveWith has already told the user about a failed
        // write.
        Save(nullptr);
        break;
    case kRevertId:
        Revert();
        break;
    case kUndoId:
        UndoSteps(1);
        break;
    case kRedoId:
        RedoSteps(1);
        break;
    default:
        break;
    }
}

void CztKernel::UpdateCommand(CztDataControl& request) {
    request.SetUnhandled(false);
    switch (request.GetId()) {
    case kSaveId:
    case kRevertId:
        // Revert repeats this test itself, but Save does not. A document without a path cannot be
        // saved by this command and needs SaveAs, which sets one.
        request.SetEnabled(!m_sDocumentPath.IsEmpty() && GetDatabase()->IsModified());
        break;
    case kUndoId:
        request.SetEnabled(m_actions.GetUndoCount() != 0);
        break;
    case kRedoId:
        request.SetEnabled(m_actions.GetRedoCount() != 0);
        break;
    default:
        break;
    }
}

void CztKernel::GetUndoRedoList(CztDataControl& request) {
    std::vector<CztString> labels;
    if (request.GetParam() == 0) {
        m_actions.GetUndoLabels(labels, -1);
    } else if (request.GetParam() == 1) {
        m_actions.GetRedoLabels(labels, -1);
    }
    request.SetNamedValues();
    if (labels.empty()) {
        return;
    }
    request.SetEnabled(true);
    // The key is the number of steps that reach the entry: the oldest gets the count.
    const int count = static_cast<int>(labels.size());
    // Three labels get the keys 3, 2 and 1. Choosing the entry with key 3 sends 3 back through
    // kUndoStepsId, which then undoes or redoes three steps.
    for (int i = 0; i < count; ++i) {
        request.AddNamedString(count - i, labels[static_cast<std::size_t>(i)]);
    }
}

// With several elements selected, the first one supplies the name. If its kind has no readable
// name the request's text is left as it came, while CanRenameElement still decides whether the
// field is enabled.
void CztKernel::GetSelectedElementName(CztDataControl& request) {
    CztDequeIterator<int> selection = GetDatabase()->GetLastSelection();
    if (selection.IsDone()) {
        request.SetText(CztString(u"Element Name"));
        request.SetEnabled(false);
        return;
    }
    const std::int32_t id = selection.Current();
    CztString name;
    if (GetElementName(id, name)) {
        request.SetText(name);
    }
    if (!CanRenameElement(id)) {
        request.SetEnabled(false);
        request.SetChecked(true);
    }
}

void CztKernel::RenameSelection(CztDataControl& request) {
    const CztString name = request.GetText();
    // The ids are copied first, so the renames below do not run while an iterator is still walking
    // the live selection.
    std::vector<std::int32_t> ids;
    for (CztDequeIterator<int> it = GetDatabase()->GetLastSelection(); !it.IsDone(); it.Next()) {
        ids.push_back(it.Current());
    }
    const auto reject = [&] {
        CztDataRejectedNotifier notifier(request);
        notifier.FormatReservedKeyword(CztString(u"\"") + name + CztString(u"\""));
        CztNotify(notifier);
    };
    if (ids.size() == 1) {
        if (AcceptElementName(ids.front(), name)) {
            RenameElement(ids.front(), name);
        } else {
            reject();
        }
        return;
    }
    // Renaming several elements forms one group, so that a single undo step takes them back
    // together. When a name is refused midway the loop stops, the elements already renamed keep
    // their new name, and the group is still closed.
    BeginActionGroup(CztString(u"Change Element Name labels"));
    for (const std::int32_t id : ids) {
        if (!AcceptElementName(id, name)) {
            reject();
            break;
        }
        RenameElement(id, name);
    }
    EndActionGroup();
}

// Sends the message as a notifier and reads the answer from it once CztNotify returns, so a
// listener must fill in m_nAnswer before then; otherwise the notifier's initial value is returned.
// Without an argument the text skips Format, so a percent sign in it is shown as it is.
int CztKernel::Prompt(int messageId, int kind, int buttons, const CztString* argument) {
    CztMessagePromptNotifier prompt;
    const CztString message = CztMessageServer::Instance().GetMessage(messageId);
    if (argument != nullptr) {
        prompt.m_sText.Format(message.GetBuffer(), *argument);
    } else {
        prompt.m_sText = message;
    }
    prompt.m_nKind = kind;
    prompt.m_nButtons = buttons;
    CztNotify(prompt);
    return prompt.m_nAnswer;
}

// Status 1 reports an incompatible file and 2 stays silent. Anything else gives the general
// message, including the 0 that Load passes when there is no project reader.
void CztKernel::PromptLoadFailure(int loadStatus) {
    if (loadStatus == 1) {
        Prompt(kMessageIncompatibleFile);
    } else if (loadStatus != 2) {
        Prompt(kMessageLoadFailed);
    }
}

// Marks the database modified even when the path is unchanged. Load, Empty and MarkSaved each set
// the flag again later, and that order has to be kept.
void CztKernel::SetDocumentPath(const CztString& path) {
    m_sDocumentPath = path;
    CztDatabase* database = GetDatabase();
    database->m_sName = path;
    database->SetModified(true);
    RefreshWidgets(kDocumentPathId, kRefreshAll);
    CztDatabaseNameChangedNotifier notifier;
    CztNotify(notifier);
}

bool CztKernel::Load(const CztString& path) {
    // A file that cannot be a document at all leaves the open one as it was.
    int status = 0;
    if (m_pProjectIo == nullptr || !m_pProjectIo->CheckProjectFile(path, status)) {
        PromptLoadFailure(status);
        return false;
    }
    // Restores the earlier value instead of plain false, so a load started inside another one does
    // not end the outer one's loading state. As a destructor does it, the flag also covers the
    // failure path, including its call to Empty.
    struct Loading {
        bool& flag;
        const bool previous;
        explicit Loading(bool& loading) : flag(loading), previous(loading) { flag = true; }
        ~Loading() { flag = previous; }
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;
    } loading(m_bLoading);
    SetDocumentPath(path);
    CztDatabase* database = GetDatabase();
    // The handlers have to be in place before the document is read, since reading it calls back
    // into CreateShot, OnShotLoaded and DisplayMessage.
    database->SetCreateShotHandler(this);
    database->SetShotLoadedHandler(this);
    database->SetDisplayMessageHandler(this);
    if (m_pProjectIo->loadProjectDocument(*database, path, -1, nullptr)) {
        CztDatabaseLoadedNotifier loaded;
        CztNotify(loaded);
        CztSelectionChangeNotifier selection(CztSelectionChangeNotifier::kLoaded);
        CztNotify(selection);
        // Comes after the notifiers, so it overrides the flag raised by SetDocumentPath and any
        // change a listener made. The document counts as modified only if the load itself altered
        // it.
        database->SetModified(database->IsModifiedByLoad());
        return true;
    }
    // The status is fetched before Empty clears the database, so the prompt reports why the load
    // failed.
    status = database->GetLoadStatus();
    Empty();
    PromptLoadFailure(status);
    return false;
}

// The shared write step of Save, SaveCopy and Export. It leaves the modified flag, the document
// path and the undo history alone, and a missing project writer is reported like a failed write.
// The prompt names only the file, not its folder.
bool CztKernel::SaveWith(const CztString& path, int partMask, bool plainCopy, bool leaveOutAutomatic,
                         CztString* text) {
    const bool saved =
        m_pProjectIo != nullptr && m_pProjectIo->saveProject(*GetDatabase(), path, kPngFormat, partMask,
                                                             plainCopy, leaveOutAutomatic, text, true);
    if (!saved) {
        const CztString name = ZtSequenceFileName(path);
        Prompt(kMessageCannotWrite, CztMessagePromptNotifier::kInformation, CztMessagePromptNotifier::kOk,
               &name);
    }
    return saved;
}

void CztKernel::MarkSaved() {
    GetDatabase()->SetModified(false);
    // Without preferences the undo history is kept.
    const CztPreferences_Itf* preferences = GetPreferences();
    if (preferences != nullptr && preferences->GetClearUndoBufferOnSave()) {
        m_actions.Clear();
    }
    CztDatabaseSavedNotifier notifier;
    CztNotify(notifier);
}

bool CztKernel::Save(CztString* text) {
    // A mask of -1 has every bit set, so no part is left out of a normal save.
    const bool saved = SaveWith(m_sDocumentPath, -1, false, false, text);
    if (saved) {
        MarkSaved();
    }
    return saved;
}

bool CztKernel::SaveAs(const CztString& path, CztString* text) {
    // Must come first, because Save writes to m_sDocumentPath. It also marks the document
    // modified, which MarkSaved undoes once the write succeeds.
    SetDocumentPath(path);
    return Save(text);
}

// The document stays as modified as it was and keeps its path and undo history, because MarkSaved
// is not called.
bool CztKernel::SaveCopy(const CztString& path, int partMask, CztString* text) {
    return SaveWith(path, partMask, true, false, text);
}

// Unlike SaveCopy, a successful write here clears the modified flag and may clear the undo
// history, although the document path stays the same.
bool CztKernel::Export(const CztString& path, int partMask, CztString* text) {
    const bool saved = SaveWith(path, partMask, false, true, text);
    if (saved) {
        MarkSaved();
    }
    return saved;
}

bool CztKernel::Revert() {
    if (m_sDocumentPath.IsEmpty() || !GetDatabase()->IsModified()) {
        return false;
    }
    // Only an explicit No stops the revert; any other answer goes on.
    if (Prompt(kMessageLoseChanges, CztMessagePromptNotifier::kQuestion, CztMessagePromptNotifier::kYesNo) ==
        CztMessagePromptNotifier::kAnswerNo) {
        return false;
    }
    // A copy is needed because Empty resets m_sDocumentPath, and Load would otherwise receive an
    // empty path.
    const CztString path = m_sDocumentPath;
    // The changes are given up only for a file that can be read back.
    int status = 0;
    if (m_pProjectIo == nullptr || !m_pProjectIo->CheckProjectFile(path, status)) {
        PromptLoadFailure(status);
        return false;
    }
    Empty();
    return Load(path);
}

// Listeners hear of it first while the elements still exist, and again once they are gone.
// SetModified(false) has to follow SetDocumentPath, which raises the flag, and the undo history
// goes too because its actions belong to the emptied document.
void CztKernel::Empty() {
    CztDatabaseBeforeEmptyNotifier before;
    CztNotify(before);
    CztDatabase* database = GetDatabase();
    database->Empty();
    SetDocumentPath(CztString());
    database->SetModified(false);
    m_actions.Clear();
    CztDatabaseEmptiedNotifier emptied;
    CztNotify(emptied);
    CztSelectionChangeNotifier selection(CztSelectionChangeNotifier::kEmptied);
    CztNotify(selection);
}

void CztKernel::ClearMarkers() { GetDatabase()->GetMarkerDatabase().Clear(); }

void CztKernel::InitNewShot(CztShot* shot) {
    if (shot == nullptr) {
        return;
    }
    shot->SetPixelTypeCode(14);
    shot->SetThirdPixelTypeCode(10);
    shot->SetSecondPixelTypeCode(10);
}

// The kernel keeps no pointer to the new shot, so whoever receives it takes ownership.
CztShot* CztKernel::CreateShot() {
    auto* shot = new CztShot;
    InitNewShot(shot);
    return shot;
}

// The loaded notifier is sent only when the shot's image was located, so listeners can count on
// that.
bool CztKernel::OnShotLoaded(CztShot* shot, const CztString& path1, const CztString& path2,
                             const CztString& path3) {
    if (!LocateShotImage(shot, path1, path2, path3)) {
        return false;
    }
    CztDatabaseShotLoadedNotifier notifier(shot->m_nId);
    CztNotify(notifier);
    return true;
}

void CztKernel::DisplayMessage(int kind) {
    switch (kind) {
    case 0:
        Prompt(kMessageLaterVersion);
        break;
    case 1:
        Prompt(kMessageUnreadableVersion);
        break;
    case 2:
        Prompt(kMessageNoEqualization);
        break;
    default:
        break;
    }
}

bool CztKernel::LocateShotImage(CztShot* shot, const CztString& path1, const CztString& path2,
                                const CztString& path3) {
    if (shot == nullptr || m_pProjectIo == nullptr || !m_shotCheckFileFactory) {
        return false;
    }
    // The handler is lent to RelocateMissingFiles by reference and destroyed when this method
    // returns, so nothing may hold on to it beyond the call.
    std::unique_ptr<CztCheckFileHandler> handler = m_shotCheckFileFactory(*shot);
    if (!handler) {
        return false;
    }
    return m_pProjectIo->RelocateMissingFiles(*GetDatabase(), *handler, path1, path2, path3, 0, 1,
                                              CztString(u"IMAGES/") + shot->GetImagePath());
}

void CztKernel::DeleteUnusedTextureFiles() {
    CztDatabase* database = GetDatabase();
    // An unmodified document with a path is required so that the materials in memory match the
    // saved file; otherwise textures the file on disk still uses could be deleted.
    if (m_sDocumentPath.IsEmpty() || database->IsModified() || !m_fileTextureLookup) {
        return;
    }
    QStringList used;
    for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        CztString imagePath;
        if (m_fileTextureLookup(*it.Current(), imagePath)) {
            // Only the file name is kept, so a material that refers to a.png in any folder
            // protects a.png in the texture folder.
            used.append(QString::fromStdU16String(ZtSequenceFileName(imagePath).Text()));
        }
    }
    // With no names collected, every file would look unused, so nothing is deleted.
    if (used.isEmpty()) {
        return;
    }
    // For a document titled "set" in "C:/work/" this gives "C:/work/set_TX". No separator is
    // added, so the folder part must end with one.
    const QString folder = QString::fromStdU16String(
        (ZtPathFolder(m_sDocumentPath) + ZtPathFileTitle(m_sDocumentPath) + CztString(u"_TX")).Text());
    const QFileInfo folderInfo(folder);
    // isDir follows links, so a link is tested for separately; otherwise files would be deleted in
    // whatever folder it points to.
    if (folderInfo.isSymLink() || !folderInfo.isDir()) {
        return;
    }
    const QDir dir(folder);
    // The listing is not recursive, so subfolders and their contents stay.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        // Names compare exactly, case included; only regular files go, never through a link.
        if (!entry.isFile() || entry.isSymLink() || used.contains(entry.fileName(), Qt::CaseSensitive)) {
            continue;
        }
        // The result is ignored: a file that cannot be removed simply stays, and the loop goes on.
        QFile::remove(entry.absoluteFilePath());
    }
}

void CztKernel::SetWriterInfo(const CztString& name, int a, int b, int c, int d) {
    m_sApplicationName = name;
    m_versions[0] = a;
    m_versions[1] = b;
    m_versions[2] = c;
    m_versions[3] = d;
    // The database receives finished text, so the fields must be set before this call.
    GetDatabase()->SetWriterText(GetWriterText());
}

CztString CztKernel::GetWriterText() const {
    if (m_sApplicationName.IsEmpty()) {
        return CztString();
    }
    const int a = m_versions[0];
    const int b = m_versions[1];
    const int c = m_versions[2];
    const int d = m_versions[3];
    CztString text = m_sApplicationName;
    CztString part;
    if (a + b + c + d != 0) {
        text = text + part.Format(u" %d.%d", a, b);
    }
    if (c + d != 0) {
        text = text + part.Format(u".%d", c);
    }
    if (d != 0) {
        text = text + part.Format(u".%d", d);
    }
    return text;
}
