/*
 * Checks the one-line answer the scenegraph kernel gives for numeric property ids, using a table
 * of id, world and expected text. Each table entry gets a new Catalogue whose Build sets up one
 * selection or set of settings. A request made by Ask is then filled in by GetValue and flattened
 * by Answer, so one string comparison covers values, ranges, choices and flags. Build has to run
 * before the request is asked, because the answer depends on the selection, options, preferences
 * and current view it leaves behind. Two further tests send requests through the data server and
 * probe the display ids with no view set.
 */
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sg3DPrimitive.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/scenegraph/propertyTestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

// Everything a request was answered with, in one line: the values and ranges that were set, the
// choices, then the flags that differ from a fresh request ("unhandled" when nothing answered).
std::string Answer(const CztDataControl& r) {
    // Each set flag is tested on its own, so one request can yield several parts. Their order is
    // fixed by the code below, not by the order in which the kernel set them, and the expected
    // strings must follow it: value, range, choices, then flags, as in "int=100 range=[1,10000]
    // hidden".
    std::vector<std::string> parts;
    auto number = [](double x) {
        // std::to_chars ignores the locale, so a decimal comma can't creep into the expected
        // strings. Ten significant digits hide binary rounding noise yet still show 33.69006753 in
        // full. The longest result, with sign, point and a three-digit exponent, needs 17
        // characters, so 32 are enough and the error code isn't checked.
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 10).ptr;
        return std::string(buffer, end);
    };
    const std::uint32_t set = r.GetSetFlags();
    // A text that was set but is empty still prints, as text='', which keeps it apart from a
    // request where no text was set.
    if (set & CztDataControl::kSetText) {
        parts.push_back("text='" + r.GetText().ToUtf8() + "'");
    }
    if (set & CztDataControl::kSetInt) {
        parts.push_back("int=" + std::to_string(r.GetInt()));
    }
    if (set & CztDataControl::kSetDouble) {
        parts.push_back("double=" + number(r.GetDouble()));
    }
    if (set & CztDataControl::kSetBool) {
        // The std::string is needed because adding two plain character pointers would not compile.
        parts.push_back(std::string("bool=") + (r.GetBool() ? "1" : "0"));
    }
    if (set & CztDataControl::kSetColor) {
        // The three bytes are printed in storage order. The colour 0x102030 used by AddMaterial is
        // expected as 48,32,16, that is 0x30, 0x20, 0x10, so the low byte comes first.
        const std::uint8_t* c = r.GetColor();
        parts.push_back("color=" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                        std::to_string(c[2]));
    }
    // Integer and floating ranges both print as "range=[low,high]". With whole-number bounds the
    // expected string therefore doesn't tell which of the two kinds was set.
    if (set & CztDataControl::kSetIntRange) {
        int low = 0;
        int high = 0;
        r.GetIntRange(low, high);
        parts.push_back("range=[" + std::to_string(low) + "," + std::to_string(high) + "]");
    }
    if (set & CztDataControl::kSetRange) {
        double low = 0;
        double high = 0;
        r.GetRange(low, high);
        parts.push_back("range=[" + number(low) + "," + number(high) + "]");
    }
    if (set & CztDataControl::kSetNamedValues) {
        // The opening brace is already in the list, so a size above 1 means an entry has been
        // written and a comma is due. An empty set of choices, still flagged as set, gives
        // "choices{}".
        std::string list = "{";
        for (const auto& [key, value] : r.GetNamedValues()) {
            list += (list.size() > 1 ? "," : "") + std::to_string(key) + ":" + value->GetText().ToUtf8();
        }
        parts.push_back("choices" + list + "}");
    }
    // Independent of the other flags: a row that gives no value may still be hidden or disabled,
    // so "unhandled" and "unhandled hidden" are different expected answers.
    if (r.GetUnhandled()) {
        parts.push_back("unhandled");
    }
    if (!r.GetEnabled()) {
        parts.push_back("disabled");
    }
    if (!r.GetVisible()) {
        parts.push_back("hidden");
    }
    // There are three outcomes: no check state at all prints nothing, while a request that has one
    // prints "checked" or "unchecked".
    if (r.HasChecked()) {
        parts.push_back(r.GetChecked() ? "checked" : "unchecked");
    }
    std::string line;
    for (const std::string& p : parts) {
        // Parts are joined by single spaces. If none was added the result is the empty string,
        // which in the table means the request was handled, enabled and visible but no value was
        // set.
        line += (line.empty() ? "" : " ") + p;
    }
    return line;
}

