/*
 * Checks the block allocator behind the render parameters, the output images made from them, and
 * what resetting keeps. CztSimpleMemManager hands out aligned pieces of larger blocks and frees
 * them together. CztLoomaryRenderParams creates an output image, and in some cases a mask, from
 * channels, bits, size, crop and orientation, which must be set before AllocateOutputImages. Reset
 * restores defaults and drops images and blocks, while Clear on ClmRenderingData empties part of
 * the working state.
 */
#include "database/core/ztLoomaryRenderParams.h"
#include "image/ztPixel.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(CztSimpleMemManager, FillsBlocksAndStartsNewOnes) {
    CztSimpleMemManager memory(ClmRenderingData::kBlockSize);
    constexpr std::size_t kHalf = 4u * 1024u * 1024u;
    auto* a = static_cast<char*>(memory.Allocate(kHalf));
    auto* b = static_cast<char*>(memory.Allocate(kHalf));
    ASSERT_NE(a, nullptr);
    // Two pieces of 4 MiB lie back to back with no gap and fill the first block, so the next
    // single byte needs a second one.
    EXPECT_EQ(b, a + kHalf);
    EXPECT_EQ(memory.GetBlockCount(), 1u);
    ASSERT_NE(memory.Allocate(1), nullptr);
    EXPECT_EQ(memory.GetBlockCount(), 2u);

    // A request above the block size gets its own block, whole.
    auto* big = static_cast<char*>(memory.Allocate(3 * kHalf));
    ASSERT_NE(big, nullptr);
    // Writing the last of the 12 MiB touches the far end of the piece, which has to be usable in
    // full.
    big[3 * kHalf - 1] = 1;
    EXPECT_EQ(memory.GetBlockCount(), 3u);

    // Pointers handed out earlier are invalid from here on, but the manager itself can be used
    // again.
    memory.ReleaseAll();
    EXPECT_EQ(memory.GetBlockCount(), 0u);
    ASSERT_NE(memory.Allocate(8), nullptr);
    EXPECT_EQ(memory.GetBlockCount(), 1u);
}

TEST(CztSimpleMemManager, AllocationsAreAligned) {
    CztSimpleMemManager memory(1024);
    // Three bytes leave an odd position. Where the strictest alignment is 16, the next piece has
    // to start at 16, not at 3.
    memory.Allocate(3);
    auto* d = static_cast<double*>(memory.Allocate(sizeof(double)));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % alignof(std::max_align_t), 0u);
    *d = 1.5;
}

TEST(ClmRenderingData, OutputImagesFollowFormatSizeAndOrientation) {
    struct Case {
        int channels, bits, orientation;
        bool crop, mask;
        int pixelType, maskType, width, height;
    };
    // A maskType of -1 means no mask is expected. Orientations 1 and 5 swap 100 x 50 to 50 x 100,
    // while 0 and 3 keep it. The four-channel case gets no mask even when asked; the others get a
    // gray one with the output's bit depth.
    const Case cases[] = {
        {4, 32, 1, false, false, kZtRGBAFloat, -1, 50, 100},
        {4, 32, 0, false, true, kZtRGBAFloat, -1, 100, 50},
        {1, 8, 3, false, true, kZtGray8, kZtGray8, 100, 50},
        {3, 16, 5, false, true, kZtColor16, kZtGray16, 50, 100},
        {3, 8, 0, true, false, kZtColor8, -1, 30, 20},
    };
    for (const Case& c : cases) {
        CztLoomaryRenderParams params;
        params.m_nChannels = c.channels;
        params.m_nBitsPerChannel = c.bits;
        params.m_nOrientation = c.orientation;
        params.m_nOutputWidth = 100;
        params.m_nOutputHeight = 50;
        params.m_bCrop = c.crop;
        // The last two crop values are width and height. They are set for all cases but count just
        // when m_bCrop is true, giving 30 x 20 instead of 100 x 50.
        params.m_crop[2] = 30;
        params.m_crop[3] = 20;
        // Returns the image allocated last: the mask if one was made, otherwise the output.
        CztImage* last = params.AllocateOutputImages(c.mask);
        CztImage* output = params.GetOutputImage();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->GetTypeCode(), c.pixelType);
        EXPECT_EQ(output->GetWidth(), c.width);
        EXPECT_EQ(output->GetHeight(), c.height);
        if (c.maskType >= 0) {
            ASSERT_NE(params.GetMaskImage(), nullptr);
            EXPECT_EQ(params.GetMaskImage()->GetTypeCode(), c.maskType);
            EXPECT_EQ(last, params.GetMaskImage());
        } else {
            EXPECT_EQ(params.GetMaskImage(), nullptr);
            EXPECT_EQ(last, output);
        }
    }
}

