#pragma once

#include "foundation/ztCollection.h"
#include "foundation/ztNotify.h"
#include "foundation/ztTextureCache.h"
#include "numerics/geometry/ztRect.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/sgScene.h"

#include <cstdint>
#include <optional>
#include <set>

class CsgCamera;
class CsgDrawContext;
class CsgLocatorMaterial;
class CsgMappingGroup;
class CsgMesh;
class CsgTexturableColorMaterial;
class CsgTransformed;
class CztEntity;
class CztFace;
class CztProject;
class CztSelectionChangeNotifier;

// Draws the scene graph of the project's current database into a GL view and keeps the scene's
// selection. The materials of the database decide which entities each pass draws; their entity
// lists are rebuilt lazily, when the draw context asks for it or the default material is dirty.
// GUI thread only.
class CsgScene : public CztSubscriber, public CsgMaterialMgr, public CsgScene_Itf {
public:
    // 2 vertices, 4 edges, 8 faces, 16 and 32 objects, 64 a further element mode, 128 materials.
    static constexpr int kVertexMode = 2;
    static constexpr int kEdgeMode = 4;
    static constexpr int kFaceMode = 8;
    static constexpr int kObjectMode = 16;
    static constexpr int kPointObjectMode = 32;
    static constexpr int kElementMode = 64;
    static constexpr int kMaterialMode = 128;
    static constexpr int kPhotoShading = 4;
    static constexpr std::int32_t kTextureBudgetMegabytes = 256;

    explicit CsgScene(CztProject* project);
    CsgScene(const CsgScene&) = delete;
    CsgScene& operator=(const CsgScene&) = delete;
    ~CsgScene() override;

    void OnNotify(CztNotifier& notifier) override { Notify(notifier); }
    virtual void Notify(CztNotifier& notifier);

    // Picking. The point pick keeps the hit nearest to the view camera (ties: the earlier in the
    // entity map); in mode 3 its result becomes the hover entity. The outputs are written only on a
    // hit. A rectangle pick appends, for every node hit, (node, index) for each sub-element it
    // reported, or one (node, nullopt) when it reported the node as a whole.
    using PickIndices = CztCollection<std::optional<int>>;
    virtual bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                            CsgTransformed* excluded1, CsgTransformed* excluded2,
                            CztCollection<CsgTransformed*>& entities, PickIndices& indices);
    virtual bool PickAtPointExcluding(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                                      unsigned mode, CsgTransformed* excluded1, CsgTransformed* excluded2,
                                      CsgTransformed*& entity, CztVect3<double>& hitPoint, int* subElement);
    virtual bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                             const std::set<const CsgTransformed*>& excluded, CsgTransformed*& entity,
                             CztVect3<double>& hitPoint, int* subElement);
    bool PickCamerasInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                           CsgTransformed* excluded1, CsgTransformed* excluded2,
                           CztCollection<CsgTransformed*>& entities, PickIndices& indices);
    bool PickLinesInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                         CsgTransformed* excluded1, CsgTransformed* excluded2,
                         CztCollection<CsgTransformed*>& entities, PickIndices& indices);
    bool PickRulersInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                          CsgTransformed* excluded1, CsgTransformed* excluded2,
                          CztCollection<CsgTransformed*>& entities, PickIndices& indices);
    // False without asking any node when the context's lines-and-rulers copy is off; else id gets
    // the element id of the last line (ruler) hit in map order, shown or not.
    bool PickLineAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                         std::int32_t& id);
    bool PickRulerAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                          std::int32_t& id);
    // Among the cameras of the camera material's list, when cameras are shown.
    bool PickCameraUnder(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                         std::int32_t& id);

    virtual void SetCurrent(CsgTransformed* entity) { m_pCurrent = entity; }
    CsgTransformed* GetCurrent() const { return m_pCurrent; }
    CsgTransformed* GetHoverEntity() const { return m_pHover; }
    // A tool's hovered entity, drawn highlighted like a mode-3 pick's.
    void SetHoverEntity(CsgTransformed* entity) { m_pHover = entity; }

    // Drawing slots; the application scene supplies the pass materials and the splats.
    virtual void DrawCameraImage(CsgDrawContext& /*context*/) {}
    virtual void DrawCameras(CsgDrawContext& context);
    virtual void DrawLocators(CsgDrawContext& context, CsgMaterial* material);
    virtual CsgMaterial* GetMeshPassMaterial() { return nullptr; }
    virtual CsgMaterial* GetManipulatorPassMaterial() { return nullptr; }
    virtual CsgMaterial* GetOverlayMaterial() { return nullptr; }
    virtual void DrawSplats(CsgDrawContext& /*context*/) {}
    virtual void EndFrame(CsgDrawContext& /*context*/) {}

    // One frame of the current database.
    void DrawScene(CsgDrawContext& context);
    void ApplyContextState(CsgDrawContext& context);
    void RefreshMaterialCache();
    void DrawMaterialPass(CsgDrawContext& context);
    void DrawMeshesPass(CsgDrawContext& context);
    void DrawFacesOverlay(CsgDrawContext& context);
    void DrawEdgesOverlay(CsgDrawContext& context);
    void DrawSelectedElements(CsgDrawContext& context);
    void DrawManipulators(CsgDrawContext& context);
    void DrawPhotoViewMeshes(CsgDrawContext& context);

    // Selection. With notify, the database selection before and after goes out in one
    // CztSelectionChangeNotifier, then a CsgSelectionChangedNotifier follows. An empty list does
    // nothing at all.
    int GetSelectionMode() const override { return m_nSelectionMode; }
    // Element selections of the selected meshes are cleared on the changes that leave them
    // meaningless (see the .cpp); CsgSelectionModeChangedNotifier is published always.
    void SetSelectionMode(int mode);
    void CollectSelectedEntities(CztCollection<CztEntity*>& nodes) override;
    void SelectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override;
    void DeselectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override;
    void SelectMaterials(const CztCollection<CsgMaterial*>& materials, bool notify);
    void DeselectMaterials(const CztCollection<CsgMaterial*>& materials, bool notify);
    void DeselectMappingGroups(const CztCollection<CsgMappingGroup*>& groups, bool notify);
    // Flags only: the database selection is not touched and nothing is published.
    void SelectAll();
    void ClearSelectionFlags();
    // After a property change: every mesh's geometry changed and every material dirty.
    void RefreshMaterials() override;
    // The database's last selected kind and its ids, into the before or the after half.
    void RecordSelection(CztSelectionChangeNotifier& notifier, bool after);
    bool IsSelectionChanged() const { return m_bSelectionChanged; }
    void SetSelectionChanged(bool changed) { m_bSelectionChanged = changed; }
    std::int32_t GetCurrentElementIndex() const override { return m_nCurrentElement; }
    void SetCurrentElementIndex(std::int32_t index) { m_nCurrentElement = index; }

    // Queries over the current database.
    CztDatabase* GetDatabase() const;
    void CollectSelectedMeshes(CztCollection<CsgMesh*>& meshes);
    void CollectSelectedMaterials(CztCollection<CsgMaterial*>& materials);
    void CollectSelectedMappingGroups(CztCollection<CsgMappingGroup*>& groups);
    CsgTexturableColorMaterial* GetSelectedColorMaterial();
    void CollectCameras(CztCollection<CsgCamera*>& cameras);
    CsgCamera* FindCameraByShotIndex(std::int32_t shotIndex);
    int CollectFacesOfMappingGroup(const CsgMappingGroup& group, CztCollection<CztFace*>& faces);
    int CollectMeshFacesOfMaterial(CsgMesh& mesh, const CsgMaterial& material,
                                   CztCollection<CztFace*>& faces);
    int CollectFacesOfMaterial(const CsgMaterial& material, CztCollection<CztFace*>& faces);
    void CollectMeshesOfMaterial(const CsgMaterial& material, CztCollection<CsgMesh*>& meshes);
    // The selected mapping groups; else, in face mode, the groups of the first selected mesh's
    // selected faces; else the groups of the selected colour material; else those of every selected
    // mesh.
    void CollectCurrentMappingGroups(CztCollection<CsgMappingGroup*>& groups) override;
    CsgMappingGroup* GetCurrentMappingGroup() override;

    // The first material of each class the last refresh found.
    CsgMaterial* GetDefaultMaterial() const { return m_pDefaultMaterial; }
    CsgMaterial* GetLocatorMaterial() const { return m_pLocatorMaterial; }
    CsgMaterial* GetCameraMaterial() const { return m_pCameraMaterial; }
    CsgMaterial* GetManipulatorMaterial() const { return m_pManipulatorMaterial; }

    bool IsUseStencil() const { return m_bUseStencil; }
    void SetUseStencil(bool use) { m_bUseStencil = use; }
    bool IsDrawAllMeshesInPhotoView() const { return m_bDrawAllMeshesInPhotoView; }
    void SetDrawAllMeshesInPhotoView(bool all) { m_bDrawAllMeshesInPhotoView = all; }
    bool IsMaterialsDirty() const { return m_bMaterialsDirty; }
    bool IsBoundsDirty() const { return m_bBoundsDirty; }
    void SetBoundsDirty(bool dirty) { m_bBoundsDirty = dirty; }
    CztTextureCache& GetTextureBudget() { return m_textureBudget; }
    CztProject* GetProject() const { return m_pProject; }

