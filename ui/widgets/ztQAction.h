#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <vector>

class CztCommandWidget;

// A menu entry that runs a numbered command of its command widget; command id -1 makes it a plain
// action that never asks or runs anything.
class CztQAction : public QAction {
    Q_OBJECT

public:
    CztQAction(const QString& text, QObject* parent, CztCommandWidget* commandWidget, int commandId,
               int param);
    CztQAction(const QIcon& icon, const QString& text, QObject* parent, CztCommandWidget* commandWidget,
               int commandId, int param);

    // Enabled (and checked, when checkable) as the command widget says now.
    void UpdateState();

    CztCommandWidget* GetCommandWidget() const { return m_pCommandWidget; }
    int GetCommandId() const { return m_nCommandId; }
    int GetParam() const { return m_nParam; }

public slots:
    // Runs the command only when it can run now, whatever the action's enabled state.
    void executeCommand();

private:
    void Connect();

    CztCommandWidget* m_pCommandWidget; // not owned
    int m_nCommandId;
    int m_nParam;
};

// A menu that recomputes the state of the actions and sub-menus it tracks each time it opens, and
// enables them all again when it closes, so that their shortcuts reach executeCommand.
class CztQMenu : public QMenu {
    Q_OBJECT

public:
    explicit CztQMenu(QWidget* parent = nullptr);
    CztQMenu(const QString& title, QWidget* parent, CztCommandWidget* commandWidget, int commandId);

    void AddCommandAction(CztQAction* action);
    void AddCommandMenu(CztQMenu* menu);

    CztCommandWidget* GetCommandWidget() const { return m_pCommandWidget; }
    int GetCommandId() const { return m_nCommandId; }

public slots:
    void updateChildren();
    void updateWhenClosing();

private:
    void Connect();

    CztCommandWidget* m_pCommandWidget = nullptr; // not owned
    int m_nCommandId = -1;
    // Not owned; one deleted by its owner drops out.
    std::vector<QPointer<CztQAction>> m_actions;
    std::vector<QPointer<CztQMenu>> m_menus;
};
