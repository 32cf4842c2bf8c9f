/*
 * Shows the keyboard and mouse triggers of the application's actions and lets the user change
 * them. Choosing a category fills the list, choosing an entry fills the detail pane, and the
 * capture field turns each key press, click or wheel turn into key text. Each capture is checked
 * against the manager's table, which decides the status line and whether Assign is enabled; the
 * table itself changes only through the manager, on Assign, Delete or a navigation preset. The
 * selected list item is the state shared by these steps, so it must be dropped before the list is
 * emptied.
 */
#include "ui/widgets/ztShortcutWidget.h"

#include "foundation/ztApplication.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The preference ids of the navigation preset: the chosen item's value, and the list of items.
constexpr int kNavigationPresetId = 2000156;
constexpr int kNavigationPresetListId = 2000155;

// The two helpers look texts up in different translation contexts, so a string moved from one to
// the other no longer finds its existing translation.
QString ShortcutText(const char* text) { return QCoreApplication::translate("ShortCutUI", text); }
QString FormText(const char* text) { return QCoreApplication::translate("ShorcutWidgetUI", text); }

// The text is inserted as rich text without escaping, because callers pass line breaks in it.
// Names that come from the table must be escaped beforehand, as HolderName does.
QString Coloured(const char* colour, const QString& text) {
    return QStringLiteral("<font color=\"%1\">").arg(QLatin1StringView(colour)) + text +
           QStringLiteral("</font>");
}

// An entry labelled New in the category File gives "New (File)." with the closing full stop. Both
// parts are escaped because the result ends up in a rich-text label.
QString HolderName(const CztShortcut& holder) {
    return holder.GetLabel().toHtmlEscaped() + QStringLiteral(" (") + holder.GetCategory().toHtmlEscaped() +
           QStringLiteral(").");
}

// The portable text of the Shift, Alt and Ctrl modifiers alone ("Ctrl+Alt+", or nothing).
QString ModifierText(Qt::KeyboardModifiers modifiers, QKeySequence::SequenceFormat format) {
    // Handles the plain case apart, so that a trigger without modifiers gets no prefix at all.
    if (modifiers == Qt::NoModifier) {
        return QString();
    }
    // The combination carries no key, so the text ends in a plus sign, and a mouse-trigger name
    // can be appended to it directly.
    return QKeySequence(QKeyCombination::fromCombined(modifiers.toInt())).toString(format);
}

// Drops Meta and the keypad flag. With the keypad flag kept, a 5 typed on the numeric keypad would
// read "Num+5" and not match an entry stored as "5".
Qt::KeyboardModifiers CaptureModifiers(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
}

QString PresetHelp() {
    // The adjacent literals join into one source string, which is a single translation key. The
    // macro only marks it for extraction; the lookup happens in FormText, whose context must equal
    // the one named here.
    const char* const lines = QT_TRANSLATE_NOOP(
        "ShorcutWidgetUI",
        "<p>This will change your navigation shortcut :</p><p></p>"
        "<p><u>KVE</u><br>- <b>Pan</b> : <i>Middle Click</i><br>"
        "- <b>Orbit</b> : <i>Alt + Left Click</i><br>"
        "- <b>Dolly</b> : <i>Ctrl + Alt + Left Click</i> or <i>Mouse Wheel</i><br>"
        "- <b>Roll</b> : <i>Alt + Right Click</i></p><p></p>"
        "<p><u>Vomira 2011</u><br>- <b>Pan</b> : <i>Alt + Middle Click</i> or <i>Middle Click</i><br>"
        "- <b>Orbit</b> : <i>Alt + Left Click</i><br>"
        "- <b>Dolly</b> : <i>Alt + Right Click</i> or <i>Mouse Wheel</i></p><p></p>"
        "<p><u>Tiltrix 2010</u><br>- <b>Pan</b> : <i>Middle Click</i><br>"
        "- <b>Orbit</b> : <i>Alt + Middle Click</i><br>"
        "- <b>Dolly</b> : <i>Ctrl + Alt + Middle Click</i> or <i>Mouse Wheel</i></p><p></p>"
        "<p><u>Plandra 2010</u><br>- <b>Pan</b> : <i>Middle Click</i><br>"
        "- <b>Orbit</b> : <i>Shift + Middle Cick</i><br>"
        "- <b>Dolly</b> : <i>Mouse Wheel</i></p><p></p>"
        "<p>If a shortcut already use one of this combination, you will be prompted to erase it "
        "or not.</p>");
    return FormText(lines);
}

} // namespace

