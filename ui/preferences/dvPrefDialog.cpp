/*
 * Builds the pages of the preferences dialog and carries their edits to the preference record or
 * back. Most controls are tied by a numeric id to the preference kernel's edited record, so the
 * pages hold no values themselves and need no load or save code. The dialog refreshes that record
 * before it creates the pages; OK and Apply then commit it through the widget server, while Cancel
 * refreshes it again. What lies outside the record, such as clearing the folder at exit, the full
 * reset and the session for the connection test, goes through the host interface, and the saved
 * message answers are removed straight from the settings file.
 */
#include "ui/preferences/dvPrefDialog.h"

#include "cloud/store/wqConnectionTest.h"
#include "foundation/ztApplication.h"
#include "foundation/ztWidgetServer.h"
#include "preferences/ztPreferencesKernel.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/widgets/ztQBrowseButton.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQColorButton.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"
#include "ui/widgets/ztQSlider.h"
#include "ui/widgets/ztQSpinBox.h"
#include "ui/widgets/ztShortcutWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Passed by the constructor, accept, reject and Apply alike, so that a commit and a reset cover
// the same scope.
constexpr int kWholeRecord = 2000001;
constexpr int kAllAspects = 31;

// Null when there is no application object, so callers test the result; the dialog can then still
// be built and closed, but nothing is refreshed or committed.
CztWidgetServer* Widgets() {
    CztApplication* application = CztApplication::Instance();
    return application != nullptr ? application->GetWidgetServer() : nullptr;
}

// Runs after OK, Cancel and Apply have done their work; without an application object it does
// nothing.
void RestartIdleTimer() {
    if (CztApplication* application = CztApplication::Instance()) {
        application->RestartIdleTimer();
    }
}

// Object names are unique within a page at best: "label_7" exists on the General, Display and
// Connection pages. A search by name should therefore start at the page and not at the dialog.
QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The object name is more than a tag: connectSlotsByName pairs a widget named m_pCBClear with the
// slot on_m_pCBClear_clicked. The parent given here owns the widget, so callers need not delete
// it.
template <class Widget>
Widget* Named(QWidget* parent, const char* name) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// No check state is set here, since it comes through the binding. The id must be the one of the
// preference that the text describes; nothing in the code compares the two.
CztQCheckBox* Check(QWidget* parent, const char* name, const QString& text, int id) {
    auto* box = Named<CztQCheckBox>(parent, name);
    box->setText(text);
    box->Bind(id);
    return box;
}

CztQLineEdit* Edit(QWidget* parent, const char* name, int id) {
    auto* edit = Named<CztQLineEdit>(parent, name);
    edit->Bind(id);
    return edit;
}

// Takes two ids, one for the choice and one for its list. In each use on these pages the list id
// is the choice id plus one, as in 2000105 and 2000106, so take care not to give that next number
// to another control.
CztQComboBox* Choice(QWidget* parent, const char* name, int id, int listId) {
    auto* combo = Named<CztQComboBox>(parent, name);
    combo->BindCommand(id, listId);
    return combo;
}

CztQSpinBoxDouble* Pixels(QWidget* parent, const char* name, int id) {
    auto* spin = Named<CztQSpinBoxDouble>(parent, name);
    spin->setDecimals(2);
    // Set before Bind, so that a value arriving through the binding meets the final limits and not
    // the spin box's defaults.
    spin->setRange(0.01, 10.0);
    spin->setSingleStep(0.01);
    spin->Bind(id);
    return spin;
}

// Wraps each line in its own paragraph: "a" and "b" become <p>a</p><p>b</p> inside one html body.
// The lines are not escaped, which lets a caller pass bold markup, but also means that a literal
// "<" or "&" in a text is read as HTML.
QString Paragraphs(std::initializer_list<QString> lines) {
    QString html = QStringLiteral("<html><body>");
    for (const QString& line : lines) {
        html += QStringLiteral("<p>") + line + QStringLiteral("</p>");
    }
    return html + QStringLiteral("</body></html>");
}

