#pragma once

#include "calibration/kernel/ztCalibrationKernel.h"
#include "calibration/kernel/ztCalibrator.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "tests/support/scene/ztTwentyPhotos.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The renderer's scene in small: it keeps the selected entities and counts the selection calls.
class FakeScene : public CsgScene_Itf {
public:
    int GetSelectionMode() const override { return 16; }
    void CollectSelectedEntities(CztCollection<CztEntity*>& nodes) override {
        for (CztEntity* e : selected) {
            nodes.Append(e);
        }
    }
    void SelectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            selected.insert(nodes.At(i));
        }
        selectCalls += notify ? 1 : 0;
    }
    void DeselectEntities(const CztCollection<CztEntity*>& nodes, bool /*notify*/) override {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            selected.erase(nodes.At(i));
        }
    }

    std::set<CztEntity*> selected;
    int selectCalls = 0;
};

// A data server that keeps the ids whose widgets were asked to refresh.
class RefreshRecordingServer : public CztDataServer {
public:
    void RefreshWidgets(int id, int flags) override {
        refreshed.push_back(id);
        CztDataServer::RefreshWidgets(id, flags);
    }
    std::vector<int> refreshed;
};

// Counts the notifications of one (type, sub-id).
class CountingSubscriber : public CztSubscriber {
public:
    CountingSubscriber(int type, int subId) { Subscribe(type, subId); }
    void OnNotify(CztNotifier& /*n*/) override { ++count; }
    int count = 0;
};

// Answers every prompt, keeps what was asked and may run a hook inside the prompt, the way a modal
// box runs a nested event loop.
class PromptAnswerer : public CztSubscriber {
public:
    explicit PromptAnswerer(int answer) : m_nAnswer(answer) { Subscribe(kMessagePromptNotification, 0); }
    void OnNotify(CztNotifier& n) override {
        auto& prompt = static_cast<CztMessagePromptNotifier&>(n);
        texts.push_back(prompt.m_sText);
        kinds.push_back(prompt.m_nKind);
        if (hook) {
            hook(prompt);
        }
        prompt.m_nAnswer = m_nAnswer;
    }

    std::vector<CztString> texts;
    std::vector<int> kinds;
    std::function<void(CztMessagePromptNotifier&)> hook;

private:
    int m_nAnswer;
};

// The main kernel with the scene-graph and calibration kernels attached to it, the way the
// application composes them, and builders for the scene's elements.
struct CalibrationDocument {
    CalibrationDocument() {
        main.Attach(&main, &server, &preferences);
        sceneKernel.Attach(&main, &server, &preferences);
        calibration.Attach(&main, &server, &preferences);
        calibration.SetSceneKernel(&sceneKernel);
        sceneKernel.SetScene(&scene);
    }

    CztDatabase& Db() { return *main.GetDatabase(); }

    std::int32_t AddDevice(int width, int height, double focalPixels, int focalStatus = 1, int code = 49) {
        return twentyphotos::AddDevice(Db(), width, height, focalPixels, focalStatus, code);
    }

    std::int32_t AddShot(std::int32_t device, int width, int height, int kind = CztShot::kKindPlanar,
                         bool enabled = true) {
        auto* shot = new CztShot;
        shot->SetKind(kind);
        shot->SetImageSize(width, height);
        shot->SetEnabled(enabled);
        shot->m_camera.SetCameraDeviceId(device);
        shot->ResetCameraFrames(49);
        return Db().AddShot(shot, false);
    }

    std::int32_t AddLocator(int kind = 1, const CztVect3<double>* position = nullptr) {
        return twentyphotos::AddLocator(Db(), kind, position);
    }

    CsgLocator& Locator(std::int32_t id) { return *dynamic_cast<CsgLocator*>(Db().GetEntity(id)); }

    void AddMarker(std::int32_t shot, std::int32_t locator, const CztMarker& marker) {
        twentyphotos::AddMarker(Db(), shot, locator, marker);
    }
    void AddMarker(std::int32_t shot, std::int32_t locator, double x, double y, double residual = 0.0) {
        AddMarker(shot, locator, CztMarker(x, y, residual));
    }

    RefreshRecordingServer server;
    CztPreferences preferences;
    FakeScene scene;
    CztKernel main;
    CsgKernel sceneKernel;
    CztCalibrationKernel calibration;
};