// Passing the list to the base constructor inserts the item and gives the list ownership of it.
// The shortcut is only borrowed from the manager's table, so it has to outlive the item.
CztQShortcutWidgetItem::CztQShortcutWidgetItem(QListWidget* list, CztShortcut* shortcut)
    : QListWidgetItem(shortcut->GetLabel(), list), m_pShortcut(shortcut) {
    if (shortcut->GetIconPath().isEmpty()) {
        // A transparent icon keeps the labels of entries without one in line with the others.
        QImage blank(16, 16, QImage::Format_ARGB32);
        // A new QImage has undefined pixels; zero in this format is fully transparent.
        blank.fill(0);
        setIcon(QIcon(QPixmap::fromImage(blank)));
    } else {
        setIcon(QIcon(shortcut->GetIconPath()));
    }
}

CztQLineEditShortcut::CztQLineEditShortcut(QWidget* parent) : QLineEdit(parent) {
    // A right click has to arrive as a possible trigger, not open the line edit's own menu.
    setContextMenuPolicy(Qt::NoContextMenu);
}

// Common end of the three capture handlers. Text and validity are both stored before the signal
// goes out, because the page's slot ignores the argument and reads them back from the field. The
// signal is sent for every capture, even when validity stays the same, since a new text needs a
// new status.
void CztQLineEditShortcut::Captured(const QString& text, bool valid) {
    setText(text);
    m_bValid = valid;
    emit stateChanged(m_bValid);
}

// The base handler is not called, so keys are never typed into the field; each press replaces the
// whole text. Pressing Ctrl and then N first shows "Ctrl+" as invalid, then "Ctrl+N" as valid.
void CztQLineEditShortcut::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = CaptureModifiers(event->modifiers());
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_AltGr:
        // A modifier alone is no trigger, but showing it gives feedback while the user is still
        // holding it.
        Captured(ModifierText(modifiers, QKeySequence::NativeText), false);
        return;
    default:
        break;
    }
    const QKeySequence sequence(QKeyCombination(modifiers, static_cast<Qt::Key>(event->key())));
    // For an entry with a mouse trigger the key is shown but stays invalid, so a mouse entry
    // cannot be given a key here.
    Captured(sequence.toString(QKeySequence::NativeText), !m_bMouseMode);
}

// Uses the buttons held at the time of the press, not just the one that caused it. Holding Alt and
// the left button and then pressing the right one gives "Alt+Left Click+Right Click" in the
// untranslated case.
void CztQLineEditShortcut::mousePressEvent(QMouseEvent* event) {
    if (!m_bMouseMode) {
        return;
    }
    const Qt::KeyboardModifiers modifiers = CaptureModifiers(event->modifiers());
    QStringList names;
    // The fixed order makes the text independent of which button went down first, which matters
    // because table lookup compares the exact text.
    const std::pair<Qt::MouseButton, int> buttons[] = {
        {Qt::LeftButton, 0}, {Qt::RightButton, 1}, {Qt::MiddleButton, 2}};
    for (const auto& [button, number] : buttons) {
        if (event->buttons() & button) {
            names.append(CztShortcutManager::MouseButtonName(number));
        }
    }
    // The modifier part is portable text here, as mouse triggers are stored and shown as they are.
    // A click without a modifier is displayed but not valid.
    Captured(ModifierText(modifiers, QKeySequence::PortableText) + names.join(QLatin1Char('+')),
             modifiers != Qt::NoModifier);
}

// Unlike a click, a wheel turn is valid without a modifier. For a keyboard entry it is shown as
// invalid.
void CztQLineEditShortcut::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers modifiers = CaptureModifiers(event->modifiers());
    Captured(ModifierText(modifiers, QKeySequence::PortableText) + CztShortcutManager::MouseButtonName(3),
             m_bMouseMode);
}

// The form must exist before the categories are filled, since filling them runs the slot that
// populates the list. No entry is selected at the end, so the editing controls start disabled.
CztShortcutWidget::CztShortcutWidget(QWidget* parent) : CztQWidgetPage(parent) {
    BuildForm();
    FillCategories();
    m_pCurrentItem = nullptr;
    ResetDetails();
    m_LEShortcut->setEnabled(false);
    m_pASSIGN->setEnabled(false);
    m_pDELETE->setEnabled(false);
    m_pDEFAULT->setEnabled(false);
    m_pCoBNaviConfig->BindCommand(kNavigationPresetId, kNavigationPresetListId, -1, -1);
}

