/*
 * Lets a test change preferences by data id through a data server and watch what follows.
 * AttachedPreferences joins the server and both kernels when constructed; its setters wrap a value
 * in a CztDataControl and pass it to the server, and Get asks the server in the same way. Effects
 * show up as refreshes recorded by the server and as notifications kept by the two subscribers,
 * which have to exist before the change they are to record.
 */
#pragma once

// The preferences kernel attached to a main kernel and a data server, as the application attaches
// it, with recorders for what it sends.
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztNotify.h"
#include "preferences/ztPreferencesKernel.h"
#include "preferences/ztPreferencesNotifiers.h"
#include "tests/preferences/ztPrefsTestSupport.h"

#include <set>
#include <utility>
#include <vector>

// A data server that remembers the ids whose widgets were refreshed, in order.
class RefreshRecordingServer : public CztDataServer {
public:
    void RefreshWidgets(int id, int flags) override {
        // Recorded before the base class runs, so a refresh that the base call sets off lands
        // after this one.
        refreshed.emplace_back(id, flags);
        CztDataServer::RefreshWidgets(id, flags);
    }
    std::vector<std::pair<int, int>> refreshed;
};

// The sub-ids of the preference notifications and the change codes of the scene-graph one.
class PrefsRecorder : public CztSubscriber {
public:
    PrefsRecorder() { SubscribeAll(kPreferencesNotification); }
    void OnNotify(CztNotifier& n) override {
        subIds.push_back(n.GetSubId());
        // Only the scene-graph notifier carries codes. Each one replaces the set, so codes shows
        // the latest while subIds keeps growing.
        if (auto* sg = dynamic_cast<CztSgPrefsChangeNotifier*>(&n)) {
            codes = sg->m_codes;
        }
    }
    std::vector<int> subIds;
    std::set<int> codes;
};

class RejectionRecorder : public CztSubscriber {
public:
    RejectionRecorder() { SubscribeAll(kDataRejectedNotification); }
    void OnNotify(CztNotifier& n) override {
        // The cast is unchecked and relies on this notification being sent with a
        // CztDataRejectedNotifier. The text is copied, so it outlives the notifier.
        texts.push_back(static_cast<CztDataRejectedNotifier&>(n).m_sText);
    }
    std::vector<CztString> texts;
};

class AttachedPreferences {
public:
    AttachedPreferences() {
        // Both kernels get the same record, the one inside m_prefs, so a change made through one
        // is seen by the other.
        m_kernel.Attach(&m_kernel, &m_server, &m_prefs.GetPreferences());
        m_prefs.Attach(&m_kernel, &m_server, &m_prefs.GetPreferences());
        // The ids from 1000000 are message formats, those from 2000000 short names that fit their
        // %s. They go into the shared message server, and nothing here takes them out again.
        for (const auto& [id, text] : std::initializer_list<std::pair<int, const char16_t*>>{
                 {1000000, u"%s must be an integer greater or equal to %d."},
                 {1000001, u"%s must be greater than %g."},
                 {1000004, u"%s must be an integer between %d and %d."},
                 {1000005, u"%s must be between %g and %g."},
                 {2000000, u"Border"},
                 {2000001, u"Blending factor"},
                 {2000003, u"Grid step"},
                 {2000007, u"JPEG Image Quality"},
                 {2000038, u"Default focal"},
                 {2000058, u"Auto-Stitch coef."}}) {
            CztMessageServer::Instance().SetMessage(id, CztString(text));
        }
    }

    void SetInt(int id, int value, int param = -1) {
        CztDataControl c;
        c.Init(id, -1, param, -1);
        c.SetInt(value);
        m_server.SetValue(c);
    }
    void SetDouble(int id, double value) {
        CztDataControl c;
        c.Init(id, -1, -1, -1);
        c.SetDouble(value);
        m_server.SetValue(c);
    }
    void SetBool(int id, bool value) {
        CztDataControl c;
        c.Init(id, -1, -1, -1);
        c.SetBool(value);
        m_server.SetValue(c);
    }
    void SetText(int id, const CztString& value) {
        CztDataControl c;
        c.Init(id, -1, -1, -1);
        c.SetText(value);
        m_server.SetValue(c);
    }
    void SetColor(int id, const CztColor& color) {
        CztDataControl c;
        c.Init(id, -1, -1, -1);
        // The bytes go in as blue, green, red: pure red is passed as 0, 0, 255.
        const std::uint8_t bytes[3] = {color.blue, color.green, color.red};
        c.SetColor(bytes);
        m_server.SetValue(c);
    }
    CztDataControl Get(int id, int requestFlags = 0) {
        CztDataControl c;
        c.Init(id, -1, -1, -1);
        // The flags have to be in the control before GetValue, which receives them with the
        // request and fills in the answer.
        c.SetRequestFlags(requestFlags);
        m_server.GetValue(c, 0);
        return c;
    }
    void RunCommand(int id) { m_server.Send(id, -1); }
    bool Enabled(int id) { return m_server.IsEnabled(id, -1); }

    // Members are destroyed in reverse order, so the server outlives both kernels attached to it.
    RefreshRecordingServer m_server;
    CztKernel m_kernel;
    CztPreferencesKernel m_prefs;
};
