/*
 * Marks the material and the mesh of a mapping group as stale; one that is not found, or has
 * another type, is skipped.
 */
#include "scenegraph/material/sgMappingGroup.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/mesh/sgMesh.h"

void CsgMappingGroup::Invalidate(CztDatabase& database) {
    if (auto* material = dynamic_cast<CsgMaterial*>(FindMaterial(database))) {
        material->SetNeedsRefresh(true);
    }
    if (auto* mesh = dynamic_cast<CsgMesh*>(FindEntity(database))) {
        mesh->MarkGeometryChanged();
    }
}
