/*
 * Checks how requests travel between widgets, the widget server, the data server and the parts
 * that own the data. A refresh asks the data server for a record by id and param, the part fills
 * it, and the widget reads it from the widget server's current record; a command goes the other
 * way, with the widget's value in that record. The fake part appends a line to a log for each
 * call, so tests can compare targets and order. Several tests clear the log first, to see just
 * what the tested call causes.
 */
#include "foundation/ztWidgetServer.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one log line, for example "get:5/2" for id 5 and param 2. Edit-group calls have no param
// and show the default, as in "load:900/-1".
std::string Call(const char* op, int id, int param = -1) {
    return std::string(op) + ":" + std::to_string(id) + "/" + std::to_string(param);
}

// A kernel part that logs every call. A data id answers the int id * 10 + param; a command is
// enabled and checked when its param is odd. Stored values and executions are logged with the int.
class FakePart : public CztDataServerPart {
public:
    FakePart(CztDataServer& server, std::vector<std::string>& log) : m_server(server), m_log(log) {}

    // Links the part to its server and registers its ids. The constructor does neither, so a test
    // can also register a bare part by hand.
    void Attach() {
        m_pDataServer = &m_server;
        RegisterCommands();
    }
    void RegisterCommands() override {
        for (int id : dataIds) {
            m_server.RegisterData(id, this);
        }
        for (int id : commandIds) {
            m_server.RegisterCommand(id, this);
        }
        for (int id : editIds) {
            m_server.RegisterExtra(id, this);
        }
    }

    void GetValue(CztDataControl& c) override {
        m_log.push_back(Call("get", c.GetId(), c.GetParam()));
        // Without an answer the record stays as the server prepared it, which lets the tests see
        // what the server makes of a silent part.
        if (answers) {
            c.SetInt(c.GetId() * 10 + c.GetParam());
        }
    }
    void SetValue(CztDataControl& c) override {
        m_log.push_back(Call("set", c.GetId(), c.GetParam()) + "=" + std::to_string(c.GetInt()));
        // Keeps a copy, since a test looks at the ids and value only after the send has returned.
        lastSet = c;
    }
    void Execute(CztDataControl& c) override {
        m_log.push_back(Call("execute", c.GetId(), c.GetParam()));
        lastSet = c;
    }
    void UpdateCommand(CztDataControl& c) override {
        m_log.push_back(Call("update", c.GetId(), c.GetParam()));
        if (answers) {
            c.SetEnabled(c.GetParam() % 2 != 0);
            c.SetChecked(c.GetParam() % 2 != 0);
        }
    }
    void ApplyEdit(int id) override { m_log.push_back(Call("apply", id)); }
    void LoadEdit(int id) override { m_log.push_back(Call("load", id)); }
    bool CanEndEdit(int id) override {
        m_log.push_back(Call("canEnd", id));
        return mayEnd;
    }

    std::vector<int> dataIds, commandIds, editIds;
    bool answers = true;
    bool mayEnd = true;
    CztDataControl lastSet;

private:
    CztDataServer& m_server;
    std::vector<std::string>& m_log;
};

// A widget that shows what the widget server's current record says.
class FakeWidget : public CztWidget {
public:
    void SetEnabled(bool b) override { enabled = b; }
    void SetVisible(bool b) override { visible = b; }
    void OnUnhandled() override { ++unhandled; }
    void UpdateFromControl() override {
        ++valueUpdates;
        // The current record exists only while a request is being handled; outside one
        // GetCurrent() gives null.
        shown = GetWidgetServer()->GetCurrent()->GetInt();
    }
    void UpdateFromSecondValue() override {
        ++secondUpdates;
        secondShown = GetWidgetServer()->GetCurrent()->GetInt();
    }
    bool PrepareCommand() override {
        // The value to send goes into the current record, which SendCommand has to set up before
        // it calls this. Returning false cancels the send.
        GetWidgetServer()->GetCurrent()->SetInt(edited);
        pendingEdit = false;
        return send;
    }
    bool HasPendingValue() const override { return pendingEdit; }
    void OnBound(CztWidgetServer*, int) override { ++bound; }
    void OnUnbound() override { ++unbound; }

