#pragma once

#include "calibration/nodes/ztEDataHolder.h"
#include "calibration/nodes/ztEMatrixRot3.h"
#include "calibration/nodes/ztENodeComposite.h"
#include "calibration/nodes/ztENodeLeaf.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <string>

// The element id a node stands for; -1 for copies.
class CztELabeled {
public:
    int GetLabel() const { return m_nLabel; }
    void SetLabel(int label) { m_nLabel = label; }

protected:
    int m_nLabel = -1;
};

// The son names of a camera in son order, shared by every camera and by the engine's blocks.
const std::string& ZtCameraSonName(int son);

// A rotation parameterised by three angle leaves: value = reference rotation times the rotation of
// the angles for the kind (0 rotation vector, 1 to 6 the Euler axis orders). With the option set the
// angles are relative to a reference rotation, so that they start at zero.
class CztENodeGeneral3Rotation : public CztENodeCompositeVector, public CztEDataHolder<CztEMatrixRot3> {
public:
    CztENodeGeneral3Rotation(int kind, bool option);

    const char* GetClassName() const override { return "CztENodeGeneral3Rotation"; }
    void SelfPrint(std::ostream& out, int indent) const override;
    // The same kind and option over clones of the angle leaves; the reference is not copied.
    CztENode* Clone() const override;
    void Compute() override;

    // A rotation given as a matrix (a parameter array, the camera's modifier) takes the angles that
    // give it relative to the reference, so that the leaves follow.
    void SetValue(const CztEMatrixRot3& value) override;
    void SetAngles(double a0, double a1, double a2);
    void SetFromMatrix(const CztEMatrixRot3& rotation, int kind, bool option);
    // out[3 (3 i + c) + j]: the derivative of value[i][c] with respect to angle j.
    void GetDerivativeMatrices(double out[27]);

    int GetRotationKind() const { return m_nKind; }
    bool GetRotationOption() const { return m_bOption; }
    const CztEMatrixRot3& GetReference() const { return m_reference; }
    void GetAngles(double angles[3]) const;

private:
    int m_nKind;
    CztEMatrixRot3 m_reference;
    bool m_bOption;
    // A new reference changes the value although no leaf moved.
    bool m_bStale = true;
    bool m_bDerivativesStale = true;
    double m_derivatives[27]{};
};

// The camera of one photo, assembled from seven parameter sons: optical centre, rotation, principal
// point, aspect ratio, focal length, distortion and a pose modifier. The intrinsics are answered in
// pixels by the shot nodes, which also give the chain-rule factors of their unit conversions.
class CztENodeCamera : public CztENodeCompositeVector,
                       public CztELabeled,
                       public CztEDataHolder<CztVect3<double>>,
                       public CztEDataHolder<CztEMatrixRot3> {
public:
    enum Son {
        kOpticalCenter,
        kRotation,
        kPrincipalPoint,
        kAspectRatio,
        kFocalLength,
        kDistortion,
        kModifier
    };

    CztENodeCamera(int modelType, int coordinateType, int label);

    const char* GetClassName() const override { return "CztENodeCamera"; }
    void SelfPrint(std::ostream& out, int indent) const override;
    CztENode* Clone() const override;
    void Compute() override;

    virtual CztVect3<double> GetOpticalCenter() const;
    // Transposed when the coordinate-type value is nonzero.
    virtual CztEMatrixRot3 GetRotation() const;
    virtual int GetCoordinateType() const;
    virtual CztVect2<double> GetPrincipalPoint() const;
    virtual double GetAspectRatio() const;
    virtual double GetFocalLength() const;
    virtual CztVect3<double> GetDistortion() const;
    virtual CztVect2<double> GetPrincipalPointScale() const;
    virtual double GetAspectRatioScale() const;
    virtual double GetFocalLengthScale() const;

    // The intrinsics in pixels and the factors of their conversions, as the getters above answer
    // them, in one go.
    struct PixelIntrinsics {
        CztVect2<double> principalPoint;
        double aspect = 0.0;
        double focal = 0.0;
        CztVect2<double> principalPointScale;
        double aspectScale = 0.0;
        double focalScale = 0.0;
    };
    virtual void GetPixelIntrinsics(PixelIntrinsics& out) const;

    // The rotation a residual's value uses (GetRotation) and the derivatives of its elements by the
    // angles, dr[3 (3 i + c) + j] for element (i, c) and angle j; kept while the camera is valid, since
    // every residual of the camera asks for them.
    void GetRotationAndDerivatives(double r[9], double dr[27]);

    // Every son present and initialised; kept while the camera is valid and no initialisation
    // changed.
    bool IsInit() const override;
    void SetInvalid() override;

    // False, leaving the record as passed, when the camera is not initialised.
    bool FillCameraRecord(CztCamParam& record) const;
    void SetRotationMatrix(const CztEMatrixRot3& rotation, int kind, bool option);

    int GetModelType() const { return m_nModelType; }
    // The stored rotation (world to camera), whatever the coordinate type.
    const CztEMatrixRot3& GetStoredRotation() const { return CztEDataHolder<CztEMatrixRot3>::GetValue(); }
    CztENodeGeneral3Rotation* GetRotationSon() const;

protected:
    // A camera whose sons the caller sets.
    struct NoSons {};
    CztENodeCamera(int modelType, int coordinateType, int label, NoSons);
    void CloneSonsInto(CztENodeCamera& copy) const;

    double ScalarSon(int son) const;

    int m_nModelType;
    int m_nCoordinateType;

private:
    // IsInit's answer while valid and at this initialisation count: -1 unknown, 0 or 1. Every
    // residual of the camera asks for it.
    mutable int m_nInitKnown = -1;
    mutable std::uint64_t m_nInitEpoch = 0;
    bool m_bRotationKnown = false;
    double m_rotation[9]{};
    double m_rotationDerivatives[27]{};
    CztESonCast<CztEDataHolder<CztVect3<double>>> m_centreSon;
    CztESonCast<CztEDataHolder<CztEMatrixRot3>> m_rotationSon;
    CztESonCast<CztENodeGeneral3Rotation> m_rotationNode;
    CztESonCast<CztEDataHolder<CztVect2<double>>> m_principalPointSon;
    CztESonCast<CztEDataHolder<double>> m_aspectSon;
    CztESonCast<CztEDataHolder<double>> m_focalSon;
    CztESonCast<CztEDataHolder<CztVect3<double>>> m_distortionSon;
    CztESonCast<CztEDataHolder<double>> m_distortionPlaceholder;
    CztESonCast<CztEDataModifier<CztEMatrixRot3>> m_rotationModifier;
    CztESonCast<CztEDataModifier<CztVect3<double>>> m_centreModifier;
};
