/*
 * Turns angle leaves and parameter sons into a camera pose that is recomputed on demand, and
 * answers the intrinsics straight from the sons. The rotation node converts both ways: three
 * angles and a reference matrix give its value, and a given matrix is turned back into angles. The
 * camera's Compute copies rotation and centre from its sons, lets the modifier son change them and
 * hands a changed rotation back to the rotation son. The pose getters return what the last Compute
 * stored, so it has to run before them. What the camera keeps between calls is dropped by
 * SetInvalid.
 */
#include "calibration/minimiser/ztENodeCamera.h"

#include "calibration/nodes/ztENodeTransfo3d.h"
#include "numerics/ztRotation.h"

#include <algorithm>
#include <cmath>

namespace {

// Elements this small are rounding noise of a rotation that should hold exact zeros.
constexpr double kZtRotationZero = 1e-10;

// The product is built in a local array and copied at the end, so out may be the same array as a
// or b.
void Multiply33(const double a[9], const double b[9], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    for (int i = 0; i < 9; ++i) {
        out[i] = r[i];
    }
}

// For a rotation the transpose is also the inverse, which is how the code below removes a
// reference rotation and switches between the two coordinate types.
CztEMatrixRot3 Transposed(const CztEMatrixRot3& r) {
    CztEMatrixRot3 t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t.m[3 * i + j] = r.m[3 * j + i];
        }
    }
    return t;
}

} // namespace

// The names stand in the order of the Son enum, so a change to one needs the same change in the
// other. An index outside 0 to 6 gets a reference to a static string, which stays valid like the
// interned names.
const std::string& ZtCameraSonName(int son) {
    static const std::string* const kNames[7] = {
        InternNodeName("optical center"), InternNodeName("rotation"),     InternNodeName("principal point"),
        InternNodeName("aspect ratio"),   InternNodeName("focal length"), InternNodeName("distortion"),
        InternNodeName("modifier")};
    static const std::string kNone;
    return son >= 0 && son < 7 ? *kNames[son] : kNone;
}

// ---------------------------------------------------------------------------------------------------
// Rotation node

CztENodeGeneral3Rotation::CztENodeGeneral3Rotation(int kind, bool option)
    : CztENodeCompositeVector(3), m_nKind(kind), m_bOption(option) {
    // The three leaves are the unknowns; the matrix is derived from them at the first Compute,
    // because the node starts out stale.
    for (int i = 0; i < 3; ++i) {
        SetSon(i, new CztENodeLeaf<double>(true));
    }
}

void CztENodeGeneral3Rotation::SelfPrint(std::ostream& out, int indent) const {
    ZtIndent(out, indent) << "Value: ";
    for (int i = 0; i < 9; ++i) {
        out << m_value.m[i] << (i % 3 == 2 ? "" : " ");
        if (i % 3 == 2) {
            out << std::endl;
            if (i < 8) {
                ZtIndent(out, indent);
            }
        }
    }
    CztENodeCompositeVector::SelfPrint(out, indent);
}

CztENode* CztENodeGeneral3Rotation::Clone() const {
    auto* copy = new CztENodeGeneral3Rotation(m_nKind, m_bOption);
    for (int i = 0; i < 3; ++i) {
        if (const CztENode* son = GetSon(i)) {
            copy->SetSon(i, son->Clone());
        }
    }
    return copy;
}

// A missing son, or one that does not hold a double, counts as angle 0, so callers get three
// usable numbers even from a partly built node.
void CztENodeGeneral3Rotation::GetAngles(double angles[3]) const {
    for (int i = 0; i < 3; ++i) {
        const auto* leaf = dynamic_cast<const CztEDataHolder<double>*>(GetSon(i));
        angles[i] = leaf != nullptr ? leaf->GetValue() : 0.0;
    }
}

// Two conditions lead to a recompute: an invalid node, whose sons are brought up to date first,
// and the stale flag, which marks a changed reference. A kind outside 0 to 6 leaves the angle
// matrix at the identity, so the value is then the reference itself.
void CztENodeGeneral3Rotation::Compute() {
    const bool wasValid = IsValid();
    if (!wasValid) {
        ComputeSons();
        SetValid();
    }
    if (wasValid && !m_bStale) {
        return;
    }
    double angles[3];
    GetAngles(angles);
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (m_nKind >= 0 && m_nKind <= 6) {
        ZtEulerToMatrixByOrder(m_nKind, angles[0], angles[1], angles[2], m);
    }
    Multiply33(m_reference.m, m, m_value.m);
    // A quarter turn gives cosines near 6e-17 instead of 0; elements below the limit are set to
    // exact zeros.
    for (double& e : m_value.m) {
        if (std::fabs(e) < kZtRotationZero) {
            e = 0.0;
        }
    }
    m_bStale = false;
    // The derivatives depend on the same angles and reference, so a new value outdates them; they
    // are rebuilt when next asked for.
    m_bDerivativesStale = true;
}

