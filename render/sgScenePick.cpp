// Geometric picking: the scene chooses the candidate nodes, each node answers for itself.
#include "render/sgScene.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgManip.h"
#include "scenegraph/sgRuler.h"

#include <cstddef>
#include <vector>

namespace {

// The largest float: the start of the nearest-hit search.
constexpr double kFarthest = 3.4028234663852886e38;

} // namespace

// Decides from the node's dynamic type and the mode whether a pick asks it at all. The flag
// atPoint separates point picks from rectangle picks: modes 2, 3 and 9 to 11 narrow the point pick
// only, so in a rectangle they let through every node that got past the two show switches.
bool CsgScene::TakesPart(const CsgTransformed& node, const CsgDrawContext& context, unsigned mode,
                         bool atPoint) const {
    const bool isMesh = dynamic_cast<const CsgMesh*>(&node) != nullptr;
    const bool isManip = dynamic_cast<const CsgManip*>(&node) != nullptr;
    const bool isLocator = dynamic_cast<const CsgLocator*>(&node) != nullptr;
    // Meshes that are switched off drop out of both kinds of pick, whatever the mode.
    if (isMesh && !context.IsShowMeshes()) {
        return false;
    }
    // The locator switch is applied here for rectangles only. At a point it is left to the mode: 9
    // to 11 test it below, while 8 and the default let a locator through whatever the switch says.
    if (!atPoint && isLocator && !context.IsShowLocators()) {
        return false;
    }
    switch (mode) {
    case 1:
        return isManip;
    case 2:
        return !atPoint || node.TakesPickKind2();
    case 3:
        return !atPoint || node.TakesPickKind3();
    case 4:
    case 5:
    case 6:
        // Lines join the meshes at a point only; in a rectangle these three modes take meshes
        // alone, and lines have PickLinesInRect.
        return isMesh || (atPoint && dynamic_cast<const CsgLine*>(&node) != nullptr);
    case 7:
        return isMesh;
    case 8:
        return !isManip;
    case 9:
    case 10:
    case 11:
        return !atPoint || (isLocator && context.IsShowLocators());
    default:
        return true;
    }
}

// Works in two passes: every candidate that reports a hit is collected, then the hit nearest to
// the eye is chosen. The outputs entity, hitPoint and subElement are written only on success, so
// after false the caller still holds its old values. Mode 3 also keeps m_pHover in step with the
// result.
bool CsgScene::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                           const std::set<const CsgTransformed*>& excluded, CsgTransformed*& entity,
                           CztVect3<double>& hitPoint, int* subElement) {
    CztDatabase* database = GetDatabase();
    std::vector<CsgTransformed*> hits;
    std::vector<int> indices;
    std::vector<CztVect3<double>> points;
    // Without a database the hit list stays empty and control falls into the miss branch below, so
    // mode 3 clears the hover then too.
    if (database != nullptr) {
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            auto* node = dynamic_cast<CsgTransformed*>(it.Current());
            if (node == nullptr || !node->IsVisible() || excluded.count(node) != 0 ||
                !TakesPart(*node, context, mode, true)) {
                continue;
            }
            // A mesh first answers the cheap test whether the point can touch it at all.
            if (auto* mesh = dynamic_cast<CsgMesh*>(node);
                mesh != nullptr && !mesh->HitTest(point, context)) {
                continue;
            }
            CztVect3<double> hit{0.0, 0.0, 0.0};
            // The node gets pointers to fresh copies, so whatever it writes into kind or index
            // cannot leak into the question put to the next node. An index the node leaves alone
            // stays -1.
            unsigned kind = mode;
            int index = -1;
            if (node->PickAtPoint(point, context, hit, &kind, &index)) {
                // The three vectors run in parallel: entry i of each belongs to the same hit, so
                // they must be appended to together.
                hits.push_back(node);
                indices.push_back(index);
                points.push_back(hit);
            }
        }
    }
    if (hits.empty()) {
        // A miss in mode 3 must drop the old hover, or m_pHover would go on naming a node the
        // point has left.
        if (mode == 3) {
            m_pHover = nullptr;
        }
        return false;
    }
    // With no camera in the context the eye stays at the world origin and the distances are
    // measured from there.
    CztVect3<double> eye{0.0, 0.0, 0.0};
    if (const CsgCamera* camera = context.GetCamera()) {
        eye = camera->LocalToWorldPoint({0.0, 0.0, 0.0});
    }
    // Starting at 0 means that a hit is returned even if no distance compares below the starting
    // bound, as with a NaN coordinate.
    std::size_t kept = 0;
    double best = kFarthest;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double distance = CztVect3<double>::Length(points[i] - eye);
        // Strictly less, so among equally distant hits the first in entity order wins: distances
        // 5, 3, 3 keep index 1.
        if (distance < best) {
            best = distance;
            kept = i;
        }
    }
    hitPoint = points[kept];
    // The caller may pass null when it does not need the sub-element. Otherwise it receives -1 for
    // a node that named none.
    if (subElement != nullptr) {
        *subElement = indices[kept];
    }
    entity = hits[kept];
    if (mode == 3) {
        m_pHover = entity;
    }
    return true;
}

// Turns two optional nodes into the set that PickAtPoint expects. Null slots are skipped and the
// same node given twice counts once, so two nulls exclude nothing.
bool CsgScene::PickAtPointExcluding(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                                    unsigned mode, CsgTransformed* excluded1, CsgTransformed* excluded2,
                                    CsgTransformed*& entity, CztVect3<double>& hitPoint, int* subElement) {
    std::set<const CsgTransformed*> excluded;
    for (const CsgTransformed* node : {excluded1, excluded2}) {
        if (node != nullptr) {
            excluded.insert(node);
        }
    }
    return PickAtPoint(point, context, mode, excluded, entity, hitPoint, subElement);
}

