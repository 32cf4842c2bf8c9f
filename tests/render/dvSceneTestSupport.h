/*
 * Lets a test run a real scene on a real kernel and database while the views, tools and modelling
 * behind it are simple fakes. The fakes answer the scene's queries from public fields that a test
 * sets, and record the calls they receive in other public fields. The fixture connects everything
 * in its constructor, and its helpers put points, locator nodes and shots straight into the
 * kernel's database, which the modelling fake also changes.
 */
#pragma once

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "export/animation/ztAnimationKernel.h"
#include "preferences/ztPreferences.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "tests/database/kernelTestSupport.h"

#include <memory>
#include <vector>

namespace dvscenetest {

using Vect = CztVect3<double>;

// One object plays both kernel roles, so the fixture passes its address to SetKernels twice, once
// for each base. The qualified call in Database() fixes the lookup to the CztKernel side.
class MainKernel : public CztKernel, public CsgKernel {
public:
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

// One current 3D view and, optionally, more views beside it.
class FakeViews : public CdvSceneViews_Itf {
public:
    CsgDrawContext* GetCurrentContext() override { return current; }
    std::vector<CsgDrawContext*> GetViewContexts() override { return all; }
    bool MakeCurrent() override { return current != nullptr; }
    void RedrawAll() override { ++redraws; }
    void UpdateCurrentView() override {}
    void SetSplit(bool split) override { splits.push_back(split); }
    void SetThumbnailHover(std::int32_t shotIndex) override { hover = shotIndex; }
    int GetStripHeight() override { return 0; }
    // A fixed seven units per character keeps layout results independent of installed fonts: a
    // text of length 5 measures 35.
    int TextWidth(const CztString& text) override { return 7 * text.GetLength(); }

    CsgDrawContext* current = nullptr;
    std::vector<CsgDrawContext*> all;
    int redraws = 0;
    std::vector<bool> splits;
    // Stays at -2 until SetThumbnailHover is called, so a test can tell no call from a call that
    // passed -1 or an index.
    std::int32_t hover = -2;
};

class FakeTools : public CdvSceneTools_Itf {
public:
    Tool GetCurrentTool() override { return tool; }
    void RefreshCurrentTool() override { ++refreshes; }
    bool IsFlyToRunning() override { return flyTo; }
    double GetFlyToProgress() override { return progress; }
    CsgCamera* GetFlyToSource() override { return source; }
    CsgCamera* GetFlyToTarget() override { return target; }
    CztVect3<double> GetPivot() override { return pivot; }
    void SetLockAtNearestCamera(bool lock) override { lockAtNearest = lock; }
    void SetInvertZoomWheel(bool invert) override { invertZoom = invert; }

    Tool tool = Tool::kOther;
    int refreshes = 0;
    bool flyTo = false;
    double progress = 0.0;
    CsgCamera* source = nullptr;
    CsgCamera* target = nullptr;
    CztVect3<double> pivot;
    bool lockAtNearest = false;
    bool invertZoom = false;
};

// Builds a cube shot over the panorama the way the modelling kernel does, or refuses.
class FakeModelling : public CdvSceneModelling_Itf {
public:
    explicit FakeModelling(CztDatabase& database) : m_database(database) {}
    int GetMode() override { return mode; }
    std::int32_t BuildCubicalShots(std::int32_t kind, const CztString& path, const CztString& /*path2*/,
                                   std::int32_t /*deviceId*/) override {
        // Logged before the refusal check, so a refused build still leaves its kind here.
        builds.push_back(kind);
        if (refuse) {
            // Refusal returns before a shot is allocated, leaving the database as it was.
            return -2;
        }
        auto* cube = new CztCubicShot;
        cube->SetKind(CztShot::kKindCube);
        cube->SetFileName(path);
        return m_database.AddShot(cube, false);
    }
    void RemoveShots(const std::vector<std::int32_t>& shots) override {
        // Each call replaces the previous list, unlike builds, which accumulates over calls.
        removed = shots;
        for (const std::int32_t id : shots) {
            // RemoveShot hands the shot back to the caller, which has to delete it; pointers a
            // test kept to that shot dangle afterwards.
            delete m_database.RemoveShot(id, false);
        }
    }

    int mode = 0;
    bool refuse = false;
    std::vector<std::int32_t> builds;
    std::vector<std::int32_t> removed;

private:
    CztDatabase& m_database;
};

// The main kernel with its scene-graph and animation kernels, a view and the application scene on
// its project.
struct SceneFixture {
    SceneFixture() {
        // Attach must be named through each base, since both kernel sides are attached separately
        // on the same object.
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        kernel.CsgKernel::Attach(&kernel, &server, &preferences);
        animation.Attach(&kernel, &server, &preferences);
        scene = std::make_unique<CdvScene>(&kernel.GetProject());
        scene->SetKernels(&kernel, &kernel, &animation);
        scene->SetPreferences(&prefs);
        scene->SetViews(&views);
        scene->SetTools(&tools);
        scene->SetModelling(&modelling);
        kernel.SetScene(scene.get());
        views.current = &context;
        views.all = {&context};
        context.SetViewport(400, 400);
    }
    ~SceneFixture() {
        // The kernel holds a plain pointer to the scene, so it is cleared before the scene is
        // destroyed.
        kernel.SetScene(nullptr);
        scene.reset();
    }

    CztDatabase& Db() { return kernel.Database(); }

    // A point record, with a position when given; returns its id.
    std::int32_t AddPoint(const Vect* position, std::int32_t kind = 0) {
        auto* record = new CztLocator;
        record->m_nKind = kind;
        // A null position leaves m_bHasPosition untouched, which gives a test a point record
        // without coordinates.
        if (position != nullptr) {
            record->m_bHasPosition = true;
            record->m_dPosition[0] = position->x;
            record->m_dPosition[1] = position->y;
            record->m_dPosition[2] = position->z;
        }
        return Db().AddLocator(record, false);
    }
    // A locator node at p over a point record at p; the database owns it.
    CsgLocator* AddLocatorNode(const Vect& p, std::int32_t kind = 0) {
        auto* node = new CsgLocator(&Db());
        // The record is added first because the node needs its id; the same p goes into both, so
        // record and node start at one place.
        node->SetPointId(AddPoint(&p, kind));
        node->GetTransform().SetTranslation(p);
        Db().AddEntity(node, false);
        return node;
    }
    // A shot whose frame -1 camera stands at the position.
    CztShot* AddShot(const Vect& position, std::int32_t kind = CztShot::kKindPlanar) {
        auto* shot = new CztShot;
        shot->SetKind(kind);
        CztCamParam params;
        params.position = {position.x, position.y, position.z};
        shot->m_camera.Insert(0, params);
        Db().AddShot(shot, false);
        return shot;
    }

    RecordingServer server;
    CztSaverPreferences preferences;
    MainKernel kernel;
    CztAnimationKernel animation;
    CztPreferences prefs;
    FakeViews views;
    FakeTools tools;
    // Binds a reference to the kernel's database, so it must be declared after kernel. This runs
    // before the constructor body, hence before either Attach call.
    FakeModelling modelling{kernel.Database()};
    CsgDrawContext context;
    std::unique_ptr<CdvScene> scene;
};

} // namespace dvscenetest
