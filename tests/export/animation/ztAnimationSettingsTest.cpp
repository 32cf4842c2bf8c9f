/*
 * Tests the movie settings that the animation kernel serves to widgets. A set or get travels as a
 * CztDataControl carrying an id, mostly through the bench's server, which also records the ids
 * refreshed in reply. The settings depend on one another: width, height and aspect drive each
 * other under the keep flag, presets overwrite size and rate, and path and codec affect each
 * other. Refresh lists are compared in order, so they are taken or cleared between steps to keep
 * one step's refreshes out of the next.
 */
#include "animationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kCodecList = 24000003;
constexpr int kCodec = 24000004;
constexpr int kAlwaysEnabled = 24000007;
constexpr int kWidth = 24000008;
constexpr int kHeight = 24000009;
constexpr int kFrameRate = 24000010;
constexpr int kConstantFlag = 24000011;
constexpr int kAspect = 24000014;
constexpr int kKeepAspect = 24000015;
constexpr int kPath = 24000016;
constexpr int kPathMov = 24000017;
constexpr int kFollowUp = 24000018;
constexpr int kPresetList = 24000020;
constexpr int kPreset = 24000021;
// This one and the two below are choices for the codec and the preset, not fields to read:
// GetValue leaves kAvi and kCustom unhandled.
constexpr int kAvi = 24000022;
constexpr int kCustom = 24000023;
constexpr int kHd1080 = 24000029;

class AnimationSettings : public ::testing::Test {
protected:
    // Sends the request through the server, the route a widget takes, rather than calling the
    // animation kernel.
    void SetInt(int id, int value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        request.SetInt(value);
        bench.server.SetValue(request);
    }
    void SetDouble(int id, double value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        request.SetDouble(value);
        bench.server.SetValue(request);
    }
    void SetBool(int id, bool value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        request.SetBool(value);
        bench.server.SetValue(request);
    }
    void SetText(int id, const char* text) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        request.SetText(CztString(text));
        bench.server.SetValue(request);
    }
    int GetInt(int id) {
        CztDataControl request;
        // An unhandled id makes Get return -1 and fails the test here; the id in the message tells
        // which one it was.
        EXPECT_EQ(bench.Get(id, request), 0) << id;
        return request.GetInt();
    }
    double GetDouble(int id) {
        CztDataControl request;
        EXPECT_EQ(bench.Get(id, request), 0) << id;
        return request.GetDouble();
    }
    std::string GetText(int id) {
        CztDataControl request;
        EXPECT_EQ(bench.Get(id, request), 0) << id;
        return request.GetText().ToUtf8();
    }
    // The preset and codec come back as the pointer value a combo box reads.
    int GetChoice(int id) {
        CztDataControl request;
        EXPECT_EQ(bench.Get(id, request), 0) << id;
        EXPECT_TRUE(request.HasPointer()) << id;
        // The pointer is a small integer in disguise, with no object behind it: convert it through
        // intptr_t and never dereference it.
        return static_cast<int>(reinterpret_cast<std::intptr_t>(request.GetPointer()));
    }

    // GoogleTest builds a new fixture for each test, so every test starts from the default
    // settings.
    AnimationBench bench;
};

TEST_F(AnimationSettings, RegistersOnlyItsDataIdsAndStartsAtHd720) {
    std::vector<int> ids;
    for (const auto& [id, kind] : bench.server.registered) {
        if (id >= 24000000 && id < 25000000) {
            EXPECT_EQ(kind, 'd') << id;
            ids.push_back(id);
        }
    }
    // The block runs from 24000003 to 24000032, which is 30 ids with both ends counted.
    ASSERT_EQ(ids.size(), 30u);
    EXPECT_EQ(ids.front(), 24000003);
    EXPECT_EQ(ids.back(), 24000032);

    EXPECT_EQ(GetChoice(kPreset), 24000030);
    EXPECT_EQ(GetChoice(kCodec), kAvi);
    EXPECT_EQ(GetInt(kWidth), 1280);
    EXPECT_EQ(GetInt(kHeight), 720);
    EXPECT_DOUBLE_EQ(GetDouble(kFrameRate), 30.0);
    EXPECT_DOUBLE_EQ(GetDouble(kAspect), 16.0 / 9.0);
    EXPECT_EQ(GetInt(24000019), 75);
    EXPECT_EQ(GetText(kPath), "Untitled.avi");
    EXPECT_EQ(bench.animation.GetOutputPath().ToUtf8(), "Untitled.avi");
}

