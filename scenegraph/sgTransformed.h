#pragma once

#include "database/elements/ztEntity.h"
#include "foundation/ztCollection.h"
#include "numerics/geometry/ztRect.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgBoundingBox.h"
#include "scenegraph/sgTransformValue.h"

class CsgDrawContext;
class CsgGroup;
class CsgMaterial;

// The base of every drawable scene-graph node: a database entity with a local transform (its first
// property, "Transform"), a parent group, a cached bounding box and visibility flags. A world matrix
// is the parent's world matrix times the local matrix, recomputed on every call. Nodes never delete
// one another: the database and the actions that removed them own them.
class CsgTransformed : public CztEntity {
public:
    // The object pick; the base picks answer to it alone.
    static constexpr unsigned kObjectPick = 8;

    CsgTransformed();
    // Detaches the node from its parent.
    ~CsgTransformed() override;

    virtual void Invalidate(int /*code*/) {}
    virtual CsgTransformed* Clone() { return nullptr; }
    // When visible: the local matrix on the modelview stack around DrawSelf.
    virtual void Draw(CsgDrawContext& context, CsgMaterial* material);
    // The pivot marker, in the pivot selection mode only.
    virtual void DrawSelf(CsgDrawContext& context, CsgMaterial* material);
    virtual void DrawSelected(CsgDrawContext& /*context*/) {}
    virtual void Hook(void* /*argument*/) {}
    // Pick kind 8 only: the pivot projected inside the rectangle (edges included).
    virtual bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra);
    // Pick kind 8 only: the pivot projected nearer than the pick tolerance; writes the pivot's world
    // position on a hit and leaves hitIndex alone.
    virtual bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                             CztVect3<double>& hitPoint, unsigned* pickKind, int* hitIndex);
    virtual bool TakesPickKind2() const { return false; }
    virtual bool TakesPickKind3() const { return false; }
    // The cached box in the node's own coordinates; the argument is ignored.
    virtual CsgBoundingBox GetBoundingBox(bool withChildren);

    // Copies the id, the name, the transform and the parent link; the copy is not listed in the parent.
    void CopyFrom(const CsgTransformed& other);

    CsgTransformValue& GetTransform() { return m_transform.m_value; }
    const CsgTransformValue& GetTransform() const { return m_transform.m_value; }
    const CsgMatrix4& GetLocalMatrix() const { return m_transform.m_value.GetMatrix(); }

    CsgGroup* GetParent() const { return m_pParent; }
    bool IsRoot() const;
    // The node's index in the new parent, or -1 (same parent, or none). A node is never its own parent.
    int SetParent(CsgGroup* group);

    bool IsShown() const { return m_bShown; }
    // Ignored unless the node can be shown and hidden.
    void SetShown(bool shown);
    bool CanShowHide() const { return m_bCanShowHide; }
    void SetCanShowHide(bool can) { m_bCanShowHide = can; }
    // Shown, and every ancestor shown.
    bool IsVisible() const;

    CsgMatrix4 GetWorldMatrix() const;
    CsgMatrix4 GetInverseWorldMatrix() const;
    CsgMatrix4 GetParentWorldMatrix() const;
    CsgMatrix4 GetInverseParentWorldMatrix() const;
    CztVect3<double> LocalToWorldPoint(const CztVect3<double>& p) const;
    CztVect3<double> WorldToLocalPoint(const CztVect3<double>& p) const;
    CztVect3<double> ParentToWorldPoint(const CztVect3<double>& p) const;
    CztVect3<double> WorldToParentPoint(const CztVect3<double>& p) const;
    CztVect3<double> LocalToWorldVector(const CztVect3<double>& v) const;
    CztVect3<double> WorldToLocalVector(const CztVect3<double>& v) const;
    CztVect4<double> TransformToWorld4(const CztVect4<double>& q) const;

protected:
    CsgBoundingBox m_boundingBox;

private:
    friend class CsgGroup;

    CztVect2<std::int32_t> ProjectPivot(CsgDrawContext& context, CztVect3<double>* world) const;

    CsgTransformProperty m_transform;
    CsgGroup* m_pParent = nullptr;
    bool m_bCanShowHide = false;
    bool m_bShown = true;
};

// An ordered list of child nodes (index 0 first). The group does not own its children: destroying
// it detaches them and leaves them alive.
class CsgGroup : public CsgTransformed {
public:
    CsgGroup();
    ~CsgGroup() override;

    // Pushes the local matrix, draws itself when visible, then every child from the last to the first.
    void Draw(CsgDrawContext& context, CsgMaterial* material) override;
    void DrawSelf(CsgDrawContext& /*context*/, CsgMaterial* /*material*/) override {}
    // The first hit among the children, asked from the last to the first.
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    // The union of the children's boxes, each through the child's local matrix; nothing is cached.
    CsgBoundingBox GetBoundingBox(bool withChildren) override;

    int ChildCount() const { return static_cast<int>(m_children.size()); }
    CsgTransformed* GetChild(int index) const;
    // Searched from the last child to the first.
    int IndexOfChild(const CsgTransformed* node) const;
    // Moves the node here from any other group; the index it has here, or -1 for null or the group.
    int AddChild(CsgTransformed* node);
    CsgTransformed* RemoveChildAt(int index);
    CsgTransformed* RemoveChild(CsgTransformed* node);
    void RemoveAllChildren();
    // Appends the leaves below the group, children from the last to the first, depth first.
    bool CollectLeaves(CztCollection<CsgTransformed*>& list) const;

private:
    std::vector<CsgTransformed*> m_children;
};
