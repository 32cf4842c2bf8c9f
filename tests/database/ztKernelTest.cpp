/*
 * Exercises CztKernel as the holder of the open document: load, save, revert, undo, selection and
 * the commands that reach it as data controls. AttachedKernel brings the kernel together with a
 * fake project reader and writer, preferences and a server; tests set the results in main.io and
 * read back the calls it logged. Commands travel as CztDataControl requests through the server,
 * and their effects are read from the database, the undo history, notifications and prompts.
 * Prompt wording comes from CztMessageServer by id, so the texts have to be registered before a
 * test compares them.
 */
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztNameElementAction.h"
#include "databaseTestSupport.h"
#include "foundation/ztMessageServer.h"
#include "kernelTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace {

// The message server is one shared instance, and registering again for each test puts the same
// texts under the same ids. The %s places take a file name or a quoted element name.
void RegisterKernelMessages() {
    CztMessageServer& messages = CztMessageServer::Instance();
    messages.SetMessage(1000007, u"Error during file load. Reverting to an empty document.");
    messages.SetMessage(1000008,
                        u"Error during file load. Hotspot Files created in Panorama Conversion are not "
                        u"compatible. Reverting to an empty document.");
    messages.SetMessage(1000011,
                        u"%s: This file exists with Read Only attributes. Please use another file name.");
    messages.SetMessage(1000015, u"Lose all changes since your last save?");
    messages.SetMessage(1000017, u"%s is a reserved keyword.");
}

class KernelTest : public ::testing::Test {
protected:
    // main is a member and already built when this body runs, so the texts are ready for the test
    // bodies but not for the kernel's construction.
    KernelTest() { RegisterKernelMessages(); }

    // A saved document at a path with one shot, unmodified.
    void OpenDocument(const CztString& path) {
        ASSERT_TRUE(main.kernel.Load(path));
        // The shot marks the document's contents: later checks of GetShot(-1) give non-null while
        // they are there and null once the document was emptied.
        main.Database().AddShot(new CztShot, true);
        // Comes last, so that neither the load nor the added shot leaves the document modified.
        main.Database().SetModified(false);
    }

    AttachedKernel main;
};

// Records the database notifications and the selection changes in the order they come.
class DocumentRecorder : public CztSubscriber {
public:
    // Recording starts with construction, so tests create the recorder after their setup and see
    // only the events of the call under test.
    DocumentRecorder() {
        SubscribeAll(kDatabaseNotification);
        SubscribeAll(kSelectionChangeNotification);
    }
    void OnNotify(CztNotifier& n) override {
        // The type is checked first, because the sub ids and casts below hold for database
        // notifications alone.
        if (n.GetTypeId() == kSelectionChangeNotification) {
            events.push_back("selection " +
                             std::to_string(static_cast<CztSelectionChangeNotifier&>(n).m_nChange));
            return;
        }
        switch (n.GetSubId()) {
        case kDatabaseLoadedSubId:
            events.emplace_back("loaded");
            break;
        case kDatabaseEmptiedSubId:
            events.emplace_back("emptied");
            break;
        case kDatabaseSavedSubId:
            events.emplace_back("saved");
            break;
        case kDatabaseNameChangedSubId:
            events.emplace_back("name");
            break;
        case kDatabaseBeforeEmptySubId:
            events.emplace_back("before empty");
            break;
        case kDatabaseChangedSubId:
            events.push_back(static_cast<CztDatabaseChangedNotifier&>(n).m_bModified ? "changed true"
                                                                                     : "changed false");
            break;
        default:
            // An unexpected notification is recorded by its number, so it breaks the comparison of
            // the whole list and cannot go unnoticed.
            events.push_back("sub " + std::to_string(n.GetSubId()));
        }
    }
    std::vector<std::string> events;
};

} // namespace

TEST_F(KernelTest, EmptyAnnouncesEachStepInOrder) {
    OpenDocument(u"/doc/scene.zti");
    // Puts one step into the history, which Empty has to clear along with the contents.
    main.kernel.GetActionManager().RecordAction(new CztNameElementAction(1, u"x"));
    DocumentRecorder recorder;
    main.kernel.Empty();
    // Clearing the path marks the document modified on its way.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"before empty", "changed true", "name",
                                                         "changed false", "emptied", "selection 6"}));
    EXPECT_TRUE(main.kernel.GetDocumentPath().IsEmpty());
    EXPECT_FALSE(main.Database().IsModified());
    EXPECT_EQ(main.Database().GetShot(-1), nullptr);
    EXPECT_EQ(main.kernel.GetUndoCount(), 0);
}

