/*
 * Brings materials, textures, meshes, lines, rulers, reference systems and mapping groups from a
 * document into the database. Entities are made through the ZtDocumentScene interface and held by
 * unique_ptr until the database accepts them. The import context carries state between the steps:
 * materials fill materialIds, scene objects or ZtNumberOldMeshes fill objectIds, and
 * ZtImportMappingGroups reads both, so it has to come after them. Textures wait in the context
 * until ZtAddLoadedTextures. A false result with a reason stops the load; incomplete optional data
 * is mostly skipped with true.
 */
#include "docio/ztImportScene.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztMonoCalibrationManip.h"
#include "database/elements/ztProperty.h"
#include "database/elements/ztXreference.h"
#include "docio/ztDocumentScene.h"
#include "docio/ztLoadProject.h"
#include "docio/ztRelocateFiles.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztFileWatcher.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace {

constexpr int kShotKind = 1;
constexpr int kEntityKind = 4;
constexpr int kLocatorKind = 5;
constexpr int kManipulatorKind = 6;
constexpr int kPanoramaDocumentKind = 5;
constexpr double kRadians = std::numbers::pi / 180.0;
// Compact meshes named without a folder live here, relative to the project.
constexpr const char16_t* kXrefFolder = u"2.1.0/XREF/";
// Deeper nesting of scene objects than this is no model anyone made: refuse it rather than recurse.
constexpr int kMaxObjectDepth = 256;
// The file-updated code that tells a compact mesh's data file was found.
constexpr int kCompactMeshFileCode = 99;

