// The renderer's frame: the GL state of the view, the material lists and the passes.
#include "render/sgScene.h"

#include "database/core/ztDatabase.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgManip.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// Runs draw with the node's world matrix on the model-view stack.
template <typename Draw>
void UnderWorldMatrix(const CsgTransformed& node, Draw draw) {
    // The push and multiply act on whatever matrix mode is current, so GL_MODELVIEW must be
    // selected; DrawScene selects it before its first draw. The pop puts the caller's matrix back,
    // so draw must leave the stack as deep as it found it.
    glPushMatrix();
    // GL multiplies on the right: a vertex goes through the node's world matrix first and then
    // through the view matrix already on the stack.
    glMultMatrixd(node.GetWorldMatrix().m);
    draw();
    glPopMatrix();
}

// Scans the list for the same pointer before appending, because AddEntity is called elsewhere
// without such a test. The cost grows with the list's length.
void AddOnce(CsgMaterial& material, CztEntity* entity) {
    for (const CsgMaterial::ListedEntity& entry : material.GetEntities()) {
        if (entry.entity == entity) {
            return;
        }
    }
    material.AddEntity(entity);
}

} // namespace

// Runs one frame in a fixed order: camera matrices, light, background image, GL state, material
// lists, then either the photo view or the normal passes. The lists must be rebuilt before the
// passes, since those read the cached materials and their entity lists. Without a database nothing
// is touched, not even the context.
void CsgScene::DrawScene(CsgDrawContext& context) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    SetDatabase(database);
    context.SetMaterialManager(this);
    context.BeginFrame();
    CsgCamera* camera = context.GetCamera();
    if (context.IsApplyCameraMatrices() && camera != nullptr) {
        camera->LoadGLMatrices();
    }
    // The scene's flag becomes a request on the context that stays up for the whole frame and is
    // dropped at its end. The flag is cleared here, before drawing, so one raised again during the
    // passes survives until the next frame.
    if (m_bMaterialsDirty) {
        context.SetMaterialRefreshRequested(true);
        m_bMaterialsDirty = false;
    }
    context.SetSelectionMode(m_nSelectionMode);

    // A directional light along the eye's viewing axis.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // GL transforms a light position by the model-view matrix current at the call. Under the
    // identity the light stays fixed to the eye; under the camera's matrix it would be fixed to
    // the world. The fourth component, 0, makes it a direction.
    glLoadIdentity();
    const GLfloat eyeLight[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, eyeLight);
    glPopMatrix();

    const bool photoView = context.GetShadingMode() == kPhotoShading;
    const bool viewImages = context.IsShowCameraImages() && context.IsShowViewImage();
    if (!photoView && camera != nullptr) {
        // A cubic camera's planes are drawn under the reference camera's world matrix, not its
        // own. Without a reference camera no background is drawn, since the single-image branch is
        // for other camera classes.
        if (auto* cubic = dynamic_cast<CsgCubicCamera*>(camera)) {
            if (const CsgCamera* second = context.GetReferenceCamera(); second != nullptr && viewImages) {
                UnderWorldMatrix(*second, [&] { cubic->DrawImagePlanes(context); });
            }
        } else if (viewImages) {
            DrawCameraImage(context);
        }
    }
    ApplyContextState(context);

    const std::int32_t entityCount = database->GetEntities().Count();
    // A missing default material also forces a rebuild, which covers the first frame. While the
    // database has none to offer, the rebuild is tried again in each frame.
    if (context.IsMaterialRefreshRequested() || m_pDefaultMaterial == nullptr ||
        m_pDefaultMaterial->NeedsRefresh()) {
        RefreshMaterialCache();
        m_nEntityCountAtRefresh = entityCount;
    }

    if (photoView) {
        GLint stencilBits = 0;
        glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        // The clip needs the option, a drawable that has stencil bits, and a camera to supply the
        // rectangle. If one is missing, the meshes are drawn over the whole viewport.
        const bool stencil = m_bUseStencil && stencilBits > 0 && camera != nullptr;
        if (stencil) {
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
            glEnable(GL_STENCIL_TEST);
            // First half of the clip: every pixel the rectangle covers gets stencil value 1 and
            // the rest keep the cleared 0. The colour mask and the disabled depth test, which also
            // stops depth writes, keep the rectangle out of the other buffers.
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glDisable(GL_DEPTH_TEST);
            UnderWorldMatrix(*camera, [&] { DrawImageRectangle(*camera); });
            glEnable(GL_DEPTH_TEST);
            // Colour writes must be back on before the meshes are drawn, because the mask applies
            // to glClear as well.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Second half: fragments pass only where the stencil holds 1, and KEEP leaves the mask
            // unchanged while meshes are drawn. If the camera has no image size, no rectangle was
            // drawn, the stencil is 0 throughout and no mesh fragment passes.
            glStencilFunc(GL_EQUAL, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        }
        DrawPhotoViewMeshes(context);
        if (stencil) {
            glDisable(GL_STENCIL_TEST);
        }
    } else {
        DrawSplats(context);
        const bool freeOrCalibrated = camera != nullptr && camera->IsFreeOrCalibrated();
        if (freeOrCalibrated) {
            // With transparency on, the mesh pass runs twice, here before the cameras and
            // materials and again after them.
            if (context.IsTransparent()) {
                DrawMeshesPass(context);
            }
            DrawCameras(context);
            DrawMaterialPass(context);
            DrawMeshesPass(context);
            if (context.IsShowMeshes() && context.IsShowFacesOverlay()) {
                DrawFacesOverlay(context);
            }
            if (context.IsShowMeshes() && context.IsShowEdgesOverlay()) {
                DrawEdgesOverlay(context);
            }
            if (database->HasSelection(kKindMappingGroup)) {
                DrawSelectedElements(context);
            }
            if (m_pHover != nullptr) {
                UnderWorldMatrix(*m_pHover, [&] { m_pHover->Hook(&context); });
            }
        } else if (camera != nullptr && camera->GetShotIndex() != -1) {
            // A camera that is neither free nor calibrated but belongs to a shot gets the camera
            // drawing only, without materials, meshes or manipulators. With shot index -1 even
            // that is left out.
            DrawCameras(context);
        }
        if (freeOrCalibrated) {
            DrawManipulators(context);
        }
        EndFrame(context);
    }
    // ApplyContextState turns blending on but has no branch that turns it off, so the frame has to
    // do it here or it would carry over into the next one.
    glDisable(GL_BLEND);
    context.SetMaterialRefreshRequested(false);
}

