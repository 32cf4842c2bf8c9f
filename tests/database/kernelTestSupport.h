#pragma once

#include "database/kernels/ztKernel.h"
#include "database/kernels/ztProjectIo.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztNotify.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// The labels of the undo history, oldest first, as plain strings to compare.
inline std::vector<std::string> ZtUndoLabels(const CztActionManager& actions) {
    std::vector<CztString> labels;
    actions.GetUndoLabels(labels, -1);
    std::vector<std::string> out;
    for (const CztString& label : labels) {
        out.push_back(label.ToUtf8());
    }
    return out;
}

// A data server that remembers how each id was registered ('e', 'd' or 'c'), in order.
class RecordingServer : public CztDataServer {
public:
    // Each override notes the id and then calls the base class, so the registration still takes
    // effect and requests can be served. The letter is what tells the three kinds apart
    // afterwards.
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

// Records the type and sub-id of every notification of one type (and sub-id, -1 for all).
class NotifyRecorder : public CztSubscriber {
public:
    explicit NotifyRecorder(int type, int subId = -1) { Subscribe(type, subId); }
    // Keeps the two ids and not the notifier, so nothing here depends on how long the notifier
    // lives.
    void OnNotify(CztNotifier& n) override { seen.emplace_back(n.GetTypeId(), n.GetSubId()); }

    std::vector<std::pair<int, int>> seen;
};

// Answers every prompt with a set answer and keeps what was asked.
class FakePromptAnswerer : public CztSubscriber {
public:
    explicit FakePromptAnswerer(int answer = CztMessagePromptNotifier::kAnswerOk) : m_nAnswer(answer) {
        Subscribe(kMessagePromptNotification, 0);
    }
    // The cast relies on the subscription above, which is for the prompt type alone. The answer
    // travels back in the notifier itself, so it must be written before this returns.
    void OnNotify(CztNotifier& n) override {
        auto& prompt = static_cast<CztMessagePromptNotifier&>(n);
        texts.push_back(prompt.m_sText);
        kinds.push_back(prompt.m_nKind);
        buttons.push_back(prompt.m_nButtons);
        prompt.m_nAnswer = m_nAnswer;
    }

    std::vector<CztString> texts;
    std::vector<int> kinds;
    std::vector<int> buttons;

private:
    int m_nAnswer;
};

// The project reader and writer as the kernels see them: results set by the test, calls kept.
class FakeProjectIo : public CztProjectIo_Itf {
public:
    // saveProject fills this by position, so the order of the fields must match its braces; two
    // swapped flags would still compile.
    struct SaveCall {
        CztString path;
        int imageFormat, mask;
        bool plainCopy, leaveOutAutomatic, withText, withSidecars;
    };

    // The status is written whatever the result, so a test can pair a successful check with a
    // nonzero status.
    bool CheckProjectFile(const CztString& path, int& loadStatus) override {
        checked.push_back(path);
        loadStatus = checkStatus;
        return checkResult;
    }
    // Reads no file and adds no elements. The modified flag is applied before the result is looked
    // at, so a failing load sets it too, while the load status reaches the database only on
    // failure.
    bool loadProjectDocument(CztDatabase& database, const CztString& path, int mode, CsgGroup*) override {
        loads.emplace_back(path, mode);
        database.SetModifiedByLoad(modifiedByLoad);
        if (!loadResult) {
            database.SetLoadStatus(loadStatus);
        }
        return loadResult;
    }
    // Of outText only its presence is kept, as withText; the string itself is left unwritten.
    bool saveProject(CztDatabase&, const CztString& path, int imageFormat, int exportMask, bool plainCopy,
                     bool leaveOutAutomatic, CztString* outText, bool withSidecars) override {
        saves.push_back(
            {path, imageFormat, exportMask, plainCopy, leaveOutAutomatic, outText != nullptr, withSidecars});
        return saveResult;
    }
    // From here to writeDocumentFile the calls keep no record and report null or false, so a path
    // that needs a real document ends as a failure.
    CztmlDocument* CreateDocument(CztDatabase&, const CztString&, bool) override { return nullptr; }
    bool exportDatabaseToDocument(CztDatabase&, CztmlDocument&, int, int, bool, bool, bool) override {
        return false;
    }
    bool ExportSelectionDocument(CztDatabase&, CztmlDocument&, int, int, bool) override { return false; }
    bool writeDocumentFile(CztDatabase&, CztmlDocument*, bool, bool, bool) override { return false; }
    // Offers the handler just the one candidate and returns its verdict, which puts the handler's
    // own check under test instead of a search for files.
    bool RelocateMissingFiles(CztDatabase&, CztCheckFileHandler& handler, const CztString&, const CztString&,
                              const CztString&, int, int, const CztString& candidate) override {
        candidates.push_back(candidate);
        return handler.CheckFile(candidate);
    }

    bool checkResult = true;
    // Handed out by CheckProjectFile; the separate loadStatus below belongs to
    // loadProjectDocument.
    int checkStatus = 0;
    bool loadResult = true;
    int loadStatus = 0;
    bool modifiedByLoad = false;
    bool saveResult = true;
    std::vector<CztString> checked;
    std::vector<std::pair<CztString, int>> loads;
    std::vector<SaveCall> saves;
    std::vector<CztString> candidates;
};

// The main kernel attached with itself, the way the document object attaches it.
struct AttachedKernel {
    // The kernel is handed the addresses of the other members. It is declared last, so they exist
    // before it and are destroyed after it; keep it there when adding members.
    AttachedKernel() {
        kernel.Attach(&kernel, &server, &preferences);
        kernel.SetProjectIo(&io);
    }

    CztDatabase& Database() { return *kernel.GetDatabase(); }

    RecordingServer server;
    CztSaverPreferences preferences;
    FakeProjectIo io;
    CztKernel kernel;
};
