/*
 * Attaches a small sub-kernel to a ready main kernel and checks how ids are registered, how
 * actions reach the undo history and how elements are renamed. The sub-kernel must be attached
 * before it can run actions, because these go through the main kernel's action manager, and the
 * undo and redo counts are therefore read from the main kernel. The rename tests work on the main
 * kernel directly and follow one name through do, undo and redo.
 */
#include "database/kernels/ztSubKernel.h"
#include "database/kernels/ztNameElementAction.h"
#include "databaseTestSupport.h"
#include "kernelTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A sub-kernel that checks its links when it registers, and serves one edit id.
class ProbeKernel : public CztSubKernel {
public:
    void RegisterCommands() override {
        // Sampled inside the call, since a check after Attach could not tell whether the links
        // were set before or after registration.
        linksSetWhenRegistering = GetKernel() != nullptr && GetPreferences() != nullptr && IsAttached();
        // Three pairs of exclusive bounds, for edits, data and commands. 5000000-5000002 leaves
        // edit 5000001, 5000003-5000004 leaves no data id, and 5000005-5000008 leaves commands
        // 5000006 and 5000007.
        RegisterIds(5000000, 5000002, 5000003, 5000004, 5000005, 5000008);
    }
    bool linksSetWhenRegistering = false;
};

// Counts its runs; undoing counts down.
class CountAction : public CztAction {
public:
    explicit CountAction(int& counter) : m_counter(counter) {}
    const char* GetClassName() const override { return "CztCountAction"; }
    void Do() override { ++m_counter; }
    void Undo() override { --m_counter; }

private:
    // Held by reference, so the test's counter must still exist whenever the action is run, undone
    // or redone.
    int& m_counter;
};

} // namespace

TEST(CztSubKernel, RangesExcludeTheirBoundsAndComeInKindOrder) {
    AttachedKernel main;
    // The main kernel: no edit ids, data 1000003-1000007, commands 1000010-1000013.
    const std::vector<std::pair<int, char>> expected = {{1000003, 'd'}, {1000004, 'd'}, {1000005, 'd'},
                                                        {1000006, 'd'}, {1000007, 'd'}, {1000010, 'c'},
                                                        {1000011, 'c'}, {1000012, 'c'}, {1000013, 'c'}};
    EXPECT_EQ(main.server.registered, expected);

    ProbeKernel probe;
    EXPECT_FALSE(probe.IsAttached());
    // Drops the ids recorded while the main kernel was set up, so the comparison below sees the
    // probe's ids alone.
    main.server.registered.clear();
    probe.Attach(&main.kernel, &main.server, &main.preferences);
    EXPECT_TRUE(probe.linksSetWhenRegistering);
    EXPECT_EQ(probe.GetDatabase(), main.kernel.GetDatabase());
    const std::vector<std::pair<int, char>> probeIds = {{5000001, 'e'}, {5000006, 'c'}, {5000007, 'c'}};
    EXPECT_EQ(main.server.registered, probeIds);
    // The base lets every continuous edit end.
    EXPECT_TRUE(main.server.CanEndEdit(5000001));
}

TEST(CztSubKernel, ActionsRunThroughTheMainKernelsManager) {
    AttachedKernel main;
    ProbeKernel probe;
    probe.Attach(&main.kernel, &main.server, &main.preferences);
    int counter = 0;

    // With true the action runs but is not recorded: the counter rises while the undo count stays
    // 0.
    probe.DoAction(new CountAction(counter), true);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(main.kernel.GetUndoCount(), 0);

    probe.DoAction(new CountAction(counter), false);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(main.kernel.GetUndoCount(), 1);

    // A cancelled group leaves nothing behind, also not for redo.
    probe.BeginActionGroup(u"Two");
    probe.DoAction(new CountAction(counter), false);
    probe.DoAction(new CountAction(counter), false);
    EXPECT_EQ(counter, 4);
    // Cancelling undoes both grouped actions, taking the counter from 4 back to 2; the single
    // action recorded earlier keeps its place.
    probe.CancelActionGroup();
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(main.kernel.GetUndoCount(), 1);
    EXPECT_EQ(main.kernel.GetRedoCount(), 0);

    // A continuous action is recorded when committed.
    auto* open = new CountAction(counter);
    // Must be set before DoAction, so that the action stays current until CommitAction instead of
    // being recorded at once.
    open->SetContinuous();
    probe.DoAction(open, false);
    EXPECT_EQ(probe.GetCurrentAction(), open);
    probe.CommitAction();
    EXPECT_EQ(main.kernel.GetUndoCount(), 2);
}

TEST(CztNameElementAction, RenameUndoRedo) {
    AttachedKernel main;
    CztDatabase& db = main.Database();
    const int wall = db.AddEntity(Named<CztEntity>(u"Wall"), false);
    const int other = db.AddEntity(Named<CztEntity>(u"Door"), false);

    main.kernel.RenameElement(other, u"Floor");
    EXPECT_EQ(db.GetEntity(other)->m_sName, CztString(u"Floor"));
    EXPECT_EQ(main.kernel.GetUndoCount(), 1);
    std::vector<CztString> labels;
    main.kernel.GetActionManager().GetUndoLabels(labels, -1);
    EXPECT_EQ(labels, std::vector<CztString>{CztString(u"Name Element")});

    main.kernel.UndoSteps(1);
    EXPECT_EQ(db.GetEntity(other)->m_sName, CztString(u"Door"));
    // Under unique names a rename to a taken name gets a numbered variant, on redo as well.
    main.kernel.RedoSteps(1);
    EXPECT_EQ(db.GetEntity(other)->m_sName, CztString(u"Floor"));
    main.kernel.RenameElement(other, u"Wall");
    EXPECT_EQ(db.GetEntity(other)->m_sName, CztString(u"Wall_2"));
    main.kernel.UndoSteps(1);
    EXPECT_EQ(db.GetEntity(other)->m_sName, CztString(u"Floor"));
    main.kernel.RedoSteps(1);
    // The number chosen on redo is left open: the name must start with the five characters of
    // "Wall_" and have something after them.
    const CztString redone = db.GetEntity(other)->m_sName;
    EXPECT_EQ(redone.Mid(0, 5), CztString(u"Wall_"));
    EXPECT_NE(redone, CztString(u"Wall_"));
    EXPECT_EQ(db.GetEntity(wall)->m_sName, CztString(u"Wall"));
}

TEST(CztNameElementAction, MissingElementsAndUnhandledKindsChangeNothing) {
    AttachedKernel main;
    // Created before the calls, so that a rename notification from either naming path, or from the
    // undo below, would be recorded.
    NotifyRecorder renamed(kElementRenamedNotification);
    main.kernel.RenameElement(ZtMakeElementId(kKindEntity, 77), u"Ghost");
    main.kernel.SetElementName(ZtMakeElementId(kKindXreference, 1), u"X");
    EXPECT_TRUE(renamed.seen.empty());
    main.kernel.UndoSteps(1);
    EXPECT_TRUE(renamed.seen.empty());
}
