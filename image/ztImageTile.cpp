/*
 * Builds images that report one size while their rows are a parent's, copied or shared. The
 * constructor starts from a base without storage, gets a block from AllocateStorage or a bare row
 * table from BuildRowTable, and sets the sampling caps and nominal size afterwards. The destructor
 * undoes either case through the base's ownership flags.
 */
#include "image/ztImageTile.h"

#include <algorithm>
#include <cstring>

template <typename P>
CztImageTile<P>::CztImageTile(const CztImageT<P>& parent, int originX, int originY, int regionWidth,
                              int regionHeight, int nominalWidth, int nominalHeight, double scaleX,
                              double scaleY, bool copy, CztAllocator_Itf* allocator)
    : CztImageT<P>(typename CztImageT<P>::NoStorage{}), m_nOriginX(originX), m_nOriginY(originY),
      m_nRegionWidth(regionWidth), m_nRegionHeight(regionHeight), m_dScaleX(scaleX), m_dScaleY(scaleY),
      m_nNominalWidth(nominalWidth), m_nNominalHeight(nominalHeight) {
    if (copy) {
        this->AllocateStorage(parent.GetWidth(), parent.GetRowCount(), false, allocator);
        if (this->m_pPixels) {
            std::memcpy(this->m_pPixels, parent.GetPixelBuffer(),
                        static_cast<std::size_t>(this->m_nBytesPerLine) *
                            static_cast<std::size_t>(this->m_nRowCount));
        }
    } else {
        this->m_nBytesPerLine = parent.GetBytesPerLine();
        this->m_nStoredWidth = parent.GetWidth();
        this->m_nRowCount = parent.GetRowCount();
        this->m_pPixels = parent.GetPixelBuffer();
        // Only the row table is allocated here. m_bOwnsPixels is not raised, so FreeStorage leaves
        // the parent's buffer alone.
        this->BuildRowTable(allocator, false);
    }
    // Samplers read the region only, never past the rows the table covers.
    this->m_nSampleColumnCap = std::max(regionWidth - 1, 0);
    this->m_nSampleRowCap = std::max(regionHeight - 1, 0);
    const bool empty = nominalWidth <= 0 || nominalHeight <= 0;
    // Has to follow AllocateStorage, which writes the stored size into these fields.
    this->m_nWidth = empty ? 0 : nominalWidth;
    this->m_nHeight = empty ? 0 : nominalHeight;
}

template <typename P>
CztImageTile<P>::~CztImageTile() {
    // Comes first because FreeStorage forgets the table pointer and the allocator.
    this->FreeRowTable();
    this->FreeStorage();
}

template <typename P>
int CztImageTile<P>::GetTypeCode() const {
    return std::is_same_v<P, CztColor> ? kZtColor8Tile : kZtGray8Tile;
}

template <typename P>
void CztImageTile<P>::GetParentPosition(double x, double y, double& parentX, double& parentY) const {
    // With origin 10 and scale 2, x = 30 lies at parent column 40.
    parentX = (x - m_nOriginX) * m_dScaleX;
    parentY = (y - m_nOriginY) * m_dScaleY;
}

template class CztImageTile<CztGrayT<std::uint8_t>>;
template class CztImageTile<CztColor>;
