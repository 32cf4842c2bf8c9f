/*
 * Computes the errors between observed and predicted image points, or view directions for
 * panoramas, together with their derivatives by camera and point parameters. Compute reads the
 * sons, forms the raw error, weights it and, for the planar error, applies the Huber scaling.
 * Evaluate makes sure the value exists and then fills rows of 16 columns: centre 0 to 2, angles 3
 * to 5, principal point 6 and 7, aspect 8, focal 9, distortion from 10, point 13 to 15. Points
 * without an image get a fixed marker error and zero derivatives in the planar case.
 */
#include "calibration/minimiser/ztENodeResidualProj.h"

#include "calibration/engine/ztNodeShot.h"
#include "numerics/camera/ztLens.h"
#include "numerics/camera/ztReprojection.h"
#include "numerics/ztPolyRoots.h"

#include <cmath>
#include <numbers>

namespace {

// Below this depth a point is taken to lie on the camera plane, as the projection does.
constexpr double kZtMinDepth = 1e-10;

bool IsFinite(const CztVect2<double>& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool IsFinite(const CztVect3<double>& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Columns 0-5 and 13-15 of one row from the derivatives g of the row by the camera coordinates
// (X, Y, Z) = R (P - T), with q = P - T.
void PoseColumns(const double g[3], const double r[9], const double dr[27], const CztVect3<double>& q,
                 double* row) {
    // The camera coordinates depend on P - T, so the centre's columns are the negated point
    // columns. With R the identity and g = (1, 0, 0), column 13 is 1 and column 0 is -1. The angle
    // columns sum g times the derivative of each matrix element times the matching component of q.
    const double qv[3] = {q.x, q.y, q.z};
    for (int k = 0; k < 3; ++k) {
        const double dp = g[0] * r[k] + g[1] * r[3 + k] + g[2] * r[6 + k];
        row[13 + k] = dp;
        row[k] = -dp;
    }
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) {
                sum += g[i] * qv[c] * dr[3 * (3 * i + c) + j];
            }
        }
        row[3 + j] = sum;
    }
}

} // namespace

// Keeps the direction of r and changes its length so that the squared length equals the Huber
// cost. For r = (3, 4) and k = 1 the length is 5, the cost 1 * (5 - 0.5) = 4.5, and the result
// about (1.27, 1.70). Near zero length the division is avoided and zero returned.
CztVect2<double> ZtRobustScale(const CztVect2<double>& r, double k) {
    const double n = CztVect2<double>::Length(r);
    if (n <= 1e-10) {
        return {0.0, 0.0};
    }
    return r * (std::sqrt(ZtHuberCost(n, k)) / n);
}

// The exact derivative of ZtRobustScale, row-major. At zero length it takes the limit of the
// quadratic part, 1 / sqrt(2) on the diagonal.
void ZtRobustScaleJacobian(const CztVect2<double>& r, double k, double jacobian[4]) {
    const double n = CztVect2<double>::Length(r);
    if (n <= 1e-10) {
        const double half = std::sqrt(2.0) / 2.0;
        jacobian[0] = half;
        jacobian[1] = 0.0;
        jacobian[2] = 0.0;
        jacobian[3] = half;
        return;
    }
    const double b = n * n;
    const double root = std::sqrt(ZtHuberCost(n, k));
    // Here e, times the squared components, gives the scale across r, sqrt(cost) / n, and l gives
    // the one along r, the cost's slope over 2 sqrt(cost). For r = (2, 0) and k = 1 the cost is
    // 1.5, so the diagonal is about 0.408 along and 0.612 across.
    const double e = root / (n * b);
    const double psi = std::min(std::max(n, -k), k);
    const double l = psi / (2.0 * root * b);
    jacobian[0] = e * r.y * r.y + l * r.x * r.x;
    jacobian[1] = (l - e) * r.x * r.y;
    jacobian[2] = jacobian[1];
    jacobian[3] = e * r.x * r.x + l * r.y * r.y;
}