// The selections and settings the rows are asked under.
enum class Fixture {
    // Failure messages print the enumerator as a number counted from Nothing = 0, so PlaneOf4
    // shows as 1. Inserting or reordering entries changes those numbers.
    Nothing,
    PlaneOf4,
    PlaneOf1,
    EmptyMesh,
    GroupOf1,
    SelectedWorldSpace,
    Camera,
    CamerasAt10And10,
    CamerasAt10AndApart,
    MeshThenCamera,
    VirtualTourCamera,
    MetreRulerInFeet,
    AngleRuler,
    TwoRulers,
    ThreeMaterials,
    TexturedMaterial,
    Locator,
    ShownAndHidden,
    ShownOnly,
    HiddenThenPlain,
    NoWorkflow,
    MixedMaterials,
    ExtractionAtLimit,
    ExtractionHugeAspect,
    ExtractionByPercentage,
    ExtractionByPixels,
    WorldSpace,
    PendingWorldSpace,
    Extraction,
    View,
    // Mapping groups: G of a material and a mesh alone, two groups of equal scales, two groups
    // whose V scales differ, and two groups without a current one.
    OneGroup,
    TwoEqualGroups,
    TwoGroupsOtherV,
    TwoGroupsNoCurrent,
    NoMaterialGroup,
};

// A world that can be put into one of the Fixture states. Build only adds nodes and changes
// settings and never clears what is there, so use a new object for each state instead of calling
// it twice.
class Catalogue : public proptest::KernelWorld {
public:
    // The kernel may still point at the member space, and members are destroyed before the base
    // class. Detaching here, while space is alive, keeps the kernel from holding a dangling
    // pointer during the rest of the teardown.
    ~Catalogue() { Sg().SetWorldSpace(nullptr); }

