// The calibration system of a virtual tour through save and load, and the coordinate-system score
// the calibration kernel gives it before and after.
#include "calibration/kernel/ztCalibrationKernel.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztExportProject.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "docio/ztSidecars.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztPath.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "tests/foundation/ztTestFiles.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlTransform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Vect = CztVect3<double>;

// A main kernel with the calibration kernel attached, the way the application composes them.
struct KernelWithCalibration {
    // The calibration kernel attaches to the main kernel and shares its data server and
    // preferences, so a document loaded through Db() is the one the calibration kernel scores.
    KernelWithCalibration() {
        main.Attach(&main, &server, &preferences);
        calibration.Attach(&main, &server, &preferences);
    }
    CztDatabase& Db() { return *main.GetDatabase(); }

    // The declaration order matters: members are destroyed in reverse, so the calibration kernel
    // goes first, then the main kernel, and the server and preferences they were attached to go
    // last.
    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel main;
    CztCalibrationKernel calibration;
};

// The score with one shot whose camera stands at (2, 3, -10) and looks along +z, taken out again
// afterwards so that the document keeps only its calibration system.
double ScoreSeenFromAShot(KernelWithCalibration& k) {
    auto* shot = new CztShot;
    shot->SetImageSize(1600, 1200);
    shot->ResetCameraFrames(49);
    shot->m_camera.SetPosition(2.0, 3.0, -10.0, -1);
    const std::int32_t id = k.Db().AddShot(shot, false);
    k.calibration.UpdateCurrentShot(CztString(u"tour"));
    const double score = k.calibration.GetScore();
    // RemoveShot gives the shot back instead of freeing it, hence the delete. It has to happen
    // before the caller saves, or the second document would hold a shot the first one lacks.
    delete k.Db().RemoveShot(id, false);
    return score;
}

// A flat copy of a calibration element for comparing two databases. distance stays 0 except for a
// triedron and axis stays -1 except for an edge, so an element that comes back as the other type
// shows up in these fields.
struct Element {
    std::vector<Vect> points;
    std::vector<std::int32_t> ids;
    double distance;
    int axis;
};

std::vector<Element> CalibrationElements(CztDatabase& db) {
    std::vector<Element> elements;
    for (auto it = db.GetCalibElements(); !it.IsDone(); it.Next()) {
        CztCalibElement& e = *it.Current();
        Element out{{}, {}, 0.0, -1};
        for (int i = 0; i < e.GetPoints().GetCount(); ++i) {
            out.points.push_back(e.GetPoint(i));
            // Ids and points run in parallel, so the same index serves both lists.
            out.ids.push_back(e.GetIds().At(i));
        }
        if (auto* triedron = dynamic_cast<CztCalibTriedron*>(&e)) {
            out.distance = triedron->m_dDistance;
        } else if (auto* edge = dynamic_cast<CztCalibEdge*>(&e)) {
            out.axis = edge->m_nAxis;
        }
        elements.push_back(out);
    }
    return elements;
}

class CalibrationSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.IsValid() && m_temp.IsValid());
        ZtSetTempFolder(m_temp.Path());
        ZtInstallSidecarLoaders();
    }
    void TearDown() override {
        // The temporary folder and the sidecar loader are set through free functions and outlive
        // the fixture, so they are reset here; the next test must not find a folder that goes away
        // with m_temp.
        ZtSetTempFolder(CztString());
        ZtSetSidecarLoader(nullptr);
    }

    ZtTestFolder m_files;
    ZtTestFolder m_temp;
};

} // namespace

