#pragma once

#include "foundation/ztString.h"
#include "image/ztImage.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/ztSpline.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Hands out memory from large blocks and frees all of it at once. Every allocation is aligned for
// any scalar type; a request larger than a block gets a block of its own.
class CztSimpleMemManager {
public:
    explicit CztSimpleMemManager(std::uint32_t blockSize);
    CztSimpleMemManager(const CztSimpleMemManager&) = delete;
    CztSimpleMemManager& operator=(const CztSimpleMemManager&) = delete;
    virtual ~CztSimpleMemManager();

    // Null when a new block cannot be had; the next request then tries again.
    virtual void* Allocate(std::size_t size);
    void ReleaseAll();

    std::size_t GetBlockCount() const { return m_blocks.size(); }
    std::uint32_t GetBlockSize() const { return m_nBlockSize; }

private:
    std::uint32_t m_nBlockSize;
    std::byte* m_pCurrent = nullptr;
    std::size_t m_nCurrentSize = 0;
    std::byte* m_pNextFree = nullptr;
    std::vector<std::byte*> m_blocks;
};

// The render settings of a stitched panorama: output image and mask, their size and format, and
// scratch memory of the renderer.
class ClmRenderingData {
public:
    static constexpr std::uint32_t kBlockSize = 8u * 1024u * 1024u;

    ClmRenderingData();
    ClmRenderingData(const ClmRenderingData&) = delete;
    ClmRenderingData& operator=(const ClmRenderingData&) = delete;
    virtual ~ClmRenderingData();

    virtual void Clear();
    // Creates the output image (and the gray mask) for the output size, format and orientation;
    // the last image made, or null when the size is 0 or the format is none of those supported.
    virtual CztImage* AllocateOutputImages(bool withMask);
    virtual void ReleaseOutputImage();
    virtual void ReleaseMaskImage();

    CztImage* GetOutputImage() const { return m_pOutput; }
    CztImage* GetMaskImage() const { return m_pMask.get(); }
    CztSimpleMemManager& GetAllocator() { return m_allocator; }

    bool m_bOwnsOutput = false;
    bool m_bFlag = false;
    std::int32_t m_nValue = 0;
    std::map<std::int32_t, std::int32_t> m_firstMap;
    std::map<std::int32_t, std::int32_t> m_secondMap;
    std::map<std::int32_t, std::int32_t> m_thirdMap;
    std::map<std::int32_t, std::int32_t> m_fourthMap;
    std::int32_t m_nFourthMapValue = 0;
    bool m_bThreeFlags[3] = {false, false, false};
    std::int32_t m_nValue1 = 0;
    std::int32_t m_nValue2 = 0;
    std::int32_t m_nOrientation = 0; // 1, 2, 4 and 5 exchange the output width and height
    std::int32_t m_nFirstSetting = 1;
    std::int32_t m_nSecondSetting = 0;
    std::int32_t m_nRenderCodeC = 2;
    CztCamParam m_camera;
    std::int32_t m_nDocValue1 = -1;
    std::int32_t m_nDocValue2 = -1;
    double m_dValue = -1.0;
    std::int32_t m_nOutputWidth = -1; // 0: no output
    std::int32_t m_nOutputHeight = -1;
    std::int32_t m_nChannels = -1;       // 1 gray, 3 RGB, 4 RGBA
    std::int32_t m_nBitsPerChannel = -1; // 8, 16, or 32 (float, RGBA only)
    bool m_bCrop = false;
    std::int32_t m_crop[4] = {-1, -1, -1, -1}; // the output size is the third and fourth values
    bool m_bFurtherRects[2] = {false, false};
    std::int32_t m_furtherRects[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    std::map<std::int32_t, std::int32_t> m_fiveEntryMap{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    std::int32_t m_furtherValues[3] = {0, 0, 0};
    std::map<std::int32_t, std::int32_t> m_fifthMap;
    std::int32_t m_nSetting255 = 255;
    bool m_bSettingFlag = true;
    std::map<std::int32_t, std::int32_t> m_sixthMap;
    CztString m_sFirstText;
    std::map<std::int32_t, std::int32_t> m_seventhMap;
    std::map<std::int32_t, std::int32_t> m_eighthMap;
    CztString m_sSecondText;
    std::int32_t m_nSetting100 = 100;
    bool m_bTwoFlags[2] = {false, false};
    std::vector<std::int32_t> m_firstList;
    bool m_bDocFlag = false;
    std::vector<std::int32_t> m_secondList;
    bool m_bLastFlags[2] = {false, false};
    // The renderer's tone curve: its keys, their samples and the curve itself.
    std::map<float, float> m_curveKeys;
    std::vector<float> m_curveSamples;
    CztSplineLinear<float> m_curve;

private:
    CztImage* m_pOutput = nullptr; // owned when m_bOwnsOutput
    std::unique_ptr<CztImage> m_pMask;
    CztSimpleMemManager m_allocator{kBlockSize};
};

// The panorama render parameters that a project document keeps.
class CztLoomaryRenderParams : public ClmRenderingData {
public:
    CztLoomaryRenderParams();

    void Reset();

    std::int32_t m_nRenderCodeA = 0;
    std::int32_t m_nRenderCodeB = 0;
    bool m_bCodeFlag = false;
    CztString m_sOutputFolder;
    CztString m_sOutputFileName;
    std::int32_t m_nOutputKind = 0; // the document stores 1 when it is 1, else 2
    bool m_bWriteFlag = true;
    bool m_flags[5] = {false, false, false, false, false};
};