// Takes the translation context by name, such as "PrefGeneralUI", where a widget's own tr() would
// use its class name. Context and source text together form the lookup key, so changing either one
// loses the existing translation and shows the source text.
QString Tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

} // namespace

// The page keeps a reference to the host, which must outlive it.
CdvPrefGeneralPage::CdvPrefGeneralPage(CdvPrefDialogHost& host, QWidget* parent)
    : QWidget(parent), m_host(host) {
    const char* ui = "PrefGeneralUI";
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label(this, "label_7", Tr(ui, "<b>General Settings</b>")), 0, 0, 1, 3);

    // The first and last paragraphs are shared by the tooltips of the label and of the edit line;
    // only the middle paragraph differs.
    const QString first =
        Tr(ui, "This is the directory where all temporary elements will be stored ( such as "
               "thumbnails ).");
    const QString last = Tr(ui, "Use the browse button to create new directory.");
    QLabel* workingLabel = Label(this, "label_2", Tr(ui, "Working Directory"));
    workingLabel->setToolTip(Paragraphs(
        {first,
         Tr(ui,
            "Beware when using shared directory, cleaning mean deleting all files in this temporary folder."),
         last}));
    grid->addWidget(workingLabel, 1, 0);
    m_pLEWorkingDir = Edit(this, "m_pLEWorkingDir", 2000103);
    // Blocks typing, so the user changes the folder through the browse button, which gets this
    // line as its target below.
    m_pLEWorkingDir->setReadOnly(true);
    m_pLEWorkingDir->setToolTip(Paragraphs({first,
                                            Tr(ui, "A subfolder named Tressane will be added automaticaly to "
                                                   "assure that we don't erase some of your personnal data."),
                                            last}));
    grid->addWidget(m_pLEWorkingDir, 1, 1);
    auto* browse = Named<CztQBrowseButton>(this, "m_pBrowseWorking");
    browse->setText(QStringLiteral("..."));
    browse->SetTarget(m_pLEWorkingDir);
    browse->SetMode(CztQBrowseButton::kFolder);
    browse->setToolTip(Tr(ui, "Browse and create directory"));
    grid->addWidget(browse, 1, 2);

    // A plain QCheckBox without an id, because this flag belongs to the host and not to the
    // preference record. Cancel therefore does not take a change back.
    m_pCBClear = Named<QCheckBox>(this, "m_pCBClear");
    m_pCBClear->setText(Tr(ui, "Clear Temporary Directory at Closing"));
    m_pCBClear->setToolTip(
        Paragraphs({Tr(ui, "This will clean your working directory when closing the application."),
                    Tr(ui, "At the next launch, this option will be unchecked again."),
                    QStringLiteral("<b>") + Tr(ui, "ALL the files in the directory will be deleted.") +
                        QStringLiteral("</b>")}));
    // setChecked does not emit clicked, so showing the host's current state never calls the slot
    // that writes it back.
    m_pCBClear->setChecked(m_host.IsCleanOnClose());
    grid->addWidget(m_pCBClear, 2, 0, 1, 3);

    grid->addWidget(Label(this, "label_3", Tr(ui, "Up Axis")), 3, 0);
    m_pCOUpAxis = Choice(this, "m_pCOUpAxis", 2000105, 2000106);
    grid->addWidget(m_pCOUpAxis, 3, 1);
    grid->addWidget(Label(this, "label_4", Tr(ui, "Quick Zoom Factor")), 4, 0);
    grid->addWidget(Edit(this, "m_pLEZoomFactor", 2000148), 4, 1);
    grid->addWidget(Label(this, "label_5", Tr(ui, "Snapping Tolerance")), 5, 0);
    grid->addWidget(Edit(this, "m_pLESnapTolerance", 2000147), 5, 1);
    // The five boxes below take rows 6 to 10, the two buttons rows 11 and 12, and the stretch row
    // 13. Because the counter runs on, a box added to the list moves the rest down by itself.
    int row = 6;
    // Every tuple must have the same element types, or the braced list will not compile. The ids
    // are written out because they are not consecutive: 2000112 is followed by 2000114.
    for (const auto& [name, text, id] :
         {std::tuple{"m_pCLockAtNearest", "Lock during Photo Orbit", 2000109},
          std::tuple{"m_pInvertZoomWheel", "Invert Zoom Wheel", 2000110},
          std::tuple{"m_pFreeOrbitNavigation", "Free Orbit Navigation", 2000111},
          std::tuple{"m_pCBModifierForCam", "Press Alt to show image on mouse over camera", 2000112},
          std::tuple{"m_pCBSynchroSave", "Synchronize project data to Skyloom server when saving files",
                     2000114}}) {
        grid->addWidget(Check(this, name, Tr(ui, text), id), row++, 0, 1, 3);
    }
    m_pPBCleanDNSA = Named<QToolButton>(this, "m_pPBCleanDNSA");
    m_pPBCleanDNSA->setText(Tr(ui, "Clean all \"do not show again\" saved states"));
    grid->addWidget(m_pPBCleanDNSA, row++, 0, 1, 3);
    m_pPBResetAllPref = Named<QPushButton>(this, "m_pPBResetAllPref");
    m_pPBResetAllPref->setText(Tr(ui, "Reset All Preferences"));
    grid->addWidget(m_pPBResetAllPref, row++, 0, 1, 2);
    // The empty row after the last one takes all spare height, which keeps the controls together
    // at the top.
    grid->setRowStretch(row, 1);
    // Must come after the children exist and have their names, as it searches them for the three
    // slots on this page. A name that no longer matches its slot still compiles and only leaves
    // the button without effect.
    QMetaObject::connectSlotsByName(this);
}

