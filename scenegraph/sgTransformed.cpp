/*
 * Links nodes into a tree, derives world matrices by climbing to the root, and draws, picks and
 * measures nodes through it. A link lives in two places, the node's parent pointer and the group's
 * child list, and SetParent, AddChild and RemoveChildAt call one another to update both. Drawing
 * goes down the tree with one local matrix per level on the GL stack, while world matrices are
 * multiplied anew on each request. Groups detach their children without deleting them.
 */
#include "scenegraph/sgTransformed.h"

#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <cmath>

CsgTransformed::CsgTransformed() { AppendProperty(kFirstPropertyDataId, &m_transform); }

CsgTransformed::~CsgTransformed() {
    // Clearing the pointer first sends RemoveChildAt straight to its erase; otherwise it would
    // call SetParent on a node being destroyed.
    if (CsgGroup* parent = m_pParent) {
        m_pParent = nullptr;
        parent->RemoveChild(this);
    }
}

void CsgTransformed::CopyFrom(const CsgTransformed& other) {
    m_nId = other.m_nId;
    m_sName = other.m_sName;
    m_transform.m_value = other.m_transform.m_value;
    // Only the pointer is copied: world positions resolve through that parent, but entering the
    // copy in its child list takes a call of the parent's AddChild.
    m_pParent = other.m_pParent;
}

bool CsgTransformed::IsRoot() const { return m_pParent == nullptr || m_pParent == this; }

// Returns the index in the new group, or -1 when the parent is unchanged or the node ends up
// without one. The group must not lie below this node, since world matrices climb parents until
// they reach a root.
int CsgTransformed::SetParent(CsgGroup* group) {
    if (group == m_pParent) {
        return -1;
    }
    if (CsgGroup* old = m_pParent) {
        m_pParent = nullptr;
        old->RemoveChild(this);
    }
    if (group == this) {
        group = nullptr;
    }
    // The pointer has to be set before AddChild, which calls back into SetParent as long as the
    // node names another parent.
    m_pParent = group;
    return group ? group->AddChild(this) : -1;
}

void CsgTransformed::SetShown(bool shown) {
    if (m_bCanShowHide) {
        m_bShown = shown;
    }
}

bool CsgTransformed::IsVisible() const {
    // A hidden ancestor hides the node too, and IsRoot ends the climb even for a node that is its
    // own parent.
    for (const CsgTransformed* node = this; node; node = node->IsRoot() ? nullptr : node->m_pParent) {
        if (!node->m_bShown) {
            return false;
        }
    }
    return true;
}

CsgMatrix4 CsgTransformed::GetWorldMatrix() const {
    if (IsRoot()) {
        return GetLocalMatrix();
    }
    return ZtMatrixProduct(m_pParent->GetWorldMatrix(), GetLocalMatrix());
}

CsgMatrix4 CsgTransformed::GetInverseWorldMatrix() const {
    CsgMatrix4 inverse;
    return GetWorldMatrix().Inverse(inverse);
}

CsgMatrix4 CsgTransformed::GetParentWorldMatrix() const {
    return IsRoot() ? CsgMatrix4() : m_pParent->GetWorldMatrix();
}

CsgMatrix4 CsgTransformed::GetInverseParentWorldMatrix() const {
    CsgMatrix4 inverse;
    return GetParentWorldMatrix().Inverse(inverse);
}

CztVect3<double> CsgTransformed::LocalToWorldPoint(const CztVect3<double>& p) const {
    return ZtTransformPoint(GetWorldMatrix(), p);
}

CztVect3<double> CsgTransformed::WorldToLocalPoint(const CztVect3<double>& p) const {
    return ZtTransformPoint(GetInverseWorldMatrix(), p);
}

CztVect3<double> CsgTransformed::ParentToWorldPoint(const CztVect3<double>& p) const {
    return ZtTransformPoint(GetParentWorldMatrix(), p);
}

