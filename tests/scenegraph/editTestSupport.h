#pragma once

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "tests/database/kernelTestSupport.h"
#include "tests/scenegraph/meshNodeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace edittest {

// The main kernel with the scene-graph kernel as one of its parts, sharing one action handler.
class MainKernel : public CztKernel, public CsgKernel {
public:
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

// The application scene's selection as the scene graph relies on it: flags and the database's
// entity selection change together; with notify a selection change and a scene-graph selection
// notification, even when nothing changed; nothing at all for an empty list.
class FakeScene : public CsgScene_Itf {
public:
    explicit FakeScene(CztDatabase& database) : m_database(database) {}

    int GetSelectionMode() const override { return mode; }
    void CollectSelectedEntities(CztCollection<CztEntity*>& nodes) override {
        for (CztMapIterator<CztEntity*> it = m_database.GetEntities(); !it.IsDone(); it.Next()) {
            if (it.Current()->IsSelected()) {
                nodes.Append(it.Current());
            }
        }
    }
    void SelectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override {
        Apply(nodes, true, notify);
    }
    void DeselectEntities(const CztCollection<CztEntity*>& nodes, bool notify) override {
        Apply(nodes, false, notify);
    }

    int mode = 16;

private:
    void Apply(const CztCollection<CztEntity*>& nodes, bool select, bool notify) {
        if (nodes.GetCount() == 0) {
            return;
        }
        for (CztEntity* node : nodes) {
            if (node->IsSelected() == select) {
                continue;
            }
            node->SetSelected(select);
            if (m_database.GetEntity(node->m_nId) == node) {
                select ? m_database.AddToSelection(node->m_nId) : m_database.Deselect(node->m_nId);
            }
        }
        if (notify) {
            CztSelectionChangeNotifier change(CztSelectionChangeNotifier::kSelected);
            CztNotify(change);
            CsgSelectionChangedNotifier changed;
            CztNotify(changed);
        }
    }

    CztDatabase& m_database;
};

// Every scene-graph notification (its code) and every selection change (written 1000004).
class Recorder : public CztSubscriber {
public:
    Recorder() {
        SubscribeAll(kSceneGraphNotification);
        SubscribeAll(kSelectionChangeNotification);
    }
    void OnNotify(CztNotifier& n) override {
        codes.push_back(n.GetTypeId() == kSelectionChangeNotification ? 1000004 : n.GetSubId());
        if (auto* set = dynamic_cast<CsgIdSetNotifier*>(&n)) {
            ids.emplace_back(set->GetIds().begin(), set->GetIds().end());
        }
    }
    void Clear() {
        codes.clear();
        ids.clear();
    }
    std::vector<int> codes;
    std::vector<std::vector<int>> ids;
};

// Keeps the ids whose widgets were asked to refresh.
class RefreshServer : public RecordingServer {
public:
    void RefreshWidgets(int id, int flags) override {
        refreshed.emplace_back(id, flags);
        CztDataServer::RefreshWidgets(id, flags);
    }
    std::vector<std::pair<int, int>> refreshed;
};

// An attached kernel with the fake scene and a material manager over its database.
class World {
public:
    World() : scene(kernel.Database()), manager(&kernel.Database()) {
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        kernel.CsgKernel::Attach(&kernel, &server, &preferences);
        kernel.SetScene(&scene);
        kernel.Database().SetMaterialManager(&manager);
    }
    ~World() { kernel.Database().SetMaterialManager(nullptr); }

    CsgKernel& Sg() { return kernel; }
    CztDatabase& Db() { return kernel.Database(); }
    CztActionManager& Actions() { return kernel.CztKernel::GetActionManager(); }

    // A grid mesh of nx by ny quads (two triangles each) in the database, not selected.
    CsgMesh* AddGrid(int nx, int ny, const char* name = "Mesh") {
        CztmlMesh doc;
        meshnodetest::FillGrid(doc, nx, ny);
        auto* mesh = new CsgMesh;
        EXPECT_TRUE(mesh->BuildFromLists(&doc));
        mesh->m_sName = CztString(name);
        EXPECT_NE(kernel.AddEntity(mesh, false, false, -1), -1);
        return mesh;
    }

    RefreshServer server;
    CztSaverPreferences preferences;
    MainKernel kernel;
    FakeScene scene;
    CsgMaterialMgr manager;
};

template <typename T>
CztCollection<T*> Items(std::initializer_list<T*> items) {
    CztCollection<T*> c;
    for (T* item : items) {
        c.Append(item);
    }
    return c;
}

inline CztCollection<int> Indexes(std::initializer_list<int> items) {
    CztCollection<int> c;
    for (int item : items) {
        c.Append(item);
    }
    return c;
}

inline std::vector<int> SelectedFaces(CsgMesh& mesh) {
    std::vector<int> out;
    for (int i = 0; i < mesh.GetFaceCount(); ++i) {
        if (mesh.GetFace(i)->m_bSelected) {
            out.push_back(i);
        }
    }
    return out;
}

} // namespace edittest
