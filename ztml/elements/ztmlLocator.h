#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlColor;
class CztmlPosition;
class CztmlTimeRange;
class CztmlTransform;
class CztmlVertex;

// "L": a 3D point of the scene.
class CztmlLocator : public CztmlElement {
public:
    CztmlLocator() : CztmlElement(u"L") {}

    // Serial number: the low 24 bits of the locator's element id.
    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // 1 "n", 2 "k", 3 "p", 4 "a": the database kinds 0 to 3.
    int GetKind() const { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }
    // True for a locator of origin code 1 (automatic).
    bool GetAutomatic() const { return m_bAutomatic; }
    void SetAutomatic(bool automatic) { m_bAutomatic = automatic; }
    // "uo", ours: true for a locator whose origin is unknown (code 0, as every locator of a document
    // older than 1.4.5 has), which "a" alone cannot say in a document of the current version.
    // Readers of the format keep it as an attribute they do not know and take the point as placed
    // by the user, as they did before.
    bool GetUnknownOrigin() const { return m_bUnknownOrigin; }
    void SetUnknownOrigin(bool unknown) { m_bUnknownOrigin = unknown; }
    bool GetD() const { return m_bD; }
    void SetD(bool d) { m_bD = d; }
    double GetS() const { return m_dS; }
    void SetS(double s) { m_dS = s; }
    // Serial numbers of the shots in which the locator has a marker.
    const std::vector<int>& GetShots() const { return m_shots; }
    void AddShot(int serial) { m_shots.push_back(serial); }

    CztmlPosition* AddPosition();
    CztmlColor* AddColor();
    int GetPositionCount() const { return CountOf(m_positions); }
    // The first position is the locator's, when it has one.
    CztmlPosition* GetPosition(int i) const { return At(m_positions, i); }
    CztmlColor* GetColor() const { return m_pColor; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    int m_nKind = 3;
    bool m_bAutomatic = false;
    bool m_bUnknownOrigin = false;
    bool m_bD = true;
    double m_dS = 1.0;
    std::vector<int> m_shots;
    std::vector<CztmlPosition*> m_positions;
    CztmlColor* m_pColor = nullptr;
};

// Relation types ("t" of "PREL").
inline constexpr CztmlKeyword kZtmlRelationTypes[] = {{u"x", 1}, {u"y", 2}, {u"z", 3}, {u"c", 4},
                                                      {u"a", 5}, {u"p", 6}, {u"d", 7}};

// "PREL": a relation between locators.
class CztmlPointRelation : public CztmlElement {
public:
    CztmlPointRelation() : CztmlElement(u"PREL") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    std::uint32_t GetRs() const { return m_nRs; }
    void SetRs(std::uint32_t rs) { m_nRs = rs; }
    // 1 "x" to 7 "d", in the order of kZtmlRelationTypes; 0 for none.
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    // 1 "u", 2 "e", 3 "k".
    int GetState() const { return m_nState; }
    void SetState(int state) { m_nState = state; }
    double GetValue() const { return m_dValue; }
    void SetValue(double value) { m_dValue = value; }
    // Serial numbers of the locators in the relation, in order.
    const std::vector<int>& GetLocators() const { return m_locators; }
    void AddLocator(int serial) { m_locators.push_back(serial); }
    bool GetEf() const { return m_bEf; }
    void SetEf(bool ef) { m_bEf = ef; }

    CztmlPosition* AddPosition();
    // The surveyed position of a survey relation.
    CztmlPosition* GetPosition() const { return m_pPosition; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::u16string m_sName;
    std::uint32_t m_nRs = 0;
    int m_nType = 0;
    int m_nState = 1;
    double m_dValue = 0.0;
    std::vector<int> m_locators;
    bool m_bEf = true;
    CztmlPosition* m_pPosition = nullptr;
};

// "CCSTR": a constraint on one camera.
class CztmlCameraConstraint : public CztmlElement {
public:
    CztmlCameraConstraint() : CztmlElement(u"CCSTR") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // 1 "f", 2 "pan", 3 "pln", 4 "d", 5 "fix", 6 "pos".
    int GetKind() const { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }
    int GetState() const { return m_nState; }
    void SetState(int state) { m_nState = state; }
    double GetFovX() const { return m_dFovX; }
    void SetFovX(double fov) { m_dFovX = fov; }
    // 1 "x", 2 "y", 3 "z"; 0 for none.
    int GetAxis() const { return m_nAxis; }
    void SetAxis(int axis) { m_nAxis = axis; }
    bool GetEf() const { return m_bEf; }
    void SetEf(bool ef) { m_bEf = ef; }
    double GetUpX() const { return m_dUpX; }
    void SetUpX(double x) { m_dUpX = x; }
    double GetUpY() const { return m_dUpY; }
    void SetUpY(double y) { m_dUpY = y; }
    double GetUpZ() const { return m_dUpZ; }
    void SetUpZ(double z) { m_dUpZ = z; }
    std::uint32_t GetCameraId() const { return m_nCameraId; }
    void SetCameraId(std::uint32_t id) { m_nCameraId = id; }

