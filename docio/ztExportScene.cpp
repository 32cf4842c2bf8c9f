/*
 * Writes a database's world spaces, materials, mapping groups and scene nodes as child elements
 * under the root of a document. ZtExportWorldSpaces and ZtExportSceneContent walk the database and
 * hand each entry to one export function, which reads it through the shared ZtDocumentScene()
 * interface and adds its element. A failure travels up as false or null, mostly with a text in
 * reason, and whatever was added before it stays in the root. Locators are named by the point ids
 * that ZtLocatorPointId finds, and most ids are cut to their low 24 bits on the way out. Exporting
 * a material can also change the database, because its texture is saved to disk, marked as saved
 * and, unless a plain copy is made, pointed at the new file.
 */
#include "docio/ztExportScene.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMaterial.h"
#include "database/elements/ztProperty.h"
#include "database/elements/ztXreference.h"
#include "docio/docioLog.h"
#include "docio/ztDocumentNumbers.h"
#include "docio/ztDocumentScene.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPICTSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztPNMSaver.h"
#include "imagefile/savers/ztTGASaver.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <memory>
#include <vector>

namespace {

// Keeps the low 24 bits of an id, so 0x01000005 becomes 5.
constexpr std::uint32_t kSerialMask = 0x00FFFFFF;

// The cast to unsigned comes first, so a negative id has a defined result too: -1 gives 16777215,
// which looks like a valid serial. Callers that may hold -1 therefore have to test for it before
// calling.
std::uint32_t SerialOf(std::int32_t id) { return static_cast<std::uint32_t>(id) & kSerialMask; }

// A null component is accepted and reported as false, so callers can pass the result of an Add
// call straight in without testing it first.
template <typename Component>
bool SetComponent(Component* component, const CztVect3<double>& value) {
    if (component == nullptr) {
        return false;
    }
    component->SetX(value.x);
    component->SetY(value.y);
    component->SetZ(value.z);
    return true;
}

// The element's type is tested again for each point. An element that is neither a line nor a ruler
// fails at the first point, but an empty point list succeeds for any element. On failure the
// vertices added so far remain.
bool AddVertices(CztmlElement& element, const std::vector<CztVect3<double>>& points) {
    for (const CztVect3<double>& point : points) {
        CztmlVertex* vertex = nullptr;
        if (auto* line = dynamic_cast<CztmlLine*>(&element)) {
            vertex = line->AddVertex();
        } else if (auto* ruler = dynamic_cast<CztmlRuler*>(&element)) {
            vertex = ruler->AddVertex();
        }
        if (vertex == nullptr) {
            return false;
        }
        vertex->SetX(point.x);
        vertex->SetY(point.y);
        vertex->SetZ(point.z);
    }
    return true;
}

// One file-name component made of a database name: separators and control characters become "_".
CztString FileComponent(const CztString& name) {
    std::u16string text = name.Text();
    for (char16_t& c : text) {
        if (c == u'/' || c == u'\\' || c < 0x20) {
            c = u'_';
        }
    }
    // An empty name would leave a bare extension as the file name, and "." and ".." are path steps
    // rather than names, so all three become "_".
    if (text.empty() || text == u"." || text == u"..") {
        text = u"_";
    }
    return CztString(text);
}

// Adds one typed value element for each persistent bool, int, double or string property, in the
// node's own order. A property of another type adds nothing.
void ExportProperties(CztmlSceneObject& element, const CztEntity& node) {
    for (int i = 0; i < node.GetNamedPropertyCount(); ++i) {
        const CztProperty* property = node.GetNamedProperty(i);
        if (property == nullptr || !property->m_bPersistent) {
            continue;
        }
        if (const auto* value = dynamic_cast<const CztBoolProperty*>(property)) {
            auto* child = new CztmlBooleanValue;
            child->SetName(value->m_sName.Text());
            child->SetValue(value->m_bValue);
            element.AddChild(child);
        } else if (const auto* value = dynamic_cast<const CztIntProperty*>(property)) {
            auto* child = new CztmlIntegerValue;
            child->SetName(value->m_sName.Text());
            child->SetValue(value->m_nValue);
            element.AddChild(child);
        } else if (const auto* value = dynamic_cast<const CztDoubleProperty*>(property)) {
            auto* child = new CztmlRealValue;
            child->SetName(value->m_sName.Text());
            child->SetValue(value->m_dValue);
            element.AddChild(child);
        } else if (const auto* value = dynamic_cast<const CztStringProperty*>(property)) {
            auto* child = new CztmlStringValue;
            child->SetName(value->m_sName.Text());
            child->SetValue(value->m_sValue.Text());
            element.AddChild(child);
        }
    }
}

// A given parent takes precedence, and root is read only when parent is null. That is why
// ExportSceneObject may pass a null root while it descends; at least one of the two must be set.
CztmlSceneObject* NewSceneObject(CztmlProject* root, CztmlSceneObject* parent, const CztEntity& node) {
    CztmlSceneObject* element = parent != nullptr ? parent->AddSceneObject() : root->AddSceneObject();
    if (element != nullptr) {
        element->SetIndex(SerialOf(node.m_nId));
        element->SetName(node.m_sName.Text());
    }
    return element;
}

// A group or mesh node and its child groups, recursively; other nodes write nothing.
bool ExportSceneObject(CztmlProject* root, CztmlSceneObject* parent, CztEntity& node, int exportMask,
                       int depth, std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    // A node of another kind counts as success, so a group with mixed children is still written
    // and the walk goes on to the next child.
    const CztSceneNodeKind kind = scene.KindOf(node);
    if (kind != CztSceneNodeKind::kGroup && kind != CztSceneNodeKind::kMesh) {
        return true;
    }
    // The top node has depth 0, so 257 nested levels are written and the next one is refused. The
    // limit bounds the recursion, which would also run on without end if a node were its own
    // descendant.
    if (depth > 256) {
        reason = "its scene objects nest too deep";
        return false;
    }
    CztmlSceneObject* element = NewSceneObject(root, parent, node);
    if (element == nullptr) {
        reason = "a scene object element cannot be made";
        return false;
    }
    ExportProperties(*element, node);
    if (!exportNodeTransform(*element, node)) {
        reason = "a scene object's transform cannot be written";
        return false;
    }
    // A mesh without flag 1 still gets its element, properties, transform and children; only the
    // geometry is left out. ZtMappedMeshSerials tests the same flag, so mapping groups refer by
    // serial only to meshes that pass here.
    if (kind == CztSceneNodeKind::kMesh && node.GetFlag(1)) {
        CztmlMesh* mesh = element->AddMesh();
        if (mesh == nullptr ||
            !scene.WriteMesh(node, *mesh, (exportMask & 0x20) != 0, (exportMask & 0x10) != 0)) {
            reason = "a mesh cannot be written";
            return false;
        }
    }
    for (int i = 0; i < scene.ChildCount(node); ++i) {
        CztEntity* child = scene.GetChild(node, i);
        // The child goes under this element, so the root is passed as null. A failure at any depth
        // ends the whole walk and keeps the reason set where it happened.
        if (child != nullptr && !ExportSceneObject(nullptr, element, *child, exportMask, depth + 1, reason)) {
            return false;
        }
    }
    return true;
}

// The points are read before the element is added, so an unreadable ruler leaves nothing in the
// root. A failure after that leaves the partly filled element behind.
bool ExportRuler(CztmlProject& root, CztEntity& node, std::string& reason) {
    std::vector<CztVect3<double>> points;
    if (!ZtDocumentScene().GetPoints(node, points)) {
        reason = "a ruler's points cannot be read";
        return false;
    }
    CztmlRuler* ruler = root.AddRuler();
    if (ruler == nullptr) {
        reason = "a ruler element cannot be made";
        return false;
    }
    ruler->SetName(node.m_sName.Text());
    if (!exportNodeTransform(*ruler, node) || !AddVertices(*ruler, points)) {
        reason = "a ruler cannot be written";
        return false;
    }
    return true;
}

bool ExportFreeCamera(CztmlProject& root, const CztSceneCamera& camera, std::string& reason) {
    CztmlCameraFrame* frame = root.AddCameraFrame();
    CztmlTranslation* translation = frame != nullptr ? frame->AddTranslation() : nullptr;
    CztmlRotation* rotation = frame != nullptr ? frame->AddRotation() : nullptr;
    // If the frame could not be made, both components are null and this test fails, so frame is
    // never dereferenced as null below.
    if (!SetComponent(translation, camera.position) ||
        !SetComponent(rotation, ZtWrittenDegrees(camera.rotation))) {
        reason = "a camera element cannot be made";
        return false;
    }
    frame->SetName(camera.name.Text());
    frame->SetFovX(camera.fieldOfView);
    return true;
}

// A line becomes a scene object directly under the root, with its index, name and transform, and
// the vertices go into a line element inside it.
bool ExportLine(CztmlProject& root, CztEntity& node, std::string& reason) {
    std::vector<CztVect3<double>> points;
    if (!ZtDocumentScene().GetPoints(node, points)) {
        reason = "a polyline's points cannot be read";
        return false;
    }
    if (points.size() < 2) {
        // The load ignores such lines too, so leaving it out keeps the document's meaning.
        qCWarning(lcDocio, "Polyline %s has fewer than two points and is not saved",
                  node.m_sName.ToUtf8().c_str());
        return true;
    }
    CztmlSceneObject* element = NewSceneObject(&root, nullptr, node);
    if (element == nullptr || !exportNodeTransform(*element, node)) {
        reason = "a polyline element cannot be made";
        return false;
    }
    CztmlLine* line = element->AddLine();
    if (line == nullptr || !AddVertices(*line, points)) {
        reason = "a polyline element cannot be made";
        return false;
    }
    return true;
}

bool ExportCompactMesh(CztmlProject& root, CztEntity& node, CztDatabase& database, std::string& reason) {
    CztSceneCompactMesh data;
    if (!ZtDocumentScene().GetCompactMesh(node, data)) {
        reason = "a compact mesh cannot be read";
        return false;
    }
    // The document names the cross-reference by its reference id text, not by the database id, so
    // the entry has to be looked up. This happens before any element is added, and a mesh without
    // an entry adds nothing.
    const CztXreference* xref = database.GetXreference(data.xrefId);
    if (xref == nullptr) {
        reason = "a compact mesh names no cross-reference";
        return false;
    }
    CztmlSceneObject* element = NewSceneObject(&root, nullptr, node);
    CztmlCompactMesh* mesh = element != nullptr ? element->AddCompactMesh() : nullptr;
    // A null mesh covers a failed scene object as well, so element is known to be valid when its
    // transform is written below.
    if (mesh == nullptr) {
        reason = "a compact mesh element cannot be made";
        return false;
    }
    mesh->SetXrefId(xref->GetReferenceId().Text());
    mesh->SetQuality(static_cast<std::uint32_t>(data.quality));
    mesh->SetB(data.keptText.Text());
    if (!exportNodeTransform(*element, node)) {
        reason = "a compact mesh's transform cannot be written";
        return false;
    }
    return true;
}

} // namespace

