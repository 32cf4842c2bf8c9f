#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>

// The three doubles "x", "y", "z" of one transform component, each written only when it differs
// from the component's default; a component at its defaults is not written at all.
class CztmlComponent : public CztmlElement {
public:
    CztmlComponent(const char16_t* tag, double defaultValue)
        : CztmlElement(tag), m_dDefault(defaultValue), m_dX(defaultValue), m_dY(defaultValue),
          m_dZ(defaultValue) {}

    double GetX() const { return m_dX; }
    void SetX(double x) { m_dX = x; }
    double GetY() const { return m_dY; }
    void SetY(double y) { m_dY = y; }
    double GetZ() const { return m_dZ; }
    void SetZ(double z) { m_dZ = z; }

    bool IsEmpty() const override {
        return !m_bWrittenAtDefaults && m_dX == m_dDefault && m_dY == m_dDefault && m_dZ == m_dDefault &&
               !HasWrittenContent();
    }
    // Written even at its defaults, where its absence would be read otherwise.
    void SetWrittenAtDefaults(bool written) { m_bWrittenAtDefaults = written; }
    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dDefault;
    double m_dX;
    double m_dY;
    double m_dZ;
    bool m_bWrittenAtDefaults = false;
};

// "T": a translation, or a camera's position.
class CztmlTranslation : public CztmlComponent {
public:
    CztmlTranslation() : CztmlComponent(u"T", 0.0) {}
};

// "R": rotation angles about x, y and z in degrees.
class CztmlRotation : public CztmlComponent {
public:
    CztmlRotation() : CztmlComponent(u"R", 0.0) {}
};

// "S": scale factors.
class CztmlScaling : public CztmlComponent {
public:
    CztmlScaling() : CztmlComponent(u"S", 1.0) {}
};

// "RP": the rotation pivot, in the object's unscaled local space.
class CztmlRotationPivot : public CztmlComponent {
public:
    CztmlRotationPivot() : CztmlComponent(u"RP", 0.0) {}
};

// "RPC": the rotation-pivot compensation.
class CztmlRotationCompensation : public CztmlComponent {
public:
    CztmlRotationCompensation() : CztmlComponent(u"RPC", 0.0) {}
};

// "RA": rotation-axis angles in degrees.
class CztmlRotationAxis : public CztmlComponent {
public:
    CztmlRotationAxis() : CztmlComponent(u"RA", 0.0) {}
};

// "SP": the scaling pivot.
class CztmlScalingPivot : public CztmlComponent {
public:
    CztmlScalingPivot() : CztmlComponent(u"SP", 0.0) {}
};

// "SPC": the scaling-pivot compensation.
class CztmlScalingCompensation : public CztmlComponent {
public:
    CztmlScalingCompensation() : CztmlComponent(u"SPC", 0.0) {}
};

// "XF": the local transform of a scene object or ruler, as the eight components of a scene-graph
// transform value. An identity transform is not written.
class CztmlTransform : public CztmlElement {
public:
    CztmlTransform() : CztmlElement(u"XF") {}

    std::uint32_t GetT() const { return m_nT; }
    void SetT(std::uint32_t t) { m_nT = t; }

    CztmlTranslation* AddTranslation() { return AddToSlot(m_pTranslation); }
    CztmlRotation* AddRotation() { return AddToSlot(m_pRotation); }
    CztmlScaling* AddScaling() { return AddToSlot(m_pScaling); }
    CztmlRotationPivot* AddRotationPivot() { return AddToSlot(m_pRotationPivot); }
    CztmlRotationCompensation* AddRotationCompensation() { return AddToSlot(m_pRotationCompensation); }
    CztmlRotationAxis* AddRotationAxis() { return AddToSlot(m_pRotationAxis); }
    CztmlScalingPivot* AddScalingPivot() { return AddToSlot(m_pScalingPivot); }
    CztmlScalingCompensation* AddScalingCompensation() { return AddToSlot(m_pScalingCompensation); }
    CztmlTranslation* GetTranslation() const { return m_pTranslation; }
    CztmlRotation* GetRotation() const { return m_pRotation; }
    CztmlScaling* GetScaling() const { return m_pScaling; }
    CztmlRotationPivot* GetRotationPivot() const { return m_pRotationPivot; }
    CztmlRotationCompensation* GetRotationCompensation() const { return m_pRotationCompensation; }
    CztmlRotationAxis* GetRotationAxis() const { return m_pRotationAxis; }
    CztmlScalingPivot* GetScalingPivot() const { return m_pScalingPivot; }
    CztmlScalingCompensation* GetScalingCompensation() const { return m_pScalingCompensation; }

    // True when "t" is 0 and no child would be written.
    bool IsEmpty() const override;
    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nT = 0;
    CztmlTranslation* m_pTranslation = nullptr;
    CztmlRotation* m_pRotation = nullptr;
    CztmlScaling* m_pScaling = nullptr;
    CztmlRotationPivot* m_pRotationPivot = nullptr;
    CztmlRotationCompensation* m_pRotationCompensation = nullptr;
    CztmlRotationAxis* m_pRotationAxis = nullptr;
    CztmlScalingPivot* m_pScalingPivot = nullptr;
    CztmlScalingCompensation* m_pScalingCompensation = nullptr;
};

// "P": a 3D point of a locator, point relation or camera constraint; always written whole.
class CztmlPosition : public CztmlElement {
public:
    CztmlPosition() : CztmlElement(u"P") {}

    std::uint32_t GetT() const { return m_nT; }
    void SetT(std::uint32_t t) { m_nT = t; }
    double GetX() const { return m_dX; }
    void SetX(double x) { m_dX = x; }
    double GetY() const { return m_dY; }
    void SetY(double y) { m_dY = y; }
    double GetZ() const { return m_dZ; }
    void SetZ(double z) { m_dZ = z; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nT = 0;
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
};
