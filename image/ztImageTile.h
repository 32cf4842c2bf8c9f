#pragma once

#include "image/ztImage.h"

// An image that presents the pixels of a parent image in the pixel frame of another resolution:
// its width and height are its nominal size, while its row table covers the parent's rows. A tile
// position (x, y) lies at the parent position ((x - origin x) x scale x, (y - origin y) x scale y).
// A sharing tile uses the parent's pixels and must not outlive it; a copying tile holds its own.
// Tiles exist for 8-bit gray (type code 1024) and 8-bit RGB (2048). Samplers clamp a tile's
// columns and rows to its region, the parent pixels it covers.
template <typename P>
class CztImageTile : public CztImageT<P> {
    static_assert(std::is_same_v<P, CztGrayT<std::uint8_t>> || std::is_same_v<P, CztColor>);

public:
    CztImageTile(const CztImageT<P>& parent, int originX, int originY, int regionWidth, int regionHeight,
                 int nominalWidth, int nominalHeight, double scaleX, double scaleY, bool copy,
                 CztAllocator_Itf* allocator = nullptr);
    ~CztImageTile() override;

    int GetTypeCode() const override;

    int GetOriginX() const { return m_nOriginX; }
    int GetOriginY() const { return m_nOriginY; }
    int GetRegionWidth() const { return m_nRegionWidth; }
    int GetRegionHeight() const { return m_nRegionHeight; }
    double GetScaleX() const { return m_dScaleX; }
    double GetScaleY() const { return m_dScaleY; }
    int GetNominalWidth() const { return m_nNominalWidth; }
    int GetNominalHeight() const { return m_nNominalHeight; }

    // The parent position of tile position (x, y).
    void GetParentPosition(double x, double y, double& parentX, double& parentY) const;

private:
    int m_nOriginX;
    int m_nOriginY;
    int m_nRegionWidth;
    int m_nRegionHeight;
    double m_dScaleX;
    double m_dScaleY;
    int m_nNominalWidth;
    int m_nNominalHeight;
};

extern template class CztImageTile<CztGrayT<std::uint8_t>>;
extern template class CztImageTile<CztColor>;
