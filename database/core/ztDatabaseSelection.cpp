// The selections of CztDatabase.
#include "database/core/ztDatabase.h"

#include <algorithm>

// The kind computed from the id picks the one list to search, so an id is never looked for among
// other kinds. Using find instead of indexing keeps the method const and adds no empty list.
bool CztDatabase::IsSelected(std::int32_t id) const {
    const auto list = m_selections.find(ZtElementKind(id));
    return list != m_selections.end() &&
           std::find(list->second.begin(), list->second.end(), id) != list->second.end();
}

bool CztDatabase::HasSelection(int kind) const {
    const auto list = m_selections.find(kind);
    return list != m_selections.end() && !list->second.empty();
}

CztDequeIterator<int> CztDatabase::GetSelection(int kind) {
    // Indexing creates an empty list for a kind that has none yet, so the iterator gets a list in
    // either case.
    return CztDequeIterator<int>(&m_selections[kind]);
}

CztDequeIterator<int> CztDatabase::GetLastSelection() { return GetSelection(m_nLastSelectedKind); }

void CztDatabase::Select(std::int32_t id) {
    const int kind = ZtElementKind(id);
    m_nLastSelectedKind = kind;
    std::deque<int>& list = m_selections[kind];
    // The id is already the sole selection of its kind: the stamp and the modified state stay as
    // they are, though the last selected kind has been updated above.
    if (list.size() == 1 && list.front() == id) {
        return;
    }
    list.assign(1, id);
    m_nSelectionStamp = NextStamp();
    if (kind == kKindEntity) {
        // One pass over the whole map sets the flag of the new element and drops those of the
        // elements selected before.
        for (const auto& [entityId, entity] : m_entities.GetMap()) {
            entity->SetSelected(entityId == id);
        }
    } else if (kind == kKindMaterial) {
        for (const auto& [materialId, material] : m_materials.GetMap()) {
            material->SetSelected(materialId == id);
        }
    }
    SetModified(true);
}

void CztDatabase::AddToSelection(std::int32_t id) {
    const int kind = ZtElementKind(id);
    m_nLastSelectedKind = kind;
    std::deque<int>& list = m_selections[kind];
    if (std::find(list.begin(), list.end(), id) != list.end()) {
        return;
    }
    // The newest id goes to the front: selecting 5 and then adding 7 of the same kind leaves 7, 5.
    list.push_front(id);
    m_nSelectionStamp = NextStamp();
    SetSelectedFlag(id, true);
    SetModified(true);
}

void CztDatabase::Deselect(std::int32_t id) {
    std::deque<int>& list = m_selections[ZtElementKind(id)];
    // The call moves the kept ids forward and returns their new end; if that is still the list's
    // end, the id was not selected and nothing has changed.
    const auto end = std::remove(list.begin(), list.end(), id);
    if (end == list.end()) {
        return;
    }
    list.erase(end, list.end());
    m_nSelectionStamp = NextStamp();
    SetSelectedFlag(id, false);
    SetModified(true);
}

void CztDatabase::ClearSelection(int kind) {
    std::deque<int>& list = m_selections[kind];
    if (!list.empty()) {
        list.clear();
        m_nSelectionStamp = NextStamp();
        SetModified(true);
    }
    // The flags are cleared also when the list was empty, so they cannot stay out of step.
    if (kind == kKindEntity) {
        for (const auto& [entityId, entity] : m_entities.GetMap()) {
            entity->SetSelected(false);
        }
    } else if (kind == kKindMaterial) {
        for (const auto& [materialId, material] : m_materials.GetMap()) {
            material->SetSelected(false);
        }
    }
    // After this reset GetLastSelection asks for the list of kind 0 until Select or AddToSelection
    // records a kind again.
    if (kind == m_nLastSelectedKind) {
        m_nLastSelectedKind = 0;
    }
}

void CztDatabase::SetSelectedFlag(std::int32_t id, bool selected) {
    const int kind = ZtElementKind(id);
    if (kind == kKindEntity) {
        // GetCached is read only after Seek has succeeded for this id, so an id without an element
        // is passed over.
        if (m_entities.Seek(id)) {
            m_entities.GetCached()->SetSelected(selected);
        }
    } else if (kind == kKindMaterial) {
        if (m_materials.Seek(id)) {
            m_materials.GetCached()->SetSelected(selected);
        }
    }
}