bool IsFinite(const CztVect3<double>& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A part is taken whole or not at all: one component that is infinite or not a number drops all
// three. The test follows the scaling, so a product that overflows is dropped too.
template <typename Component>
std::optional<CztVect3<double>> PartOf(const Component* component, double scale = 1.0) {
    if (component == nullptr) {
        return std::nullopt;
    }
    const CztVect3<double> value{component->GetX() * scale, component->GetY() * scale,
                                 component->GetZ() * scale};
    if (!IsFinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The counter shifts a document's serial to the number the locator has in this load.
std::int32_t LocatorId(std::uint32_t serial, std::uint32_t counter) {
    return static_cast<std::int32_t>(ZtDocumentElementId(kLocatorKind, serial, counter));
}

// The entity id a document's "i" names, unless that id is taken (then a new one, -1).
std::int32_t ObjectIdToUse(CztDatabase& database, std::uint32_t serial) {
    // The counter is 0 here, so an entity keeps the number it has in the document as long as that
    // is free.
    const auto id = static_cast<std::int32_t>(ZtDocumentElementId(kEntityKind, serial, 0));
    return database.GetEntity(id) == nullptr ? id : -1;
}

// Adds the node (owned by the caller until it is in) under the id or a new one.
bool AddNode(CztDatabase& database, std::unique_ptr<CztEntity>& node, std::int32_t id, std::string& reason) {
    // A negative id asks the database to choose one. After success the caller's unique_ptr is
    // empty, so a caller that still needs the node must keep a raw pointer from before the call.
    const bool added =
        id >= 0 ? database.AddEntityWithId(node.get(), id, true) : database.AddEntity(node.get(), true) >= 0;
    if (!added) {
        reason = "no id left for a scene node";
        return false;
    }
    (void)node.release(); // the database owns it now
    return true;
}

// Missing vertices and points that are not finite are left out, so the result can be shorter than
// the vertex count and callers have to test its size.
std::vector<CztVect3<double>> PointsOf(const CztmlLine& line) {
    std::vector<CztVect3<double>> points;
    for (int i = 0; i < line.GetVertexCount(); ++i) {
        const CztmlVertex* vertex = line.GetVertex(i);
        if (vertex == nullptr) {
            continue;
        }
        const CztVect3<double> point{vertex->GetX(), vertex->GetY(), vertex->GetZ()};
        // A point that is not a number cannot be drawn or measured.
        if (IsFinite(point)) {
            points.push_back(point);
        }
    }
    return points;
}

// The type of each child decides the type of the property. Children that match none of the four
// value types, such as nested objects, are passed over.
void ImportProperties(const CztmlSceneObject& object, CztEntity& node) {
    for (int i = 0; i < object.GetChildCount(); ++i) {
        const CxmlElement* child = object.GetChild(i);
        if (const auto* value = dynamic_cast<const CztmlBooleanValue*>(child)) {
            auto* property = new CztBoolProperty(CztString(value->GetName()));
            property->m_bValue = value->GetValue();
            node.AddNamedProperty(property, true);
        } else if (const auto* value = dynamic_cast<const CztmlIntegerValue*>(child)) {
            auto* property = new CztIntProperty(CztString(value->GetName()));
            property->m_nValue = value->GetValue();
            node.AddNamedProperty(property, true);
        } else if (const auto* value = dynamic_cast<const CztmlRealValue*>(child)) {
            auto* property = new CztDoubleProperty(CztString(value->GetName()));
            property->m_dValue = value->GetValue();
            node.AddNamedProperty(property, true);
        } else if (const auto* value = dynamic_cast<const CztmlStringValue*>(child)) {
            auto* property = new CztStringProperty(CztString(value->GetName()));
            property->m_sValue = CztString(value->GetValue());
            node.AddNamedProperty(property, true);
        }
    }
}

// The material a document serial names through the load's map; null for none.
CztMaterial* MappedMaterial(CztDatabase& database, const CztSceneImportContext& context,
                            std::uint32_t serial) {
    // Null has two causes: the serial is not in the map, or the database holds no material under
    // the mapped id.
    const auto it = context.materialIds.find(serial);
    return it != context.materialIds.end() ? database.GetMaterial(it->second) : nullptr;
}

bool ImportMaterialGroups(CztDatabase& database, const CztmlMesh& mesh, CztEntity& node,
                          CztSceneImportContext& context, std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    const int faceCount = scene.FaceCount(node);
    // Neither case is an error: a node without a face count, or a database without a material
    // manager, has nothing to assign groups to.
    if (faceCount < 0 || !scene.HasMaterialManager(database)) {
        return true;
    }
    for (int i = 0; i < mesh.GetMaterialGroupCount(); ++i) {
        const CztmlMaterialGroup* element = mesh.GetMaterialGroup(i);
        if (element == nullptr) {
            continue;
        }
        CztMaterial* material = MappedMaterial(database, context, element->GetMaterial());
        // The group is made even when the material is unknown, so its faces are still grouped;
        // mode 0 then marks it as having no material.
        CztMappingGroup* group = scene.CreateMappingGroup(database, node, material, CztString(), reason);
        if (group == nullptr) {
            return false;
        }
        group->SetMode(material != nullptr ? 2 : 0);
        if (material != nullptr) {
            // The test follows the cast to float, because the float is what the group stores. A
            // zero, negative or non-finite aspect falls back to the ratio 1.
            const auto aspect = static_cast<float>(scene.TextureAspect(*material));
            group->SetRatio(std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f);
        }
        // Face numbers count from 1; others name no face.
        for (const int number : element->GetFaces()) {
            // With 12 faces, number 12 goes to index 11, while 0 and 13 are ignored.
            if (number >= 1 && number <= faceCount) {
                scene.AssignFace(node, number - 1, *group);
            }
        }
    }
    return true;
}

// A leaf scene object's node, named and placed as the object says, under the object's id.
bool AddObjectNode(CztDatabase& database, const CztmlSceneObject& object, std::unique_ptr<CztEntity>& node,
                   const char* what, std::string& reason) {
    // Name and transform are set before the node is added, so a node that cannot take its
    // transform does not enter the database and is freed by the caller's unique_ptr.
    node->m_sName = CztString(object.GetName());
    if (!ZtDocumentScene().ApplyTransform(*node, ZtTransformPartsFromDocument(object.GetTransform(0)))) {
        reason = std::string(what) + " cannot take its transform";
        return false;
    }
    return AddNode(database, node, ObjectIdToUse(database, object.GetIndex()), reason);
}

bool ImportPolyline(CztDatabase& database, const CztmlSceneObject& object, std::string& reason) {
    const std::vector<CztVect3<double>> points = PointsOf(*object.GetLine());
    // A line needs two points. One that has fewer after PointsOf has dropped the unusable ones is
    // skipped without an error.
    if (points.size() < 2) {
        return true;
    }
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::unique_ptr<CztEntity> line(scene.MakeLine(points, reason));
    if (line == nullptr) {
        return false;
    }
    return AddObjectNode(database, object, line, "a polyline", reason);
}

bool ImportSceneObject(CztDatabase& database, const CztmlSceneObject& object, CztEntity* parent,
                       CztSceneImportContext& context, int depth, std::string& reason) {
    // Top-level objects start at depth 0, so 257 levels pass and the next one fails the load.
    if (depth > kMaxObjectDepth) {
        reason = "its scene objects nest too deep";
        return false;
    }
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    const CztmlMesh* mesh = object.GetMesh();
    std::unique_ptr<CztEntity> made;
    if (mesh != nullptr) {
        // An empty mesh is skipped together with everything below it, since the children are read
        // further down.
        if (mesh->GetFaceCount() == 0) {
            return true;
        }
        made.reset(scene.MakeMesh(database, *mesh, reason));
    } else {
        made.reset(scene.MakeGroup(reason));
    }
    if (made == nullptr) {
        return false;
    }
    made->m_sName = CztString(object.GetName());
    // AddNode empties made, so the raw pointer is taken first; the later steps work on a node the
    // database already owns.
    CztEntity* node = made.get();
    // Under the new-id rule the database numbers the object; otherwise the document's number is
    // kept if it is free.
    const std::int32_t id =
        context.rules->m_bNewSceneObjectIds ? -1 : ObjectIdToUse(database, object.GetIndex());
    if (!AddNode(database, made, id, reason)) {
        return false;
    }
    // The id stored is the one the node really got, which differs from the document's when that
    // was taken; mapping groups find the mesh through this entry. Under the new-id rule nothing is
    // recorded here, and ZtNumberOldMeshes can fill the same map by ordinal.
    if (!context.rules->m_bNewSceneObjectIds) {
        context.objectIds[object.GetIndex()] = node->m_nId;
    }
    // A failure from here on returns false but does not take the node out of the database again.
    // Without a parent the node is left where AddNode put it.
    if (parent != nullptr && !scene.SetParent(*node, parent)) {
        reason = "a scene object cannot join its parent";
        return false;
    }
    if (mesh != nullptr && !ImportMaterialGroups(database, *mesh, *node, context, reason)) {
        return false;
    }
    ImportProperties(object, *node);
    if (!scene.ApplyTransform(*node, ZtTransformPartsFromDocument(object.GetTransform(0)))) {
        reason = "a scene object cannot take its transform";
        return false;
    }
    // Lines are imported for the children of a group as well, but recursion needs a mesh, so a
    // group ends the descent.
    for (int i = 0; i < object.GetSceneObjectCount(); ++i) {
        const CztmlSceneObject* child = object.GetSceneObject(i);
        if (child == nullptr) {
            continue;
        }
        if (child->GetLine() != nullptr && !ImportPolyline(database, *child, reason)) {
            return false;
        }
        // Only the children of a mesh are read.
        if (mesh != nullptr && !ImportSceneObject(database, *child, node, context, depth + 1, reason)) {
            return false;
        }
    }
    return true;
}

// The compact mesh of the object; false when no cross-reference holds its data (skipped) or it
// cannot be made (reason set). The found target path goes to target.
bool ImportCompactMesh(CztDatabase& database, const CztmlSceneObject& object, CztString& target,
                       std::string& reason) {
    const CztmlCompactMesh& element = *object.GetCompactMesh();
    const CztString xrefId(element.GetXrefId());
    CztSceneCompactMesh data;
    // The first cross-reference with the wanted id wins, even when its target is empty.
    for (auto it = database.GetXreferences(); !it.IsDone(); it.Next()) {
        if (it.Current()->GetReferenceId() == xrefId) {
            target = it.Current()->GetUrl();
            data.xrefId = it.Current()->m_nId;
            break;
        }
    }
    // Reason is left alone here, because ZtImportSceneObjects tells a skipped mesh from a failed
    // one by whether reason is empty. It must therefore be empty when this function is called.
    if (target.IsEmpty()) {
        return false;
    }
    data.quality = static_cast<std::int32_t>(element.GetQuality());
    data.keptText = CztString(element.GetB());
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::unique_ptr<CztEntity> mesh(scene.MakeCompactMesh(data, reason));
    if (mesh == nullptr) {
        return false;
    }
    return AddObjectNode(database, object, mesh, "a compact mesh", reason);
}

void LocateCompactMeshFile(CztDatabase& database, const CztSceneImportContext& context,
                           const CztString& target) {
    // The data file is expected next to the document, in a folder that carries the document's
    // title.
    const CztString& path = context.documentPath;
    // The file's whole name: without its extension it would never be the file the reference names.
    const CztString expected =
        ZtJoinPath(ZtJoinPath(ZtPathFolder(path), ZtPathFileTitle(path)), ZtSequenceFileName(target));
    CztZTMLCheckFileHandler handler(expected, 0, 0);
    handler.SetReferenceKind(3);
    // A bare file name gets the cross-reference folder in front; a target that already contains a
    // slash is used as it is.
    const CztString storageKey = target.Find(CztString(u"/")) < 0 ? CztString(kXrefFolder) + target : target;
    CztString found;
    // Listeners are told only when the file was found. A file that stays missing is no error, and
    // the compact mesh node is in the database either way.
    if (ZtRelocateMissingFiles(database, handler, context.slashPath, context.rootPath, expected, &found, true,
                               storageKey, ZtGetApplicationFolder())) {
        CztFileUpdatedNotifier notifier;
        notifier.GetPaths().insert(found);
        notifier.SetCode(kCompactMeshFileCode);
        CztNotify(notifier);
    }
}

bool ImportRuler(CztDatabase& database, const CztmlRuler& element, std::string& reason) {
    std::vector<CztVect3<double>> points;
    for (int i = 0; i < element.GetVertexCount(); ++i) {
        const CztmlVertex* vertex = element.GetVertex(i);
        if (vertex != nullptr) {
            points.push_back({vertex->GetX(), vertex->GetY(), vertex->GetZ()});
        }
    }
    // Missing vertices were dropped before this count, so four entries with one missing pass as
    // three points.
    if (points.size() != 2 && points.size() != 3) {
        reason = "a ruler has " + std::to_string(points.size()) + " points";
        return false;
    }
    // Unlike a polyline, a ruler does not drop a bad point, as the remaining ones would measure
    // something else.
    for (const CztVect3<double>& point : points) {
        if (!IsFinite(point)) {
            reason = "a ruler point is not a number";
            return false;
        }
    }
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::unique_ptr<CztEntity> ruler(scene.MakeRuler(points, reason));
    if (ruler == nullptr) {
        return false;
    }
    ruler->m_sName = CztString(element.GetName());
    // The transform is optional for a ruler. It is applied before the node is added, so a ruler
    // that refuses it is freed and not left in the database.
    if (const CztmlTransform* transform = element.GetTransform();
        transform != nullptr && !scene.ApplyTransform(*ruler, ZtTransformPartsFromDocument(*transform))) {
        reason = "a ruler cannot take its transform";
        return false;
    }
    return AddNode(database, ruler, -1, reason);
}

// Compares serials as the document stores them, without the locator counter. The first match wins,
// and null means the document lists no such locator.
const CztmlLocator* DocumentLocator(const CztmlProject& project, std::uint32_t serial) {
    for (int i = 0; i < project.GetLocatorCount(); ++i) {
        const CztmlLocator* element = project.GetLocator(i);
        if (element != nullptr && element->GetIndex() == serial) {
            return element;
        }
    }
    return nullptr;
}

// When there is no position the point is left untouched, so its value counts only after a true
// result.
bool FirstPosition(const CztmlLocator& element, CztVect3<double>& point) {
    const CztmlPosition* position = element.GetPositionCount() > 0 ? element.GetPosition(0) : nullptr;
    if (position == nullptr) {
        return false;
    }
    point = {position->GetX(), position->GetY(), position->GetZ()};
    return true;
}

bool ImportWorldSpace(CztDatabase& database, const CztmlReferenceSystem& element,
                      const CztSceneImportContext& context, std::string& reason) {
    const std::uint32_t k = context.locatorCounter;
    // Serial 0 stands for no locator on an axis. It has to become -1 before the shift, or it would
    // turn into a valid-looking id.
    auto axisId = [k](std::uint32_t n) {
        return n == 0 ? -1 : LocatorId(n, k);
    };
    CztSceneWorldSpace space;
    space.origin = LocatorId(element.GetL0(), k);
    space.defined = true;
    for (int axis = 0; axis < 2; ++axis) {
        const CztmlReferenceAxis* reference = element.GetReferenceAxis(axis);
        // A missing axis marks the space as undefined but does not end the loop, so the other axis
        // is still recorded.
        if (reference == nullptr) {
            space.defined = false;
            continue;
        }
        space.axisIds[axis][0] = axisId(reference->GetL1());
        space.axisIds[axis][1] = axisId(reference->GetL2());
        space.axisIds[axis][2] = axisId(reference->GetL3());
        // Directions other than 1 to 3 are ignored and the default of the space stays.
        if (reference->GetAxis() >= 1 && reference->GetAxis() <= 3) {
            space.axisDirections[axis] = reference->GetAxis();
        }
    }
    if (const CztmlReferenceDistance* distance = element.GetReferenceDistance()) {
        space.distance = distance->GetDistance();
        space.hasReferencePair = true;
        const CztmlProject& project = *context.project;
        // The length is measured only when both serials are set and both locators have a position
        // in the document; otherwise it keeps its default. The ids of the pair are stored in
        // either case.
        if (project.GetLocatorCount() > 1 && distance->GetL1() != 0 && distance->GetL2() != 0) {
            const CztmlLocator* first = DocumentLocator(project, distance->GetL1());
            const CztmlLocator* second = DocumentLocator(project, distance->GetL2());
            CztVect3<double> a;
            CztVect3<double> b;
            if (first != nullptr && second != nullptr && FirstPosition(*first, a) &&
                FirstPosition(*second, b)) {
                // The distance is taken between the stored positions: (0, 0, 0) and (3, 4, 0) give
                // 5.
                const double length = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                                (a.z - b.z) * (a.z - b.z));
                // Points too far apart for a double leave the length unmeasured.
                space.measuredLength = std::isfinite(length) ? length : 0.0;
            }
        }
        space.distanceIds[0] = LocatorId(distance->GetL1(), k);
        space.distanceIds[1] = LocatorId(distance->GetL2(), k);
    }
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    // The result depends on reason being empty beforehand: with a null node, any text in it counts
    // as a failure, and none as a space that is simply left out.
    std::unique_ptr<CztEntity> node(scene.MakeWorldSpace(space, reason));
    if (node == nullptr) {
        // Without a reason the world space failed its own test and is dropped.
        return reason.empty();
    }
    node->m_sName = CztString(element.GetName());
    return AddNode(database, node, -1, reason);
}

bool ImportManipulator(CztDatabase& database, const CztmlReferenceSystem& element, bool numbered,
                       const CztSceneImportContext& context, bool& made, std::string& reason) {
    // The return value only reports errors, so made is what tells the caller whether a manipulator
    // exists.
    made = false;
    bool x = false;
    bool pair = false;
    bool y = false;
    bool z = false;
    for (int i = 0; i < element.GetReferenceAxisCount(); ++i) {
        const CztmlReferenceAxis* reference = element.GetReferenceAxis(i);
        if (reference == nullptr) {
            continue;
        }
        switch (reference->GetAxis()) {
        case 1:
            // The second X axis is the pair of points.
            if (x) {
                pair = true;
            }
            x = true;
            break;
        case 2:
            y = true;
            break;
        case 3:
            z = true;
            break;
        default:
            break;
        }
    }
    // Two X axes, a Y and a Z are needed, in any order: axes 1, 2, 1, 3 make a manipulator, while
    // 1, 2, 3 make none and still return true.
    if (!(x && pair && y && z)) {
        return true;
    }
    auto manipulator = std::make_unique<CztMonoCalibrationManip>();
    manipulator->m_sName = CztString(element.GetName());
    // A numbered element keeps its document index, shifted by the manipulator counter; any other
    // gets a number from the database.
    const bool added = numbered ? database.AddMonoCalibrationManipWithId(
                                      manipulator.get(),
                                      static_cast<std::int32_t>(ZtDocumentElementId(
                                          kManipulatorKind, element.GetIndex(), context.manipulatorCounter)),
                                      true)
                                : database.AddMonoCalibrationManip(manipulator.get(), true) >= 0;
    if (!added) {
        reason = "a calibration manipulator cannot be added";
        return false;
    }
    (void)manipulator.release(); // the database owns it now
    made = true;
    return true;
}

// The locators of the ids, given kind 0, with their positions; false when one is missing.
bool CalibrationPoints(CztDatabase& database, const std::vector<std::int32_t>& ids,
                       CztCalibElement& element) {
    // All locators are looked up before one is changed. If an id is missing, no locator has lost
    // its kind and the element has received no points.
    std::vector<CztLocator*> locators;
    for (const std::int32_t id : ids) {
        CztLocator* locator = database.GetLocator(id);
        if (locator == nullptr) {
            return false;
        }
        locators.push_back(locator);
    }
    for (CztLocator* locator : locators) {
        locator->m_nKind = 0;
        element.AddId(locator->m_nId);
        element.AddPoint(locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]);
    }
    return true;
}

bool ImportCalibrationTriedron(CztDatabase& database, const CztmlReferenceSystem& element,
                               const CztSceneImportContext& context, std::string& reason) {
    const std::uint32_t k = context.locatorCounter;
    // Too few axes, a missing axis or a missing locator leave the system without a triedron, and
    // the load goes on. These early returns also skip the change of the document kind at the end.
    if (element.GetReferenceAxisCount() < 3) {
        return true;
    }
    // The origin comes first, followed by the L1 end of each of the three axes. Here the ids are
    // real locators of the database, not places in a list as in ZtImportCalibrationSystem.
    std::vector<std::int32_t> ids{LocatorId(element.GetL0(), k)};
    for (int axis = 0; axis < 3; ++axis) {
        const CztmlReferenceAxis* reference = element.GetReferenceAxis(axis);
        if (reference == nullptr) {
            return true;
        }
        ids.push_back(LocatorId(reference->GetL1(), k));
    }
    auto triedron = std::make_unique<CztCalibTriedron>();
    if (!CalibrationPoints(database, ids, *triedron)) {
        return true;
    }
    if (const CztmlReferenceDistance* distance = element.GetReferenceDistance()) {
        triedron->m_dDistance = distance->GetDistance();
    }
    // The unique_ptr gives the triedron up only after the database has accepted it, and frees it
    // when no id is left.
    if (database.AddCalibElement(triedron.get(), true) < 0) {
        reason = "no id left for a calibration element";
        return false;
    }
    (void)triedron.release(); // the database owns it now
    // Axes after the third become edges. One that lacks an entry or a locator is skipped, and
    // those after it are still tried.
    for (int i = 3; i < element.GetReferenceAxisCount(); ++i) {
        const CztmlReferenceAxis* reference = element.GetReferenceAxis(i);
        if (reference == nullptr) {
            continue;
        }
        auto edge = std::make_unique<CztCalibEdge>();
        if (!CalibrationPoints(database, {LocatorId(reference->GetL1(), k), LocatorId(reference->GetL2(), k)},
                               *edge)) {
            continue;
        }
        // An axis outside 1 to 3 leaves the edge at its constructed value.
        if (reference->GetAxis() >= 1 && reference->GetAxis() <= 3) {
            edge->m_nAxis = reference->GetAxis();
        }
        if (database.AddCalibElement(edge.get(), true) < 0) {
            reason = "no id left for a calibration element";
            return false;
        }
        (void)edge.release(); // the database owns it now
    }
    // Reached only when the triedron is in and no edge was refused, so an incomplete system does
    // not change the document kind.
    if (context.project->GetCalibrationSystemCount() > 0 && context.rules->m_bCalibrationSystemsMakeKind5) {
        database.SetDocumentKind(kPanoramaDocumentKind);
    }
    return true;
}

} // namespace

