#pragma once

#include "foundation/ztCollection.h"

#include <cstdint>

class CsgCamera;
class CsgDrawContext;
class CsgMappingGroup;
class CztDatabase;
class CztEntity;

// What the scene graph asks of the renderer's scene: its selection mode and the selection of
// entities. The renderer's scene implements it.
class CsgScene_Itf {
public:
    virtual ~CsgScene_Itf() = default;

    // 2 vertices, 4 edges, 8 faces, 16 objects, 32 points, 64 pivots.
    virtual int GetSelectionMode() const = 0;
    // Appends, in entity-map order, every entity of the current database whose selected flag is set.
    virtual void CollectSelectedEntities(CztCollection<CztEntity*>& nodes) = 0;
    // With notify, one selection-change notification and one scene-graph selection notification,
    // also when no flag changed; nothing at all for an empty collection.
    virtual void SelectEntities(const CztCollection<CztEntity*>& nodes, bool notify) = 0;
    virtual void DeselectEntities(const CztCollection<CztEntity*>& nodes, bool notify) = 0;
    void SelectEntity(CztEntity* node, bool notify) {
        CztCollection<CztEntity*> one;
        one.Append(node);
        SelectEntities(one, notify);
    }
    void DeselectEntity(CztEntity* node, bool notify) {
        CztCollection<CztEntity*> one;
        one.Append(node);
        DeselectEntities(one, notify);
    }
    // The draw context of the current view; null without one (and in the renderer's own scene).
    virtual CsgDrawContext* GetCurrentViewContext() { return nullptr; }
    // The current mapping group and its index (-1 without one), and the mapping groups the current
    // selection stands for; none in a scene without a renderer.
    virtual CsgMappingGroup* GetCurrentMappingGroup() { return nullptr; }
    virtual std::int32_t GetCurrentElementIndex() const { return -1; }
    virtual void CollectCurrentMappingGroups(CztCollection<CsgMappingGroup*>& groups) { (void)groups; }
    // The world-space tool's settings applied to the scene, and the tool refreshed from the scene;
    // only the application scene holds that tool.
    virtual void ValidateWorldSpace() {}
    virtual void RefreshWorldSpaceTool() {}
    // The application scene's views and materials, as the property editor's edits reach them; a
    // scene without views has nothing to redraw.
    virtual void RedrawCurrentView() {}
    virtual void RedrawAllViews() {}
    // Copies the current view's display settings to the other views.
    virtual void SyncOtherViews() {}
    // Reloads the texture of every selected material that has a file texture.
    virtual void ReloadSelectedTextures() {}
    virtual void SetCurrentMappingGroupId(std::int32_t id) { (void)id; }
    // Every mesh and material of the document rebuilt at the next draw.
    virtual void InvalidateMeshesAndMaterials() {}
    // Every mesh's mapping groups and materials applied anew.
    virtual void RefreshMaterials() {}
    // The first camera among the database's entities, in map order, that shows the shot; null when none.
    static CsgCamera* FindCameraOfShot(std::int32_t shotId, CztDatabase& database);
};
