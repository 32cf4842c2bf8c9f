// The property editor's edits of the scene-graph kernel's rows: what each data id from 15000000 up
// changes, and which rows show the change afterwards.

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztDataControl.h"
#include "scenegraph/mapping/ztMappingKernel.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgKernelSelection.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgWorldSpace.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// Ids up to this one are handled by SetPropertyValue; the six primitive ids below also go there,
// but through PrimitiveRow, which adds the projection step.
constexpr std::int32_t kLastNodePropertyId = 15000499;
constexpr std::int32_t kFirstPrimitiveId = 15000001;
constexpr std::int32_t kLastPrimitiveId = 15000006;
constexpr std::int32_t kFirstDisplayId = 15000586;
constexpr std::int32_t kLastDisplayId = 15000633;
// The rotation rows are typed in degrees while the transforms hold radians: 90 becomes about
// 1.5708.
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr int kRefreshAll = 31;

CsgCamera* AsCamera(CztEntity* e) { return dynamic_cast<CsgCamera*>(e); }

bool IsRuler(CztEntity* e) {
    return dynamic_cast<CsgDistanceRuler*>(e) != nullptr || dynamic_cast<CsgAngleRuler*>(e) != nullptr;
}

} // namespace

// One edit being applied, with the selection the rows share.
struct CsgKernelEdits {
    CsgKernel& kernel;
    CztDataControl& q;
    CztDatabase* db;
    // The selection as it was when SetValue began; the rows loop over this copy of the pointers,
    // not over the live selection.
    std::vector<CztEntity*> entities;

    // Can be null when the kernel has no scene, so callers test it; DisplayRow need not, since its
    // draw context was obtained from the scene.
    CsgScene_Itf* Scene() const { return kernel.m_pScene; }
    CztEntity* First() const { return entities.empty() ? nullptr : entities.front(); }
    // Null for an empty or a multiple selection, so rows built on it change something only when
    // exactly one entity is selected.
    CztEntity* Single() const { return entities.size() == 1 ? entities.front() : nullptr; }
    void Refresh(std::initializer_list<int> ids) {
        for (int id : ids) {
            kernel.RefreshWidgets(id, kRefreshAll);
        }
    }
    void RedrawAllViews() {
        if (Scene()) {
            Scene()->RedrawAllViews();
        }
    }
    std::vector<CztMaterial*> SelectedMaterials() const { return CsgSelectedMaterials(db); }
    // Renames inside one "Change labels" step when there is more than one name to change.
    template <typename Rename>
    void RenameAll(std::size_t count, Rename rename) {
        // Both tests use the same by-value count, so a begun group is matched by its end. The
        // count is the size of the selection: three entities give one group around three renames,
        // one entity gives a plain rename.
        if (count > 1) {
            kernel.BeginActionGroup(CztString("Change labels"));
        }
        rename();
        if (count > 1) {
            kernel.EndActionGroup();
        }
    }

    // In the four bool methods, true means that the id belongs to that method, even when the
    // selection left nothing to edit. SetValue stops at the first true, so returning false for an
    // own id would send it on to the next method.
    bool NodeRow();
    bool MaterialRow();
    bool SettingsRow();
    bool VisibilityRow();
    void DisplayRow(CsgDrawContext& d);
    void PrimitiveRow();
    void RulerPointRow(CsgDistanceRuler& ruler);
    void MappingGroupRow();
};

void CsgKernelEdits::RulerPointRow(CsgDistanceRuler& ruler) {
    // The row shows the ruler's world point: the edited coordinate replaces that one and the whole
    // point goes back into the ruler's frame, so the row then reads the value typed for any transform.
    const int id = q.GetId();
    // Ids 15000558 to 15000560 are the coordinates of point A, 15000561 to 15000563 those of point
    // B.
    const bool pointA = id <= 15000560;
    const CztVect3<double> a = ruler.GetPointA();
    const CztVect3<double> b = ruler.GetPointB();
    CztVect3<double> world = ruler.LocalToWorldPoint(pointA ? a : b);
    // The remainder folds both id triples onto indices 0 to 2: for 15000562 it is 4 % 3 = 1, the
    // second coordinate of point B.
    world[(id - 15000558) % 3] = q.GetDouble();
    const CztVect3<double> local = ruler.WorldToLocalPoint(world);
    // Both points are set in one call, so the one not being edited is passed back exactly as it
    // was read, without a trip through world space.
    ruler.SetPointsAB(pointA ? local : a, pointA ? b : local);
    Refresh({15000566, 15000568, 15000569, 15000570});
    RedrawAllViews();
}

