/*
 * Tests the undoable locator, marker and constraint actions by comparing full copies of the
 * database state. A table gives for each case an action, the notifications expected after do, undo
 * and redo, and a check of what the do changed; one test runs every row on a fresh scene, through
 * two kinds of action manager. Since ids are known only at run time, the table uses negative
 * placeholders that Bind replaces before the comparison with the log. Two more tests cover actions
 * destroyed without having run, and long random sequences with a short history, checked after each
 * step.
 */
#include "markers/kernel/ztLocatorKernelActions.h"

#include "database/elements/ztGeometricConstraint.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace locatortest;

// Everything the actions may change, read back from the database.
struct Snapshot {
    using MarkerState = std::tuple<double, double, double, bool, double, int>; // x, y, z, 3D, residual, state
    using PointState = std::tuple<int, bool, double, double, double>; // state, has position, position

    std::map<std::int32_t, std::int32_t> nodes; // locator entity → point id
    std::map<std::int32_t, PointState> points;
    std::map<std::array<std::int32_t, 2>, MarkerState> markers; // (photo, point)
    std::set<std::int32_t> constraints;
    std::set<std::int32_t> selection;

    // Compares the coordinates and residuals exactly, without tolerance, so an undo has to put
    // back the stored values themselves rather than recompute them.
    bool operator==(const Snapshot&) const = default;

    // Copies plain values and keeps no pointers, so a snapshot stays valid after the elements it
    // describes are deleted.
    static Snapshot Of(CztDatabase& db) {
        Snapshot s;
        for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* node = dynamic_cast<CsgLocator*>(it.Current())) {
                s.nodes[node->m_nId] = node->GetPointId();
            }
        }
        for (auto it = db.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator* p = it.Current();
            s.points[p->m_nId] = {p->m_nKind, p->m_bHasPosition, p->m_dPosition[0], p->m_dPosition[1],
                                  p->m_dPosition[2]};
        }
        CztMarkerDatabase& markers = db.GetMarkerDatabase();
        markers.Reorder();
        for (int i = 0; i < markers.GetCount(); ++i) {
            const CztMultiKey& keys = markers.KeysAt(0, i);
            const CztMarker& m = markers.RecordAt(0, i);
            // Keyed by photo and point alone: two markers with the same pair would count as one in
            // the size checks.
            s.markers[{keys[2], keys[3]}] = {m.m_dX, m.m_dY, m.m_dZ, m.m_b3D, m.m_dResidual, m.m_nState};
        }
        for (auto it = db.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
            s.constraints.insert(it.Current()->m_nId);
        }
        for (auto it = db.GetSelection(kKindEntity); !it.IsDone(); it.Next()) {
            s.selection.insert(it.Current());
        }
        return s;
    }
};

// The scene of the table: locator A with markers in photos 1 to 3 (the one in photo 2 automatic,
// of residual 0.5), locator B with its only marker in photo 3, locator C without markers and
// selected, a node N without point record, and a distance constraint.
struct ActionScene : LocatorFixture {
    // Leaves four markers in the database, three of A and one of B, which the counts in the table
    // start from.
    ActionScene() {
        a = AddLocator({0.4, 0.3, 0.9}, {1, 2, 3});
        b = AddLocator({-0.2, 0.1, 0.4}, {3});
        c = AddLocator({0.0, 0.5, 0.2}, {});
        n = kernel.AddEntity(new CsgLocator(&kernel.Database()), false, true, -1);
        // Written straight into the stored record, outside the undo history, so these values
        // belong to the state that undo must return to.
        CztMarker* marker = kernel.FindMarker(ShotId(2), a);
        marker->m_dResidual = 0.5;
        marker->m_nState = CztMarker::kStateAutomatic;
        constraint = kernel.Database().AddGeometricConstraint(new CztPointConstraint(5), false);
        // A selection that isn't empty at the start makes the table notice an action that changes
        // it and an undo that fails to bring C back.
        kernel.Database().Select(c);
    }
    std::int32_t PointOf(std::int32_t id) { return Node(id)->GetPointId(); }

    std::int32_t a, b, c, n, constraint;
};

// Stands for the id of the element the action made, known only after it ran.
constexpr std::int32_t kNewId = -100;

using Notes = std::vector<NotificationLog::Entry>;

// The action is built by a function because it needs the ids and nodes of a scene made for that
// one run.
struct Row {
    const char* name;
    std::function<CztAction*(ActionScene&)> make;
    Notes afterDo, afterUndo, afterRedo;
    // What the do changed, on top of undo restoring the scene and redo giving the do's result.
    std::function<void(ActionScene&, const Snapshot& before, const Snapshot& after)> check;
};