    void Build(Fixture f) {
        switch (f) {
        case Fixture::Nothing:
            break;
        case Fixture::PlaneOf4:
            // Two by two subdivisions give the 4 faces of the face-count row, and the subdivision
            // row answers 2. The name also feeds the default texture name, expected as "P_TX".
            Add(new CsgPlane(2.0f, 2, 2, 1))->m_sName = CztString("P");
            break;
        case Fixture::PlaneOf1:
            // A single face checks the singular wording, "1 face"; the mesh without geometry below
            // gives "NO face".
            Add(new CsgPlane(2.0f, 1, 1, 1));
            break;
        case Fixture::EmptyMesh:
            Add(new CsgMesh);
            break;
        case Fixture::GroupOf1: {
            CsgGroup* group = Add(new CsgGroup);
            // The child is added with false, unlike the group, and the answer "1 child" describes
            // the group alone. A second selected node would make this row hidden, as it does for
            // two cameras.
            group->AddChild(Add(new CsgTransformed, false));
            break;
        }
        case Fixture::SelectedWorldSpace:
            Add(new CsgWorldSpace);
            break;
        case Fixture::Camera: {
            CsgCamera* camera = AddCamera(10.0);
            camera->m_sName = CztString("Cam");
            // Three different coordinates make a mix-up of axes visible: the rows for x and z
            // expect 1 and 3. The quarter turn about y is given in radians and expected back as 90
            // degrees.
            camera->GetTransform().SetTranslation({1, 2, 3});
            camera->GetTransform().SetRotation({0.0, 3.141592653589793 / 2, 0.0});
            break;
        }
        case Fixture::CamerasAt10And10:
            AddCamera(10.0);
            AddCamera(10.0);
            break;
        case Fixture::CamerasAt10AndApart:
            AddCamera(10.0);
            // The gap of 0.0000001 is smaller than the spacing of float values near 10, so both
            // distances would become equal if narrowed to float. The expected "unhandled hidden"
            // therefore needs a double-precision comparison with no coarser tolerance.
            AddCamera(10.0000001);
            break;
        case Fixture::MeshThenCamera:
            // The newest selected comes first: the camera.
            Add(new CsgMesh);
            AddCamera(10.0)->m_sName = CztString("First");
            break;
        case Fixture::VirtualTourCamera:
            // With this document kind the image-distance row is hidden even for a single selected
            // camera, which would otherwise answer 10.
            Db().SetDocumentKind(5);
            AddCamera(10.0);
            break;
        case Fixture::MetreRulerInFeet: {
            preferences.m_nDistMeasurementUnits = 5;
            auto* ruler = Add(new CsgDistanceRuler);
            ruler->m_sName = CztString("R");
            // The points form a 0.6, 0.8, 1 triangle, so the ruler is exactly 1 long and its feet
            // values are easy to check: 3.28084 for the length and 0.6 x 3.28084 = 1.968504 for
            // the x extent. The end coordinates, such as 9.7, are expected unconverted.
            ruler->SetPointsAB({0, 0, 0}, {0.6, 0.8, 0});
            ruler->GetTransform().SetTranslation({10, 0, 0});
            break;
        }
        case Fixture::AngleRuler:
            Add(new CsgAngleRuler)->m_sName = CztString("A");
            break;
        case Fixture::TwoRulers:
            // The ruler name row is expected to give "first", the ruler added earlier, whereas the
            // node name row takes the newest node. The length row is hidden for this pair.
            Add(new CsgAngleRuler)->m_sName = CztString("first");
            Add(new CsgDistanceRuler)->m_sName = CztString("second");
            break;
        case Fixture::OneGroup:
            // Density is 2 x 1.5 = 3. With the unit chosen below it is divided by 10000, giving
            // 0.000300, and the U size becomes 0.000200. Without that preference the groups of the
            // next fixture show 3.000000 and 2.000000.
            scene.current = AddGroup(2.0f, 1.5f, "brick");
            preferences.m_nDistMeasurementUnits = 1;
            break;
        case Fixture::TwoEqualGroups:
            // The two groups agree in scale but not in material, so the size and density rows
            // answer while the material row is hidden.
            scene.current = AddGroup(2.0f, 1.5f, nullptr);
            AddGroup(2.0f, 1.5f, "brick");
            break;
        case Fixture::TwoGroupsOtherV:
            scene.current = AddGroup(2.0f, 1.5f, "brick");
            // U is 2 in both groups, so its row still answers. The densities are 2 x 1.5 = 3 and 2
            // x 3 = 6, so the density row is hidden.
            AddGroup(2.0f, 3.0f, "brick");
            break;
        case Fixture::NoMaterialGroup:
            // Another material exists: the group's "none" must not read as the first material.
            AddMaterial("other", 0.0);
            scene.current = AddGroup(1.0f, 1.0f, nullptr);
            break;
        case Fixture::TwoGroupsNoCurrent:
            // The returned groups are deliberately not stored in scene.current. Both are in the
            // scene's list, yet the name and density rows then stay unhandled.
            AddGroup(2.0f, 1.5f, "brick");
            AddGroup(2.0f, 1.5f, "brick");
            break;
        case Fixture::ThreeMaterials:
            // The last one added, m3, supplies the material name. All three share colour and
            // transparency, so those rows stay visible, and the list of choices follows the order
            // of adding: 0:m1, 1:m2, 2:m3.
            for (const char* name : {"m1", "m2", "m3"}) {
                AddMaterial(name, 0.5);
            }
            break;
        case Fixture::TexturedMaterial:
            // Being textured hides the colour row, though its value is still filled in, and makes
            // the texture rows that are hidden for plain materials visible.
            AddMaterial("tex", 0.25)->GetTexturableColor().SetTextured(true);
            break;
        case Fixture::Locator:
            // Without a point record a locator goes by its node name.
            Add(new CsgLocator(&Db()))->m_sName = CztString("Spot");
            break;
        case Fixture::ShownAndHidden:
            // One hidden node is enough for the caption to read "Show", even with a shown node
            // selected beside it.
            Showable(true);
            Showable(false);
            break;
        case Fixture::ShownOnly:
            Showable(true);
            Add(new CsgTransformed); // cannot be shown or hidden
            break;
        case Fixture::HiddenThenPlain:
            // Visited last, the plain node leaves the mark at not showable.
            Add(new CsgTransformed);
            Showable(false);
            break;
        case Fixture::NoWorkflow:
            // In this scene mode both visibility commands are disabled, but the caption still
            // follows the node: it is hidden, so the text is "Show".
            scene.mode = 128;
            Showable(false);
            break;
        case Fixture::MixedMaterials:
            // Unlike the camera rows, the transparency row keeps a value when the selection
            // disagrees: it expects 0.25, from the material added last, together with hidden.
            AddMaterial("m1", 0.5);
            AddMaterial("m2", 0.25);
            break;
        case Fixture::ExtractionAtLimit:
            // Size mode 3 would give 200x100, as in the Extraction fixture. The width is cut to
            // 128 and the height follows the aspect of 2, hence 128x64.
            preferences.m_nMaxExtractTextureSize = 128;
            Extraction(3, 2.0);
            break;
        case Fixture::ExtractionHugeAspect:
            // The width is far beyond any int before it is bounded.
            Extraction(3, 1e12);
            break;
        case Fixture::ExtractionByPercentage:
            // The expected 100x50 holds 5000 pixels, which is 50 percent of 10000, at an aspect of
            // 2.
            Sg().SetPixelCount(10000);
            Sg().GetTextureExtractionOptions().m_nPercentage = 50;
            Extraction(1, 2.0);
            break;
        case Fixture::ExtractionByPixels:
            Sg().SetPixelCount(10000);
            // Only the mode and the aspect differ in kind from the fixture above: the expected
            // 75x50 keeps the ratio 1.5, since 50 x 1.5 = 75.
            Extraction(0, 1.5);
            break;
        case Fixture::WorldSpace:
            Sg().SetWorldSpace(&space);
            break;
        case Fixture::PendingWorldSpace:
            // A changed scale and position are what set this fixture apart from WorldSpace. They
            // enable the row that is disabled for the untouched space, and the scale row answers
            // 2. Both are set before the space is handed to the kernel.
            space.SetUnitScale(2.0);
            space.GetTransform().SetTranslation({0, 0, 1});
            Sg().SetWorldSpace(&space);
            break;
        case Fixture::Extraction:
            Extraction(3, 2.0);
            break;
        case Fixture::View:
            // The settings use values that are easy to tell apart, such as 40 and 70 for the two
            // opacities, so a row that reads the wrong setting fails. Settings not touched here
            // are expected at their starting values.
            view.SetShadingMode(3, false);
            view.SetMeshOverlaysAllowed(true);
            view.SetDisplayMode(true);
            view.SetHighlight(true);
            view.SetOverlayOpacity(40);
            view.SetImageOpacity(70);
            view.SetImageBrightness(1.5f);
            view.SetShowLocators(false);
            view.SetCullSide(1);
            // The index must match the position in the list of choices: row 15000616 answers 2,
            // which the next row names GL_DST_COLOR. The destination index isn't set and is
            // expected as 5.
            view.SetBlendSourceIndex(2);
            view.SetFlagSplatColors(false);
            CsgDrawContext::SetApplyToAllViews(true); // shared by every view; true at start
            // The fraction shows that the integer row cuts off and does not round: 7.9 is expected
            // as 7, not 8.
            viewCamera.SetImagePlaneDistance(7.9);
            viewCamera.GetTransform().SetRotation({0.0, 0.0, -3.141592653589793 / 4});
            // This is what makes the display rows answer; without a current view they are
            // unhandled.
            scene.context = &view;
            break;
        }
    }

