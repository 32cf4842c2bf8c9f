/*
 * Computes the values and derivatives of geometric constraints that join a calibration as extra
 * residual terms: angles, distances and planes over point nodes, and range penalties over shot
 * parameters. The point residuals fetch their positions through UsablePoint, which filters out
 * missing or uninitialised nodes and computes the others first. The derivatives are written into a
 * caller's array, one block per id in the order of the id list. The planar residual additionally
 * depends on the point statistics set globally beforehand, since it weights points by them. A
 * separate modifier at the end moves a point onto a sphere around a centre node.
 */
#include "calibration/engine/ztConstraintResiduals.h"

#include "calibration/calibrationLog.h"
#include "calibration/engine/ztNodeShot.h"
#include "numerics/mth/mthMatrix.h"
#include "numerics/mth/mthSolvers.h"
#include "numerics/ztRotation.h"

#include <cmath>
#include <iostream>

namespace {

// Below this length two points are taken to coincide.
constexpr double kZtCoincident = 1e-12;

// Shared by all planar residuals and not owned here: the map must stay alive while it is set.
// While it is null, every planar weight is 0.
const CztEPointStatisticsMap* g_pCurrentStatistics = nullptr;
bool g_bPlanarTrace = false;

double Norm(const CztVect3<double>& v) { return CztVect3<double>::Length(v); }

} // namespace

void ZtSetCurrentPointStatistics(const CztEPointStatisticsMap* statistics) {
    g_pCurrentStatistics = statistics;
}

const CztEPointStatisticsMap* ZtGetCurrentPointStatistics() { return g_pCurrentStatistics; }