// The folder depends only on the document's path, so all textures of one document go to the same
// place.
CztString ZtTextureFolder(const CztTextureExport& textures) {
    return ZtJoinPath(ZtPathFolder(textures.documentPath),
                      ZtPathFileTitle(textures.documentPath) + CztString(u"_TX"));
}

// Returns the path of the texture's file, whether just written or reused. An empty string means
// there is no image, the format is unknown or saving failed; exportMaterial then falls back to the
// texture's existing path.
CztString writeTextureFile(const CztString& folder, const CztString& name, CztEntity& texture,
                           int imageFormat) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    CztSceneTexture data;
    const CztString base = ZtJoinPath(folder, FileComponent(name));
    CztImage* image = scene.GetTextureImage(texture);
    if (image == nullptr) {
        return CztString();
    }
    std::unique_ptr<CztImageSaver> saver;
    CztString extension;
    // The pixel type decides before the requested format does: a CztRGBA32 image is written as
    // .hdr whatever imageFormat says.
    if (dynamic_cast<const CztImageT<CztRGBA32>*>(image) != nullptr) {
        saver = std::make_unique<CztHDRSaver>();
        extension = CztString(u".hdr");
    } else {
        switch (imageFormat) {
        case 1:
            saver = std::make_unique<CztJPGSaver>();
            extension = CztString(u".jpg");
            break;
        case 2:
            saver = std::make_unique<CztPNGSaver>();
            extension = CztString(u".png");
            break;
        case 3:
            saver = std::make_unique<CztPNMSaver>();
            extension = CztString(u".pnm");
            break;
        case 4:
            saver = std::make_unique<CztTGASaver>();
            extension = CztString(u".tga");
            break;
        case 5:
            saver = std::make_unique<CztTIFFSaver>();
            extension = CztString(u".tif");
            break;
        case 6:
            saver = std::make_unique<CztPICTSaver>();
            extension = CztString(u".pic");
            break;
        // A format outside 1 to 6 writes nothing. An image already given the .hdr saver does not
        // come this way.
        default:
            return CztString();
        }
    }
    CztString path = base + extension;
    // The file is reused only if the texture is marked as saved and this exact path can be read.
    // After a change of format the extension differs, so a texture saved as .jpg is written again
    // when .png is asked for.
    if (scene.DescribeTexture(texture, data) && data.saved && ZtFileIsReadable(path)) {
        return path;
    }
    // A folder that cannot be made shows in the saver's failure.
    ZtMakeFolders(folder);
    if (!saver->Save(image, path)) {
        return CztString();
    }
    // Marked only after a successful save, so a failed one is tried again at the next export.
    scene.SetTextureSaved(texture);
    return path;
}

