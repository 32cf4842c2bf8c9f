/*
 * Checks how the locator kernel answers and accepts property values addressed by numeric id, where
 * the result depends on what is selected. DataScene fills a database with locators, markers and
 * constraints; a test then selects some of them and sends a CztDataControl through GetValue or
 * SetValue. Replies come back in the same request object, and Read flattens them into a Reply that
 * can be compared and printed. Selection, current photo and pending values live in the kernel and
 * carry over from one request to the next, so the order of calls within a scene matters, and table
 * cases build a fresh scene each.
 */
#include "markers/kernel/ztLocatorKernel.h"

#include "database/elements/ztGeometricConstraint.h"
#include "foundation/ztDataControl.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace locatortest;

// Locators A (markers in photos 2 and 3, the one in photo 2 with a direction), B (photos 1 and 2)
// of the same mean residual 2, C of mean residual 5, a node without point record, and one
// constraint of each kind.
struct DataScene : LocatorFixture {
    // The locators come first because Marker looks up markers that AddLocator has created. The
    // residuals are picked for their means: A has 1.0 and 3.0, so 2; B has 2.0 and 2.0, so also 2;
    // C has 5.0 alone. A and B can thus show a common value, while A and C cannot.
    DataScene() {
        CztDatabase& db = kernel.Database();
        a = AddLocator({0.4, 0.3, 0.9}, {2, 3});
        b = AddLocator({0.1, 0.1, 0.1}, {1, 2});
        c = AddLocator({0.2, 0.1, 0.1}, {1});
        bare = kernel.AddEntity(new CsgLocator(&db), false, true, -1);
        // Replaces the whole marker: x 101.5, y 202.5, third coordinate 0.25 and residual 1.0, the
        // numbers the photo list test reads back one by one.
        Marker(2, a) = CztMarker(101.5, 202.5, 0.25, 1.0);
        Marker(3, a).m_dResidual = 3.0;
        Marker(1, b).m_dResidual = 2.0;
        Marker(2, b).m_dResidual = 2.0;
        Marker(1, c).m_dResidual = 5.0;
        Node(a)->m_sName = CztString("node A");
        Node(b)->m_sName = CztString("node B");

        // The number given to CztPointConstraint is its kind, which decides the label and which
        // coordinate rows are shown: 4 is a survey point, 5 a distance, 3 a shared axis and 1 a
        // right angle.
        survey = Add(new CztPointConstraint(4), "survey");
        Point(survey)->SetPoint(1, 2, 3);
        Point(survey)->AddLocatorId(a);
        distance = Add(new CztPointConstraint(5), "distance");
        Point(distance)->SetDistance(2.5);
        Point(distance)->AddLocatorId(a);
        Point(distance)->AddLocatorId(b);
        shareY = Add(new CztPointConstraint(3), "share y");
        Point(shareY)->SetAxisPlane(2, 0.0);
        shareOdd = Add(new CztPointConstraint(3), "share odd");
        // Axis 4 lies outside the 1 to 3 that stand for X, Y and Z, so this constraint exercises
        // the "UNDEF" label and the fallback value 0.
        Point(shareOdd)->SetAxisPlane(4, 0.0);
        rightAngle = Add(new CztPointConstraint(1), "right angle");
        Point(rightAngle)->SetValue(90.0);
        auto* camera = new CztCameraConstraint;
        camera->m_nCameraId = ShotId(1);
        camera->SetPosition(4, 5, 6);
        camera->SetUpVector(0, 0, 1);
        cameraConstraint = Add(camera, "camera");
        auto* lost = new CztCameraConstraint;
        // No photo has this id, so asking for the constraint's photo name has to give the text for
        // an invalid shot.
        lost->m_nCameraId = ShotId(9);
        lostCamera = Add(lost, "lost");
    }

