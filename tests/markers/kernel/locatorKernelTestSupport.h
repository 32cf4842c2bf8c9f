/*
 * Builds a small in-memory document on which the locator kernel can run: one object joins the
 * three kernels, and fakes stand in for the scene, the scene edits and the calibration that it
 * calls out to. LocatorFixture wires these together, first attaching the kernels to the recording
 * server and the preferences, then handing over the fakes, then filling the database with photos.
 * The fakes keep a reference to that kernel, and the edit and calibration fakes run their actions
 * through its DoAction. Tests read the outcome from the database, the fakes' counters, the
 * server's records and the notification log.
 */
#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztAction.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "markers/kernel/ztLocatorKernelLinks.h"
#include "matching/ztMarkerTriangulation.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTransformValue.h"
#include "tests/support/scene/ztSceneRenderer.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace locatortest {

using ztscene::V2;
using ztscene::V3;

// The document object's composition: the main kernel with the scene-graph and locator kernels as
// parts, sharing one action handler, so that every action finds its kernel from the stamped one.
class DocumentKernel : public CztKernel, public CsgKernel, public CztLocatorKernel {
public:
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
    CztLocatorKernel& Locators() { return *this; }
};

// A data server that keeps every refresh request and the data ids registered.
class RefreshServer : public CztDataServer {
public:
    // Recorded before the base class handles it, so a request that the base makes in turn would
    // stand after this one. Repeated requests stay as separate entries, unlike the ids in
    // registered, which is a set.
    void RefreshWidgets(int id, int flags) override {
        refreshed.emplace_back(id, flags);
        CztDataServer::RefreshWidgets(id, flags);
    }
    void RegisterData(int id, CztDataServerPart* part) override {
        registered.insert(id);
        CztDataServer::RegisterData(id, part);
    }
    std::vector<std::pair<int, int>> refreshed;
    std::set<int> registered;
};

// The renderer's scene over the database's entity selection.
class FakeScene : public CsgScene_Itf {
public:
    explicit FakeScene(DocumentKernel& kernel) : m_kernel(kernel) {}
    int GetSelectionMode() const override { return 16; }
    // Appends in the database's iteration order and leaves whatever the collection already holds.
    void CollectSelectedEntities(CztCollection<CztEntity*>& nodes) override {
        for (auto it = m_kernel.Database().GetEntities(); !it.IsDone(); it.Next()) {
            if (it.Current()->IsSelected()) {
                nodes.Append(it.Current());
            }
        }
    }
    // Adds to the current selection without clearing it first; the flag is ignored here and in
    // DeselectEntities.
    void SelectEntities(const CztCollection<CztEntity*>& nodes, bool) override {
        for (CztEntity* node : nodes) {
            m_kernel.Database().AddToSelection(node->m_nId);
        }
    }
    void DeselectEntities(const CztCollection<CztEntity*>& nodes, bool) override {
        for (CztEntity* node : nodes) {
            m_kernel.Database().Deselect(node->m_nId);
        }
    }

private:
    DocumentKernel& m_kernel;
};

// Moves a node, undoably, as the scene-graph kernel's global transform will; by id, so that it
// never reaches a node that an undone add has taken out.
class FakeTransformAction : public CztAction {
public:
    FakeTransformAction(CztDatabase& database, std::int32_t id, const V3& translation)
        : m_database(database), m_nId(id), m_new(translation) {}
    const char* GetClassName() const override { return "FakeTransformAction"; }
    CztString GetLabel() const override { return CztString("Transform"); }
    // The old translation is read when the action runs, not when it is made, so moves queued on
    // the same node each undo to the place they started from. Redo leaves m_old alone, since it
    // still holds the value from the first run.
    void Do() override {
        if (auto* node = Node()) {
            m_old = node->GetTransform().GetTranslation();
            node->GetTransform().SetTranslation(m_new);
        }
    }
    void Undo() override {
        if (auto* node = Node()) {
            node->GetTransform().SetTranslation(m_old);
        }
    }
    void Redo() override {
        if (auto* node = Node()) {
            node->GetTransform().SetTranslation(m_new);
        }
    }

private:
    // Looks the node up afresh for every step. The result is null when the id is gone or names an
    // entity without a transform, and Do, Undo and Redo then do nothing.
    CsgTransformed* Node() { return dynamic_cast<CsgTransformed*>(m_database.GetEntity(m_nId)); }

    CztDatabase& m_database;
    std::int32_t m_nId;
    V3 m_old;
    V3 m_new;
};