void ZtRobustCorrectedJacobian(const CztVect2<double>& r, double k, double jacobian[4]) {
    const double n = CztVect2<double>::Length(r);
    // Both formulas below also give 1 / sqrt(2) at n = k, so the Jacobian does not jump where the
    // branches meet.
    if (n <= k || n <= 1e-10) {
        // The scaling is linear there: r / sqrt(2).
        const double half = std::sqrt(2.0) / 2.0;
        jacobian[0] = half;
        jacobian[1] = 0.0;
        jacobian[2] = 0.0;
        jacobian[3] = half;
        return;
    }
    // rho' = k / n beyond k. The exact Jacobian scales across r by sqrt(h) / n, twice the curvature
    // the cost has there for large n, which holds Gauss-Newton to short steps.
    const double across = std::sqrt(k / (2.0 * n));
    // Along r the exact derivative keeps the gradient true, but far beyond k, where the cost is
    // linear, it puts the Gauss-Newton step at twice the error: a gross error (which the caller sets
    // aside after the adjustment) takes Ceres' scaling along r too, so that a poor start converges
    // about as quickly as with Ceres.
    const double along =
        n <= kZtRobustExactGradientRange * k ? k / (2.0 * std::sqrt(ZtHuberCost(n, k))) : across;
    const double ux = r.x / n;
    const double uy = r.y / n;
    // The matrix is across times the identity plus (along - across) times the outer product of the
    // unit vector of r: a vector parallel to r is scaled by along, one at right angles by across.
    const double d = along - across;
    jacobian[0] = across + d * ux * ux;
    jacobian[1] = d * ux * uy;
    jacobian[2] = jacobian[1];
    jacobian[3] = across + d * uy * uy;
}

// Works from the length of the already scaled error, whose square is the Huber cost, and gives the
// factors that lead from the exact derivative to the corrected one.
CztRobustLinearisation ZtRobustLinearisation(double valueLength, double k) {
    const double h = valueLength * valueLength;
    // A cost up to k * k / 2 lies in the quadratic part, where exact and corrected Jacobian agree,
    // so the default result is returned. The negated comparison also catches a NaN.
    if (k <= 0.0 || !(h > k * k / 2.0) || !std::isfinite(h)) {
        return {};
    }
    // The error's length from its Huber cost k (n - k / 2).
    const double n = h / k + k / 2.0;
    const double across = std::sqrt(k / (2.0 * n));
    const double along = n <= kZtRobustExactGradientRange * k ? k / (2.0 * std::sqrt(h)) : across;
    // The first number is the corrected scale across the error over the exact one, valueLength /
    // n; the second is across over along. For k = 1 and a squared length of 1.5, n is 2 and across
    // 0.5, so the first is about 0.816. Beyond the exact range along equals across and the second
    // is 1.
    return {across * n / valueLength, across / along};
}

// Copies what the projection needs into one flat structure. The pose getters do not recompute, so
// the camera has to be computed before this call.
void ZtReadProjectionCamera(CztENodeCamera& camera, CztEProjectionCamera& out, bool withRecord) {
    if (withRecord) {
        // FillCameraRecord leaves the record alone for an uninitialised camera, so without the
        // reset a reused structure would keep the previous camera's data.
        out.record.Reset();
        camera.FillCameraRecord(out.record);
    }
    out.code = camera.GetModelType();
    camera.GetRotationAndDerivatives(out.r, out.dr);
    out.centre = camera.GetOpticalCenter();
    CztENodeCamera::PixelIntrinsics intrinsics;
    camera.GetPixelIntrinsics(intrinsics);
    out.principalPoint = intrinsics.principalPoint;
    out.aspect = intrinsics.aspect;
    out.focal = intrinsics.focal;
    out.distortion = camera.GetDistortion();
    out.principalPointScale = intrinsics.principalPointScale;
    out.aspectScale = intrinsics.aspectScale;
    out.focalScale = intrinsics.focalScale;
}

