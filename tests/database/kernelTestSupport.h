#pragma once

#include "database/kernels/ztKernel.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <map>
#include <utility>
#include <vector>

// A data server that remembers how each id was registered ('e', 'd' or 'c'), in order.
class RecordingServer : public CztDataServer {
public:
    void RegisterData(int id, CztDataServerPart* part) override {
        registered.emplace_back(id, 'd');
        CztDataServer::RegisterData(id, part);
    }
    void RegisterCommand(int id, CztDataServerPart* part) override {
        registered.emplace_back(id, 'c');
        CztDataServer::RegisterCommand(id, part);
    }
    void RegisterExtra(int id, CztDataServerPart* part) override {
        registered.emplace_back(id, 'e');
        CztDataServer::RegisterExtra(id, part);
    }

    std::vector<std::pair<int, char>> registered;
};

// The main kernel attached with itself, the way the document object attaches it.
struct AttachedKernel {
    AttachedKernel() { kernel.Attach(&kernel, &server, &preferences); }

    CztDatabase& Database() { return *kernel.GetDatabase(); }

    RecordingServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
};

// Records every notification of one type (and sub-id, -1 for all) as (sub-id, copy of the fields
// a test asks for through the callback).
class NotifyRecorder : public CztSubscriber {
public:
    explicit NotifyRecorder(int type, int subId = -1) { Subscribe(type, subId); }
    void OnNotify(CztNotifier& n) override { seen.emplace_back(n.GetTypeId(), n.GetSubId()); }

    std::vector<std::pair<int, int>> seen;
};
