// The scene's picks over scripted nodes: which nodes each mode asks, the hit nearest the eye, the
// exclusions, the hover entity, the rectangle's pairs and the line, ruler and camera picks. Meshes
// take part only past their own hit test, which needs the GL context.
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgManip.h"
#include "scenegraph/sgRuler.h"
#include "tests/render/sceneTestSupport.h"
#include "tests/support/glTestPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using scenetest::SceneProject;
using ::testing::ElementsAre;
using V3 = CztVect3<double>;

// The view is square, 256 pixels a side, so the centre is pixel (128, 128), right under the
// camera's axis.
constexpr int kSize = 256;
const CztVect2<std::int32_t> kCentre{kSize / 2, kSize / 2};

// What a scripted node answers to a pick, and how often it was asked.
struct Script {
    // A fresh script hits at the origin with index -1, so a test sets only what differs from that.
    bool hits = true;
    V3 point{0.0, 0.0, 0.0};
    int index = -1;
    // The parts a rectangle pick reports. An empty list stands for a node that is hit as a whole.
    std::vector<int> rectIndices;
    bool kind2 = false;
    bool kind3 = false;
    int asked = 0;
};

// Puts fixed answers in place of a node's own pick tests, so a result depends on which nodes the
// scene asks and how it weighs their answers. Base stays the real class, because the modes tell
// lines, locators, manips and meshes apart. For a mesh the geometry still counts, hence
// WithSquare.
template <typename Base>
class Scripted : public Base {
public:
    // Hands its arguments to Base, since a locator is built from the database while the other
    // nodes here take none.
    template <typename... Args>
    explicit Scripted(Args&&... args) : Base(std::forward<Args>(args)...) {}

    bool PickAtPoint(const CztVect2<std::int32_t>& /*point*/, CsgDrawContext& /*context*/, V3& hitPoint,
                     unsigned* /*pickKind*/, int* hitIndex) override {
        // Counted before the answer is chosen, so a miss counts as asked too.
        ++script.asked;
        if (!script.hits) {
            return false;
        }
        // Written on a hit only; after a miss hitPoint keeps what the caller put there.
        hitPoint = script.point;
        // The index is optional: a null pointer means nobody wants it.
        if (hitIndex != nullptr) {
            *hitIndex = script.index;
        }
        return true;
    }
    bool PickInRect(const CztRect& /*rect*/, CsgDrawContext& /*context*/, unsigned* /*pickKind*/,
                    void* extra) override {
        ++script.asked;
        // The collection behind extra is touched only inside the loop, and must hold int. Indices
        // are appended even when the script says it misses; the return value alone tells the scene
        // whether the node was hit.
        for (const int index : script.rectIndices) {
            static_cast<CztCollection<int>*>(extra)->Append(index);
        }
        return script.hits;
    }
    bool TakesPickKind2() const override { return script.kind2; }
    bool TakesPickKind3() const override { return script.kind3; }

    Script script;
};

// A square of side 4 around the origin in the plane z = 0, under the centre of the view.
template <typename Mesh>
Mesh* WithSquare(Mesh* mesh) {
    // Face lists count corners from 1, so {1, 2, 3} and {1, 3, 4} are two triangles that share the
    // diagonal from (-2, -2) to (2, 2).
    CztmlMesh element;
    meshnodetest::Fill(element, {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}, {{{1, 2, 3}}, {{1, 3, 4}}});
    mesh->BuildFromLists(&element);
    return mesh;
}