TEST(ClmRenderingData, NoOutputWithoutASizeAndResetRestoresDefaults) {
    CztLoomaryRenderParams params;
    EXPECT_EQ(params.m_nChannels, 3);
    EXPECT_EQ(params.m_nBitsPerChannel, 8);
    EXPECT_EQ(params.m_nSecondSetting, 1);
    // Width and height are still 0 here, so nothing is allocated and the result is null.
    EXPECT_EQ(params.AllocateOutputImages(true), nullptr);
    params.m_nOutputWidth = 10;
    params.m_nOutputHeight = 10;
    params.m_nRenderCodeA = 3;
    params.m_sOutputFolder = u"/out";
    ASSERT_NE(params.AllocateOutputImages(false), nullptr);
    // Takes a block on purpose, so that the count of 0 after Reset shows that it was released.
    params.GetAllocator().Allocate(100);
    params.Reset();
    EXPECT_EQ(params.GetOutputImage(), nullptr);
    EXPECT_EQ(params.GetAllocator().GetBlockCount(), 0u);
    EXPECT_EQ(params.m_nOutputWidth, 0);
    EXPECT_EQ(params.m_nRenderCodeA, 0);
    EXPECT_TRUE(params.m_sOutputFolder.IsEmpty());
    EXPECT_TRUE(params.m_bWriteFlag);
}

TEST(ClmRenderingData, ClearEmptiesTheWorkingStateAndKeepsTheSettings) {
    ClmRenderingData data;
    EXPECT_EQ(data.m_fiveEntryMap,
              (std::map<std::int32_t, std::int32_t>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    EXPECT_TRUE(data.m_bSettingFlag);
    EXPECT_EQ(data.m_nSetting255, 255);
    EXPECT_EQ(data.m_nSetting100, 100);
    EXPECT_EQ(data.m_furtherRects[1][3], -1);
    EXPECT_TRUE(data.m_curveKeys.empty());
    EXPECT_TRUE(data.m_sFirstText.IsEmpty());

    // Members get values other than their defaults, so that what Clear empties can be told from
    // what it leaves.
    data.m_secondMap[1] = 1;
    data.m_fourthMap[2] = 2;
    data.m_nFourthMapValue = 7;
    data.m_secondList.push_back(3);
    data.m_bFurtherRects[0] = data.m_bFurtherRects[1] = true;
    data.m_furtherRects[0][0] = 5;
    data.m_firstMap[4] = 4;
    data.m_fifthMap[5] = 5;
    data.m_fiveEntryMap[2] = 9;
    data.m_firstList.push_back(6);
    data.m_sSecondText = u"kept";
    data.m_bThreeFlags[2] = true;
    data.m_curveKeys[0.5f] = 1.0f;
    data.m_curveSamples.push_back(0.25f);
    data.Clear();

    // Emptied by Clear.
    EXPECT_TRUE(data.m_secondMap.empty());
    EXPECT_TRUE(data.m_fourthMap.empty());
    EXPECT_EQ(data.m_nFourthMapValue, 0);
    EXPECT_TRUE(data.m_secondList.empty());
    EXPECT_FALSE(data.m_bFurtherRects[0]);
    EXPECT_FALSE(data.m_bFurtherRects[1]);
    // Kept by Clear.
    EXPECT_EQ(data.m_furtherRects[0][0], 5);
    EXPECT_EQ(data.m_firstMap.size(), 1u);
    EXPECT_EQ(data.m_fifthMap.size(), 1u);
    EXPECT_EQ(data.m_fiveEntryMap[2], 9);
    EXPECT_EQ(data.m_firstList.size(), 1u);
    EXPECT_EQ(data.m_sSecondText, CztString(u"kept"));
    EXPECT_TRUE(data.m_bThreeFlags[2]);
    EXPECT_EQ(data.m_curveKeys.size(), 1u);
    EXPECT_EQ(data.m_curveSamples.size(), 1u);
}
