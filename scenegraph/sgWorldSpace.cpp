/*
 * Defines a world frame through entity ids (an origin, two axes and a reference pair, with -1 for
 * unset) and applies a world-space step to everything in the database. CsgKernel::ApplyWorldSpace
 * turns the given transform and scale into one WorldMove and runs it over the calibrated shots,
 * then over the scene nodes. Only then does it measure the reference distance again from the moved
 * locators and reset the world space's transform, or put it back on undo. The same call with the
 * inverse flag and the same transform and scale takes the step back.
 */
#include "scenegraph/sgWorldSpace.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "foundation/ztMessageServer.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/ztRotation.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgRuler.h"

#include <cmath>

namespace {

constexpr int kWorldSpaceNameMessage = 15000015;
// Compared with squared lengths: 1e-10 here means a length of 1e-5.
constexpr double kTiny = 1e-10;

using Vect = CztVect3<double>;

Vect Cross(const Vect& a, const Vect& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Vect& a, const Vect& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// For a rotation matrix the transpose is the inverse, which is how the forward move gets its turn
// without a general inversion.
CztMatrix33 Transposed(const CztMatrix33& m) {
    CztMatrix33 t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            t.m[3 * r + c] = m.m[3 * c + r];
        }
    }
    return t;
}

Vect EulerOf(const CztMatrix33& m) {
    Vect angles;
    ZtMatrixToEuler(m.m, angles.x, angles.y, angles.z);
    return angles;
}

// The move of step 3 of the application: k·Rᵀ·(p − T) forward, R·p·k + T back (k = 1/s then).
struct WorldMove {
    CztMatrix33 r;
    CztMatrix33 rt;
    Vect t;
    double k = 1.0;
    bool revert = false;

    // The two branches undo each other when the second runs with the reciprocal factor. With no
    // rotation, T = (1, 0, 0) and k = 2, the point (3, 0, 0) goes to (4, 0, 0); back with k = 0.5
    // it gives 4 * 0.5 + 1 = 3.
    Vect Point(const Vect& p) const {
        if (revert) {
            return Matrix33TimesVector(r, p) * k + t;
        }
        return Matrix33TimesVector(rt, p - t) * k;
    }
};

// Applies the move to a node's own transform: translation through Point, then the turn, then the
// scale. The turn must be the rotation of the same move given as Euler angles, which the caller
// works out once for all nodes.
void MoveNode(CsgTransformed& node, const WorldMove& move, const Vect& turn) {
    auto* mesh = dynamic_cast<CsgMesh*>(&node);
    const bool camera = dynamic_cast<CsgCamera*>(&node) != nullptr;
    CsgTransformValue& value = node.GetTransform();
    // Kept by value, because a mesh gets temporary pivots below and needs its own back at the end.
    const Vect pivot = value.GetPivotPosition();
    const Vect scalingPivot = value.GetScalingPivot();
    if (mesh != nullptr) {
        // Turn and scale the mesh about the point its translation names, not about its pivots.
        const Vect local = value.InverseTransformPoint(value.GetTranslation());
        value.SetRotationPivot(local);
        value.SetScalingPivot(local);
    }
    // The temporary pivot was worked out from the old transform, so it has to be set before the
    // translation changes.
    value.SetTranslation(move.Point(value.GetTranslation()));
    if (auto* locator = dynamic_cast<CsgLocator*>(&node)) {
        // The point record holds its own copy of the position, and LocatorPoint prefers it to the
        // transform. Without this write the reference distance would be measured between the old
        // positions.
        if (CztLocator* record = locator->GetPointRecord()) {
            const Vect& p = value.GetTranslation();
            record->m_dPosition[0] = p.x;
            record->m_dPosition[1] = p.y;
            record->m_dPosition[2] = p.z;
            record->m_bHasPosition = true;
        }
    }
    value.Rotate(turn);
    // A camera is moved and turned but keeps its scale.
    if (!camera) {
        value.Scale({move.k, move.k, move.k});
    }
    // Comes after the translation and the turn, so the node handed over already has its moved
    // transform.
    if (auto* cubic = dynamic_cast<CsgCubicCamera*>(&node)) {
        cubic->SetFirstFaceTransform(node);
    }
    if (mesh != nullptr) {
        value.SetRotationPivot(pivot);
        value.SetScalingPivot(scalingPivot);
    }
}