void CsgScene::ApplyContextState(CsgDrawContext& context) {
    if (context.IsSmoothLines()) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
    } else {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
    }
    // The enable has no counterpart here; DrawScene disables blending when the frame ends.
    if (context.IsTransparent()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    switch (context.GetPolygonMode()) {
    // The side that is not filled is reduced to points at its vertices rather than culled: mode 1
    // fills fronts, mode 2 fills backs, and any other value fills both.
    case 1:
        glPolygonMode(GL_FRONT, GL_FILL);
        glPolygonMode(GL_BACK, GL_POINT);
        break;
    case 2:
        glPolygonMode(GL_BACK, GL_FILL);
        glPolygonMode(GL_FRONT, GL_POINT);
        break;
    default:
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    }
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, context.GetTwoSidedLighting());
    glBlendFunc(CsgDrawContext::GetBlendSourceFactor(context.GetBlendSourceIndex()),
                CsgDrawContext::GetBlendDestinationFactor(context.GetBlendDestinationIndex()));
    // This only chooses which side would be culled; culling itself is not switched on here. Side 0
    // drops back faces, any other value drops front faces.
    glCullFace(context.GetCullSide() == 0 ? GL_BACK : GL_FRONT);
}

// Works in two walks. The first finds the special materials and empties the entity lists, the
// second sorts the database's entities into those lists. The draw passes rely on the result until
// the next refresh.
void CsgScene::RefreshMaterialCache() {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    SetDatabase(database);
    CsgMaterial* oldDefault = m_pDefaultMaterial;
    m_pDefaultMaterial = m_pLocatorMaterial = m_pCameraMaterial = m_pManipulatorMaterial = nullptr;
    // The first match in the map's order takes the slot and later materials of that class are
    // ignored. The slots must therefore be null before the walk starts.
    const auto takeFirst = [](CsgMaterial*& slot, CsgMaterial* material, bool ofClass) {
        if (ofClass && slot == nullptr) {
            slot = material;
        }
    };
    for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        auto* material = dynamic_cast<CsgMaterial*>(it.Current());
        if (material == nullptr) {
            continue;
        }
        takeFirst(m_pDefaultMaterial, material, dynamic_cast<CsgDefaultMaterial*>(material) != nullptr);
        takeFirst(m_pLocatorMaterial, material, dynamic_cast<CsgLocatorMaterial*>(material) != nullptr);
        takeFirst(m_pCameraMaterial, material, dynamic_cast<CsgCameraMaterial*>(material) != nullptr);
        takeFirst(m_pManipulatorMaterial, material,
                  dynamic_cast<CsgManipulatorMaterial*>(material) != nullptr);
        // The second walk mostly appends without looking for duplicates, so a list left filled
        // would draw its entities twice after a refresh.
        material->ClearEntities();
    }
    if (m_pDefaultMaterial == nullptr && oldDefault != nullptr) {
        // The kept material is no longer in the map, so the walk above did not empty its list.
        m_pDefaultMaterial = oldDefault;
        m_pDefaultMaterial->ClearEntities();
    }
    if (m_pDefaultMaterial == nullptr) {
        return;
    }
    if (m_pManipulatorMaterial != nullptr) {
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            CztEntity* entity = it.Current();
            // The first cast that fits decides, so the order of the tests matters for a class that
            // would pass more than one. Locators, cameras, manipulators and lines are listed under
            // one material at most; a mesh can be listed under several.
            if (dynamic_cast<CsgLocator*>(entity) != nullptr) {
                if (m_pLocatorMaterial != nullptr) {
                    m_pLocatorMaterial->AddEntity(entity);
                }
            } else if (dynamic_cast<CsgCamera*>(entity) != nullptr) {
                if (m_pCameraMaterial != nullptr) {
                    m_pCameraMaterial->AddEntity(entity);
                }
            } else if (dynamic_cast<CsgManip*>(entity) != nullptr ||
                       dynamic_cast<CsgWorldSpace*>(entity) != nullptr) {
                m_pManipulatorMaterial->AddEntity(entity);
            } else if (dynamic_cast<CsgLine*>(entity) != nullptr) {
                if (m_pCameraMaterial != nullptr) {
                    m_pCameraMaterial->AddEntity(entity);
                }
            } else if (dynamic_cast<CsgCompactMesh*>(entity) != nullptr) {
                m_pDefaultMaterial->AddEntity(entity);
            } else if (auto* mesh = dynamic_cast<CsgMesh*>(entity)) {
                // A mesh goes into the default list whatever its groups use, and also into the
                // list of each other material its groups refer to.
                m_pDefaultMaterial->AddEntity(mesh);
                // The group list is brought up to date first because the loop below reads it, and
                // so does DrawListedEntities later.
                mesh->UpdateMappingGroupList();
                for (const std::int32_t group : mesh->GetMappingGroupList()) {
                    // An id of -1 means the group has no material. For example, if groups 4 and 5
                    // both use material 2 and group 9 has none, the mesh is listed once under the
                    // default material, once under material 2, and group 9 adds nothing.
                    const std::int32_t materialId = GetMaterialIdOfMappingGroup(group);
                    auto* material = materialId != -1
                                         ? dynamic_cast<CsgMaterial*>(database->GetMaterial(materialId))
                                         : nullptr;
                    // A group in more than one part of the mesh still draws the mesh once.
                    if (material != nullptr && material != m_pDefaultMaterial) {
                        AddOnce(*material, mesh);
                    }
                }
            }
        }
    }
    // DrawScene tests this flag in every frame; left set, it would cause a rebuild each time.
    m_pDefaultMaterial->SetNeedsRefresh(false);
}