CztVect3<double> CsgTransformed::WorldToParentPoint(const CztVect3<double>& p) const {
    return ZtTransformPoint(GetInverseParentWorldMatrix(), p);
}

CztVect3<double> CsgTransformed::LocalToWorldVector(const CztVect3<double>& v) const {
    return ZtTransformVector(GetWorldMatrix(), v);
}

CztVect3<double> CsgTransformed::WorldToLocalVector(const CztVect3<double>& v) const {
    return ZtTransformVector(GetInverseWorldMatrix(), v);
}

CztVect4<double> CsgTransformed::TransformToWorld4(const CztVect4<double>& q) const {
    return CsgMatrix4::Transform(GetWorldMatrix(), q);
}

void CsgTransformed::Draw(CsgDrawContext& context, CsgMaterial* material) {
    if (!IsVisible()) {
        return;
    }
    glPushMatrix();
    // Only the local matrix is applied, so the ancestors' matrices must already be on the stack,
    // as CsgGroup::Draw leaves them.
    glMultMatrixd(GetLocalMatrix().m);
    DrawSelf(context, material);
    glPopMatrix();
}

void CsgTransformed::DrawSelf(CsgDrawContext& context, CsgMaterial* /*material*/) {
    if (context.GetSelectionMode() != CsgDrawContext::kPivotSelectionMode) {
        return;
    }
    const CztVect3<double> pivot = GetTransform().GetPivotPosition();
    // Without the depth test the marker shows through geometry in front of it. A second point,
    // four times as large, follows at half alpha.
    glDisable(GL_DEPTH_TEST);
    glPointSize(context.GetPointSize());
    glColor4f(0.4f, 0.4f, 1.0f, 1.0f);
    glBegin(GL_POINTS);
    glVertex3d(pivot.x, pivot.y, pivot.z);
    glEnd();
    glPointSize(4.0f * context.GetPointSize());
    glColor4f(0.4f, 0.4f, 1.0f, 0.5f);
    glBegin(GL_POINTS);
    glVertex3d(pivot.x, pivot.y, pivot.z);
    glEnd();
    glEnable(GL_DEPTH_TEST);
}

CztVect2<std::int32_t> CsgTransformed::ProjectPivot(CsgDrawContext& context, CztVect3<double>* world) const {
    const CztVect3<double> pivot = GetTransform().GetPivotPosition();
    const CztVect4<double> w = TransformToWorld4({pivot.x, pivot.y, pivot.z, 1.0});
    if (world) {
        *world = {w.x, w.y, w.z};
    }
    return context.WorldToPixel(w);
}

bool CsgTransformed::PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind,
                                void* /*extra*/) {
    if (!pickKind || *pickKind != kObjectPick) {
        return false;
    }
    return rect.Contains(ProjectPivot(context, nullptr));
}

bool CsgTransformed::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                                 CztVect3<double>& hitPoint, unsigned* pickKind, int* /*hitIndex*/) {
    if (!pickKind || *pickKind != kObjectPick) {
        return false;
    }
    CztVect3<double> world;
    const CztVect2<std::int32_t> pixel = ProjectPivot(context, &world);
    const double dx = static_cast<double>(pixel.x) - point.x;
    const double dy = static_cast<double>(pixel.y) - point.y;
    // The limit is exclusive: a pivot 3 and 4 pixels away is at distance 5, missed with tolerance
    // 5 and hit with 6. hitPoint is written only on a hit.
    if (!(context.GetPickTolerance() > std::sqrt(dx * dx + dy * dy))) {
        return false;
    }
    hitPoint = world;
    return true;
}

CsgBoundingBox CsgTransformed::GetBoundingBox(bool /*withChildren*/) { return m_boundingBox; }

CsgGroup::CsgGroup() { SetCanShowHide(true); }

CsgGroup::~CsgGroup() { RemoveAllChildren(); }

