#pragma once

class CztWidgetServer;

// A user-interface object bound to numeric ids through the widget server: it shows the value and
// state of its main id (and, when set, the value of a second id such as a list of choices), sends
// its edits and commands, and may belong to an edit group that is applied as one change.
class CztWidget {
public:
    CztWidget() = default;
    CztWidget(const CztWidget&) = delete;
    CztWidget& operator=(const CztWidget&) = delete;
    virtual ~CztWidget(); // unregisters from its widget server

    virtual CztWidgetServer* GetWidgetServer() const { return m_pWidgetServer; }
    // The param sent with a request about the id; the base ignores the id.
    virtual int GetParam(int /*id*/) const { return m_nParam; }
    virtual bool MatchesParam(int /*id*/, int param) const { return param == m_nParam; }
    // False keeps the widget pending for another request of the same refresh.
    virtual bool IsRefreshed(int /*id*/, int /*param*/) const { return true; }
    virtual int GetExtra() const { return m_nExtra; }
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetVisible(bool visible) = 0;
    // A value edited but not sent yet; it is sent when the user moves to another widget.
    virtual bool HasPendingValue() const { return false; }
    virtual bool AcceptsAnyParam() const { return false; }
    virtual void Refresh(int flags);
    virtual void OnUnhandled() {}
    // Read the widget server's current record: the answer for the second id, for the main id.
    virtual void UpdateFromSecondValue() {}
    virtual void UpdateFromControl() {}
    // Applies the current record of the widget server.
    virtual void OnRefresh(int flags);
    // May fill the widget's value into the current record; false keeps the request from being sent.
    virtual bool PrepareCommand() { return true; }
    // The user moved from the previous widget to this one: sends its pending value and ends its edit
    // group when this widget is outside it and something was sent. True when a value was sent.
    virtual bool OnActivated(CztWidget* previous);
    virtual void OnBound(CztWidgetServer* /*server*/, int /*editGroup*/) {}
    virtual void OnUnbound() {}

    // Sends the main id with the widget's param and extra: a data id stores the value that
    // PrepareCommand filled in, a command id runs.
    void SendCommand();

protected:
    bool m_bValuePending = false;
    CztWidgetServer* m_pWidgetServer = nullptr;
    int m_nOwnId = -1; // sent as the source id of the widget's requests
    int m_nMainId = -1;
    int m_nEditGroup = -1;
    int m_nSecondId = -1;
    int m_nParam = -1;
    int m_nExtra = -1;
    bool m_bSecondValueOnce = false; // read the second id's value on the first refresh only
    bool m_bSecondValuePending = true;

private:
    friend class CztWidgetServer;
};

// The command target that menu actions and tool buttons call directly; the command handler is one.
class CztCommandWidget : public CztWidget {
public:
    void SetEnabled(bool) override {}
    void SetVisible(bool) override {}
    // Only the value: derived command widgets apply enabled and visible in their own overrides.
    void OnRefresh(int flags) override;

    virtual bool Execute(int /*id*/, int /*param*/) { return false; }
    // Whether the command can run now.
    virtual bool UpdateCommand(int /*id*/, int /*param*/) { return false; }
    virtual bool IsCommandChecked(int /*id*/, int /*param*/) { return false; }
    virtual bool OnUpdateCommand(int id, int param);
    virtual void BeforeExecute() {}
    virtual void AfterExecute() {}
    // Sends, or refreshes, the given id and param in place of the widget's own for one request.
    virtual void ExecuteCommand(int id, int param, bool withHooks);
    virtual void UpdateCommandState(int id, int param);
    virtual void RegisterCommands() = 0;
    virtual void OnUpdateCommandWidget() = 0;
};
