/*
 * Scaffolding for tests of the notification reactions, with no editor and no bridge behind them.
 * The fixture builds the referenced files over a fake cloud host, then the handler over the fake
 * editor and those files. A test sets the host's fields to choose what the handler is told,
 * triggers a reaction, and reads the outcome from the host's vectors and counters or from the
 * files on disk. Reset gives a fresh database and empty data folder, while the handler and both
 * hosts live for the whole test.
 */
#pragma once

#include "commands/dvNotificationHandler.h"
#include "commands/dvReferencedFiles.h"
#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "docio/ztRelocateFiles.h"
#include "docio/ztSidecars.h"
#include "scenegraph/mesh/ztObjModel.h"
#include "tests/commands/referencedFilesTestSupport.h"

#include "cloud/store/wqStoreNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

// The editor as the notification reactions see it: one database, a given mesh and save state, popups
// answered as told, and a record of what was shown.
class FakeNotificationHost : public CdvNotificationHost_Itf {
public:
    CztDatabase* CurrentDatabase() override { return database; }
    bool IsProjectLoading() override { return loading; }
    void UpdateWindowTitle(bool modified) override { titles.push_back(modified); }
    // Goes into both lists, so a test can check where the redraw falls among the progress steps as
    // well as among the other editor calls.
    void RedrawViews() override {
        progress.push_back("redraw");
        calls.push_back("redraw");
    }
    void ClearFileWatcher() override { ++watcherClears; }
    int SaveMode() override { return saveMode; }
    CztString PendingProject() override { return pendingProject; }
    CztString PreviousDocument() override { return previousDocument; }
    QString ServiceVersion() override { return QStringLiteral("9.9"); }
    // The host keeps ownership. The result is null until a test sets `model`, and a pointer taken
    // earlier dangles once the model is replaced or reset.
    CztObjModel* CompactMeshModel() override { return model.get(); }
    void ShowMeshSaveError() override { ++meshErrors; }
    // The recorded text tells the two forms of the question apart; the answer is the same for
    // both.
    int AskMissingImages(bool offerDownload) override {
        questions.push_back(offerDownload ? "images with download" : "images without download");
        return imagesAnswer;
    }
    int AskMissingMesh() override {
        questions.push_back("mesh");
        return meshAnswer;
    }
    void ShowFilesProgress(int maximum) override { progress.push_back("show " + std::to_string(maximum)); }
    void SetFilesProgress(int value) override { progress.push_back("value " + std::to_string(value)); }
    void HideFilesProgress() override { progress.push_back("hide"); }
    void ShowMeshEditingNotice() override { calls.push_back("mesh notice"); }
    // Both numbers go into one string, so data id 12 with flags 3 is recorded as "refresh 12 3".
    void RefreshDataWidgets(int dataId, int flags) override {
        calls.push_back("refresh " + std::to_string(dataId) + " " + std::to_string(flags));
    }
    void MarkTextureChanged(CsgFileTexture* /*texture*/) override { calls.push_back("texture changed"); }
    void EnterModellingMode() override { calls.push_back("modelling mode"); }
    void LookThroughFirstPhoto() override { calls.push_back("look through first"); }
    void UpdateCubicShots() override { calls.push_back("cubic shots"); }
    void ShowSinglePane() override { calls.push_back("single pane"); }
    void LookThroughShot(CztShot& shot) override {
        calls.push_back("look through " + std::to_string(shot.m_nId));
    }
    void ColourLocatorsFromPhotos() override { calls.push_back("colour locators"); }
    void RestartSplatExtraction() override { calls.push_back("splats"); }

