#pragma once

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "tests/database/kernelTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

namespace proptest {

// The main kernel with the scene-graph kernel as one of its parts, sharing one action handler, the
// way the application composes its kernels.
class MainKernel : public CztKernel, public CsgKernel {
public:
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

// Keeps the ids whose widgets were asked to refresh.
class RefreshServer : public RecordingServer {
public:
    void RefreshWidgets(int id, int flags) override {
        refreshed.emplace_back(id, flags);
        CztDataServer::RefreshWidgets(id, flags);
    }
    bool WasRefreshed(int id) const {
        for (const auto& [seen, flags] : refreshed) {
            if (seen == id) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<int, int>> refreshed;
};

// The application scene as the kernel reaches it; the selection mode doubles as the workflow mode.
class FakeScene : public CsgScene_Itf {
public:
    int GetSelectionMode() const override { return mode; }
    void CollectSelectedEntities(CztCollection<CztEntity*>&) override {}
    void SelectEntities(const CztCollection<CztEntity*>& nodes, bool) override {
        for (CztEntity* node : nodes) {
            calls.push_back("select " + node->m_sName.ToUtf8());
        }
    }
    void DeselectEntities(const CztCollection<CztEntity*>&, bool) override {}
    CsgDrawContext* GetCurrentViewContext() override { return context; }
    CsgMappingGroup* GetCurrentMappingGroup() override { return current; }
    std::int32_t GetCurrentElementIndex() const override { return currentIndex; }
    void CollectCurrentMappingGroups(CztCollection<CsgMappingGroup*>& out) override {
        for (CsgMappingGroup* g : groups) {
            out.Append(g);
        }
    }

    void ValidateWorldSpace() override { calls.push_back("validate"); }
    void RefreshWorldSpaceTool() override { calls.push_back("tool"); }
    void RedrawCurrentView() override { calls.push_back("redraw current"); }
    void RedrawAllViews() override { calls.push_back("redraw all"); }
    void SyncOtherViews() override { calls.push_back("sync"); }
    void ReloadSelectedTextures() override { calls.push_back("reload"); }
    void SetCurrentMappingGroupId(std::int32_t id) override {
        calls.push_back("group " + std::to_string(id));
    }
    void InvalidateMeshesAndMaterials() override { calls.push_back("invalidate"); }
    void RefreshMaterials() override { calls.push_back("refresh materials"); }

    int mode = 16;
    // The application-scene calls in order, the ones with a value written with it.
    std::vector<std::string> calls;
    CsgDrawContext* context = nullptr;
    CsgMappingGroup* current = nullptr;
    std::int32_t currentIndex = -1;
    std::vector<CsgMappingGroup*> groups;
};

// Keeps the text of every refused value.
class RejectionRecorder : public CztSubscriber {
public:
    RejectionRecorder() { SubscribeAll(kDataRejectedNotification); }
    void OnNotify(CztNotifier& n) override {
        texts.push_back(static_cast<CztDataRejectedNotifier&>(n).m_sText);
    }
    std::vector<CztString> texts;
};

// Counts the entity updates (15000000/7).
class SceneGraphUpdates : public CztSubscriber {
public:
    SceneGraphUpdates() { Subscribe(kSceneGraphNotification, 7); }
    void OnNotify(CztNotifier&) override { ++count; }
    int count = 0;
};

// An attached main kernel with the message texts the rows use, nodes put into its database and
// selected there.
class KernelWorld {
public:
    KernelWorld() {
        for (const auto& [id, text] :
             std::vector<std::pair<int, const char*>>{{1000001, "%s must be greater than %g."},
                                                      {1000004, "%s must be an integer between %d and %d."},
                                                      {15000004, "Plane"},
                                                      {15000005, "Cube"},
                                                      {15100100, "&Hide\tCtrl+H"},
                                                      {15100101, "S&how\tCtrl+H"},
                                                      {15100102, "Show &only selected\tCtrl+Shift+H"}}) {
            CztMessageServer::Instance().SetMessage(id, CztString(text));
        }
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        kernel.CsgKernel::Attach(&kernel, &server, &preferences);
        kernel.SetScene(&scene);
    }

    CsgKernel& Sg() { return kernel; }
    CztDatabase& Db() { return kernel.Database(); }

    // The database takes the node; with select it joins the entity selection, which lists the
    // newest first.
    template <typename T>
    T* Add(T* node, bool select = true) {
        const std::int32_t id = kernel.AddEntity(node, false, false, -1);
        EXPECT_NE(id, -1);
        if (select) {
            Db().AddToSelection(id);
        }
        return node;
    }

    CztDataControl Ask(int id, int param = -1, bool wantsRange = false) {
        CztDataControl request;
        request.Init(id, -1, param, -1);
        request.SetRequestFlags(wantsRange ? 0x20 : 0);
        return request;
    }

    RefreshServer server;
    CztSaverPreferences preferences;
    FakeScene scene;
    MainKernel kernel;
};

class KernelFixture : public ::testing::Test, public KernelWorld {};

// Runs the body once under the C locale and once under a comma-decimal one (when the machine has
// it), putting the numeric locale back after.
template <typename F>
void UnderBothLocales(F body) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        body();
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace proptest
