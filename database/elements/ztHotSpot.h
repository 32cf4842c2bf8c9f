#pragma once

#include "database/elements/ztContour.h"
#include "foundation/ztString.h"

#include <cstdint>

// A clickable area of a panorama with its link: a 3D outline and its outline on each cube face.
class CztHotSpot : public CztPolygon3D {
public:
    static constexpr std::int32_t kNoMarkerValue = -99999;

    CztHotSpot() { m_nId = -1; }

    CztString GetFirstText() const { return m_strFirstText; }
    CztString GetSecondText() const { return m_strSecondText; }
    CztString GetThirdText() const { return m_strThirdText; }
    void SetThirdText(const CztString& text) { m_strThirdText = text; }

    CztString m_strFirstText;
    std::int32_t m_nLinkKind = 1;   // the document's "http", "mail", "ftp", "other"
    std::int32_t m_nTargetKind = 1; // "same", "new", "name", "plug", "play"
    CztString m_strSecondText;
    CztString m_strThirdText;
    bool m_bFlags[2] = {};
    std::int32_t m_nValues[3] = {};
    CztPolygon2D m_faceOutlines[6];
    double m_dValues[12] = {};
    std::int32_t m_nMarkerValue = kNoMarkerValue;
};
