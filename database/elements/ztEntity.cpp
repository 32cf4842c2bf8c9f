/*
 * Keeps an entity's properties in two separate lists, one indexed by data id and one searched by
 * name or position. Only the named list is deleted with the entity, so a property in the other
 * must be freed elsewhere.
 */
#include "database/elements/ztEntity.h"

#include "database/elements/ztProperty.h"

CztEntity::~CztEntity() {
    for (CztProperty* property : m_namedProperties) {
        delete property;
    }
}

// The id is ignored: position alone decides it, so the third property appended answers to
// 15000002.
void CztEntity::AppendProperty(std::int32_t /*dataId*/, CztProperty* property) {
    m_dataIdProperties.push_back(property);
}

CztProperty* CztEntity::GetPropertyByDataId(std::int32_t dataId) const {
    // Compared unsigned: ids below the first one wrap past the end.
    const auto index = static_cast<std::uint32_t>(dataId) - static_cast<std::uint32_t>(kFirstPropertyDataId);
    return index < m_dataIdProperties.size() ? m_dataIdProperties[index] : nullptr;
}

void CztEntity::AddNamedProperty(CztProperty* property, bool persistent) {
    if (!property) {
        return;
    }
    property->m_bPersistent = persistent;
    m_namedProperties.push_back(property);
}

// Linear search; among equal names the first added wins.
CztProperty* CztEntity::FindPropertyByName(const CztString& name) const {
    for (CztProperty* property : m_namedProperties) {
        if (property->m_sName == name) {
            return property;
        }
    }
    return nullptr;
}

CztProperty* CztEntity::GetNamedProperty(int index) const {
    if (index < 0 || index >= GetNamedPropertyCount()) {
        return nullptr;
    }
    return m_namedProperties[static_cast<std::size_t>(index)];
}
