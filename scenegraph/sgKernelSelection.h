#pragma once

#include "database/core/ztDatabase.h"

#include <vector>

// The database's selected entities and materials in selection order, skipping ids that name
// nothing; empty without a database. The property rows read and edit these.
inline std::vector<CztEntity*> CsgSelectedEntities(CztDatabase* database) {
    std::vector<CztEntity*> entities;
    if (database) {
        for (CztDequeIterator<int> it = database->GetSelection(kKindEntity); !it.IsDone(); it.Next()) {
            if (CztEntity* entity = database->GetEntity(it.Current())) {
                entities.push_back(entity);
            }
        }
    }
    return entities;
}

inline std::vector<CztMaterial*> CsgSelectedMaterials(CztDatabase* database) {
    std::vector<CztMaterial*> materials;
    if (database) {
        for (CztDequeIterator<int> it = database->GetSelection(kKindMaterial); !it.IsDone(); it.Next()) {
            if (CztMaterial* material = database->GetMaterial(it.Current())) {
                materials.push_back(material);
            }
        }
    }
    return materials;
}