// Works on its own copy, so the row's lists keep their placeholders.
Notes Resolve(Notes notes, std::int32_t newId) {
    for (auto& [type, code, ids] : notes) {
        for (std::int32_t& id : ids) {
            id = id == kNewId ? newId : id;
        }
    }
    return notes;
}

constexpr int kSg = kSceneGraphNotification;
// Has to equal the type id that the constraint notifiers report, or both constraint rows fail.
constexpr int kPc = 21000002;

// In the expected lists, scene-graph code 0 goes with something added and 2 with something
// removed; for constraints the codes are 1 and 2. Undo therefore expects the opposite code to do,
// and redo the same one again. Empty lists mean that the step must send no logged notification at
// all.
std::vector<Row> Rows() {
    return {
        {"add locator",
         [](ActionScene&) { return new CmdbAddLocatorAction(CztMarker(10.5, 20.25, 0.0), ShotId(1), true); },
         {{kSg, 0, {kNewId}}},
         {{kSg, 2, {kNewId}}},
         {{kSg, 0, {kNewId}}},
         [](ActionScene&, const Snapshot& before, const Snapshot& after) {
             ASSERT_EQ(after.nodes.size(), before.nodes.size() + 1);
             // The new node is found through the selection, which must now hold it alone: C,
             // selected by the scene, has to be out of it.
             const std::int32_t node = *after.selection.begin();
             EXPECT_EQ(after.selection, (std::set<std::int32_t>{node}));
             const std::int32_t point = after.nodes.at(node);
             EXPECT_EQ(std::get<0>(after.points.at(point)), 3);
             const Snapshot::MarkerState expected{10.5, 20.25, 0.0, false, 0.0, CztMarker::kStateManual};
             EXPECT_EQ(after.markers.at({ShotId(1), point}), expected);
             EXPECT_EQ(after.markers.size(), before.markers.size() + 1);
         }},
        {"add marker",
         [](ActionScene& s) { return new CmdbAddMarkerAction(CztMarker(33.0, 44.0, 0.0), ShotId(4), s.b); },
         {{kSg, 0, {-2}}},
         {{kSg, 2, {-2}}},
         {{kSg, 0, {-2}}},
         [](ActionScene& s, const Snapshot& before, const Snapshot& after) {
             // Photo 4 is uncalibrated, and the marker is accepted there all the same: four
             // markers become five.
             EXPECT_EQ(after.markers.size(), before.markers.size() + 1);
             EXPECT_EQ(std::get<0>(after.markers.at({ShotId(4), s.PointOf(s.b)})), 33.0);
         }},
        {"add marker to a node without point",
         [](ActionScene& s) { return new CmdbAddMarkerAction(CztMarker(1.0, 2.0, 0.0), ShotId(1), s.n); },
         {},
         {},
         {},
         [](ActionScene&, const Snapshot& before, const Snapshot& after) {
             // N has no point record for a marker to belong to, so the action must run, undo and
             // redo without changing or announcing anything.
             EXPECT_EQ(after, before);
         }},
        {"move marker",
         [](ActionScene& s) {
             // The target is the marker that ActionScene gave a residual of 0.5 and the automatic
             // state, so an action that replaced the whole record would be caught by the values
             // below.
             return new CmdbMoveMarkerAction(CztMarker(50.0, 60.0, 7.0, 0.9), ShotId(2), s.a);
         },
         {},
         {},
         {},
         [](ActionScene& s, const Snapshot& before, const Snapshot& after) {
             // Only the coordinates change: the 3D flag, residual and state stay.
             const Snapshot::MarkerState expected{50.0, 60.0, 7.0, false, 0.5, CztMarker::kStateAutomatic};
             EXPECT_EQ(after.markers.at({ShotId(2), s.PointOf(s.a)}), expected);
             EXPECT_EQ(after.markers.size(), before.markers.size());
         }},
        {"delete markers in a photo",
         [](ActionScene& s) {
             return new CmdbDeleteMarkersAction(s.kernel, {s.Node(s.a), s.Node(s.b)}, ShotId(2));
         },
         {{kSg, 2, {-1, -2}}},
         {{kSg, 0, {-1, -2}}},
         {{kSg, 2, {-1, -2}}},
         [](ActionScene& s, const Snapshot& before, const Snapshot& after) {
             // The point ids come from the earlier snapshot because B's node no longer exists
             // after the do, and PointOf needs a live node.
             const std::int32_t pa = before.nodes.at(s.a);
             const std::int32_t pb = before.nodes.at(s.b);
             EXPECT_FALSE(after.markers.contains({ShotId(2), pa}));
             EXPECT_TRUE(after.markers.contains({ShotId(1), pa}));
             // B's only marker is in another photo, yet B goes whole, with that marker.
             EXPECT_FALSE(after.nodes.contains(s.b));
             EXPECT_FALSE(after.points.contains(pb));
             EXPECT_FALSE(after.markers.contains({ShotId(3), pb}));
             // Four markers become two: A loses the one in photo 2 and B the one in photo 3,
             // leaving A's in photos 1 and 3.
             EXPECT_EQ(after.markers.size(), before.markers.size() - 2);
         }},
        {"delete locators everywhere",
         [](ActionScene& s) {
             // With -1 in place of a photo, A goes entirely: node, record and its three markers. N
             // is still named in the expected notifications although it stays in the database.
             return new CmdbDeleteMarkersAction(s.kernel, {s.Node(s.a), s.Node(s.n)}, -1);
         },
         {{kSg, 2, {-1, -4}}},
         {{kSg, 0, {-1, -4}}},
         {{kSg, 2, {-1, -4}}},
         [](ActionScene& s, const Snapshot& before, const Snapshot& after) {
             EXPECT_FALSE(after.nodes.contains(s.a));
             EXPECT_FALSE(after.points.contains(before.nodes.at(s.a)));
             // Of the four markers, B's single one in photo 3 is left.
             EXPECT_EQ(after.markers.size(), before.markers.size() - 3);
             EXPECT_TRUE(after.nodes.contains(s.n)); // nothing to delete without a point
         }},
        {"add constraint",
         [](ActionScene&) {
             return new CztAddGeometricConstraintAction(std::make_unique<CztPointConstraint>(3));
         },
         {{kPc, 1, {kNewId}}},
         {{kPc, 2, {kNewId}}},
         {{kPc, 1, {kNewId}}},
         [](ActionScene&, const Snapshot& before, const Snapshot& after) {
             EXPECT_EQ(after.constraints.size(), before.constraints.size() + 1);
         }},
        {"delete constraint",
         [](ActionScene& s) { return new CztDeleteGeometricConstraintAction(s.constraint); },
         {{kPc, 2, {-5}}},
         {{kPc, 1, {-5}}},
         {{kPc, 2, {-5}}},
         [](ActionScene& s, const Snapshot&, const Snapshot& after) {
             EXPECT_FALSE(after.constraints.contains(s.constraint));
         }},
    };
}