// A free camera at (0, 0, 5) looking down -z; one scripted node of each kind the modes tell apart.
struct PickView {
    PickView() {
        // The near plane at distance 1 reaches 1 to each side, so at distance 5 the view reaches
        // 5. The plane z = 0 then shows 10 units on 256 pixels, and the square of side 4 covers
        // about 102 of them around the centre.
        view.SetFrustum(-1, 1, -1, 1, 1, 100);
        view.GetTransform().SetTranslation({0, 0, 5});
        context.SetCamera(&view);
        context.SetPort(&port);
        context.SetViewport(kSize, kSize);
        context.SetPickTolerance(5);
        // GL calls act on the current context, so the port is made current before the camera loads
        // its matrices.
        port.MakeCurrent();
        view.LoadGLMatrices();
    }
    // Takes only nodes that carry a script. The map keeps a pointer into the node, so the node
    // must outlive each use of scripts, and names must differ or the later node hides the earlier
    // one.
    template <typename T>
    T* Add(const std::string& name, T* node) {
        p.Add(node);
        scripts[name] = &node->script;
        return node;
    }
    void AddOneOfEachKind() {
        // The line is left without either kind, so that modes which ask for a kind at a point pass
        // it over.
        Add("node", new Scripted<CsgTransformed>)->script.kind2 = true;
        Add("manip", new Scripted<CsgManip>)->script.kind3 = true;
        Add("line", new Scripted<CsgLine>);
        Add("locator", new Scripted<CsgLocator>(&p.Db()))->script.kind3 = true;
        Add("mesh", WithSquare(new Scripted<CsgMesh>))->script.kind3 = true;
        // It would hit like the rest, yet no expected list names it: a node that is not shown must
        // not be asked.
        auto* hidden = Add("hidden", new Scripted<CsgTransformed>);
        hidden->SetCanShowHide(true);
        hidden->SetShown(false);
    }
    // The names of the nodes asked since the last call.
    std::vector<std::string> Asked() {
        // The map sorts by name, so the result is alphabetical whatever order the scene asks in.
        // Each call also sets the counters to zero, and some callers want only that.
        std::vector<std::string> names;
        for (auto& [name, script] : scripts) {
            if (script->asked > 0) {
                names.push_back(name);
            }
            script->asked = 0;
        }
        return names;
    }

    GlTestPort port{QSize(kSize, kSize)};
    CsgDrawContext context;
    CsgCamera view;
    SceneProject p;
    std::map<std::string, Script*> scripts;
};

using Names = std::vector<std::string>;

TEST(ScenePick, ModesChooseTheCandidates) {
    PickView v;
    ASSERT_TRUE(v.port.IsReady());
    v.AddOneOfEachKind();
    const Names all{"line", "locator", "manip", "mesh", "node"};
    // The lists serve twice: they name the nodes asked and, since each script hits, an empty one
    // means the pick returns false. Mode 9 with locators hidden asks nobody at a point, but its
    // rectangle pick still finds the other four nodes.
    const struct {
        unsigned mode;
        bool locatorsShown;
        bool meshesShown;
        Names atPoint;
        Names inRect;
    } cases[] = {
        {1, true, true, {"manip"}, {"manip"}},
        {2, true, true, {"node"}, all},
        {3, true, true, {"locator", "manip", "mesh"}, all},
        {4, true, true, {"line", "mesh"}, {"mesh"}},
        {6, true, true, {"line", "mesh"}, {"mesh"}},
        {7, true, true, {"mesh"}, {"mesh"}},
        {8, true, true, {"line", "locator", "mesh", "node"}, {"line", "locator", "mesh", "node"}},
        {9, true, true, {"locator"}, all},
        {11, true, true, {"locator"}, all},
        {9, false, true, {}, {"line", "manip", "mesh", "node"}},
        {12, true, true, all, all},
        {12, true, false, {"line", "locator", "manip", "node"}, {"line", "locator", "manip", "node"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.locatorsShown ? "" : ", locators hidden")
                                        << (c.meshesShown ? "" : ", meshes hidden"));
        v.context.SetShowLocators(c.locatorsShown);
        v.context.SetShowMeshes(c.meshesShown);
        // Starts the case with zero counters.
        v.Asked();
        CsgTransformed* picked = nullptr;
        V3 hit;
        EXPECT_EQ(v.p.scene.PickAtPoint(kCentre, v.context, c.mode, {}, picked, hit, nullptr),
                  !c.atPoint.empty());
        EXPECT_EQ(v.Asked(), c.atPoint) << "at a point";
        CztCollection<CsgTransformed*> entities;
        CsgScene::PickIndices indices;
        EXPECT_EQ(v.p.scene.PickInRect(CztRect(0, 0, kSize, kSize), v.context, c.mode, nullptr, nullptr,
                                       entities, indices),
                  !c.inRect.empty());
        EXPECT_EQ(v.Asked(), c.inRect) << "in a rectangle";
    }
}

