// The draw context's settings and window arithmetic, the extension probe over injected strings and
// the colour helpers of the primitives.
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgPrimitives.h"
#include "scenegraph/ztOpenGLExtention.h"
#include "tests/scenegraph/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {

TEST(CsgDrawContext, ToWindowPointTwiceIsTheIdentity) {
    nodetest::PlanDrawContext context;
    context.SetViewport(640, 480);
    // The last point lies outside the viewport on purpose: nothing is clamped, so 900 becomes -420
    // and comes back as 900. Clamping would lose the way back.
    for (const CztVect2<std::int32_t> p : {CztVect2<std::int32_t>{0, 0}, {10, 470}, {-5, 900}}) {
        const CztVect2<std::int32_t> window = context.ToWindowPoint(p);
        // The flip is against the height and not against the last row: y = 0 gives 480, not 479,
        // and 470 gives 10. With 479 on one side only, the two ways would no longer cancel out.
        EXPECT_EQ(window.y, 480 - p.y);
        const CztVect2<std::int32_t> back = context.ToWindowPoint(window);
        EXPECT_EQ(back.x, p.x);
        EXPECT_EQ(back.y, p.y);
    }
    // The floating-point form must keep the fraction, which a detour through whole pixels would
    // drop.
    const CztVect2<double> f = context.ToWindowPointF(context.ToWindowPointF({1.5, 2.25}));
    EXPECT_DOUBLE_EQ(f.y, 2.25);
}

TEST(CsgDrawContext, TransparencyNeedsSmoothShadingOrTheExportStyle) {
    struct Case {
        bool transparency;
        int shading, style;
        bool transparent;
    };
    // The flag is needed in each case. Beside it either shading mode 2 or render style 3 is
    // enough: mode 4 is transparent with style 3 but not with style 2, and style 3 does not help
    // once the flag is off.
    const Case cases[] = {{true, 0, 2, false}, {true, 2, 2, true},   {true, 1, 3, true},
                          {true, 4, 3, true},  {false, 2, 3, false}, {true, 4, 2, false}};
    for (const Case& c : cases) {
        nodetest::PlanDrawContext context;
        context.SetTransparencyEnabled(c.transparency);
        context.SetShadingMode(c.shading, false);
        context.SetRenderStyle(c.style);
        EXPECT_EQ(context.IsTransparent(), c.transparent) << c.shading << " " << c.style;
    }
}

TEST(CsgDrawContext, PolygonOffsetFollowsTheVendor) {
    struct Case {
        const char* vendor;
        double distance;
        float offset;
    };
    // The distance matters for the two known vendors: NVIDIA goes from 2 down to 0.5 as it grows,
    // and ATI gives 0.25 at 4 but 1 at zero. Other vendors get 1 even at 8000. The last row shows
    // that the vendor match minds upper and lower case.
    const Case cases[] = {{"NVIDIA Corporation", 1000.0, 2.0f},
                          {"NVIDIA Corporation", 8000.0, 0.5f},
                          {"ATI Technologies Inc.", 4.0, 0.25f},
                          {"ATI Technologies Inc.", 0.0, 1.0f},
                          {"Mesa", 8000.0, 1.0f},
                          {"nvidia", 8000.0, 1.0f}};
    for (const Case& c : cases) {
        nodetest::PlanDrawContext context;
        context.SetVendor(c.vendor);
        EXPECT_FLOAT_EQ(context.GetPolygonOffset(c.distance), c.offset) << c.vendor << " " << c.distance;
        // A negative distance has no sensible offset, yet it must still give a number for each
        // vendor, since a NaN would spread through whatever is computed from it.
        EXPECT_FALSE(std::isnan(context.GetPolygonOffset(-1.0)));
    }
}