// Falls back to the node's translation when the locator has no point record, unlike
// GetLocatorPosition, which then gives a zero vector. False, with p untouched, only when the id is
// not a locator.
bool LocatorPoint(CztDatabase& database, std::int32_t id, Vect& p) {
    auto* locator = dynamic_cast<CsgLocator*>(database.GetEntity(id));
    if (locator == nullptr) {
        return false;
    }
    if (const CztLocator* record = locator->GetPointRecord()) {
        p = {record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]};
    } else {
        p = locator->GetTransform().GetTranslation();
    }
    return true;
}

} // namespace

CsgWorldSpace::CsgWorldSpace() {
    m_sName = CztLabel::GetLabel(kWorldSpaceNameMessage);
    // Written as a world-space element of its own, not with the document's entities.
    SetFlag(0, true);
    SetFlag(1, false);
    // Has to come before SetShown, which is ignored while the node cannot be shown and hidden.
    SetCanShowHide(true);
    SetShown(false);
}

// Compares ids and codes only; whether the entities exist or the axes are usable directions is
// left to HasAxisFrame. Unset ids take part in the comparison: an axis with only its third id set
// fails, since its to and from are both -1, while one with only its to id set passes.
bool CsgWorldSpace::IsDefined() const {
    auto axisSet = [](const Axis& a) {
        return (a.to != -1 || a.from != -1 || a.third != -1) && a.to != a.from && a.to != a.third;
    };
    return m_nOrigin != -1 && axisSet(m_firstAxis) && axisSet(m_secondAxis) && m_nFirstAxisCode != -1 &&
           m_nSecondAxisCode != -1 && m_nFirstAxisCode != m_nSecondAxisCode;
}

bool CsgWorldSpace::HasReferencePair() const {
    return m_nReferenceA != -1 && m_nReferenceB != -1 && m_nReferenceA != m_nReferenceB;
}

// Since -1 marks an unset slot, asking for -1 answers true as soon as one slot is empty.
bool CsgWorldSpace::UsesPoint(std::int32_t id) const {
    for (const Axis* a : {&m_firstAxis, &m_secondAxis}) {
        if (a->to == id || a->from == id || a->third == id) {
            return true;
        }
    }
    return id == m_nOrigin || id == m_nReferenceA || id == m_nReferenceB;
}

// Clears the frame and the ids; the reference distance and the unit scale keep their values.
void CsgWorldSpace::Reset() {
    GetTransform().Reset();
    m_nOrigin = -1;
    m_firstAxis = {};
    m_secondAxis = {};
    m_nFirstAxisCode = -1;
    m_nSecondAxisCode = -1;
    m_nReferenceA = -1;
    m_nReferenceB = -1;
}

// Zero and negative distances are ignored and the old value stays, so later scale arithmetic keeps
// a positive length.
void CsgWorldSpace::SetReferenceDistance(double d) {
    if (d > 0.0) {
        m_dReferenceDistance = d;
    }
}

void CsgWorldSpace::SetUnitScale(double d) {
    if (d > 0.0) {
        m_dUnitScale = d;
    }
}

bool CsgWorldSpace::GetFirstAxisIds(std::int32_t& to, std::int32_t& from, std::int32_t& third) const {
    // The test covers the whole definition, so a complete first axis is still withheld while the
    // second axis, the origin or a code is missing.
    const bool defined = IsDefined();
    const Axis a = defined ? m_firstAxis : Axis{};
    to = a.to;
    from = a.from;
    third = a.third;
    return defined;
}

bool CsgWorldSpace::GetSecondAxisIds(std::int32_t& to, std::int32_t& from, std::int32_t& third) const {
    const bool defined = IsDefined();
    const Axis a = defined ? m_secondAxis : Axis{};
    to = a.to;
    from = a.from;
    third = a.third;
    return defined;
}

