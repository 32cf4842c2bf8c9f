/*
 * Keeps a panorama's render settings, creates the images they call for, and hands out scratch
 * memory from large blocks. Clear puts much of the state back to fixed values and frees the images
 * and blocks; a caller then sets size, format, crop and orientation before AllocateOutputImages,
 * which gives null while either output dimension is 0. The output image is a raw pointer guarded
 * by an ownership flag, so the two have to change together.
 */
#include "database/core/ztLoomaryRenderParams.h"

#include "image/ztPixel.h"

#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

// Rounds up to a multiple of the alignment: with 16, a size of 20 becomes 35 / 16 * 16 = 32, and
// 16 stays 16.
std::size_t RoundUp(std::size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

} // namespace

CztSimpleMemManager::CztSimpleMemManager(std::uint32_t blockSize) : m_nBlockSize(blockSize) {}

CztSimpleMemManager::~CztSimpleMemManager() { ReleaseAll(); }

void* CztSimpleMemManager::Allocate(std::size_t size) {
    // An empty request still takes one aligned unit, so it gets an address of its own.
    const std::size_t rounded = RoundUp(size == 0 ? 1 : size);
    // A size near the type's maximum wraps round in RoundUp and comes out smaller than asked.
    if (rounded < size) {
        return nullptr;
    }
    // The pointer difference is what the block has already given out. It cannot exceed the block
    // size, so the unsigned subtraction does not wrap.
    if (m_pNextFree != nullptr &&
        rounded <= m_nCurrentSize - static_cast<std::size_t>(m_pNextFree - m_pCurrent)) {
        std::byte* r = m_pNextFree;
        m_pNextFree += rounded;
        return r;
    }
    // A request larger than a block gets one of its own; smaller ones start a new current block.
    const std::size_t blockBytes = rounded > m_nBlockSize ? rounded : m_nBlockSize;
    auto* block = static_cast<std::byte*>(::operator new(blockBytes, std::nothrow));
    if (block == nullptr) {
        m_pCurrent = nullptr;
        m_pNextFree = nullptr;
        m_nCurrentSize = 0;
        return nullptr;
    }
    // If the list cannot grow, the new block is freed at once, since ReleaseAll would not find it;
    // the former current block stays in use.
    try {
        m_blocks.push_back(block);
    } catch (const std::bad_alloc&) {
        ::operator delete(block);
        return nullptr;
    }
    // The tail of the former block is not used again, but the block stays listed until ReleaseAll.
    m_pCurrent = block;
    m_nCurrentSize = blockBytes;
    m_pNextFree = block + rounded;
    return block;
}

// Every pointer handed out becomes invalid here, and no destructors run for objects placed in the
// memory.
void CztSimpleMemManager::ReleaseAll() {
    for (std::byte* block : m_blocks) {
        ::operator delete(block);
    }
    m_blocks.clear();
    m_pCurrent = nullptr;
    m_pNextFree = nullptr;
    m_nCurrentSize = 0;
}

ClmRenderingData::ClmRenderingData() { ClmRenderingData::Clear(); }

ClmRenderingData::~ClmRenderingData() {
    ReleaseOutputImage();
    ReleaseMaskImage();
}

void ClmRenderingData::Clear() {
    m_secondMap.clear();
    m_thirdMap.clear();
    m_fourthMap.clear();
    m_nFourthMapValue = 0;
    m_secondList.clear();
    m_allocator.ReleaseAll();
    // Has to come before the ownership flag is cleared, or an owned image would be dropped without
    // being deleted.
    ReleaseOutputImage();
    ReleaseMaskImage();
    m_bOwnsOutput = false;
    m_nValue = 0;
    m_nValue1 = 0;
    m_nValue2 = 0;
    m_nOrientation = 0;
    m_nFirstSetting = 1;
    m_nSecondSetting = 0;
    m_nRenderCodeC = 2;
    m_nDocValue1 = 0;
    m_nDocValue2 = 0;
    m_dValue = 0.0;
    m_nOutputWidth = 0;
    m_nOutputHeight = 0;
    m_nChannels = 3;
    m_nBitsPerChannel = 8;
    m_bCrop = false;
    m_bFurtherRects[0] = false;
    m_bFurtherRects[1] = false;
    m_bLastFlags[0] = false;
    m_bLastFlags[1] = false;
}

void ClmRenderingData::ReleaseOutputImage() {
    if (m_bOwnsOutput) {
        delete m_pOutput;
    }
    // An image that is not owned is only forgotten; its owner still has to delete it.
    m_pOutput = nullptr;
    m_bOwnsOutput = false;
}

void ClmRenderingData::ReleaseMaskImage() { m_pMask.reset(); }

CztImage* ClmRenderingData::AllocateOutputImages(bool withMask) {
    if (m_nOutputWidth == 0 || m_nOutputHeight == 0) {
        return nullptr;
    }
    int width = m_bCrop ? m_crop[2] : m_nOutputWidth;
    int height = m_bCrop ? m_crop[3] : m_nOutputHeight;
    // The exchange follows the crop: a 4000 x 2000 crop with orientation 1 gives a 2000 x 4000
    // image.
    if (m_nOrientation == 1 || m_nOrientation == 2 || m_nOrientation == 4 || m_nOrientation == 5) {
        std::swap(width, height);
    }
    // Tested before the release below, so a bad size leaves the existing images in place.
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    ReleaseOutputImage();
    ReleaseMaskImage();

    std::unique_ptr<CztImage> output;
    // Packs channels and depth into one number: 3 channels of 8 bits give 308.
    const int format = m_nChannels * 100 + m_nBitsPerChannel;
    switch (format) {
    case 108:
        output = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(width, height);
        break;
    case 116:
        output = std::make_unique<CztImageT<CztGrayT<std::uint16_t>>>(width, height);
        break;
    case 308:
        output = std::make_unique<CztImageT<CztColor>>(width, height);
        break;
    case 316:
        output = std::make_unique<CztImageT<CztColor16>>(width, height);
        break;
    case 408:
        output = std::make_unique<CztImageT<CztRGBA>>(width, height);
        break;
    case 416:
        output = std::make_unique<CztImageT<CztRGBA16>>(width, height);
        break;
    case 432:
        output = std::make_unique<CztImageT<CztRGBA32>>(width, height);
        break;
    default:
        break;
    }
    // The mask takes the depth of the output; at 32 bits none is made and the output itself is
    // returned.
    if (withMask) {
        if (m_nBitsPerChannel == 8) {
            m_pMask = std::make_unique<CztImageT<CztGrayT<std::uint8_t>>>(width, height);
        } else if (m_nBitsPerChannel == 16) {
            m_pMask = std::make_unique<CztImageT<CztGrayT<std::uint16_t>>>(width, height);
        }
    }
    m_pOutput = output.release();
    m_bOwnsOutput = m_pOutput != nullptr;
    return m_pMask ? m_pMask.get() : m_pOutput;
}

CztLoomaryRenderParams::CztLoomaryRenderParams() { Reset(); }

void CztLoomaryRenderParams::Reset() {
    ClmRenderingData::Clear();
    m_nRenderCodeA = 0;
    m_nRenderCodeB = 0;
    m_bCodeFlag = false;
    m_sOutputFolder.Empty();
    m_sOutputFileName.Empty();
    m_nOutputKind = 0;
    m_bWriteFlag = true;
    for (bool& flag : m_flags) {
        flag = false;
    }
    // Follows Clear, which sets this to 0; the project's parameters start from 1 instead.
    m_nSecondSetting = 1;
}
