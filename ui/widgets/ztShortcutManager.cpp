/*
 * Keeps a table of numbered shortcuts, each with a key or mouse trigger held as text such as
 * "Ctrl+S" or "Alt+Left Click", and carries changes to the menu actions and tools that use them.
 * Event descriptions, matching and the settings file all derive from that text. AssignShortcut and
 * ClearShortcut store a new text and then call ApplyShortcut, which updates the action and the
 * registered tools. CdvShortcutManager fills the table with defaults and lays the user's saved
 * texts over them; the base destructor saves them again.
 */
#include "ui/widgets/ztShortcutManager.h"

#include "foundation/ztApplication.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/tools/ztTool.h"
#include "ui/widgets/ztQAction.h"

#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QSettings>

namespace {

// MatchesShortcut masks an event's flags with these bits, so that the mouse button bits do not
// disturb the comparison of modifiers.
constexpr int kModifierFlags =
    CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kAlt | CztToolEvent::kMeta;
// A stored key text longer than this is no trigger anyone typed: the entry keeps its default.
constexpr int kMaxStoredKeyText = 256;
// Position matters here: name n stands for bit 1 << n, so left is 1, right 2, middle 4 and wheel
// 8, the low four bits MatchesShortcut reads from an event. The translated names also appear
// inside key texts, which is how a mouse trigger is recognised.
const char* const kMouseButtonNames[] = {
    QT_TRANSLATE_NOOP("ShortCutUI", "Left Click"), QT_TRANSLATE_NOOP("ShortCutUI", "Right Click"),
    QT_TRANSLATE_NOOP("ShortCutUI", "Middle Click"), QT_TRANSLATE_NOOP("ShortCutUI", "Mouse Wheel")};

struct ParsedKeyText {
    int modifiers = 0; // event flag bits
    int key = 0;       // toolkit key code without modifiers; 0 for none
};

// The toolkit's parser drops the modifiers of a sequence whose key it does not know, as every mouse
// trigger's is, so the leading modifier words are read here and only the rest of a key text goes to
// the parser (slow on texts it does not know: mouse triggers skip it).
ParsedKeyText ParseKeyText(const QString& text, bool keyboard) {
    static const std::pair<QLatin1StringView, int> kWords[] = {
        {QLatin1StringView("ctrl+"), CztToolEvent::kControl},
        {QLatin1StringView("shift+"), CztToolEvent::kShift},
        {QLatin1StringView("alt+"), CztToolEvent::kAlt},
        {QLatin1StringView("meta+"), CztToolEvent::kMeta}};
    ParsedKeyText parsed;
    qsizetype position = 0;
    // Repeats until a whole pass finds no word, so the words may come in any order.
    // "Alt+Shift+Left Click" gives up Alt in the first pass and Shift, which stands earlier in the
    // list, in the second, leaving "Left Click".
    for (bool found = true; found;) {
        found = false;
        for (const auto& [word, flag] : kWords) {
            if (QStringView(text).mid(position).startsWith(word, Qt::CaseInsensitive)) {
                parsed.modifiers |= flag;
                position += word.size();
                found = true;
            }
        }
    }
    const QString rest = text.mid(position);
    if (keyboard && !rest.isEmpty()) {
        const QKeySequence sequence = QKeySequence::fromString(rest, QKeySequence::PortableText);
        // Only the first chord of a sequence counts. An unknown key leaves the key at 0, while the
        // modifiers already read stay.
        if (!sequence.isEmpty() && sequence[0].key() != Qt::Key_unknown) {
            parsed.key = sequence[0].key();
            const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
            parsed.modifiers |= (modifiers & Qt::ControlModifier ? CztToolEvent::kControl : 0) |
                                (modifiers & Qt::ShiftModifier ? CztToolEvent::kShift : 0) |
                                (modifiers & Qt::AltModifier ? CztToolEvent::kAlt : 0) |
                                (modifiers & Qt::MetaModifier ? CztToolEvent::kMeta : 0);
        }
    }
    return parsed;
}

// Without a plus sign lastIndexOf gives -1, so the whole text comes back: "F10" stays "F10", while
// "Ctrl+S" gives "S".
QString LastPart(const QString& keyText) { return keyText.mid(keyText.lastIndexOf(QLatin1Char('+')) + 1); }

// Collects one bit for each button name found in the text: with English names, "Ctrl+Alt+Right
// Click" gives 2. A text without a name gives 0.
int MouseButtonsOf(const QString& keyText) {
    int buttons = 0;
    for (int n = 0; n < 4; ++n) {
        if (keyText.contains(CztShortcutManager::MouseButtonName(n), Qt::CaseSensitive)) {
            buttons |= 1 << n;
        }
    }
    return buttons;
}

// Picks one of three descriptions, each with the modifiers: mouse buttons, a single character or a
// toolkit key code. The last part of "Ctrl+N" is one character, so it becomes N with the control
// bit; "F10" is longer and goes by its key code. An empty text gives no buttons and no modifiers.
CztEventDescription Describe(const QString& keyText, bool keyboard) {
    if (keyText.isEmpty()) {
        return CztEventDescription(ZtShortcutButtons{0}, 0);
    }
    const ParsedKeyText parsed = ParseKeyText(keyText, keyboard);
    if (!keyboard) {
        return CztEventDescription(ZtShortcutButtons{MouseButtonsOf(keyText)}, parsed.modifiers);
    }
    const QString last = LastPart(keyText);
    if (last.size() == 1) {
        return CztEventDescription(ZtShortcutCharacter{static_cast<std::uint8_t>(last.at(0).toLatin1())},
                                   parsed.modifiers);
    }
    return CztEventDescription(parsed.key, parsed.modifiers, false);
}

// The modifier part must be empty or end in a plus sign, since the button name is joined straight
// on: "Alt+" and 2 give "Alt+Middle Click".
QString MouseText(const char* modifiers, int button) {
    return QLatin1StringView(modifiers) + CztShortcutManager::MouseButtonName(button);
}

} // namespace