CztSceneImportContext::CztSceneImportContext() = default;
// Defined here, where CztEntity is a complete type, because destroying the unique_ptrs in textures
// needs its full definition.
CztSceneImportContext::~CztSceneImportContext() = default;

// Parts are independent: one that is missing or not finite stays empty while the others are kept.
// Only the rotation and the rotation axis are converted from degrees, so 180 becomes about 3.1416;
// pivots and scaling pass unchanged.
CztSceneTransformParts ZtTransformPartsFromDocument(const CztmlTransform& element) {
    CztSceneTransformParts parts;
    parts.translation = PartOf(element.GetTranslation());
    parts.rotation = PartOf(element.GetRotation(), kRadians);
    parts.scaling = PartOf(element.GetScaling());
    parts.scalingPivot = PartOf(element.GetScalingPivot());
    parts.scalingPivotCompensation = PartOf(element.GetScalingCompensation());
    parts.rotationPivot = PartOf(element.GetRotationPivot());
    parts.rotationPivotCompensation = PartOf(element.GetRotationCompensation());
    parts.rotationAxis = PartOf(element.GetRotationAxis(), kRadians);
    return parts;
}

bool ZtImportMaterial(CztDatabase& database, const CztmlMaterial& element, bool numbered,
                      CztSceneImportContext& context, std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    CztSceneMaterial data;
    const double alpha = element.GetAlpha();
    // Alpha is opacity and is turned round: 0.25 gives a transparency of 0.75. An alpha that is
    // not finite gives 0, a fully opaque material.
    data.transparency = std::isfinite(alpha) ? 1.0 - alpha : 0.0;
    if (const CztmlColor* colour = element.GetColor()) {
        data.hasColour = true;
        data.colour[0] = colour->GetRed();
        data.colour[1] = colour->GetGreen();
        data.colour[2] = colour->GetBlue();
    }
    std::unique_ptr<CztMaterial> material(scene.MakeMaterial(data, reason));
    if (material == nullptr) {
        return false;
    }
    material->m_sName = CztString(element.GetName());
    if (const CztmlTextureMap* map = element.GetTextureMap()) {
        std::vector<CztShot*> sources;
        // The source shots are resolved only under scope -1 and when the project has shots of its
        // own, as the serials refer to that project's shots.
        if (!map->GetShots().empty() && context.scope == -1 && context.project->GetShotCount() > 0) {
            for (const int serial : map->GetShots()) {
                CztShot* shot = database.GetShot(static_cast<std::int32_t>(
                    ZtDocumentElementId(kShotKind, static_cast<std::uint32_t>(serial), context.shotCounter)));
                // One unknown shot empties the whole list, so the texture is made from all of its
                // shots or from none.
                if (shot == nullptr) {
                    sources.clear();
                    break;
                }
                sources.push_back(shot);
            }
        }
        std::unique_ptr<CztEntity> texture(scene.MakeTexture(*material, sources, reason));
        if (texture == nullptr) {
            return false;
        }
        // Found or not, the material keeps its texture; a map without a file has nothing to look for.
        if (!map->GetImage().empty()) {
            CztTextureCheckFileHandler handler(texture.get());
            ZtRelocateMissingFiles(database, handler, context.slashPath, context.rootPath,
                                   CztString(map->GetImage()), nullptr, true, CztString(),
                                   ZtGetApplicationFolder());
        }
        // The texture is not yet an entity of the database; the context owns it until
        // ZtAddLoadedTextures runs.
        context.textures.push_back(std::move(texture));
    }
    if (database.AddMaterial(material.get(), true) < 0) {
        reason = "no id left for a material";
        return false;
    }
    CztMaterial* added = material.release();
    // Only a numbered material can be looked up later by its serial. If a serial comes twice, the
    // later material replaces the earlier entry.
    if (numbered) {
        context.materialIds[element.GetIndex()] = added->m_nId;
    }
    return true;
}