// The scene's ids stand in the table as -1 (a) to -5 (the constraint).
Notes Bind(Notes notes, const ActionScene& s, std::int32_t newId) {
    // The new id is filled in first, then the scene's ids; the list is sorted last, once it holds
    // real ids.
    notes = Resolve(std::move(notes), newId);
    const std::int32_t ids[] = {s.a, s.b, s.c, s.n, s.constraint};
    for (auto& [type, code, list] : notes) {
        for (std::int32_t& id : list) {
            if (id <= -1 && id >= -5) {
                // Maps -1 to index 0, which is A, -4 to index 3, which is N, and -5 to index 4,
                // the constraint.
                id = ids[-id - 1];
            }
        }
        // Only the expected side is sorted. The logged ids are compared as they came, so the
        // notifiers have to deliver them in ascending order.
        std::sort(list.begin(), list.end());
    }
    return notes;
}

// Finds the element present after the do but not before, looking at locators first and constraints
// second. It returns the first hit, which is enough because a row adds one element at most; rows
// that add none don't use kNewId, so the fallback goes unused there.
std::int32_t NewId(const Snapshot& before, const Snapshot& after) {
    for (const auto& [id, point] : after.nodes) {
        if (!before.nodes.contains(id)) {
            return id;
        }
    }
    for (const std::int32_t id : after.constraints) {
        if (!before.constraints.contains(id)) {
            return id;
        }
    }
    return kNoElementId;
}