bool CsgKernelEdits::NodeRow() {
    const int id = q.GetId();
    CztEntity* e = Single();
    switch (id) {
    case 15000501:
        if (CsgCamera* camera = AsCamera(e)) {
            // The row is refreshed after the clamp so that it shows the value really used: typing
            // 500 gives 200.
            CsgFreeCamEditor(camera).SetFocalLength(std::clamp(q.GetDouble(), 2.0, 200.0), 24.0);
            Refresh({15000501});
        }
        return true;
    case 15000502:
        // The shot record keeps no image-plane distance of its own: the camera holds it.
        for (CztEntity* entity : entities) {
            CsgCamera* camera = AsCamera(entity);
            // -1 stands for a camera without a shot. Such cameras, other entities and shots
            // missing from the database are skipped, while the rest of the selection is still
            // edited.
            const std::int32_t shotId = camera ? CsgShotCamEditor(camera).GetShotIndex() : -1;
            CztShot* shot = shotId != -1 && db ? db->GetShot(shotId) : nullptr;
            if (shot) {
                camera->SetImagePlaneDistance(q.GetDouble());
                CsgShotCamEditor(camera).UpdateFromShot(*shot);
            }
        }
        RedrawAllViews();
        return true;
    case 15000571:
        RenameAll(entities.size(), [&] {
            for (CztEntity* entity : entities) {
                auto* locator = dynamic_cast<CsgLocator*>(entity);
                // A locator is renamed through the id of its point, any other entity through its
                // own id.
                kernel.RenameElement(locator ? locator->GetPointId() : entity->m_nId, q.GetText());
            }
        });
        return true;
    case 15000556:
    case 15000557:
        for (CztEntity* entity : entities) {
            // Each of the two rows filters a mixed selection by kind: 15000556 renames the cameras
            // and 15000557 the rulers, and the other entities keep their names.
            if (id == 15000556 ? AsCamera(entity) != nullptr : IsRuler(entity)) {
                kernel.RenameElement(entity->m_nId, q.GetText());
            }
        }
        return true;
    default:
        break;
    }
    if (id >= 15000550 && id <= 15000555) {
        if (CsgCamera* camera = AsCamera(e)) {
            CsgTransformValue& t = camera->GetTransform();
            // The six ids are two triples, translation first and then rotation, and the offset in
            // the triple is the vector index: 15000554 is rotation index 1, and 45 typed there is
            // stored as about 0.785. The whole vector is read, changed in one place and set back,
            // so the other two coordinates stay.
            if (id <= 15000552) {
                CztVect3<double> v = t.GetTranslation();
                v[id - 15000550] = q.GetDouble();
                t.SetTranslation(v);
            } else {
                CztVect3<double> v = t.GetRotation();
                v[id - 15000553] = q.GetDouble() * kDegreesToRadians;
                t.SetRotation(v);
            }
            Refresh({15000635});
        }
        return true;
    }
    if (id >= 15000558 && id <= 15000563) {
        if (auto* ruler = dynamic_cast<CsgDistanceRuler*>(e)) {
            RulerPointRow(*ruler);
        }
        return true;
    }
    // These two ids are claimed without any edit, which keeps them from being offered to the later
    // methods.
    return id == 15000572 || id == 15000574;
}

