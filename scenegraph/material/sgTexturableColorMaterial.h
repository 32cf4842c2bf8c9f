#pragma once

#include "scenegraph/material/sgMaterial.h"
#include "scenegraph/sgColor3.h"

#include <cstdint>

class CsgTexture;

// A property whose value may be a texture instead of a plain value.
class CztTexturableProperty {
public:
    virtual ~CztTexturableProperty() = default;
};

// A colour that a texture may replace. The texture is not owned.
class CztTexturableColor : public CztTexturableProperty {
public:
    explicit CztTexturableColor(std::uint32_t packed = 0xFFFFFF) : m_color(CsgColor3::FromPacked(packed)) {}

    bool IsTextured() const { return m_bTextured; }
    void SetTextured(bool textured) { m_bTextured = textured; }
    // Textured from now on, also for a null texture.
    void SetTexture(CsgTexture* texture) {
        m_pTexture = texture;
        m_bTextured = true;
    }
    CsgTexture* GetTexture() const { return m_pTexture; }
    const CsgColor3& GetColor() const { return m_color; }
    // Untextured from now on; the texture stays named.
    void SetColor(std::uint32_t packed) {
        m_color = CsgColor3::FromPacked(packed);
        m_bTextured = false;
    }

private:
    bool m_bTextured = false;
    CsgTexture* m_pTexture = nullptr;
    CsgColor3 m_color;
};

// A document's material: a colour or a texture, with a transparency (0 opaque, 1 invisible) and an
// exposure level that adds to the view's image brightness when the texture is uploaded.
class CsgTexturableColorMaterial : public CsgMaterial {
public:
    CsgTexturableColorMaterial();
    // Releases a file texture's GL texture and image and leaves the texture without an owner.
    ~CsgTexturableColorMaterial() override;

    void Begin(CsgDrawContext& context) override;
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;

    CztTexturableColor& GetTexturableColor() { return m_color; }
    const CztTexturableColor& GetTexturableColor() const { return m_color; }
    void SetColorValue(std::uint32_t packed) { m_color.SetColor(packed); }
    // A file texture's owner becomes this material.
    void SetTexture(CsgTexture* texture);
    double GetTransparency() const { return m_dTransparency; }
    void SetTransparency(double transparency) { m_dTransparency = transparency; }
    double GetExposureLevel() const { return m_dExposureLevel; }
    // The file texture takes the level too and is made again at its next bind.
    void SetExposureLevel(double level);

private:
    double m_dExposureLevel = 0.0;
    CztTexturableColor m_color;
    double m_dTransparency = 0.0;
};
