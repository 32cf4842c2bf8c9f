#pragma once

#include "calibration/minimiser/ztENodeCamera.h"
#include "calibration/nodes/ztENodeComposite.h"
#include "numerics/camera/ztCamParam.h"

#include <list>
#include <ostream>

// The device that formed a shot's image: its image area in its own units (millimetres of a sensor,
// say) and in pixels.
class CztScanDevice_Itf {
public:
    virtual ~CztScanDevice_Itf() = default;
    // Width and height of the image area in device units.
    virtual void GetDimensions(double& width, double& height) const = 0;
    // The device-unit position that pixel 0 maps to.
    virtual void GetOrigin(double& x, double& y) const = 0;
    virtual int GetImageWidth() const = 0;
    virtual int GetImageHeight() const = 0;
};

// The camera of a photo bound to its device: the parameters live in device units, the camera
// answers its intrinsics in pixels. Without a device the camera's own values are answered.
class CztNodeShot : public CztENodeCamera {
public:
    CztNodeShot(int modelType, int coordinateType, int label);

    const char* GetClassName() const override { return "CztNodeShot"; }
    void SelfPrint(std::ostream& out, int indent) const override;
    // Label -1, the sons cloned, the same device.
    CztENode* Clone() const override;

    CztVect2<double> GetPrincipalPoint() const override;
    double GetAspectRatio() const override;
    double GetFocalLength() const override;
    CztVect2<double> GetPrincipalPointScale() const override;
    double GetAspectRatioScale() const override;
    double GetFocalLengthScale() const override;
    // The same values as the getters, the device asked once.
    void GetPixelIntrinsics(PixelIntrinsics& out) const override;
    // Son 3's value, unconverted.
    virtual double GetModelAspectRatio() const;

    // The camera record in pixels, its lens initialised for the device's image size.
    void GetCameraRecord(CztCamParam& record) const;

    const CztScanDevice_Itf* GetScanDevice() const { return m_pScanDevice; }
    // Not owned.
    void SetScanDevice(const CztScanDevice_Itf* device) { m_pScanDevice = device; }

protected:
    CztNodeShot(int modelType, int coordinateType, int label, NoSons);
    // Pixels per device unit along x and y; false without a device or with an empty dimension.
    bool Scales(double& sx, double& sy) const;

    const CztScanDevice_Itf* m_pScanDevice = nullptr;
};

// A panorama: only its position and rotation are estimated, so the intrinsic sons are locked.
class CztNodePanoramicShot : public CztNodeShot {
public:
    CztNodePanoramicShot(int modelType, int coordinateType, int label);

    const char* GetClassName() const override { return "CztNodePanoramicShot"; }
    CztENode* Clone() const override;

private:
    CztNodePanoramicShot(int modelType, int coordinateType, int label, NoSons)
        : CztNodeShot(modelType, coordinateType, label, NoSons{}) {}
};

// Son index of the composite becomes the list's node at that index; false without composite or list.
bool ZtSetSonFromList(CztENodeCompositeVector* composite, const std::list<CztENode*>* nodes, int index);
// Son 1 of the new shot: the rotation of the shot under otherShotId when the map holds one (shared),
// else a new rotation node of that kind and option with the given name.
bool ZtSetShotRotationSon(CztENodeCamera* shot, const CztENodeCompositeMap* shots, int otherShotId,
                          const std::string& name, int kind, bool option);
// Coordinate leaf index (0 x, 1 y, 2 z) of a 3D point node; null for other nodes.
CztENodeLeaf<double>* ZtPointCoordinateLeaf(CztENode* node, int index);
// The six parameter sons of a shot node; true only when the node is a shot and all six are present.
bool ZtGetShotParameterSons(CztENode* node, CztENodeGeneral3Rotation*& rotation,
                            CztENode_s<CztVect3<double>>*& opticalCenter,
                            CztENode_s<CztVect2<double>>*& principalPoint, CztENodeLeaf<double>*& aspect,
                            CztENodeLeaf<double>*& focal, CztENode_s<CztVect3<double>>*& distortion);