void CztENodeGeneral3Rotation::SetAngles(double a0, double a1, double a2) {
    const double angles[3] = {a0, a1, a2};
    for (int i = 0; i < 3; ++i) {
        if (auto* leaf = dynamic_cast<CztEDataHolder<double>*>(GetSon(i))) {
            leaf->SetValue(angles[i]);
        }
    }
    // The flag makes a new reference count even if the angles do not change: SetFromMatrix can
    // pass 0, 0, 0 twice in a row with two different references.
    m_bStale = true;
    Invalidate();
    Compute();
}

void CztENodeGeneral3Rotation::SetValue(const CztEMatrixRot3& value) {
    if (m_nKind < 0 || m_nKind > 6) {
        m_value = value;
        return;
    }
    // The value is reference times angle matrix, so the angle matrix is the transposed reference
    // times the given value.
    double relative[9];
    Multiply33(Transposed(m_reference).m, value.m, relative);
    double angles[3] = {0.0, 0.0, 0.0};
    ZtMatrixToEulerByOrder(m_nKind, relative, angles);
    SetAngles(angles[0], angles[1], angles[2]);
}

// Splits the rotation between reference and angles. With the option and an Euler kind, the whole
// rotation goes into the reference and the angles are 0. Without the option, the reference is
// reset and the angles carry everything. SetAngles then rebuilds the value from both parts.
void CztENodeGeneral3Rotation::SetFromMatrix(const CztEMatrixRot3& rotation, int kind, bool option) {
    m_nKind = kind;
    m_bOption = option;
    double angles[3] = {0.0, 0.0, 0.0};
    if (option) {
        if (kind >= 1 && kind <= 6) {
            m_reference = rotation;
        } else if (kind == 0) {
            // Kind 0 gets a fixed reference, the rotation of the vector (1, 1, 1), and the angles
            // take up the rest. A rotation equal to that reference gives angles 0, 0, 0, while the
            // identity gives -1, -1, -1.
            const double ones[3] = {1.0, 1.0, 1.0};
            ZtRotationVectorToMatrix(ones, m_reference.m);
            double relative[9];
            Multiply33(Transposed(m_reference).m, rotation.m, relative);
            ZtMatrixToRotationVector(relative, angles);
        } else {
            return;
        }
    } else {
        m_reference = CztEMatrixRot3{};
        ZtMatrixToEulerByOrder(kind, rotation.m, angles);
    }
    SetAngles(angles[0], angles[1], angles[2]);
}

// Compute runs first because it is what marks the kept derivatives stale after a change. The 27
// numbers are then rebuilt at most once per value and copied out.
void CztENodeGeneral3Rotation::GetDerivativeMatrices(double out[27]) {
    Compute();
    if (m_bDerivativesStale) {
        double angles[3];
        GetAngles(angles);
        double jacobian[27]{};
        ZtEulerDerivativeByOrder(m_nKind, angles[0], angles[1], angles[2], jacobian);
        const double* r = m_reference.m;
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 3; ++j) {
                    // The reference is constant, so the derivative of the product is the reference
                    // times the derivative of the angle matrix. For i = 1, c = 2, j = 0, element
                    // 15 sums the second reference row times jacobian elements 6, 15 and 24.
                    m_derivatives[3 * (3 * i + c) + j] = r[3 * i] * jacobian[3 * c + j] +
                                                         r[3 * i + 1] * jacobian[3 * (3 + c) + j] +
                                                         r[3 * i + 2] * jacobian[3 * (6 + c) + j];
                }
            }
        }
        m_bDerivativesStale = false;
    }
    for (int i = 0; i < 27; ++i) {
        out[i] = m_derivatives[i];
    }
}

// ---------------------------------------------------------------------------------------------------
// Camera node

CztENodeCamera::CztENodeCamera(int modelType, int coordinateType, int label, NoSons)
    : CztENodeCompositeVector(7), m_nModelType(modelType), m_nCoordinateType(coordinateType) {
    m_nLabel = label;
}

// Fills the seven slots with placeholders in the order of the Son enum. The rotation slot gets a
// plain three-value leaf, so GetRotationSon finds no rotation node until one is set there.
CztENodeCamera::CztENodeCamera(int modelType, int coordinateType, int label)
    : CztENodeCamera(modelType, coordinateType, label, NoSons{}) {
    CztENode* sons[7] = {new CztENodeLeaf<CztVect3<double>>(CztVect3<double>{0.0, 0.0, 0.0}, true),
                         new CztENodeLeaf<CztVect3<double>>(CztVect3<double>{0.0, 0.0, 0.0}, true),
                         new CztENodeLeaf<CztVect2<double>>(CztVect2<double>{0.5, 0.5}, true),
                         new CztENodeLeaf<double>(1.0, true),
                         new CztENodeLeaf<double>(1.0, true),
                         new CztENodeLeaf<double>(0.0, true),
                         new CztENodeTransfo3dDefault};
    for (int i = 0; i < 7; ++i) {
        sons[i]->SetName(ZtCameraSonName(i));
        SetSon(i, sons[i]);
    }
}