TEST_F(KernelTest, LoadTakesModifiedFromTheReader) {
    for (const bool modifiedByLoad : {false, true}) {
        main.io.modifiedByLoad = modifiedByLoad;
        DocumentRecorder recorder;
        EXPECT_TRUE(main.kernel.Load(u"/doc/a.zti"));
        EXPECT_EQ(main.io.loads.back(), std::make_pair(CztString(u"/doc/a.zti"), -1));
        EXPECT_EQ(main.kernel.GetDocumentPath(), CztString(u"/doc/a.zti"));
        EXPECT_EQ(main.Database().m_sName, CztString(u"/doc/a.zti"));
        EXPECT_EQ(main.Database().GetCreateShotHandler(), &main.kernel);
        EXPECT_EQ(main.Database().IsModified(), modifiedByLoad);
        // Setting the path marks the document modified early on. The last event carries the flag
        // the reader reported, so a document may be modified right after loading.
        const std::vector<std::string> expected = {"changed true", "name", "loaded", "selection 5",
                                                   modifiedByLoad ? "changed true" : "changed false"};
        EXPECT_EQ(recorder.events, expected);
    }
}

TEST_F(KernelTest, FailedLoadEmptiesAndPromptsByLoadStatus) {
    struct Case {
        int status;
        const char16_t* message; // null: no prompt
    };
    // Status 1 has a text of its own and status 2 stays silent. 0 and 5 both get the general text.
    const Case cases[] = {
        {1, u"Error during file load. Hotspot Files created in Panorama Conversion are not compatible. "
            u"Reverting to an empty document."},
        {2, nullptr},
        {0, u"Error during file load. Reverting to an empty document."},
        {5, u"Error during file load. Reverting to an empty document."},
    };
    for (const Case& c : cases) {
        OpenDocument(u"/doc/old.zti");
        // A new answerer for each round, so its list holds the prompts of this load alone.
        FakePromptAnswerer prompts;
        main.io.loadResult = false;
        main.io.loadStatus = c.status;
        EXPECT_FALSE(main.kernel.Load(u"/doc/broken.zti"));
        // By the time reading fails the old document has been given up, so neither the old path
        // nor the broken one remains.
        EXPECT_TRUE(main.kernel.GetDocumentPath().IsEmpty());
        EXPECT_EQ(main.Database().GetShot(-1), nullptr);
        EXPECT_FALSE(main.Database().IsModified());
        if (c.message == nullptr) {
            EXPECT_TRUE(prompts.texts.empty());
        } else {
            EXPECT_EQ(prompts.texts, std::vector<CztString>{CztString(c.message)});
            EXPECT_EQ(prompts.kinds.front(), CztMessagePromptNotifier::kInformation);
        }
        // The next round opens a document first, and that load has to succeed.
        main.io.loadResult = true;
    }
}

TEST_F(KernelTest, AFileThatFailsTheCheckLeavesTheOpenDocument) {
    OpenDocument(u"/doc/old.zti");
    main.Database().SetModified(true);
    FakePromptAnswerer prompts;
    // The check runs before the old document is emptied, so a refusal here costs nothing. A file
    // that passes the check and then fails to load leaves an empty document instead.
    main.io.checkResult = false;
    main.io.checkStatus = 3;
    EXPECT_FALSE(main.kernel.Load(u"/doc/garbage.zti"));
    EXPECT_EQ(main.kernel.GetDocumentPath(), CztString(u"/doc/old.zti"));
    EXPECT_NE(main.Database().GetShot(-1), nullptr);
    EXPECT_TRUE(main.Database().IsModified());
    EXPECT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(main.io.loads.size(), 1u); // only the first open read anything

    // Reverting to a file that became unreadable keeps the changes too.
    FakePromptAnswerer yes(CztMessagePromptNotifier::kAnswerYes);
    // The question is answered with yes, but the file check still refuses, and the shot and the
    // modified flag stay.
    EXPECT_FALSE(main.kernel.Revert());
    EXPECT_NE(main.Database().GetShot(-1), nullptr);
    EXPECT_TRUE(main.Database().IsModified());
}