void ZtProjectionWeight(const CztEDataModifier<CztVect2<double>>* weight, double matrix[4]) {
    // The weight is linear: its columns are the images of the unit vectors.
    CztVect2<double> e0{1.0, 0.0};
    CztVect2<double> e1{0.0, 1.0};
    if (weight != nullptr) {
        weight->Modify(e0, e0);
        weight->Modify(e1, e1);
    }
    // The matrix is row-major, so the image of the first unit vector goes to elements 0 and 2 and
    // that of the second to 1 and 3. Without a weight this is the identity.
    matrix[0] = e0.x;
    matrix[1] = e1.x;
    matrix[2] = e0.y;
    matrix[3] = e1.y;
}

// Gives the unweighted error in the image, or the marker value in both components when there is no
// usable projection. Replacing a non-finite result with the marker keeps NaN out of the cost and
// lets ZtPinholeDerivatives recognise the case by comparing x.
CztVect2<double> ZtPinholeProjectionError(const CztCamParam& record, const CztVect2<double>& observed,
                                          const CztVect3<double>& point) {
    // A pinhole camera without a focal length (none of its key shots had one) sees nothing.
    const bool blind = (record.type & 15) == 1 && (record.focal == 0.0 || record.aspect == 0.0);
    CztVect3<double> error{kZtNoImageResidual, kZtNoImageResidual, 0.0};
    if (!blind) {
        ZtReprojectionResidual(error, record, observed, point);
    }
    const CztVect2<double> planar{error.x, error.y};
    return IsFinite(planar) ? planar : CztVect2<double>{kZtNoImageResidual, kZtNoImageResidual};
}

// The weight comes before the Huber scaling, so k is a threshold on the weighted error. A k of 0
// or less switches the scaling off.
CztVect2<double> ZtWeightedScaledError(const CztVect2<double>& error, const double weight[4], double k) {
    // The same sums, in the same order, as the weight node's own product.
    CztVect2<double> value{weight[0] * error.x + weight[1] * error.y,
                           weight[2] * error.x + weight[3] * error.y};
    if (k > 0.0) {
        value = ZtRobustScale(value, k);
    }
    return value;
}

