/*
 * Tests the undo history of CztActionManager by running actions that log their calls, then
 * comparing that log and the undo and redo counts with what is expected. Tests hand heap-allocated
 * actions to the fixture's manager, which from then on owns them. TearDown clears the manager and
 * expects no live instance, so an action the manager fails to delete makes its test fail. Log
 * entries are compared in order, which makes call order part of what is tested.
 */
#include "foundation/ztAction.h"
#include "foundation/ztMessageServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An action that logs its calls as "<name>.<call>" and counts live instances.
class LoggedAction : public CztAction {
public:
    // The log is held by reference, so it must outlive the action. endResult is what End will
    // return, and it decides whether the action enters the history.
    LoggedAction(std::string name, std::vector<std::string>& log, int endResult = kRecord)
        : m_name(std::move(name)), m_log(log), m_endResult(endResult) {
        ++live;
    }
    ~LoggedAction() override { --live; }

    const char* GetClassName() const override { return m_className.c_str(); }
    void Begin(bool redo) override { m_log.push_back(m_name + (redo ? ".begin(redo)" : ".begin")); }
    void Do() override { m_log.push_back(m_name + ".do"); }
    int End(bool redo) override {
        m_log.push_back(m_name + (redo ? ".end(redo)" : ".end"));
        return m_endResult;
    }
    void Undo() override { m_log.push_back(m_name + ".undo"); }

    // GetClassName returns a pointer into this string, so a test changes it before asking for a
    // label.
    std::string m_className = "CsgLoggedAction";
    static int live;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    int m_endResult;
};
int LoggedAction::live = 0;

class ActionManagerTest : public testing::Test {
protected:
    // The caller must pass the result to the manager, since no test deletes it.
    LoggedAction* Make(const std::string& name, int endResult = CztAction::kRecord) {
        return new LoggedAction(name, log, endResult);
    }
    void Run(const std::string& name) { manager.RunAction(Make(name), false); }
    // Labels come oldest step first. The default of -1 sets no limit, while 1 gives just the
    // oldest.
    std::vector<CztString> UndoLabels(int max = -1) {
        std::vector<CztString> labels;
        manager.GetUndoLabels(labels, max);
        return labels;
    }
    // Clearing comes first because recorded actions stay alive in the history until then.
    void TearDown() override {
        manager.Clear();
        EXPECT_EQ(LoggedAction::live, 0);
    }

    // Declared before the manager so that it is destroyed after it; actions still held there refer
    // to this vector.
    std::vector<std::string> log;
    CztActionManager manager{100};
};

TEST_F(ActionManagerTest, OneShotActionsAreDoneAndRecorded) {
    Run("a");
    EXPECT_EQ(log, (std::vector<std::string>{"a.begin", "a.do", "a.end"}));
    EXPECT_EQ(manager.GetUndoCount(), 1);
    manager.UndoGroup(0, false);
    EXPECT_EQ(manager.GetRedoCount(), 1);
    // Redo repeats the full begin, do, end sequence with the redo flag set, and the action returns
    // to the undo side.
    manager.Redo();
    EXPECT_EQ(log, (std::vector<std::string>{"a.begin", "a.do", "a.end", "a.undo", "a.begin(redo)", "a.do",
                                             "a.end(redo)"}));
    EXPECT_EQ(manager.GetUndoCount(), 1);
}

TEST_F(ActionManagerTest, GroupsUndoAndRedoAsOneStep) {
    manager.BeginGroup(CztString());
    Run("a");
    Run("b");
    Run("c");
    manager.EndGroup();
    log.clear();
    manager.UndoGroup(0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"c.undo", "b.undo", "a.undo"}));
    // The counts are of actions, not steps: one undone group of three gives 3.
    EXPECT_EQ(manager.GetRedoCount(), 3);
    log.clear();
    manager.Redo();
    EXPECT_EQ(log, (std::vector<std::string>{"a.begin(redo)", "a.do", "a.end(redo)", "b.begin(redo)", "b.do",
                                             "b.end(redo)", "c.begin(redo)", "c.do", "c.end(redo)"}));
    EXPECT_EQ(manager.GetUndoCount(), 3);
}