TEST_F(KernelTest, SaveCopyAndExportArgumentsAndFlags) {
    OpenDocument(u"/doc/scene.zti");
    main.Database().SetModified(true);
    main.kernel.GetActionManager().RecordAction(new CztNameElementAction(1, u"x"));
    CztString text;

    // A copy: uncompressed, document and history stay.
    EXPECT_TRUE(main.kernel.SaveCopy(u"/out/copy.zti", -65, &text));
    // A copy does not count as a save: the document stays modified and its undo step remains.
    EXPECT_TRUE(main.Database().IsModified());
    EXPECT_EQ(main.kernel.GetUndoCount(), 1);
    // This refers to an element of the list of saves, so it is read before the next save adds
    // another.
    const FakeProjectIo::SaveCall& copy = main.io.saves.back();
    EXPECT_EQ(copy.path, CztString(u"/out/copy.zti"));
    EXPECT_EQ(copy.imageFormat, 2);
    // -65 has all bits set except the one worth 64. What matters here is that the mask reaches the
    // writer unchanged.
    EXPECT_EQ(copy.mask, -65);
    EXPECT_TRUE(copy.plainCopy);
    EXPECT_FALSE(copy.leaveOutAutomatic);
    EXPECT_TRUE(copy.withText);
    EXPECT_TRUE(copy.withSidecars);

    // An export counts as saved although the path stays; without the preference the history stays.
    main.preferences.m_bClearUndoBufferOnSave = false;
    // Created after the copy, so it holds the events of the export alone.
    DocumentRecorder recorder;
    EXPECT_TRUE(main.kernel.Export(u"/out/export.zti", -1, nullptr));
    EXPECT_FALSE(main.Database().IsModified());
    EXPECT_EQ(main.kernel.GetDocumentPath(), CztString(u"/doc/scene.zti"));
    EXPECT_EQ(main.kernel.GetUndoCount(), 1);
    // The modified flag is cleared before the save is announced, so subscribers to the second
    // event find an unmodified document.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed false", "saved"}));
    EXPECT_FALSE(main.io.saves.back().plainCopy);
    EXPECT_TRUE(main.io.saves.back().leaveOutAutomatic);

    // Saving compresses to the document path; with the preference it empties the history.
    main.preferences.m_bClearUndoBufferOnSave = true;
    // The export cleared the flag, so it is set again to show that Save clears it too.
    main.Database().SetModified(true);
    EXPECT_TRUE(main.kernel.Save(nullptr));
    EXPECT_EQ(main.io.saves.back().path, CztString(u"/doc/scene.zti"));
    EXPECT_EQ(main.io.saves.back().mask, -1);
    EXPECT_FALSE(main.io.saves.back().plainCopy);
    EXPECT_FALSE(main.Database().IsModified());
    EXPECT_EQ(main.kernel.GetUndoCount(), 0);
}

TEST_F(KernelTest, FailedSavesNameTheFileAndKeepTheDocumentModified) {
    OpenDocument(u"/doc/scene.zti");
    main.Database().SetModified(true);
    main.kernel.GetActionManager().RecordAction(new CztNameElementAction(1, u"x"));
    // Makes the writer refuse, so each of the three kinds of save below fails and prompts once.
    main.io.saveResult = false;
    FakePromptAnswerer prompts;
    EXPECT_FALSE(main.kernel.Save(nullptr));
    EXPECT_FALSE(main.kernel.Export(u"/out/50% off.zti", -1, nullptr));
    EXPECT_FALSE(main.kernel.SaveAs(u"/new/other.zti", nullptr));
    // The text names the file without its folder. The percent sign in one name must come through
    // as it is and not be read as part of a format.
    EXPECT_EQ(prompts.texts,
              (std::vector<CztString>{
                  u"scene.zti: This file exists with Read Only attributes. Please use another file name.",
                  u"50% off.zti: This file exists with Read Only attributes. Please use another file name.",
                  u"other.zti: This file exists with Read Only attributes. Please use another file name."}));
    EXPECT_TRUE(main.Database().IsModified());
    // A failed save leaves the history alone.
    EXPECT_EQ(main.kernel.GetUndoCount(), 1);
    EXPECT_EQ(main.kernel.GetDocumentPath(), CztString(u"/new/other.zti")); // Save As keeps the new path

    // Without a writer installed nothing is written and the user is told.
    main.kernel.SetProjectIo(nullptr);
    EXPECT_FALSE(main.kernel.SaveCopy(u"/out/copy.zti", -1, nullptr));
    // The fourth prompt belongs to the copy that had no writer.
    EXPECT_EQ(prompts.texts.size(), 4u);
}