// Runs each row's do, undo and redo through a manager of its own, one step at a time, and again
// through the document's manager inside an undo group, as the kernel's operations run them.
TEST(LocatorKernelActions, DoUndoRedo) {
    for (const bool documentManager : {false, true}) {
        for (const Row& row : Rows()) {
            SCOPED_TRACE(std::string(row.name) +
                         (documentManager ? " (document manager)" : " (own manager)"));
            // A fresh scene for each run keeps one row's edits, ids and history from reaching the
            // next.
            ActionScene s;
            // Declared after the scene, so it is destroyed before it, and the actions that it
            // holds go while the database still exists.
            CztActionManager own(100);
            // Gives the separate manager the document kernel as its context, since its actions
            // must work on this scene's database.
            own.SetContext(static_cast<CztActionHandler*>(&s.kernel));
            // Created once the scene is complete, so the first Take returns the notifications of
            // the do alone.
            NotificationLog log;
            const Snapshot before = Snapshot::Of(s.kernel.Database());

            CztAction* action = row.make(s);
            if (documentManager) {
                // The group closes before the undo below, so its one action counts as a single
                // step for UndoSteps(1).
                s.kernel.Locators().BeginActionGroup(CztString(" "));
                s.kernel.Locators().DoAction(action, false);
                s.kernel.Locators().EndActionGroup();
            } else {
                own.RunAction(action, false);
            }
            const Snapshot done = Snapshot::Of(s.kernel.Database());
            const std::int32_t newId = NewId(before, done);
            EXPECT_EQ(log.Take(), Bind(row.afterDo, s, newId));
            row.check(s, before, done);

            // Undo must go through the manager that ran the action, as the other one has no record
            // of it.
            documentManager ? s.kernel.UndoSteps(1) : own.Undo(1, false);
            EXPECT_EQ(Snapshot::Of(s.kernel.Database()), before);
            EXPECT_EQ(log.Take(), Bind(row.afterUndo, s, newId));

            documentManager ? s.kernel.RedoSteps(1) : own.RedoActions(1);
            // The snapshot contains the ids, so redo must bring a new element back under the id it
            // had after the do, not under a fresh one. The notifications are bound to that same id
            // for this reason.
            EXPECT_EQ(Snapshot::Of(s.kernel.Database()), done);
            EXPECT_EQ(log.Take(), Bind(row.afterRedo, s, newId));
        }
    }
}

TEST(LocatorKernelActions, LabelsAndUnrunActions) {
    ActionScene s;
    // Filled inside a lambda because an initializer list would have to copy the unique_ptrs. The
    // vector is declared after the scene, so the actions are destroyed while the database and its
    // elements are still alive.
    const std::vector<std::pair<std::unique_ptr<CztAction>, const char*>> labels = [&] {
        std::vector<std::pair<std::unique_ptr<CztAction>, const char*>> v;
        v.emplace_back(new CztAddGeometricConstraintAction(std::make_unique<CztPointConstraint>(1)),
                       "Add Geometric Constraint");
        v.emplace_back(new CztDeleteGeometricConstraintAction(s.constraint), "Delete Geometric Constraint");
        v.emplace_back(new CmdbAddLocatorAction(CztMarker(), ShotId(1), false), "Add Locator");
        v.emplace_back(new CmdbAddMarkerAction(CztMarker(), ShotId(1), s.a), "Add Marker");
        v.emplace_back(new CmdbMoveMarkerAction(CztMarker(), ShotId(1), s.a), "Move Marker");
        v.emplace_back(new CmdbDeleteMarkersAction(s.kernel, {s.Node(s.a)}, -1), "Delete Marker");
        return v;
    }();
    // Destroyed without having run, each frees what it holds and nothing of the database's.
    for (const auto& [action, label] : labels) {
        EXPECT_EQ(action->GetLabel().ToUtf8(), label);
    }
}

// Checks that the database holds only live elements and that no marker or node refers to a point
// record that is gone.
void ExpectConsistent(CztDatabase& db) {
    for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgLocator*>(it.Current());
        // An ASSERT leaves this function only, which is why the random test asks HasFailure()
        // after calling it.
        ASSERT_NE(node, nullptr);
        // An element must carry the same id as the one the database files it under; a mismatch
        // would mean that an undo or redo put it back in the wrong place.
        EXPECT_EQ(node->m_nId, it.CurrentId());
        // A point id of -1 is allowed and marks a node without a record, such as N.
        EXPECT_TRUE(node->GetPointId() == -1 || db.GetLocator(node->GetPointId()) != nullptr);
    }
    for (auto it = db.GetLocators(); !it.IsDone(); it.Next()) {
        EXPECT_EQ(it.Current()->m_nId, it.CurrentId());
    }
    for (auto it = db.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        EXPECT_EQ(it.Current()->m_nId, it.CurrentId());
    }
    CztMarkerDatabase& markers = db.GetMarkerDatabase();
    for (int i = 0; i < markers.GetCount(); ++i) {
        EXPECT_NE(db.GetLocator(markers.KeysAt(0, i)[3]), nullptr) << "marker of a deleted point";
    }
}