    // Dereferences the lookup without a check, so the locator must already have a marker in that
    // photo.
    CztMarker& Marker(int serial, std::int32_t node) { return *kernel.FindMarker(ShotId(serial), node); }
    std::int32_t Add(CztGeometricConstraint* constraint, const char* name) {
        constraint->m_sName = CztString(name);
        return kernel.Database().AddGeometricConstraint(constraint, false);
    }
    // Gives null for a camera constraint, because the cast fails; use it only with the ids of
    // point constraints.
    CztPointConstraint* Point(std::int32_t id) {
        return dynamic_cast<CztPointConstraint*>(kernel.Database().GetGeometricConstraint(id));
    }
    // The selection, newest last, of entities and constraints alike.
    void Select(const std::vector<std::int32_t>& ids) {
        // Adds to the selection without clearing it. A test that switches from one constraint to
        // another must call ClearSelection first, or both stay selected and count as a multiple
        // selection.
        for (const std::int32_t id : ids) {
            kernel.Database().AddToSelection(id);
        }
    }
    // The kernel writes its answer into the request itself, which is then returned by value. The
    // qualified call runs CztLocatorKernel's own GetValue without virtual dispatch, so an override
    // in a derived kernel cannot answer instead. The param stays -1 except for the marker
    // coordinate, where it picks the component.
    CztDataControl Get(int id, int param = -1) {
        CztDataControl request;
        request.Init(id, -1, param, -1);
        kernel.CztLocatorKernel::GetValue(request);
        return request;
    }
    // Sends a number the way a widget would, again straight to CztLocatorKernel's own SetValue.
    void SetDouble(int id, double value) {
        CztDataControl request;
        request.Init(id, -1, -1, -1);
        request.SetDouble(value);
        kernel.CztLocatorKernel::SetValue(request);
    }

    std::int32_t a, b, c, bare;
    std::int32_t survey, distance, shareY, shareOdd, rightAngle, cameraConstraint, lostCamera;
};

// Turns the named values of a list reply into plain pairs of key and UTF-8 text, in the order the
// reply holds them, so that a test can compare contents and order at once.
std::vector<std::pair<int, std::string>> Entries(const CztDataControl& reply) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [key, value] : reply.GetNamedValues()) {
        out.emplace_back(key, value->GetText().ToUtf8());
    }
    return out;
}

// What a reply says, in one comparable form: answered, visible, enabled, checked, and the value.
struct Reply {
    bool answered;
    bool visible;
    bool enabled;
    bool checked;
    std::string value; // "" none, "d:<x>", "t:<text>", "b:<0|1>", "p:<n>", "n:<count>"
    // Compares all five members, which lets a table row state the complete reply in one
    // expectation.
    bool operator==(const Reply&) const = default;
};

// Lets the test framework print both replies in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << "{answered " << r.answered << ", visible " << r.visible << ", enabled " << r.enabled
              << ", checked " << r.checked << ", " << r.value << "}";
}

// The first kind of value found wins, in the order double, text, bool, pointer, named values; a
// reply with none of them gives an empty string. Numbers go through std::to_string and so have six
// decimals: 2.5 becomes "d:2.500000". Lists are reduced to their size, and Entries is there for
// their contents.
Reply Read(const CztDataControl& r) {
    std::string value;
    if (r.HasDouble()) {
        value = "d:" + std::to_string(r.GetDouble());
    } else if (r.HasText()) {
        value = "t:" + r.GetText().ToUtf8();
    } else if (r.HasBool()) {
        value = "b:" + std::to_string(int(r.GetBool()));
    } else if (r.HasPointer()) {
        // Pointer fields also carry plain integers such as photo ids, so the value is printed as a
        // signed number; no current photo shows as "p:-1".
        value = "p:" + std::to_string(reinterpret_cast<std::intptr_t>(r.GetPointer()));
    } else if ((r.GetSetFlags() & CztDataControl::kSetNamedValues) != 0) {
        value = "n:" + std::to_string(r.GetNamedValues().size());
    }
    // The control stores "unhandled", while Reply stores "answered", hence the negation.
    return {!r.GetUnhandled(), r.GetVisible(), r.GetEnabled(), r.GetChecked(), value};
}