TEST_F(ActionManagerTest, RecordingAfterUndoDropsTheRedoHistory) {
    Run("a");
    Run("b");
    manager.UndoGroup(0, false);
    // Recording c drops the undone b for good, leaving a and c.
    Run("c");
    EXPECT_EQ(manager.GetRedoCount(), 0);
    EXPECT_EQ(manager.GetUndoCount(), 2);
}

TEST_F(ActionManagerTest, HistoryTrimsWholeStepsToItsLimit) {
    manager.SetLimit(3);
    for (const char* name : {"1", "2", "3", "4"}) {
        Run(name);
    }
    EXPECT_EQ(manager.GetUndoCount(), 3);

    manager.Clear();
    manager.BeginGroup(CztString());
    Run("g1");
    Run("g2");
    manager.EndGroup();
    Run("3");
    // g1, g2 and 3 just fill the limit of 3, and this makes four. Dropping g1 alone would split
    // the group, so g2 goes too and two actions remain.
    Run("4");
    EXPECT_EQ(manager.GetUndoCount(), 2); // the two-action group left together
    log.clear();
    manager.UndoGroup(0, false);
    manager.UndoGroup(0, false);
    // Only two steps are left, so this third undo finds nothing and logs nothing.
    manager.UndoGroup(0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"4.undo", "3.undo"}));

    manager.Clear();
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        Run(name);
    }
    // Lowering the limit trims at once, from five actions to two, without waiting for the next
    // recording.
    manager.SetLimit(2);
    EXPECT_EQ(manager.GetUndoCount(), 2);
}

TEST_F(ActionManagerTest, AStepInProgressIsNeverSplit) {
    manager.SetLimit(2);
    manager.BeginGroup(CztString(u"Long"));
    for (const char* name : {"1", "2", "3", "4"}) {
        Run(name);
    }
    manager.EndGroup();
    // Four actions exceed the limit of 2, yet they form a single step, which stays whole even
    // after the group is closed.
    EXPECT_EQ(manager.GetUndoCount(), 4);
    Run("next"); // pushes the long step out whole
    EXPECT_EQ(manager.GetUndoCount(), 1);
}

TEST_F(ActionManagerTest, LabelsJoinActionsOrUseTheGroupLabel) {
    CztMessageServer::Instance().SetMessage(900500, CztString(u"Delete Object"));
    manager.BeginGroup(CztString(u"Move points"));
    // Ending this inner group does not end the step: a, b and c share one entry, and the outer
    // label wins.
    manager.BeginGroup(CztString(u"Inner label"));
    Run("a");
    Run("b");
    manager.EndGroup();
    Run("c");
    manager.EndGroup();
    manager.BeginGroup(CztString());
    auto* add = Make("add");
    add->m_className = "CsgAddObjectAction";
    manager.RunAction(add, false);
    auto* del = Make("del");
    // The message text takes precedence over the class name, which would have given "Logged".
    del->SetMessageId(900500);
    manager.RunAction(del, false);
    manager.EndGroup();
    Run("alone");

    const auto labels = UndoLabels();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0], u"Move points");
    EXPECT_EQ(labels[1], u"Add Object + Delete Object");
    EXPECT_EQ(labels[2], u"Logged");
    const auto first = UndoLabels(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], u"Move points");
}

TEST_F(ActionManagerTest, ClassNameLabels) {
    struct Case {
        const char* className;
        const char16_t* label;
    };
    // The three-letter prefix and the "Action" ending are cut, and a space goes before an inner
    // capital. Names with nothing left, or shorter than the prefix, give an empty label.
    for (const Case& c : {Case{"CsgAddObjectAction", u"Add Object"}, Case{"CztMoveAction", u"Move"},
                          Case{"CztAction", u""}, Case{"Cx", u""}}) {
        LoggedAction a("x", log);
        a.m_className = c.className;
        EXPECT_EQ(a.GetLabel(), c.label) << c.className;
    }
}

