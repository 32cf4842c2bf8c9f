/*
 * Answers a shot's intrinsics in pixels from parameters stored in device units. Scales derives
 * pixels per device unit along x and y from the scan device, and the getters multiply the base
 * camera's values by these factors, falling back to 1 when it fails. GetPixelIntrinsics repeats
 * the getters' formulas in one pass, so a change to either must be made in both. GetCameraRecord
 * gathers the converted values with the pose and the distortion. The free functions at the end
 * connect or look up sons by index, checking node types with dynamic_cast.
 */
#include "calibration/engine/ztNodeShot.h"

#include "calibration/nodes/ztEVisitor.h"

CztNodeShot::CztNodeShot(int modelType, int coordinateType, int label)
    : CztENodeCamera(modelType, coordinateType, label) {}

CztNodeShot::CztNodeShot(int modelType, int coordinateType, int label, NoSons)
    : CztENodeCamera(modelType, coordinateType, label, NoSons{}) {}

void CztNodeShot::SelfPrint(std::ostream& out, int indent) const {
    CztENodeCamera::SelfPrint(out, indent);
    ZtIndent(out, indent);
    if (m_pScanDevice == nullptr) {
        out << "No scan";
        return;
    }
    double w = 0.0;
    double h = 0.0;
    double ox = 0.0;
    double oy = 0.0;
    m_pScanDevice->GetDimensions(w, h);
    m_pScanDevice->GetOrigin(ox, oy);
    // Dimensions and origin are printed in device units and the resolution in pixels, so their
    // quotients are the factors Scales computes.
    out << "Dimensions: " << w << " " << h << "; Origin: " << ox << " " << oy
        << "; Img res: " << m_pScanDevice->GetImageWidth() << "x" << m_pScanDevice->GetImageHeight()
        << std::endl;
}

CztENode* CztNodeShot::Clone() const {
    auto* copy = new CztNodeShot(m_nModelType, m_nCoordinateType, -1, NoSons{});
    CloneSonsInto(*copy);
    // Only the pointer is copied: original and copy refer to one device, which must outlive both.
    copy->m_pScanDevice = m_pScanDevice;
    return copy;
}

// On false sx and sy are left untouched. Callers rely on this: they preset both to 1 and may
// ignore the result. A 36 x 24 device area with a 7200 x 4800 image gives 200 and 200.
bool CztNodeShot::Scales(double& sx, double& sy) const {
    if (m_pScanDevice == nullptr) {
        return false;
    }
    double w = 0.0;
    double h = 0.0;
    m_pScanDevice->GetDimensions(w, h);
    if (w == 0.0 || h == 0.0) {
        return false;
    }
    sx = m_pScanDevice->GetImageWidth() / w;
    sy = m_pScanDevice->GetImageHeight() / h;
    return true;
}

// The origin is in device units, so it is subtracted before scaling: with p.x = 18, ox = 0.5 and
// sx = 200 the result is 3500. When Scales fails the base value is returned as it is, without the
// origin shift.
CztVect2<double> CztNodeShot::GetPrincipalPoint() const {
    const CztVect2<double> p = CztENodeCamera::GetPrincipalPoint();
    double sx = 1.0;
    double sy = 1.0;
    if (!Scales(sx, sy)) {
        return p;
    }
    double ox = 0.0;
    double oy = 0.0;
    m_pScanDevice->GetOrigin(ox, oy);
    return {sx * (p.x - ox), sy * (p.y - oy)};
}

// Focal length scales by sx and aspect by sy / sx, so their product is the model focal length
// times the model aspect times sy: the horizontal factor cancels.
double CztNodeShot::GetAspectRatio() const { return GetModelAspectRatio() * GetAspectRatioScale(); }

double CztNodeShot::GetFocalLength() const {
    return CztENodeCamera::GetFocalLength() * GetFocalLengthScale();
}

CztVect2<double> CztNodeShot::GetPrincipalPointScale() const {
    double sx = 1.0;
    double sy = 1.0;
    Scales(sx, sy);
    return {sx, sy};
}

double CztNodeShot::GetAspectRatioScale() const {
    double sx = 1.0;
    double sy = 1.0;
    Scales(sx, sy);
    return sy / sx;
}

double CztNodeShot::GetFocalLengthScale() const {
    double sx = 1.0;
    double sy = 1.0;
    Scales(sx, sy);
    return sx;
}

void CztNodeShot::GetPixelIntrinsics(PixelIntrinsics& out) const {
    double sx = 1.0;
    double sy = 1.0;
    const CztVect2<double> p = CztENodeCamera::GetPrincipalPoint();
    // Stands as the answer when Scales fails; the factors below are then still 1.
    out.principalPoint = p;
    if (Scales(sx, sy)) {
        double ox = 0.0;
        double oy = 0.0;
        m_pScanDevice->GetOrigin(ox, oy);
        out.principalPoint = {sx * (p.x - ox), sy * (p.y - oy)};
    }
    out.principalPointScale = {sx, sy};
    out.aspectScale = sy / sx;
    // Goes through the virtual GetModelAspectRatio, as GetAspectRatio does, so an override of it
    // reaches both.
    out.aspect = GetModelAspectRatio() * out.aspectScale;
    out.focalScale = sx;
    out.focal = CztENodeCamera::GetFocalLength() * out.focalScale;
}

double CztNodeShot::GetModelAspectRatio() const { return CztENodeCamera::GetAspectRatio(); }

