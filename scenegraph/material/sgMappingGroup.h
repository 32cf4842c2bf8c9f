#pragma once

#include "database/elements/ztMappingGroup.h"

#include <cstdint>

class CztDatabase;

// The faces of one mesh node that use one material. The scale U and V are the base's scale and
// ratio; the document's state "s" is its mode (2 for a group made with a material).
class CsgMappingGroup : public CztMappingGroup {
public:
    CsgMappingGroup() = default;
    CsgMappingGroup(std::int32_t materialId, std::int32_t meshId) {
        SetMaterialId(materialId);
        SetEntityId(meshId);
    }
    CsgMappingGroup(const CsgMappingGroup&) = default;
    CsgMappingGroup& operator=(const CsgMappingGroup&) = delete;

    // Flags the material for a refresh and the mesh's geometry as changed, so that both draw the
    // group's faces anew.
    void Invalidate(CztDatabase& database);
};