// Fetched anew on each use, not cached. Null when there is no application object, so callers check
// the result before using it.
CztShortcutManager* CztShortcutWidget::Manager() const {
    CztApplication* application = CztApplication::Instance();
    return application != nullptr ? application->GetShortcutManager() : nullptr;
}

void CztShortcutWidget::BuildForm() {
    setObjectName(QStringLiteral("ShorcutWidgetUI"));
    setWindowTitle(FormText("Form"));
    resize(549, 413);

    m_pTitle = new QLabel(FormText("<b>Shortcuts Management</b>"), this);
    m_pTitle->setObjectName(QStringLiteral("label_2"));
    m_pTitle->setFrameShape(QFrame::StyledPanel);
    m_pPresetCaption = new QLabel(FormText("Configure Navigation as in "), this);
    m_pPresetCaption->setObjectName(QStringLiteral("label_3"));
    m_pCoBNaviConfig = new CztQComboBox(this);
    m_pCoBNaviConfig->setObjectName(QStringLiteral("m_pCoBNaviConfig"));
    m_pPresetHelp = new QLabel(this);
    m_pPresetHelp->setObjectName(QStringLiteral("label_4"));
    m_pPresetHelp->setPixmap(QPixmap(QStringLiteral(":/MainWindows/fileinfo-16.png")));
    m_pPresetHelp->setToolTip(PresetHelp());
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_pCOContexte = new QComboBox(this);
    m_pCOContexte->setObjectName(QStringLiteral("m_pCOContexte"));
    m_pListShortcut = new QListWidget(this);
    m_pListShortcut->setObjectName(QStringLiteral("m_pListShortcut"));
    m_pListShortcut->setMaximumWidth(300);

    m_pShortcutHeading = new QLabel(FormText("<b>Shortcut</b>"), this);
    m_pShortcutHeading->setObjectName(QStringLiteral("label356"));
    m_pCurrentCaption = new QLabel(FormText("current :"), this);
    m_pCurrentCaption->setObjectName(QStringLiteral("label"));
    m_pLShortcutName = new QLabel(this);
    m_pLShortcutName->setObjectName(QStringLiteral("m_pLShortcutName"));
    m_pLShortcutName->setAlignment(Qt::AlignCenter);
    m_LEShortcut = new CztQLineEditShortcut(this);
    m_LEShortcut->setObjectName(QStringLiteral("m_LEShortcut"));
    m_LEShortcut->setAlignment(Qt::AlignCenter);
    m_LEShortcut->setMinimumWidth(170); // room for "Ctrl+Alt+Middle Click"
    m_pASSIGN = new QPushButton(FormText("Assign"), this);
    m_pASSIGN->setObjectName(QStringLiteral("m_pASSIGN"));
    m_pDELETE = new QPushButton(FormText("Delete"), this);
    m_pDELETE->setObjectName(QStringLiteral("m_pDELETE"));
    // The bare line break keeps the label from being empty while there is no status to show.
    m_pLAlready = new QLabel(QStringLiteral("<br>"), this);
    m_pLAlready->setObjectName(QStringLiteral("m_pLAlready"));
    m_pLAlready->setAlignment(Qt::AlignCenter);
    m_pLAlready->setWordWrap(true);
    m_pDEFAULT = new QPushButton(FormText("Get Default Shortcut"), this);
    m_pDEFAULT->setObjectName(QStringLiteral("m_pDEFAULT"));
    m_pDescriptionHeading = new QLabel(FormText("<b>Detailed Description</b>"), this);
    m_pDescriptionHeading->setObjectName(QStringLiteral("label_28"));
    m_LShorcutDesc = new QLabel(this);
    m_LShorcutDesc->setObjectName(QStringLiteral("m_LShorcutDesc"));
    m_LShorcutDesc->setWordWrap(true);

    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(m_pPresetCaption);
    presetRow->addWidget(m_pCoBNaviConfig);
    presetRow->addWidget(m_pPresetHelp);
    presetRow->addStretch();

    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(m_pCOContexte);
    leftColumn->addWidget(m_pListShortcut);

    auto* currentRow = new QHBoxLayout;
    currentRow->addWidget(m_pCurrentCaption);
    currentRow->addWidget(m_pLShortcutName, 1);

    auto* captureGrid = new QGridLayout;
    // Column 0 holds no widget and takes the spare width, which pushes the capture controls to the
    // right.
    captureGrid->setColumnStretch(0, 1);
    captureGrid->addWidget(m_LEShortcut, 0, 1);
    captureGrid->addWidget(m_pASSIGN, 0, 2);
    captureGrid->addWidget(m_pDELETE, 0, 3);
    captureGrid->addWidget(m_pLAlready, 1, 1);
    captureGrid->addWidget(m_pDEFAULT, 1, 2, 1, 2);

    auto* rightColumn = new QVBoxLayout;
    rightColumn->addSpacing(10);
    rightColumn->addWidget(m_pShortcutHeading);
    rightColumn->addLayout(currentRow);
    rightColumn->addLayout(captureGrid);
    rightColumn->addWidget(m_pDescriptionHeading);
    rightColumn->addWidget(m_LShorcutDesc);
    rightColumn->addStretch();

    auto* body = new QHBoxLayout;
    body->addSpacing(6);
    body->addLayout(leftColumn);
    body->addLayout(rightColumn, 1);

    auto* page = new QVBoxLayout(this);
    page->addWidget(m_pTitle);
    page->addLayout(presetRow);
    page->addWidget(line);
    page->addLayout(body, 1);

    setTabOrder(m_pCOContexte, m_pListShortcut);
    setTabOrder(m_pListShortcut, m_LEShortcut);
    setTabOrder(m_LEShortcut, m_pASSIGN);
    setTabOrder(m_pASSIGN, m_pDEFAULT);

    // The slots are connected explicitly, so a renamed object or slot has to be followed up here
    // and not by Qt's name matching.
    connect(m_pListShortcut, &QListWidget::currentRowChanged, this,
            &CztShortcutWidget::on_m_pListShortcut_currentRowChanged);
    connect(m_pASSIGN, &QPushButton::clicked, this, &CztShortcutWidget::on_m_pASSIGN_clicked);
    connect(m_pDELETE, &QPushButton::clicked, this, &CztShortcutWidget::on_m_pDELETE_clicked);
    connect(m_pDEFAULT, &QPushButton::clicked, this, &CztShortcutWidget::on_m_pDEFAULT_clicked);
    connect(m_LEShortcut, &CztQLineEditShortcut::stateChanged, this,
            &CztShortcutWidget::on_m_LEShortcut_stateChanged);
    // The slot needs the category's text, so it is connected to the text signal although its name
    // speaks of an index.
    connect(m_pCOContexte, &QComboBox::currentTextChanged, this,
            &CztShortcutWidget::on_m_pCOContexte_currentIndexChanged);
    connect(m_pCoBNaviConfig, &QComboBox::currentIndexChanged, this,
            &CztShortcutWidget::on_m_pCoBNaviConfig_currentIndexChanged);
}