// Triedron points first, then each edge's pair, one running count over all of them; the triedron's
// distance is that of its first two points.
TEST_F(CalibrationSystemTest, VirtualTourWritesItsCalibrationSystem) {
    CztDatabase database(false);
    database.SetDocumentKind(5);
    auto* triedron = new CztCalibTriedron;
    for (const Vect& p : {Vect{0, 0, 10}, Vect{3, 0, 10}, Vect{0, 4, 10}, Vect{0, 0, 11}}) {
        triedron->AddPoint(p.x, p.y, p.z);
    }
    auto* edge = new CztCalibEdge;
    edge->AddPoint(1, 1, 1);
    edge->AddPoint(2, 2, 2);
    edge->m_nAxis = 2;
    auto* loose = new CztCalibEdge; // no axis read: "a" keeps its default
    loose->AddPoint(5, 5, 5);
    loose->AddPoint(6, 6, 6);
    // An edge goes in ahead of the triedron on purpose: the writer has to put the triedron's
    // points first whatever the database order. The edge then gets locators 4 and 5 and the loose
    // edge 6 and 7.
    database.AddCalibElement(edge, false);
    database.AddCalibElement(triedron, false);
    database.AddCalibElement(loose, false);
    EXPECT_EQ(ZtUnexportedContent(database), "");

    CztmlDocument document;
    ASSERT_NE(document.CreateProject(), nullptr);
    ASSERT_TRUE(exportDatabaseToDocument(database, document, 2, -1, false, false, false));
    ASSERT_EQ(document.GetProject()->GetCalibrationSystemCount(), 1);
    const CztmlCalibrationSystem& system = *document.GetProject()->GetCalibrationSystem(0);
    EXPECT_EQ(system.GetIndex(), 1u);
    EXPECT_EQ(system.GetName(), u"CalibSystem");
    EXPECT_EQ(system.GetL0(), 0u);
    // Four triedron points and two for each of the two edges: 4 + 2 + 2 = 8.
    ASSERT_EQ(system.GetLocatorCount(), 8);
    const char16_t* names[] = {u"Triedron_0", u"Triedron_1", u"Triedron_2", u"Triedron_3",
                               u"Helper_4",   u"Helper_5",   u"Helper_6",   u"Helper_7"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(system.GetLocator(i)->GetIndex(), static_cast<std::uint32_t>(i));
        EXPECT_EQ(system.GetLocator(i)->GetName(), names[i]);
    }
    EXPECT_EQ(system.GetLocator(4)->GetPosition(0)->GetX(), 1.0);
    ASSERT_NE(system.GetReferenceDistance(), nullptr);
    // The first two triedron points are (0, 0, 10) and (3, 0, 10), so the reference distance is 3,
    // between locators 0 and 1.
    EXPECT_EQ(system.GetReferenceDistance()->GetDistance(), 3.0);
    EXPECT_EQ(system.GetReferenceDistance()->GetL2(), 1u);
    ASSERT_EQ(system.GetReferenceAxisCount(), 5);
    // Each row is axis, first locator, second locator. The triedron gives three rows, its points 1
    // to 3 each paired with point 0; the edge with axis 2 gives {2, 4, 5}, and the loose edge is
    // written with axis 0.
    const int axes[][3] = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {2, 4, 5}, {0, 6, 7}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(system.GetReferenceAxis(i)->GetAxis(), axes[i][0]) << i;
        EXPECT_EQ(system.GetReferenceAxis(i)->GetL1(), static_cast<std::uint32_t>(axes[i][1])) << i;
        EXPECT_EQ(system.GetReferenceAxis(i)->GetL2(), static_cast<std::uint32_t>(axes[i][2])) << i;
    }

    // Any other document kind writes no calibration system, so it refuses to lose one.
    database.SetDocumentKind(0);
    EXPECT_EQ(ZtUnexportedContent(database), "the calibration system");
}

TEST_F(CalibrationSystemTest, TriedronAndEdgesSurviveLoadSaveLoad) {
    const CztString first = m_files / CztString(u"first.3dp");
    const CztString second = m_files / CztString(u"second.3dp");
    {
        CztDatabase database(false);
        database.SetDocumentKind(5);
        auto* triedron = new CztCalibTriedron;
        // The triedron as the camera at (2, 3, -10) sees the world axes, slightly turned.
        for (const Vect& p : {Vect{-2, -3, 10}, Vect{-1, -2.9, 10}, Vect{-2.1, -2, 10}, Vect{-2, -3, 11}}) {
            triedron->AddPoint(p.x, p.y, p.z);
        }
        database.AddCalibElement(triedron, false);
        for (int axis : {1, 3}) {
            auto* edge = new CztCalibEdge;
            edge->AddPoint(axis, 0.5, 0.25);
            edge->AddPoint(axis + 1.0, -0.5, 0.125);
            edge->m_nAxis = axis;
            database.AddCalibElement(edge, false);
        }
        ASSERT_TRUE(saveProject(database, first, 2, -1, false, false, nullptr, true));
    }

    KernelWithCalibration before;
    ASSERT_TRUE(loadProjectDocument(before.Db(), first, -1, nullptr));
    EXPECT_EQ(before.Db().GetDocumentKind(), 5);
    const double score = ScoreSeenFromAShot(before);
    // The slight turn of the triedron puts the score strictly between the two bounds. That gives
    // the exact comparison at the end a value that depends on the points, not one that an empty
    // calibration system might give as well.
    EXPECT_GT(score, 50.0);
    EXPECT_LT(score, 100.0);
    ASSERT_TRUE(saveProject(before.Db(), second, 2, -1, false, false, nullptr, true));

    KernelWithCalibration after;
    ASSERT_TRUE(loadProjectDocument(after.Db(), second, -1, nullptr));
    EXPECT_EQ(after.Db().GetDocumentKind(), 5);
    const std::vector<Element> read = CalibrationElements(before.Db());
    const std::vector<Element> reread = CalibrationElements(after.Db());
    ASSERT_EQ(read.size(), 3u);
    ASSERT_EQ(reread.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        // Points and distances are compared exactly, without tolerance: a coordinate such as -2.9
        // must come through the document's text as the same double.
        EXPECT_EQ(reread[i].points, read[i].points);
        EXPECT_EQ(reread[i].ids, read[i].ids);
        EXPECT_EQ(reread[i].distance, read[i].distance);
        EXPECT_EQ(reread[i].axis, read[i].axis);
    }
    EXPECT_EQ(read[0].points.size(), 4u);
    // The loaded triedron's distance is that of its first two points, here from (-2, -3, 10) to
    // (-1, -2.9, 10), about 1.005.
    EXPECT_DOUBLE_EQ(read[0].distance, Vect::Length(read[0].points[0] - read[0].points[1]));
    EXPECT_EQ(read[1].axis, 1);
    EXPECT_EQ(read[2].axis, 3);
    // Equal elements must also mean the same to the kernel, so the reloaded system is scored from
    // the same camera and has to match to the last bit.
    EXPECT_EQ(ScoreSeenFromAShot(after), score);
}