TEST_F(AnimationSettings, ListsAndStatesAnswerAsWidgetsReadThem) {
    CztDataControl codecs;
    ASSERT_EQ(bench.Get(kCodecList, codecs), 0);
    ASSERT_EQ(codecs.GetNamedValues().size(), 1u);
    EXPECT_EQ(codecs.GetNamedValues().at(kAvi)->GetText().ToUtf8(), "Avi");

    CztDataControl presets;
    ASSERT_EQ(bench.Get(kPresetList, presets), 0);
    std::vector<std::pair<int, std::string>> items;
    for (const auto& [key, value] : presets.GetNamedValues()) {
        items.emplace_back(key, value->GetText().ToUtf8());
    }
    const std::vector<std::pair<int, std::string>> expected = {{kCustom, "Custom..."},
                                                               {kHd1080, "HD 1080p"},
                                                               {24000030, "HD 720p"},
                                                               {24000031, "Large"},
                                                               {24000032, "Mobile Video"}};
    EXPECT_EQ(items, expected);

    CztDataControl always;
    ASSERT_EQ(bench.Get(kAlwaysEnabled, always), 0);
    EXPECT_TRUE(always.GetEnabled());
    CztDataControl flag;
    ASSERT_EQ(bench.Get(kConstantFlag, flag), 0);
    EXPECT_TRUE(flag.GetBool());

    // The aspect is editable only while it is kept.
    for (const bool keep : {true, false}) {
        // Only the aspect is refreshed, as its enabled state is what changes.
        SetBool(kKeepAspect, keep);
        EXPECT_EQ(bench.server.TakeRefreshedIds(), std::vector<int>{kAspect});
        CztDataControl aspect;
        ASSERT_EQ(bench.Get(kAspect, aspect), 0);
        EXPECT_EQ(aspect.GetEnabled(), keep);
    }
}

TEST_F(AnimationSettings, UnlistedIdsStayUnhandledAndOutsideSetsAreIgnored) {
    // The first four ids lie inside the registered block, yet GetValue does not answer them; the
    // other four lie just outside it.
    for (const int id : {kFollowUp, kAvi, kCustom, 24000032, 24000002, 24000033, 24000001, 24000034}) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        bench.animation.GetValue(request);
        EXPECT_TRUE(request.GetUnhandled()) << id;
    }
    // Sets outside the block reach nothing, even when handed to the kernel directly.
    for (const int id : {24000002, 24000033, 24000000, 24000035}) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        request.SetInt(999);
        bench.animation.SetValue(request);
    }
    EXPECT_TRUE(bench.server.refreshed.empty());
    EXPECT_EQ(GetInt(kWidth), 1280);
    EXPECT_EQ(GetChoice(kPreset), 24000030);
}