// Key or mouse is decided here from the default text; an empty text names no button and so counts
// as keyboard. The default is kept beside the current text, which later assignments replace.
CztShortcut::CztShortcut(int index, const QString& label, const QString& keyText, const QString& category,
                         const QString& description, const QString& iconPath, int context)
    : m_nIndex(index), m_sLabel(label), m_nContext(context), m_sCategory(category),
      m_sDescription(description), m_sIconPath(iconPath),
      m_bKeyboard(!CztShortcutManager::NamesMouseTrigger(keyText)), m_sKeyText(keyText),
      m_sDefaultKeyText(keyText) {}

// A mouse trigger is shown as stored, because a toolkit key sequence cannot express it; a key is
// spelled the way the platform does.
QString CztShortcut::DisplayText() const {
    if (!m_bKeyboard) {
        return m_sKeyText;
    }
    return QKeySequence(m_sKeyText).toString(QKeySequence::NativeText);
}

// Saves while the table is still whole. Actions with a parent belong to it and are left alone;
// only those without one are deleted here.
CztShortcutManager::~CztShortcutManager() {
    Save();
    for (const auto& [index, action] : m_actions) {
        if (action != nullptr && action->parent() == nullptr) {
            delete action.data();
        }
    }
}

QString CztShortcutManager::MouseButtonName(int button) {
    // Loops over the names must stay within 0 to 3: the empty string returned beyond that is
    // contained in every text and would make a plain key look like a mouse trigger.
    if (button < 0 || button > 3) {
        return QString();
    }
    return QCoreApplication::translate("ShortCutUI", kMouseButtonNames[button]);
}