void CdvPrefGeneralPage::on_m_pCBClear_clicked() { m_host.SetCleanOnClose(m_pCBClear->isChecked()); }

// Removing a key in QSettings also removes everything stored beneath it, so one call drops all
// answers in that group. Organization, file name and key must match those used where the answers
// are saved.
void CdvPrefGeneralPage::on_m_pPBCleanDNSA_clicked() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_UI"));
    settings.remove(QStringLiteral("DoNotShowAgain"));
}

// The product name fills the %1 of the message, so a translation has to keep that marker.
void CdvPrefGeneralPage::on_m_pPBResetAllPref_clicked() {
    const QString product = CztApplication::ProductName();
    const QString text =
        Tr("PrefGeneralUI",
           "You are about to erase all your preferences.\n\nThe %1 will be closed automatically "
           "(you will be prompted to save your current file).\n\n Are you sure you want to do "
           "that?")
            .arg(product);
    // No is the default button, so pressing Enter at once leaves the preferences alone; the host
    // is called on an explicit Yes.
    if (ZtQuestionBox(this, product, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes) {
        m_host.ResetAllPreferences();
    }
}

// Has no slots, and so does not call connectSlotsByName; its controls work through their bindings
// alone.
CdvPrefDisplayPage::CdvPrefDisplayPage(QWidget* parent) : QWidget(parent) {
    const char* ui = "PrefDisplayUI";
    auto* grid = new QGridLayout(this);
    const QString pixels = Tr(ui, "pixels");
    grid->addWidget(Label(this, "label", Tr(ui, "<b>Display settings</b>")), 0, 0, 1, 3);
    grid->addWidget(Label(this, "label_7", Tr(ui, "Image Plane Resolution")), 1, 0);
    grid->addWidget(Choice(this, "m_pCOImgPlaneResolution", 2000117, 2000118), 1, 1);
    grid->addWidget(Label(this, "label_3", pixels), 1, 2);
    grid->addWidget(Label(this, "pointSizelabel", Tr(ui, "Point Size ")), 2, 0);
    m_pDSPointSize = Pixels(this, "m_pDSPointSize", 2000126);
    grid->addWidget(m_pDSPointSize, 2, 1);
    grid->addWidget(Label(this, "label_5", pixels), 2, 2);
    grid->addWidget(Label(this, "lineSizelabel", Tr(ui, "Line Size")), 3, 0);
    grid->addWidget(Pixels(this, "m_pDSLineSize", 2000127), 3, 1);
    grid->addWidget(Label(this, "label_6", pixels), 3, 2);
    grid->addWidget(Check(this, "m_pCBAntialiasing", Tr(ui, "Antialiasing"), 2000123), 4, 0, 1, 3);
    grid->addWidget(Check(this, "m_pCBDrawAxis", Tr(ui, "Draw Axis"), 2000125), 5, 0, 1, 3);
    grid->addWidget(Check(this, "m_pCBDrawGrid", Tr(ui, "Draw Grid"), 2000046), 6, 0, 1, 3);
    QLabel* launch = Label(this, "label_4", Tr(ui, "<b>Launch default settings</b>"));
    launch->setTextFormat(Qt::RichText);
    grid->addWidget(launch, 7, 0, 1, 3);
    m_pCBDrawSplat = Check(this, "m_pCBDrawSplat", Tr(ui, "Draw Splats"), 2000132);
    m_pCBDrawSplat->setToolTip(Tr(ui, "Draw Splat at loading by default"));
    grid->addWidget(m_pCBDrawSplat, 8, 0);
    m_pCOISplatDrawMode = Choice(this, "m_pCOISplatDrawMode", 2000119, 2000120);
    grid->addWidget(m_pCOISplatDrawMode, 8, 1);
    m_pCBDrawPoints = Check(this, "m_pCBDrawPoints", Tr(ui, "Draw Points"), 2000131);
    m_pCBDrawPoints->setToolTip(Tr(ui, "Draw Points at loading by default"));
    grid->addWidget(m_pCBDrawPoints, 9, 0, 1, 3);
    CztQCheckBox* cameras = Check(this, "m_pCBDrawCameras", Tr(ui, "Draw Cameras"), 2000130);
    cameras->setToolTip(Tr(ui, "Draw Cameras at loading by default"));
    grid->addWidget(cameras, 10, 0, 1, 3);
    grid->addWidget(Check(this, "m_pCBTexCompression", Tr(ui, "Texture Compression"), 2000128), 11, 0, 1, 3);
    grid->addWidget(Label(this, "label_2", Tr(ui, "Texture Cache Size")), 12, 0);
    auto* cache = Named<CztQSpinBox>(this, "m_pSBTexCacheSize");
    // Raised before Bind because a QSpinBox stops at 99 by default: a cache size of 2048 would
    // otherwise be cut to 99.
    cache->setMaximum(9999999);
    cache->Bind(2000129);
    grid->addWidget(cache, 12, 1);
    grid->addWidget(Label(this, "label_8", Tr(ui, "Mo")), 12, 2);
    auto* line = Named<QFrame>(this, "line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 13, 0, 1, 3);
    grid->addWidget(Check(this, "m_pCBDraftMesh", Tr(ui, "Highlight Edges of Draft Mesh"), 2000166), 14, 0, 1,
                    3);
    grid->addWidget(Label(this, "label_10", Tr(ui, "Mesh Thickness")), 15, 0);
    auto* thickness = Named<CztQSpinBoxDouble>(this, "m_pSBMeshThickness");
    thickness->setRange(0.01, 10.0);
    thickness->Bind(2000167);
    grid->addWidget(thickness, 15, 1);
    grid->addWidget(Label(this, "label_9", pixels), 15, 2);
    grid->setRowStretch(16, 1);
    // Splats and points stay bound but are not offered.
    m_pCBDrawSplat->hide();
    // Shares row 8 with the splat box, so both must be hidden for the row to collapse; a grid
    // layout gives hidden widgets no space.
    m_pCOISplatDrawMode->hide();
    m_pCBDrawPoints->hide();
}

CdvPrefColorPage::CdvPrefColorPage(QWidget* parent) : QWidget(parent) {
    const char* ui = "PrefColorUI";
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label(this, "label_uiElements", Tr(ui, "<b>UI Elements</b>")), 0, 0, 1, 4);
    // One color button with its caption and grid cell. The label is kept as source text and
    // translated when the loop builds the cell.
    struct Swatch {
        const char* name;
        const char* label;
        int id;
        int row;
        int column;
    };
    // Rows 1 to 5 hold the interface colors and row 8 the axis colors; row 7 is left for the
    // second caption and row 9 for the line. A new entry needs a free cell, because the grid does
    // not stop two entries from sharing one.
    const Swatch swatches[] = {
        {"m_pColorSelected", "Selection", 2000020, 1, 0},
        {"m_pColorGrid", "Grid & HUD", 2000048, 1, 1},
        {"m_pColorCam", "Camera", 2000083, 2, 0},
        {"m_pColorTool", "Tool", 2000088, 2, 1},
        {"m_pColorLocator", "3D Point", 2000084, 3, 0},
        {"m_pColorLine", "3D Line", 2000085, 3, 1},
        {"m_pColorRuler", "Measure", 2000094, 4, 0},
        {"m_pColorGuiding", "Guiding Line", 2000087, 4, 1},
        {"m_pColorBackgroundTop", "Background (Top)", 2000017, 5, 0},
        {"m_pColorBackgroundBotto", "Background (Bottom)", 2000018, 5, 1},
        {"m_pColorHorizon", "Horizon", 2000016, 5, 2},
        {"m_pColorOrigin", "Origin", 2000034, 8, 0},
        {"m_pColorXAxis", "X-Axis", 2000089, 8, 1},
        {"m_pColorYAxis", "Y-Axis", 2000090, 8, 2},
        {"m_pColorZAxis", "Z-Axis", 2000091, 8, 3},
    };
    for (const Swatch& swatch : swatches) {
        auto* button = Named<CztQColorButton>(this, swatch.name);
        button->setText(QStringLiteral("..."));
        button->Bind(swatch.id);
        // Created without a parent; addLayout below hands it to the grid, which then owns it.
        auto* cell = new QHBoxLayout;
        cell->addWidget(button);
        cell->addWidget(new QLabel(Tr(ui, swatch.label), this));
        cell->addStretch(1);
        grid->addLayout(cell, swatch.row, swatch.column);
        // Picks the one button that the class keeps a pointer to. The test is on the id, so it
        // still holds when the table is reordered.
        if (swatch.id == 2000020) {
            m_pColorSelected = button;
        }
    }
    grid->addWidget(Label(this, "label_wcs", Tr(ui, "<b>WCS Gizmo</b>")), 7, 0, 1, 4);
    auto* line = Named<QFrame>(this, "line");
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, 9, 0, 1, 4);
    m_pCBUseStyleSheet = Check(this, "m_pCBUseStyleSheet", Tr(ui, "Use new style (restart needed)"), 2000095);
    grid->addWidget(m_pCBUseStyleSheet, 10, 0, 1, 4);
    grid->setRowStretch(11, 1);
    // The line and the style box are created and placed but not shown; the box keeps its binding,
    // so its preference stays in the record.
    line->hide();
    m_pCBUseStyleSheet->hide();
}

