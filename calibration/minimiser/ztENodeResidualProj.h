#pragma once

#include "calibration/minimiser/ztENodeCamera.h"
#include "calibration/nodes/ztENodeResidual.h"

// The stand-in of a residual whose point has no image in its camera (on the camera plane, behind a
// pinhole camera, at the centre of a panorama, a zero focal length, non-finite values): large enough
// to count as the worst fit, finite so that no sum or norm of the minimiser turns into inf or NaN.
inline constexpr double kZtNoImageResidual = 1e8;

// The Huber scaling of a 2D error: r sqrt(h(|r|)) / |r|, (0, 0) at a length of 1e-10 or less.
CztVect2<double> ZtRobustScale(const CztVect2<double>& r, double k);
// Its Jacobian at r, row-major.
void ZtRobustScaleJacobian(const CztVect2<double>& r, double k, double jacobian[4]);
// Up to this many Huber thresholds the corrected Jacobian keeps the gradient of the Huber cost true.
inline constexpr double kZtRobustExactGradientRange = 4.0;
// The Jacobian the minimiser is given for the scaling at r, row-major: the exact one within k. Beyond
// k, across r it is sqrt(rho' / 2), Ceres' corrector for a loss with rho'' <= 0 (Triggs et al.), with
// rho(s) = 2 h(sqrt(s)) the loss in Ceres' convention. Along r it is the exact derivative of the
// scaled length up to kZtRobustExactGradientRange k, so that J^T times the scaled value is the true
// gradient of the Huber cost there, and sqrt(rho' / 2) beyond (a gross error pulls up to sqrt(2)
// times harder than the cost says).
void ZtRobustCorrectedJacobian(const CztVect2<double>& r, double k, double jacobian[4]);
// What turns a scaled value v (|v|^2 the Huber cost) and the rows ZtRobustCorrectedJacobian gave
// into Ceres' corrected residual and Jacobian, sqrt(rho' / 2) times the error and its rows: the
// residual times `residual`, the rows' component along v times `along`. Both are 1 within k, where
// the value and its rows are already exact.
struct CztRobustLinearisation {
    double residual = 1.0;
    double along = 1.0;
};
CztRobustLinearisation ZtRobustLinearisation(double valueLength, double k);

// What a pinhole residual needs of its camera, read from the computed camera node in one go so that
// many residuals can be evaluated on threads without touching the graph.
struct CztEProjectionCamera {
    CztCamParam record;
    int code = 0;
    double r[9]{};
    double dr[27]{};
    CztVect3<double> centre;
    CztVect2<double> principalPoint;
    double aspect = 0.0;
    double focal = 0.0;
    CztVect3<double> distortion;
    CztVect2<double> principalPointScale;
    double aspectScale = 0.0;
    double focalScale = 0.0;
};
// Reads a computed camera; the record only when asked (the derivatives do not need it).
void ZtReadProjectionCamera(CztENodeCamera& camera, CztEProjectionCamera& out, bool withRecord);
// A residual's weight as a row-major 2 x 2 matrix (the identity when null).
void ZtProjectionWeight(const CztEDataModifier<CztVect2<double>>* weight, double matrix[4]);
// The unweighted error, observed minus projected, in pixels: kZtNoImageResidual where the point has
// no image.
CztVect2<double> ZtPinholeProjectionError(const CztCamParam& record, const CztVect2<double>& observed,
                                          const CztVect3<double>& point);
// The value of a residual from its error: weighted, then scaled robustly when k > 0.
CztVect2<double> ZtWeightedScaledError(const CztVect2<double>& error, const double weight[4], double k);
// The two rows of 16 derivatives of a residual's value at its last error; columns of coefficients
// the camera's model does not use are left as passed.
void ZtPinholeDerivatives(const CztEProjectionCamera& camera, const CztVect2<double>& observed,
                          const CztVect3<double>& point, const CztVect2<double>& error,
                          const double weight[4], double k, double* derivatives);

// The 2D reprojection error of a point in a pinhole photo: observed minus projected, in pixels,
// weighted and optionally scaled robustly with the Huber threshold k (0: no scaling).
class CztENodeResidualProj : public CztENodeResidualT<CztVect2<double>> {
public:
    CztENodeResidualProj(CztENode* camera, CztENode* observation, CztENode* point, CztENode* weight)
        : CztENodeResidualT<CztVect2<double>>(camera, observation, point, weight) {}

    const char* GetClassName() const override { return "CztENodeResidualProj"; }
    // The Huber threshold is not copied.
    CztENode* Clone() const override;
    void Compute() override;
    // Two rows of 16, the derivatives of the value (through ZtRobustCorrectedJacobian when a Huber
    // threshold is set); columns of coefficients the model does not use are left as passed.
    void Evaluate(double* derivatives) override;
    CztENodeCamera* GetCameraSon() const override { return m_cameraSon.Get(GetSon(0)); }
    const CztVect2<double>* GetObservedValue() const override;
    const CztVect3<double>* GetPointValue() const override;
    int GetResidualDimension() const override { return 2; }

    double GetHuberThreshold() const { return m_dHuberK; }
    void SetHuberThreshold(double k) { m_dHuberK = k; }
    // The last unweighted error.
    const CztVect2<double>& GetProjectionError() const { return m_projectionError; }

    // The weight as a matrix; the weight son must be computed.
    void GetWeight(double matrix[4]) const;

private:
    double m_dHuberK = 0.0;
    CztVect2<double> m_projectionError;
    CztESonCast<CztENodeCamera> m_cameraSon;
    CztESonCast<CztEDataHolder<CztVect2<double>>> m_observationSon;
    CztESonCast<CztEDataHolder<CztVect3<double>>> m_pointSon;
    CztESonCast<CztEDataModifier<CztVect2<double>>> m_weightSon;
};

// The direction error of a point in a panorama: the unit ray of the observed pixel minus the unit
// direction of the point, in pixels per radian of the panorama's width, weighted.
class CztENodeResidualPanoramicProj : public CztENodeResidualT<CztVect3<double>> {
public:
    CztENodeResidualPanoramicProj(CztENode* camera, CztENode* observation, CztENode* point, CztENode* weight)
        : CztENodeResidualT<CztVect3<double>>(camera, observation, point, weight) {}

    const char* GetClassName() const override { return "CztENodeResidualProj"; }
    CztENode* Clone() const override;
    void Compute() override;
    // Three rows of 16; the intrinsic columns 6 to 12 are left as passed.
    void Evaluate(double* derivatives) override;
    CztENodeCamera* GetCameraSon() const override { return m_cameraSon.Get(GetSon(0)); }
    int GetResidualDimension() const override { return 3; }

private:
    CztESonCast<CztENodeCamera> m_cameraSon;
};