TEST(ScenePick, NearestToTheEyeTiesToMapOrderExclusionsNeverPicked) {
    PickView v;
    ASSERT_TRUE(v.port.IsReady());
    // The eye is at (0, 0, 5): a at distance 5, b and c at 3.
    auto* a = v.Add("a", new Scripted<CsgTransformed>);
    auto* b = v.Add("b", new Scripted<CsgTransformed>);
    auto* c = v.Add("c", new Scripted<CsgTransformed>);
    a->script.point = {0, 0, 0};
    b->script.point = {0, 0, 2};
    b->script.index = 4;
    // As far from the eye as b, 3 units to the side, but at no depth at all. If the scene compared
    // depth along the view instead of distance, c would win here and the tie would not exist.
    c->script.point = {3, 0, 5};
    c->script.index = 9;
    const struct {
        const char* what;
        CsgTransformed* excluded1;
        CsgTransformed* excluded2;
        CsgTransformed* picked;
        int index;
    } cases[] = {
        {"b and c tie: b comes first", nullptr, nullptr, b, 4},
        {"b excluded, however near", b, nullptr, c, 9},
        {"both near ones excluded", c, b, a, -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CsgTransformed* picked = nullptr;
        V3 hit{-1, -1, -1};
        // Starts at a value no script uses, so the -1 expected for a shows that the index was
        // written.
        int index = -7;
        // Mode 12 asks nodes of every kind, so only distance and the exclusions decide. The last
        // case passes c before b to show that either slot excludes.
        ASSERT_TRUE(v.p.scene.PickAtPointExcluding(kCentre, v.context, 12, k.excluded1, k.excluded2, picked,
                                                   hit, &index));
        EXPECT_EQ(picked, k.picked);
        EXPECT_EQ(index, k.index);
        // The cast holds because the three nodes of this test are all Scripted<CsgTransformed>.
        const V3 expected = static_cast<Scripted<CsgTransformed>*>(k.picked)->script.point;
        EXPECT_EQ(hit.x, expected.x);
        EXPECT_EQ(hit.z, expected.z);
    }

    // Nothing hit: false, and the outputs keep what they held.
    for (auto* node : {a, b, c}) {
        node->script.hits = false;
    }
    CsgTransformed* picked = a;
    V3 hit{7, 7, 7};
    int index = 3;
    EXPECT_FALSE(v.p.scene.PickAtPoint(kCentre, v.context, 12, {}, picked, hit, &index));
    EXPECT_EQ(picked, a);
    EXPECT_EQ(hit.x, 7);
    EXPECT_EQ(index, 3);
}

TEST(ScenePick, ModeThreeSetsAndClearsTheHoverEntity) {
    PickView v;
    ASSERT_TRUE(v.port.IsReady());
    auto* node = v.Add("node", new Scripted<CsgTransformed>);
    // Without this kind mode 3 would not ask a plain node, and no hover entity would be set.
    node->script.kind3 = true;
    CsgTransformed* picked = nullptr;
    V3 hit;
    EXPECT_TRUE(v.p.scene.PickAtPoint(kCentre, v.context, 3, {}, picked, hit, nullptr));
    EXPECT_EQ(v.p.scene.GetHoverEntity(), node);
    // Other modes leave it alone.
    node->script.hits = false;
    EXPECT_FALSE(v.p.scene.PickAtPoint(kCentre, v.context, 12, {}, picked, hit, nullptr));
    EXPECT_EQ(v.p.scene.GetHoverEntity(), node);
    // A miss in mode 3 clears what the earlier hit set, where the same miss in mode 12 did not.
    EXPECT_FALSE(v.p.scene.PickAtPoint(kCentre, v.context, 3, {}, picked, hit, nullptr));
    EXPECT_EQ(v.p.scene.GetHoverEntity(), nullptr);
}

TEST(ScenePick, RectanglePairsANodeWithEachIndexOrWithNone) {
    PickView v;
    ASSERT_TRUE(v.port.IsReady());
    auto* whole = v.Add("whole", new Scripted<CsgTransformed>);
    auto* parts = v.Add("parts", new Scripted<CsgTransformed>);
    auto* missed = v.Add("missed", new Scripted<CsgTransformed>);
    auto* excluded = v.Add("excluded", new Scripted<CsgTransformed>);
    // Two indices make two pairs: entities and indices run in parallel, so parts appears twice,
    // beside 4 and 7, while whole appears once beside an empty index.
    parts->script.rectIndices = {4, 7};
    missed->script.hits = false;
    CztCollection<CsgTransformed*> entities;
    CsgScene::PickIndices indices;
    EXPECT_TRUE(v.p.scene.PickInRect(CztRect(0, 0, kSize, kSize), v.context, 12, excluded, nullptr, entities,
                                     indices));
    EXPECT_THAT(std::vector<CsgTransformed*>(entities.begin(), entities.end()),
                ElementsAre(whole, parts, parts));
    EXPECT_THAT(std::vector<std::optional<int>>(indices.begin(), indices.end()),
                ElementsAre(std::nullopt, 4, 7));
    // It would have hit, so its absence comes from the exclusion, which is applied before the node
    // is asked.
    EXPECT_EQ(excluded->script.asked, 0);
}

TEST(ScenePick, LineRulerAndCameraPicksAskTheirNodesOnly) {
    PickView v;
    ASSERT_TRUE(v.port.IsReady());
    // The camera pick works from the camera material's list, which a refresh can fill only when
    // the display materials are in the database.
    v.p.AddDisplayMaterials();
    auto* line = v.Add("line", new Scripted<CsgLine>);
    auto* hiddenLine = v.Add("hidden line", new Scripted<CsgLine>);
    hiddenLine->SetCanShowHide(true);
    hiddenLine->SetShown(false);
    auto* ruler = v.Add("ruler", new Scripted<CsgDistanceRuler>);
    v.Add("camera", new Scripted<CsgCamera>);
    auto* lastCamera = v.Add("last camera", new Scripted<CsgCamera>);
    v.Add("node", new Scripted<CsgTransformed>);
    std::int32_t id = -1;

    // With the switch off neither pick asks a node, and id keeps its -1.
    v.context.SetShowLinesAndRulersCopy(false);
    EXPECT_FALSE(v.p.scene.PickLineAtPoint(kCentre, v.context, 12, id));
    EXPECT_FALSE(v.p.scene.PickRulerAtPoint(kCentre, v.context, 12, id));
    EXPECT_EQ(v.Asked(), Names{});
    EXPECT_EQ(id, -1);

    v.context.SetShowLinesAndRulersCopy(true);
    EXPECT_TRUE(v.p.scene.PickLineAtPoint(kCentre, v.context, 12, id));
    EXPECT_EQ(id, hiddenLine->m_nId) << "shown or not, the last line hit wins";
    EXPECT_EQ(v.Asked(), (Names{"hidden line", "line"}));
    EXPECT_TRUE(v.p.scene.PickRulerAtPoint(kCentre, v.context, 12, id));
    EXPECT_EQ(id, ruler->m_nId);
    EXPECT_EQ(v.Asked(), Names{"ruler"});
    (void)line;

    EXPECT_FALSE(v.p.scene.PickCameraUnder(kCentre, v.context, 12, id)) << "no camera list before a refresh";
    v.p.scene.RefreshMaterialCache();
    // Drops any counts so far, so the next check sees only the pick that follows.
    v.Asked();
    EXPECT_TRUE(v.p.scene.PickCameraUnder(kCentre, v.context, 12, id));
    EXPECT_EQ(id, lastCamera->m_nId);
    EXPECT_EQ(v.Asked(), (Names{"camera", "last camera"}));
    // The list is still filled; the switch alone keeps the cameras from being asked.
    v.context.SetShowCameras(false);
    EXPECT_FALSE(v.p.scene.PickCameraUnder(kCentre, v.context, 12, id));
    EXPECT_EQ(v.Asked(), Names{});
}

} // namespace