bool ZtAddLoadedTextures(CztDatabase& database, CztSceneImportContext& context, std::string& reason) {
    for (std::unique_ptr<CztEntity>& texture : context.textures) {
        // AddNode empties each pointer it succeeds with. After a failure part way, the entries
        // already added are null, and a second call skips them.
        if (texture != nullptr && !AddNode(database, texture, -1, reason)) {
            return false;
        }
    }
    context.textures.clear();
    return true;
}

bool ZtImportReferenceSystem(CztDatabase& database, const CztmlReferenceSystem& element, bool first,
                             bool numbered, CztSceneImportContext& context, std::string& reason) {
    // Only the first reference system defines the world space, while every one passed in may give
    // a manipulator.
    if (first && !ImportWorldSpace(database, element, context, reason)) {
        return false;
    }
    bool made = false;
    if (!ImportManipulator(database, element, numbered, context, made, reason)) {
        return false;
    }
    // The triedron depends on two things: a manipulator was made from this element, and the
    // element carries this exact name.
    if (made && element.GetName() == u"CalibSystem") {
        return ImportCalibrationTriedron(database, element, context, reason);
    }
    return true;
}

bool ZtImportSceneObjects(CztDatabase& database, CztSceneImportContext& context, std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    const CztmlProject& project = *context.project;
    // The scene gets the map from serials to material ids before a mesh is made, so the materials
    // have to be imported first.
    scene.SetMaterialIds(database, {context.materialIds.begin(), context.materialIds.end()});
    for (int i = 0; i < project.GetSceneObjectCount(); ++i) {
        const CztmlSceneObject* object = project.GetSceneObject(i);
        if (object == nullptr) {
            reason = "a scene object entry is missing";
            return false;
        }
        // The request to stop is looked at before each object. The flag is set back to true,
        // otherwise the next load would stop at once. Objects already imported stay in the
        // database.
        if (!database.GetContinueLoading()) {
            database.SetContinueLoading(true);
            reason = "stopped by the user";
            return false;
        }
        if (object->GetLine() != nullptr && !ImportPolyline(database, *object, reason)) {
            return false;
        }
        // An object at the top level needs a mesh to become a scene node, and goes under the
        // context's group; objects without one become group nodes only below a mesh.
        if (object->GetMesh() != nullptr &&
            !ImportSceneObject(database, *object, context.group, context, 0, reason)) {
            return false;
        }
        if (context.rules->m_bCompactMeshesFromXref && object->GetCompactMesh() != nullptr) {
            CztString target;
            // False alone is no failure. Without a reason the mesh had no cross-reference and is
            // left out; with one the load ends.
            if (ImportCompactMesh(database, *object, target, reason)) {
                LocateCompactMeshFile(database, context, target);
            } else if (!reason.empty()) {
                return false;
            }
        }
    }
    for (int i = 0; i < project.GetRulerCount(); ++i) {
        const CztmlRuler* ruler = project.GetRuler(i);
        if (ruler == nullptr) {
            reason = "a ruler entry is missing";
            return false;
        }
        if (!ImportRuler(database, *ruler, reason)) {
            return false;
        }
    }
    return true;
}

