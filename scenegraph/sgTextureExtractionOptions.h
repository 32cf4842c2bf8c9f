#pragma once

#include <cstdint>

// The options of texture extraction that the property editor edits; the scene-graph kernel keeps a
// working and a saved copy. Copying copies every field.
class CsgTextureExtractionOptions {
public:
    CsgTextureExtractionOptions() = default;
    CsgTextureExtractionOptions(const CsgTextureExtractionOptions&) = default;
    CsgTextureExtractionOptions& operator=(const CsgTextureExtractionOptions&) = default;
    virtual ~CsgTextureExtractionOptions() = default;

    bool m_b0 = false;
    bool m_b1 = false;
    bool m_b2 = true;
    bool m_b3 = false;
    std::int32_t m_nB4 = 0; // a flag kept as an integer
    std::int32_t m_nI0 = 2;
    std::int32_t m_nSizeMode = 4;
    std::int32_t m_nSquareSize = 100;
    std::int32_t m_nDensity = 100;
    std::int32_t m_nPercentage = 100;
    double m_dAspect = 0.0;
    double m_dLength = 0.0;
    std::int32_t m_nI5 = 0;
    std::int32_t m_nI6 = 0;
    std::int32_t m_nB5 = 0; // a flag kept as an integer
};