// Fills two rows, the second starting 16 places after the first. The steps are: derivatives by
// camera coordinates and by intrinsics in pixels, then the pose and point columns, then unit
// factors, then weight and robust scaling. Columns the model does not have are left untouched, so
// the caller must not read them as results.
void ZtPinholeDerivatives(const CztEProjectionCamera& camera, const CztVect2<double>& observed,
                          const CztVect3<double>& point, const CztVect2<double>& error,
                          const double weight[4], double huberK, double* derivatives) {
    double* row0 = derivatives;
    double* row1 = derivatives + 16;
    const int code = camera.code;
    // The columns this model writes: the pose, the intrinsics, k1 (and k2 for code 65), the point.
    const bool direct = code == 65;
    const bool withK1 = code != 17;
    // The last column in use before the point: 11 for code 65, 9 for code 17 and 10 for other
    // codes. Column 12 is therefore not written.
    const int lastCoefficient = direct ? 11 : (withK1 ? 10 : 9);
    auto clear = [&] {
        for (int c = 0; c < 16; ++c) {
            if (c <= lastCoefficient || c >= 13) {
                row0[c] = 0.0;
                row1[c] = 0.0;
            }
        }
    };
    // This test has to come before any use of weight, because Evaluate passes a null weight along
    // with the marker error. The exact comparison works because the marker is assigned and not
    // calculated.
    if (error.x == kZtNoImageResidual) {
        clear();
        return;
    }
    const double* r = camera.r;
    const CztVect3<double> q = point - camera.centre;
    const double X = r[0] * q.x + r[1] * q.y + r[2] * q.z;
    const double Y = r[3] * q.x + r[4] * q.y + r[5] * q.z;
    const double Z = r[6] * q.x + r[7] * q.y + r[8] * q.z;
    const CztVect2<double> pp = camera.principalPoint;
    const double a = camera.aspect;
    const double f = camera.focal;
    const CztVect3<double> k = camera.distortion;
    // Depth, focal length and aspect ratio are divisors further down; a point on or behind the
    // camera plane gets zero columns and so does not pull on any parameter.
    if (Z <= kZtMinDepth || f == 0.0 || a == 0.0) {
        clear();
        return;
    }
    double g0[3];
    double g1[3];
    // Derivatives by principal point x, y, aspect, focal, k1, k2 (pixels and model units).
    double dpx[2], dpy[2], da[2], df[2], dk1[2], dk2[2] = {0.0, 0.0};
    if (direct) {
        // This model distorts the predicted point: u = px + f xn s and v = py + a f yn s. Here w
        // is set so that xn w and yn w are the derivatives of s.
        const double xn = X / Z;
        const double yn = Y / Z;
        const double r2 = xn * xn + yn * yn;
        const double s = 1.0 + k.x * r2 + k.y * r2 * r2;
        const double w = 2.0 * (k.x + 2.0 * k.y * r2);
        const double du_dxn = f * (s + xn * xn * w);
        const double du_dyn = f * xn * yn * w;
        const double dv_dxn = a * f * yn * xn * w;
        const double dv_dyn = a * f * (s + yn * yn * w);
        // e = observed - (u, v); xn = X / Z, yn = Y / Z.
        g0[0] = -du_dxn / Z;
        g0[1] = -du_dyn / Z;
        // Depth acts through both xn and yn, whose derivatives are -xn / Z and -yn / Z; with the
        // minus of e the sign turns positive. For X = 1, Y = 0, Z = 2, f = 100 and no distortion,
        // g0 is (-50, 0, 25).
        g0[2] = (du_dxn * xn + du_dyn * yn) / Z;
        g1[0] = -dv_dxn / Z;
        g1[1] = -dv_dyn / Z;
        g1[2] = (dv_dxn * xn + dv_dyn * yn) / Z;
        dpx[0] = -1.0;
        dpx[1] = 0.0;
        dpy[0] = 0.0;
        dpy[1] = -1.0;
        da[0] = 0.0;
        da[1] = -f * yn * s;
        df[0] = -xn * s;
        df[1] = -a * yn * s;
        dk1[0] = -f * xn * r2;
        dk1[1] = -a * f * yn * r2;
        dk2[0] = -f * xn * r2 * r2;
        dk2[1] = -a * f * yn * r2 * r2;
    } else {
        // The code-49 form: the observation is corrected by 1 + k1 s.
        const double k1 = withK1 ? k.x : 0.0;
        // The error is (c (1 + g) - f X / Z, (d / a) (1 + g) - f Y / Z). With f = 100, a = 1, c =
        // 30, d = 40 and k1 = 0.1, s is 0.25 and g 0.025, so c becomes 30.75.
        const double c = observed.x - pp.x;
        const double d = observed.y - pp.y;
        const double s = (c * c + d * d / (a * a)) / (f * f);
        const double g = k1 * s;
        const double ds_dc = 2.0 * c / (f * f);
        const double ds_dd = 2.0 * d / (a * a * f * f);
        const double ds_da = -2.0 * d * d / (a * a * a * f * f);
        const double ds_df = -2.0 * s / f;
        // The distortion acts on the observation alone in this form, so the derivatives by camera
        // coordinates are those of a plain pinhole projection.
        g0[0] = -f / Z;
        g0[1] = 0.0;
        g0[2] = f * X / (Z * Z);
        g1[0] = 0.0;
        g1[1] = -f / Z;
        g1[2] = f * Y / (Z * Z);
        // Principal point, aspect and focal length act twice, directly and through s, hence the
        // product rule with ds_dc, ds_dd, ds_da and ds_df.
        dpx[0] = -((1.0 + g) + c * k1 * ds_dc);
        dpx[1] = -(d / a) * k1 * ds_dc;
        dpy[0] = -c * k1 * ds_dd;
        dpy[1] = -((1.0 + g) / a + (d / a) * k1 * ds_dd);
        da[0] = c * k1 * ds_da;
        da[1] = -(d / (a * a)) * (1.0 + g) + (d / a) * k1 * ds_da;
        df[0] = c * k1 * ds_df - X / Z;
        df[1] = (d / a) * k1 * ds_df - Y / Z;
        dk1[0] = c * s;
        dk1[1] = (d / a) * s;
    }
    PoseColumns(g0, r, camera.dr, q, row0);
    PoseColumns(g1, r, camera.dr, q, row1);
    const double* dcols[5] = {dpx, dpy, da, df, dk1};
    // The columns so far are per pixel; these factors turn them into derivatives by the values the
    // parameter nodes hold. The distortion coefficient is used without conversion.
    const double scales[5] = {camera.principalPointScale.x, camera.principalPointScale.y, camera.aspectScale,
                              camera.focalScale, 1.0};
    for (int i = 0; i < 5; ++i) {
        if (i == 4 && !withK1) {
            break;
        }
        row0[6 + i] = dcols[i][0] * scales[i];
        row1[6 + i] = dcols[i][1] * scales[i];
    }
    if (direct) {
        row0[11] = dk2[0];
        row1[11] = dk2[1];
    }
    // The weight and the robust scaling's corrected Jacobian are both linear at this point: their
    // product turns every column in one go.
    const CztVect2<double> weighted{weight[0] * error.x + weight[1] * error.y,
                                    weight[2] * error.x + weight[3] * error.y};
    double robust[4] = {1.0, 0.0, 0.0, 1.0};
    if (huberK > 0.0) {
        // The Jacobian is taken at the weighted error, the same quantity ZtWeightedScaledError
        // scales, so that value and derivatives use the same branch of the Huber function.
        ZtRobustCorrectedJacobian(weighted, huberK, robust);
    }
    // The robust matrix stands on the left because it acts after the weight. Without Huber scaling
    // it is the identity and the product is the weight itself.
    const double m[4] = {
        robust[0] * weight[0] + robust[1] * weight[2], robust[0] * weight[1] + robust[1] * weight[3],
        robust[2] * weight[0] + robust[3] * weight[2], robust[2] * weight[1] + robust[3] * weight[3]};
    for (int c = 0; c < 16; ++c) {
        if (c > lastCoefficient && c < 13) {
            continue;
        }
        // Both old values are read first, since each new row element mixes the two rows.
        const double x = row0[c];
        const double y = row1[c];
        row0[c] = m[0] * x + m[1] * y;
        row1[c] = m[2] * x + m[3] * y;
    }
}