// Offers the named, non-private categories in the map's key order and opens the page on the global
// one, or on the first when that is absent.
void CztShortcutWidget::FillCategories() {
    CztShortcutManager* manager = Manager();
    if (manager == nullptr || manager->GetCategories().empty()) {
        return;
    }
    const QString global = ShortcutText("Global");
    int globalPosition = 0;
    for (const auto& [category, entries] : manager->GetCategories()) {
        if (category.isEmpty() || category == QStringLiteral("Private")) {
            continue;
        }
        if (category == global) {
            // The count before adding is the position the item will get. It differs from the
            // position in the map because skipped categories take no place: after one skipped and
            // one added category, the next gets 1.
            globalPosition = m_pCOContexte->count();
        }
        m_pCOContexte->addItem(QIcon(), category);
    }
    // Selecting nothing first makes the category slot run for the remembered position, even at 0.
    m_pCOContexte->setCurrentIndex(m_pCOContexte->count());
    // Set between the two selections on purpose. The first addItem already selects a row, and it
    // and the deselection above would otherwise run the slot while the box is still being set up.
    m_bReady = true;
    m_pCOContexte->setCurrentIndex(globalPosition);
}

void CztShortcutWidget::on_m_pCOContexte_currentIndexChanged(const QString& category) {
    if (!m_bReady) {
        return;
    }
    // Clearing the list deletes its items, so the pointer to the selected one has to go first.
    m_pCurrentItem = nullptr;
    m_pListShortcut->clear();
    // Called directly because the list sends no row change when nothing was selected before.
    on_m_pListShortcut_currentRowChanged(-1);
    ResetDetails();
    CztShortcutManager* manager = Manager();
    if (manager == nullptr) {
        return;
    }
    const auto found = manager->GetCategories().find(category);
    if (found == manager->GetCategories().end()) {
        return;
    }
    for (CztShortcut* shortcut : found->second) {
        if (shortcut->GetContext() != CztShortcut::ShortcutYielding) {
            new CztQShortcutWidgetItem(m_pListShortcut, shortcut);
        }
    }
    // Sorting after the insertions orders the rows by label instead of by the order in which
    // entries were added.
    m_pListShortcut->sortItems(Qt::AscendingOrder);
}

