/*
 * Builds camera shots and points as node trees and differentiates nodes numerically. MakeShot
 * wires the sons before it fills in their values, and MakeShotFromRecord converts a camera record
 * from pixels to device units and then goes through MakeShot. DerivativeLeaves lists the scalar
 * parameters in column order, and CentralDifference moves one such leaf at a time, which gives a
 * numerical counterpart for each derivative column.
 */
#pragma once

#include "calibration/engine/ztNodeShot.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "calibration/nodes/ztMapMap.h"

#include <vector>

// A device of fixed size in pixels and in its own units.
class FakeScanDevice : public CztScanDevice_Itf {
public:
    // Pixel counts and unit sizes are independent, so pixels need not be square. The unit sizes
    // must not be zero where MakeShotFromRecord divides by them.
    FakeScanDevice(int width, int height, double dimX, double dimY, double originX = 0.0,
                   double originY = 0.0)
        : m_nWidth(width), m_nHeight(height), m_dimX(dimX), m_dimY(dimY), m_originX(originX),
          m_originY(originY) {}

    void GetDimensions(double& width, double& height) const override {
        width = m_dimX;
        height = m_dimY;
    }
    void GetOrigin(double& x, double& y) const override {
        x = m_originX;
        y = m_originY;
    }
    int GetImageWidth() const override { return m_nWidth; }
    int GetImageHeight() const override { return m_nHeight; }

private:
    int m_nWidth;
    int m_nHeight;
    double m_dimX;
    double m_dimY;
    double m_originX;
    double m_originY;
};

// The node must be a leaf of double, since the result of the cast is used directly.
inline void SetLeaf(CztENode* node, double value) {
    dynamic_cast<CztENodeLeaf<double>*>(node)->SetValue(value);
}

template <typename T>
void SetVectorNode(CztENode* node, const T& value) {
    // T must be exactly the type the node was made with; a vector node of another type does not
    // match the cast.
    auto* vector = dynamic_cast<CztENode_s<T>*>(node);
    for (int i = 0; i < CztENode_s<T>::kCoordinates; ++i) {
        SetLeaf(vector->GetSon(i), value[i]);
    }
}

// Intrinsics of a shot in device units (principal point, focal) and model units (aspect).
struct ShotIntrinsics {
    // The middle of a device of 36 by 24 units with its origin at zero; other devices need their
    // own value.
    CztVect2<double> principalPoint{18.0, 12.0};
    double aspect = 1.0;
    double focal = 50.0;
    CztVect3<double> distortion{0.0, 0.0, 0.0};
};

// A shot wired as the engine wires one: vector sons for centre, principal point and distortion, a
// rotation node for the rotation. The pose is set through SetRotationMatrix.
template <typename Shot = CztNodeShot>
Shot* MakeShot(int code, const CztScanDevice_Itf* device, const CztVect3<double>& centre,
               const CztEMatrixRot3& rotation, int kind, bool option, const ShotIntrinsics& intrinsics = {},
               int coordinateType = 0, int label = 1) {
    auto* shot = new Shot(code, coordinateType, label);
    shot->SetScanDevice(device);
    // These sons have to be in place before the values below, which are written into the leaves
    // reached through GetSon.
    shot->SetSon(CztENodeCamera::kOpticalCenter, new CztENode_s<CztVect3<double>>(true));
    shot->SetSon(CztENodeCamera::kRotation, new CztENodeGeneral3Rotation(kind, option));
    shot->SetSon(CztENodeCamera::kPrincipalPoint, new CztENode_s<CztVect2<double>>(true));
    shot->SetSon(CztENodeCamera::kDistortion, new CztENode_s<CztVect3<double>>(true));
    SetVectorNode(shot->GetSon(CztENodeCamera::kOpticalCenter), centre);
    SetVectorNode(shot->GetSon(CztENodeCamera::kPrincipalPoint), intrinsics.principalPoint);
    SetVectorNode(shot->GetSon(CztENodeCamera::kDistortion), intrinsics.distortion);
    // No son is created here for aspect ratio and focal length, so the shot must already have a
    // scalar leaf for each.
    SetLeaf(shot->GetSon(CztENodeCamera::kAspectRatio), intrinsics.aspect);
    SetLeaf(shot->GetSon(CztENodeCamera::kFocalLength), intrinsics.focal);
    // Kind and option are the ones the rotation node was created with above; keep the two calls in
    // step.
    shot->SetRotationMatrix(rotation, kind, option);
    return shot;
}

inline CztENode_s<CztVect3<double>>* MakePoint(const CztVect3<double>& p) {
    auto* point = new CztENode_s<CztVect3<double>>(true);
    SetVectorNode(point, p);
    return point;
}