TEST(LocatorKernelData, RegistersExactlyItsDataIds) {
    LocatorFixture f;
    std::set<int> expected;
    // Both ends are included, which makes 22 ids, 21000003 to 21000024.
    for (int id = 21000003; id <= 21000024; ++id) {
        expected.insert(id);
    }
    std::set<int> ours;
    for (const int id : f.server.registered) {
        // Keeps only the ids of the 21000000 block, so registrations under other numbers do not
        // disturb the comparison.
        if (id >= 21000000 && id < 22000000) {
            ours.insert(id);
        }
    }
    EXPECT_EQ(ours, expected);
}

TEST(LocatorKernelData, Replies) {
    struct Case {
        const char* name;
        // A function rather than a list of ids, because the ids exist only once the case's own
        // DataScene has been built.
        std::function<std::vector<std::int32_t>(DataScene&)> selection;
        int id;
        int param;
        Reply expected;
    };
    using S = DataScene;
    // With nothing selected, the constraint rows answer from the kernel's pending values, which
    // start at false, 0 and a null pointer.
    const auto none = [](S&) {
        return std::vector<std::int32_t>{};
    };
    const auto onlyA = [](S& s) {
        return std::vector<std::int32_t>{s.a};
    };
    const Case cases[] = {
        // No current photo yet: the coordinates and residual of the marker stay unanswered.
        {"coordinate without current photo", onlyA, 21000003, 0, {false, true, true, false, ""}},
        {"mean residual", onlyA, 21000004, -1, {true, true, true, true, "d:2.000000"}},
        {"mean residual without point",
         [](S& s) { return std::vector{s.bare}; },
         21000004,
         -1,
         {false, true, false, false, ""}},
        {"shared mean residual",
         [](S& s) {
             // Both means are 2, so several selected locators still give one answer.
             return std::vector{s.a, s.b};
         },
         21000004,
         -1,
         {true, true, true, true, "d:2.000000"}},
        {"differing mean residuals",
         [](S& s) {
             // The means are 2 and 5. Without a common value the row is left unanswered and
             // hidden.
             return std::vector{s.a, s.c};
         },
         21000004,
         -1,
         {false, false, true, false, ""}},
        {"current photo", onlyA, 21000006, -1, {true, true, true, false, "p:-1"}},
        {"reconstructed", onlyA, 21000008, -1, {true, true, true, false, "b:0"}},
        {"several selected hide the rows",
         [](S& s) {
             // The same pair shares a mean residual, but this row describes a single locator and
             // is hidden as soon as two are selected.
             return std::vector{s.a, s.b};
         },
         21000008,
         -1,
         {false, false, true, false, ""}},
        {"pending flag", none, 21000009, -1, {true, true, true, false, "b:0"}},
        {"pending pointer", none, 21000010, -1, {true, true, true, false, "p:0"}},
        {"axis names", none, 21000011, -1, {true, true, true, false, "n:3"}},
        {"pending value", none, 21000012, -1, {true, true, true, false, "d:0.000000"}},
        {"constraint name",
         [](S& s) { return std::vector{s.distance}; },
         21000013,
         -1,
         {true, true, true, false, "t:distance"}},
        {"label",
         [](S& s) { return std::vector{s.survey}; },
         21000014,
         -1,
         {true, true, true, false, "t:Survey (X,Y,Z)"}},
        {"label of an odd axis",
         [](S& s) { return std::vector{s.shareOdd}; },
         21000014,
         -1,
         {true, true, true, false, "t:UNDEF"}},
        {"labels of one kind",
         [](S& s) {
             // Both are of kind 3, so the row is answered although their own labels differ. The
             // label comes from the one selected last, here shareY; the other would give "UNDEF".
             return std::vector{s.shareOdd, s.shareY};
         },
         21000014,
         -1,
         {true, true, true, false, "t:Share Y"}},
        {"labels of different kinds",
         [](S& s) {
             // Kinds 4 and 5 have no label in common, so the row disappears.
             return std::vector{s.survey, s.distance};
         },
         21000014,
         -1,
         {false, false, true, false, ""}},
        {"camera photo",
         [](S& s) { return std::vector{s.cameraConstraint}; },
         21000015,
         -1,
         {true, true, true, true, "t:photo1"}},
        {"camera photo missing",
         [](S& s) { return std::vector{s.lostCamera}; },
         21000015,
         -1,
         {true, true, true, true, "t:NOT A VALID SHOT"}},
        {"survey Y",
         [](S& s) { return std::vector{s.survey}; },
         21000017,
         -1,
         {true, true, true, false, "d:2.000000"}},
        {"distance X",
         [](S& s) { return std::vector{s.distance}; },
         21000016,
         -1,
         {true, true, true, false, "d:2.500000"}},
        {"distance Y",
         [](S& s) { return std::vector{s.distance}; },
         21000017,
         -1,
         {true, false, true, false, "d:0.000000"}},
        {"shared axis Y",
         [](S& s) { return std::vector{s.shareY}; },
         21000017,
         -1,
         {true, false, false, false, "d:1.000000"}},
        {"shared odd axis",
         [](S& s) { return std::vector{s.shareOdd}; },
         21000018,
         -1,
         {true, false, false, false, "d:0.000000"}},
        {"right angle X",
         [](S& s) { return std::vector{s.rightAngle}; },
         21000016,
         -1,
         {true, false, false, false, "d:90.000000"}},
        {"camera position Z",
         [](S& s) { return std::vector{s.cameraConstraint}; },
         21000018,
         -1,
         {true, true, true, false, "d:6.000000"}},
        {"camera up Z",
         [](S& s) { return std::vector{s.cameraConstraint}; },
         21000021,
         -1,
         {true, true, true, false, "d:1.000000"}},
        {"pending Z", none, 21000018, -1, {true, true, true, false, "d:0.000000"}},
        {"constraint pointer",
         [](S& s) { return std::vector{s.survey}; },
         21000022,
         -1,
         {true, true, true, false, "p:0"}},
        {"constraint locators",
         [](S& s) { return std::vector{s.distance}; },
         21000023,
         -1,
         {true, true, true, false, "n:2"}},
        {"constraint locators of several",
         [](S& s) {
             // The list of locators belongs to one constraint, so a second selected constraint
             // hides it.
             return std::vector{s.distance, s.survey};
         },
         21000023,
         -1,
         {false, false, true, false, ""}},
        {"photo residual",
         [](S&) { return std::vector{ShotId(2)}; },
         21000024,
         -1,
         {true, true, true, false, "d:0.000000"}},
        {"unanswered id inside the range",
         [](S& s) {
             // The id lies just below the first registered one. It gets no value but is still
             // hidden for a multiple selection, unlike 21000001, whose visibility is left alone as
             // the last test shows.
             return std::vector{s.a, s.b};
         },
         21000002,
         -1,
         {false, false, true, false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps selections, pending values and the current photo of one
        // case out of the next.
        DataScene s;
        s.Select(c.selection(s));
        EXPECT_EQ(Read(s.Get(c.id, c.param)), c.expected);
    }
}

TEST(LocatorKernelData, TheLocatorsOfAConstraintAndTheResidualOfAPhoto) {
    DataScene s;
    s.Select({s.distance});
    const std::vector<std::pair<int, std::string>> names{{0, "node A"}, {1, "node B"}};
    // The keys count from 0 in the order in which AddLocatorId was called, and the texts are the
    // node names.
    EXPECT_EQ(Entries(s.Get(21000023)), names);

    // Reconstructed locators only; a panorama document hides the row.
    s.Node(s.a)->GetPointRecord()->m_nKind = 1;
    // Kinds 1 and 3 both count as reconstructed. In photo 2 the residuals are 1.0 for a and 2.0
    // for b, so the mean is 1.5. Without these two changes the same request gives 0, as the "photo
    // residual" case shows.
    s.Node(s.b)->GetPointRecord()->m_nKind = 3;
    s.kernel.Database().Select(ShotId(2));
    EXPECT_DOUBLE_EQ(s.Get(21000024).GetDouble(), 1.5);
    s.kernel.Database().SetDocumentKind(5);
    EXPECT_EQ(Read(s.Get(21000024)), (Reply{false, false, true, false, ""}));
}

// Reading the list has a side effect: it makes the first listed photo the current one. The
// coordinate and residual rows depend on that, so the list has to be read before them; without a
// current photo they stay unanswered.
TEST(LocatorKernelData, ReadingThePhotoListShowsTheFirstPhotosMarker) {
    DataScene s;
    s.Select({s.a});
    const CztDataControl list = s.Get(21000007);
    // Only the photos in which the selected locator has a marker are listed, keyed by photo id.
    const std::vector<std::pair<int, std::string>> photos{{ShotId(2), "photo2"}, {ShotId(3), "photo3"}};
    EXPECT_EQ(Entries(list), photos);
    EXPECT_EQ(s.kernel.GetCurrentPhoto(), ShotId(2));

    struct Case {
        int param;
        Reply expected;
    };
    // A read-only reply, x, y and the direction's third coordinate.
    for (const Case& c : {Case{0, {true, true, true, true, "d:101.500000"}},
                          Case{1, {true, true, true, true, "d:202.500000"}},
                          Case{2, {true, true, true, true, "d:0.250000"}}}) {
        EXPECT_EQ(Read(s.Get(21000003, c.param)), c.expected) << c.param;
    }
    // The residual of the marker in photo 2 alone, not the locator's mean of 2.
    EXPECT_EQ(Read(s.Get(21000005)), (Reply{true, true, true, true, "d:1.000000"}));

    // Photo 3's marker has no direction: its third coordinate is hidden.
    CztDataControl choose;
    // Choosing a photo is a write whose pointer field holds the photo id as an integer, not an
    // address.
    choose.Init(21000006, -1, -1, -1);
    choose.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(ShotId(3))));
    // Drops the refreshes recorded so far, so the next check sees exactly the two caused by the
    // choice.
    s.server.refreshed.clear();
    s.kernel.CztLocatorKernel::SetValue(choose);
    EXPECT_EQ(s.server.refreshed, (std::vector<std::pair<int, int>>{{21000003, 31}, {21000005, 31}}));
    EXPECT_EQ(Read(s.Get(21000003, 2)).visible, false);
    EXPECT_EQ(Read(s.Get(21000005)), (Reply{true, true, true, true, "d:3.000000"}));
}