bool CztShortcutManager::NamesMouseTrigger(const QString& keyText) {
    for (int n = 0; n < 4; ++n) {
        if (keyText.contains(MouseButtonName(n), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The table keeps ownership; callers get a borrowed pointer, or null for an unknown index.
CztShortcut* CztShortcutManager::FindShortcut(int index) const {
    const auto found = m_shortcuts.find(index);
    return found == m_shortcuts.end() ? nullptr : found->second.get();
}

// Compares exactly, case included, and returns the first holder met. Texts need not be unique: by
// default entries 45 and 61 both hold "Right".
CztShortcut* CztShortcutManager::FindByKeyText(const QString& keyText) const {
    for (const auto& [index, shortcut] : m_shortcuts) {
        if (shortcut->GetKeyText() == keyText) {
            return shortcut.get();
        }
    }
    return nullptr;
}

void CztShortcutManager::AddShortcut(int index, const QString& label, const QString& keyText,
                                     const QString& category, const QString& description,
                                     const QString& iconPath, int context) {
    // The first entry for an index wins; a repeated index is dropped without notice.
    if (m_shortcuts.count(index) != 0) {
        return;
    }
    auto shortcut =
        std::make_unique<CztShortcut>(index, label, keyText, category, description, iconPath, context);
    // Private entries get a fixed category name and stay out of the category lists, though lookups
    // by index and by key text still find them.
    if (context == CztShortcut::ShortcutPrivate) {
        shortcut->SetCategory(QStringLiteral("Private"));
    } else {
        // The list holds a bare pointer, which stays valid after the move below because the object
        // itself keeps its place on the heap.
        m_categories[shortcut->GetCategory()].push_back(shortcut.get());
    }
    m_shortcuts.emplace(index, std::move(shortcut));
}

// Gives the entry a new trigger after taking it from its present holder. It returns false, with
// nothing changed, for an unknown index, a holder that may not lose its trigger or a user who
// cancels. An entry that already has the text succeeds at once.
bool CztShortcutManager::AssignShortcut(int index, const QString& keyText, bool preset) {
    CztShortcut* shortcut = FindShortcut(index);
    if (shortcut == nullptr) {
        return false;
    }
    CztShortcut* holder = FindByKeyText(keyText);
    if (holder == shortcut) {
        return true;
    }
    if (holder != nullptr) {
        // Lets a preset take triggers for entries 1 to 5 from editable holders without asking. It
        // only spares the question: a holder whose context is neither of the two cases below still
        // makes the call fail.
        const bool quiet = preset && index >= 1 && index <= 5;
        switch (holder->GetContext()) {
        case CztShortcut::ShortcutYielding:
            break;
        case CztShortcut::ShortcutEditable:
            if (!quiet) {
                CztApplication* application = CztApplication::Instance();
                // The text is rich text, so label and category are escaped; an & or < in them
                // would otherwise be read as markup.
                const QString text =
                    QCoreApplication::translate("ShortCutUI",
                                                "You are going to erase the shortcut for :<br>") +
                    QStringLiteral("<center>") + holder->GetLabel().toHtmlEscaped() + QStringLiteral(" (") +
                    holder->GetCategory().toHtmlEscaped() + QStringLiteral(")</center>");
                const QMessageBox::StandardButton answer =
                    ZtWarningBox(application != nullptr ? application->GetWindow() : nullptr,
                                 QCoreApplication::translate("ShortCutUI", "Shortcut Erase Confirmation"),
                                 text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
                if (answer != QMessageBox::Ok) {
                    return false;
                }
            }
            break;
        default:
            return false;
        }
        // The old holder is cleared before the new text is set, so its action and tools hear of
        // the loss before the new entry's take the trigger up.
        ClearShortcut(holder->GetIndex());
    }
    // The old text must be read first, and the new one stored before ApplyShortcut runs: that
    // method reads the current text back from the entry to label mouse actions and to describe the
    // trigger to the tools.
    const QString oldText = shortcut->GetKeyText();
    shortcut->SetKeyText(keyText);
    ApplyShortcut(index, keyText, oldText);
    return true;
}

// An empty text stands for no trigger. It takes the same path as an assignment, so the action and
// the tools are told as well.
void CztShortcutManager::ClearShortcut(int index) {
    CztShortcut* shortcut = FindShortcut(index);
    if (shortcut == nullptr) {
        return;
    }
    const QString oldText = shortcut->GetKeyText();
    shortcut->SetKeyText(QString());
    ApplyShortcut(index, QString(), oldText);
}

void CztShortcutManager::ApplyShortcut(int index, const QString& newText, const QString& oldText) {
    CztShortcut* shortcut = FindShortcut(index);
    const auto action = m_actions.find(index);
    if (shortcut != nullptr && action != m_actions.end() && action->second != nullptr) {
        if (shortcut->IsKeyboard()) {
            action->second->setShortcut(QKeySequence(newText));
        } else {
            QString text = action->second->text();
            // Cuts off the old trigger before adding the new one: "Pan (Alt+Middle Click)" becomes
            // "Pan" and then, for example, "Pan (Ctrl+Shift+Left Click)".
            const qsizetype cut = text.indexOf(QStringLiteral(" ("));
            if (cut >= 0) {
                text.truncate(cut);
            }
            action->second->setText(text + QStringLiteral(" (") + shortcut->GetKeyText() +
                                    QStringLiteral(")"));
        }
    }
    if (m_tools.empty()) {
        return;
    }
    // The entry already holds the new text, so the old description has to be rebuilt from the text
    // passed in.
    const CztEventDescription oldDescription = DescriptionFromText(oldText);
    const CztEventDescription newDescription = DescriptionOf(index);
    const auto [first, last] = m_tools.equal_range(index);
    for (auto it = first; it != last; ++it) {
        it->second->ReplaceShortcut(-1, oldDescription, newDescription);
    }
}

bool CztShortcutManager::MatchesShortcut(const CztToolEvent& event, int index) const {
    const CztShortcut* shortcut = FindShortcut(index);
    if (shortcut == nullptr) {
        // An index without an entry matches every event, so a result of true is no proof that the
        // shortcut exists.
        return true;
    }
    const QString& keyText = shortcut->GetKeyText();
    // Modifiers have to agree exactly: for "Alt+Left Click", holding Shift as well is no match.
    if ((ParseKeyText(keyText, shortcut->IsKeyboard()).modifiers & kModifierFlags) !=
        (event.m_nFlags & kModifierFlags)) {
        return false;
    }
    if (shortcut->IsKeyboard()) {
        // Modifiers were compared above, so their bits are stripped here and only key names are
        // compared: Ctrl+S leaves S, which equals the last part of the text. Key texts must
        // therefore use the toolkit's portable spelling, "Del" and not "Delete".
        const int key = event.m_nKey & ~static_cast<int>(Qt::KeyboardModifierMask);
        return LastPart(keyText) == QKeySequence(key).toString(QKeySequence::PortableText);
    }
    // The whole set of buttons must agree: left and right together give 3, which does not match
    // the 1 of a left click.
    return MouseButtonsOf(keyText) == (event.m_nFlags & 0xF);
}

// Builds the action on the first request and returns the same one after that, so commandId and
// param count only in the call that creates it. An entry whose action is null gets a new one.
CztQAction* CztShortcutManager::GetAction(int index, int commandId, int param) {
    CztShortcut* shortcut = FindShortcut(index);
    if (shortcut == nullptr) {
        return nullptr;
    }
    const auto found = m_actions.find(index);
    if (found != m_actions.end() && found->second != nullptr) {
        return found->second;
    }
    CztApplication* application = CztApplication::Instance();
    const QIcon icon = shortcut->GetIconPath().isEmpty() ? QIcon() : QIcon(shortcut->GetIconPath());
    auto* action =
        new CztQAction(icon, shortcut->GetLabel(), application ? application->GetWindow() : nullptr,
                       application ? application->GetCommandWidget() : nullptr, commandId, param);
    if (shortcut->IsKeyboard()) {
        action->setShortcut(QKeySequence(shortcut->GetKeyText()));
    } else {
        // An action's shortcut can hold keys only, so a mouse trigger is shown in its text, in the
        // bracketed form that ApplyShortcut later cuts off and replaces.
        action->setText(shortcut->GetLabel() + QStringLiteral(" (") + shortcut->GetKeyText() +
                        QStringLiteral(")"));
    }
    m_actions[index] = action;
    return action;
}

// Registering does not pass the current trigger on: from here the tool hears only of later
// changes, and its starting trigger can be had from DescriptionOf. The tool must still be alive
// whenever ApplyShortcut calls it.
void CztShortcutManager::AddToolRegistration(int index, CztTool* tool) {
    if (tool != nullptr) {
        m_tools.emplace(index, tool);
    }
}

CztEventDescription CztShortcutManager::DescriptionFromText(const QString& keyText) {
    return Describe(keyText, !NamesMouseTrigger(keyText));
}

CztEventDescription CztShortcutManager::DescriptionOf(int index) const {
    const CztShortcut* shortcut = FindShortcut(index);
    if (shortcut == nullptr) {
        return CztEventDescription(ZtShortcutButtons{0}, 0);
    }
    return Describe(shortcut->GetKeyText(), shortcut->IsKeyboard());
}

bool CztShortcutManager::Save() const {
    if (m_shortcuts.empty()) {
        return true;
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_SHORTCUT"));
    // Load ignores a file without this mark and keeps the defaults.
    settings.setValue(QStringLiteral("firstUse"), true);
    for (const auto& [index, shortcut] : m_shortcuts) {
        // Labels are the keys in the file, so changing a label cuts the entry off from its stored
        // text, and two entries with the same label would share one value.
        settings.setValue(shortcut->GetLabel(), shortcut->GetKeyText());
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Replaces the defaults with the user's texts but does not call ApplyShortcut, so it belongs
// before actions are built or tools registered; GetAction and DescriptionOf then read the loaded
// texts.
void CztShortcutManager::Load() {
    if (m_shortcuts.empty()) {
        return;
    }
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                             CztApplication::SettingsOrganization(), QStringLiteral("KVE_SHORTCUT"));
    if (!settings.value(QStringLiteral("firstUse"), false).toBool()) {
        return;
    }
    for (const auto& [index, shortcut] : m_shortcuts) {
        // A label the file does not hold (a new entry, another language) keeps its default; a stored
        // empty text still means no trigger.
        const QVariant stored = settings.value(shortcut->GetLabel());
        // A missing label gives an invalid value, and an unquoted comma in the file gives a string
        // list; neither is a single string, so the default stays.
        if (stored.typeId() != QMetaType::QString) {
            continue;
        }
        const QString keyText = stored.toString();
        if (keyText.size() <= kMaxStoredKeyText) {
            shortcut->SetKeyText(keyText);
        }
    }
}

// The order matters: Load looks up saved texts by the labels of existing entries and returns at
// once on an empty table.
CdvShortcutManager::CdvShortcutManager() {
    FillTable();
    Load();
}

namespace {

// A default trigger: a key text, or a modifier part and a mouse-trigger number.
struct ZtShortcutRow {
    int index;
    const char* label;
    const char* keyOrModifiers;
    int mouseButton; // -1 for a key
    int context;
    const char* category;
    const char* description;
    const char* icon;
};

// clang-format off
const ZtShortcutRow kShortcutRows[] = {
    {1, QT_TRANSLATE_NOOP("DVUI", "Pan"), "Alt+", 2, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), QT_TRANSLATE_NOOP("ShortCutUI", "Pan the 3D view\n\nMiddle Click is always active to Pan"), ":/ui/Normal State/Pan.png"},
    {2, QT_TRANSLATE_NOOP("DVUI", "Orbit"), "Alt+", 0, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), QT_TRANSLATE_NOOP("ShortCutUI", "Orbit the 3D view\n\n Shift + Middle Click always activate Orbit."), ":/ui/Normal State/Orbit.png"},
    {3, QT_TRANSLATE_NOOP("DVUI", "Zoom"), "Ctrl+Alt+", 1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), QT_TRANSLATE_NOOP("ShortCutUI", "Zoom the 3D view\n\nMouse wheel always activate Zoom."), ":/ui/Normal State/Dolly.png"},
    {4, QT_TRANSLATE_NOOP("DVUI", "Dolly"), "Ctrl+Alt+", 0, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), QT_TRANSLATE_NOOP("ShortCutUI", "Dolly the 3D view"), ":/ui/Normal State/Dolly.png"},
    {5, QT_TRANSLATE_NOOP("DVUI", "Roll"), "Alt+", 1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), QT_TRANSLATE_NOOP("ShortCutUI", "Roll the 3D view"), ":/ui/ui_rotate.png"},
    {8, QT_TRANSLATE_NOOP("DVUI", "Create Capture"), "Ctrl+N", -1, 1, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Create a new project"), ":/ui/ui_new.png"},
    {9, QT_TRANSLATE_NOOP("DVUI", "Open Capture"), "Ctrl+O", -1, 1, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Open a project"), ":/ui/ui_load.png"},
    {10, QT_TRANSLATE_NOOP("DVUI", "Save"), "Ctrl+S", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Save the current project"), ":/ui/ui_save.png"},
    {11, QT_TRANSLATE_NOOP("DVUI", "Save As..."), "Ctrl+Alt+S", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Save the current project"), ""},
    {14, QT_TRANSLATE_NOOP("DVUI", "Delete"), "Del", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), QT_TRANSLATE_NOOP("ShortCutUI", "Delete selected object"), ":/ui/ui_delete.png"},
    {15, QT_TRANSLATE_NOOP("DVUI", "Rename..."), "R", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Rename selected object"), ""},
    {16, QT_TRANSLATE_NOOP("DVUI", "Preferences..."), "P", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Open the product preferences"), ""},
    {17, QT_TRANSLATE_NOOP("DVUI", "User Geometry"), "F10", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), "", ":/ui/ui_manual.png"},
    {18, QT_TRANSLATE_NOOP("DVUI", "Cameras"), "F11", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), "", ":/ui/ui_cam.png"},
    {19, QT_TRANSLATE_NOOP("DVUI", "Splats"), "F12", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), "", ":/ui/ui_splat.png"},
    {20, QT_TRANSLATE_NOOP("DVUI", "Grid"), "G", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), "", ":/ui/ui_grid.png"},
    {21, QT_TRANSLATE_NOOP("DVUI", "Project Information"), "I", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Display the project infos"), ""},
    {22, QT_TRANSLATE_NOOP("DVUI", "Labels"), "L", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), QT_TRANSLATE_NOOP("ShortCutUI", "Display the Point Labels"), ":/ui/ui_pointLabel.png"},
    {23, QT_TRANSLATE_NOOP("DVUI", "Dimensions"), "M", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), QT_TRANSLATE_NOOP("ShortCutUI", "Display the Measures"), ":/ui/ui_dist.png"},
    {24, QT_TRANSLATE_NOOP("DVUI", "Images"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), QT_TRANSLATE_NOOP("ShortCutUI", "Display the Photos"), ":/ui/ui_bgimg.png"},
    {25, QT_TRANSLATE_NOOP("DVUI", "Guiding Lines"), "U", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), QT_TRANSLATE_NOOP("ShortCutUI", "Display the Guiding Lines"), ":/ui/ui_guiding.png"},
    {26, QT_TRANSLATE_NOOP("DVUI", "Cursor Axis"), "A", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), QT_TRANSLATE_NOOP("ShortCutUI", "Display cursor axis"), ""},
    {27, QT_TRANSLATE_NOOP("DVUI", "Camera Path"), "Shift+P", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Display"), QT_TRANSLATE_NOOP("ShortCutUI", "Display Camera Path"), ""},
    {28, QT_TRANSLATE_NOOP("DVUI", "Rectangular Selection"), "F2", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ":/ui/Normal State/Selection-Normal.png"},
    {29, QT_TRANSLATE_NOOP("DVUI", "Lasso Selection"), "F3", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ":/ui/Normal State/Lasso.png"},
    {30, QT_TRANSLATE_NOOP("DVUI", "Select Points"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {31, QT_TRANSLATE_NOOP("DVUI", "Select Cameras"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {32, QT_TRANSLATE_NOOP("DVUI", "Select Lines"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {33, QT_TRANSLATE_NOOP("DVUI", "Select Distance Measures"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {34, QT_TRANSLATE_NOOP("DVUI", "Select Faces"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {35, QT_TRANSLATE_NOOP("DVUI", "Select All (No Cameras)"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {36, QT_TRANSLATE_NOOP("DVUI", "Select All"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Selection"), "", ""},
    {37, QT_TRANSLATE_NOOP("DVUI", "Define World Coordinate System"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), "", ":/ui/Normal State/WCS.png"},
    {38, QT_TRANSLATE_NOOP("DVUI", "Define Reference Distance"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), "", ":/ui/Normal State/Define-Ref-Mesure.png"},
    {39, QT_TRANSLATE_NOOP("DVUI", "Create Reference Point"), "F4", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), "", ":/cursors/cur_pNormal.png"},
    {40, QT_TRANSLATE_NOOP("DVUI", "Create Reference Line"), "F5", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), "", ":/ui/Normal State/Create-Ref-line.png"},
    {41, QT_TRANSLATE_NOOP("DVUI", "Create Distance Measure"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), "", ":/ui/Normal State/Create-Distance-Mesaure.png"},
    {42, QT_TRANSLATE_NOOP("DVUI", "Photo Lock"), "Space", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), "", ":/ui/Normal State/Photo_Lock.png"},
    {43, QT_TRANSLATE_NOOP("DVUI", "Fit to View"), "=", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), "", ""},
    {44, QT_TRANSLATE_NOOP("DVUI", "Look at Selected"), "Home", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), "", ""},
    {45, QT_TRANSLATE_NOOP("DVUI", "Next Photo"), "Right", -1, 1, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), "", ""},
    {46, QT_TRANSLATE_NOOP("DVUI", "Previous Photo"), "Left", -1, 1, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), "", ""},
    {47, QT_TRANSLATE_NOOP("DVUI", "Toggle Full Screen"), "Alt+Return", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), "", ""},
    {48, QT_TRANSLATE_NOOP("DVUI", "Hide Thumbnails"), "T", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "hide / show thumbnails in 3D view"), ""},
    {49, QT_TRANSLATE_NOOP("DVUI", "Online Contents"), "F1", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), "", ""},
    {50, "Escape", "Esc", -1, 3, "", "", ""},
    {51, "Return", "Return", -1, 3, "", "", ""},
    {52, "Minus", "-", -1, 3, "", "", ""},
    {53, "Plus", "+", -1, 3, "", "", ""},
    {54, "Backspace", "Backspace", -1, 3, "", "", ""},
    {55, "Mouse Wheel", "", 3, 3, "", "", ""},
    {56, "Ctrl+Tab", "Ctrl+Tab", -1, 3, "", "", ""},
    {57, "Rect Zoom", "Alt+Shift+", 0, 3, "", "", ""},
    {58, "Up", "Up", -1, 3, "", "", ""},
    {59, "Down", "Down", -1, 3, "", "", ""},
    {60, "left", "Left", -1, 3, "", "", ""},
    {61, "right", "Right", -1, 3, "", "", ""},
    {62, "CtrlLeft", "Ctrl+Left", -1, 3, "", "", ""},
    {63, "CtrlRight", "Ctrl+Right", -1, 3, "", "", ""},
    {64, "CtrlUp", "Ctrl+Up", -1, 3, "", "", ""},
    {65, "CtrlDown", "Ctrl+Down", -1, 3, "", "", ""},
    {66, "AltLeft", "Alt+Left", -1, 3, "", "", ""},
    {67, "AltRight", "Alt+Right", -1, 3, "", "", ""},
    {68, "AltUp", "Alt+Up", -1, 3, "", "", ""},
    {69, "AltDown", "Alt+Down", -1, 3, "", "", ""},
    {70, QT_TRANSLATE_NOOP("DVUI", "Quick Zoom"), "Z", -1, 1, QT_TRANSLATE_NOOP("ShortCutUI", "Navigation"), "", ""},
    {71, "Rotate With Wheel", "Shift+", 2, 3, "", "", ""},
    {72, QT_TRANSLATE_NOOP("DVUI", "Create New Keyframe"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), QT_TRANSLATE_NOOP("ShortCutUI", "Creates a new keyframe using the current viewport view.\n\nIf a keyframe is currently selected, the new keyframe will be added after the selected keyframe, othewise at the end of the animation path."), ":/ui/ui_aniCreate.png"},
    {73, QT_TRANSLATE_NOOP("DVUI", "Delete Selected Keyframe"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), QT_TRANSLATE_NOOP("ShortCutUI", "Delete the selected keyframe"), ":/ui/ui_aniDelete.png"},
    {74, QT_TRANSLATE_NOOP("DVUI", "Update Selected Keyframe"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), QT_TRANSLATE_NOOP("ShortCutUI", "Update the selected keyframe."), ":/ui/ui_aniEdit.png"},
    {75, QT_TRANSLATE_NOOP("DVUI", "Play Animation"), "", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Tool"), QT_TRANSLATE_NOOP("ShortCutUI", "Play the animation starting from the selected keyframe."), ""},
    // Undo and redo step through the main kernel's history; the Edit menu offers them.
    {76, QT_TRANSLATE_NOOP("DVUI", "Undo"), "Ctrl+Z", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Undo the last action"), ""},
    {77, QT_TRANSLATE_NOOP("DVUI", "Redo"), "Ctrl+Y", -1, 0, QT_TRANSLATE_NOOP("ShortCutUI", "Global"), QT_TRANSLATE_NOOP("ShortCutUI", "Redo the previously undone action"), ""},
};
// clang-format on

QString Translated(const char* context, const char* text) {
    return *text == '\0' ? QString() : QCoreApplication::translate(context, text);
}

} // namespace

// Labels, categories and descriptions are translated at this moment, so a translator has to be
// installed before the manager is built. Private labels stay as written in the table.
void CdvShortcutManager::FillTable() {
    for (const ZtShortcutRow& row : kShortcutRows) {
        const bool shown = row.context != CztShortcut::ShortcutPrivate;
        // Row 10 gives "Ctrl+S" as it stands; row 1, with button 2, gives "Alt+Middle Click".
        const QString keyText = row.mouseButton < 0 ? QString::fromLatin1(row.keyOrModifiers)
                                                    : MouseText(row.keyOrModifiers, row.mouseButton);
        AddShortcut(row.index, shown ? Translated("DVUI", row.label) : QString::fromLatin1(row.label),
                    keyText, Translated("ShortCutUI", row.category),
                    Translated("ShortCutUI", row.description), QString::fromLatin1(row.icon), row.context);
    }
}

// Each preset reassigns just the entries it names and leaves the others alone, unless one of them
// holds a wanted trigger; 1 and numbers without a case change nothing.
void CdvShortcutManager::ApplyNavigationPreset(int preset) {
    switch (preset) {
    case 0:
        // On a table with default triggers only Pan (1) changes here: Orbit (2) and Dolly (4)
        // already hold these texts, so AssignShortcut returns at once.
        AssignShortcut(1, MouseText("Ctrl+Shift+", 0), true);
        AssignShortcut(2, MouseText("Alt+", 0), true);
        AssignShortcut(4, MouseText("Ctrl+Alt+", 0), true);
        break;
    case 2:
        AssignShortcut(1, MouseText("Alt+", 2), true);
        // By default Roll (5) holds this trigger, so AssignShortcut has to deal with it as the
        // holder before Dolly can have it.
        AssignShortcut(4, MouseText("Alt+", 1), true);
        break;
    case 3:
        // By default Pan (1) holds this trigger, so here Pan is the holder that AssignShortcut
        // meets.
        AssignShortcut(2, MouseText("Alt+", 2), true);
        AssignShortcut(4, MouseText("Ctrl+Alt+", 2), true);
        break;
    default:
        break;
    }
}