// The scalar parameter leaves of a residual in derivative-column order (camera 0-12, point 13-15);
// null where the camera has no such leaf.
inline std::vector<CztENodeLeaf<double>*> DerivativeLeaves(CztENodeCamera* camera, CztENode* point) {
    // Columns 0-2 are the centre, 3-5 the rotation, 6-7 the principal point, 8 the aspect ratio, 9
    // the focal length, 10-12 the distortion and 13-15 the point.
    std::vector<CztENodeLeaf<double>*> leaves(16, nullptr);
    // A node that is null or no composite vector gives null, as does a son that is not a leaf of
    // double, so callers must skip null entries.
    auto sonLeaf = [](CztENode* node, int i) -> CztENodeLeaf<double>* {
        auto* composite = dynamic_cast<CztENodeCompositeVector*>(node);
        return composite != nullptr ? dynamic_cast<CztENodeLeaf<double>*>(composite->GetSon(i)) : nullptr;
    };
    for (int i = 0; i < 3; ++i) {
        leaves[i] = sonLeaf(camera->GetSon(CztENodeCamera::kOpticalCenter), i);
        leaves[3 + i] = sonLeaf(camera->GetSon(CztENodeCamera::kRotation), i);
        leaves[10 + i] = sonLeaf(camera->GetSon(CztENodeCamera::kDistortion), i);
        leaves[13 + i] = sonLeaf(point, i);
    }
    leaves[6] = sonLeaf(camera->GetSon(CztENodeCamera::kPrincipalPoint), 0);
    leaves[7] = sonLeaf(camera->GetSon(CztENodeCamera::kPrincipalPoint), 1);
    leaves[8] = dynamic_cast<CztENodeLeaf<double>*>(camera->GetSon(CztENodeCamera::kAspectRatio));
    leaves[9] = dynamic_cast<CztENodeLeaf<double>*>(camera->GetSon(CztENodeCamera::kFocalLength));
    return leaves;
}

// Central difference of a node's array value by one leaf.
inline std::vector<double> CentralDifference(CztENode* node, CztEDataArrayInterface* value,
                                             CztENodeLeaf<double>* leaf) {
    const double x = leaf->GetValue();
    // The step grows with the parameter but never falls below 1e-6, so a leaf at zero still moves:
    // x = 50 gives 5e-5, x = 0 gives 1e-6.
    const double h = 1e-6 * std::max(1.0, std::fabs(x));
    const int n = value->GetDimension();
    std::vector<double> plus(static_cast<std::size_t>(n));
    std::vector<double> minus(static_cast<std::size_t>(n));
    leaf->SetValue(x + h);
    // The node has to compute between setting the leaf and reading the array, or the array would
    // not reflect the moved leaf.
    node->Compute();
    value->WriteToArray(plus.data(), 0);
    leaf->SetValue(x - h);
    node->Compute();
    value->WriteToArray(minus.data(), 0);
    // The saved value is put back exactly and computed again, so the next leaf is differentiated
    // from the same state.
    leaf->SetValue(x);
    node->Compute();
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The even terms of the expansion cancel: for x * x at 3 the quotient is 12h / 2h = 6.
        out[static_cast<std::size_t>(i)] =
            (plus[static_cast<std::size_t>(i)] - minus[static_cast<std::size_t>(i)]) / (2.0 * h);
    }
    return out;
}

// A shot of the camera record on a device, in the device's units: the record's pixels divided by the
// device's pixels per unit, the rotation turned world to camera.
template <typename Shot = CztNodeShot>
Shot* MakeShotFromRecord(const CztCamParam& record, const CztScanDevice_Itf* device, int label, int kind = 1,
                         bool option = false) {
    double dimX = 0.0;
    double dimY = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    device->GetDimensions(dimX, dimY);
    device->GetOrigin(originX, originY);
    // Pixels per device unit: 3600 pixels over 36 units give 100, so a focal length of 5000 pixels
    // becomes 50 units.
    const double sx = device->GetImageWidth() / dimX;
    const double sy = device->GetImageHeight() / dimY;
    ShotIntrinsics intrinsics;
    // The origin is in device units, so it is added after the division.
    intrinsics.principalPoint = {record.cx / sx + originX, record.cy / sy + originY};
    intrinsics.focal = record.focal / sx;
    // The focal length is scaled by sx alone, so the aspect takes up the difference between the
    // axes: sx = 100 and sy = 50 turn 1 into 2. Focal times aspect times sy then equals the
    // record's focal times its aspect.
    intrinsics.aspect = record.aspect * sx / sy;
    intrinsics.distortion = {record.disto[0], record.disto[1], record.disto[2]};
    CztEMatrixRot3 worldToCamera;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Swapping the indices transposes the matrix, which for a rotation is its inverse.
            worldToCamera.m[3 * i + j] = record.rotation.m[3 * j + i];
        }
    }
    // The record's type is passed as the shot's code; the coordinate type 0 is spelled out only to
    // reach the label behind it.
    return MakeShot<Shot>(record.type, device, record.position, worldToCamera, kind, option, intrinsics, 0,
                          label);
}