bool CsgKernelEdits::MaterialRow() {
    const int id = q.GetId();
    // This choice and the two flags below live in the kernel, so they are handled before the
    // material lookup and work with no material selected.
    if (id == 15000517) {
        kernel.m_nMaterialChoices[2] = q.GetInt();
        return true;
    }
    if (id == 15000519 || id == 15000520) {
        (id == 15000519 ? kernel.m_bMaterialFlagA : kernel.m_bMaterialFlagB) = q.GetBool();
        return true;
    }
    if (id < 15000504 || id > 15000516) {
        return false;
    }
    const std::vector<CztMaterial*> materials = SelectedMaterials();
    // The first selected material decides: if it is missing or of another type, the row is claimed
    // but nothing changes. Colour, transparency and exposure go to this one material, while the
    // name row goes through the whole selection.
    auto* m = materials.empty() ? nullptr : dynamic_cast<CsgTexturableColorMaterial*>(materials.front());
    if (!m) {
        return true;
    }
    switch (id) {
    case 15000504:
        RenameAll(materials.size(), [&] {
            for (CztMaterial* material : materials) {
                kernel.RenameElement(material->m_nId, q.GetText());
            }
        });
        break;
    case 15000505: {
        // The widget's colour bytes are blue, green, red.
        const std::uint8_t* c = q.GetColor();
        // Red ends up in the high byte and blue in the low one: the bytes 0x10, 0x20, 0x30 become
        // 0x302010. The widening to 32 bits comes before the shifts.
        m->SetColorValue(std::uint32_t{c[2]} << 16 | std::uint32_t{c[1]} << 8 | c[0]);
        m->SetNeedsRefresh(true);
        RedrawAllViews();
        break;
    }
    case 15000506: {
        const double v = std::clamp(q.GetDouble(), 0.0, 1.0);
        m->SetTransparency(v);
        // Only a clamped value needs the row rewritten: 1.5 is stored as 1.0 and refreshed, 0.4
        // already reads correctly.
        if (v != q.GetDouble()) {
            Refresh({15000506});
        }
        m->SetNeedsRefresh(true);
        RedrawAllViews();
        break;
    }
    case 15000507:
        m->SetExposureLevel(q.GetDouble());
        m->SetNeedsRefresh(true);
        RedrawAllViews();
        break;
    case 15000509:
        if (Scene()) {
            Scene()->ReloadSelectedTextures();
        }
        break;
    case 15000513:
        kernel.m_nMaterialChoices[0] = q.GetInt();
        break;
    case 15000515:
        kernel.m_nMaterialChoices[1] = q.GetInt();
        // The choice is kept in the kernel even without a scene; with one, it also becomes the
        // scene's current mapping group id.
        if (Scene()) {
            Scene()->SetCurrentMappingGroupId(q.GetInt());
        }
        break;
    default:
        break;
    }
    return true;
}