bool CsgWorldSpace::GetReferenceIds(std::int32_t& a, std::int32_t& b) const {
    const bool pair = HasReferencePair();
    a = pair ? m_nReferenceA : -1;
    b = pair ? m_nReferenceB : -1;
    return pair;
}

// Zero stands both for a real position at the origin and for an id without a locator or point
// record; callers cannot tell them apart.
CztVect3<double> CsgWorldSpace::GetLocatorPosition(CztDatabase& database, std::int32_t id) {
    const auto* locator = dynamic_cast<CsgLocator*>(database.GetEntity(id));
    const CztLocator* record = locator != nullptr ? locator->GetPointRecord() : nullptr;
    if (record == nullptr) {
        return {};
    }
    return {record->m_dPosition[0], record->m_dPosition[1], record->m_dPosition[2]};
}

// The unit direction from the axis's start point to its end point. A given point replaces the end
// locator, so an axis can be tested before its end has an id. The direction may be null when only
// the answer matters, and it is left unwritten on failure.
bool CsgWorldSpace::GetAxisDirection(CztDatabase& database, const Axis& axis, const CztVect3<double>* given,
                                     CztVect3<double>* direction) const {
    if (given == nullptr && axis.to == -1) {
        return false;
    }
    if (m_nOrigin == -1 && axis.from == -1) {
        return false;
    }
    // An axis without a start of its own begins at the origin.
    const std::int32_t from = axis.from != -1 ? axis.from : m_nOrigin;
    const Vect a = given != nullptr ? *given : GetLocatorPosition(database, axis.to);
    const Vect d = a - GetLocatorPosition(database, from);
    const double length2 = Dot(d, d);
    // Points closer than about 1e-5 give no reliable direction, and the test also keeps the
    // division below away from zero.
    if (length2 <= kTiny) {
        return false;
    }
    if (direction != nullptr) {
        *direction = d * (1.0 / std::sqrt(length2));
    }
    return true;
}

bool CsgWorldSpace::HasAxisFrame(CztDatabase& database, const CztVect3<double>* given) const {
    if (m_nOrigin == -1) {
        return false;
    }
    Vect u;
    Vect v;
    if (!GetAxisDirection(database, m_firstAxis, nullptr, &u) ||
        !GetAxisDirection(database, m_secondAxis, given, &v)) {
        return false;
    }
    // Both directions have unit length, so the squared cross product is the squared sine of the
    // angle between them. Parallel and opposite axes give zero and are refused, as they span no
    // plane.
    const Vect c = Cross(u, v);
    return Dot(c, c) > kTiny;
}