CdvPrefMemory::CdvPrefMemory(QWidget* parent) : QWidget(parent) {
    const char* ui = "MemorySettingsUI";
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label(this, "label_31", Tr(ui, "<html><body><b>Image Cache Size</b></body></html>")), 0,
                    0, 1, 4);
    m_pRAMSlider = Named<CztQSlider>(this, "m_pRAMSlider");
    m_pRAMSlider->setOrientation(Qt::Horizontal);
    // The slider's unit is percent. A QSlider ends at 99 by default, so the range has to be set
    // before Bind for a stored 100 to be shown as 100.
    m_pRAMSlider->setRange(0, 100);
    m_pRAMSlider->setTickPosition(QSlider::TicksBelow);
    m_pRAMSlider->setTickInterval(10);
    m_pRAMSlider->Bind(2000036);
    grid->addWidget(m_pRAMSlider, 1, 0, 1, 3);
    grid->addWidget(Label(this, "label_36", Tr(ui, "% of physical RAM ")), 1, 3);
    // The three scale marks use the three columns that the slider spans, aligned left, center and
    // right, so that 0, 50 and 100 stand under its start, middle and end. Changing the slider's
    // span means moving them too.
    grid->addWidget(Label(this, "label_33", QStringLiteral(" 0 ")), 2, 0, Qt::AlignLeft);
    grid->addWidget(Label(this, "label_34", QStringLiteral("  50")), 2, 1, Qt::AlignHCenter);
    grid->addWidget(Label(this, "label_35", QStringLiteral("100")), 2, 2, Qt::AlignRight);
    m_pRAMMegs = Edit(this, "m_pRAMMegs", 2000037);
    grid->addWidget(m_pRAMMegs, 3, 0);
    QLabel* unit = Label(this, "label_2", Tr(ui, "Mo"));
    grid->addWidget(unit, 3, 1);
    grid->setRowStretch(4, 1);
    // The amount field stays bound to its own id while hidden; its unit is hidden with it so that
    // no lone caption remains in the row.
    m_pRAMMegs->hide();
    unit->hide();
}

