#pragma once

#include "database/core/ztMapIterator.h"
#include "database/elements/ztElement.h"
#include "numerics/camera/ztCamParam.h"

#include <cstdint>
#include <map>
#include <set>

class CztShot;

// A group of shots stitched into one panorama or mosaic (element kind 2), with the links between
// its shots and its own lens values.
class CztStitch : public CztElementNamed {
public:
    using ShotMap = std::map<std::int32_t, CztShot*>;
    using LinkMap = std::map<std::int32_t, std::map<std::int32_t, bool>>;

    CztStitch() { m_firstCamera.focal = 250.0; }

    void SetValue(double value) { m_dValue = value; }
    double GetValue() const { return m_dValue; }
    void SetDistortion(double a, double b, double c) {
        m_dDistortion[0] = a;
        m_dDistortion[1] = b;
        m_dDistortion[2] = c;
    }
    const double* GetDistortion() const { return m_dDistortion; }
    void SetPrincipalPoint(double x, double y) {
        m_dPrincipalPoint[0] = x;
        m_dPrincipalPoint[1] = y;
    }
    const double* GetPrincipalPoint() const { return m_dPrincipalPoint; }
    void SetRadius(double radius) { m_dRadius = radius; }
    double GetRadius() const { return m_dRadius; }

    CztMapIterator<CztShot*> GetShots() { return CztMapIterator<CztShot*>(&m_shots); }
    // Numbers every connected group of linked shots from 1 in the order of its lowest shot id; a
    // shot linked only to itself is a group alone and loses its self-link.
    void NumberGroups();
    const std::set<std::int32_t>& GetGroupNumbers() const { return m_groupNumbers; }

    ShotMap m_shots; // not owned
    LinkMap m_links;
    CztCamParam m_firstCamera;
    CztCamParam m_secondCamera;
    double m_dOrientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool m_bFlag = false;
    std::int32_t m_nReservedInt1 = 0;
    std::int32_t m_nDistortionStatus = 1;
    std::int32_t m_nPrincipalPointStatus = 1;
    std::int32_t m_nStatus3 = 1;
    std::int32_t m_nStatus4 = 1;
    std::int32_t m_nLensKind = 0;
    double m_dFieldOfView = -1.0;
    std::int32_t m_nReservedInt2 = 0;
    CztCamParam m_thirdCamera;
    float m_fValues[4] = {};
    double m_dValues[6] = {};
    std::map<std::int32_t, CztCamParam> m_frameCameras;
    std::int32_t m_nReservedInt3 = 0;
    bool m_bReservedFlag = false;

private:
    double m_dValue = 0.0;
    double m_dDistortion[3] = {};
    double m_dPrincipalPoint[2] = {0.5, 0.5};
    double m_dRadius = 0.0;
    std::set<std::int32_t> m_groupNumbers;
};
