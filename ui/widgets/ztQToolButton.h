#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QToolButton>

class CwqSubWidget;

// A checkable tool-bar button in one of three roles fixed by how it is bound: plain, command bound
// (runs its command on click and follows the command's state on every tick of the application's
// idle timer while visible), or data bound (checked when the data id holds true, or holds the value
// this button stands for; a click writes it). A drop-down panel can hang from it in any role.
class CztQToolButton : public QToolButton, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQToolButton(QWidget* parent = nullptr);

    void BindCommand(CztCommandWidget* commandWidget, int commandId, int param);
    // value: what the button stands for (sent as the requests' kind); param: the requests' param.
    void Bind(int id, int value, int param) override;
    void SetDropDown(CwqSubWidget* panel);
    void SetIconImage(const QIcon& icon) { setIcon(icon); }
    // Unchecks the button unless the mouse is over it, whose click toggles it by itself.
    void UncheckUnlessHovered();

    bool IsBoolMode() const { return m_bBoolMode; }
    bool IsValueMode() const { return m_bValueMode; }

    void UpdateFromControl() override;
    // Writes through a request of its own, so the widget server's request is never sent.
    bool PrepareCommand() override;
    void RefreshFromData() override;

public slots:
    void executeCommand();
    void validateWidget();
    void onIdle();
    void onClicking();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CztCommandWidget* m_pCommandWidget = nullptr; // not owned
    int m_nCommandId = -1;
    int m_nValue = -1; // the command's param, or the value the button stands for
    int m_nDataParam = -1;
    bool m_bCommandBound = false;
    bool m_bBoolMode = false;
    bool m_bValueMode = false;
    bool m_bUpdating = false;
    bool m_bHovered = false;
    CwqSubWidget* m_pPanel = nullptr; // not owned
};

// A pop-up panel that drops down from a tool button; closing it by a click outside unchecks the
// button.
class CwqSubWidget : public QWidget {
    Q_OBJECT

public:
    explicit CwqSubWidget(CztQToolButton* owner);

    void Open();
    void Close();
    bool IsOpen() const { return m_bOpen; }
    // Refreshes the panel's controls before it shows.
    virtual void UpdatePanel() = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CztQToolButton* m_pOwner;
    bool m_bOpen = false;
};