// Draws the visible entities of one material's list and drops stale entries on the way. This is
// why the list is taken by a non-const reference and walked by index instead of by a range loop.
void CsgScene::DrawListedEntities(CsgDrawContext& context, CsgMaterial& material) {
    CztDatabase* database = GetDatabase();
    CztCollection<CsgMaterial::ListedEntity>& list = material.GetEntities();
    // The index advances only past live entries. After a removal the next entry moves into the
    // same place: with A, a dead entry and C, index 1 is removed and then examined again, where C
    // now stands.
    for (int i = 0; i < list.GetCount();) {
        CztEntity* entity = LiveEntity(list.At(i));
        if (entity == nullptr) {
            // Gone from the database (or its id reused): the pointer must not be read.
            list.SetCounter(i);
            list.RemoveCurrent();
            continue;
        }
        ++i;
        // Locators are drawn by DrawLocators. When only markers are shown, the locator material's
        // list comes through here instead and its locators are passed over.
        if (dynamic_cast<CsgLocator*>(entity) != nullptr) {
            continue;
        }
        // A mesh whose materials changed flags the materials of its groups. DrawScene tests the
        // default material's flag before the passes, so a change noticed here can lead to a
        // rebuild in the next frame at the earliest.
        if (auto* mesh = dynamic_cast<CsgMesh*>(entity); mesh != nullptr && mesh->TakeMaterialsChanged()) {
            for (const std::int32_t group : mesh->GetMappingGroupList()) {
                const std::int32_t materialId = GetMaterialIdOfMappingGroup(group);
                if (auto* groupMaterial = dynamic_cast<CsgMaterial*>(database->GetMaterial(materialId))) {
                    groupMaterial->SetNeedsRefresh(true);
                }
            }
        }
        auto* node = dynamic_cast<CsgTransformed*>(entity);
        if (node != nullptr && node->IsVisible()) {
            UnderWorldMatrix(*node, [&] { node->DrawSelf(context, &material); });
        }
    }
}