// Gives the leaf meshes the numbers 1, 2, 3 and so on, in the order the database lists its
// entities, for documents whose face groups name meshes by that order. Groups, lines and meshes
// with children take no number. It must run after the scene objects are in and before
// ZtImportMappingGroups looks the numbers up.
void ZtNumberOldMeshes(CztDatabase& database, CztSceneImportContext& context) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::uint32_t ordinal = 0;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity& node = *it.Current();
        if (scene.KindOf(node) == CztSceneNodeKind::kMesh && scene.ChildCount(node) == 0) {
            context.objectIds[++ordinal] = node.m_nId;
        }
    }
}

bool ZtImportMappingGroups(CztDatabase& database, CztSceneImportContext& context, std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    const CztmlProject& project = *context.project;
    if (project.GetMappingGroupCount() == 0 || !scene.HasMaterialManager(database)) {
        return true;
    }
    for (int i = 0; i < project.GetMappingGroupCount(); ++i) {
        const CztmlMappingGroup* element = project.GetMappingGroup(i);
        if (element == nullptr) {
            reason = "a mapping group entry is missing";
            return false;
        }
        // Serial 0 means no material and is not looked up. A serial missing from the map has the
        // same result.
        CztMaterial* material =
            element->GetMaterial() != 0 ? MappedMaterial(database, context, element->GetMaterial()) : nullptr;
        // Each face group gets a mapping group of its own, so an element that covers three meshes
        // makes three, all with the same material and settings.
        for (int j = 0; j < element->GetFaceGroupCount(); ++j) {
            const CztmlFaceGroup* faces = element->GetFaceGroup(j);
            if (faces == nullptr || faces->GetFaces().empty()) {
                continue;
            }
            const auto object = context.objectIds.find(faces->GetObject());
            CztEntity* mesh =
                object != context.objectIds.end() ? database.GetEntity(object->second) : nullptr;
            // An object that cannot be found is given the count -1, so it is skipped in the same
            // way as a node without faces.
            const int faceCount = mesh != nullptr ? scene.FaceCount(*mesh) : -1;
            if (faceCount < 0) {
                continue;
            }
            CztMappingGroup* group = scene.CreateMappingGroup(database, *mesh, material, CztString(), reason);
            if (group == nullptr) {
                return false;
            }
            // A zero scale, or one no float holds, has no meaning: the defaults stay then.
            const auto u = static_cast<float>(element->GetDv());
            // A zero divisor gives infinity or not a number, which the isfinite test below keeps
            // out of the group.
            const auto v = static_cast<float>(element->GetDu() / element->GetDv());
            if (std::isfinite(u) && u != 0.0f) {
                group->SetScale(u);
            }
            if (std::isfinite(v) && v != 0.0f) {
                group->SetRatio(v);
            }
            // An empty name leaves the group with the name it was created with.
            if (!element->GetName().empty()) {
                group->m_sName = CztString(element->GetName());
            }
            // The S flag comes first and gives mode 1 with or without a material; otherwise the
            // modes are the same as in ImportMaterialGroups.
            group->SetMode(element->GetS() ? 1 : (material != nullptr ? 2 : 0));
            // The listed numbers ascend; the faces are walked once and each takes the next number.
            const std::vector<int>& numbers = faces->GetFaces();
            std::size_t next = 0;
            // With numbers 2, 2, 5 and six faces, face 2 takes the first entry, the repeated 2 is
            // skipped at face 3, and face 5 takes the last. Numbers below 1 are skipped and those
            // above the face count are not reached. A number that follows a larger one is lost, so
            // the ascending order matters.
            for (int face = 1; face <= faceCount && next < numbers.size(); ++face) {
                while (next < numbers.size() && numbers[next] < face) {
                    ++next;
                }
                if (next < numbers.size() && numbers[next] == face) {
                    scene.AssignFace(*mesh, face - 1, *group);
                    ++next;
                }
            }
        }
    }
    return true;
}