// ---------------------------------------------------------------------------------------------------
// Reprojection error

CztENode* CztENodeResidualProj::Clone() const {
    CztENode* sons[4];
    for (int i = 0; i < 4; ++i) {
        const CztENode* son = GetSon(i);
        sons[i] = son != nullptr ? son->Clone() : nullptr;
    }
    return new CztENodeResidualProj(sons[0], sons[1], sons[2], sons[3]);
}

// The pointer refers to the value inside the son, so it is good only while that son is in place.
// Null means that the son is missing or holds another type.
const CztVect2<double>* CztENodeResidualProj::GetObservedValue() const {
    const auto* observation = m_observationSon.Get(GetSon(1));
    return observation != nullptr ? &observation->GetValue() : nullptr;
}

const CztVect3<double>* CztENodeResidualProj::GetPointValue() const {
    const auto* point = m_pointSon.Get(GetSon(2));
    return point != nullptr ? &point->GetValue() : nullptr;
}

void CztENodeResidualProj::GetWeight(double matrix[4]) const {
    ZtProjectionWeight(m_weightSon.Get(GetSon(3)), matrix);
}

// The unweighted projection error is kept apart from the value, because it is the costly part and
// the derivatives need it.
void CztENodeResidualProj::Compute() {
    double weight[4];
    // A valid node still applies weight and threshold again, so a changed m_dHuberK takes effect
    // without a new projection.
    if (IsValid()) {
        GetWeight(weight);
        m_value = ZtWeightedScaledError(m_projectionError, weight, m_dHuberK);
        return;
    }
    ComputeSons();
    CztCamParam record;
    // An uninitialised or missing camera leaves the record in its reset state, and the error is
    // then worked out from that.
    record.Reset();
    if (const CztENodeCamera* camera = GetCameraSon()) {
        camera->FillCameraRecord(record);
    }
    const CztVect2<double>* observed = GetObservedValue();
    const CztVect3<double>* point = GetPointValue();
    m_projectionError = observed != nullptr && point != nullptr
                            ? ZtPinholeProjectionError(record, *observed, *point)
                            : CztVect2<double>{kZtNoImageResidual, kZtNoImageResidual};
    GetWeight(weight);
    m_value = ZtWeightedScaledError(m_projectionError, weight, m_dHuberK);
    SetValid();
}