    int MainId() const { return m_nMainId; }
    int OwnId() const { return m_nOwnId; }
    int Param() const { return m_nParam; }
    void SetExtra(int extra) { m_nExtra = extra; }
    void SetSecondValueOnce() { m_bSecondValueOnce = true; }

    bool enabled = true;
    bool visible = true;
    int shown = -1;
    int secondShown = -1;
    int valueUpdates = 0;
    int secondUpdates = 0;
    int unhandled = 0;
    int bound = 0;
    int unbound = 0;
    int edited = 0;
    bool pendingEdit = false;
    bool send = true;
};

class CommandTarget : public CztCommandWidget {
public:
    // Counts only and does not read the record, unlike FakeWidget.
    void UpdateFromControl() override { ++valueUpdates; }
    void BeforeExecute() override { hooks += "before "; }
    void AfterExecute() override { hooks += "after"; }
    void RegisterCommands() override {}
    void OnUpdateCommandWidget() override {}
    int MainId() const { return m_nMainId; }
    int Param() const { return m_nParam; }

    int valueUpdates = 0;
    std::string hooks;
};

// A data server linked with a widget server and one part.
struct Routing {
    // The order of the members matters: the part holds references to the log and the data server,
    // so both come first. The widget server is destroyed first, while the data server it is linked
    // to still exists.
    std::vector<std::string> log;
    CztDataServer dataServer;
    FakePart part{dataServer, log};
    CztWidgetServer widgets;

    Routing() {
        // The tests use 777, 901 and 12345 as ids that nobody serves, so they must stay out of
        // these lists.
        part.dataIds = {5, 6, 20, 21};
        part.commandIds = {100};
        part.editIds = {900};
        part.Attach();
        widgets.SetDataServer(&dataServer);
    }
};

TEST(CztDataServer, RoutesToTheLastRegisteredPart) {
    std::vector<std::string> logA, logB;
    CztDataServer server;
    FakePart a(server, logA), b(server, logB);
    server.RegisterData(5, &a);
    server.RegisterData(5, &b);
    CztDataControl c;
    // The second part answers 5 * 10 + 2 = 52; the first one has lost the route and logs nothing.
    server.Query(c, 5, 2);
    EXPECT_TRUE(logA.empty());
    EXPECT_EQ(logB, std::vector<std::string>{"get:5/2"});
    EXPECT_EQ(c.GetInt(), 52);

    // One map for data and command ids: registering 5 as a command replaces the data route.
    server.RegisterCommand(5, &a);
    // The kind of the registration picks the method: as a command id, 5 now reaches Execute rather
    // than SetValue.
    server.Send(5, 1);
    EXPECT_EQ(logA, std::vector<std::string>{"execute:5/1"});
}

TEST(CztDataServer, AnswersOfDataAndCommandIds) {
    Routing r;
    // With a silent part the two kinds of id differ: a data id counts as unhandled, while a
    // command id counts as handled but disabled.
    r.part.answers = false;
    CztDataControl data, command, unknown;
    r.dataServer.Query(data, 5, 0);
    r.dataServer.Query(command, 100, 0);
    r.dataServer.Query(unknown, 777, 0);
    EXPECT_TRUE(data.GetUnhandled());
    EXPECT_FALSE(command.GetUnhandled());
    EXPECT_FALSE(command.GetEnabled());
    EXPECT_TRUE(unknown.GetUnhandled());

    r.part.answers = true;
    EXPECT_TRUE(r.dataServer.IsEnabled(100, 1));
    EXPECT_FALSE(r.dataServer.IsEnabled(100, 2));
    // An id nobody serves is not enabled.
    EXPECT_FALSE(r.dataServer.IsEnabled(777, 1));
    EXPECT_FALSE(r.widgets.IsEnabled(777, 1));
}

TEST(CztDataServer, SetReachesSetValueAndExecuteReachesExecute) {
    Routing r;
    CztDataControl c;
    // The third argument is the param, as the logged "set:5/1=8" shows. The same record is set up
    // anew for each of the three sends.
    c.Init(5, -1, 1, -1);
    c.SetInt(8);
    r.dataServer.SetValue(c);
    c.Init(100, -1, 2, -1);
    r.dataServer.SetValue(c);
    c.Init(777, -1, 2, -1);
    r.dataServer.SetValue(c);
    // The send to 777 adds no line; it only marks the record as unhandled.
    EXPECT_EQ(r.log, (std::vector<std::string>{"set:5/1=8", "execute:100/2"}));
    EXPECT_TRUE(c.GetUnhandled());
}