    // Not owned. The fixture points it at its current database on each Reset.
    CztDatabase* database = nullptr;
    bool loading = false;
    std::unique_ptr<CztObjModel> model;
    int saveMode = 0;
    CztString pendingProject;
    CztString previousDocument;
    int imagesAnswer = 3;
    int meshAnswer = 2;
    std::vector<bool> titles;
    std::vector<std::string> progress;
    std::vector<std::string> questions;
    std::vector<std::string> calls;
    int watcherClears = 0;
    int meshErrors = 0;
};

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        setenv(name, value, 1);
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    // A variable that was set but empty comes back as empty, and one that did not exist is
    // removed; m_hadOld tells these two cases apart. Objects for the same name must end in reverse
    // order of creation, as nested scopes do, or the wrong value stays behind.
    ~ScopedVariable() {
        if (m_hadOld) {
            setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// A document "house.3dp" in a temporary folder, its data folder "house/", and the reactions over a
// fake editor and the referenced files without a bridge.
class NotificationSuite : public ::testing::Test {
protected:
    // A failed assertion returns before Reset and gtest then skips the test body, so no test runs
    // without its folder.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        Reset();
    }
    // Can also be called in the middle of a test to start over. Of the host's records only the
    // questions are cleared: calls, progress, titles, counters and the set answers carry over. The
    // host's database pointer has to be renewed here, since assigning the new database destroys
    // the old one.
    void Reset() {
        m_database = std::make_unique<CztDatabase>(false);
        m_host.database = m_database.get();
        m_host.model.reset();
        m_host.questions.clear();
        // With an error code remove_all reports trouble there instead of throwing. The creation
        // below takes none, so a failure to make the data folder does throw.
        std::error_code ignored;
        std::filesystem::remove_all(Data(), ignored);
        std::filesystem::remove_all(Path("old"), ignored);
        std::filesystem::create_directories(Data());
    }

    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Without a name this is the data folder itself, ".../house"; with "a.jpg" it is
    // ".../house/a.jpg".
    std::string Data(const std::string& name = std::string()) const {
        return Path("house") + (name.empty() ? "" : "/" + name);
    }
    // The key depends on the bytes alone, so a test can work out the expected key of a file from
    // its content.
    static std::string KeyOf(const std::string& bytes) {
        return CwqContentKey(bytes.data(), bytes.size()).ToUtf8();
    }
    // The assertion ends only this helper, not the calling test: a refused reference marks the
    // test as failed, but its next lines still run.
    void AddReference(const char* name, int kind, const char* url) {
        auto* xref = new CztXreference;
        xref->SetPartKind(kind);
        xref->SetReferenceId(CztString(name));
        xref->SetUrl(CztString(url));
        ASSERT_GE(m_database->AddXreference(xref, true), 0);
    }
    // The one cross-reference of the kind; null when there is none or more than one.
    const CztXreference* OnlyReference(int kind) {
        const CztXreference* found = nullptr;
        for (auto it = m_database->GetXreferences(); !it.IsDone(); it.Next()) {
            if (it.Current()->GetPartKind() == kind) {
                // A second match gives null, so an unwanted duplicate fails a test just as a
                // lacking reference does.
                if (found != nullptr) {
                    return nullptr;
                }
                found = it.Current();
            }
        }
        return found;
    }
    // A textured cube as the service delivers it: "tex.obj", "tex.mtl" and "tex0.jpg".
    std::unique_ptr<CztObjModel> LoadCubeModel() {
        const std::string folder = Path("cube");
        std::filesystem::create_directories(folder);
        std::string obj = "mtllib tex.mtl\n";
        // The three low bits of i are the x, y and z of a corner: i = 5 gives "v 1 0 1". OBJ
        // counts from 1, so that corner is vertex 6. Each vertex is followed by its own texture
        // coordinate, which keeps both numberings in step.
        for (int i = 0; i < 8; ++i) {
            obj += "v " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " +
                   std::to_string((i >> 2) & 1) + "\nvt 0.5 0.5\n";
        }
        // Four triangles covering two opposite sides, z = 0 (vertices 1 to 4) and z = 1 (vertices
        // 5 to 8); the other four sides are left open.
        obj += "usemtl m\nf 1/1 2/2 4/4\nf 1/1 4/4 3/3\nf 5/5 6/6 8/8\nf 5/5 8/8 7/7\n";
        WriteTestFile(folder + "/tex.obj", obj);
        WriteTestFile(folder + "/tex.mtl", "newmtl m\nKd 1 1 1\nmap_Kd tex0.jpg\n");
        // Plain text under an image name: enough to copy, compare or hash, but not to decode.
        WriteTestFile(folder + "/tex0.jpg", "jpeg bytes");
        auto model = std::make_unique<CztObjModel>();
        model->SetFolder(CztString(folder + "/"));
        // A failed load gives null, so the caller has to check before using the model.
        if (!model->loadObj(CztString(folder + "/tex.obj"))) {
            return nullptr;
        }
        return model;
    }

    // The order of these members matters. The referenced files are built from m_cloud and the
    // handler from m_host and m_files, so each must stand after what it takes. Destruction runs
    // backwards: the handler goes first, the database outlives the host that points to it, and the
    // folder is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<CztDatabase> m_database;
    FakeNotificationHost m_host;
    FakeCloudHost m_cloud;
    CdvReferencedFiles m_files{m_cloud};
    CdvNotificationHandler m_handler{m_host, m_files};
};