// Handles the settings that need no selection: world scale, texture extraction, texture size and
// snapshot size. The default case returns false, which lets VisibilityRow see the id.
bool CsgKernelEdits::SettingsRow() {
    CsgTextureExtractionOptions& o = kernel.m_textureExtraction;
    switch (q.GetId()) {
    case 15000573: {
        const double v = q.GetDouble();
        // A length below 0.001 is refused before it can become the unit scale, and the refresh
        // replaces the typed text with the value still in force.
        if (v < 0.001) {
            Refresh({15000573});
            break;
        }
        if (CsgWorldSpace* w = kernel.m_pWorldSpace) {
            w->SetUnitScale(kernel.UnitToMeters(v));
        }
        Refresh({15000575, 15000576, 15000577, 15000578, 15000573});
        break;
    }
    // The four cases from here do not read the edited value; they only make the scene validate or
    // refresh its world space.
    case 15000575:
    case 15000577:
        if (Scene()) {
            Scene()->ValidateWorldSpace();
        }
        break;
    case 15000576:
    case 15000578:
        if (Scene()) {
            Scene()->RefreshWorldSpaceTool();
            Scene()->RedrawAllViews();
        }
        Refresh({15000576, 15000575, 15000578, 15000577, 15000573});
        break;
    case 15000523:
    case 15000524:
        // Two rows edit this one value, held to 1 to 99, so 150 becomes 99. Each of them refreshes
        // the other row to keep the pair in step.
        kernel.m_nTextureValueA = std::clamp(q.GetInt(), 1, 99);
        if (q.GetId() == 15000523) {
            Refresh({15000523, 15000524});
        } else {
            Refresh({15000523});
        }
        break;
    case 15000525:
        o.m_nI5 = q.GetInt();
        Refresh({15000525});
        break;
    case 15000526:
        o.m_nB5 = q.GetBool() ? 1 : 0;
        break;
    case 15000527:
        o.m_b3 = q.GetBool();
        break;
    case 15000528:
        o.m_nB4 = q.GetBool() ? 1 : 0;
        break;
    case 15000543:
        o.m_b1 = q.GetBool();
        break;
    case 15000544:
        o.m_b2 = q.GetBool();
        break;
    case 15000529:
        o.m_nI0 = q.GetInt();
        Refresh({15000529});
        break;
    case 15000532:
        o.m_nSizeMode = q.GetInt();
        // The three size rows and 15000538 depend on the mode, so they are refreshed along with
        // 15000531.
        Refresh({15000531, 15000637, 15000636, 15000530, 15000538});
        break;
    case 15000530:
    case 15000637:
    case 15000636:
        (q.GetId() == 15000530   ? o.m_nSquareSize
         : q.GetId() == 15000637 ? o.m_nDensity
                                 : o.m_nPercentage) = q.GetInt();
        Refresh({15000538});
        break;
    case 15000537:
        kernel.m_nTextureOptionE = q.GetInt();
        break;
    case 15000549:
        kernel.m_nTextureOptionF = q.GetInt();
        break;
    case 15000547:
        kernel.m_nTextureOptionG = q.GetInt();
        break;
    case 15000540: {
        // Only the list's choices 1 (32) to 8 (custom) mean a size; beyond them the power would
        // overflow.
        const int index = q.GetInt();
        if (index < 1 || index > 8) {
            break;
        }
        kernel.m_nTextureSizeChoice = index;
        // Choices 1 to 7 are powers of two: 1 gives 1 << 5 = 32 and 7 gives 1 << 11 = 2048. Choice
        // 8 leaves the present width and height for the user to edit.
        if (index != 8) {
            kernel.m_nTextureWidth = kernel.m_nTextureHeight = 1 << (index + 4);
        }
        Refresh({15000541, 15000542});
        break;
    }
    case 15000541:
        kernel.m_nTextureWidth = q.GetInt();
        break;
    case 15000542:
        kernel.m_nTextureHeight = q.GetInt();
        break;
    case 15000545:
        kernel.m_sTextureName = q.GetText();
        break;
    case 15000582:
        kernel.m_sSnapshotFileName = q.GetText();
        Refresh({15000582});
        break;
    case 15000583:
        kernel.m_nSnapshotWidth = q.GetInt();
        // Editing one snapshot side derives the other from the aspect, and the cast drops the
        // fraction: at an aspect of 1.5, a width of 1000 gives a height of 666. Only the derived
        // row needs a refresh.
        kernel.m_nSnapshotHeight = static_cast<std::int32_t>(q.GetInt() / kernel.m_dSnapshotAspect);
        Refresh({15000584});
        break;
    case 15000584:
        kernel.m_nSnapshotHeight = q.GetInt();
        kernel.m_nSnapshotWidth = static_cast<std::int32_t>(q.GetInt() * kernel.m_dSnapshotAspect);
        Refresh({15000583});
        break;
    default:
        return false;
    }
    return true;
}