TEST_F(KernelTest, RevertAsksOnlyForAModifiedSavedDocument) {
    FakePromptAnswerer no(CztMessagePromptNotifier::kAnswerNo);
    // The document is modified but has no path, so there is no file to go back to and no question
    // is asked.
    main.Database().SetModified(true);
    EXPECT_FALSE(main.kernel.Revert()); // new document
    OpenDocument(u"/doc/scene.zti");
    EXPECT_FALSE(main.kernel.Revert()); // not modified
    // Neither call asked: the first document lacked a path, the second lacked changes. Both are
    // needed before the question appears.
    EXPECT_TRUE(no.texts.empty());

    main.Database().SetModified(true);
    EXPECT_FALSE(main.kernel.Revert());
    EXPECT_EQ(no.texts, std::vector<CztString>{CztString(u"Lose all changes since your last save?")});
    EXPECT_EQ(no.kinds.front(), CztMessagePromptNotifier::kQuestion);
    EXPECT_EQ(no.buttons.front(), CztMessagePromptNotifier::kYesNo);
    // The answer was no, so the contents are untouched.
    EXPECT_NE(main.Database().GetShot(-1), nullptr);
}

TEST_F(KernelTest, RevertReloadsTheFile) {
    OpenDocument(u"/doc/scene.zti");
    main.Database().SetModified(true);
    FakePromptAnswerer yes(CztMessagePromptNotifier::kAnswerYes);
    // Revert takes the path from the open document and, after the yes, goes through the same
    // reader as Load.
    EXPECT_TRUE(main.kernel.Revert());
    EXPECT_EQ(main.io.loads.back().first, CztString(u"/doc/scene.zti"));
    EXPECT_EQ(main.Database().GetShot(-1), nullptr); // emptied, then read by the fake reader
    EXPECT_FALSE(main.Database().IsModified());
}

TEST_F(KernelTest, WriterText) {
    struct Case {
        const char16_t* name;
        int a, b, c, d;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"Varnholt", 2, 2, 3, 296, u"Varnholt 2.2.3.296"}, {u"Varnholt", 2, 2, 0, 0, u"Varnholt 2.2"},
        {u"Varnholt", 0, 0, 0, 7, u"Varnholt 0.0.0.7"},     {u"Varnholt", 0, 0, 0, 0, u"Varnholt"},
        {u"Varnholt", 2, 0, 0, 0, u"Varnholt 2.0"},         {u"", 1, 2, 3, 4, u""},
    };
    for (const Case& c : cases) {
        main.kernel.SetWriterInfo(c.name, c.a, c.b, c.c, c.d);
        EXPECT_EQ(main.kernel.GetWriterText(), CztString(c.text));
        // The database has to carry the same text as the kernel, so setting the writer info
        // updates both.
        EXPECT_EQ(main.Database().GetWriterText(), CztString(c.text));
    }
}

TEST_F(KernelTest, ReaderHandlers) {
    // A null shot has to be accepted without effect.
    main.kernel.InitNewShot(nullptr);
    std::unique_ptr<CztShot> shot(main.kernel.CreateShot());
    EXPECT_EQ(shot->GetPixelTypeCode(), 14);

    // A shot's image is looked for through the relocation, the images folder as the last candidate.
    struct FoundWhenNamed : CztCheckFileHandler {
        // Refuses each path except the images folder, the last candidate on the list.
        bool CheckFile(const CztString& path) override { return path == CztString(u"IMAGES/"); }
        bool LocateFile(const CztString&) override { return true; }
        CztString GetPath() const override { return {}; }
    };
    // The database takes over the shot, so from here on it is reached by its id.
    const int id = main.Database().AddShot(shot.release(), false);
    // Listens to one sub id across both calls below. The count of 1 at the end shows that the
    // failed attempt announced nothing.
    NotifyRecorder loaded(kDatabaseNotification, kDatabaseShotLoadedSubId);
    EXPECT_FALSE(main.kernel.OnShotLoaded(main.Database().GetShot(id), u"a", u"b", u"c")); // no factory yet
    main.kernel.SetShotCheckFileFactory([](CztShot&) { return std::make_unique<FoundWhenNamed>(); });
    EXPECT_TRUE(main.kernel.OnShotLoaded(main.Database().GetShot(id), u"a", u"b", u"c"));
    EXPECT_EQ(main.io.candidates.back(), CztString(u"IMAGES/"));
    EXPECT_EQ(loaded.seen.size(), 1u);

    FakePromptAnswerer prompts;
    CztMessageServer::Instance().SetMessage(1000014, u"equalization");
    main.kernel.DisplayMessage(2);
    // Code 9 brings no prompt, so the list still holds just the text of code 2.
    main.kernel.DisplayMessage(9);
    EXPECT_EQ(prompts.texts, std::vector<CztString>{CztString(u"equalization")});
}