// Size and zoom factor are bound text lines rather than spin boxes, so this page sets no range or
// step for them.
CdvPrefMagnifierPage::CdvPrefMagnifierPage(QWidget* parent) : QWidget(parent) {
    const char* ui = "PrefMagnifierUI";
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label(this, "label", Tr(ui, "<b>Magnifier Settings</b>")), 0, 0, 1, 3);
    grid->addWidget(Check(this, "m_pCBMagnifier", Tr(ui, "Use Magnifier"), 2000097), 1, 0, 1, 3);
    grid->addWidget(Label(this, "label_18", Tr(ui, "Size")), 2, 0);
    grid->addWidget(Edit(this, "m_pLEMagniSize", 2000100), 2, 1);
    grid->addWidget(Label(this, "label_20", Tr(ui, "pixels")), 2, 2);
    grid->addWidget(Label(this, "label_19", Tr(ui, "Zoom factor")), 3, 0);
    grid->addWidget(Edit(this, "m_pLEMagniZoom", 2000101), 3, 1);
    grid->setRowStretch(4, 1);
}

// Groups are nested to mirror what depends on what: the login lines lie in the authentication
// group, which itself lies in the proxy group. The host is kept by reference for the connection
// test and must outlive the page.
CdvPrefProxyPage::CdvPrefProxyPage(CdvPrefDialogHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    const char* ui = "PrefProxyUI";
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label(this, "label_7", Tr(ui, "<b>General Settings</b>")));
    QLabel* note = Label(this, "label",
                         Tr(ui, "Automatic configuration may override manual settings. To ensure "
                                "the use of manual settings, disable automatic configuration."));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(
        Check(this, "p_cbAutomaticDetection", Tr(ui, "Automatically detect settings"), 2000157));

    // A checkable group and its address line; the rows below it follow its check at once.
    auto group = [this](const char* name, const QString& title, int id) {
        auto* box = Named<CztQGroupBox>(this, name);
        box->setTitle(title);
        box->setCheckable(true);
        box->Bind(id);
        return box;
    };
    // Parents the label and the edit to the widget that the grid is installed on, so the grid must
    // have been created with its group box. Being children of that box is also what makes them
    // follow its check.
    auto row = [](QGridLayout* grid, int line, const char* labelName, const QString& label,
                  const char* editName, int id) {
        grid->addWidget(Label(grid->parentWidget(), labelName, label), line, 0);
        CztQLineEdit* edit = Edit(grid->parentWidget(), editName, id);
        grid->addWidget(edit, line, 1);
        return edit;
    };

    CztQGroupBox* script =
        group("m_gbAutomaticScript", Tr(ui, "Use automatic configuration script"), 2000158);
    auto* scriptGrid = new QGridLayout(script);
    row(scriptGrid, 0, "label_2", Tr(ui, "Address"), "m_leScriptAddress", 2000159);
    layout->addWidget(script);

    QLabel* proxyCaption = Label(this, "label_8", Tr(ui, "<b>Proxy Server</b>"));
    proxyCaption->setTextFormat(Qt::RichText);
    layout->addWidget(proxyCaption);
    m_gbProxyServer = group("m_gbProxyServer", Tr(ui, "Use a proxy server"), 2000160);
    auto* proxyGrid = new QGridLayout(m_gbProxyServer);
    m_leProxyAddress = row(proxyGrid, 0, "label_3", Tr(ui, "Address"), "m_leProxyAddress", 2000161);
    m_leProxyPort = row(proxyGrid, 1, "label_4", Tr(ui, "Port"), "m_leProxyPort", 2000162);
    // Built by hand and not through the group helper, because its parent must be the proxy box.
    // Unchecking the proxy server thus disables the login and password as well, whatever the state
    // of this inner check.
    m_gbAuthentication = Named<CztQGroupBox>(m_gbProxyServer, "m_gbAuthentication");
    m_gbAuthentication->setTitle(Tr(ui, "Authentication"));
    m_gbAuthentication->setCheckable(true);
    m_gbAuthentication->Bind(2000163);
    auto* loginGrid = new QGridLayout(m_gbAuthentication);
    m_leLogin = row(loginGrid, 0, "label_5", Tr(ui, "Login"), "m_leLogin", 2000164);
    m_lePasswd = row(loginGrid, 1, "label_6", Tr(ui, "Password"), "m_lePasswd", 2000165);
    // Masks the characters on screen only; the text held by the edit is unchanged.
    m_lePasswd->setEchoMode(QLineEdit::Password);
    // Row 2 follows the address in row 0 and the port in row 1, and spans the label and edit
    // columns.
    proxyGrid->addWidget(m_gbAuthentication, 2, 0, 1, 2);
    layout->addWidget(m_gbProxyServer);

    m_pbConnectionTest = Named<QPushButton>(this, "m_pbConnectionTest");
    m_pbConnectionTest->setText(Tr(ui, "Test Connection"));
    layout->addWidget(m_pbConnectionTest, 0, Qt::AlignLeft);
    layout->addStretch(1);
    QMetaObject::connectSlotsByName(this);
}