TEST(CztDataServer, EditGroupRoutes) {
    Routing r;
    // A group that nobody serves may always end, so an unknown id cannot hold the user in a group.
    EXPECT_TRUE(r.dataServer.CanEndEdit(901));
    r.dataServer.ApplyEdit(901);
    r.dataServer.LoadEdit(901);
    EXPECT_TRUE(r.log.empty());
    r.part.mayEnd = false;
    EXPECT_FALSE(r.dataServer.CanEndEdit(900));
    r.dataServer.LoadEdit(900);
    r.dataServer.ApplyEdit(900);
    EXPECT_EQ(r.log, (std::vector<std::string>{"canEnd:900/-1", "load:900/-1", "apply:900/-1"}));
    // Edit-group ids live in their own map: 900 is no data id.
    CztDataControl c;
    r.dataServer.Query(c, 900, 0);
    EXPECT_TRUE(c.GetUnhandled());
}

TEST(CztDataServer, PartRefreshesReachTheWidgetsOnlyWhileLinked) {
    std::vector<std::string> log;
    CztDataServer server;
    FakePart part(server, log);
    part.dataIds = {5};
    part.Attach();
    part.RefreshWidgets(5, 31); // no widget server: nothing happens
    part.Refresh(5, 31);
    part.RefreshEditGroup(900, 31);
    EXPECT_TRUE(log.empty());

    FakeWidget w;
    {
        // This server lives in a scope of its own, so that it is destroyed while the data server
        // and the widget are still there.
        CztWidgetServer widgets;
        widgets.SetDataServer(&server);
        EXPECT_EQ(server.GetWidgetServer(), &widgets);
        // The numbers are the widget's own id 1, its main id 5, no edit group, no second id, and
        // param 3; the part therefore answers 5 * 10 + 3 = 53.
        widgets.Register(&w, 1, 5, -1, -1, 3);
        part.RefreshWidgets(5, 31);
        EXPECT_EQ(w.shown, 53);
    }
    // The widget server's destruction unlinked both sides and unbound the widget.
    EXPECT_EQ(server.GetWidgetServer(), nullptr);
    EXPECT_EQ(w.GetWidgetServer(), nullptr);
    EXPECT_EQ(w.unbound, 1);
    // The part still has its data server, but no widget server is linked to that any more, so this
    // has to end quietly.
    part.RefreshWidgets(5, 31);

    CztWidgetServer widgets;
    {
        // Declared inside the scope so that the data server dies first this time; the widget
        // server must then hold no pointer to it.
        CztDataServer other;
        widgets.SetDataServer(&other);
        // Linking another data server unlinks the first one's side too.
        EXPECT_EQ(server.GetWidgetServer(), nullptr);
        widgets.SetDataServer(&server);
        EXPECT_EQ(other.GetWidgetServer(), nullptr);
        widgets.SetDataServer(&other);
    }
    EXPECT_EQ(widgets.GetDataServer(), nullptr);
}

TEST(CztWidgetServer, OneRequestPerParamAppliedToTheMatchingWidget) {
    Routing r;
    FakeWidget one, two;
    r.widgets.Register(&one, 11, 5, -1, -1, 1);
    r.widgets.Register(&two, 12, 5, -1, -1, 2);
    r.log.clear();
    r.widgets.RefreshStates(5, 31);
    // Two widgets with different params need two requests. Their order is left open: the test asks
    // only that the two lines differ.
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_NE(r.log[0], r.log[1]);
    EXPECT_EQ(one.shown, 51);
    EXPECT_EQ(two.shown, 52);
    EXPECT_EQ(one.valueUpdates, 1);
    EXPECT_EQ(two.valueUpdates, 1);

    // A command id: enabled follows the part's answer per param.
    FakeWidget odd, even;
    r.widgets.Register(&odd, 13, 100, -1, -1, 1);
    r.widgets.Register(&even, 14, 100, -1, -1, 2);
    // FakeWidget starts enabled, so the even widget shows that the answer was really applied; the
    // odd one alone would not prove it.
    r.widgets.Refresh(100, 4);
    EXPECT_TRUE(odd.enabled);
    EXPECT_FALSE(even.enabled);
}