void CsgGroup::Draw(CsgDrawContext& context, CsgMaterial* material) {
    glPushMatrix();
    glMultMatrixd(GetLocalMatrix().m);
    // A hidden group still calls its children; those whose Draw asks IsVisible find the hidden
    // ancestor and draw nothing.
    if (IsVisible()) {
        DrawSelf(context, material);
    }
    for (int i = ChildCount() - 1; i >= 0; --i) {
        m_children[static_cast<std::size_t>(i)]->Draw(context, material);
    }
    glPopMatrix();
}

bool CsgGroup::PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context,
                           CztVect3<double>& hitPoint, unsigned* pickKind, int* hitIndex) {
    for (int i = ChildCount() - 1; i >= 0; --i) {
        if (m_children[static_cast<std::size_t>(i)]->PickAtPoint(point, context, hitPoint, pickKind,
                                                                 hitIndex)) {
            return true;
        }
    }
    return false;
}

CsgBoundingBox CsgGroup::GetBoundingBox(bool /*withChildren*/) {
    CsgBoundingBox box;
    bool first = true;
    for (int i = ChildCount() - 1; i >= 0; --i) {
        CsgTransformed* child = m_children[static_cast<std::size_t>(i)];
        // The child's local matrix brings its box into the group's coordinates. The first box is
        // copied, so that the default box does not enter the union; a group without children
        // returns that default.
        const CsgBoundingBox childBox = child->GetBoundingBox(true).ApplyMatrix(child->GetLocalMatrix());
        if (first) {
            box = childBox;
            first = false;
        } else {
            box.Unite(childBox);
        }
    }
    return box;
}

CsgTransformed* CsgGroup::GetChild(int index) const {
    return index >= 0 && index < ChildCount() ? m_children[static_cast<std::size_t>(index)] : nullptr;
}

int CsgGroup::IndexOfChild(const CsgTransformed* node) const {
    for (int i = ChildCount() - 1; i >= 0; --i) {
        if (m_children[static_cast<std::size_t>(i)] == node) {
            return i;
        }
    }
    return -1;
}

int CsgGroup::AddChild(CsgTransformed* node) {
    if (!node || node == this) {
        return -1;
    }
    // A node from elsewhere goes through SetParent, which leaves its old group, sets the pointer
    // and calls back here; that second pass reaches the push_back.
    if (node->m_pParent != this) {
        return node->SetParent(this);
    }
    const int index = IndexOfChild(node);
    if (index >= 0) {
        return index;
    }
    m_children.push_back(node);
    return ChildCount() - 1;
}

CsgTransformed* CsgGroup::RemoveChildAt(int index) {
    CsgTransformed* child = GetChild(index);
    if (!child) {
        return nullptr;
    }
    // While the child still names this group, SetParent(nullptr) clears the pointer and comes back
    // through RemoveChild, which then takes the erase branch, so the list shrinks once.
    if (child->m_pParent == this) {
        child->SetParent(nullptr);
    } else {
        m_children.erase(m_children.begin() + index);
    }
    return child;
}

CsgTransformed* CsgGroup::RemoveChild(CsgTransformed* node) {
    const int index = IndexOfChild(node);
    return index >= 0 ? RemoveChildAt(index) : nullptr;
}

void CsgGroup::RemoveAllChildren() {
    // Going backwards keeps the remaining indices valid as the list shrinks.
    for (int i = ChildCount() - 1; i >= 0; --i) {
        RemoveChildAt(i);
    }
}

bool CsgGroup::CollectLeaves(CztCollection<CsgTransformed*>& list) const {
    for (int i = ChildCount() - 1; i >= 0; --i) {
        CsgTransformed* child = m_children[static_cast<std::size_t>(i)];
        const auto* group = dynamic_cast<const CsgGroup*>(child);
        // An empty group counts as a leaf. For the children A, G holding B and C, and D, the list
        // gains D, C, B, A in that order.
        if (group && group->ChildCount() > 0) {
            group->CollectLeaves(list);
        } else {
            list.Append(child);
        }
    }
    return true;
}
