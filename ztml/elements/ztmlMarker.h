#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlTrackingArea;
class CztmlTrackingPattern;
class CztmlVertex;

// "RECT": a rectangle of a tracking element or of a panorama's render area; always written whole.
class CztmlRectangle : public CztmlElement {
public:
    CztmlRectangle() : CztmlElement(u"RECT") {}

    double GetLeft() const { return m_dLeft; }
    void SetLeft(double left) { m_dLeft = left; }
    double GetRight() const { return m_dRight; }
    void SetRight(double right) { m_dRight = right; }
    double GetTop() const { return m_dTop; }
    void SetTop(double top) { m_dTop = top; }
    double GetBottom() const { return m_dBottom; }
    void SetBottom(double bottom) { m_dBottom = bottom; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dLeft = 0.0;
    double m_dRight = 0.0;
    double m_dTop = 0.0;
    double m_dBottom = 0.0;
};

// "TKP": a marker's tracking pattern; "TKA", the tracking area, shares its body.
class CztmlTrackingPattern : public CztmlElement {
public:
    CztmlTrackingPattern() : CztmlTrackingPattern(u"TKP", 7) {}

    std::uint32_t GetO() const { return m_nO; }
    void SetO(std::uint32_t o) { m_nO = o; }

    CztmlRectangle* AddRectangle() { return AddToSlot(m_pRectangle); }
    CztmlRectangle* GetRectangle() const { return m_pRectangle; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

protected:
    CztmlTrackingPattern(const char16_t* tag, std::uint32_t defaultO)
        : CztmlElement(tag), m_nDefaultO(defaultO), m_nO(defaultO) {}

private:
    std::uint32_t m_nDefaultO;
    std::uint32_t m_nO;
    CztmlRectangle* m_pRectangle = nullptr;
};

class CztmlTrackingArea : public CztmlTrackingPattern {
public:
    CztmlTrackingArea() : CztmlTrackingPattern(u"TKA", 15) {}
};

// Marker kinds ("k" of "M").
inline constexpr CztmlKeyword kZtmlMarkerKinds[] = {{u"b", 1}, {u"i", 2}, {u"a", 3}, {u"e", 4},
                                                    {u"p", 5}, {u"s", 6}, {u"m", 7}, {u"f", 8}};

// "M": one observation of a locator in one frame. A 2D marker holds its position as percentages of
// the image size.
class CztmlMarker : public CztmlElement {
public:
    CztmlMarker() : CztmlElement(u"M") {}

    // Serial number of the observed locator.
    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    int GetKind() const { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }
    double GetX() const { return m_dX; }
    void SetX(double x) { m_dX = x; }
    double GetY() const { return m_dY; }
    void SetY(double y) { m_dY = y; }
    double GetZ() const { return m_dZ; }
    void SetZ(double z) { m_dZ = z; }
    // 1 "2d", 2 "3d".
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    double GetResidualError() const { return m_dResidualError; }
    void SetResidualError(double error) { m_dResidualError = error; }
    double GetTt() const { return m_dTt; }
    void SetTt(double tt) { m_dTt = tt; }
    // 1 none, 2 forward, 3 backward, 4 both directions.
    int GetTrackingMode() const { return m_nTrackingMode; }
    void SetTrackingMode(int mode) { m_nTrackingMode = mode; }
    bool GetCf() const { return m_bCf; }
    void SetCf(bool cf) { m_bCf = cf; }
    double GetCs() const { return m_dCs; }
    void SetCs(double cs) { m_dCs = cs; }
    double GetSc() const { return m_dSc; }
    void SetSc(double sc) { m_dSc = sc; }
    std::int32_t GetLs() const { return m_nLs; }
    void SetLs(std::int32_t ls) { m_nLs = ls; }

    // The first tracking element of either tag fills the pair of slots; both creators return
    // their new element even when it stays an ordinary child.
    CztmlTrackingPattern* AddTrackingPattern();
    CztmlTrackingArea* AddTrackingArea();
    CztmlTrackingPattern* GetTrackingPattern() const { return m_pTrackingPattern; }
    CztmlTrackingArea* GetTrackingArea() const { return m_pTrackingArea; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // The narrow members together: a document holds markers by the hundred thousand.
    std::uint32_t m_nIndex = 0;
    int m_nKind = 6;
    int m_nType = 1;
    int m_nTrackingMode = 1;
    std::int32_t m_nLs = 0;
    bool m_bCf = true;
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
    double m_dResidualError = 0.0;
    double m_dTt = 0.0;
    double m_dCs = 0.0;
    double m_dSc = 1.0;
    CztmlTrackingPattern* m_pTrackingPattern = nullptr;
    CztmlTrackingArea* m_pTrackingArea = nullptr;
};

// "CTR": a named polygon of a frame's mask or of a panorama hot spot.
class CztmlContourMask : public CztmlElement {
public:
    CztmlContourMask() : CztmlElement(u"CTR") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // 1 "p2d", 2 "p3d"; 0 for none.
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    bool GetV() const { return m_bV; }
    void SetV(bool v) { m_bV = v; }
    // The mode of the polygon in the shot's mask that the key texts in its name select, tested in
    // this order: 0 "_exclude_onlyzoneinthisshot", 1 "_exclude_onlyzoneinothershots",
    // 2 "_inversepolygons", 3 "_inverseexclusivepolygons"; -1 when the name holds none.
    int GetPolygonMode() const;

    // The polygon's points in order.
    CztmlVertex* AddVertex();
    int GetVertexCount() const { return CountOf(m_vertices); }
    CztmlVertex* GetVertex(int i) const { return At(m_vertices, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    int m_nType = 0;
    bool m_bV = false;
    std::vector<CztmlVertex*> m_vertices;
};

// "MPLN": the image source of a shot's mask; not written at its defaults.
class CztmlMaskPlane : public CztmlElement {
public:
    CztmlMaskPlane() : CztmlElement(u"MPLN") {}

    const std::u16string& GetImage() const { return m_sImage; }
    void SetImage(const std::u16string& image) { m_sImage = image; }
    std::uint32_t GetBegin() const { return m_nBegin; }
    void SetBegin(std::uint32_t begin) { m_nBegin = begin; }
    std::uint32_t GetEnd() const { return m_nEnd; }
    void SetEnd(std::uint32_t end) { m_nEnd = end; }
    std::uint32_t GetStep() const { return m_nStep; }
    void SetStep(std::uint32_t step) { m_nStep = step; }
    int GetInterlaceMode() const { return m_nInterlaceMode; }
    void SetInterlaceMode(int mode) { m_nInterlaceMode = mode; }
    bool GetV() const { return m_bV; }
    void SetV(bool v) { m_bV = v; }
    // Channel of the mask: 1 alpha, 2 red, 3 green, 4 blue.
    int GetChannel() const { return m_nChannel; }
    void SetChannel(int channel) { m_nChannel = channel; }

    bool IsEmpty() const override;
    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sImage;
    std::uint32_t m_nBegin = 0;
    std::uint32_t m_nEnd = 0;
    std::uint32_t m_nStep = 1;
    int m_nInterlaceMode = 1;
    bool m_bV = false;
    int m_nChannel = 2;
};