// Only scene objects and rulers can carry a transform; any other element gives false. The eight
// parts are made in order and the first failure stops the rest. Rotation and rotation axis go
// through ZtWrittenDegrees, the others are written as they are.
bool exportNodeTransform(CztmlElement& element, const CztEntity& node) {
    CztSceneTransform value;
    if (!ZtDocumentScene().GetTransform(node, value)) {
        return false;
    }
    CztmlTransform* transform = nullptr;
    if (auto* object = dynamic_cast<CztmlSceneObject*>(&element)) {
        transform = object->AddTransform();
    } else if (auto* ruler = dynamic_cast<CztmlRuler*>(&element)) {
        transform = ruler->AddTransform();
    }
    if (transform == nullptr) {
        return false;
    }
    // All eight are made; those at their defaults are left out when written.
    return SetComponent(transform->AddTranslation(), value.translation) &&
           SetComponent(transform->AddRotation(), ZtWrittenDegrees(value.rotation)) &&
           SetComponent(transform->AddScaling(), value.scaling) &&
           SetComponent(transform->AddScalingPivot(), value.scalingPivot) &&
           SetComponent(transform->AddScalingCompensation(), value.scalingPivotCompensation) &&
           SetComponent(transform->AddRotationPivot(), value.rotationPivot) &&
           SetComponent(transform->AddRotationCompensation(), value.rotationPivotCompensation) &&
           SetComponent(transform->AddRotationAxis(), ZtWrittenDegrees(value.rotationAxis));
}

