#pragma once

#include "ui/tools/ztToolEvent.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class CztQAction;
class CztTool;

// One user action with a keyboard or mouse trigger. A key text is the toolkit's key-sequence text
// ("Ctrl+N", "Del", "=") or, for a mouse trigger, a modifier part followed by mouse-trigger names
// ("Alt+Middle Click", "Left Click+Right Click", "Mouse Wheel"); empty means no trigger.
class CztShortcut {
public:
    // How far the user may change the entry, and what happens when another entry takes its trigger.
    enum Context {
        ShortcutEditable = 0, // listed and editable; losing its trigger is confirmed by the user
        ShortcutLocked = 1,   // listed, not editable; its trigger cannot be taken
        ShortcutYielding = 2, // not listed; its trigger is taken without asking
        ShortcutPrivate = 3,  // not listed, category "Private"; its trigger cannot be taken
    };

    // The key text is also the default; the entry is a key entry unless the text names a mouse trigger.
    CztShortcut(int index, const QString& label, const QString& keyText, const QString& category,
                const QString& description, const QString& iconPath, int context);
    CztShortcut(const CztShortcut&) = delete;
    CztShortcut& operator=(const CztShortcut&) = delete;
    virtual ~CztShortcut() = default;

    int GetIndex() const { return m_nIndex; }
    const QString& GetLabel() const { return m_sLabel; }
    int GetContext() const { return m_nContext; }
    const QString& GetCategory() const { return m_sCategory; }
    void SetCategory(const QString& category) { m_sCategory = category; }
    const QString& GetDescription() const { return m_sDescription; }
    const QString& GetIconPath() const { return m_sIconPath; }
    bool IsKeyboard() const { return m_bKeyboard; }
    const QString& GetKeyText() const { return m_sKeyText; }
    void SetKeyText(const QString& keyText) { m_sKeyText = keyText; }
    const QString& GetDefaultKeyText() const { return m_sDefaultKeyText; }

    // The trigger as shown: a key in the toolkit's native (translated) form, a mouse trigger as is.
    QString DisplayText() const;

private:
    int m_nIndex;
    QString m_sLabel;
    int m_nContext;
    QString m_sCategory;
    QString m_sDescription;
    QString m_sIconPath;
    bool m_bKeyboard;
    QString m_sKeyText;
    QString m_sDefaultKeyText;
};

// The table of shortcut entries by index: the menus take their actions from it, the tools test view
// events against it, the Shortcuts page edits it, and the settings application "KVE_SHORTCUT"
// keeps its triggers between runs. GUI thread only.
class CztShortcutManager {
public:
    CztShortcutManager() = default;
    CztShortcutManager(const CztShortcutManager&) = delete;
    CztShortcutManager& operator=(const CztShortcutManager&) = delete;
    // Saves the table; deletes the menu actions that no window owns.
    virtual ~CztShortcutManager();

    virtual void FillTable() = 0;
    virtual void ApplyNavigationPreset(int /*preset*/) {}

    CztShortcut* FindShortcut(int index) const;
    // The entry of lowest index whose key text is exactly the text; null when none.
    CztShortcut* FindByKeyText(const QString& keyText) const;
    // Nothing when the index is taken.
    void AddShortcut(int index, const QString& label, const QString& keyText, const QString& category,
                     const QString& description, const QString& iconPath, int context);
    // Gives the entry the trigger, taking it from the entry that holds it when that one allows
    // (asking the user first for an editable holder, unless a navigation preset assigns it). True when
    // the entry holds the text afterwards.
    bool AssignShortcut(int index, const QString& keyText, bool preset);
    void ClearShortcut(int index);
    // Whether the view event is the entry's trigger; true for an index that is not in the table.
    bool MatchesShortcut(const CztToolEvent& event, int index) const;
    // The entry's menu action, made on the first call (later calls return it whatever they pass);
    // null for an index that is not in the table.
    CztQAction* GetAction(int index, int commandId, int param = -1);
    // Lets the tool's own shortcut description follow the entry's trigger.
    void AddToolRegistration(int index, CztTool* tool);

    // True when the settings were written.
    bool Save() const;
    void Load();

    const std::map<int, std::unique_ptr<CztShortcut>>& GetShortcuts() const { return m_shortcuts; }
    // The entries of every category but "Private", in the order they were added.
    const std::map<QString, std::vector<CztShortcut*>>& GetCategories() const { return m_categories; }

    // 0 "Left Click", 1 "Right Click", 2 "Middle Click", 3 "Mouse Wheel" (translated); else empty.
    static QString MouseButtonName(int button);
    // Whether the text names a mouse trigger (compared without regard to case).
    static bool NamesMouseTrigger(const QString& keyText);
    static CztEventDescription DescriptionFromText(const QString& keyText);
    CztEventDescription DescriptionOf(int index) const;

protected:
    // Brings the entry's menu action and the registered tools in line with its new trigger.
    void ApplyShortcut(int index, const QString& newText, const QString& oldText);

private:
    std::map<int, std::unique_ptr<CztShortcut>> m_shortcuts;
    std::map<int, QPointer<CztQAction>> m_actions; // owned by their window
    std::multimap<int, CztTool*> m_tools;          // not owned
    std::map<QString, std::vector<CztShortcut*>> m_categories;
};

// The application's table of 71 entries and its four navigation presets.
class CdvShortcutManager : public CztShortcutManager {
public:
    // Fills the table, then loads the stored triggers.
    CdvShortcutManager();

    void FillTable() override;
    // 0 to 3 set Pan, Orbit and Dolly without asking; other values change nothing.
    void ApplyNavigationPreset(int preset) override;
};