protected:
    // The entity of a list entry when the database still holds that very entity.
    CztEntity* LiveEntity(const CsgMaterial::ListedEntity& entry) const;

private:
    void DrawListedEntities(CsgDrawContext& context, CsgMaterial& material);
    void DrawImageRectangle(const CsgCamera& camera);
    // The selection bracket of the notifying operations.
    template <typename Change>
    void ChangeSelection(std::int32_t changeKind, bool notify, Change change);
    bool TakesPart(const CsgTransformed& node, const CsgDrawContext& context, unsigned mode,
                   bool atPoint) const;
    template <typename Accept>
    bool PickInRectWhere(const CztRect& rect, CsgDrawContext& context, unsigned mode,
                         CsgTransformed* excluded1, CsgTransformed* excluded2,
                         CztCollection<CsgTransformed*>& entities, PickIndices& indices, Accept accept);
    template <typename Accept>
    bool PickIdAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                       std::int32_t& id, Accept accept);

    bool m_bUseStencil = true;
    CsgTransformed* m_pCurrent = nullptr;
    CsgTransformed* m_pHover = nullptr;
    CztProject* m_pProject;
    int m_nSelectionMode = kObjectMode;
    CztTextureCache m_textureBudget;
    CsgMaterial* m_pDefaultMaterial = nullptr;
    CsgMaterial* m_pLocatorMaterial = nullptr;
    CsgMaterial* m_pCameraMaterial = nullptr;
    CsgMaterial* m_pManipulatorMaterial = nullptr;
    std::int32_t m_nEntityCountAtRefresh = 0;
    bool m_bMaterialsDirty = false;
    bool m_bDrawAllMeshesInPhotoView = true;
    std::int32_t m_nCurrentElement = -1;
    bool m_bBoundsDirty = false;
    bool m_bSelectionChanged = false;
};