void CsgKernel::ApplyWorldSpace(CsgScene_Itf* scene, CsgWorldSpace* worldSpace,
                                const CsgTransformValue& transform, double scale, bool inverse) {
    CztDatabase* database = GetDatabase();
    if (scene == nullptr || worldSpace == nullptr || database == nullptr) {
        return;
    }
    WorldMove move;
    ZtEulerToMatrix(move.r.m, transform.GetRotation().x, transform.GetRotation().y,
                    transform.GetRotation().z);
    move.rt = Transposed(move.r);
    move.t = transform.GetTranslation();
    // The scale argument is the forward step's in both directions; only the factor is inverted
    // here. It must not be zero on undo.
    move.k = inverse ? 1.0 / scale : scale;
    move.revert = inverse;
    const Vect turn = EulerOf(inverse ? move.r : move.rt);

    // Undo multiplies by the reciprocal, which brings the accumulated scale back, up to rounding.
    // The draw context reads it afterwards, so it gets the updated value.
    worldSpace->MultiplyScale(move.k);
    CsgDrawContext::SetWorldScale(worldSpace->GetAccumulatedScale());

    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztCamera& camera = it.Current()->m_camera;
        bool calibrated = false;
        CztCamParam params;
        // Shots without a calibration, or whose parameters cannot be read, are left as they are.
        if (!camera.GetCalibratedFlag(calibrated, -1) || !calibrated || !camera.GetFrameParams(params, -1)) {
            continue;
        }
        // The position takes the full move with scale and translation; the rotation is only
        // turned, so it stays a pure rotation.
        params.position = move.Point(params.position);
        CztMatrix33 turned;
        (inverse ? move.r : move.rt).Multiply(turned, params.rotation);
        params.rotation = turned;
        camera.SetFrameParams(params, -1);
    }

    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgTransformed*>(it.Current());
        // The world space is skipped because its own transform is set after the loops.
        if (node == nullptr || node == worldSpace) {
            continue;
        }
        if (auto* ruler = dynamic_cast<CsgRuler*>(node)) {
            if (dynamic_cast<CsgDistanceRuler*>(ruler) != nullptr) {
                // The end points are stored in the ruler's own coordinates, so each goes to world
                // space, through the move and back. The ruler's transform does not change; other
                // kinds of ruler are left alone.
                const Vect a =
                    ruler->WorldToLocalPoint(move.Point(ruler->LocalToWorldPoint(ruler->GetPointA())));
                const Vect b =
                    ruler->WorldToLocalPoint(move.Point(ruler->LocalToWorldPoint(ruler->GetPointB())));
                ruler->SetPointsAB(a, b);
            }
        } else if (auto* line = dynamic_cast<CsgLine*>(node)) {
            const CztCollection<CztVertex*>& vertices = line->GetVertices();
            for (int i = 0; i < vertices.GetCount(); ++i) {
                // A reference, so the vertex is changed in place. The line's transform stays put
                // and its vertices carry the whole move.
                Vect& p = vertices.At(i)->m_position;
                p = line->WorldToLocalPoint(move.Point(line->LocalToWorldPoint(p)));
            }
            CztCollection<CsgIntersectionElement>& elements = line->GetIntersections();
            for (int i = 0; i < elements.GetCount(); ++i) {
                // Unlike the vertices, intersection points take the move directly, without the
                // line's matrix.
                line->SetIntersectionPoint(i, move.Point(elements.At(i).m_point));
            }
        } else if (dynamic_cast<CsgMesh*>(node) != nullptr || dynamic_cast<CsgLocator*>(node) != nullptr ||
                   dynamic_cast<CsgCamera*>(node) != nullptr) {
            MoveNode(*node, move, turn);
        }
    }

    // Measured after the node loop, so the locators already stand at their new places. Take points
    // 8 apart and a unit scale of 2, so s = 2 / 8 = 0.25: forward, the distance becomes 2 and the
    // unit scale is set to 2; on undo the distance is 8 again and 0.25 * 8 gives the unit scale 2
    // back. Without a usable pair the stored distance is kept.
    std::int32_t a = -1;
    std::int32_t b = -1;
    Vect pa;
    Vect pb;
    if (worldSpace->GetReferenceIds(a, b) && LocatorPoint(*database, a, pa) &&
        LocatorPoint(*database, b, pb)) {
        const Vect d = pa - pb;
        worldSpace->SetReferenceDistance(std::sqrt(Dot(d, d)));
    }

    if (inverse) {
        // Undo gives the world space back the frame and real length the step consumed: the step
        // set the unit scale to the reference distance, and s was unit scale / reference distance.
        worldSpace->GetTransform() = transform;
        worldSpace->SetUnitScale(scale * worldSpace->GetReferenceDistance());
    } else {
        worldSpace->GetTransform().Reset();
        worldSpace->SetUnitScale(worldSpace->GetReferenceDistance());
    }

    CsgWorldSpaceChangedNotifier changed;
    // The translation, rotation and scale sent are the forward step's in both directions; a
    // receiver must look at m_bRevert to know which way to apply them.
    for (int i = 0; i < 3; ++i) {
        changed.m_translation[i] = move.t[i];
    }
    for (int i = 0; i < 9; ++i) {
        changed.m_rotation[i] = move.rt.m[i];
    }
    changed.m_dScale = scale;
    changed.m_bRevert = inverse;
    CztNotify(changed);
    database->SetModified(true);
}