TEST_F(AnimationSettings, SizeAndAspectFollowTheKeepFlag) {
    // Width with the aspect kept: 1000 / (16 / 9) = 562.5, truncated.
    SetInt(kWidth, 1000);
    EXPECT_EQ(GetInt(kHeight), 562);
    EXPECT_EQ(GetChoice(kPreset), kCustom);
    EXPECT_EQ(bench.server.TakeRefreshedIds(), (std::vector<int>{kPreset, kAspect, kHeight}));

    SetInt(kHeight, 100);
    // 100 * 16 / 9 = 177.8, truncated like the height above.
    EXPECT_EQ(GetInt(kWidth), 177);
    EXPECT_EQ(bench.server.TakeRefreshedIds(), (std::vector<int>{kPreset, kAspect, kWidth}));

    SetDouble(kAspect, 2.0);
    EXPECT_DOUBLE_EQ(GetDouble(kAspect), 2.0);
    // The width stays and the height follows: 177 / 2 = 88.5, truncated.
    EXPECT_EQ(GetInt(kHeight), 88);
    EXPECT_EQ(bench.server.TakeRefreshedIds(), (std::vector<int>{kHeight, kPreset}));

    // Without it, sizes stay as given and the aspect follows them; an aspect typed in is ignored.
    SetBool(kKeepAspect, false);
    bench.server.refreshed.clear();
    SetInt(kWidth, 400);
    EXPECT_EQ(GetInt(kHeight), 88);
    EXPECT_DOUBLE_EQ(GetDouble(kAspect), 400.0 / 88.0);
    SetInt(kHeight, 200);
    EXPECT_EQ(GetInt(kWidth), 400);
    EXPECT_DOUBLE_EQ(GetDouble(kAspect), 2.0);
    bench.server.refreshed.clear();
    SetDouble(kAspect, 3.0);
    // The aspect stays 400 / 200 = 2; the ignored value still refreshes the preset.
    EXPECT_DOUBLE_EQ(GetDouble(kAspect), 2.0);
    EXPECT_EQ(GetInt(kHeight), 200);
    EXPECT_EQ(bench.server.TakeRefreshedIds(), std::vector<int>{kPreset});

    // A zero aspect kept gives a zero height rather than an out-of-range conversion.
    SetBool(kKeepAspect, true);
    SetDouble(kAspect, 0.0);
    EXPECT_EQ(GetInt(kHeight), 0);
}

TEST_F(AnimationSettings, PresetsSetSizeAndRateWhateverTheKeepFlag) {
    // Preset sizes go in whole, without the keep flag deriving one side from the other: at 16:9 a
    // width of 640 would give 360, but preset 24000032 sets 480. Settings carry over from case to
    // case. 24000025 can be set although the preset list does not offer it.
    const struct {
        int preset;
        bool keep;
        int width, height;
        double rate;
    } cases[] = {
        {kHd1080, true, 1920, 1080, 30.0}, {kHd1080, false, 1920, 1080, 30.0},
        {24000032, true, 640, 480, 30.0},  {24000025, true, 720, 576, 25.0},
        {24000031, false, 720, 540, 30.0}, {24000030, true, 1280, 720, 30.0},
    };
    for (const auto& c : cases) {
        SetBool(kKeepAspect, c.keep);
        SetInt(kPreset, c.preset);
        EXPECT_EQ(GetInt(kWidth), c.width) << c.preset;
        EXPECT_EQ(GetInt(kHeight), c.height) << c.preset;
        EXPECT_DOUBLE_EQ(GetDouble(kFrameRate), c.rate) << c.preset;
        EXPECT_DOUBLE_EQ(GetDouble(kAspect), static_cast<double>(c.width) / c.height) << c.preset;
        EXPECT_EQ(GetChoice(kPreset), c.preset);
    }
    bench.server.refreshed.clear();

    // Custom... keeps the size and rate and takes the aspect from them.
    SetBool(kKeepAspect, false);
    // Starts from the last case, 1280 by 720 at 30, and changes only height and rate by hand.
    // Choosing Custom must then leave 500 and 12.5 alone and yield an aspect of 1280 / 500 = 2.56.
    SetInt(kHeight, 500);
    SetDouble(kFrameRate, 12.5);
    bench.server.refreshed.clear();
    SetInt(kPreset, kCustom);
    EXPECT_EQ(GetInt(kWidth), 1280);
    EXPECT_EQ(GetInt(kHeight), 500);
    EXPECT_DOUBLE_EQ(GetDouble(kFrameRate), 12.5);
    EXPECT_DOUBLE_EQ(GetDouble(kAspect), 1280.0 / 500.0);
    EXPECT_EQ(bench.server.TakeRefreshedIds(), (std::vector<int>{kWidth, kHeight, kAspect, kFrameRate}));
}