void CztENodeCamera::SelfPrint(std::ostream& out, int indent) const {
    ZtIndent(out, indent) << "Label: " << m_nLabel << std::endl;
    ZtIndent(out, indent) << (IsInit() ? 1 : 0) << std::endl;
    CztENodeCompositeVector::SelfPrint(out, indent);
}

// A missing son leaves its slot in the copy as it was, and the others keep their index, on which
// the getters depend.
void CztENodeCamera::CloneSonsInto(CztENodeCamera& copy) const {
    for (int i = 0; i < GetSonCount(); ++i) {
        if (const CztENode* son = GetSon(i)) {
            copy.SetSon(i, son->Clone());
        }
    }
}

CztENode* CztENodeCamera::Clone() const {
    // The constructor without sons avoids building seven placeholders that the cloned sons would
    // replace at once.
    auto* copy = new CztENodeCamera(m_nModelType, m_nCoordinateType, -1, NoSons{});
    CloneSonsInto(*copy);
    return copy;
}

// The sons are computed before their values are read. A son that is missing or of another type
// leaves the stored rotation or centre unchanged.
void CztENodeCamera::Compute() {
    if (IsValid()) {
        return;
    }
    ComputeSons();
    // Both data holder bases have an m_value, so each has to be named through its base.
    auto& rotation = CztEDataHolder<CztEMatrixRot3>::m_value;
    auto& centre = CztEDataHolder<CztVect3<double>>::m_value;
    auto* rotationSon = m_rotationSon.Get(GetSon(kRotation));
    if (rotationSon != nullptr) {
        rotation = rotationSon->GetValue();
    }
    if (const auto* centreSon = m_centreSon.Get(GetSon(kOpticalCenter))) {
        centre = centreSon->GetValue();
    }
    CztENode* modifierSon = GetSon(kModifier);
    if (const auto* modifier = m_rotationModifier.Get(modifierSon)) {
        CztEMatrixRot3 modified;
        if (modifier->Modify(rotation, modified)) {
            rotation = modified;
            if (rotationSon != nullptr) {
                // Writing the modified rotation back makes the angle leaves describe the rotation
                // the camera really uses; otherwise derivatives taken at the angles would belong
                // to another pose. The centre is changed in the camera alone.
                rotationSon->SetValue(modified);
            }
        }
    }
    if (const auto* modifier = m_centreModifier.Get(modifierSon)) {
        CztVect3<double> modified;
        modifier->Modify(centre, modified);
        centre = modified;
    }
    // The camera is marked valid last, because the write-back above runs Invalidate on the
    // rotation son.
    SetValid();
}

CztVect3<double> CztENodeCamera::GetOpticalCenter() const {
    return CztEDataHolder<CztVect3<double>>::m_value;
}

CztEMatrixRot3 CztENodeCamera::GetRotation() const {
    const CztEMatrixRot3& r = CztEDataHolder<CztEMatrixRot3>::m_value;
    return m_nCoordinateType != 0 ? Transposed(r) : r;
}

int CztENodeCamera::GetCoordinateType() const { return m_nCoordinateType; }

// Each of the three scalar sons has its own cast object, and the index picks the matching one. A
// son without a double value answers 0.0, which the projection code treats as unusable for focal
// length and aspect ratio.
double CztENodeCamera::ScalarSon(int son) const {
    const CztESonCast<CztEDataHolder<double>>& cast =
        son == kAspectRatio ? m_aspectSon : (son == kFocalLength ? m_focalSon : m_distortionPlaceholder);
    const auto* holder = cast.Get(GetSon(son));
    return holder != nullptr ? holder->GetValue() : 0.0;
}

CztVect2<double> CztENodeCamera::GetPrincipalPoint() const {
    const auto* holder = m_principalPointSon.Get(GetSon(kPrincipalPoint));
    return holder != nullptr ? holder->GetValue() : CztVect2<double>{};
}

double CztENodeCamera::GetAspectRatio() const { return ScalarSon(kAspectRatio); }

double CztENodeCamera::GetFocalLength() const { return ScalarSon(kFocalLength); }

CztVect3<double> CztENodeCamera::GetDistortion() const {
    if (const auto* holder = m_distortionSon.Get(GetSon(kDistortion))) {
        return holder->GetValue();
    }
    // The constructor's single placeholder coefficient.
    return {ScalarSon(kDistortion), 0.0, 0.0};
}