// Visits the materials in map order, sets up each one and draws what belongs to it, either from
// its own list or by walking the root nodes.
void CsgScene::DrawMaterialPass(CsgDrawContext& context) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    // World matrices may contain scale, which would change the length of the normals and so the
    // lighting; GL rescales them to unit length while this is on.
    glEnable(GL_NORMALIZE);
    const bool meshesShown = context.IsShowMeshes();
    // Selection and manipulator materials are left out below when DrawMeshesPass or
    // DrawManipulators has a material to work with, as those passes do that drawing.
    const bool hasMeshPass = GetMeshPassMaterial() != nullptr;
    const bool hasManipulatorPass = GetManipulatorPassMaterial() != nullptr;
    CsgMaterial* begun = nullptr;
    for (CztMapIterator<CztMaterial*> it = database->GetMaterials(); !it.IsDone(); it.Next()) {
        auto* material = dynamic_cast<CsgMaterial*>(it.Current());
        if (material == nullptr) {
            continue;
        }
        const bool wireframe = dynamic_cast<CsgWireframeMaterial*>(material) != nullptr;
        const bool isLocatorMaterial = dynamic_cast<CsgLocatorMaterial*>(material) != nullptr;
        // Besides materials with a pass of their own, this skips wireframe materials while meshes
        // are shown in a shading mode other than 0. With meshes hidden, wireframe and texturable
        // colour materials are both skipped. The locator material is needed as long as either
        // locators or markers are shown.
        if ((hasMeshPass && dynamic_cast<CsgSelectionMaterial*>(material) != nullptr) ||
            (hasManipulatorPass && dynamic_cast<CsgManipulatorMaterial*>(material) != nullptr) ||
            (meshesShown && wireframe && context.GetShadingMode() != 0) ||
            (!meshesShown && (wireframe || dynamic_cast<CsgTexturableColorMaterial*>(material) != nullptr)) ||
            (isLocatorMaterial && !context.IsShowLocators() && !context.IsShowMarkers())) {
            continue;
        }
        // Neighbours of one class share one Begin/End bracket: only their ApplyTo runs apart.
        if (begun == nullptr || typeid(*begun) != typeid(*material)) {
            if (begun != nullptr) {
                begun->End(context);
            }
            material->Begin(context);
        }
        // End is called on the last material of a run, not on the one that got Begin. For A1 and
        // A2 of one class followed by B of another, the calls are A1 Begin, A1 ApplyTo, A2
        // ApplyTo, A2 End, B Begin, B ApplyTo, B End. Skipped materials never get here, so they do
        // not break a run.
        begun = material;
        material->ApplyTo(context);

        // Such a material draws from the list RefreshMaterialCache built for it, and the walk over
        // root nodes below is not for it.
        if (material->DrawsOwnEntities()) {
            if (material->GetEntities().GetCount() == 0) {
                material->ClearEntities();
            } else if (material == m_pLocatorMaterial && context.IsShowLocators()) {
                DrawLocators(context, material);
            } else {
                DrawListedEntities(context, *material);
            }
            continue;
        }
        for (CztMapIterator<CztEntity*> entities = database->GetEntities(); !entities.IsDone();
             entities.Next()) {
            auto* node = dynamic_cast<CsgTransformed*>(entities.Current());
            if (node == nullptr || !node->IsRoot()) {
                continue;
            }
            if (material != m_pLocatorMaterial ||
                (dynamic_cast<CsgLocator*>(node) != nullptr && context.IsShowLocators())) {
                // Only roots are called, and no matrix is pushed here, unlike the listed path,
                // which calls DrawSelf for each visible node under its world matrix.
                node->Draw(context, material);
            }
        }
    }
    // The loop closes a bracket only when another class follows, so the last one is still open
    // here. It stays null if every material was skipped.
    if (begun != nullptr) {
        begun->End(context);
    }
    glDisable(GL_NORMALIZE);
}