void ZtRemoveDefaultMaterials(CztDatabase& database) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    // The ids are collected first and removed afterwards, so the list of materials does not change
    // while it is being walked.
    std::vector<std::int32_t> removed;
    for (auto it = database.GetMaterials(); !it.IsDone(); it.Next()) {
        CztMaterial& material = *it.Current();
        CztSceneMaterial data;
        std::string reason;
        // A copy is lowered for the comparison, so the material's own name keeps its case. A name
        // such as Default Material 2 matches.
        CztString name = material.m_sName;
        // The name alone is not enough: a material the scene itself reports as the default is
        // kept, and so is one it cannot describe.
        if (scene.DescribeMaterial(material, data, reason) && !data.isDefault &&
            name.MakeLower().Find(CztString(u"default material")) >= 0) {
            removed.push_back(material.m_nId);
        }
    }
    for (const std::int32_t id : removed) {
        // Faces name mapping groups, not materials: it is the groups that lose the material.
        for (auto it = database.GetMappingGroups(); !it.IsDone(); it.Next()) {
            // Groups are set to -1, no material, before the material is deleted, so none keeps the
            // id of one that is gone.
            if (it.Current()->GetMaterialId() == id) {
                it.Current()->SetMaterialId(-1);
            }
        }
        // RemoveMaterial hands the material back, and it is destroyed here.
        delete database.RemoveMaterial(id, true);
    }
}