// Seeded random edits, undos and redos with a history of 5 steps: under the address sanitizer a
// double deletion, a use after free or a leak of what the actions hold fails the run.
TEST(LocatorKernelActions, RandomSequencesLeakNothingAndDeleteNothingTheDatabaseHolds) {
    // Fixed seeds make a failing run repeatable with the same standard library; the trace names
    // the seed that failed.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Returns 0 to n - 1, so n must be at least 1. That is why the lists of nodes and
        // constraints are tested for emptiness before one is picked.
        auto pick = [&](int n) {
            return std::uniform_int_distribution<int>(0, n - 1)(random);
        };
        ActionScene s;
        // With 300 steps and room for 5, old actions keep dropping out of the history, so they are
        // destroyed in the done state as well as in the undone one.
        s.kernel.SetUndoLimit(5);
        // On for the even seeds and off for the odd ones, so half of the runs also mix calibration
        // into the edits.
        s.preferences.m_bProgressiveCalibration = seed % 2 == 0;
        NotificationLog log;
        for (int step = 0; step < 300; ++step) {
            CztDatabase& db = s.kernel.Database();
            // Collected anew at every step, because the step before may have deleted or restored
            // nodes and left older pointers dangling.
            std::vector<CsgLocator*> nodes;
            for (auto it = db.GetEntities(); !it.IsDone(); it.Next()) {
                nodes.push_back(dynamic_cast<CsgLocator*>(it.Current()));
            }
            std::vector<std::int32_t> constraints;
            for (auto it = db.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
                constraints.push_back(it.Current()->m_nId);
            }
            const std::int32_t photo = ShotId(1 + pick(4));
            const CztMarker marker(pick(600), pick(400), 0.0);
            CsgLocator* node =
                nodes.empty() ? nullptr : nodes[static_cast<std::size_t>(pick(int(nodes.size())))];
            // Values 0 to 7 are edits, 8 is undo and 9 falls to the default, redo, each with a
            // chance of one in ten.
            switch (pick(10)) {
            case 0:
                s.kernel.AddLocatorWithMarker(marker, photo, pick(2) == 1);
                break;
            case 1:
                if (node) {
                    s.kernel.AddMarker(marker, photo, node->m_nId);
                }
                break;
            case 2:
                if (node) {
                    s.kernel.MoveMarker(marker, photo, node->m_nId);
                }
                break;
            case 3: {
                CztCollection<CsgLocator*> some;
                // Takes each node with a chance of one in three, so the collection is sometimes
                // empty and DeleteMarkers has to cope with that too.
                for (CsgLocator* n : nodes) {
                    if (pick(3) == 0) {
                        some.Append(n);
                    }
                }
                s.kernel.DeleteMarkers(some);
                break;
            }
            case 4:
                if (node) {
                    // The photo is drawn independently of the node, so the node often has no
                    // marker in it, the case that the table shows for B.
                    s.kernel.DeleteMarkersCore({node}, photo);
                }
                break;
            case 5:
                s.kernel.AddGeometricConstraint(std::make_unique<CztPointConstraint>(1 + pick(5)));
                break;
            case 6:
                if (!constraints.empty()) {
                    s.kernel.DeleteGeometricConstraint(
                        constraints[static_cast<std::size_t>(pick(int(constraints.size())))], pick(2) == 1);
                }
                break;
            case 7: {
                const double at[3] = {0.1 * pick(10), 0.2, 0.3};
                s.kernel.CreateLocatorFromMarker(marker.m_dX, marker.m_dY, photo, at);
                break;
            }
            case 8:
                // Asks for one to three steps without looking at the history, so the request can
                // exceed what is there, above all near the start.
                s.kernel.UndoSteps(1 + pick(3));
                break;
            default:
                s.kernel.RedoSteps(1 + pick(3));
                break;
            }
            // Runs after every single step, so a broken reference is caught at the step that
            // caused it.
            ExpectConsistent(db);
            // Ends the whole test at the first failure, since further random edits on an
            // inconsistent database would only bury the cause.
            if (HasFailure()) {
                return;
            }
        }
        // The entries are dropped without comparison; the log serves here to read the ids of each
        // notification as it is sent.
        log.Take();
    }
}

} // namespace
