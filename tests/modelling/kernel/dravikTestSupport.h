#pragma once

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztNotify.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgScene.h"
#include "tests/database/kernelTestSupport.h"

#include <functional>
#include <utility>
#include <vector>

// The data server that also keeps every refresh request, in order.
class RefreshRecordingServer : public RecordingServer {
public:
    void RefreshWidgets(int id, int flags) override { refreshed.emplace_back(id, flags); }

    std::vector<int> RefreshedIds() const {
        std::vector<int> ids;
        for (const auto& entry : refreshed) {
            ids.push_back(entry.first);
        }
        return ids;
    }

    std::vector<std::pair<int, int>> refreshed;
};

// The world-space calls of the application scene, counted.
class WorldSpaceScene : public CsgScene_Itf {
public:
    int GetSelectionMode() const override { return 16; }
    void CollectSelectedEntities(CztCollection<CztEntity*>&) override {}
    void SelectEntities(const CztCollection<CztEntity*>&, bool) override {}
    void DeselectEntities(const CztCollection<CztEntity*>&, bool) override {}
    void ValidateWorldSpace() override { ++validated; }
    void RefreshWorldSpaceTool() override { ++refreshed; }

    int validated = 0;
    int refreshed = 0;
};

// The document object in small: the main kernel, the shot kernel, the scene-graph kernel and the
// modelling sub-kernel in one object sharing one action handler, attached and linked the way the
// document object does it, with a progress interface that the test can make stop.
class DravikDocument : public CztKernel, public CshotKernel, public CsgKernel, public CdvkDravikKernel {
public:
    DravikDocument() {
        CztKernel::Attach(this, &server, &preferences);
        CshotKernel::Attach(this, &server, &preferences);
        CsgKernel::Attach(this, &server, &preferences);
        CdvkDravikKernel::Attach(this, &server, &preferences);
        SetProjectIo(&io);
        SetShotKernel(this);
        SetSceneKernel(this);
    }

    CztDatabase& Db() { return *CztKernel::GetDatabase(); }
    CdvkDravikKernel& Dravik() { return *this; }
    CztActionManager& Actions() { return GetActionManager(); }

    // A request for a tool id the way a bound widget sends it: component and tool type.
    CztDataControl Get(int id, int toolType = -1, int component = -1) {
        CztDataControl control;
        control.Init(id, -1, component, toolType);
        server.GetValue(control, 0);
        return control;
    }
    CztDataControl Set(int id, int toolType, const std::function<void(CztDataControl&)>& fill,
                       int component = -1) {
        CztDataControl control;
        control.Init(id, -1, component, toolType);
        fill(control);
        server.SetValue(control);
        return control;
    }

    // ShouldContinue answers true this many times, then false; -1 never stops.
    bool ShouldContinue() override {
        ++continueAsked;
        if (continueAnswers == 0) {
            return false;
        }
        if (continueAnswers > 0) {
            --continueAnswers;
        }
        return true;
    }
    void Advance(int) override {}
    void StartStep(int step) override { steps.push_back(step); }
    void EndStep() override { ++endedSteps; }

    RefreshRecordingServer server;
    CztSaverPreferences preferences;
    FakeProjectIo io;
    int continueAnswers = -1;
    int continueAsked = 0;
    std::vector<int> steps;
    int endedSteps = 0;
};

// Every tool-update notification's code.
class ToolUpdateRecorder : public CztSubscriber {
public:
    ToolUpdateRecorder() { Subscribe(kUpdateToolNotification, 1); }
    void OnNotify(CztNotifier& n) override {
        codes.push_back(static_cast<CdvkUpdateToolNotifier&>(n).m_nCode);
    }

    std::vector<int> codes;
};
