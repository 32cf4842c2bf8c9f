#pragma once

#include "ui/widgets/ztQBrowseButton.h"

#include <QLineEdit>
#include <QListWidgetItem>

class CztQComboBox;
class CztShortcut;
class CztShortcutManager;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// One row of the Shortcuts page's list: an entry of the shortcut table (owned by the manager).
class CztQShortcutWidgetItem : public QListWidgetItem {
public:
    CztQShortcutWidgetItem(QListWidget* list, CztShortcut* shortcut);
    CztShortcut* GetShortcut() const { return m_pShortcut; }

private:
    CztShortcut* m_pShortcut;
};

// The capture field: shows the key, mouse or wheel trigger the user makes over it, and whether the
// selected entry (key or mouse, after the mouse mode) can take it.
class CztQLineEditShortcut : public QLineEdit {
    Q_OBJECT

public:
    explicit CztQLineEditShortcut(QWidget* parent = nullptr);

    void SetMouseMode(bool mouseMode) { m_bMouseMode = mouseMode; }
    bool IsValid() const { return m_bValid; }

signals:
    void stateChanged(bool a_bIsValid);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Captured(const QString& text, bool valid);

    bool m_bValid = false;
    bool m_bMouseMode = false;
};

// The Shortcuts preference page: the entries of one category at a time, the selected entry's
// trigger and description, a capture field that tells whether a trigger is free, and the
// navigation presets. Every change goes straight into the application's shortcut manager.
class CztShortcutWidget : public CztQWidgetPage {
    Q_OBJECT

public:
    explicit CztShortcutWidget(QWidget* parent = nullptr);

private slots:
    void on_m_pListShortcut_currentRowChanged(int row);
    void on_m_pASSIGN_clicked();
    void on_m_pDELETE_clicked();
    void on_m_pDEFAULT_clicked();
    void on_m_LEShortcut_stateChanged(bool);
    void on_m_pCOContexte_currentIndexChanged(const QString& category);
    void on_m_pCoBNaviConfig_currentIndexChanged(int index);

private:
    void BuildForm();
    void ResetDetails();
    QString StatusText(const QString& keyText, const CztShortcut* holder);
    void FillCategories();
    void ShowTrigger(const CztShortcut& shortcut);
    void ShowDescription(const CztShortcut& shortcut);
    CztShortcutManager* Manager() const;

    CztQShortcutWidgetItem* m_pCurrentItem = nullptr;
    bool m_bReady = false;

    QLabel* m_pTitle = nullptr;
    QLabel* m_pPresetCaption = nullptr;
    CztQComboBox* m_pCoBNaviConfig = nullptr;
    QLabel* m_pPresetHelp = nullptr;
    QComboBox* m_pCOContexte = nullptr;
    QListWidget* m_pListShortcut = nullptr;
    QLabel* m_pShortcutHeading = nullptr;
    QLabel* m_pCurrentCaption = nullptr;
    QLabel* m_pLShortcutName = nullptr;
    CztQLineEditShortcut* m_LEShortcut = nullptr;
    QPushButton* m_pASSIGN = nullptr;
    QPushButton* m_pDELETE = nullptr;
    QLabel* m_pLAlready = nullptr;
    QPushButton* m_pDEFAULT = nullptr;
    QLabel* m_pDescriptionHeading = nullptr;
    QLabel* m_LShorcutDesc = nullptr;
};