void CztENodeResidualProj::Evaluate(double* derivatives) {
    // A valid residual has valid sons and its projection error at hand.
    if (!IsValid()) {
        Compute();
    }
    CztENodeCamera* camera = GetCameraSon();
    const CztVect2<double>* observed = GetObservedValue();
    const CztVect3<double>* point = GetPointValue();
    CztEProjectionCamera flat;
    if (camera != nullptr) {
        // The record is not asked for, as the derivatives use the flat values and the stored
        // projection error.
        ZtReadProjectionCamera(*camera, flat, false);
    }
    if (camera == nullptr || observed == nullptr || point == nullptr) {
        // The columns of whatever model the camera has, cleared through the no-image path.
        ZtPinholeDerivatives(flat, {}, {}, {kZtNoImageResidual, kZtNoImageResidual}, nullptr, 0.0,
                             derivatives);
        return;
    }
    double weight[4];
    GetWeight(weight);
    ZtPinholeDerivatives(flat, *observed, *point, m_projectionError, weight, m_dHuberK, derivatives);
}

// ---------------------------------------------------------------------------------------------------
// Direction error of a panorama

namespace {

// Pixels per radian of the shot's panorama: its device's integer image width over 2 pi.
double PanoramicScale(const CztENodeCamera* camera) {
    // A width of 6283 gives about 1000, so an angle of 0.001 radian counts as about one pixel. A
    // camera that is no shot, or has no device, gives 0, which makes both the direction error and
    // its derivatives 0 before weighting.
    const auto* shot = dynamic_cast<const CztNodeShot*>(camera);
    const CztScanDevice_Itf* device = shot != nullptr ? shot->GetScanDevice() : nullptr;
    return device != nullptr ? device->GetImageWidth() / (2.0 * std::numbers::pi) : 0.0;
}

} // namespace

CztENode* CztENodeResidualPanoramicProj::Clone() const {
    CztENode* sons[4];
    for (int i = 0; i < 4; ++i) {
        const CztENode* son = GetSon(i);
        sons[i] = son != nullptr ? son->Clone() : nullptr;
    }
    return new CztENodeResidualPanoramicProj(sons[0], sons[1], sons[2], sons[3]);
}