void CztNodeShot::GetCameraRecord(CztCamParam& record) const {
    record.Reset();
    // The low four bits of the model type select the camera model; higher bits do not matter here.
    // 17 & 15 = 1 is a pinhole, 18 & 15 = 2 is not.
    const bool pinhole = (m_nModelType & 15) == 1;
    if (m_pScanDevice != nullptr) {
        const int height = pinhole ? m_pScanDevice->GetImageHeight() : -1;
        ZtLensInit(record, m_nModelType, m_pScanDevice->GetImageWidth(), height);
    }
    // Set after the lens initialisation, so the record carries this node's type with or without a
    // device.
    record.type = m_nModelType;
    record.position = GetOpticalCenter();
    const CztEMatrixRot3 r = GetRotation();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Copies the transpose: record element 1 (row 0, column 1) takes r.m[3]. For a
            // rotation that is the inverse, so the record's matrix turns the opposite way to the
            // node's.
            record.rotation.m[3 * i + j] = r.m[3 * j + i];
        }
    }
    const CztVect2<double> pp = GetPrincipalPoint();
    record.cx = pp.x;
    record.cy = pp.y;
    // For other models aspect and focal keep whatever Reset and ZtLensInit put there.
    if (pinhole) {
        record.aspect = GetAspectRatio();
        record.focal = GetFocalLength();
    }
    const CztVect3<double> k = GetDistortion();
    record.disto[0] = k.x;
    record.disto[1] = k.y;
    record.disto[2] = k.z;
}

// The locks are set on the sons that exist once the base constructor has run. Clone uses the
// NoSons constructor instead and does not pass through this loop.
CztNodePanoramicShot::CztNodePanoramicShot(int modelType, int coordinateType, int label)
    : CztNodeShot(modelType, coordinateType, label) {
    for (int son : {kPrincipalPoint, kAspectRatio, kFocalLength, kDistortion}) {
        CztEVisitorLockSetter locker(true, true);
        locker.Visit(GetSon(son));
    }
}

// Needs its own override so that the copy stays a panoramic type; the observation graph chooses
// the residual kind by a dynamic_cast to it.
CztENode* CztNodePanoramicShot::Clone() const {
    auto* copy = new CztNodePanoramicShot(m_nModelType, m_nCoordinateType, -1, NoSons{});
    CloneSonsInto(*copy);
    copy->m_pScanDevice = m_pScanDevice;
    return copy;
}

bool ZtSetSonFromList(CztENodeCompositeVector* composite, const std::list<CztENode*>* nodes, int index) {
    if (composite == nullptr || nodes == nullptr) {
        return false;
    }
    // Checked before the walk because advancing a list iterator past the end is undefined. The
    // index counts from 0 and serves both as list position and as son slot: 2 puts the third node
    // into son 2.
    if (index < 0 || index >= static_cast<int>(nodes->size())) {
        return false;
    }
    auto it = nodes->begin();
    std::advance(it, index);
    composite->SetSon(index, *it);
    return true;
}

bool ZtSetShotRotationSon(CztENodeCamera* shot, const CztENodeCompositeMap* shots, int otherShotId,
                          const std::string& name, int kind, bool option) {
    const auto* other =
        shots != nullptr ? dynamic_cast<const CztNodeShot*>(shots->GetSon(otherShotId)) : nullptr;
    if (other != nullptr) {
        if (shot == nullptr) {
            return false;
        }
        // Both shots now hold the same rotation node, so a later change to it acts on both. The
        // name, kind and option arguments are not used in this case.
        shot->SetSon(CztENodeCamera::kRotation, other->GetSon(CztENodeCamera::kRotation));
        return true;
    }
    // Tested before the allocation, so a null shot leaves no orphaned rotation node.
    if (shot == nullptr) {
        return false;
    }
    auto* rotation = new CztENodeGeneral3Rotation(kind, option);
    rotation->SetName(name);
    shot->SetSon(CztENodeCamera::kRotation, rotation);
    return true;
}

// A null node is accepted, since dynamic_cast of null gives null. The index goes to GetSon
// unchecked.
CztENodeLeaf<double>* ZtPointCoordinateLeaf(CztENode* node, int index) {
    auto* point = dynamic_cast<CztENode_s<CztVect3<double>>*>(node);
    return point != nullptr ? dynamic_cast<CztENodeLeaf<double>*>(point->GetSon(index)) : nullptr;
}

// When the node is not a shot the references are left as they were. When a son is missing or of
// another type its reference becomes null while the others are still set, so test the result
// before using any of them.
bool ZtGetShotParameterSons(CztENode* node, CztENodeGeneral3Rotation*& rotation,
                            CztENode_s<CztVect3<double>>*& opticalCenter,
                            CztENode_s<CztVect2<double>>*& principalPoint, CztENodeLeaf<double>*& aspect,
                            CztENodeLeaf<double>*& focal, CztENode_s<CztVect3<double>>*& distortion) {
    auto* shot = dynamic_cast<CztNodeShot*>(node);
    if (shot == nullptr) {
        return false;
    }
    rotation = dynamic_cast<CztENodeGeneral3Rotation*>(shot->GetSon(CztENodeCamera::kRotation));
    opticalCenter = dynamic_cast<CztENode_s<CztVect3<double>>*>(shot->GetSon(CztENodeCamera::kOpticalCenter));
    principalPoint =
        dynamic_cast<CztENode_s<CztVect2<double>>*>(shot->GetSon(CztENodeCamera::kPrincipalPoint));
    aspect = dynamic_cast<CztENodeLeaf<double>*>(shot->GetSon(CztENodeCamera::kAspectRatio));
    focal = dynamic_cast<CztENodeLeaf<double>*>(shot->GetSon(CztENodeCamera::kFocalLength));
    distortion = dynamic_cast<CztENode_s<CztVect3<double>>*>(shot->GetSon(CztENodeCamera::kDistortion));
    return rotation != nullptr && opticalCenter != nullptr && principalPoint != nullptr &&
           aspect != nullptr && focal != nullptr && distortion != nullptr;
}