    CztmlPosition* AddPosition();
    CztmlTimeRange* AddTimeRange();
    CztmlPosition* GetPosition() const { return m_pPosition; }
    int GetTimeRangeCount() const { return CountOf(m_timeRanges); }
    CztmlTimeRange* GetTimeRange(int i) const { return At(m_timeRanges, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    int m_nKind = 1;
    int m_nState = 1;
    double m_dFovX = 0.0;
    int m_nAxis = 0;
    bool m_bEf = true;
    double m_dUpX = 0.0;
    double m_dUpY = 0.0;
    double m_dUpZ = 0.0;
    std::uint32_t m_nCameraId = 0;
    CztmlPosition* m_pPosition = nullptr;
    std::vector<CztmlTimeRange*> m_timeRanges;
};

// "RAXIS": an axis of a reference or calibration system, given by up to three points.
class CztmlReferenceAxis : public CztmlElement {
public:
    CztmlReferenceAxis() : CztmlElement(u"RAXIS") {}

    // 1 "x", 2 "y", 3 "z"; 0 for none.
    int GetAxis() const { return m_nAxis; }
    void SetAxis(int axis) { m_nAxis = axis; }
    // Locator serial numbers in an "RSYS", indices into the "L" list in a "CSYS".
    std::uint32_t GetL1() const { return m_nL1; }
    void SetL1(std::uint32_t l) { m_nL1 = l; }
    std::uint32_t GetL2() const { return m_nL2; }
    void SetL2(std::uint32_t l) { m_nL2 = l; }
    std::uint32_t GetL3() const { return m_nL3; }
    void SetL3(std::uint32_t l) { m_nL3 = l; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    int m_nAxis = 0;
    std::uint32_t m_nL1 = 0;
    std::uint32_t m_nL2 = 0;
    std::uint32_t m_nL3 = 0;
};

// "RDST": the reference distance between two points (a calibration system's scale).
class CztmlReferenceDistance : public CztmlElement {
public:
    CztmlReferenceDistance() : CztmlElement(u"RDST") {}

    double GetDistance() const { return m_dDistance; }
    void SetDistance(double distance) { m_dDistance = distance; }
    std::uint32_t GetL1() const { return m_nL1; }
    void SetL1(std::uint32_t l) { m_nL1 = l; }
    std::uint32_t GetL2() const { return m_nL2; }
    void SetL2(std::uint32_t l) { m_nL2 = l; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dDistance = 1.0;
    std::uint32_t m_nL1 = 0;
    std::uint32_t m_nL2 = 0;
};

// "RSYS": a world coordinate system the user defined on locators.
class CztmlReferenceSystem : public CztmlElement {
public:
    CztmlReferenceSystem() : CztmlElement(u"RSYS") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // Serial number of the origin locator; 0 for none.
    std::uint32_t GetL0() const { return m_nL0; }
    void SetL0(std::uint32_t l) { m_nL0 = l; }

    CztmlReferenceDistance* AddReferenceDistance() { return AddToSlot(m_pReferenceDistance); }
    CztmlReferenceAxis* AddReferenceAxis() { return AddToList(m_referenceAxes); }
    CztmlReferenceDistance* GetReferenceDistance() const { return m_pReferenceDistance; }
    int GetReferenceAxisCount() const { return CountOf(m_referenceAxes); }
    CztmlReferenceAxis* GetReferenceAxis(int i) const { return At(m_referenceAxes, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    std::uint32_t m_nL0 = 0;
    CztmlReferenceDistance* m_pReferenceDistance = nullptr;
    std::vector<CztmlReferenceAxis*> m_referenceAxes;
};

// "CSYS": the calibration trihedron and calibration edges over points of its own.
class CztmlCalibrationSystem : public CztmlElement {
public:
    CztmlCalibrationSystem() : CztmlElement(u"CSYS") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // Index of the origin in the element's own "L" list, from 0.
    std::uint32_t GetL0() const { return m_nL0; }
    void SetL0(std::uint32_t l) { m_nL0 = l; }

    CztmlLocator* AddLocator() { return AddToList(m_locators); }
    CztmlReferenceDistance* AddReferenceDistance() { return AddToSlot(m_pReferenceDistance); }
    CztmlReferenceAxis* AddReferenceAxis() { return AddToList(m_referenceAxes); }
    int GetLocatorCount() const { return CountOf(m_locators); }
    CztmlLocator* GetLocator(int i) const { return At(m_locators, i); }
    CztmlReferenceDistance* GetReferenceDistance() const { return m_pReferenceDistance; }
    // The first three are the trihedron's axes, every further one a calibration edge.
    int GetReferenceAxisCount() const { return CountOf(m_referenceAxes); }
    CztmlReferenceAxis* GetReferenceAxis(int i) const { return At(m_referenceAxes, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    std::uint32_t m_nL0 = 0;
    std::vector<CztmlLocator*> m_locators;
    CztmlReferenceDistance* m_pReferenceDistance = nullptr;
    std::vector<CztmlReferenceAxis*> m_referenceAxes;
};

// "LINE": a polyline; its attributes are all kept as read.
class CztmlLine : public CztmlElement {
public:
    CztmlLine() : CztmlElement(u"LINE") {}

    CztmlVertex* AddVertex();
    int GetVertexCount() const { return CountOf(m_vertices); }
    CztmlVertex* GetVertex(int i) const { return At(m_vertices, i); }

private:
    std::vector<CztmlVertex*> m_vertices;
};

// "RULER": a measuring ruler: two points for a distance, three for an angle.
class CztmlRuler : public CztmlElement {
public:
    CztmlRuler() : CztmlElement(u"RULER") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }

    CztmlTransform* AddTransform();
    CztmlVertex* AddVertex();
    CztmlTransform* GetTransform() const { return m_pTransform; }
    int GetVertexCount() const { return CountOf(m_vertices); }
    CztmlVertex* GetVertex(int i) const { return At(m_vertices, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    CztmlTransform* m_pTransform = nullptr;
    std::vector<CztmlVertex*> m_vertices;
};