// Compares unit vectors in camera coordinates: the direction in which the observation looks and
// the one towards the point. Unlike the planar residual, a valid node returns at once, and no
// Huber scaling is applied.
void CztENodeResidualPanoramicProj::Compute() {
    if (IsValid()) {
        return;
    }
    ComputeSons();
    const CztENodeCamera* camera = GetCameraSon();
    const CztVect2<double>* observed = GetObservedValue();
    const CztVect3<double>* point = GetPointValue();
    CztVect3<double> value{kZtNoImageResidual, kZtNoImageResidual, kZtNoImageResidual};
    if (camera != nullptr && observed != nullptr && point != nullptr) {
        const CztEMatrixRot3 r = camera->GetRotation();
        const CztVect3<double> q = *point - camera->GetOpticalCenter();
        CztVect3<double> d{r.m[0] * q.x + r.m[1] * q.y + r.m[2] * q.z,
                           r.m[3] * q.x + r.m[4] * q.y + r.m[5] * q.z,
                           r.m[6] * q.x + r.m[7] * q.y + r.m[8] * q.z};
        CztCamParam record;
        record.Reset();
        // A shot supplies its own record through GetCameraRecord; other cameras use the general
        // one, which stays reset if they are not initialised.
        if (const auto* shot = dynamic_cast<const CztNodeShot*>(camera)) {
            shot->GetCameraRecord(record);
        } else {
            camera->FillCameraRecord(record);
        }
        CztVect3<double> u = ZtLensUnproject(record, *observed);
        const double dl = CztVect3<double>::Length(d);
        const double ul = CztVect3<double>::Length(u);
        // Both lengths are divisors, so a point at the camera centre or a failed unprojection
        // keeps the marker value.
        if (dl > 0.0 && ul > 0.0 && std::isfinite(dl) && std::isfinite(ul)) {
            // Dividing by the lengths removes the distance to the point. The difference is a
            // chord, close to the angle when small: directions 0.01 radian apart differ by about
            // 0.01, or 10 pixels at a scale of 1000.
            value = (u * (1.0 / ul) - d * (1.0 / dl)) * PanoramicScale(camera);
        }
    }
    if (!IsFinite(value)) {
        value = {kZtNoImageResidual, kZtNoImageResidual, kZtNoImageResidual};
    }
    if (const auto* weight = dynamic_cast<const CztEDataModifier<CztVect3<double>>*>(GetSon(3))) {
        weight->Modify(value, value);
    }
    m_value = value;
    SetValid();
}

void CztENodeResidualPanoramicProj::Evaluate(double* derivatives) {
    // Brings the sons up to date, since the rotation and centre read below are stored values.
    Compute();
    CztENodeCamera* camera = GetCameraSon();
    const CztVect3<double>* point = GetPointValue();
    double* rows[3] = {derivatives, derivatives + 16, derivatives + 32};
    for (double* row : rows) {
        // Pose and point columns start at zero, which is also the result of the early returns
        // below. Columns 6 to 12, the intrinsics, are not touched.
        for (int c : {0, 1, 2, 3, 4, 5, 13, 14, 15}) {
            row[c] = 0.0;
        }
    }
    if (camera == nullptr || point == nullptr) {
        return;
    }
    double r[9];
    double dr[27];
    camera->GetRotationAndDerivatives(r, dr);
    const CztVect3<double> q = *point - camera->GetOpticalCenter();
    const double v[3] = {r[0] * q.x + r[1] * q.y + r[2] * q.z, r[3] * q.x + r[4] * q.y + r[5] * q.z,
                         r[6] * q.x + r[7] * q.y + r[8] * q.z};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return;
    }
    const double scale = PanoramicScale(camera);
    const double d[3] = {v[0] / length, v[1] / length, v[2] / length};
    for (int row = 0; row < 3; ++row) {
        // The row of -(I - d d^T) / |v| times the scale: the derivative of -d by v.
        double g[3];
        for (int i = 0; i < 3; ++i) {
            // The part of a movement along the view direction drops out, and the rest counts less
            // with distance. For d = (0, 0, 1), length 5 and scale 1000, the first row is (-200,
            // 0, 0) and the third is zero.
            g[i] = -scale * ((row == i ? 1.0 : 0.0) - d[row] * d[i]) / length;
        }
        PoseColumns(g, r, dr, q, rows[row]);
    }
    // Each column is weighted as a vector of its own, which is right as long as the weight is
    // linear. The copy lets Modify work in place before the three rows are written back.
    if (const auto* weight = dynamic_cast<const CztEDataModifier<CztVect3<double>>*>(GetSon(3))) {
        for (int c : {0, 1, 2, 3, 4, 5, 13, 14, 15}) {
            CztVect3<double> column{rows[0][c], rows[1][c], rows[2][c]};
            weight->Modify(column, column);
            rows[0][c] = column.x;
            rows[1][c] = column.y;
            rows[2][c] = column.z;
        }
    }
}
