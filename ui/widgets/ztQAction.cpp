/*
 * Menu entries and menus that ask a command widget for their state instead of being told it.
 * Opening a menu runs updateChildren, which asks UpdateCommand for each tracked action and
 * sub-menu from the bottom up; closing it runs updateWhenClosing, which enables them again. An
 * enabled action therefore proves nothing between openings, and executeCommand asks once more
 * before it runs anything.
 */
#include "ui/widgets/ztQAction.h"

#include "foundation/ztWidget.h"

#include <QMenuBar>

CztQAction::CztQAction(const QString& text, QObject* parent, CztCommandWidget* commandWidget, int commandId,
                       int param)
    : QAction(text, parent), m_pCommandWidget(commandWidget), m_nCommandId(commandId), m_nParam(param) {
    Connect();
}

CztQAction::CztQAction(const QIcon& icon, const QString& text, QObject* parent,
                       CztCommandWidget* commandWidget, int commandId, int param)
    : QAction(icon, text, parent), m_pCommandWidget(commandWidget), m_nCommandId(commandId), m_nParam(param) {
    Connect();
}

void CztQAction::Connect() {
    if (m_nCommandId != -1) {
        connect(this, &QAction::triggered, this, &CztQAction::executeCommand);
    }
    // An action is not yet checkable while it is being built, so its check mark first follows the
    // command at the next UpdateState.
    UpdateState();
}

void CztQAction::executeCommand() {
    if (m_nCommandId == -1 || m_pCommandWidget == nullptr) {
        return;
    }
    if (m_pCommandWidget->UpdateCommand(m_nCommandId, m_nParam)) {
        m_pCommandWidget->Execute(m_nCommandId, m_nParam);
    }
}

void CztQAction::UpdateState() {
    if (m_nCommandId == -1 || m_pCommandWidget == nullptr) {
        return;
    }
    setEnabled(m_pCommandWidget->UpdateCommand(m_nCommandId, m_nParam));
    if (isCheckable()) {
        setChecked(m_pCommandWidget->IsCommandChecked(m_nCommandId, m_nParam));
    }
}

CztQMenu::CztQMenu(QWidget* parent) : QMenu(parent) { Connect(); }

CztQMenu::CztQMenu(const QString& title, QWidget* parent, CztCommandWidget* commandWidget, int commandId)
    : QMenu(title, parent), m_pCommandWidget(commandWidget), m_nCommandId(commandId) {
    Connect();
}

void CztQMenu::Connect() {
    connect(this, &QMenu::aboutToShow, this, &CztQMenu::updateChildren);
    connect(this, &QMenu::aboutToHide, this, &CztQMenu::updateWhenClosing);
}

// Only actions added here are tracked. One added with the plain addAction is shown, but does not
// count when updateChildren decides whether the menu has anything usable.
void CztQMenu::AddCommandAction(CztQAction* action) {
    m_actions.push_back(action);
    addAction(action);
}

void CztQMenu::AddCommandMenu(CztQMenu* menu) {
    m_menus.push_back(menu);
    addAction(menu->menuAction());
}

void CztQMenu::updateChildren() {
    int enabled = 0;
    for (CztQAction* action : m_actions) {
        if (action == nullptr) {
            continue;
        }
        action->UpdateState();
        enabled += action->isEnabled() ? 1 : 0;
    }
    for (CztQMenu* menu : m_menus) {
        if (menu == nullptr) {
            continue;
        }
        if (menu->m_nCommandId != -1 && menu->m_pCommandWidget != nullptr) {
            menu->setEnabled(menu->m_pCommandWidget->UpdateCommand(menu->m_nCommandId, -1));
        }
        // The recursion can still disable the sub-menu when nothing below it is enabled, so its
        // state is counted only afterwards.
        menu->updateChildren();
        enabled += menu->isEnabled() ? 1 : 0;
    }
    // A top-level menu of a menu bar never changes its own state.
    if (qobject_cast<QMenuBar*>(parentWidget()) != nullptr) {
        return;
    }
    // With two disabled actions and a sub-menu holding one enabled action the count is 1 and the
    // menu stays usable; without that sub-menu it is 0 and the menu is greyed out, as an empty one
    // is.
    if (enabled == 0) {
        setEnabled(false);
    } else if (m_pCommandWidget != nullptr) {
        setEnabled(m_pCommandWidget->UpdateCommand(m_nCommandId, -1));
    } else {
        setEnabled(true);
    }
}

void CztQMenu::updateWhenClosing() {
    for (CztQAction* action : m_actions) {
        if (action != nullptr) {
            action->setEnabled(true);
        }
    }
    for (CztQMenu* menu : m_menus) {
        if (menu == nullptr) {
            continue;
        }
        menu->setEnabled(true);
        menu->updateWhenClosing();
    }
}
