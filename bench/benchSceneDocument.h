#pragma once

// A document as the benchmarks of scene edits need it: the main kernel with the scene-graph kernel
// as one of its parts, attached to a recording data server, and a material manager. It is torn down
// in the order its parts need: the history first, the manager after the kernel.
#include "database/core/ztDatabase.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/sgKernel.h"
#include "tests/database/kernelTestSupport.h"

#include <memory>

class KilvoBenchMainKernel : public CztKernel, public CsgKernel {};

struct KilvoBenchSceneDocument {
    KilvoBenchSceneDocument() {
        kernel->CztKernel::Attach(kernel.get(), server.get(), preferences.get());
        kernel->CsgKernel::Attach(kernel.get(), server.get(), preferences.get());
        manager = std::make_unique<CsgMaterialMgr>(&Database());
        Database().SetMaterialManager(manager.get());
    }
    ~KilvoBenchSceneDocument() {
        kernel->CztKernel::GetActionManager().Clear();
        Database().SetMaterialManager(nullptr);
        kernel.reset();
        manager.reset();
    }
    KilvoBenchSceneDocument(const KilvoBenchSceneDocument&) = delete;
    KilvoBenchSceneDocument& operator=(const KilvoBenchSceneDocument&) = delete;

    CztDatabase& Database() { return *kernel->CztKernel::GetDatabase(); }

    std::unique_ptr<RecordingServer> server = std::make_unique<RecordingServer>();
    std::unique_ptr<CztSaverPreferences> preferences = std::make_unique<CztSaverPreferences>();
    std::unique_ptr<KilvoBenchMainKernel> kernel = std::make_unique<KilvoBenchMainKernel>();
    std::unique_ptr<CsgMaterialMgr> manager;
};