namespace {

// Builds the control a client would send. For the undo list and the undo steps, param 0 means undo
// and 1 means redo.
CztDataControl Request(int id, int param = 0) {
    CztDataControl request;
    request.Init(id, -1, param, -1);
    return request;
}

// The counter equals the number of actions currently in effect, so the undo depth can be read from
// it. It is held by reference and has to live as long as Do or Undo may still be called.
class CountAction : public CztAction {
public:
    explicit CountAction(int& counter) : m_counter(counter) {}
    const char* GetClassName() const override { return "CztStepAction"; }
    void Do() override { ++m_counter; }
    void Undo() override { --m_counter; }

private:
    int& m_counter;
};

} // namespace

TEST_F(KernelTest, UndoListsAndSteps) {
    int counter = 0;
    for (const char16_t* label : {u"First", u"Second", u"Third"}) {
        // One group per action gives each its own label and makes it a step of its own. After the
        // loop the counter is 3.
        main.kernel.BeginActionGroup(label);
        main.kernel.DoAction(new CountAction(counter), false);
        main.kernel.EndActionGroup();
    }
    CztDataControl list = Request(CztKernel::kUndoRedoListId, 0);
    main.server.GetValue(list, 0);
    std::vector<std::pair<int, CztString>> entries;
    for (const auto& [key, value] : list.GetNamedValues()) {
        entries.emplace_back(key, value->GetText());
    }
    // The key counts the steps needed to undo up to and including that entry, so the latest action
    // comes first with key 1.
    EXPECT_EQ(entries,
              (std::vector<std::pair<int, CztString>>{{1, u"Third"}, {2, u"Second"}, {3, u"First"}}));
    EXPECT_TRUE(list.GetEnabled());

    CztDataControl redoList = Request(CztKernel::kUndoRedoListId, 1);
    main.server.GetValue(redoList, 0);
    EXPECT_TRUE(redoList.GetNamedValues().empty());
    // An empty redo list is still an answer: the request counts as handled.
    EXPECT_FALSE(redoList.GetUnhandled());

    EXPECT_FALSE(main.server.IsEnabled(CztKernel::kRedoId, 0));
    CztDataControl steps = Request(CztKernel::kUndoStepsId, 0);
    // The item is the number of steps. Undoing 2 of 3 takes the counter to 1 and leaves 2 steps to
    // redo.
    steps.AddItem(2);
    main.server.SetValue(steps);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(main.kernel.GetRedoCount(), 2);
    EXPECT_TRUE(main.server.IsEnabled(CztKernel::kUndoId, 0));
    EXPECT_TRUE(main.server.IsEnabled(CztKernel::kRedoId, 0));

    CztDataControl redo = Request(CztKernel::kRedoId);
    main.server.SetValue(redo);
    // One redo takes the counter from 1 to 2; the two undo commands further down take it to 0.
    EXPECT_EQ(counter, 2);
    main.server.SetValue(steps = Request(CztKernel::kUndoStepsId, 1)); // no items: nothing
    EXPECT_EQ(counter, 2);
    CztDataControl undo = Request(CztKernel::kUndoId);
    main.server.SetValue(undo);
    main.server.SetValue(undo);
    EXPECT_EQ(counter, 0);
    // With the history used up the undo command is disabled again.
    EXPECT_FALSE(main.server.IsEnabled(CztKernel::kUndoId, 0));
}

