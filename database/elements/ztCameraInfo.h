#pragma once

// The calibration's view of a camera's intrinsics. Each adjustable value comes with a knowledge
// state (0 known and held fixed, 1 an initial guess, 2 unknown) and an adjustable flag (1 when the
// calibration may change it). The tag bases carry no data.
class CztCI {};
class CztKS {};

class CztCameraInfo_Itf : public CztCI, public CztKS {
public:
    virtual ~CztCameraInfo_Itf() = default;

    // Millimetres; the int is ignored.
    virtual double GetFilmBackWidth(int frame = 0) const = 0;
    // The focal length in film-back units.
    virtual void GetFocal(int& state, int& adjustable, double& focal) const = 0;
    // Fractions of the image width and height.
    virtual void GetPrincipalPoint(int& state, int& adjustable, double& x, double& y) const = 0;
    // Film back width / height; the int is ignored.
    virtual void GetAspectRatio(int& state, int& adjustable, double& ratio, int frame = 0) const = 0;
    virtual void GetDistortion(int& state, int& adjustable, double coefficients[3]) const = 0;
    // The lens type code: (distortion << 4) | projection.
    virtual int GetModelType() const = 0;
};