bool CsgKernelEdits::VisibilityRow() {
    const int id = q.GetId();
    if (id < 15000579 || id > 15000581) {
        return false;
    }
    if (id == 15000579) {
        // Shows all unless every showable node is shown already: a mixed selection comes out shown.
        bool allShown = true;
        for (CztEntity* entity : entities) {
            auto* node = dynamic_cast<CsgTransformed*>(entity);
            // Nodes that cannot be shown or hidden are left out of the count, since they would
            // otherwise keep allShown false for good.
            if (node && node->CanShowHide() && !node->IsShown()) {
                allShown = false;
            }
        }
        // A second loop is needed because the decision must cover the whole selection before the
        // first node changes.
        for (CztEntity* entity : entities) {
            if (auto* node = dynamic_cast<CsgTransformed*>(entity); node && node->CanShowHide()) {
                node->SetShown(!allShown);
            }
        }
    } else if (db) {
        // Unlike the toggle above, these two rows walk the whole database: 15000581 shows every
        // node that can be shown or hidden, 15000580 shows the selected ones and hides the rest.
        for (CztMapIterator<CztEntity*> it = db->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* node = dynamic_cast<CsgTransformed*>(it.Current()); node && node->CanShowHide()) {
                node->SetShown(id == 15000581 || db->IsSelected(node->m_nId));
            }
        }
    }
    // Sent once after the loops, not once per node.
    CsgShowHideTransformedNotifier shown;
    CztNotify(shown);
    return true;
}