// Accepts either a point id or the id of a locator's node and returns the point id. For a locator
// node 12 with point 7, both 7 and 12 lead to 7. It scans the entities on each call and takes the
// first match; -1 means none was found.
std::int32_t ZtLocatorPointId(CztDatabase& database, std::int32_t locatorId) {
    // A negative id is turned away at once, as it could otherwise match a locator whose own point
    // id is negative.
    if (locatorId < 0) {
        return -1;
    }
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        if (scene.KindOf(*it.Current()) != CztSceneNodeKind::kLocator) {
            continue;
        }
        const std::int32_t point = scene.GetLocatorPointId(*it.Current());
        // The window names a point by its node once the scene is built, a document by the point.
        if (point == locatorId || (it.Current()->m_nId == locatorId && point >= 0)) {
            return point;
        }
    }
    return -1;
}

// Null means the space cannot be read or an element cannot be made, and the caller stops the
// export. A locator that cannot be resolved is not such a failure: the element is returned with
// what it holds by then.
CztmlReferenceSystem* exportWorldSpace(CztmlProject& root, CztEntity& space, CztDatabase& database) {
    CztSceneWorldSpace data;
    if (!ZtDocumentScene().GetWorldSpace(space, data)) {
        return nullptr;
    }
    CztmlReferenceSystem* element = root.AddReferenceSystem();
    if (element == nullptr) {
        return nullptr;
    }
    // The root receives the whole id, while the element's index is cut to 24 bits: for 0x01000005
    // the root gets 16777221 and the index 5. Each exported space sets the root's value anew.
    root.SetWorldSpaceId(static_cast<std::uint32_t>(space.m_nId));
    element->SetIndex(SerialOf(space.m_nId));
    element->SetName(space.m_sName.Text());
    if (data.defined) {
        // Without an origin the element keeps only its index and name; neither axes nor the
        // distance are added.
        const std::int32_t origin = ZtLocatorPointId(database, data.origin);
        if (origin < 0) {
            return element;
        }
        element->SetL0(SerialOf(origin));
        for (int axis = 0; axis < 2; ++axis) {
            CztmlReferenceAxis* reference = element->AddReferenceAxis();
            if (reference == nullptr) {
                return nullptr;
            }
            const int direction = data.axisDirections[axis];
            // Directions 1 and 2 are kept and every other value is written as 3, so 0 also becomes
            // 3.
            reference->SetAxis(direction == 1 || direction == 2 ? direction : 3);
            // The three ids are collected first, so an axis element receives all of its locators
            // or none of them.
            std::uint32_t ids[3] = {};
            for (int k = 0; k < 3; ++k) {
                const std::int32_t id = ZtLocatorPointId(database, data.axisIds[axis][k]);
                if (id < 0) {
                    return element;
                }
                ids[k] = SerialOf(id);
            }
            reference->SetL1(ids[0]);
            reference->SetL2(ids[1]);
            reference->SetL3(ids[2]);
        }
    }
    if (data.hasReferencePair) {
        CztmlReferenceDistance* distance = element->AddReferenceDistance();
        if (distance == nullptr) {
            return nullptr;
        }
        // The length is set before the two locators are looked up, so it stays in the element even
        // when one of them cannot be resolved.
        distance->SetDistance(data.distance);
        const std::int32_t first = ZtLocatorPointId(database, data.distanceIds[0]);
        const std::int32_t second = ZtLocatorPointId(database, data.distanceIds[1]);
        if (first < 0 || second < 0) {
            return element;
        }
        distance->SetL1(SerialOf(first));
        distance->SetL2(SerialOf(second));
    }
    return element;
}

