/*
 * Turns the group's stored ids into elements by asking the database on each call, keeping no
 * pointers itself.
 */
#include "database/elements/ztMappingGroup.h"

#include "database/core/ztDatabase.h"

CztEntity* CztMappingGroup::FindEntity(CztDatabase& database) const {
    return m_nEntityId != -1 ? database.GetEntity(m_nEntityId) : nullptr;
}

CztMaterial* CztMappingGroup::FindMaterial(CztDatabase& database) const {
    return m_nMaterialId != -1 ? database.GetMaterial(m_nMaterialId) : nullptr;
}
