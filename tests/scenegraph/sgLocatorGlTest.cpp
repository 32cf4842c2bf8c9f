// Locator dots read back from a frame buffer: which locators draw, the selected dot's rings and the
// outline over a photo.
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "scenegraph/material/sgDisplayMaterials.h"
#include "scenegraph/sgLocator.h"
#include "tests/scenegraph/nodeTestSupport.h"
#include "tests/support/offscreenGl.h"

#include <QColor>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <functional>

namespace {

constexpr int kSize = 64;
// The locator sits on the centre of pixel (32, 32).
constexpr double kCentre = 32.5;

// One pixel a unit over a black frame, nothing else that colours points.
void DrawFrame(const std::function<void()>& draw, bool blueBackground = false) {
    // Every state that could alter a dot's colour or shape is set again for each frame, so one
    // draw cannot affect the next. With point smoothing off, a point is a square with hard edges,
    // which the pixel counts in these tests rely on.
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
    glClearColor(0, 0, blueBackground ? 1.0f : 0.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps one world unit to one pixel, so a point at (32.5, 32.5) lies in the middle of pixel
    // (32, 32) and not on a border between pixels.
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    draw();
    glFinish();
}

// Compares exactly, with no tolerance: a blended or lit dot would fail.
bool Is(const QColor& c, int r, int g, int b) { return c.red() == r && c.green() == g && c.blue() == b; }

struct LocatorGl : ::testing::Test {
    LocatorGl() {
        node.GetTransform().SetTranslation({kCentre, kCentre, 0});
        node.SetColor(CsgColor3(250, 250, 0));
        CsgDrawContext::SetSelectionColor(CsgColor3(255, 0, 0));
    }
    // The selection colour is process-wide: the other tests see theirs again.
    ~LocatorGl() override { CsgDrawContext::SetSelectionColor(savedSelection); }
    std::int32_t AddRecord(bool hasPosition, std::int32_t kind) {
        auto* record = new CztLocator;
        record->m_bHasPosition = hasPosition;
        record->m_nKind = kind;
        return database.AddLocator(record, false);
    }

    // The members depend on their order. The selection colour is saved before the constructor body
    // changes it, and the database is built before the node that receives its address and
    // destroyed after it.
    const CsgColor3 savedSelection = CsgDrawContext::GetSelectionColor();
    OffscreenGl gl{QSize(kSize, kSize)};
    CztDatabase database{false};
    CsgLocator node{&database};
    nodetest::PlanDrawContext context;
};

TEST_F(LocatorGl, WhichLocatorsDraw) {
    ASSERT_TRUE(gl.IsValid());
    CsgLocatorMaterial locatorMaterial;
    CsgSelectionMaterial selectionMaterial;
    struct Case {
        const char* what;
        std::int32_t pointId;
        CsgMaterial* material;
        bool selected;
        bool drawn;
    };
    // The rows add up to one rule. A locator draws under the locator material, or under the
    // selection material if it is selected. A point record it refers to must also have a position
    // and a kind other than 0.
    const Case cases[] = {
        {"no point record", -1, &locatorMaterial, false, true},
        {"a placed point", AddRecord(true, 1), &locatorMaterial, false, true},
        {"a point without a position", AddRecord(false, 1), &locatorMaterial, false, false},
        {"a kind-0 point", AddRecord(true, 0), &locatorMaterial, false, false},
        {"a kind-0 point, selected", AddRecord(true, 0), &selectionMaterial, true, false},
        {"no locator material", -1, nullptr, false, false},
        {"the selection material, not selected", -1, &selectionMaterial, false, false},
        {"the selection material, selected", -1, &selectionMaterial, true, true},
    };
    for (const Case& c : cases) {
        node.SetPointId(c.pointId);
        node.SetSelected(c.selected);
        DrawFrame([&] { node.Draw(context, c.material); });
        // An undrawn locator leaves the black background, so one comparison serves both outcomes.
        // The selected row expects the node's own yellow as well, not the red selection colour.
        EXPECT_EQ(Is(gl.PixelAt(32, 32), 250, 250, 0), c.drawn) << c.what;
    }
}

TEST_F(LocatorGl, SelectedDotIsARingOfBlackAroundTheSelectionColour) {
    ASSERT_TRUE(gl.IsValid());
    context.SetPointSize(4);
    DrawFrame([&] {
        // DrawSelected is called directly and draws at the current origin, so the test moves the
        // origin to the dot's centre itself.
        glTranslated(kCentre, kCentre, 0);
        node.DrawSelected(context);
    });
    // Dots of 15 and 11 pixels.
    EXPECT_TRUE(Is(gl.PixelAt(32, 32), 255, 0, 0));
    // Around 32.5 the 11-pixel dot covers pixels 27 to 37 and the 15-pixel dot covers 25 to 39.
    // Pixel 37 is therefore the last red one, while 38 and 26 belong to the black ring.
    EXPECT_TRUE(Is(gl.PixelAt(37, 32), 255, 0, 0));
    EXPECT_TRUE(Is(gl.PixelAt(38, 32), 0, 0, 0));
    EXPECT_TRUE(Is(gl.PixelAt(32 - 6, 32), 0, 0, 0));
    // The background shows 8 pixels out: blue, to tell it from the black ring.
    DrawFrame(
        [&] {
            glTranslated(kCentre, kCentre, 0);
            node.DrawSelected(context);
        },
        true);
    EXPECT_TRUE(gl.SavePicture(QStringLiteral("locator_selected.png")));
    EXPECT_TRUE(Is(gl.PixelAt(38, 32), 0, 0, 0));
    EXPECT_TRUE(Is(gl.PixelAt(32, 38), 0, 0, 0));
    // Pixel 40 is the first one beyond the larger dot, so any growth of the ring would show here.
    EXPECT_TRUE(Is(gl.PixelAt(40, 32), 0, 0, 255));
    EXPECT_TRUE(Is(gl.PixelAt(32, 40), 0, 0, 255));
}

TEST_F(LocatorGl, PhotoViewOutlineStandsOutAgainstTheColour) {
    ASSERT_TRUE(gl.IsValid());
    CsgLocatorMaterial material;
    context.SetPhotoLocked(true);
    context.SetPointSize(10);
    node.SetPointId(AddRecord(true, 1));
    struct Case {
        std::uint8_t grey;
        int outline;
    };
    // A dark grey of 20 must get a white outline and a light grey of 200 a black one. Where
    // between them the choice flips is left open.
    for (const Case& c : {Case{20, 255}, Case{200, 0}}) {
        node.SetColor(CsgColor3(c.grey, c.grey, c.grey));
        DrawFrame([&] { node.Draw(context, &material); }, true);
        // A 10-pixel dot in the locator's colour inside a 14-pixel outline.
        EXPECT_TRUE(Is(gl.PixelAt(32, 32), c.grey, c.grey, c.grey)) << int(c.grey);
        // The inner dot reaches 5 pixels from the centre and the outline 7. Pixel 38, at 6, lies
        // in the outline and pixel 41, at 9, lies outside. The pixels at the borders are not
        // tested, because even sizes put the edges on pixel centres.
        EXPECT_TRUE(Is(gl.PixelAt(38, 32), c.outline, c.outline, c.outline)) << int(c.grey);
        EXPECT_TRUE(Is(gl.PixelAt(41, 32), 0, 0, 255)) << int(c.grey);
    }
}

} // namespace