// Writes either a texture map or a plain colour, never both. On null the reason is set here or
// left to DescribeMaterial, and an element already added stays in the root.
CztmlMaterial* exportMaterial(CztmlProject& root, CztMaterial& material, const CztTextureExport& textures,
                              std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    CztSceneMaterial data;
    if (!scene.DescribeMaterial(material, data, reason)) {
        return nullptr;
    }
    CztmlMaterial* element = root.AddMaterial();
    if (element == nullptr) {
        reason = "a material element cannot be made";
        return nullptr;
    }
    element->SetIndex(SerialOf(material.m_nId));
    element->SetName(material.m_sName.Text());
    // A transparency of 0.25 gives the candidate 0.75, which ZtValueReadingBack checks against the
    // load's own formula, since 1 - (1 - t) need not return exactly t in floating point. The
    // default material gets no alpha.
    if (!data.isDefault) {
        // The load keeps 1 - "a": the "a" written is one that gives the transparency back.
        element->SetAlpha(ZtValueReadingBack(data.transparency, 1.0 - data.transparency,
                                             [](double alpha) { return 1.0 - alpha; }));
    }
    // The default material skips this branch even when it has a texture, and so ends up with the
    // fixed grey below.
    if (data.texture != nullptr && !data.isDefault) {
        CztSceneTexture texture;
        CztmlTextureMap* map = element->AddTextureMap();
        if (map == nullptr || !scene.DescribeTexture(*data.texture, texture)) {
            reason = "a material's texture cannot be written";
            return nullptr;
        }
        const CztString folder = ZtTextureFolder(textures);
        const CztString file =
            writeTextureFile(folder, material.m_sName, *data.texture, textures.imageFormat);
        // Without a written file the texture keeps naming the one it came from.
        const CztString target = file.IsEmpty() ? texture.path : file;
        map->SetImage(ZtMakeRelativePath(target, textures.documentPath).Text());
        // A plain copy must leave the database as it is, so the texture is pointed at the new file
        // only for other saves. When nothing was written, the old path is kept in either case.
        if (!file.IsEmpty() && !textures.plainCopy) {
            scene.SetTexturePath(*data.texture, file);
        }
        // Source shots are named by serial, like the other references in the document.
        for (const std::int32_t shot : texture.sourceShots) {
            map->AddShot(static_cast<int>(SerialOf(shot)));
        }
        return element;
    }
    CztmlColor* colour = element->AddColor();
    if (colour == nullptr) {
        reason = "a material's colour cannot be written";
        return nullptr;
    }
    // The default material is written as 128, 128, 128, whatever colour the scene reports for it.
    const std::uint8_t grey = 128;
    colour->SetRed(data.isDefault ? grey : data.colour[0]);
    colour->SetGreen(data.isDefault ? grey : data.colour[1]);
    colour->SetBlue(data.isDefault ? grey : data.colour[2]);
    return element;
}