TEST_F(KernelTest, SaveAndRevertCommandsNeedAModifiedSavedDocument) {
    // A new document has neither a path nor changes. After opening there is a path, but the
    // commands stay disabled until something is modified.
    EXPECT_FALSE(main.server.IsEnabled(CztKernel::kSaveId, 0));
    OpenDocument(u"/doc/scene.zti");
    EXPECT_FALSE(main.server.IsEnabled(CztKernel::kRevertId, 0));
    main.Database().SetModified(true);
    EXPECT_TRUE(main.server.IsEnabled(CztKernel::kSaveId, 0));
    EXPECT_TRUE(main.server.IsEnabled(CztKernel::kRevertId, 0));
    CztDataControl save = Request(CztKernel::kSaveId);
    main.server.SetValue(save);
    EXPECT_FALSE(main.Database().IsModified());

    CztDataControl path = Request(CztKernel::kDocumentPathId);
    path.SetText(u"/doc/renamed.zti");
    // Setting the path by command renames the document without saving it, so it ends up modified.
    // The name request then answers with the full path.
    main.server.SetValue(path);
    CztDataControl name = Request(CztKernel::kDocumentNameId);
    main.server.GetValue(name, 0);
    EXPECT_EQ(name.GetText(), CztString(u"/doc/renamed.zti"));
    EXPECT_TRUE(main.Database().IsModified());
}

TEST_F(KernelTest, RenamingTheSelectionIsOneUndoStep) {
    CztDatabase& db = main.Database();
    std::vector<int> ids;
    for (const char16_t* name : {u"Cube", u"Plane", u"Cone"}) {
        ids.push_back(db.AddEntity(Named<CztEntity>(name), false));
        // Added one by one, so the last id is also the last one selected, which the read further
        // down relies on.
        main.kernel.AddToSelection(ids.back());
    }
    CztDataControl rename = Request(CztKernel::kElementNameId);
    rename.SetText(u"Wall");
    main.server.SetValue(rename);
    std::multiset<CztString> names;
    for (const int id : ids) {
        names.insert(db.GetEntity(id)->m_sName);
    }
    // Names have to be unique, so two of the three get the suffixes _2 and _3. The multiset leaves
    // open which element gets which name.
    EXPECT_EQ(names, (std::multiset<CztString>{u"Wall", u"Wall_2", u"Wall_3"}));
    std::vector<CztString> labels;
    main.kernel.GetActionManager().GetUndoLabels(labels, -1);
    // A single label for three renames shows that they were grouped, and one undo step below
    // restores all three names.
    EXPECT_EQ(labels, std::vector<CztString>{CztString(u"Change Element Name labels")});

    CztDataControl read = Request(CztKernel::kElementNameId);
    main.server.GetValue(read, 0);
    // With several elements selected, the name shown is that of the last one added.
    EXPECT_EQ(read.GetText(), db.GetEntity(ids.back())->m_sName);

    main.kernel.UndoSteps(1);
    EXPECT_EQ(db.GetEntity(ids[0])->m_sName, CztString(u"Cube"));
    EXPECT_EQ(db.GetEntity(ids[1])->m_sName, CztString(u"Plane"));
    EXPECT_EQ(db.GetEntity(ids[2])->m_sName, CztString(u"Cone"));

    main.kernel.ClearSelection(kKindEntity, true);
    CztDataControl empty = Request(CztKernel::kElementNameId);
    main.server.GetValue(empty, 0);
    // Without a selection the control shows a fixed text and is disabled. Sending the rename again
    // changes nothing, and the undo count stays at 0.
    EXPECT_EQ(empty.GetText(), CztString(u"Element Name"));
    EXPECT_FALSE(empty.GetEnabled());
    main.server.SetValue(rename);
    EXPECT_EQ(main.kernel.GetUndoCount(), 0);
}

