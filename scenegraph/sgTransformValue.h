#pragma once

#include "database/elements/ztProperty.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgMatrix4.h"

// The local transform of a node: translation t, scaling s, rotation r and rotation axis ra (Euler
// angles in radians, RotZ·RotY·RotX, ra applied first), the rotation and scaling pivots kept as
// negated offsets (rpo after the scaling stage, spo in the node's own coordinates) and the two
// compensations that keep the node in place when a pivot moves. The local matrix is cached:
//   M = T(t)·T(rpc)·T(-rpo)·Rot(r)·Rot(ra)·T(rpo)·T(spc)·T(-spo)·Scale(s)·T(spo)
// in OpenGL order, applied to column vectors with w = 1.
class CsgTransformValue {
public:
    using Vect = CztVect3<double>;

    CsgTransformValue() = default;
    CsgTransformValue(const CsgTransformValue&) = default;
    // Copies the components and the cache; the edit pivots of the target stay.
    CsgTransformValue& operator=(const CsgTransformValue& other);

    const Vect& GetTranslation() const { return m_translation; }
    const Vect& GetRotation() const { return m_rotation; }
    const Vect& GetScaling() const { return m_scaling; }
    const Vect& GetRotationAxis() const { return m_rotationAxis; }
    const Vect& GetRotationPivotOffset() const { return m_rotationPivotOffset; }
    const Vect& GetScalingPivotOffset() const { return m_scalingPivotOffset; }
    const Vect& GetRotationPivotCompensation() const { return m_rotationPivotCompensation; }
    const Vect& GetScalingPivotCompensation() const { return m_scalingPivotCompensation; }
    // The scaling pivot as a point of the node: -spo.
    Vect GetScalingPivot() const { return -m_scalingPivotOffset; }
    // The rotation pivot as a point of the node's own, unscaled coordinates.
    Vect GetPivotPosition() const;

    void SetTranslation(const Vect& v);
    void SetRotation(const Vect& angles);
    void SetRotationAxis(const Vect& angles);
    void SetRotationPivotCompensation(const Vect& v);
    void Translate(const Vect& v);
    // These three keep the rotation pivot on the same point of the node.
    void SetScaling(const Vect& v);
    void Scale(const Vect& v);
    void SetScalingPivotCompensation(const Vect& v);
    // Move a pivot without moving the node.
    void SetRotationPivot(const Vect& p);
    void SetScalingPivot(const Vect& p);
    // Composes an increment after the current rotation, about the parent's axes, and chooses the
    // Euler solution nearest r + d, so that repeated small turns keep counting past pi.
    void Rotate(const Vect& d);
    void Reset();

    const CsgMatrix4& GetMatrix() const;
    CsgMatrix4 GetInverseMatrix() const;
    // The matrix of s, spo and spc alone.
    CsgMatrix4 GetScalingMatrix() const;
    Vect TransformPoint(const Vect& p) const;
    Vect InverseTransformPoint(const Vect& p) const;
    // The upper-left 3x3 of the matrix times v.
    Vect TransformVector(const Vect& v) const;

    // Exact comparison of the eight components; the edit pivots and the cache are not compared.
    bool operator!=(const CsgTransformValue& other) const;

    static CsgMatrix4 ComposeMatrix(const Vect& t, const Vect& s, const Vect& r, const Vect& ra,
                                    const Vect& rpo, const Vect& spo, const Vect& rpc, const Vect& spc);

    // Pivot positions the property rows keep; they do not enter the matrix.
    const Vect& GetFirstEditPivot() const { return m_firstEditPivot; }
    const Vect& GetSecondEditPivot() const { return m_secondEditPivot; }
    void SetFirstEditPivot(double x, double y, double z) { m_firstEditPivot = {x, y, z}; }
    void SetSecondEditPivot(double x, double y, double z) { m_secondEditPivot = {x, y, z}; }

private:
    Vect m_translation;
    Vect m_scaling{1.0, 1.0, 1.0};
    Vect m_rotation;
    Vect m_rotationAxis;
    Vect m_rotationPivotOffset;
    Vect m_scalingPivotOffset;
    Vect m_rotationPivotCompensation;
    Vect m_scalingPivotCompensation;
    mutable bool m_bDirty = true;
    mutable CsgMatrix4 m_matrix;
    Vect m_firstEditPivot;
    Vect m_secondEditPivot;
};

// The "Transform" property of every node.
class CsgTransformProperty : public CztProperty {
public:
    CsgTransformProperty() : CztProperty(CztString("Transform")) {}

    CsgTransformValue m_value;
};

// Point and vector helpers of the node transforms.
CztVect3<double> ZtTransformPoint(const CsgMatrix4& m, const CztVect3<double>& p);
CztVect3<double> ZtTransformVector(const CsgMatrix4& m, const CztVect3<double>& v);
// a·b in the column-vector convention of the nodes.
CsgMatrix4 ZtMatrixProduct(const CsgMatrix4& a, const CsgMatrix4& b);