// Maps a mesh's full node id to the serial written as its scene object's index. exportMappingGroup
// looks its mesh up here.
std::map<std::int32_t, std::uint32_t> ZtMappedMeshSerials(CztDatabase& database) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    std::map<std::int32_t, std::uint32_t> serials;
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity& node = *it.Current();
        // Meshes with children too: their groups would name no object otherwise and be lost on load.
        if (node.GetFlag(1) && scene.KindOf(node) == CztSceneNodeKind::kMesh) {
            serials[node.m_nId] = SerialOf(node.m_nId);
        }
    }
    return serials;
}

// Null has two meanings. A group without a mesh or without faces returns null and leaves reason
// untouched, which means there is nothing to write; a real failure also sets reason. Callers must
// pass an empty reason to tell them apart.
CztmlMappingGroup* exportMappingGroup(CztmlProject& root, CztMappingGroup& group, CztDatabase& database,
                                      const std::map<std::int32_t, std::uint32_t>& serials,
                                      std::string& reason) {
    CztEntity* mesh = group.FindEntity(database);
    const std::vector<int> faces =
        mesh != nullptr ? ZtDocumentScene().FacesOfMappingGroup(*mesh, group.m_nId) : std::vector<int>();
    if (faces.empty()) {
        return nullptr;
    }
    CztmlMappingGroup* element = root.AddMappingGroup();
    CztmlFaceGroup* faceGroup = element != nullptr ? element->AddFaceGroup() : nullptr;
    if (faceGroup == nullptr) {
        reason = "a mapping group element cannot be made";
        return nullptr;
    }
    // The ratio stretches only the first value: scale 2 with ratio 1.5 gives 3 for Du and 2 for
    // Dv. Both factors are widened before the multiplication, so the product is formed in double
    // precision.
    element->SetDu(static_cast<double>(group.GetScale()) * static_cast<double>(group.GetRatio()));
    element->SetDv(static_cast<double>(group.GetScale()));
    element->SetS(group.GetMode() == 1);
    // Without this test, -1 would be written as serial 16777215; a group with no material leaves
    // the attribute unset instead.
    if (group.GetMaterialId() != -1) {
        element->SetMaterial(SerialOf(group.GetMaterialId()));
    }
    element->SetName(group.m_sName.Text());
    const auto serial = serials.find(group.GetEntityId());
    // A mesh missing from the map, such as one without flag 1, is written as object 0.
    faceGroup->SetObject(serial != serials.end() ? serial->second : 0);
    for (const int face : faces) {
        // Face numbers are written one higher than the scene gives them, so face 0 becomes 1.
        faceGroup->AddFace(face + 1);
    }
    return element;
}

