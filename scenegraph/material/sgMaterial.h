#pragma once

#include "database/elements/ztMaterial.h"
#include "foundation/ztCollection.h"
#include "scenegraph/sgColor3.h"

#include <cstdint>

class CsgDrawContext;
class CztEntity;

// The OpenGL material of the scene graph: how the renderer sets the GL state before it draws a group
// of entities. Abstract: Begin, End and ApplyTo belong to the material classes. The state operations
// remember what they last set so that the per-entity updates touch GL only when the view asks for
// something else.
class CsgMaterial : public CztMaterial {
public:
    CsgMaterial();
    CsgMaterial(const CsgMaterial&) = delete;
    CsgMaterial& operator=(const CsgMaterial&) = delete;
    ~CsgMaterial() override = 0;

    // Pushes attributes and sets the material's fixed state.
    virtual void Begin(CsgDrawContext& context) = 0;
    // Undoes Begin.
    virtual void End(CsgDrawContext& context) = 0;
    // Called before each entity: re-synchronises the state and sets the colour.
    virtual void ApplyTo(CsgDrawContext& context) = 0;

    // Mode 1 flat, 2 smooth; other modes leave the shade model alone.
    virtual void ApplyShadeModel(CsgDrawContext& context);
    virtual void ApplyBlend(CsgDrawContext& context);
    // A size or width of 0 stands for the context's own.
    virtual void ApplyPointSize(CsgDrawContext& context, float size);
    virtual void ApplyLineWidth(CsgDrawContext& context, float width);
    virtual void ApplyDepthTest(CsgDrawContext& context);
    // Each takes and clears its changed flag and applies again when the context asks for another
    // value; true when the GL state of that aspect was set since the previous update.
    virtual bool UpdateShadeModel(CsgDrawContext& context);
    virtual bool UpdateBlend(CsgDrawContext& context);
    virtual bool UpdatePointSize(CsgDrawContext& context, float size);
    virtual bool UpdateLineWidth(CsgDrawContext& context, float width);
    virtual bool UpdateDepthTest(CsgDrawContext& context);

    // Set when a mapping group, texture or property of the material changed; every set also moves
    // the refresh stamp, by which each mesh knows that its faces of this material are stale.
    bool NeedsRefresh() const { return m_bNeedsRefresh; }
    void SetNeedsRefresh(bool refresh);
    // Process-wide unique: a material made at the address of a deleted one never matches its stamp.
    std::uint64_t GetRefreshStamp() const { return m_nRefreshStamp; }
    bool DrawsOwnEntities() const { return m_bDrawsOwnEntities; }

    // The renderer's entity list; the entities are not owned. Each entry keeps the id the entity had
    // when listed, so that the renderer can tell whether the database still holds that very entity
    // before it touches the pointer.
    struct ListedEntity {
        std::int32_t id = -1;
        CztEntity* entity = nullptr;
    };
    void ClearEntities();
    void AddEntity(CztEntity* entity);
    CztCollection<ListedEntity>& GetEntities() { return m_entities; }
    // Set by AddEntity, cleared by ClearEntities.
    bool IsEntityListChanged() const { return m_bEntityListChanged; }

    // The colours of the material family; the setters take a packed 0xRRGGBB.
    const CsgColor3& GetColor() const { return m_colors[0]; }
    void SetColor(std::uint32_t packed) { m_colors[0] = CsgColor3::FromPacked(packed); }
    const CsgColor3& GetSecondColor() const { return m_colors[1]; }
    void SetSecondColor(std::uint32_t packed) { m_colors[1] = CsgColor3::FromPacked(packed); }
    const CsgColor3& GetThirdColor() const { return m_colors[2]; }
    void SetThirdColor(std::uint32_t packed) { m_colors[2] = CsgColor3::FromPacked(packed); }
    const CsgColor3& GetFourthColor() const { return m_colors[3]; }
    void SetFourthColor(std::uint32_t packed) { m_colors[3] = CsgColor3::FromPacked(packed); }
    const CsgColor3& GetFifthColor() const { return m_colors[4]; }
    void SetFifthColor(std::uint32_t packed) { m_colors[4] = CsgColor3::FromPacked(packed); }

protected:
    // glColor3ub through the context's GL port, straight to GL without one.
    static void SetPortColor(CsgDrawContext& context, const CsgColor3& colour);

    CsgColor3 m_colors[5];
    bool m_bBlendChanged = false;
    bool m_bShadeModelChanged = false;
    bool m_bLineWidthChanged = false;
    bool m_bPointSizeChanged = false;
    bool m_bDepthTestChanged = false;
    bool m_bLastBlend = false;
    std::int32_t m_nLastShadeMode = 0;
    float m_fLastLineWidth = -1.0f;
    float m_fLastPointSize = -1.0f;
    std::int32_t m_nLastDepthKey = 0;
    bool m_bNeedsRefresh = false;
    bool m_bDrawsOwnEntities = true;

private:
    bool m_bEntityListChanged = false;
    std::uint64_t m_nRefreshStamp = 0;
    CztCollection<ListedEntity> m_entities;
};
