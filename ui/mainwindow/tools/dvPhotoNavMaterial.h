#pragma once

#include "scenegraph/material/sgDisplayMaterials.h"

class CsgMaterial;

// The material under which the photo navigator's glyphs are drawn: lit with a soft fixed light,
// without depth test and textures, back faces culled, in its one colour.
class CdvPhotoNavMaterial : public CsgDisplayMaterial {
public:
    CdvPhotoNavMaterial();
    void Begin(CsgDrawContext& context) override;
    // Restores the context's culling flag, then the GL state Begin saved.
    void End(CsgDrawContext& context) override;
    void ApplyTo(CsgDrawContext& context) override;

    float GetLineWidth() const { return m_fLineWidth; }
    float GetPointSize() const { return m_fPointSize; }

    // The factory the application scene makes its navigator material with.
    static CsgMaterial* Create();

private:
    // 0 stands for the context's own.
    float m_fLineWidth = 0.0f;
    float m_fPointSize = 0.0f;
    bool m_bSavedCullFaces = false;
};