// Gets the kernel, then a session from the host, then runs the test and reports its result. Each
// of the first two steps can end the slot early, and the dialog stays open in every case.
void CdvPrefProxyPage::on_m_pbConnectionTest_clicked() {
    CztApplication* application = CztApplication::Instance();
    CztPreferencesKernel* kernel = application != nullptr ? application->GetPreferencesKernel() : nullptr;
    if (kernel == nullptr) {
        return;
    }
    // Making the cloud client's session may ask the service first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CwqAwsSession* session = m_host.ConnectionSession();
    if (session == nullptr) {
        QApplication::restoreOverrideCursor();
        // The test needs the service's storage: the user hears why there is none to test through.
        if (const QString why = m_host.ConnectionProblem(); !why.isEmpty()) {
            ZtWarningBox(this, Tr("PrefProxyUI", "Test Connection"), why);
        }
        return;
    }
    // The edited record: what the page shows is tried before it is applied.
    const int result = CwqConnectionTest::Run(kernel->GetEditedPreferences(), session);
    QApplication::restoreOverrideCursor();
    const QString title = Tr("PrefProxyUI", "Test Connection");
    // Codes 1 and 2 have their own warnings and every other value is reported as success, so a new
    // failure code from Run needs a branch of its own here.
    if (result == 1) {
        ZtWarningBox(this, title,
                     Tr("PrefProxyUI", "The application is unable to connect. Check your connection settings "
                                       "and try again."));
    } else if (result == 2) {
        ZtWarningBox(this, title,
                     Tr("PrefProxyUI",
                        "This connection requires authentication. Enter your login/password in "
                        "the Advanced Settings dialog and try the connection again."));
    } else {
        ZtInfoBox(this, title, Tr("PrefProxyUI", "Success! Your connection is working properly."));
    }
}