// Returns the pane to its unselected look. The prompt is set with setText, which does not send
// stateChanged, so it is not checked as a trigger; Assign is disabled for the same reason. Whether
// the field, Delete and Default are enabled is left to the callers.
void CztShortcutWidget::ResetDetails() {
    m_LEShortcut->setText(ShortcutText("type new shortcut here"));
    m_pLAlready->setText(QStringLiteral("<br>"));
    m_pASSIGN->setEnabled(false);
    m_pLShortcutName->clear();
    m_LShorcutDesc->clear();
    m_pDescriptionHeading->hide();
}

void CztShortcutWidget::ShowTrigger(const CztShortcut& shortcut) {
    if (shortcut.GetKeyText().isEmpty()) {
        m_pLShortcutName->setText(Coloured("blue", ShortcutText("No Shortcut")));
    } else {
        // Key texts may contain characters such as the less-than sign, which the label would read
        // as markup if not escaped.
        m_pLShortcutName->setText(QStringLiteral("<b>") + shortcut.DisplayText().toHtmlEscaped());
    }
}

void CztShortcutWidget::ShowDescription(const CztShortcut& shortcut) {
    m_LShorcutDesc->setText(shortcut.GetDescription());
    m_pDescriptionHeading->setVisible(!shortcut.GetDescription().isEmpty());
}

// Row -1 means no selection. Assign stays disabled even for an editable entry until a capture or
// the default supplies a text.
void CztShortcutWidget::on_m_pListShortcut_currentRowChanged(int row) {
    ResetDetails();
    // The cast holds because the category slot puts only items of this type in the list.
    m_pCurrentItem = row >= 0 ? static_cast<CztQShortcutWidgetItem*>(m_pListShortcut->item(row)) : nullptr;
    if (m_pCurrentItem == nullptr) {
        m_LEShortcut->setEnabled(false);
        m_pASSIGN->setEnabled(false);
        m_pDELETE->setEnabled(false);
        m_pDEFAULT->setEnabled(false);
        return;
    }
    const CztShortcut& shortcut = *m_pCurrentItem->GetShortcut();
    ShowTrigger(shortcut);
    ShowDescription(shortcut);
    const bool editable = shortcut.GetContext() == CztShortcut::ShortcutEditable;
    m_LEShortcut->setEnabled(editable);
    m_pDELETE->setEnabled(editable);
    m_pDEFAULT->setEnabled(editable);
    if (editable) {
        // The entry's kind decides which input the field accepts, so editing keeps a keyboard
        // entry on keys and a mouse entry on mouse triggers.
        m_LEShortcut->SetMouseMode(!shortcut.IsKeyboard());
    } else {
        m_LEShortcut->setText(QStringLiteral("You can't edit this shortcut"));
    }
}

// Runs after each capture. An invalid text gets a hint, with the modifier advice only for mouse
// entries; a valid one is looked up in the table to see who holds it.
void CztShortcutWidget::on_m_LEShortcut_stateChanged(bool) {
    QString status;
    if (!m_LEShortcut->IsValid()) {
        const bool mouse = m_pCurrentItem != nullptr && !m_pCurrentItem->GetShortcut()->IsKeyboard();
        status =
            Coloured("blue", mouse ? ShortcutText("Shortcut is not valid.<br>Try modifier(s)+mouse button.")
                                   : ShortcutText("Shortcut is not valid.<br>"));
        m_pASSIGN->setEnabled(false);
    } else {
        CztShortcutManager* manager = Manager();
        const CztShortcut* holder =
            manager != nullptr ? manager->FindByKeyText(m_LEShortcut->text()) : nullptr;
        // Enabled when nobody holds the text or when its holder can lose it. This comes before
        // StatusText, which disables the button again if the holder is the selected entry itself.
        m_pASSIGN->setEnabled(holder == nullptr || holder->GetContext() == CztShortcut::ShortcutEditable ||
                              holder->GetContext() == CztShortcut::ShortcutYielding);
        status = StatusText(m_LEShortcut->text(), holder);
    }
    m_pLAlready->setText(status);
}