TEST_F(KernelTest, ARefusedNameIsReportedAndEndsTheGroup) {
    // A kernel that reserves one name.
    class Reserving : public CztKernel {
    public:
        // The kernel asks this before it takes a name; false turns the rename into a rejection
        // notification.
        bool AcceptElementName(std::int32_t, const CztString& name) override {
            return name != CztString(u"Root");
        }
    };
    // Declared before the kernel, so it is destroyed after the kernel attached to it.
    RecordingServer server;
    Reserving kernel;
    kernel.Attach(&kernel, &server, nullptr);
    struct Rejections : CztSubscriber {
        Rejections() { Subscribe(kDataRejectedNotification, 0); }
        void OnNotify(CztNotifier& n) override {
            auto& rejected = static_cast<CztDataRejectedNotifier&>(n);
            texts.push_back(rejected.m_sText);
            // The id is that of the control the name was sent with, so a listener can tell which
            // field was refused.
            ids.push_back(rejected.m_nId);
        }
        std::vector<CztString> texts;
        std::vector<int> ids;
    } rejections;
    const int a = kernel.GetDatabase()->AddEntity(Named<CztEntity>(u"A"), false);
    const int b = kernel.GetDatabase()->AddEntity(Named<CztEntity>(u"B"), false);
    kernel.AddToSelection(a);
    kernel.AddToSelection(b);
    CztDataControl rename = Request(CztKernel::kElementNameId);
    rename.SetText(u"Root");
    server.SetValue(rename);
    // Two elements are selected, but one rejection arrives. The quotes around the name are filled
    // in together with it.
    EXPECT_EQ(rejections.texts, std::vector<CztString>{CztString(u"\"Root\" is a reserved keyword.")});
    EXPECT_EQ(rejections.ids, std::vector<int>{CztKernel::kElementNameId});
    EXPECT_EQ(kernel.GetDatabase()->GetEntity(a)->m_sName, CztString(u"A"));
    // The group was closed: a later action is a step of its own.
    kernel.RenameElement(a, u"C");
    kernel.RenameElement(b, u"D");
    // Had the group stayed open, both renames would have gone into it instead of counting as 2
    // steps.
    EXPECT_EQ(kernel.GetUndoCount(), 2);
    std::vector<CztString> labels;
    kernel.GetActionManager().GetUndoLabels(labels, -1);
    EXPECT_EQ(labels.size(), 2u);
}

TEST_F(KernelTest, SelectionChangesCarryBothSnapshots) {
    CztDatabase& db = main.Database();
    const int a = db.AddEntity(new CztEntity, false);
    const int b = db.AddEntity(new CztEntity, false);
    struct Last : CztSubscriber {
        Last() { Subscribe(kSelectionChangeNotification, 0); }
        void OnNotify(CztNotifier& n) override {
            // Keeps a copy of each notifier, so the snapshots can be compared after all the calls
            // are done.
            seen.push_back(static_cast<CztSelectionChangeNotifier&>(n));
        }
        std::vector<CztSelectionChangeNotifier> seen;
    } last;
    main.kernel.SelectElement(a);
    main.kernel.AddToSelection(b);
    main.kernel.Deselect(a);
    main.kernel.ClearSelection(kKindEntity, false);
    // Four calls but three notifications: the last clear gets false and stays silent, though b is
    // no longer selected afterwards.
    ASSERT_EQ(last.seen.size(), 3u);
    EXPECT_EQ(last.seen[0].m_nChange, 0);
    EXPECT_TRUE(last.seen[0].m_before.empty());
    EXPECT_EQ(last.seen[0].m_after, std::set<std::int32_t>{a});
    EXPECT_EQ(last.seen[0].m_nKindAfter, kKindEntity);
    EXPECT_EQ(last.seen[1].m_nChange, 1);
    EXPECT_EQ(last.seen[1].m_after, (std::set<std::int32_t>{a, b}));
    EXPECT_EQ(last.seen[2].m_nChange, 3);
    // The snapshots frame the change: both elements before, b alone after a was deselected.
    EXPECT_EQ(last.seen[2].m_before, (std::set<std::int32_t>{a, b}));
    EXPECT_EQ(last.seen[2].m_after, std::set<std::int32_t>{b});
    EXPECT_FALSE(main.kernel.IsSelected(b));
}