TEST_F(AnimationSettings, OutputPathGetsItsExtensionByASubstringTest) {
    // Through kPath, .avi is added unless the name contains it anywhere, so my.avi.old is left
    // alone. Through kPathMov a bare name gets .mov, yet clip.avi stays as it is.
    const struct {
        int id;
        const char* typed;
        const char* path;
    } cases[] = {
        {kPath, "clip", "clip.avi"},
        {kPath, "my.avi.old", "my.avi.old"},
        {kPath, "clip.avi", "clip.avi"},
        {kPath, "CLIP.AVI", "CLIP.AVI.avi"}, // the test minds case
        {kPath, "/videos/tour.mp4", "/videos/tour.mp4.avi"},
        {kPathMov, "clip", "clip.mov"},
        {kPathMov, "clip.avi", "clip.avi"},
    };
    for (const auto& c : cases) {
        // A codec other than Avi goes in first, so reading kAvi afterwards proves that typing a
        // path resets it, even through kPathMov. The clear then drops the refreshes this set
        // caused.
        SetInt(kCodec, 12345);
        bench.server.refreshed.clear();
        SetText(c.id, c.typed);
        // Both ids read the same stored path, whichever of them was written.
        EXPECT_EQ(GetText(kPath), c.path) << c.typed;
        EXPECT_EQ(GetText(kPathMov), c.path) << c.typed;
        EXPECT_EQ(bench.animation.GetOutputPath().ToUtf8(), c.path);
        EXPECT_EQ(GetChoice(kCodec), kAvi) << c.typed;
        EXPECT_EQ(bench.server.TakeRefreshedIds(), (std::vector<int>{kPath, kConstantFlag, kCodec}));
    }
}

TEST_F(AnimationSettings, CodecReplacesThePathsExtension) {
    // Each codec choice cuts the last extension; the Avi codec puts ".avi" back unless the name
    // still holds it.
    const struct {
        const char* typed;
        std::vector<std::pair<int, const char*>> steps; // codec, path after it
    } cases[] = {
        {"clip.mpg", {{777, "clip.mpg"}, {kAvi, "clip.avi"}, {kAvi, "clip.avi"}}},
        {"/videos/tour.mpg", {{777, "/videos/tour.mpg"}, {kAvi, "/videos/tour.avi"}}},
        {"my.avi.old", {{kAvi, "my.avi"}}},
        {"clip", {{kAvi, "clip.avi"}, {777, "clip"}}},
    };
    for (const auto& c : cases) {
        // Typing clip.mpg first stores clip.mpg.avi. Codec 777 cuts that to clip.mpg, and Avi then
        // cuts .mpg and adds .avi, giving clip.avi. For my.avi.old the cut alone gives my.avi,
        // which already holds the extension.
        SetText(kPath, c.typed);
        for (const auto& [codec, expected] : c.steps) {
            bench.server.refreshed.clear();
            SetInt(kCodec, codec);
            EXPECT_EQ(GetText(kPath), expected) << c.typed << " codec " << codec;
            EXPECT_EQ(GetChoice(kCodec), codec);
            // The refreshes come even when the path ends up the same, as when Avi is chosen twice
            // in a row.
            EXPECT_EQ(bench.server.TakeRefreshedIds(), (std::vector<int>{kPath, kFollowUp, kAlwaysEnabled}));
        }
    }
    // The always-enabled entry asks for the follow-up id only.
    SetInt(kAlwaysEnabled, 1);
    EXPECT_EQ(bench.server.TakeRefreshedIds(), std::vector<int>{kFollowUp});
}

} // namespace