void CsgScene::DrawMeshesPass(CsgDrawContext& context) {
    CsgMaterial* material = GetMeshPassMaterial();
    CztDatabase* database = GetDatabase();
    if (material == nullptr || database == nullptr) {
        return;
    }
    material->Begin(context);
    material->ApplyTo(context);
    // Nodes read either name of the flag: the selection overlay is what this pass draws.
    context.SetInMeshPass(true);
    context.SetSelectionPass(true);
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        // Entities that are not transformed nodes give null here. Both casts below then fail too,
        // draw stays false, and the visibility test never reads the null pointer.
        auto* node = dynamic_cast<CsgTransformed*>(it.Current());
        bool draw = false;
        if (dynamic_cast<CsgMesh*>(node) != nullptr) {
            // A distance ruler is a mesh by class but is drawn even when meshes are switched off.
            draw = context.IsShowMeshes() || dynamic_cast<CsgDistanceRuler*>(node) != nullptr;
        } else if (dynamic_cast<CsgCamera*>(node) != nullptr) {
            draw = context.IsShowCameras();
        }
        if (draw && node->IsVisible()) {
            UnderWorldMatrix(*node, [&] { node->DrawSelf(context, material); });
        }
    }
    // The flags must be down before the next pass, which may draw the same nodes without the
    // overlay.
    context.SetSelectionPass(false);
    context.SetInMeshPass(false);
    material->End(context);
}

// Calls DrawFaceNormals for each visible mesh under the shared overlay material. DrawScene comes
// here only if meshes are shown and the faces overlay is on.
void CsgScene::DrawFacesOverlay(CsgDrawContext& context) {
    CsgMaterial* material = GetOverlayMaterial();
    CztDatabase* database = GetDatabase();
    if (material == nullptr || database == nullptr) {
        return;
    }
    material->Begin(context);
    material->ApplyTo(context);
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current()); mesh != nullptr && mesh->IsVisible()) {
            UnderWorldMatrix(*mesh, [&] { mesh->DrawFaceNormals(context); });
        }
    }
    material->End(context);
}

// Same course as DrawFacesOverlay, but with each mesh's DrawCentroids and behind the edges overlay
// switch.
void CsgScene::DrawEdgesOverlay(CsgDrawContext& context) {
    CsgMaterial* material = GetOverlayMaterial();
    CztDatabase* database = GetDatabase();
    if (material == nullptr || database == nullptr) {
        return;
    }
    material->Begin(context);
    material->ApplyTo(context);
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current()); mesh != nullptr && mesh->IsVisible()) {
            UnderWorldMatrix(*mesh, [&] { mesh->DrawCentroids(context); });
        }
    }
    material->End(context);
}