// Refreshing comes before the pages are created, so that their controls bind to current values and
// not to edits left from an earlier use of the record.
CdvPrefDialog::CdvPrefDialog(CdvPrefDialogHost& host, QWidget* parent)
    : CztPreferencesDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                       Qt::WindowCloseButtonHint),
      m_host(host) {
    setWindowIcon(QIcon(QStringLiteral(":/ui/logo.png")));
    // The edited record starts as a copy of the live one.
    if (CztWidgetServer* widgets = Widgets()) {
        widgets->RefreshEditGroup(kWholeRecord, kAllAspects);
    }
    const char* dv = "DVUI";
    // Pages are added in the order of the Page enum, and GetPage relies on this when it uses the
    // enum value as an index into the stack. A new page needs its enum entry at the same position.
    AddPage(Tr(dv, "General"), kGeneral, new CdvPrefGeneralPage(host));
    AddPage(Tr(dv, "Display"), kDisplay, new CdvPrefDisplayPage);
    AddPage(Tr(dv, "Colors"), kColors, new CdvPrefColorPage);
    AddPage(Tr(dv, "Memory"), kMemory, new CdvPrefMemory);
    AddPage(Tr(dv, "Magnifier"), kMagnifier, new CdvPrefMagnifierPage);
    AddPage(Tr(dv, "Shortcuts"), kShortcuts, new CztShortcutWidget);
    AddPage(Tr(dv, "Connection"), kConnection, new CdvPrefProxyPage(host));
    ShowPage(kGeneral);
    m_pListPref->setFixedWidth(80);
    setSizeGripEnabled(false);
    resize(630, 450);
}