// Turns a global transform into an undoable action, taking just the translation from the value;
// any other part of it is dropped.
class FakeSceneEdits : public CztLocatorSceneEdits_Itf {
public:
    explicit FakeSceneEdits(DocumentKernel& kernel) : m_kernel(kernel) {}
    void GlobalTransform(CsgTransformed* node, const CsgTransformValue& value) override {
        m_kernel.Locators().DoAction(
            new FakeTransformAction(m_kernel.Database(), node->m_nId, value.GetTranslation()), false);
    }

private:
    DocumentKernel& m_kernel;
};

// Overrides neither Do nor Undo: it is there to leave a "Calibrate" entry in the history, under
// the class name that it reports.
class FakeCalibrateAction : public CztAction {
public:
    const char* GetClassName() const override { return "CztCalibrateAction"; }
    CztString GetLabel() const override { return CztString("Calibrate"); }
};

// The calibration kernel's part that the locator kernel uses: the triangulation from the markers
// in calibrated photos (pinhole records of the first frame), an incremental calibration that only
// records its action, and the busy flag.
class FakeCalibration : public CztLocatorCalibration_Itf {
public:
    explicit FakeCalibration(DocumentKernel& kernel) : m_kernel(kernel) {}

    // Gathers one camera and one image point per usable marker of the point, then solves for the
    // position. The position is written on success alone, so the caller's array is untouched when
    // the result is false.
    bool TriangulateMarker(double position[3], std::int32_t pointId, CztDatabase& database) override {
        ++triangulations;
        // Starts true and stays false once a call arrives while busy is off. With no call at all
        // it is still true, so it says something only together with a triangulations count above
        // zero.
        busyWhileTriangulating = busyWhileTriangulating && busy;
        std::vector<CztCamParam> cameras;
        std::map<int, V2> points;
        std::set<int> indices;
        CztCombinationIterator it;
        database.GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, pointId);
        for (; it.IsValid(); it.Next()) {
            // Key 2 is the photo and key 3 the point, the same order in which
            // LocatorFixture::AddLocator writes them.
            CztShot* shot = database.GetShot(it.GetKeys()[2]);
            CztCamParam camera;
            // A marker counts only if its photo exists, has camera parameters and is calibrated,
            // so markers in the fixture's photo 4 add nothing.
            if (!shot || !shot->m_camera.GetFrameParams(camera, -1) || !camera.calibrated) {
                continue;
            }
            // The index is the place in cameras, not the photo's number, so skipped photos leave
            // no gap. Markers met in photos 1, 4 and 3 give index 0 for photo 1 and index 1 for
            // photo 3.
            const int k = static_cast<int>(cameras.size());
            cameras.push_back(camera);
            points[k] = it.GetRecord()->GetPosition();
            indices.insert(k);
        }
        V3 X;
        // One ray fixes no point in space, so a locator seen in a single calibrated photo fails
        // here before the solver is called.
        if (cameras.size() < 2 || !TriangulateMarkerLinear(cameras, points, indices, X)) {
            return false;
        }
        position[0] = X.x;
        position[1] = X.y;
        position[2] = X.z;
        return true;
    }
    void CalibrateIncremental() override {
        ++calibrations;
        m_kernel.Locators().DoAction(new FakeCalibrateAction, false);
    }
    void SetBusy(bool b) override { busy = b; }

    int triangulations = 0;
    int calibrations = 0;
    bool busy = false;
    bool busyWhileTriangulating = true;

private:
    DocumentKernel& m_kernel;
};

// Every notification of the scene graph and of the constraints as (type, code, ids).
class NotificationLog : public CztSubscriber {
public:
    using Entry = std::tuple<int, int, std::vector<std::int32_t>>;

    // Subscribing happens on construction, so a log made after the fixture holds nothing of the
    // fixture's own set-up.
    NotificationLog() {
        SubscribeAll(kSceneGraphNotification);
        SubscribeAll(CztAddPointConstraintNotifier::kType);
    }
    // The ids come from whichever of the two notifier kinds matches; a notification of neither
    // kind is still logged, with an empty list.
    void OnNotify(CztNotifier& n) override {
        std::vector<std::int32_t> ids;
        if (auto* set = dynamic_cast<CsgIdSetNotifier*>(&n)) {
            ids.assign(set->GetIds().begin(), set->GetIds().end());
        } else if (auto* constraint = dynamic_cast<CztGeometricConstraintNotifier*>(&n)) {
            ids.push_back(constraint->GetId());
        }
        seen.emplace_back(n.GetTypeId(), n.GetSubId(), ids);
    }
    // Swapping empties the log, so successive calls return just what arrived since the one before.
    std::vector<Entry> Take() {
        std::vector<Entry> out;
        out.swap(seen);
        return out;
    }