// Goes from each selected mapping group to its mesh, from there to the group's faces, and then to
// the edges of those faces, which are drawn as thick lines.
void CsgScene::DrawSelectedElements(CsgDrawContext& context) {
    CsgMaterial* material = GetOverlayMaterial();
    CztDatabase* database = GetDatabase();
    if (material == nullptr || database == nullptr) {
        return;
    }
    material->Begin(context);
    material->ApplyTo(context);
    // The pointer owns the collection and frees it on return; the groups in it are not deleted.
    const std::unique_ptr<CztCollection<CsgMappingGroup*>> groups(
        CsgMaterialMgr::CollectSelectedMappingGroups());
    for (CsgMappingGroup* group : *groups) {
        auto* mesh = dynamic_cast<CsgMesh*>(group->FindEntity(*database));
        if (mesh == nullptr || !mesh->IsVisible()) {
            continue;
        }
        CztCollection<CztFace*> faces;
        mesh->CollectFacesOfMappingGroup(group->m_nId, faces);
        CztCollection<CztEdge*> edges;
        mesh->CollectEdgesOfFaces(faces, edges);
        UnderWorldMatrix(*mesh, [&] {
            // The width has to be set before glBegin, as GL rejects this call between glBegin and
            // glEnd.
            glLineWidth(context.GetThickLineWidth());
            glBegin(GL_LINES);
            for (const CztEdge* edge : edges) {
                CztVertex* a = nullptr;
                CztVertex* b = nullptr;
                edge->GetEnds(a, b);
                // GL_LINES pairs vertices in the order they arrive, so an edge lacking an end is
                // dropped whole. A single stray vertex would be joined to the first end of the
                // next edge and shift all later pairs.
                if (a != nullptr && b != nullptr) {
                    glVertex3d(a->m_position.x, a->m_position.y, a->m_position.z);
                    glVertex3d(b->m_position.x, b->m_position.y, b->m_position.z);
                }
            }
            glEnd();
        });
    }
    material->End(context);
}

// Reads the material's list without removing stale entries; LiveEntity yields null for those and
// the cast passes it on. World-space entities listed under the manipulator material fail the cast
// and are not drawn here.
void CsgScene::DrawManipulators(CsgDrawContext& context) {
    CsgMaterial* material = GetManipulatorPassMaterial();
    if (material == nullptr) {
        return;
    }
    material->Begin(context);
    material->ApplyTo(context);
    for (const CsgMaterial::ListedEntity& entry : material->GetEntities()) {
        auto* manip = dynamic_cast<CsgManip*>(LiveEntity(entry));
        if (manip != nullptr && manip->IsActive() && manip->IsVisible()) {
            manip->Draw(context, material);
        }
    }
    material->End(context);
}

void CsgScene::DrawPhotoViewMeshes(CsgDrawContext& context) {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return;
    }
    // Saves the state changed below, including the clear values, depth function and shade model,
    // so the caller gets it back. The stencil test was enabled before this call and stays in
    // force.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT |
                 GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_FLAT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    // glClear ignores the stencil test, so the whole buffer is emptied, not just the clipped
    // rectangle. The stencil bit is left out on purpose, since clearing it would erase the mask.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
        if (mesh != nullptr && (m_bDrawAllMeshesInPhotoView || mesh->IsShown())) {
            UnderWorldMatrix(*mesh, [&] { mesh->DrawFrontFacesFlat(context); });
        }
    }
    glPopAttrib();
    // Waits until GL has carried out the drawing, so the image is complete when the call returns.
    glFinish();
}

void CsgScene::DrawImageRectangle(const CsgCamera& camera) {
    if (camera.GetImageWidth() <= 0 || camera.GetImageHeight() <= 0) {
        return;
    }
    // The camera's own stencil outline is lines; the clip needs the filled rectangle it outlines.
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
    camera.GetImageWindow(xmin, xmax, ymin, ymax);
    // The corners are in the camera's own space, where it looks along negative z; the caller
    // pushes the camera's world matrix.
    const double z = -camera.GetImagePlaneDistance();
    glPushAttrib(GL_ENABLE_BIT);
    // The rectangle must fill whichever side faces the viewer, so culling is off until the pop.
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    // Both window coordinates are negated, a half turn about the viewing axis. A window of x -2 to
    // 4 and y -1 to 1 at distance 5 gives (2, 1, -5), (-4, 1, -5), (-4, -1, -5) and (2, -1, -5),
    // in order round the edge as GL_QUADS requires.
    glVertex3d(-xmin, -ymin, z);
    glVertex3d(-xmax, -ymin, z);
    glVertex3d(-xmax, -ymax, z);
    glVertex3d(-xmin, -ymax, z);
    glEnd();
    glPopAttrib();
}

