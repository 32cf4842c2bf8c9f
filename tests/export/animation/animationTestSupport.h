#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztKeyFrame.h"
#include "export/animation/ztAnimationKernel.h"
#include "tests/database/kernelTestSupport.h"

#include <algorithm>
#include <utility>
#include <vector>

// A data server that keeps the refreshes it is asked for, in order, as a widget server would see
// them.
class RefreshRecordingServer : public RecordingServer {
public:
    void RefreshWidgets(int id, int flags) override { refreshed.emplace_back(id, flags); }

    // The ids refreshed since the last call.
    std::vector<int> TakeRefreshedIds() {
        std::vector<int> ids;
        for (const auto& r : refreshed) {
            ids.push_back(r.first);
        }
        refreshed.clear();
        return ids;
    }

    std::vector<std::pair<int, int>> refreshed;
};

// The animation kernel attached by hand to the main kernel, as the document object will attach it.
struct AnimationBench {
    AnimationBench() {
        kernel.Attach(&kernel, &server, &preferences);
        animation.Attach(&kernel, &server, &preferences);
        server.refreshed.clear();
    }

    CztDatabase& Database() { return *kernel.GetDatabase(); }

    // A key at each time with the identity orientation, added through the kernel.
    void AddKeys(const std::vector<double>& times) {
        for (const double t : times) {
            AddKey(t, {t, 0.0, 0.0}, 45.0, CztQuaternion{0, 0, 0, 1});
        }
    }
    CztKeyFrame* AddKey(double t, const CztVect3<double>& position, double focal, const CztQuaternion& q,
                        double brightness = 1.0) {
        auto* key = new CztKeyFrame(t, position, focal, q, brightness, -1);
        EXPECT_TRUE(animation.AddKeyFrame(key));
        return key;
    }

    // The key times in the database, ascending.
    std::vector<double> Times() {
        std::vector<double> times;
        for (auto it = Database().GetKeyFrames(); !it.IsDone(); it.Next()) {
            times.push_back(it.Current()->m_dTime);
        }
        std::sort(times.begin(), times.end());
        return times;
    }

    int Get(int id, CztDataControl& request) {
        request.Init(id, -1, 0, -1);
        server.GetValue(request, 0);
        return request.GetUnhandled() ? -1 : 0;
    }

    RefreshRecordingServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    CztAnimationKernel animation;
};