// Words the status for a text and its holder; with a null holder it does the lookup itself, which
// the Default button relies on. It also has a side effect: it disables Assign when the text
// already belongs to the selected entry.
QString CztShortcutWidget::StatusText(const QString& keyText, const CztShortcut* holder) {
    const CztShortcut* selected = m_pCurrentItem != nullptr ? m_pCurrentItem->GetShortcut() : nullptr;
    if (keyText.isEmpty() && selected != nullptr && selected->GetDefaultKeyText().isEmpty()) {
        return QStringLiteral("There is no default shortcut.");
    }
    if (holder == nullptr) {
        CztShortcutManager* manager = Manager();
        holder = manager != nullptr ? manager->FindByKeyText(keyText) : nullptr;
    }
    // A yielding holder counts as free because it gives up its trigger without a question.
    if (holder == nullptr || holder->GetContext() == CztShortcut::ShortcutYielding) {
        return Coloured("green", ShortcutText("Shortcut is free to use.<br>"));
    }
    if (selected != nullptr && holder->GetLabel() == selected->GetLabel()) {
        m_pASSIGN->setEnabled(false);
        return ShortcutText("It is the same shortcut.<br>");
    }
    switch (holder->GetContext()) {
    case CztShortcut::ShortcutEditable:
        // Only a warning at this point; the user is asked to confirm when Assign reaches the
        // manager.
        return Coloured("orange", ShortcutText("It will erase the shortcut for<br>") + HolderName(*holder));
    case CztShortcut::ShortcutPrivate:
        return Coloured("red", ShortcutText("Forbidden Shortcut"));
    default:
        return Coloured("red", ShortcutText("Shortcut not free : used by<br>") + HolderName(*holder));
    }
}

void CztShortcutWidget::on_m_pASSIGN_clicked() {
    CztShortcutManager* manager = Manager();
    if (m_pCurrentItem == nullptr || manager == nullptr) {
        return;
    }
    const CztShortcut& shortcut = *m_pCurrentItem->GetShortcut();
    // On false the pane is left as it is, so the captured text and its status stay visible and the
    // user can try another.
    if (!manager->AssignShortcut(shortcut.GetIndex(), m_LEShortcut->text(), false)) {
        return;
    }
    // The reset wipes the whole pane, so the details are rebuilt from the entry, which now holds
    // the new trigger. The list needs no refresh, even if another entry lost its trigger, as its
    // rows show labels only.
    ResetDetails();
    m_pLShortcutName->setText(QStringLiteral("<b>") + shortcut.DisplayText().toHtmlEscaped());
    ShowDescription(shortcut);
    m_LEShortcut->setEnabled(true);
    m_pDELETE->setEnabled(true);
    m_pDEFAULT->setEnabled(true);
    m_pASSIGN->setEnabled(false);
}

void CztShortcutWidget::on_m_pDELETE_clicked() {
    CztShortcutManager* manager = Manager();
    if (m_pCurrentItem == nullptr || manager == nullptr) {
        return;
    }
    // The trigger is removed without a confirmation. The default text has no setter, so Get
    // Default Shortcut can still offer it afterwards.
    const CztShortcut& shortcut = *m_pCurrentItem->GetShortcut();
    manager->ClearShortcut(shortcut.GetIndex());
    ResetDetails();
    ShowTrigger(shortcut);
}

// Only proposes the default; nothing changes in the table until Assign is clicked. As setText does
// not send stateChanged, the status is worked out here.
void CztShortcutWidget::on_m_pDEFAULT_clicked() {
    if (m_pCurrentItem == nullptr) {
        return;
    }
    const QString keyText = m_pCurrentItem->GetShortcut()->GetDefaultKeyText();
    m_LEShortcut->setText(keyText);
    // Must precede StatusText, which switches the button off again when the entry already has its
    // default.
    m_pASSIGN->setEnabled(true);
    m_pLAlready->setText(StatusText(keyText, nullptr));
}

void CztShortcutWidget::on_m_pCoBNaviConfig_currentIndexChanged(int index) {
    // Skips changes made while the box is updating itself, which would otherwise reassign the
    // navigation triggers without a user's choice.
    if (m_pCoBNaviConfig->IsUpdating()) {
        return;
    }
    if (CztShortcutManager* manager = Manager()) {
        // The row number serves as the preset number, so the items must keep the order of presets
        // 0 to 3. Other values, such as -1 for no selection, change nothing.
        manager->ApplyNavigationPreset(index);
    }
}