TEST_F(ActionManagerTest, ContinuousActionIsRecordedOnceOnCommit) {
    auto* drag = Make("drag");
    drag->SetContinuous();
    manager.RunAction(drag, false);
    // Running the same current action again only repeats Do; Begin came with the first run and End
    // waits for the commit.
    manager.RunAction(drag, false);
    manager.RunAction(drag, false);
    EXPECT_EQ(manager.GetCurrentAction(), drag);
    EXPECT_EQ(manager.GetUndoCount(), 0);
    manager.CommitAction();
    EXPECT_EQ(log, (std::vector<std::string>{"drag.begin", "drag.do", "drag.do", "drag.do", "drag.end"}));
    EXPECT_EQ(manager.GetUndoCount(), 1);
    EXPECT_EQ(manager.GetCurrentAction(), nullptr);

    auto* cancelled = Make("cancelled");
    cancelled->SetContinuous();
    manager.RunAction(cancelled, false);
    // Cancelling calls Undo in place of End, and the history keeps only the earlier drag.
    manager.CancelAction();
    EXPECT_EQ(log.back(), "cancelled.undo");
    EXPECT_EQ(manager.GetUndoCount(), 1);
    manager.CancelAction(); // nothing current: nothing happens
    manager.CommitAction();
}

TEST_F(ActionManagerTest, EndResultsDecideTheHistory) {
    Run("kept");
    manager.UndoGroup(0, false);
    Run("kept2");
    // The discarded action is run but not recorded, so the count still stands for kept2 alone.
    manager.RunAction(Make("discarded", CztAction::kDiscard), false);
    EXPECT_EQ(manager.GetUndoCount(), 1);
    manager.UndoGroup(0, false);
    EXPECT_EQ(manager.GetRedoCount(), 1);
    // An action that cannot be undone empties both sides, as the older steps can no longer be
    // reached past it.
    manager.RunAction(Make("cannotUndo", CztAction::kCannotUndo), false);
    EXPECT_EQ(manager.GetUndoCount(), 0);
    EXPECT_EQ(manager.GetRedoCount(), 0);
}

TEST_F(ActionManagerTest, ImmediateActionsAreNeverRecorded) {
    int context = 0;
    manager.SetContext(&context);
    struct ContextProbe : LoggedAction {
        using LoggedAction::LoggedAction;
        void Do() override { seen = GetContext(); }
        void* seen = nullptr;
        void** out = nullptr;
        // The manager deletes an immediate action before RunAction returns, so the probe must not
        // be read afterwards. It hands its result out here, which needs out to be set before the
        // run.
        ~ContextProbe() override { *out = seen; }
    };
    void* seen = nullptr;
    auto* probe = new ContextProbe("probe", log);
    probe->out = &seen;
    manager.RunAction(probe, true);
    EXPECT_EQ(seen, &context);
    EXPECT_EQ(manager.GetUndoCount(), 0);
}

TEST_F(ActionManagerTest, CancelGroupUndoesAndDiscardsItsActions) {
    Run("before");
    manager.BeginGroup(CztString(u"G"));
    Run("a");
    Run("b");
    log.clear();
    // The group's actions are undone newest first and are not offered for redo; the step before
    // the group stays.
    manager.CancelGroup();
    EXPECT_EQ(log, (std::vector<std::string>{"b.undo", "a.undo"}));
    EXPECT_EQ(manager.GetUndoCount(), 1);
    EXPECT_EQ(manager.GetRedoCount(), 0);
    manager.CancelGroup(); // depth 0: nothing
    EXPECT_EQ(manager.GetUndoCount(), 1);
}

TEST_F(ActionManagerTest, CancelMacroUndoesOnlyTheOpenMacro) {
    manager.BeginGroup(CztString(u"Cube shots"));
    Run("outside");
    manager.BeginMacro();
    Run("m1");
    Run("m2");
    log.clear();
    // Only m1 and m2 are undone. The enclosing group stays open with "outside" in it and still
    // needs its EndGroup.
    manager.CancelMacro();
    manager.EndGroup();
    EXPECT_EQ(log, (std::vector<std::string>{"m2.undo", "m1.undo"}));
    EXPECT_EQ(manager.GetUndoCount(), 1);
}

TEST_F(ActionManagerTest, ClearForgetsGroupLabels) {
    manager.BeginGroup(CztString(u"Old"));
    Run("a");
    manager.EndGroup();
    manager.Clear();
    manager.BeginGroup(CztString(u"New"));
    Run("b");
    manager.EndGroup();
    // A label surviving Clear would show up here as "Old".
    EXPECT_EQ(UndoLabels(), (std::vector<CztString>{CztString(u"New")}));
}

} // namespace