// QStackedWidget returns null for an index out of range, so a caller passing an unchecked number
// must test the result.
QWidget* CdvPrefDialog::GetPage(int index) const { return m_pStackedWidget->widget(index); }

// Commits first, so that the new values are already live when the dialog reports that it was
// accepted. It then calls QDialog::accept directly, passing over the immediate base class.
void CdvPrefDialog::accept() {
    if (CztWidgetServer* widgets = Widgets()) {
        widgets->EndEdit(kWholeRecord);
    }
    QDialog::accept();
    RestartIdleTimer();
}

void CdvPrefDialog::reject() {
    if (CztWidgetServer* widgets = Widgets()) {
        widgets->RefreshEditGroup(kWholeRecord, kAllAspects);
    }
    QDialog::reject();
    RestartIdleTimer();
}

// Handles Apply alone and returns for any other role, since OK and Cancel have accept and reject.
// The test uses the button's role, not its text, so it does not depend on the language.
void CdvPrefDialog::OnButtonClicked(QAbstractButton* button) {
    if (m_pButtonBox->buttonRole(button) != QDialogButtonBox::ApplyRole) {
        return;
    }
    if (CztWidgetServer* widgets = Widgets()) {
        widgets->EndEdit(kWholeRecord);
    }
    // Follows the commit, so that the views are drawn with the new values while the dialog stays
    // open.
    m_host.RedrawViews();
    RestartIdleTimer();
}