TEST(CztWidgetServer, SecondIdIsRefreshedThroughItsOwnPath) {
    Routing r;
    FakeWidget w;
    r.widgets.Register(&w, 1, 5, -1, 6, 0);
    r.log.clear();
    // RefreshStates looks at main ids only. The widget has 6 as its second id, so no request is
    // made.
    r.widgets.RefreshStates(6, 31);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(w.valueUpdates, 0);

    r.widgets.RefreshStates(5, 31);
    EXPECT_EQ(r.log, std::vector<std::string>{"get:5/0"});
    EXPECT_EQ(w.shown, 50);

    r.log.clear();
    r.widgets.RefreshValues(6);
    // The second id is read before the main one, so a widget has its second value by the time its
    // main value is updated.
    EXPECT_EQ(r.log, (std::vector<std::string>{"get:6/0", "get:5/0"}));
    EXPECT_EQ(w.secondShown, 60);
    EXPECT_EQ(w.secondUpdates, 1);
    // One update came from RefreshStates(5) and one from RefreshValues(6), which reads the main id
    // again.
    EXPECT_EQ(w.valueUpdates, 2);

    // RefreshWidget with bit 2 reads the second id first.
    r.log.clear();
    // The mask 3 is 1 + 2, so both the main and the second id are asked for.
    r.widgets.RefreshWidget(&w, 3);
    EXPECT_EQ(r.log, (std::vector<std::string>{"get:6/0", "get:5/0"}));
    EXPECT_EQ(w.secondUpdates, 2);
}

TEST(CztWidgetServer, SecondValueOnceIsReadOnTheFirstRefreshOnly) {
    Routing r;
    FakeWidget w;
    w.SetSecondValueOnce();
    r.widgets.Register(&w, 1, 5, -1, 6, 0);
    r.widgets.RefreshWidget(&w, 31);
    r.widgets.RefreshWidget(&w, 31);
    r.widgets.RefreshValues(6);
    EXPECT_EQ(w.secondUpdates, 1);
    // The main value is read in all three calls, the second value in the first one alone.
    EXPECT_EQ(w.valueUpdates, 3);
}

TEST(CztWidgetServer, RegisteringAgainMovesTheWidget) {
    Routing r;
    FakeWidget w;
    r.widgets.Register(&w, 1, 5, -1, -1, 0);
    // A widget has one registration at a time: the second call unbinds it from ids 1 and 5 before
    // it binds it to 2 and 20.
    r.widgets.Register(&w, 2, 20, -1, -1, 0);
    EXPECT_EQ(w.MainId(), 20);
    EXPECT_EQ(w.OwnId(), 2);
    r.widgets.RefreshStates(5, 31);
    EXPECT_EQ(w.valueUpdates, 0);
    r.widgets.RefreshStates(20, 31);
    EXPECT_EQ(w.shown, 200);

    // Moving to another server leaves nothing behind in the first.
    CztWidgetServer other;
    other.Register(&w, 3, 21, -1, -1, 0);
    r.widgets.RefreshStates(20, 31);
    // Still the single update from the earlier refresh of 20: the first server no longer knows the
    // widget.
    EXPECT_EQ(w.valueUpdates, 1);
    EXPECT_EQ(w.GetWidgetServer(), &other);
    // There were three registrations, and the second and third each undid the one before. The
    // explicit Unregister below adds the third unbinding.
    EXPECT_EQ(w.bound, 3);
    EXPECT_EQ(w.unbound, 2);

    // Unregistering sets the ids and the param back to -1 and clears the server pointer, so the
    // widget can be registered again or destroyed.
    other.Unregister(&w);
    EXPECT_EQ(w.MainId(), -1);
    EXPECT_EQ(w.OwnId(), -1);
    EXPECT_EQ(w.Param(), -1);
    EXPECT_EQ(w.GetWidgetServer(), nullptr);
    EXPECT_EQ(w.unbound, 3);
}