// The walk shared by the rectangle picks: accept chooses the candidates, then each node decides
// whether the rectangle hits it. The collections entities and indices grow in step, one pair per
// entry, and are appended to without being cleared, so earlier content stays in front.
template <typename Accept>
bool CsgScene::PickInRectWhere(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                               CsgTransformed* excluded1, CsgTransformed* excluded2,
                               CztCollection<CsgTransformed*>& entities, PickIndices& indices,
                               Accept accept) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    bool hit = false;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgTransformed*>(it.Current());
        // The null test comes first, which also makes a null excluded1 or excluded2 harmless: by
        // then node is not null and cannot equal it.
        if (node == nullptr || node == excluded1 || node == excluded2 || !node->IsVisible() ||
            !accept(*node)) {
            continue;
        }
        CztCollection<int> reported;
        unsigned kind = mode;
        if (!node->PickInRect(rect, context, &kind, &reported)) {
            continue;
        }
        hit = true;
        // A node hit as a whole gives one pair with an empty index, and the loop below then has
        // nothing to do. A node that reports 4 and 7 gives two pairs, (node, 4) and (node, 7).
        if (reported.GetCount() == 0) {
            entities.Append(node);
            indices.Append(std::nullopt);
        }
        for (const int index : reported) {
            entities.Append(node);
            indices.Append(index);
        }
    }
    return hit;
}

// The general rectangle pick: the candidates come from TakesPart with atPoint false, so both the
// show switches and the mode have their say.
bool CsgScene::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                          CsgTransformed* excluded1, CsgTransformed* excluded2,
                          CztCollection<CsgTransformed*>& entities, PickIndices& indices) {
    return PickInRectWhere(rect, context, mode, excluded1, excluded2, entities, indices,
                           [&](const CsgTransformed& node) { return TakesPart(node, context, mode, false); });
}

// Goes by type alone and bypasses TakesPart, so mode does not filter the candidates here; it is
// only handed on to each camera.
bool CsgScene::PickCamerasInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                                 CsgTransformed* excluded1, CsgTransformed* excluded2,
                                 CztCollection<CsgTransformed*>& entities, PickIndices& indices) {
    return PickInRectWhere(
        rect, context, mode, excluded1, excluded2, entities, indices,
        [](const CsgTransformed& node) { return dynamic_cast<const CsgCamera*>(&node) != nullptr; });
}

// Lines have a road of their own because TakesPart refuses them in a rectangle in modes such as 4
// to 7.
bool CsgScene::PickLinesInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                               CsgTransformed* excluded1, CsgTransformed* excluded2,
                               CztCollection<CsgTransformed*>& entities, PickIndices& indices) {
    return PickInRectWhere(
        rect, context, mode, excluded1, excluded2, entities, indices,
        [](const CsgTransformed& node) { return dynamic_cast<const CsgLine*>(&node) != nullptr; });
}

bool CsgScene::PickRulersInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                                CsgTransformed* excluded1, CsgTransformed* excluded2,
                                CztCollection<CsgTransformed*>& entities, PickIndices& indices) {
    return PickInRectWhere(
        rect, context, mode, excluded1, excluded2, entities, indices,
        [](const CsgTransformed& node) { return dynamic_cast<const CsgRuler*>(&node) != nullptr; });
}

// Unlike PickAtPoint this compares no distances: it asks every accepted node and reports an id
// instead of a pointer. When nothing is hit, id keeps the caller's value.
template <typename Accept>
bool CsgScene::PickIdAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                             std::int32_t& id, Accept accept) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    bool hit = false;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgTransformed*>(it.Current());
        if (node == nullptr || !accept(*node)) {
            continue;
        }
        CztVect3<double> hitPoint{0.0, 0.0, 0.0};
        unsigned kind = mode;
        int index = -1;
        if (node->PickAtPoint(point, context, hitPoint, &kind, &index)) {
            // The walk goes on after a hit, so with several nodes under the point the last one in
            // entity order supplies the id.
            id = node->m_nId;
            hit = true;
        }
    }
    return hit;
}

bool CsgScene::PickLineAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                               std::int32_t& id) {
    // Lines and rulers share this one switch. While it is off the pick answers false before any
    // node is asked, and id is untouched.
    if (!context.IsShowLinesAndRulersCopy()) {
        return false;
    }
    return PickIdAtPoint(point, context, mode, id, [](const CsgTransformed& node) {
        return dynamic_cast<const CsgLine*>(&node) != nullptr;
    });
}

bool CsgScene::PickRulerAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                                std::int32_t& id) {
    if (!context.IsShowLinesAndRulersCopy()) {
        return false;
    }
    return PickIdAtPoint(point, context, mode, id, [](const CsgTransformed& node) {
        return dynamic_cast<const CsgRuler*>(&node) != nullptr;
    });
}

// Asks the cameras gathered by CollectCameras instead of walking the entities, and as in
// PickIdAtPoint the last camera hit supplies the id.
bool CsgScene::PickCameraUnder(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                               std::int32_t& id) {
    // Both conditions are needed: with cameras switched off, or with no camera material, no camera
    // can be picked and id stays as it was.
    if (!context.IsShowCameras() || GetCameraMaterial() == nullptr) {
        return false;
    }
    CztCollection<CsgCamera*> cameras;
    CollectCameras(cameras);
    bool hit = false;
    for (CsgCamera* camera : cameras) {
        CztVect3<double> hitPoint{0.0, 0.0, 0.0};
        unsigned kind = mode;
        int index = -1;
        if (camera->PickAtPoint(point, context, hitPoint, &kind, &index)) {
            id = camera->m_nId;
            hit = true;
        }
    }
    return hit;
}