TEST(LocatorKernelData, Writes) {
    // The distance never goes to 0 or below, and the widget is told to show what was stored.
    struct Case {
        int id;
        double value;
        double stored;
        bool refreshed;
    };
    // A value of 0 or less is replaced by 1e-10 and the distance row is refreshed, while 3.0 is
    // stored as given and needs no refresh. The last case writes through 21000021, which belongs
    // to the camera's up vector, and still sets the distance: with a distance selected, that id
    // leads to the same single number.
    for (const Case& c : {Case{21000016, -5.0, 1e-10, true}, Case{21000016, 0.0, 1e-10, true},
                          Case{21000016, 3.0, 3.0, false}, Case{21000021, 4.0, 4.0, false}}) {
        DataScene s;
        s.Select({s.distance});
        s.SetDouble(c.id, c.value);
        EXPECT_EQ(s.Point(s.distance)->GetDistance(), c.stored) << c.value;
        // Tests for an empty list before looking at the last entry, since back() on an empty
        // vector is undefined.
        const bool refreshed = !s.server.refreshed.empty() && s.server.refreshed.back().first == 21000016;
        EXPECT_EQ(refreshed, c.refreshed) << c.value;
    }

    DataScene s;
    s.Select({s.survey});
    s.SetDouble(21000017, 9.0);
    EXPECT_EQ(s.Point(s.survey)->GetPoint().y, 9.0);
    // Select only adds, so the survey point has to leave the selection before the camera
    // constraint is edited alone.
    s.kernel.Database().ClearSelection(kKindGeometricConstraint);
    s.Select({s.cameraConstraint});
    // For a camera, 21000016 is the x of the position and 21000020 the y of the up vector. The two
    // vectors have separate rows, so neither write may disturb the other.
    s.SetDouble(21000016, 7.0);
    s.SetDouble(21000020, -1.0);
    auto* camera =
        dynamic_cast<CztCameraConstraint*>(s.kernel.Database().GetGeometricConstraint(s.cameraConstraint));
    EXPECT_EQ(camera->GetPosition().x, 7.0);
    EXPECT_EQ(camera->GetUpVector().y, -1.0);
    // Shared coordinates and right angles store what is written as the pending values.
    s.kernel.Database().ClearSelection(kKindGeometricConstraint);
    // The written 8.0 must not change the constraint, whose axis stays 2. It shows up once nothing
    // is selected, when the same row reads the pending value.
    s.Select({s.shareY});
    s.SetDouble(21000018, 8.0);
    EXPECT_EQ(s.Point(s.shareY)->GetAxis(), 2);
    s.kernel.Database().ClearSelection(kKindGeometricConstraint);
    EXPECT_EQ(s.Get(21000018).GetDouble(), 8.0);

    // The pending values round-trip.
    s.SetDouble(21000012, 2.5);
    EXPECT_EQ(s.Get(21000012).GetDouble(), 2.5);
    CztDataControl flag;
    flag.Init(21000009, -1, -1, -1);
    flag.SetBool(true);
    s.kernel.CztLocatorKernel::SetValue(flag);
    EXPECT_TRUE(s.Get(21000009).GetBool());

    // The reconstructed flag of the selected locator.
    s.Select({s.a});
    CztDataControl state;
    state.Init(21000008, -1, -1, -1);
    state.SetBool(true);
    s.kernel.CztLocatorKernel::SetValue(state);
    // Setting the flag turns the record into kind 3; before that, the same row answers false for
    // this locator.
    EXPECT_EQ(s.Node(s.a)->GetPointRecord()->m_nKind, 3);
}

