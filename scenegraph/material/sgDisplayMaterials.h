#pragma once

#include "scenegraph/material/sgMaterial.h"

#include <cstdint>

// The renderer's display materials. The application scene makes one of each and owns it: the first
// two flag bits are cleared, so that the database never deletes them and documents leave them out.
class CsgDisplayMaterial : public CsgMaterial {
protected:
    explicit CsgDisplayMaterial(const char16_t* name);
};

// Locators: points of the locator's size in its first colour; the second colour marks markers.
class CsgLocatorMaterial : public CsgDisplayMaterial {
public:
    CsgLocatorMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
    float GetPointSize() const { return m_fPointSize; }

private:
    float m_fPointSize = 3.0f;
};

class CsgCameraMaterial : public CsgDisplayMaterial {
public:
    CsgCameraMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
    float GetLineWidth() const { return m_fLineWidth; }

private:
    float m_fLineWidth = 2.0f;
};

class CsgFaceNormalsMaterial : public CsgDisplayMaterial {
public:
    CsgFaceNormalsMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;

private:
    float m_fPointSize = 5.0f;
    float m_fLineWidth = 2.0f;
};

class CsgToolMaterial : public CsgDisplayMaterial {
public:
    CsgToolMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
};

class CsgGuidingLinesMaterial : public CsgDisplayMaterial {
public:
    CsgGuidingLinesMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
};

// The manipulator's axes (first to third colour), its multi-axis handle (fourth) and the active
// handle (fifth); stippled lines and a checkerboard polygon stipple; culling off while it draws.
class CsgManipulatorMaterial : public CsgDisplayMaterial {
public:
    static constexpr std::uint16_t kLineStipple = 0x0F0F;

    CsgManipulatorMaterial();
    void Begin(CsgDrawContext& context) override;
    // Restores the context's culling flag, then pops.
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;

    float GetWidth() const { return m_fWidth; }
    float GetSecondWidth() const { return m_fSecondWidth; }
    // 1.7 with the flag, 3.4 without.
    void SetWideLines(bool wide) { m_fWidth = wide ? 1.7f : 3.4f; }
    // 32 rows of 4 bytes, 0xAA and 0x55 rows in turn from 0xAA.
    static const std::uint8_t* GetPolygonStipple();

private:
    float m_fWidth = 1.7f;
    float m_fSecondWidth = 1.0f;
    float m_fPointSize = 2.0f;
    bool m_bSavedCullFaces = false;
};

// Meshes without a material of their own, lit, in the context's default object colour.
class CsgDefaultMaterial : public CsgDisplayMaterial {
public:
    CsgDefaultMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
};

// Fills the depth buffer only (the colour mask is off), so that the edges drawn over it hide.
class CsgWireframeMaterial : public CsgDisplayMaterial {
public:
    CsgWireframeMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
};

// The selection overlay: the context's selection colour at alpha 100, whatever the opacity.
class CsgSelectionMaterial : public CsgDisplayMaterial {
public:
    static constexpr std::uint8_t kAlpha = 100;

    CsgSelectionMaterial();
    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;
};