TEST(CztWidgetServer, UnhandledAnswerDisablesTheWidget) {
    Routing r;
    FakeWidget w;
    r.widgets.Register(&w, 1, 777, -1, -1, 0); // nobody serves 777
    r.widgets.RefreshWidget(&w, 1);
    // An unhandled answer disables the widget and calls OnUnhandled instead of UpdateFromControl;
    // it does not hide the widget.
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.unhandled, 1);
    EXPECT_EQ(w.valueUpdates, 0);
    EXPECT_TRUE(w.visible);

    // Without a data server every request is unhandled.
    FakeWidget lone;
    CztWidgetServer widgets;
    widgets.Register(&lone, 1, 5, -1, 6, 0);
    widgets.Refresh(5, 31);
    EXPECT_FALSE(lone.enabled);
    EXPECT_EQ(lone.valueUpdates, 0);
    CztDataControl c;
    // GetControl fills a record for the caller without any widget; with no data server it comes
    // back marked as unhandled.
    widgets.GetControl(c, 5, 0);
    EXPECT_TRUE(c.GetUnhandled());
    EXPECT_FALSE(widgets.IsEnabled(5, 0));
}

TEST(CztWidgetServer, RefreshOfAnIdWithoutWidgetsDoesNothing) {
    Routing r;
    r.widgets.Refresh(5, 31);
    r.widgets.RefreshValues(6);
    r.widgets.RefreshEditGroup(12345, 31);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.widgets.GetCurrent(), nullptr);
    // Popping without a matching push has to be harmless.
    r.widgets.PopRecord(); // an empty stack stays empty
    EXPECT_EQ(r.widgets.GetCurrent(), nullptr);
}

TEST(CztWidgetServer, SendCommandCarriesTheWidgetsIdsAndValue) {
    Routing r;
    FakeWidget w;
    w.SetExtra(4);
    r.widgets.Register(&w, 77, 5, -1, -1, 3);
    w.edited = 123;
    // PrepareCommand writes 123 into the record; since 5 is a data id, the data server passes it
    // to SetValue. The widget's own id 77 travels as the source id.
    w.SendCommand();
    EXPECT_EQ(r.log, std::vector<std::string>{"set:5/3=123"});
    EXPECT_EQ(r.part.lastSet.GetSourceId(), 77);
    EXPECT_EQ(r.part.lastSet.GetExtra(), 4);
    // The record made for the send is taken off the stack again before SendCommand returns.
    EXPECT_EQ(r.widgets.GetCurrent(), nullptr);

    w.send = false;
    w.SendCommand();
    EXPECT_EQ(r.log.size(), 1u);

    FakeWidget unbound;
    // FakeWidget::PrepareCommand uses the widget server without a check, so SendCommand has to
    // stop before it when the widget is not registered.
    unbound.SendCommand();
    EXPECT_EQ(r.log.size(), 1u);
}

// Leaving an edit group applies it once; moving inside it or leaving without an edit does not.
TEST(CztWidgetServer, EditGroupIsAppliedOnceWhenLeft) {
    Routing r;
    FakeWidget a, b, outside;
    r.widgets.Register(&a, 1, 5, 900, -1, 0);
    r.widgets.Register(&b, 2, 6, 900, -1, 0);
    r.widgets.Register(&outside, 3, 20, -1, -1, 0);
    EXPECT_TRUE(r.widgets.HasEditGroup(900));
    EXPECT_FALSE(r.widgets.HasEditGroup(901));

    r.widgets.RefreshEditGroup(900, 31);
    EXPECT_EQ(r.log.front(), "load:900/-1");
    EXPECT_EQ(a.shown, 50);
    EXPECT_EQ(b.shown, 60);

    r.log.clear();
    // The argument is the widget that was active before; the call is made on the one that becomes
    // active.
    outside.OnActivated(&a); // nothing sent since the group was refreshed
    EXPECT_TRUE(r.log.empty());

    a.pendingEdit = true;
    a.edited = 9;
    // Both widgets belong to group 900, so the group's end is not asked for. The value sent here
    // marks the group as edited, which the next step relies on.
    EXPECT_TRUE(b.OnActivated(&a)); // the pending value goes, the group stays open
    EXPECT_EQ(r.log, std::vector<std::string>{"set:5/0=9"});

    r.log.clear();
    EXPECT_FALSE(outside.OnActivated(&b));
    // The part is asked first and the edit applied only if it agrees; the call then returns false.
    EXPECT_EQ(r.log, (std::vector<std::string>{"canEnd:900/-1", "apply:900/-1"}));

    r.log.clear();
    outside.OnActivated(&b); // already ended
    // Null means that no widget was active before.
    outside.OnActivated(nullptr);
    EXPECT_TRUE(r.log.empty());

    // A part that refuses keeps the group open.
    r.part.mayEnd = false;
    // Sending a value marks the group as edited again; without it leaving would not ask the part
    // at all.
    b.SendCommand();
    r.log.clear();
    outside.OnActivated(&b);
    EXPECT_EQ(r.log, std::vector<std::string>{"canEnd:900/-1"});
}