    std::vector<Entry> seen;
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;

inline std::int32_t ShotId(int serial) { return ZtMakeElementId(kKindShot, serial); }

// The attached document kernel with its links and, unless a test brings its own photos, a scene of
// calibrated pinhole photos 1 to 3 looking at the origin from three sides and an uncalibrated photo 4.
struct LocatorFixture {
    explicit LocatorFixture(bool withPhotos = true) {
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        kernel.CsgKernel::Attach(&kernel, &server, &preferences);
        kernel.CztLocatorKernel::Attach(&kernel, &server, &preferences);
        kernel.SetScene(&scene);
        kernel.SetSceneGraphKernel(&kernel);
        kernel.SetCalibrationKernel(&calibration);
        kernel.SetSceneEdits(&edits);
        // Switched off so that an edit brings no calibration with it by default; a test that wants
        // it sets the flag again after construction.
        preferences.m_bProgressiveCalibration = false;
        // Without photos the cameras map stays empty too, so Project and AddLocator with photos
        // can't be used until the test fills it.
        if (!withPhotos) {
            return;
        }
        const V3 centres[] = {{-3, -6, 2}, {3, -6, 1}, {0, -7, 4}, {1, -6, 0.5}};
        for (int serial = 1; serial <= 4; ++serial) {
            CztCamParam camera = ztscene::LookAt(centres[serial - 1], {0, 0, 0.5}, 33, 800, kWidth, kHeight);
            // Photo 4 has a complete camera and differs only in this flag: markers can be
            // projected into it, yet TriangulateMarker passes it over.
            camera.calibrated = serial != 4;
            auto* shot = new CztShot;
            shot->m_sName = CztString("photo" + std::to_string(serial));
            shot->m_camera.Insert(0, camera);
            kernel.Database().AddShotWithId(shot, ShotId(serial), false);
            // Project works from this copy, so later changes to the shots in the database don't
            // shift the expected pixels.
            cameras[serial] = camera;
        }
    }

    // The serial must be in cameras, as at() throws std::out_of_range for an unknown one.
    V2 Project(int serial, const V3& X) const {
        V2 pixel;
        cameras.at(serial).ProjectPoint(X, pixel);
        return pixel;
    }

    // A point record of the state, placed at the position, with its node; markers at the exact
    // projections in the given photos. Returns the node's entity id.
    std::int32_t AddLocator(const V3& X, const std::vector<int>& photos, int state = 2,
                            const V3* placed = nullptr) {
        CztDatabase& db = kernel.Database();
        auto* point = new CztLocator;
        point->m_nKind = state;
        // With placed given, the record and the node stand there while the markers below still
        // come from X. Triangulating the markers then leads back to X, which lets a test tell a
        // recomputed position from the initial one.
        const V3 at = placed ? *placed : X;
        point->m_bHasPosition = true;
        point->m_dPosition[0] = at.x;
        point->m_dPosition[1] = at.y;
        point->m_dPosition[2] = at.z;
        // The record goes in first because the node needs the id that the database gives it.
        const std::int32_t pointId = db.AddLocator(point, false);
        auto* node = new CsgLocator(&db);
        node->SetPointId(pointId);
        node->GetTransform().SetTranslation(at);
        const std::int32_t id = kernel.AddEntity(node, false, true, -1);
        for (const int serial : photos) {
            const V2 p = Project(serial, X);
            db.GetMarkerDatabase().Add(CztMarker(p.x, p.y, 0.0),
                                       {CztMarkerDatabase::kPlaneCode, 0, ShotId(serial), pointId});
        }
        return id;
    }

    CsgLocator* Node(std::int32_t id) { return dynamic_cast<CsgLocator*>(kernel.Database().GetEntity(id)); }
    // The id must belong to a locator still in the database, because Node gives null for anything
    // else.
    V3 Translation(std::int32_t id) { return Node(id)->GetTransform().GetTranslation(); }
    std::vector<std::string> UndoLabels() {
        std::vector<CztString> labels;
        kernel.GetActionManager().GetUndoLabels(labels, -1);
        std::vector<std::string> out;
        for (const CztString& label : labels) {
            out.push_back(label.ToUtf8());
        }
        return out;
    }

    // The order of these members matters. The server and the preferences precede the kernel that
    // is attached to them, and the fakes follow the kernel whose reference they take, so
    // destruction in reverse order removes the fakes first and the server last.
    RefreshServer server;
    CztSaverPreferences preferences;
    DocumentKernel kernel;
    FakeScene scene{kernel};
    FakeCalibration calibration{kernel};
    FakeSceneEdits edits{kernel};
    std::map<int, CztCamParam> cameras;
};

} // namespace locatortest