CztVect2<double> CztENodeCamera::GetPrincipalPointScale() const { return {1.0, 1.0}; }

double CztENodeCamera::GetAspectRatioScale() const { return 1.0; }

double CztENodeCamera::GetFocalLengthScale() const { return 1.0; }

// The values are taken through the virtual getters, so a derived camera that converts units in
// them is answered correctly here too.
void CztENodeCamera::GetPixelIntrinsics(PixelIntrinsics& out) const {
    out.principalPoint = GetPrincipalPoint();
    out.aspect = GetAspectRatio();
    out.focal = GetFocalLength();
    out.principalPointScale = GetPrincipalPointScale();
    out.aspectScale = GetAspectRatioScale();
    out.focalScale = GetFocalLengthScale();
}

bool CztENodeCamera::IsInit() const {
    // The count is read before the sons are asked, so the answer is never filed under a newer
    // count than the one it was started with.
    const std::uint64_t epoch = ZtENodeInitEpoch();
    if (IsValid() && m_nInitKnown >= 0 && m_nInitEpoch == epoch) {
        return m_nInitKnown != 0;
    }
    const bool init = CztENodeCompositeVector::IsInit();
    // An answer is kept for a valid camera alone, since the next SetInvalid is what discards it.
    if (IsValid()) {
        m_nInitKnown = init ? 1 : 0;
        m_nInitEpoch = epoch;
    }
    return init;
}

// Without a rotation node the derivatives are zeros, so the angles have no influence on a
// residual. The result is marked as known only if the camera is valid at the end.
void CztENodeCamera::GetRotationAndDerivatives(double r[9], double dr[27]) {
    if (!IsValid() || !m_bRotationKnown) {
        const CztEMatrixRot3 rotation = GetRotation();
        std::copy_n(rotation.m, 9, m_rotation);
        double stored[27]{};
        if (CztENodeGeneral3Rotation* son = GetRotationSon()) {
            son->GetDerivativeMatrices(stored);
        }
        // With a nonzero coordinate type the rotation used is the transpose of the stored one, so
        // the derivative matrices are transposed with it.
        const bool transposed = GetCoordinateType() != 0;
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) {
                // Element (0, 1) of a transposed rotation is element (1, 0) of the stored one: its
                // three derivatives are read from index 9 on and written from index 3 on.
                const int from = transposed ? 3 * c + i : 3 * i + c;
                for (int j = 0; j < 3; ++j) {
                    m_rotationDerivatives[3 * (3 * i + c) + j] = stored[3 * from + j];
                }
            }
        }
        m_bRotationKnown = IsValid();
    }
    std::copy_n(m_rotation, 9, r);
    std::copy_n(m_rotationDerivatives, 27, dr);
}

// Both kept answers are cleared here because a later Compute makes the camera valid again, and the
// validity test alone would then accept values from before the change.
void CztENodeCamera::SetInvalid() {
    m_nInitKnown = -1;
    m_bRotationKnown = false;
    CztENodeCompositeVector::SetInvalid();
}

bool CztENodeCamera::FillCameraRecord(CztCamParam& record) const {
    if (!IsInit()) {
        return false;
    }
    record.type = m_nModelType;
    record.position = GetOpticalCenter();
    // The record takes the transpose of the rotation the residuals use. With a nonzero coordinate
    // type the two transpositions cancel and the stored matrix is written.
    const CztEMatrixRot3 r = Transposed(GetRotation());
    for (int i = 0; i < 9; ++i) {
        record.rotation.m[i] = r.m[i];
    }
    PixelIntrinsics intrinsics;
    GetPixelIntrinsics(intrinsics);
    record.focal = intrinsics.focal;
    record.cx = intrinsics.principalPoint.x;
    record.cy = intrinsics.principalPoint.y;
    const CztVect3<double> k = GetDistortion();
    record.disto[0] = k.x;
    record.disto[1] = k.y;
    record.disto[2] = k.z;
    record.aspect = intrinsics.aspect;
    return true;
}

void CztENodeCamera::SetRotationMatrix(const CztEMatrixRot3& rotation, int kind, bool option) {
    if (CztENodeGeneral3Rotation* son = GetRotationSon()) {
        // Applies the same transposition as GetRotation, so the matrix passed in is the one that
        // getter gives back after Compute, as long as no modifier changes it. Without a rotation
        // node nothing happens.
        son->SetFromMatrix(m_nCoordinateType != 0 ? Transposed(rotation) : rotation, kind, option);
    }
}

CztENodeGeneral3Rotation* CztENodeCamera::GetRotationSon() const {
    return m_rotationNode.Get(GetSon(kRotation));
}