void CsgScene::DrawCameras(CsgDrawContext& context) {
    if (m_pCameraMaterial == nullptr) {
        return;
    }
    // Null when the current object is not a camera; drawCurrent dereferences it, so each call to
    // that is guarded.
    auto* current = dynamic_cast<CsgCamera*>(m_pCurrent);
    const auto drawCurrent = [&] {
        UnderWorldMatrix(*current, [&] {
            current->DrawSelected(context);
            current->DrawImagePlane(context, nullptr);
        });
    };
    if (context.IsShowImagePlanes() && m_pCameraMaterial->DrawsOwnEntities()) {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_BLEND);
        glColor3ub(255, 255, 255);
        if (current != nullptr) {
            drawCurrent();
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // With a current camera the other planes get alpha 0.1 instead of 0.3, so they stand back
        // further behind it.
        glColor4f(0.2f, 0.2f, 0.2f, current != nullptr ? 0.1f : 0.3f);
        CztCollection<CsgCamera*> cameras;
        CollectCameras(cameras);
        for (CsgCamera* camera : cameras) {
            // Cubic cameras follow the camera image switch, while the others follow their own
            // visibility.
            if (auto* cubic = dynamic_cast<CsgCubicCamera*>(camera)) {
                if (context.IsShowCameraImages()) {
                    UnderWorldMatrix(*cubic, [&] { cubic->DrawImagePlanes(context); });
                }
            } else if (camera->IsVisible()) {
                UnderWorldMatrix(*camera, [&] { camera->DrawImagePlane(context, nullptr); });
            }
        }
        glPushAttrib(GL_ENABLE_BIT);
        // The viewing camera's plane comes last and without the depth test, so earlier geometry
        // cannot hide it. The inner push and pop confine this to that one plane.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glColor3ub(255, 255, 255);
        if (CsgCamera* view = context.GetCamera(); view != nullptr && context.IsShowViewImage()) {
            UnderWorldMatrix(*view, [&] { view->DrawImagePlane(context, nullptr); });
        }
        glPopAttrib();
        glPopAttrib();
    }
    // Outside the image plane block, so the current camera is drawn even when image planes are
    // off, and drawn again on top when they are on.
    if (current != nullptr) {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_BLEND);
        glColor3ub(255, 255, 255);
        drawCurrent();
        glPopAttrib();
    }
}

void CsgScene::DrawLocators(CsgDrawContext& context, CsgMaterial* material) {
    if (dynamic_cast<CsgLocatorMaterial*>(material) == nullptr) {
        return;
    }
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    std::vector<CsgLocator*> selected;
    for (const CsgMaterial::ListedEntity& entry : material->GetEntities()) {
        auto* locator = dynamic_cast<CsgLocator*>(LiveEntity(entry));
        if (locator == nullptr || !locator->IsVisible()) {
            continue;
        }
        // Selected locators are held back and drawn together after the others. They appear even if
        // reconstructed, whereas an unselected reconstructed locator needs the show-all option.
        if (locator->IsSelected()) {
            selected.push_back(locator);
        } else if (context.IsShowAllLocators() || !locator->IsReconstructed()) {
            UnderWorldMatrix(*locator, [&] { locator->DrawSelf(context, material); });
        }
    }
    if (!selected.empty()) {
        const CsgColor3 colour = CsgDrawContext::GetSelectionColor();
        if (CoglPort* port = context.GetPort()) {
            port->SetColor(colour);
        } else {
            glColor3ub(colour.red, colour.green, colour.blue);
        }
        glPointSize(6.0f);
        glBegin(GL_POINTS);
        for (const CsgLocator* locator : selected) {
            CztVect3<double> origin;
            if (locator->GetPositionOrOrigin(origin)) {
                // The local origin is converted to world space here because matrix calls are not
                // allowed between glBegin and glEnd. Only the result of GetPositionOrOrigin
                // counts; the value it fills in is not used.
                const CztVect3<double> at = locator->LocalToWorldPoint({0.0, 0.0, 0.0});
                glVertex3d(at.x, at.y, at.z);
            }
        }
        glEnd();
        // The attribute push above covers the colour buffer group only, so the point size has to
        // be reset by hand to GL's default.
        glPointSize(1.0f);
    }
    glPopAttrib();
}