// On failure neither position nor node is written, so callers must test the answer before using
// them. The lookup goes through the id each time, so a node replaced in the map is picked up at
// the next call.
template <typename Node>
bool CztENodeResidualConstraint<Node>::UsablePoint(int id, CztVect3<double>& position, Node* node) const {
    CztENode* son = m_pNodeMap != nullptr ? m_pNodeMap->GetSon(id) : nullptr;
    auto* point = dynamic_cast<CztENode_s<CztVect3<double>>*>(son);
    if (point == nullptr || !point->IsInit()) {
        return false;
    }
    point->Compute();
    position = point->GetValue();
    if (node != nullptr) {
        *node = point;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Angular

template <typename Node>
bool CztENodeResidualAngular<Node>::Vectors(CztVect3<double>& u, CztVect3<double>& v) {
    // The middle id is the corner of the angle: u and v run from it to the first and the third
    // point.
    if (this->m_ids.size() != 3) {
        return false;
    }
    CztVect3<double> p[3];
    for (int i = 0; i < 3; ++i) {
        if (!this->UsablePoint(this->m_ids[static_cast<std::size_t>(i)], p[i])) {
            return false;
        }
    }
    u = p[0] - p[1];
    v = p[2] - p[1];
    // Both lengths are divisors later on, so legs that are nearly zero or not finite make the
    // constraint unusable instead of producing infinities or NaN.
    return std::isfinite(Norm(u)) && std::isfinite(Norm(v)) && Norm(u) >= kZtCoincident &&
           Norm(v) >= kZtCoincident;
}

template <typename Node>
bool CztENodeResidualAngular<Node>::IsUsable(int*) {
    CztVect3<double> u;
    CztVect3<double> v;
    return Vectors(u, v);
}

// The value is 100 times the absolute cosine of the angle: 0 at a right angle, 100 when the legs
// are parallel or opposite. Legs (1, 0, 0) and (1, 1, 0) enclose 45 degrees and give about 70.7.
// Unusable points give 0.
template <typename Node>
void CztENodeResidualAngular<Node>::Compute() {
    this->m_value = 0.0;
    CztVect3<double> u;
    CztVect3<double> v;
    if (Vectors(u, v)) {
        this->m_value = 100.0 * std::fabs(CztVect3<double>::Dot(u, v)) / (Norm(u) * Norm(v));
    }
    this->SetValid();
}

// Fills nine entries, x, y, z for each of the three points in id order.
template <typename Node>
bool CztENodeResidualAngular<Node>::Derivatives(double* array) {
    CztVect3<double> u;
    CztVect3<double> v;
    if (!Vectors(u, v)) {
        return false;
    }
    const double dot = CztVect3<double>::Dot(u, v);
    // The absolute value has a kink where the legs are perpendicular; there the positive side is
    // taken.
    const double s = dot >= 0.0 ? 1.0 : -1.0;
    const double q = std::fabs(dot);
    const double nu = Norm(u);
    const double nv = Norm(v);
    // Quotient rule for |u.v| / (|u| |v|) with respect to u; d3 is the same with u and v
    // exchanged. For u = (1, 0, 0) and v = (1, 1, 0) the result is (0, 0.707, 0): turning u
    // towards v raises the cosine, while lengthening u changes nothing.
    const CztVect3<double> d1 = (s / (nu * nv)) * v - (q / (nu * nu * nu * nv)) * u;
    const CztVect3<double> d3 = (s / (nu * nv)) * u - (q / (nu * nv * nv * nv)) * v;
    // The corner is subtracted in both legs, so its derivative is minus the sum of the other two.
    // Moving all three points together therefore leaves the value unchanged.
    const CztVect3<double> d2 = -(d1 + d3);
    const CztVect3<double> blocks[3] = {d1, d2, d3};
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 3; ++i) {
            array[3 * b + i] = 100.0 * blocks[b][i];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Distance

template <typename Node>
bool CztENodeResidualDistance<Node>::IsUsable(int*) {
    // The target is a divisor in Compute and Derivatives, so it must be positive and finite.
    if (this->m_ids.size() != 2 || !std::isfinite(m_dTarget) || m_dTarget <= 0.0) {
        return false;
    }
    CztVect3<double> p1;
    CztVect3<double> p2;
    if (!this->UsablePoint(this->m_ids[0], p1) || !this->UsablePoint(this->m_ids[1], p2)) {
        return false;
    }
    // Coinciding points give no direction along which to push them apart, and Derivatives divides
    // by this distance.
    const double d = Norm(p1 - p2);
    return std::isfinite(d) && d >= kZtCoincident;
}

// The error is relative to the target, so the same percentage costs the same at any scale: target
// 2 and distance 1 give r = 0.5 and a value of 37.5.
template <typename Node>
void CztENodeResidualDistance<Node>::Compute() {
    this->m_value = 0.0;
    if (IsUsable(nullptr)) {
        CztVect3<double> p1;
        CztVect3<double> p2;
        this->UsablePoint(this->m_ids[0], p1);
        this->UsablePoint(this->m_ids[1], p2);
        const double r = 1.0 - Norm(p1 - p2) / m_dTarget;
        this->m_value = 150.0 * r * r;
    }
    this->SetValid();
}

// The derivative follows the line between the points. With p1 = (1, 0, 0), p2 at the origin and
// target 2, g is 0.5 and the first entry is -75: moving p1 away from p2 lowers the value, as the
// pair is too close.
template <typename Node>
bool CztENodeResidualDistance<Node>::Derivatives(double* array) {
    if (!IsUsable(nullptr)) {
        return false;
    }
    CztVect3<double> p1;
    CztVect3<double> p2;
    this->UsablePoint(this->m_ids[0], p1);
    this->UsablePoint(this->m_ids[1], p2);
    const double d = Norm(p1 - p2);
    const double g = (1.0 - d / m_dTarget) / d;
    for (int i = 0; i < 3; ++i) {
        const double d1 = -300.0 * g * (p1[i] - p2[i]) / m_dTarget;
        array[i] = d1;
        // The value depends only on the difference of the points, so the second point gets the
        // opposite derivative.
        array[3 + i] = -d1;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Planar

template <typename Node>
void CztENodeResidualPlanar<Node>::SetTrace(bool on) {
    // The switch is one global, so it acts on every planar residual and not on a single instance.
    g_bPlanarTrace = on;
}

// The count is delivered even when the answer is false. Four points are the minimum because a
// plane can be laid through any three, which would leave nothing to constrain.
template <typename Node>
bool CztENodeResidualPlanar<Node>::IsUsable(int* count) {
    int n = 0;
    CztVect3<double> p;
    for (int id : this->m_ids) {
        if (this->UsablePoint(id, p)) {
            ++n;
        }
    }
    if (count != nullptr) {
        *count = n;
    }
    return n >= 4;
}

// Each usable point becomes a row (x, y, z, 1), so the plane sought is the vector (a, b, c, d)
// that brings the product of the rows with it as close to zero as possible. The stored plane and
// normal length change only when the whole fit succeeds.
template <typename Node>
bool CztENodeResidualPlanar<Node>::FitPlane() {
    int n = 0;
    if (!IsUsable(&n)) {
        return false;
    }
    std::vector<double> rows;
    rows.reserve(4 * static_cast<std::size_t>(n));
    CztVect3<double> p;
    for (int id : this->m_ids) {
        if (this->UsablePoint(id, p)) {
            rows.insert(rows.end(), {p.x, p.y, p.z, 1.0});
        }
    }
    const mthMatrix a{n, 4, 0, rows.data()};
    double plane[4]{};
    mthVector x{4, plane};
    if (mthSolveAxEqualsZero(a, &x, 0) < 0.0) {
        return false;
    }
    // Only the first three coefficients form the normal. Dividing by its length turns the plane
    // equation into a real distance: for the plane (0, 0, 2, -4), a point at z = 3 gives 2, and 2
    // / 2 = 1.
    const double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // Written as a negated comparison so that NaN is rejected as well as zero.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        m_plane[i] = plane[i];
    }
    m_dNormalLength = length;
    return true;
}

// Only the presence of a statistics entry decides the weight; its sum and count are stored but do
// not change the result. The divisor counts all usable points, so with five usable points of which
// four have entries, each of those four weighs 0.2 and the fifth 0.
template <typename Node>
double CztENodeResidualPlanar<Node>::PointWeight(const CztENode* point, int usable) {
    const CztEPointStatisticsMap* statistics = ZtGetCurrentPointStatistics();
    if (statistics == nullptr || usable <= 0) {
        return 0.0;
    }
    auto it = statistics->find(point);
    if (it == statistics->end()) {
        return 0.0;
    }
    m_dStatisticsSum = it->second.sum;
    m_nStatisticsCount = it->second.count;
    return 1.0 / usable;
}

// With statistics for every usable point, the value is the mean distance of the points from their
// fitted plane.
template <typename Node>
void CztENodeResidualPlanar<Node>::Compute() {
    if (FitPlane()) {
        int n = 0;
        IsUsable(&n);
        double sum = 0.0;
        for (int id : this->m_ids) {
            CztVect3<double> p;
            Node node = nullptr;
            if (!this->UsablePoint(id, p, &node)) {
                continue;
            }
            const double weight = PointWeight(node, n);
            if (weight == 0.0 && g_bPlanarTrace) {
                qCInfo(lcCalibration, "Planar relation: point %d has no projection statistics", id);
            }
            sum += weight * std::fabs(m_plane[0] * p.x + m_plane[1] * p.y + m_plane[2] * p.z + m_plane[3]) /
                   m_dNormalLength;
        }
        this->m_value = sum;
        if (g_bPlanarTrace) {
            qCInfo(lcCalibration, "Planar relation: value %g over %d points", sum, n);
        }
    }
    this->SetValid();
}

// The plane is refitted first and then treated as constant: the entries describe how a point's own
// distance changes when it moves along the normal, not how its move would tilt the plane.
template <typename Node>
bool CztENodeResidualPlanar<Node>::Derivatives(double* array) {
    if (!FitPlane()) {
        return false;
    }
    int n = 0;
    IsUsable(&n);
    for (std::size_t i = 0; i < this->m_ids.size(); ++i) {
        CztVect3<double> p;
        Node node = nullptr;
        if (!this->UsablePoint(this->m_ids[i], p, &node)) {
            continue;
        }
        const double weight = PointWeight(node, n);
        const double e = m_plane[0] * p.x + m_plane[1] * p.y + m_plane[2] * p.z + m_plane[3];
        // The sign undoes the absolute value of Compute, so the derivative points away from the
        // plane on both sides; a point exactly on it counts as the positive side.
        const double s = e >= 0.0 ? 1.0 : -1.0;
        for (int c = 0; c < 3; ++c) {
            array[3 * i + static_cast<std::size_t>(c)] = weight * s * m_plane[c] / m_dNormalLength;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Motion control

namespace {

struct RangedParameter {
    int flag;
    int index; // the derivative column
};

// The derivative columns do not follow the slots of the reference values: focal length is column 9
// here but slot 8 there, and aspect ratio is column 8 here but slot 10 there.
constexpr RangedParameter kZtRangedParameters[] = {
    {1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {256, 6}, {512, 7}, {128, 8}, {64, 9}, {1024, 10},
};

CztENode* SonLeaf(CztENode* node, int index) {
    auto* composite = dynamic_cast<CztENodeCompositeVector*>(node);
    return composite != nullptr ? composite->GetSon(index) : nullptr;
}

// The current value and the leaf of one range-controlled parameter of a computed shot; false when the
// shot does not hold the parameter that way.
bool ParameterOf(CztNodeShot& shot, int flag, double& value, CztENode*& leaf) {
    switch (flag) {
    case 1:
    case 2:
    case 4: {
        const int i = flag == 1 ? 0 : (flag == 2 ? 1 : 2);
        value = shot.GetOpticalCenter()[i];
        leaf = SonLeaf(shot.GetSon(CztENodeCamera::kOpticalCenter), i);
        return leaf != nullptr;
    }
    case 8:
    case 16:
    case 32: {
        CztENodeGeneral3Rotation* rotation = shot.GetRotationSon();
        // Only for kind 1 are the three sons matched with the Euler angles read from the matrix.
        // Rotations of another kind report no value, so their angle ranges add no penalty.
        if (rotation == nullptr || rotation->GetRotationKind() != 1) {
            return false;
        }
        double angles[3];
        ZtMatrixToEuler(rotation->GetValue().m, angles[0], angles[1], angles[2]);
        const int i = flag == 8 ? 0 : (flag == 16 ? 1 : 2);
        value = angles[i];
        leaf = rotation->GetSon(i);
        return leaf != nullptr;
    }
    case 256:
    case 512: {
        CztENode* son = shot.GetSon(CztENodeCamera::kPrincipalPoint);
        const auto* holder = dynamic_cast<const CztEDataHolder<CztVect2<double>>*>(son);
        if (holder == nullptr) {
            return false;
        }
        const int i = flag == 256 ? 0 : 1;
        value = holder->GetValue()[i];
        leaf = SonLeaf(son, i);
        return leaf != nullptr;
    }
    case 128:
    case 64: {
        CztENode* son =
            shot.GetSon(flag == 128 ? CztENodeCamera::kAspectRatio : CztENodeCamera::kFocalLength);
        const auto* holder = dynamic_cast<const CztEDataHolder<double>*>(son);
        if (holder == nullptr) {
            return false;
        }
        value = holder->GetValue();
        // The son is itself the leaf here. Shots that share it return the same pointer, which lets
        // Compute recognise the shared parameter.
        leaf = son;
        return true;
    }
    case 1024: {
        CztENode* son = shot.GetSon(CztENodeCamera::kDistortion);
        const auto* holder = dynamic_cast<const CztEDataHolder<CztVect3<double>>*>(son);
        if (holder == nullptr) {
            return false;
        }
        // Only the first distortion coefficient is held to the range; the other two are left out.
        value = holder->GetValue().x;
        leaf = SonLeaf(son, 0);
        return leaf != nullptr;
    }
    default:
        return false;
    }
}

} // namespace

template <typename Node>
bool CztENodeResidualMotionControl<Node>::IsUsable(int*) {
    return !this->m_ids.empty() && m_pFlagSets != nullptr;
}

template <typename Node>
void CztENodeResidualMotionControl<Node>::Compute() {
    this->m_value = 0.0;
    if (IsUsable(nullptr)) {
        // A leaf shared by several shots (an intrinsic of one device) counts once: the last term wins.
        std::map<const CztENode*, double> penalties;
        for (int id : this->m_ids) {
            auto* shot = m_pShotMap != nullptr ? dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(id)) : nullptr;
            if (shot == nullptr || !shot->IsInit()) {
                continue;
            }
            shot->Compute();
            auto found = m_pFlagSets->find(id);
            // A shot without a record gets an empty one, whose flags govern nothing, so it adds no
            // penalty.
            CztCameraParamFlags empty;
            CztCameraParamFlags& record = found != m_pFlagSets->end() ? found->second : empty;
            for (const RangedParameter& parameter : kZtRangedParameters) {
                double value = 0.0;
                CztENode* leaf = nullptr;
                if (record.IsRangeControlled(parameter.flag) &&
                    ParameterOf(*shot, parameter.flag, value, leaf)) {
                    // Keyed by leaf, not by shot: if two shots share a focal length and their
                    // records give penalties 1 and then 4, only 4 enters the sum.
                    penalties[leaf] = m_dWeight * ZtRangePenalty(value, parameter.flag, record);
                }
            }
        }
        for (const auto& [leaf, penalty] : penalties) {
            this->m_value += penalty;
        }
    }
    this->SetValid();
}

template <typename Node>
bool CztENodeResidualMotionControl<Node>::Derivatives(double* array) {
    if (!IsUsable(nullptr)) {
        return false;
    }
    for (std::size_t i = 0; i < this->m_ids.size(); ++i) {
        // Each shot owns 16 columns, of which the table uses the first 11 and the rest stay 0. The
        // focal length of the second shot thus lands at 16 + 9 = 25. The array needs room for 16
        // entries per id.
        double* block = array + 16 * i;
        // Cleared before the shot is checked, so a missing or uninitialised shot still leaves a
        // block of zeros.
        std::fill(block, block + 16, 0.0);
        auto* shot =
            m_pShotMap != nullptr ? dynamic_cast<CztNodeShot*>(m_pShotMap->GetSon(this->m_ids[i])) : nullptr;
        if (shot == nullptr || !shot->IsInit()) {
            continue;
        }
        shot->Compute();
        auto found = m_pFlagSets->find(this->m_ids[i]);
        CztCameraParamFlags empty;
        CztCameraParamFlags& record = found != m_pFlagSets->end() ? found->second : empty;
        for (const RangedParameter& parameter : kZtRangedParameters) {
            double value = 0.0;
            CztENode* leaf = nullptr;
            if (record.IsRangeControlled(parameter.flag) && ParameterOf(*shot, parameter.flag, value, leaf)) {
                block[parameter.index] = m_dWeight * ZtRangePenaltyDerivative(value, parameter.flag, record);
            }
        }
    }
    return true;
}

// The templates are defined in this source file, so the one node type in use is instantiated here.
template class CztENodeResidualConstraint<CztENode*>;
template class CztENodeResidualAngular<CztENode*>;
template class CztENodeResidualDistance<CztENode*>;
template class CztENodeResidualPlanar<CztENode*>;
template class CztENodeResidualMotionControl<CztENode*>;

CztENodeResidualAngular<CztENode*>* ZtNewAngularResidual(CztENodeCompositeMap* nodes,
                                                         const std::vector<int>& ids) {
    return new CztENodeResidualAngular<CztENode*>(nodes, ids);
}

CztENodeResidualPlanar<CztENode*>* ZtNewPlanarResidual(CztENodeCompositeMap* nodes,
                                                       const std::vector<int>& ids) {
    return new CztENodeResidualPlanar<CztENode*>(nodes, ids);
}

CztENodeResidualDistance<CztENode*>* ZtNewDistanceResidual(CztENodeCompositeMap* nodes,
                                                           const std::vector<int>& ids, double target) {
    // Any number of ids other than two turns the target into 0, which IsUsable rejects; the
    // residual then exists but contributes 0.
    return new CztENodeResidualDistance<CztENode*>(nodes, ids, ids.size() == 2 ? target : 0.0);
}

CztENodeResidualMotionControl<CztENode*>*
ZtNewMotionControlResidual(CztENodeCompositeMap* nodes, CztENodeCompositeMap* shots,
                           CztEParameterFlagSets* flagSets, const std::vector<int>& shotIds, double weight) {
    return new CztENodeResidualMotionControl<CztENode*>(nodes, shots, flagSets, shotIds, weight);
}

// ---------------------------------------------------------------------------------------------------
// Distance modifier

void CztENodeDistanceConstraint::SelfPrint(std::ostream& out, int indent) const {
    CztENodeMono::SelfPrint(out, indent);
    ZtIndent(out, indent) << "dist:" << m_dRadius << std::endl;
}

CztENode* CztENodeDistanceConstraint::Clone() const {
    // The centre is cloned along with the modifier, so the copy does not share its node; a missing
    // centre stays missing.
    return new CztENodeDistanceConstraint(GetSon() != nullptr ? GetSon()->Clone() : nullptr, m_dRadius);
}

bool CztENodeDistanceConstraint::Modify(const CztVect3<double>& input, CztVect3<double>& output) const {
    const CztENode_s<CztVect3<double>>* centreNode = GetCentre();
    // Without a centre node the sphere lies around the origin. The centre's stored value is read
    // as it is, so the node must have been computed before.
    const CztVect3<double> centre = centreNode != nullptr ? centreNode->GetValue() : CztVect3<double>{};
    const CztVect3<double> offset = input - centre;
    const double length = Norm(offset);
    // At the centre itself there is no direction to project along, so the point passes through
    // unchanged and the answer is false. A NaN length takes this path too.
    if (!(length > 1e-10)) {
        output = input;
        return false;
    }
    // Keeps the direction from the centre and replaces the length: with the centre at the origin
    // and radius 2, the input (3, 0, 4) has length 5 and becomes (1.2, 0, 1.6).
    output = centre + offset * (m_dRadius / length);
    return true;
}

CztENode_s<CztVect3<double>>* CztENodeDistanceConstraint::GetCentre() const {
    return dynamic_cast<CztENode_s<CztVect3<double>>*>(GetSon());
}

CztENodeDistanceConstraint* ZtNewDistanceConstraint(CztENode* centre, double radius) {
    return new CztENodeDistanceConstraint(centre, radius);
}