// Edits the current view's draw context, then redraws at the end whatever the id was. Many rows
// are toggles that flip the context's own state and ignore the request's value. The caller must
// have taken the context from the scene, because Scene() is used here without a null test.
void CsgKernelEdits::DisplayRow(CsgDrawContext& d) {
    const int id = q.GetId();
    CsgCamera* camera = d.GetCamera();
    // Shared by the three shading rows, for modes 0, 3 and 2. Each also switches display mode on
    // and refreshes the other two shading rows, whose state the new mode changes.
    const auto shading = [&](int mode, std::initializer_list<int> refresh) {
        d.SetShadingMode(mode, true);
        d.SetDisplayMode(true);
        Refresh(refresh);
    };
    switch (id) {
    case 15000586:
        d.SetImageOpacity(q.GetInt());
        break;
    case 15000632:
        d.SetOverlayOpacity(q.GetInt());
        break;
    case 15000630:
        d.SetImageBrightness(static_cast<float>(q.GetDouble()));
        break;
    case 15000588:
        d.SetTransparencyEnabled(!d.IsTransparencyEnabled());
        Refresh({15000586, 15000587});
        break;
    case 15000589:
        d.SetMeshOverlaysAllowed(!d.IsMeshOverlaysAllowed());
        Refresh({15000590, 15000591, 15000592, 15000603, 15000601, 15000602, 15000632});
        break;
    case 15000590:
        d.SetCullFaces(!d.IsCullFaces());
        // Culling faces brings nearest picking with it, and row 15000620 does the reverse by
        // ending culling when nearest picking is switched off. Together the two rows keep the
        // edited view from culling without nearest picking; change them as a pair.
        if (d.IsCullFaces()) {
            CsgDrawContext::SetPickNearest(true);
            Refresh({15000620});
        }
        break;
    case 15000591:
        d.SetShowFacesOverlay(!d.IsShowFacesOverlay());
        Refresh({15000591});
        break;
    case 15000592:
        d.SetShowEdgesOverlay(!d.IsShowEdgesOverlay());
        Refresh({15000592});
        break;
    case 15000593:
        d.SetShowLocators(!d.IsShowLocators());
        Refresh({15000595, 15000596, 15000594, 15000593});
        break;
    case 15000594:
        d.SetShowLinesAndRulers(!d.IsShowLinesAndRulers());
        break;
    case 15000595:
        d.SetShowLocatorNames(!d.IsShowLocatorNames());
        break;
    case 15000596:
        d.SetShowAllLocators(!d.IsShowAllLocators());
        break;
    case 15000597:
        d.SetShowCameraImages(!d.IsShowCameraImages());
        Refresh({15000631, 15000586});
        break;
    case 15000598:
        d.SetShowCameras(!d.IsShowCameras());
        Refresh({15000598, 15000631});
        break;
    case 15000599:
        d.SetShowGuidingLines(!d.IsShowGuidingLines());
        break;
    case 15000605:
        d.SetShowSplats(!d.IsShowSplats());
        Refresh({id});
        break;
    case 15000606:
        d.SetShowLabels(!d.IsShowLabels());
        Refresh({id});
        break;
    case 15000633:
        d.SetFlagSplatColors(!d.IsFlagSplatColors());
        Refresh({id});
        break;
    case 15000607:
        d.SetShowWorldSpace(!d.IsShowWorldSpace());
        break;
    case 15000601:
        shading(0, {15000586, 15000632, 15000587, 15000588, 15000603, 15000602, 15000604, 15000600});
        break;
    case 15000602:
        shading(3, {15000586, 15000632, 15000587, 15000588, 15000603, 15000601, 15000604, 15000600});
        break;
    case 15000603:
        shading(2, {15000586, 15000632, 15000587, 15000588, 15000601, 15000602, 15000604, 15000600});
        break;
    case 15000600:
        // Takes the mode straight from the request and, unlike the shading helper, leaves the
        // display mode as it is.
        d.SetShadingMode(q.GetInt(), true);
        Refresh({15000586, 15000632, 15000587, 15000588, 15000604, 15000600, 15000603, 15000601});
        Scene()->InvalidateMeshesAndMaterials();
        break;
    case 15000604:
        d.SetDisplayMode(!d.IsDisplayMode());
        Refresh({15000604});
        break;
    case 15000609:
        d.SetHighlight(q.GetBool());
        break;
    case 15000621:
        CsgDrawContext::SetApplyToAllViews(q.GetBool());
        break;
    case 15000610:
        d.SetCullSide(q.GetInt());
        break;
    case 15000612:
        d.SetPolygonMode(q.GetInt());
        break;
    case 15000614:
        d.SetTwoSidedLighting(q.GetInt());
        break;
    case 15000616:
        d.SetBlendSourceIndex(q.GetInt());
        break;
    case 15000618:
        d.SetBlendDestinationIndex(q.GetInt());
        break;
    case 15000620:
        CsgDrawContext::SetPickNearest(!CsgDrawContext::IsPickNearest());
        if (!CsgDrawContext::IsPickNearest()) {
            d.SetCullFaces(false);
            Refresh({15000590});
        }
        break;
    case 15000622:
        if (camera) {
            camera->SetFieldOfView(q.GetDouble());
        }
        break;
    case 15000626:
    case 15000627:
    case 15000628:
        if (camera) {
            CztVect3<double> r = camera->GetTransform().GetRotation();
            // The offset from 15000626 is the rotation axis index, 0 to 2, and the typed degrees
            // become radians.
            r[id - 15000626] = q.GetDouble() * kDegreesToRadians;
            camera->GetTransform().SetRotation(r);
        }
        break;
    case 15000631:
        // Values of 1 or less are ignored. A larger one goes to every calibrated camera in the
        // database, selected or not.
        if (db && q.GetInt() > 1) {
            for (CztMapIterator<CztEntity*> it = db->GetEntities(); !it.IsDone(); it.Next()) {
                if (CsgCamera* c = AsCamera(it.Current()); c && c->IsCalibrated()) {
                    c->SetImagePlaneDistance(q.GetInt());
                }
            }
        }
        break;
    default:
        break;
    }
    // Read after the switch, so turning on row 15000621 copies the settings to the other views at
    // once.
    if (CsgDrawContext::IsApplyToAllViews()) {
        Scene()->SyncOtherViews();
        Scene()->RedrawAllViews();
    } else {
        Scene()->RedrawCurrentView();
    }
}

// Wraps the property change and the projection that follows from it in one outer action group. The
// property is set first because the projection has to work on the mesh as changed.
void CsgKernelEdits::PrimitiveRow() {
    kernel.BeginActionGroup(CztString("mesh properties chaanged"));
    kernel.SetPropertyValue(q);
    CsgMesh* mesh = nullptr;
    // A failed cast puts null back into mesh, so after the loop it is the first selected mesh, or
    // null when there is none and the projection is skipped.
    for (CztEntity* entity : entities) {
        if ((mesh = dynamic_cast<CsgMesh*>(entity)) != nullptr) {
            break;
        }
    }
    if (mesh) {
        // The mapping kernel is a sibling base of the same document object; the new faces are
        // projected again and the groups they left empty go out of the document.
        kernel.BeginActionGroup(CztString("projection after mesh subdivision"));
        if (auto* mapping = dynamic_cast<CztMappingKernel*>(&kernel)) {
            // The mapping kernel is given its scene-graph kernel before it is asked to project.
            mapping->SetSceneGraphKernel(&kernel);
            mapping->ApplyProjection(mesh);
        }
        kernel.CheckMappingGroupExistence(mesh->m_nId);
        kernel.EndActionGroup();
    }
    kernel.EndActionGroup();
}