TEST(CztKernelTextures, DeleteUnusedTextureFilesRemovesOnlyUnusedRegularFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // The texture folder is named after the document: scene.zti goes with scene_TX beside it.
    ASSERT_TRUE(QDir(root).mkpath("scene_TX/sub"));
    ASSERT_TRUE(QDir(root).mkpath("elsewhere"));
    const auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
    };
    // used.png and Used.PNG differ only in case, so this needs a file system that keeps them
    // apart. The others cover a hidden file, a file in a subfolder and one outside the texture
    // folder.
    for (const char* name : {"scene_TX/used.png", "scene_TX/Used.PNG", "scene_TX/unused.jpg",
                             "scene_TX/.hidden", "scene_TX/sub/deep.png", "elsewhere/target.png"}) {
        ASSERT_TRUE(touch(root + "/" + name));
    }
    // A link inside the texture folder to a file outside it; neither the link nor its target may
    // go.
    ASSERT_TRUE(QFile::link(root + "/elsewhere/target.png", root + "/scene_TX/link.png"));

    AttachedKernel main;
    const CztString document(std::u16string((root + "/scene.zti").toStdU16String()));
    ASSERT_TRUE(main.kernel.Load(document));
    auto* material = new CztMaterial;
    material->m_sName = u"wood";
    main.Database().AddMaterial(material, false);
    // Adding the material may mark the document modified, and unsaved changes alone would already
    // prevent the deletion.
    main.Database().SetModified(false);
    const auto exists = [&](const char* name) {
        return QFile::exists(root + "/" + name);
    };

    // No texture in use (no lookup, or none that answers): nothing goes.
    main.kernel.DeleteUnusedTextureFiles();
    // With no texture known to be in use every file would look unused, so an empty answer must
    // stop the deletion instead of clearing the folder.
    main.kernel.SetFileTextureLookup([](CztMaterial&, CztString&) { return false; });
    main.kernel.DeleteUnusedTextureFiles();
    EXPECT_TRUE(exists("scene_TX/unused.jpg"));

    main.kernel.SetFileTextureLookup([](CztMaterial& m, CztString& path) {
        // The path points to another folder, yet used.png in the texture folder is kept, so files
        // are matched by name alone.
        path = u"/anywhere/used.png";
        return m.m_sName == CztString(u"wood");
    });
    main.Database().SetModified(true); // not saved: nothing goes
    main.kernel.DeleteUnusedTextureFiles();
    EXPECT_TRUE(exists("scene_TX/unused.jpg"));

    main.Database().SetModified(false);
    main.kernel.DeleteUnusedTextureFiles();
    EXPECT_TRUE(exists("scene_TX/used.png"));
    // The comparison respects case, so this is not the texture in use.
    EXPECT_FALSE(exists("scene_TX/Used.PNG"));
    EXPECT_FALSE(exists("scene_TX/unused.jpg"));
    EXPECT_FALSE(exists("scene_TX/.hidden"));
    // Subfolders are not entered.
    EXPECT_TRUE(exists("scene_TX/sub/deep.png"));
    // Asks about the link itself, because QFile::exists follows links and would report on the
    // target.
    EXPECT_TRUE(QFileInfo(root + "/scene_TX/link.png").isSymLink());
    EXPECT_TRUE(exists("elsewhere/target.png"));

    // A texture folder that is a link to another folder is left alone.
    ASSERT_TRUE(QDir(root + "/scene_TX").removeRecursively());
    // target.png is no texture in use, so it would be deleted if the link were followed.
    ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/scene_TX"));
    main.kernel.DeleteUnusedTextureFiles();
    EXPECT_TRUE(exists("elsewhere/target.png"));
}

// What the document's announcements make while Load runs is the document read (the editor leaves
// the view alone then): the kernel says so until Load returns, whether the load worked or not.
TEST_F(KernelTest, TheKernelIsLoadingUntilLoadReturns) {
    class LoadingRecorder : public CztSubscriber {
    public:
        explicit LoadingRecorder(const CztKernel& kernel) : m_kernel(kernel) {
            SubscribeAll(kDatabaseNotification);
        }
        void OnNotify(CztNotifier& n) override {
            // Exactly these two announcements matter: a load that works ends in the first, one
            // that fails in the second.
            if (n.GetSubId() == kDatabaseLoadedSubId || n.GetSubId() == kDatabaseEmptiedSubId) {
                seen.push_back(m_kernel.IsLoading());
            }
        }
        std::vector<bool> seen;

    private:
        const CztKernel& m_kernel;
    };
    for (const bool works : {true, false}) {
        main.io.loadResult = works;
        FakePromptAnswerer prompts;
        LoadingRecorder recorder(main.kernel);
        EXPECT_FALSE(main.kernel.IsLoading());
        EXPECT_EQ(main.kernel.Load(u"/doc/a.zti"), works);
        // A single true means that one of the two announcements came and that the kernel still
        // called itself loading at that moment.
        EXPECT_EQ(recorder.seen, std::vector<bool>{true}) << (works ? "loaded" : "emptied after the failure");
        EXPECT_FALSE(main.kernel.IsLoading());
    }
    // Empty on its own is not a load and leaves the flag off.
    main.kernel.Empty();
    EXPECT_FALSE(main.kernel.IsLoading());
}