    // The aspect is read from the saved options, the size mode from the working ones.
    void Extraction(int sizeMode, double aspect) {
        // A reference to the working options, so the writes after ApplyEdit below still reach
        // them.
        CsgTextureExtractionOptions& o = Sg().GetTextureExtractionOptions();
        o.m_dAspect = aspect;
        // This saves the aspect, so it has to come after the aspect is set and before it is
        // cleared. The size mode is written only afterwards and so stays out of the saved options.
        Sg().ApplyEdit(CsgKernel::kTextureExtractionEditId);
        // Clearing the working aspect makes a row that reads the wrong copy give a wrong size
        // instead of passing by chance.
        o.m_dAspect = 0.0;
        o.m_nSizeMode = sizeMode;
    }
    CsgCamera* AddCamera(double distance) {
        CsgCamera* camera = Add(new CsgCamera);
        camera->SetImagePlaneDistance(distance);
        return camera;
    }
    // A mapping group of the named mesh, with the material when one is given; the scene lists it.
    CsgMappingGroup* AddGroup(float u, float v, const char* material) {
        // The mesh is added first because the group is constructed with its id. Mesh, group and
        // material get the different names Wall, Bricks and brick, so the three name rows can't be
        // confused.
        auto* mesh = Add(new CsgMesh, false);
        mesh->m_sName = CztString("Wall");
        auto* g = new CsgMappingGroup(-1, mesh->m_nId);
        // A null name leaves the group without a material. Otherwise each call creates its own
        // material, so two groups given "brick" have equal names but separate materials.
        if (material) {
            auto* m = new CsgTexturableColorMaterial;
            m->m_sName = CztString(material);
            g->SetMaterialId(Db().AddMaterial(m, false));
        }
        g->m_sName = CztString("Bricks");
        g->SetScale(u);
        g->SetRatio(v);
        Db().AddMappingGroup(g, false);
        // Listing the group does not make it current; a fixture that needs a current group assigns
        // the returned pointer to scene.current itself.
        scene.groups.push_back(g);
        return g;
    }

    CsgTexturableColorMaterial* AddMaterial(const char* name, double transparency) {
        auto* m = new CsgTexturableColorMaterial;
        m->m_sName = CztString(name);
        m->SetTransparency(transparency);
        m->GetTexturableColor().SetColor(0x102030);
        const int id = Db().AddMaterial(m, false);
        // Adding a material does not select it here, so the selection is made explicitly. AddGroup
        // leaves this step out.
        Db().AddToSelection(id);
        return m;
    }
    void Showable(bool shown) {
        CsgTransformed* node = Add(new CsgTransformed);
        node->SetCanShowHide(true);
        node->SetShown(shown);
    }

