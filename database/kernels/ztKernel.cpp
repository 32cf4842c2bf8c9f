#include "database/kernels/ztKernel.h"

#include <set>

namespace {

// The limit the manager is built with is replaced at once; the document object lowers it again.
constexpr int kInitialUndoLimit = 20;
constexpr int kUndoLimit = 1000000;
constexpr int kRefreshAll = 31;

// The named element of an id for the kinds the kernel renames; null for others and missing ones.
CztElementNamed* FindNamed(CztDatabase& database, std::int32_t id, bool readable) {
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
    m_actions.SetContext(static_cast<CztActionHandler*>(this));
}

CztKernel::~CztKernel() = default;

void CztKernel::RegisterCommands() { RegisterIds(1000000, 1000001, 1000002, 1000008, 1000009, 1000014); }

bool CztKernel::CanRenameElement(std::int32_t) { return true; }

bool CztKernel::AcceptElementName(std::int32_t, const CztString&) { return true; }

void CztKernel::SetActionContext(CztActionHandler* context) { m_actions.SetContext(context); }

void CztKernel::SetUndoLimit(int count) { m_actions.SetLimit(count); }

void CztKernel::ClearUndoHistory() { m_actions.Clear(); }

void CztKernel::UndoSteps(int count) {
    m_bUndoing = true;
    for (int i = 0; i < count; ++i) {
        m_actions.UndoGroup(0, false);
    }
    m_bUndoing = false;
}

void CztKernel::RedoSteps(int count) {
    m_bRedoing = true;
    for (int i = 0; i < count; ++i) {
        m_actions.Redo();
    }
    m_bRedoing = false;
}

void CztKernel::FillSelectionSnapshot(CztSelectionChangeNotifier& notifier, bool after) {
    CztDatabase* database = GetDatabase();
    const int kind = database->GetLastSelectedKind();
    (after ? notifier.m_nKindAfter : notifier.m_nKindBefore) = kind;
    std::set<std::int32_t>& ids = after ? notifier.m_after : notifier.m_before;
    for (CztDequeIterator<int> it = database->GetLastSelection(); !it.IsDone(); it.Next()) {
        ids.insert(it.Current());
    }
}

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

void CztKernel::ClearSelection(int kind, bool notify) {
    if (notify) {
        ChangeSelection(CztSelectionChangeNotifier::kKindCleared,
                        [&] { GetDatabase()->ClearSelection(kind); });
    } else {
        GetDatabase()->ClearSelection(kind);
    }
}

bool CztKernel::IsSelected(std::int32_t id) const { return GetDatabase()->IsSelected(id); }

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
        names.ReleaseName(element->m_sName);
        newName = names.MakeUniqueName(name);
    }
    element->m_sName = newName;
    RefreshWidgets(kElementNameId, kRefreshAll);
    CztElementRenamedNotifier notifier(id);
    CztNotify(notifier);
}