TEST(CsgDrawContext, SettingsKeepTheirRulesAndDefaults) {
    nodetest::PlanDrawContext context;
    EXPECT_EQ(context.GetReferenceCamera(), nullptr);
    // A new context asks for a refresh from the start, so the request has to be cleared before the
    // shading change below can show that it sets it again.
    EXPECT_TRUE(context.IsMaterialRefreshRequested());
    context.SetMaterialRefreshRequested(false);
    context.SetShadingMode(1, true);
    EXPECT_TRUE(context.IsMaterialRefreshRequested());
    // An odd render style turns off the refresh on shading changes.
    context.SetMaterialRefreshRequested(false);
    context.SetRenderStyle(3);
    // The second argument asks for a refresh just as it did above; the different outcome comes
    // from the render style alone.
    context.SetShadingMode(2, true);
    EXPECT_FALSE(context.IsMaterialRefreshRequested());

    // The link between the two flags runs one way: setting the main flag also sets the copy, while
    // setting the copy leaves the main flag as it was.
    context.SetShowLinesAndRulers(false);
    EXPECT_FALSE(context.IsShowLinesAndRulersCopy());
    context.SetShowLinesAndRulersCopy(true);
    EXPECT_FALSE(context.IsShowLinesAndRulers());
    EXPECT_FALSE(context.IsRedrawNeeded());
    context.SetRedrawPending(true);
    EXPECT_TRUE(context.IsRedrawNeeded());

    // The context stores indexes and the static functions turn them into GL factors. The defaults
    // give the usual blending of source alpha over one minus source alpha.
    EXPECT_EQ(CsgDrawContext::GetBlendSourceFactor(context.GetBlendSourceIndex()),
              static_cast<std::uint32_t>(GL_SRC_ALPHA));
    EXPECT_EQ(CsgDrawContext::GetBlendDestinationFactor(context.GetBlendDestinationIndex()),
              static_cast<std::uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
    // The same index can mean different things on the two sides: 8 is the saturating factor for
    // the source, while for the destination it falls to GL_ZERO.
    EXPECT_EQ(CsgDrawContext::GetBlendSourceFactor(8), static_cast<std::uint32_t>(GL_SRC_ALPHA_SATURATE));
    EXPECT_EQ(CsgDrawContext::GetBlendDestinationFactor(8), static_cast<std::uint32_t>(GL_ZERO));

    EXPECT_EQ(CsgDrawContext::GetImagePlaneTextureSize(), 1024);
    EXPECT_EQ(CsgDrawContext::GetSelectionColor(), CsgColor3(255, 128, 64));
    EXPECT_EQ(CsgDrawContext::GetToolColor(), CsgColor3(0, 0, 250));
    // The scale is held between 0.01 and 1, so 7 is cut to 1 while zero and negatives rise to
    // 0.01. NaN needs care of its own, because it fails each comparison and would slip through a
    // plain clamp.
    for (const auto& [ratio, kept] : {std::pair{0.5, 0.5},
                                      {7.0, 1.0},
                                      {0.0, 0.01},
                                      {-1.0, 0.01},
                                      {std::numeric_limits<double>::quiet_NaN(), 0.01}}) {
        CsgDrawContext::SetTextureScale(ratio);
        EXPECT_DOUBLE_EQ(CsgDrawContext::GetTextureScale(), kept) << ratio;
    }
    // The scale is static and so shared by all contexts; left at 0.01 it would carry over into
    // later tests in the same process.
    CsgDrawContext::SetTextureScale(1.0);
}

TEST(CztOpenGLExtention, ExtensionsAreWholeWords) {
    // The longer name stands before the one it begins with, so a search that gave up after its
    // first partial hit would miss the whole word at the end.
    const char* list = "GL_ARB_texture_compression_rgtc GL_EXT_bgra GL_ARB_texture_compression";
    EXPECT_TRUE(CztOpenGLExtention::IsExtensionListed(list, "GL_ARB_texture_compression"));
    EXPECT_TRUE(CztOpenGLExtention::IsExtensionListed(list, "GL_EXT_bgra"));
    EXPECT_FALSE(CztOpenGLExtention::IsExtensionListed("GL_ARB_texture_compression_rgtc",
                                                       "GL_ARB_texture_compression"));
    // The start of a word counts as much as its end: the wanted name is the tail of this one and
    // must not match.
    EXPECT_FALSE(CztOpenGLExtention::IsExtensionListed("XGL_EXT_bgra", "GL_EXT_bgra"));
    EXPECT_FALSE(CztOpenGLExtention::IsExtensionListed(list, "GL_EXT bgra"));
    // An empty name is found at the start of any text by a plain substring search, so it has to be
    // refused explicitly.
    EXPECT_FALSE(CztOpenGLExtention::IsExtensionListed(list, ""));
    // OpenGL returns a null string when no context is current, so a null list has to count as
    // listing nothing.
    EXPECT_FALSE(CztOpenGLExtention::IsExtensionListed(nullptr, "GL_EXT_bgra"));
}

// It is never called in these tests; only its address matters, as an entry point that is not null.
void Dummy() {}

// A lookup that finds every name except the missing ones.
CztOpenGLExtention::ProcLookup LookupWithout(std::set<std::string> missing) {
    // The set is captured by value because the returned lookup outlives the function's parameter.
    return [missing](const char* name) -> CztOpenGLExtention::Proc {
        return missing.count(name) ? nullptr : &Dummy;
    };
}

TEST(CztOpenGLExtention, FlagsNeedTheirExtensionAndEveryEntryPoint) {
    const char* all = "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object "
                      "GL_EXT_packed_depth_stencil GL_ARB_texture_compression";
    const CztOpenGLExtention full = CztOpenGLExtention::FromExtensions(all, LookupWithout({}));
    EXPECT_TRUE(full.HasMultitexture());
    EXPECT_NE(full.GetMultiTexCoord2f(), nullptr);
    EXPECT_TRUE(full.HasVertexBuffers());
    EXPECT_TRUE(full.HasFramebufferObjects());
    EXPECT_TRUE(full.HasPackedDepthStencil());
    EXPECT_TRUE(full.HasTextureCompression());
    // Flags filled from given strings do not mark the object as initialised, so the two states
    // must not be confused.
    EXPECT_FALSE(full.IsInitialised());

    // One missing entry point switches off the whole feature. Even the pointers that were found
    // are withheld, so glActiveTexture reads as null here although the lookup has it.
    const CztOpenGLExtention noCoord =
        CztOpenGLExtention::FromExtensions(all, LookupWithout({"glMultiTexCoord2f"}));
    EXPECT_FALSE(noCoord.HasMultitexture());
    EXPECT_EQ(noCoord.GetActiveTexture(), nullptr);
    EXPECT_FALSE(
        CztOpenGLExtention::FromExtensions(all, LookupWithout({"glDeleteBuffersARB"})).HasVertexBuffers());
    EXPECT_FALSE(CztOpenGLExtention::FromExtensions(all, LookupWithout({"glBindRenderbufferEXT"}))
                     .HasFramebufferObjects());
    // Packed depth-stencil is only looked at beside framebuffer objects.
    EXPECT_FALSE(CztOpenGLExtention::FromExtensions("GL_EXT_packed_depth_stencil", LookupWithout({}))
                     .HasPackedDepthStencil());
    // The whole-word rule reaches the flags too: the longer extension name does not switch on
    // plain texture compression.
    EXPECT_FALSE(CztOpenGLExtention::FromExtensions("GL_ARB_texture_compression_rgtc", LookupWithout({}))
                     .HasTextureCompression());
    EXPECT_FALSE(CztOpenGLExtention::FromExtensions(nullptr, LookupWithout({})).HasMultitexture());
}

TEST(CsgPrimitives, LightenAndDarkenHalveTowardsWhiteAndBlack) {
    // Each channel is averaged with 255 in whole numbers, rounding down: 0 gives 127, 100 gives
    // 355 / 2 = 177, and 255 stays.
    EXPECT_EQ(CsgLightenColor(CsgColor3(0, 100, 255)), CsgColor3(127, 177, 255));
    // Darkening halves each channel and drops the remainder, so 1 becomes 0 and 255 becomes 127.
    EXPECT_EQ(CsgDarkenColor(CsgColor3(1, 100, 255)), CsgColor3(0, 50, 127));
}

} // namespace