    CsgWorldSpace space;
    // Declared before the view, which takes its address: the camera is then constructed earlier
    // and destroyed later than the view that uses it.
    CsgCamera viewCamera;
    CsgDrawContext view{&viewCamera};
};

// One expectation: the id to ask, the state to ask it in, and the exact output of Answer. A range
// is expected only where wantsRange is true, as the two entries for 15000506 under ThreeMaterials
// show.
struct Case {
    int id;
    Fixture fixture;
    std::string answer;
    bool wantsRange = false;
};

// Entries are independent, so they can be added or reordered freely, and the same id may appear
// under several fixtures to cover its edge cases. An empty answer is a real expectation, different
// from "unhandled": the row was recognised but set nothing. Leading spaces, tabs and ampersands
// inside the texts are compared exactly.
const Case kCases[] = {
    // Node rows.
    // A horizontal field of view of 46.9732 degrees at 4:3 on a film 24 high: 12 / (tan(23.4866) x 3/4).
    {15000501, Fixture::Camera, "double=36.8210278"},
    {15000501, Fixture::PlaneOf4, "unhandled"},
    {15000502, Fixture::Camera, "double=10"},
    {15000502, Fixture::PlaneOf4, "unhandled"},
    {15000502, Fixture::CamerasAt10And10, "double=10"},
    {15000502, Fixture::CamerasAt10AndApart, "unhandled hidden"},
    {15000502, Fixture::MeshThenCamera, "unhandled hidden"},
    {15000502, Fixture::VirtualTourCamera, "unhandled hidden"},
    {15000502, Fixture::Nothing, "unhandled"},
    {15000571, Fixture::PlaneOf4, "text='P'"},
    {15000571, Fixture::MeshThenCamera, "text='First'"},
    {15000571, Fixture::Locator, "text='Spot'"},
    {15000571, Fixture::Nothing, "unhandled"},
    {15000572, Fixture::PlaneOf4, "text='4 faces'"},
    {15000572, Fixture::PlaneOf1, "text='1 face'"},
    {15000572, Fixture::EmptyMesh, "text='NO face'"},
    {15000572, Fixture::GroupOf1, "text='1 child'"},
    {15000572, Fixture::SelectedWorldSpace, "unhandled hidden"},
    {15000572, Fixture::CamerasAt10And10, "unhandled hidden"},
    {15000572, Fixture::Locator, "unhandled"},
    {15000550, Fixture::Camera, "double=1 unchecked"},
    {15000552, Fixture::Camera, "double=3 unchecked"},
    {15000554, Fixture::Camera, "double=90 unchecked"},
    {15000553, Fixture::CamerasAt10And10, "unhandled"},
    {15000556, Fixture::Camera, "text='Cam' unchecked"},
    {15000556, Fixture::MeshThenCamera, "text='First' unchecked"},
    {15000556, Fixture::PlaneOf4, "unhandled"},
    // Ruler rows: a 1 m ruler centred on (10, 0, 0), from (9.7, -0.4, 0) to (10.3, 0.4, 0), shown in feet.
    {15000557, Fixture::MetreRulerInFeet, "text='R' unchecked"},
    {15000558, Fixture::MetreRulerInFeet, "double=9.7"},
    {15000562, Fixture::MetreRulerInFeet, "double=0.4"},
    {15000566, Fixture::MetreRulerInFeet, "double=3.28084 checked"},
    {15000567, Fixture::MetreRulerInFeet, "text='feet' checked"},
    {15000568, Fixture::MetreRulerInFeet, "double=1.968504 checked"},
    {15000570, Fixture::MetreRulerInFeet, "double=0 checked"},
    {15000564, Fixture::MetreRulerInFeet, "unhandled"},
    {15000564, Fixture::AngleRuler, "text='deg' checked"},
    {15000565, Fixture::AngleRuler, "double=33.69006753 checked"},
    {15000566, Fixture::AngleRuler, "unhandled"},
    {15000557, Fixture::TwoRulers, "text='first'"},
    {15000566, Fixture::TwoRulers, "unhandled hidden"},
    {15000557, Fixture::CamerasAt10And10, "unhandled"},
    // World-space rows.
    {15000573, Fixture::Nothing, "double=1 disabled"},
    {15000573, Fixture::PendingWorldSpace, "double=2"},
    {15000574, Fixture::Nothing, "text='Distance :'"},
    {15000575, Fixture::WorldSpace, "unhandled disabled"},
    {15000576, Fixture::WorldSpace, "unhandled disabled"},
    {15000576, Fixture::PendingWorldSpace, "bool=1"},
    {15000577, Fixture::PendingWorldSpace, "unhandled disabled"},
    {15000578, Fixture::PendingWorldSpace, "bool=1"},
    {15000578, Fixture::Nothing, "unhandled disabled"},
    // Material rows.
    {15000503, Fixture::ThreeMaterials, "unhandled"},
    {15000504, Fixture::ThreeMaterials, "text='m3'"},
    {15000504, Fixture::Nothing, "unhandled"},
    {15000505, Fixture::ThreeMaterials, "color=48,32,16"},
    {15000505, Fixture::TexturedMaterial, "color=48,32,16 hidden"},
    {15000506, Fixture::ThreeMaterials, "double=0.5 range=[0,1]", true},
    {15000506, Fixture::ThreeMaterials, "double=0.5"},
    {15000506, Fixture::MixedMaterials, "double=0.25 hidden"},
    {15000507, Fixture::ThreeMaterials, "double=0 range=[-100,100]", true},
    {15000508, Fixture::ThreeMaterials, "hidden"},
    {15000508, Fixture::TexturedMaterial, ""},
    {15000509, Fixture::TexturedMaterial, "disabled"},
    {15000510, Fixture::ThreeMaterials, "unhandled hidden"},
    {15000510, Fixture::TexturedMaterial, "text=''"},
    {15000521, Fixture::TexturedMaterial, "text=''"},
    {15000513, Fixture::ThreeMaterials, "int=0"},
    {15000514, Fixture::ThreeMaterials, "choices{}"},
    {15000516, Fixture::ThreeMaterials, "choices{}"},
    {15000517, Fixture::Nothing, "int=0"},
    {15000518, Fixture::ThreeMaterials, "choices{0:m1,1:m2,2:m3}"},
    {15000519, Fixture::Nothing, "bool=1"},
    {15000520, Fixture::Nothing, "bool=0"},
    {15000522, Fixture::ThreeMaterials, "unhandled"},
    // Texture extraction, projection and snapshot settings (the defaults, or size mode 3).
    {15000523, Fixture::Nothing, "int=50"},
    {15000524, Fixture::Nothing, "int=50 range=[1,99]", true},
    {15000525, Fixture::Nothing, "int=0"},
    {15000526, Fixture::Nothing, "bool=0"},
    {15000527, Fixture::Nothing, "bool=0"},
    {15000528, Fixture::Nothing, "bool=0 hidden"},
    {15000529, Fixture::Nothing, "int=2"},
    {15000530, Fixture::Nothing, "int=100 range=[1,10000] hidden", true},
    {15000530, Fixture::Extraction, "int=100"},
    {15000636, Fixture::Nothing, "int=100 range=[1,100] hidden", true},
    {15000637, Fixture::Nothing, "int=100 range=[1,1000]", true},
    {15000531, Fixture::Nothing, "text='pixels in dist unit:'"},
    {15000531, Fixture::Extraction, "text='Square Size in pixels:'"},
    {15000532, Fixture::Nothing, "int=4"},
    {15000533, Fixture::Nothing, "choices{1:Best,3:Custom,4:Density}"},
    {15000534, Fixture::Nothing, "choices{0:List,1:Thumbnails}"},
    {15000535, Fixture::Nothing, "choices{0:Vertex Weighted,1:Use all shots ,2:Area Weighted}"},
    {15000536, Fixture::Nothing, "choices{0:Smart,1:Linear,2:PSD (manual)}"},
    {15000537, Fixture::Nothing, "int=1"},
    {15000538, Fixture::Extraction, "text='200x100\tpixels'"},
    {15000538, Fixture::ExtractionAtLimit, "text='128x64\tpixels'"},
    {15000538, Fixture::ExtractionHugeAspect, "text='2048x1\tpixels'"},
    {15000538, Fixture::ExtractionByPercentage, "text='100x50\tpixels'"},
    {15000538, Fixture::ExtractionByPixels, "text='75x50\tpixels'"},
    // Size mode 4 multiplies the density by a length of 0 here: the estimate never goes below 1.
    {15000538, Fixture::Nothing, "text='1x1\tpixels'"},
    {15000539, Fixture::Nothing, "choices{1:32,2:64,3:128,4:256,5:512,6:1024,7:2048,8:Custom}"},
    {15000540, Fixture::Nothing, "int=4"},
    {15000541, Fixture::Nothing, "int=256 disabled"},
    {15000542, Fixture::Nothing, "int=256 disabled"},
    {15000543, Fixture::Nothing, "bool=0"},
    {15000544, Fixture::Nothing, "bool=1"},
    {15000545, Fixture::Nothing, "text='Texture'"},
    {15000545, Fixture::PlaneOf4, "text='P_TX'"},
    {15000546, Fixture::Nothing, "choices{1:Planar,2:Cubical,3:Cylindrical,4:Spherical}"},
    {15000547, Fixture::Nothing, "int=1"},
    {15000548, Fixture::Nothing,
     "choices{1:Default,2: Z axis,3: Y axis,4: X axis,5:-Z axis,6:-Y axis,7:-X axis}"},
    {15000549, Fixture::Nothing, "int=1"},
    {15000581, Fixture::Nothing, "unhandled"},
    {15000582, Fixture::Nothing, "text='snapshot.jpg'"},
    {15000583, Fixture::Nothing, "int=1600"},
    {15000584, Fixture::Nothing, "int=1200"},
    // Visibility commands.
    {15000579, Fixture::ShownAndHidden, "text='S&how\tCtrl+H'"},
    {15000579, Fixture::ShownOnly, "text='&Hide\tCtrl+H'"},
    {15000579, Fixture::Nothing, "text='&Hide\tCtrl+H'"},
    {15000579, Fixture::HiddenThenPlain, "text='&Hide\tCtrl+H'"},
    {15000579, Fixture::NoWorkflow, "text='S&how\tCtrl+H' disabled"},
    {15000580, Fixture::NoWorkflow, "text='Show &only selected\tCtrl+Shift+H' disabled"},
    {15000580, Fixture::Nothing, "text='Show &only selected\tCtrl+Shift+H'"},
    // Display settings of the current view; without one nothing is answered.
    {15000586, Fixture::Nothing, "unhandled"},
    {15000590, Fixture::Nothing, "unhandled"},
    {15000633, Fixture::Nothing, "unhandled"},
    {15000586, Fixture::View, "int=70 range=[0,100]", true},
    {15000632, Fixture::View, "int=40"},
    {15000587, Fixture::View, "text='Level' disabled"},
    {15000630, Fixture::View, "double=1.5"},
    {15000588, Fixture::View, "bool=1 disabled"},
    {15000589, Fixture::View, "bool=1"},
    {15000590, Fixture::View, "bool=0"},
    {15000591, Fixture::View, "bool=0"},
    {15000592, Fixture::View, "bool=0"},
    {15000593, Fixture::View, "bool=0"},
    {15000594, Fixture::View, "bool=1 disabled"},
    {15000595, Fixture::View, "bool=0 disabled"},
    {15000596, Fixture::View, "bool=0 disabled"},
    {15000597, Fixture::View, "bool=1"},
    {15000598, Fixture::View, "bool=1"},
    {15000599, Fixture::View, "bool=1"},
    {15000600, Fixture::View, "int=3"},
    {15000601, Fixture::View, "bool=0"},
    {15000602, Fixture::View, "bool=1"},
    {15000603, Fixture::View, "bool=0"},
    {15000604, Fixture::View, "bool=1 disabled"},
    {15000605, Fixture::View, "bool=1"},
    {15000606, Fixture::View, "bool=1"},
    {15000607, Fixture::View, "bool=1"},
    {15000608, Fixture::View, "unhandled"},
    {15000609, Fixture::View, "bool=1"},
    {15000610, Fixture::View, "int=1"},
    {15000611, Fixture::View, "choices{0:Cull Back faces,1:Cull Front faces}"},
    {15000612, Fixture::View, "int=0"},
    {15000613, Fixture::View, "choices{0:Back and Front,1:Front Fill,2:Back Fill}"},
    {15000614, Fixture::View, "int=0"},
    {15000615, Fixture::View, "choices{0:Light only front faces,1:Light both faces}"},
    {15000616, Fixture::View, "int=2"},
    {15000617, Fixture::View,
     "choices{0:GL_ZERO,1:GL_ONE,2:GL_DST_COLOR,3:GL_ONE_MINUS_DST_COLOR,4:GL_SRC_ALPHA,5:GL_ONE_MINUS_SRC_"
     "ALPHA,"
     "6:GL_DST_ALPHA,7:GL_ONE_MINUS_DST_ALPHA,8:GL_SRC_ALPHA_SATURATE}"},
    {15000618, Fixture::View, "int=5"},
    {15000619, Fixture::View,
     "choices{0:GL_ZERO,1:GL_ONE,2:GL_SRC_COLOR,3:GL_ONE_MINUS_SRC_COLOR,4:GL_SRC_ALPHA,5:GL_ONE_MINUS_SRC_"
     "ALPHA,"
     "6:GL_DST_ALPHA,7:GL_SRC_ALPHA_SATURATE}"},
    {15000620, Fixture::View, "bool=0"},
    {15000621, Fixture::View, "bool=1"},
    {15000623, Fixture::View, "unhandled"},
    {15000628, Fixture::View, "double=-45"},
    {15000631, Fixture::View, "int=7"},
    {15000633, Fixture::View, "bool=0"},
    // Node properties by position go to the property rows.
    {15000001, Fixture::PlaneOf4, "int=2"},
    {15000004, Fixture::Nothing, "choices{} disabled"},
    // Ids no row answers, and the refresh row.
    {15000500, Fixture::PlaneOf4, "unhandled"},
    {15000585, Fixture::Nothing, "unhandled"},
    {15000634, Fixture::View, "unhandled"},
    {15000635, Fixture::View, "unhandled"},
    {15000644, Fixture::Nothing, ""},
    // Mapping-group rows: density U x V and size U in the squared distance unit (cm: 10000).
    {15000638, Fixture::OneGroup, "text='Bricks'"},
    {15000639, Fixture::OneGroup, "text='0.000300'"},
    {15000640, Fixture::OneGroup, "text='0.000200'"},
    {15000641, Fixture::OneGroup, "text='brick'"},
    {15000642, Fixture::OneGroup, "text='Wall'"},
    {15000643, Fixture::OneGroup, ""},
    {15000639, Fixture::TwoEqualGroups, "text='3.000000'"},
    {15000640, Fixture::TwoEqualGroups, "text='2.000000'"},
    {15000641, Fixture::TwoEqualGroups, "unhandled hidden"},
    {15000642, Fixture::TwoEqualGroups, "unhandled hidden"},
    {15000643, Fixture::TwoEqualGroups, "disabled"},
    {15000641, Fixture::NoMaterialGroup, "text='None'"},
    {15000643, Fixture::NoMaterialGroup, "disabled"},
    {15000639, Fixture::TwoGroupsOtherV, "unhandled hidden"},
    {15000640, Fixture::TwoGroupsOtherV, "text='2.000000'"},
    {15000638, Fixture::TwoGroupsNoCurrent, "unhandled"},
    {15000639, Fixture::TwoGroupsNoCurrent, "unhandled"},
    {15000641, Fixture::TwoGroupsNoCurrent, "unhandled hidden"},
    {15000643, Fixture::TwoGroupsNoCurrent, "unhandled"},
};