// One write renames both selected constraints but leaves two undo steps, so undoing the rename
// completely takes UndoSteps(2).
TEST(LocatorKernelData, RenamingConstraintsIsOneUndoableStepPerConstraint) {
    DataScene s;
    s.Select({s.survey, s.distance});
    CztDataControl name;
    name.Init(21000013, -1, -1, -1);
    name.SetText(CztString("fixed"));
    s.kernel.CztLocatorKernel::SetValue(name);
    // The document keeps names unique: the second becomes a variant of the first.
    EXPECT_EQ(s.kernel.Database().GetGeometricConstraint(s.distance)->m_sName.ToUtf8(), "fixed");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the form of the unique suffix open.
    EXPECT_EQ(s.kernel.Database().GetGeometricConstraint(s.survey)->m_sName.ToUtf8().rfind("fixed", 0), 0u);
    EXPECT_EQ(s.kernel.GetUndoCount(), 2);
    s.kernel.UndoSteps(2);
    EXPECT_EQ(s.kernel.Database().GetGeometricConstraint(s.survey)->m_sName.ToUtf8(), "survey");

    // With exactly one entity selected the name belongs to it, not to the constraints.
    s.Select({s.a});
    // The request still carries "fixed", and the constraints have not been deselected by the test.
    // The survey point must keep its name nevertheless.
    s.kernel.CztLocatorKernel::SetValue(name);
    EXPECT_EQ(s.kernel.Database().GetGeometricConstraint(s.survey)->m_sName.ToUtf8(), "survey");
}

TEST(LocatorKernelData, IdsOutsideTheRangeGetNoAnswer) {
    DataScene s;
    s.Select({s.a, s.b});
    // One id below the range, one above it and one from a different block. Two locators are
    // selected because that would hide a row inside the range, so an untouched visibility shows
    // that the kernel ignored the id.
    for (const int id : {21000001, 21000026, 15000635}) {
        const CztDataControl reply = s.Get(id);
        EXPECT_TRUE(reply.GetUnhandled()) << id;
        EXPECT_FALSE(reply.HasVisible()) << id;
        CztDataControl write;
        write.Init(id, -1, -1, -1);
        // A negative number would be corrected and answered with a refresh on the distance row;
        // here it must cause no refresh.
        write.SetDouble(-5.0);
        s.kernel.CztLocatorKernel::SetValue(write);
    }
    EXPECT_TRUE(s.server.refreshed.empty());
}

} // namespace