// Picks the writer by the node's kind. True means only that nothing went wrong, since a kind
// without a writer here also returns true and adds nothing.
bool exportSceneNode(CztmlProject& root, CztEntity& node, CztDatabase& database, int exportMask,
                     std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    switch (scene.KindOf(node)) {
    case CztSceneNodeKind::kDistanceRuler:
    case CztSceneNodeKind::kAngleRuler:
        return ExportRuler(root, node, reason);
    case CztSceneNodeKind::kCamera: {
        CztSceneCamera camera;
        if (!scene.GetCamera(node, camera)) {
            reason = "a camera node cannot be read";
            return false;
        }
        // A camera tied to a shot counts as done without an element; only one whose shot index is
        // -1 is written as a free camera.
        return camera.shotIndex != -1 || ExportFreeCamera(root, camera, reason);
    }
    case CztSceneNodeKind::kLine:
        return ExportLine(root, node, reason);
    case CztSceneNodeKind::kCompactMesh:
        return ExportCompactMesh(root, node, database, reason);
    case CztSceneNodeKind::kGroup:
    case CztSceneNodeKind::kMesh:
        return ExportSceneObject(&root, nullptr, node, exportMask, 0, reason);
    default:
        return true;
    }
}

// Passes over a space that has neither a defined origin with axes nor a reference pair, as well as
// one that cannot be read. Only an element that fails to be made ends the export.
bool ZtExportWorldSpaces(CztmlProject& root, CztDatabase& database, std::string& reason) {
    CztDocumentScene_Itf& scene = ZtDocumentScene();
    for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
        CztEntity& node = *it.Current();
        CztSceneWorldSpace space;
        if (scene.KindOf(node) != CztSceneNodeKind::kWorldSpace || !scene.GetWorldSpace(node, space) ||
            !(space.defined || space.hasReferencePair)) {
            continue;
        }
        if (exportWorldSpace(root, node, database) == nullptr) {
            reason = "a world space element cannot be made";
            return false;
        }
    }
    return true;
}

// The mask chooses the parts: 0x10 for materials and mapping groups, 0x08 for scene nodes. The
// first failure ends the export and keeps what was already added. reason has to be empty on entry,
// because the mapping group loop reads it.
bool ZtExportSceneContent(CztmlProject& root, CztDatabase& database, int exportMask,
                          const CztTextureExport& textures, std::string& reason) {
    if ((exportMask & 0x10) != 0) {
        for (auto it = database.GetMaterials(); !it.IsDone(); it.Next()) {
            // Materials without flag 1 are skipped. For the others null is always a failure,
            // unlike with mapping groups.
            if (it.Current()->TestFlag(1) &&
                exportMaterial(root, *it.Current(), textures, reason) == nullptr) {
                return false;
            }
        }
        // Built once for all groups, which saves a walk over the entities for each of them.
        const std::map<std::int32_t, std::uint32_t> serials = ZtMappedMeshSerials(database);
        for (auto it = database.GetMappingGroups(); !it.IsDone(); it.Next()) {
            // Null with an empty reason is a group without faces, so the loop carries on; only
            // null with a reason stops it.
            if (exportMappingGroup(root, *it.Current(), database, serials, reason) == nullptr &&
                !reason.empty()) {
                return false;
            }
        }
    }
    if ((exportMask & 0x08) != 0) {
        CztDocumentScene_Itf& scene = ZtDocumentScene();
        for (auto it = database.GetEntities(); !it.IsDone(); it.Next()) {
            CztEntity& node = *it.Current();
            // Only nodes without a parent start here, because ExportSceneObject reaches the
            // children itself and they would otherwise be written twice. The flag is tested on the
            // top node alone: if it is not set, the whole subtree is left out.
            if (!node.GetFlag(1) || scene.GetParent(node) != nullptr) {
                continue;
            }
            if (!exportSceneNode(root, node, database, exportMask, reason)) {
                return false;
            }
        }
    }
    return true;
}