TEST(PropertyCatalogue, EveryRowAnswersAsTheCatalogueSays) {
    for (const Case& c : kCases) {
        // A new world for each entry keeps selections and options of one case out of the next.
        Catalogue fixture;
        fixture.Build(c.fixture);
        proptest::UnderBothLocales([&] {
            // The request is made inside the lambda because GetValue writes into it; reusing one
            // would carry flags from one locale run into the other. The world is shared between
            // the runs, so reading a value must not change it.
            CztDataControl request = fixture.Ask(c.id, -1, c.wantsRange);
            fixture.Sg().GetValue(request);
            // EXPECT lets the loop go on after a mismatch, so one run reports all wrong rows. The
            // id and fixture number are added because the strings alone don't identify the entry.
            EXPECT_EQ(Answer(request), c.answer) << c.id << " fixture " << static_cast<int>(c.fixture);
        });
    }
}

TEST(PropertyCatalogue, TheDataServerRoutesTheRowsToTheKernel) {
    Catalogue world;
    world.Build(Fixture::PlaneOf4);
    CztDataControl label = world.Ask(15000574);
    // Goes through the server instead of calling the kernel directly, and expects the same strings
    // as the table: first for a fixed label, then for a property of the selected plane.
    world.server.GetValue(label, 0);
    EXPECT_EQ(Answer(label), "text='Distance :'");
    CztDataControl count = world.Ask(15000001);
    world.server.GetValue(count, 0);
    EXPECT_EQ(Answer(count), "int=2");
}

TEST(PropertyCatalogue, WithoutAViewNoDisplayRowIsAnswered) {
    Catalogue world;
    // Both ends are included, 48 ids in all. Ranges are requested too, and the whole string must
    // be "unhandled", so a row that set only a range, or marked itself hidden or disabled, would
    // also fail.
    for (int id = 15000586; id <= 15000633; ++id) {
        CztDataControl request = world.Ask(id, -1, true);
        world.Sg().GetValue(request);
        EXPECT_EQ(Answer(request), "unhandled") << id;
    }
}

} // namespace