// A widget that never counts as refreshed must not keep the refresh going for ever.
TEST(CztWidgetServer, RefreshEndsWhenAPassServesNobody) {
    class Stubborn : public FakeWidget {
    public:
        bool IsRefreshed(int, int) const override { return false; }
    };
    Routing r;
    Stubborn w;
    r.widgets.Register(&w, 1, 5, -1, -1, 0);
    r.widgets.RefreshStates(5, 31);
    // One update shows that the widget was served once, although it still claims to need a
    // refresh.
    EXPECT_EQ(w.valueUpdates, 1);
}

TEST(CztWidgetServer, DestroyedWidgetsLeaveTheServer) {
    Routing r;
    auto w = std::make_unique<FakeWidget>();
    // Registered under a main id, an edit group and a second id, so its destruction has to remove
    // it from all three.
    r.widgets.Register(w.get(), 1, 5, 900, 6, 0);
    w.reset();
    r.widgets.Refresh(5, 31);
    r.widgets.Refresh(6, 31);
    r.widgets.RefreshEditGroup(900, 31);
    // The refreshes of 5 and 6 find no widget and ask nothing. Loading the group goes to the part
    // even when no widget is left in it.
    EXPECT_EQ(r.log, std::vector<std::string>{"load:900/-1"});
}

TEST(CztCommandWidget, ExecutesAndRefreshesAnotherIdForOneRequest) {
    Routing r;
    CommandTarget target;
    r.widgets.Register(&target, 1, 20, -1, -1, 0);
    // Borrows another id and param for one request. The widget is registered with 20 and 0, and
    // has both back afterwards.
    target.ExecuteCommand(100, 3, true);
    EXPECT_EQ(r.log, std::vector<std::string>{"execute:100/3"});
    EXPECT_EQ(target.hooks, "before after");
    EXPECT_EQ(target.MainId(), 20);
    EXPECT_EQ(target.Param(), 0);

    r.log.clear();
    target.UpdateCommandState(100, 5);
    EXPECT_EQ(r.log, std::vector<std::string>{"update:100/5"});
    // The update went through the borrowed id 100, yet the widget's own UpdateFromControl received
    // it.
    EXPECT_EQ(target.valueUpdates, 1);
    EXPECT_EQ(target.MainId(), 20);

    // Command widgets apply only the value; an unanswered id does not reach them either way.
    r.widgets.RefreshWidget(&target, 31);
    EXPECT_EQ(target.valueUpdates, 2);

    testing::internal::CaptureStdout();
    // The base implementation prints this message and answers false. The text is compared exactly,
    // spelling and line break included, so a change there has to be repeated here.
    EXPECT_FALSE(target.OnUpdateCommand(100, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ATTENTION ONUPDATECOMMAND DANS CZTCOMMANDWDGET\n");
}

TEST(ZtGetWidgetServer, AsksTheApplicationObject) {
    class App : public CztApplication {
    public:
        CztWidgetServer* GetWidgetServer() const override { return server; }
        CztWidgetServer* server = nullptr;
    };
    // No application object exists yet, so the answer is null rather than a crash. Constructing
    // App is what makes the function find it.
    EXPECT_EQ(ZtGetWidgetServer(), nullptr);
    CztWidgetServer widgets;
    App app;
    app.server = &widgets;
    EXPECT_EQ(ZtGetWidgetServer(), &widgets);
}

} // namespace