void CsgKernelEdits::MappingGroupRow() {
    CsgScene_Itf* scene = Scene();
    // A non-null group implies a non-null scene, which is why the two commands below test only the
    // group before using the scene.
    CsgMappingGroup* g = scene ? scene->GetCurrentMappingGroup() : nullptr;
    switch (q.GetId()) {
    case 15000638: {
        CztCollection<CsgMappingGroup*> s;
        if (scene) {
            scene->CollectCurrentMappingGroups(s);
        }
        // The groups are gathered into a collection before any is renamed. Without a scene it
        // stays empty and the row is merely refreshed.
        for (int i = 0; i < s.GetCount(); ++i) {
            kernel.RenameMappingGroup(*s.At(i), q.GetText());
        }
        Refresh({15000638});
        break;
    }
    case 15000643:
        // Both mapping-group commands act on the current group: without one there is nothing to do.
        if (!g) {
            break;
        }
        // Without a database, or when the group's material is not found, the selection stays as it
        // is and only the row is refreshed.
        if (CztMaterial* material = db ? g->FindMaterial(*db) : nullptr) {
            kernel.GetKernel()->SelectElement(material->m_nId);
            scene->RedrawAllViews();
        }
        Refresh({15000643});
        break;
    case 15000644:
        if (!g) {
            break;
        }
        if (db) {
            // The old mapping-group selection is cleared before the materials are refreshed and
            // the group's entity is selected.
            CsgMaterialMgr(db).ResetMappingGroupSelection();
        }
        scene->RefreshMaterials();
        if (CztEntity* mesh = db ? g->FindEntity(*db) : nullptr) {
            scene->SelectEntity(mesh, true);
        }
        scene->RedrawAllViews();
        Refresh({15000644});
        break;
    default:
        break;
    }
}

// Sends an edit to the method that owns its id: 15000003 goes to PrimitiveRow, 15000200 to
// SetPropertyValue, 15000600 to DisplayRow and 15000640 to MappingGroupRow. Ids outside the
// kernel's range are ignored.
void CsgKernel::SetValue(CztDataControl& request) {
    const std::int32_t id = request.GetId();
    if (id < kFirstId || id > kLastDataId) {
        return;
    }
    CsgKernelEdits edits{*this, request, GetDatabase(), CsgSelectedEntities(GetDatabase())};
    if (id <= kLastNodePropertyId) {
        if (id >= kFirstPrimitiveId && id <= kLastPrimitiveId) {
            edits.PrimitiveRow();
        } else {
            SetPropertyValue(request);
        }
        return;
    }
    if (id >= kFirstDisplayId && id <= kLastDisplayId) {
        // Display rows need a current view; without a scene or a view the edit is dropped.
        if (CsgDrawContext* d = m_pScene ? m_pScene->GetCurrentViewContext() : nullptr) {
            edits.DisplayRow(*d);
        }
        return;
    }
    // Ids 15000634 to 15000637 lie between the display and mapping-group ranges and go on to the
    // chain below, where SettingsRow takes 15000636 and 15000637.
    if (id >= 15000638) {
        edits.MappingGroupRow();
        return;
    }
    // The chain stops at the first method that claims the id. No id is claimed by two of them, so
    // their order does not affect the result; VisibilityRow comes last and ignores ids that are
    // not its own.
    if (!edits.NodeRow() && !edits.MaterialRow() && !edits.SettingsRow()) {
        edits.VisibilityRow();
    }
}
