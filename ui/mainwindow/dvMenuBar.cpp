/*
 * Builds a floating, frameless bar of tool buttons, binds most of them to command ids and lets the
 * user drag it within the current 3D view. Object names tie the parts together: the form sets
 * them, and the style sheet, the button lookups and Qt's slot connection by name all depend on
 * them. Two buttons have no command bound here: one drops down the display panel, the other opens
 * a context menu below itself. The window's outline is cut from a mask painted at the first resize
 * event and reused after that.
 */
#include "ui/mainwindow/dvMenuBar.h"

#include "foundation/ztApplication.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/mainwindow/wqDisplaySubMenu.h"
#include "ui/widgets/ztQToolButton.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>
#include <QResizeEvent>
#include <QSize>

namespace {

QString Ui(const char* text) { return QCoreApplication::translate("MenuBarKveUI", text); }

// The key colour of the window mask: pixels that still have exactly this colour after the bar's
// shape is painted are cut away.
const QColor kMaskGreen(0, 255, 0);

// The buttons' images by object name: a normal, a hover, a down and a disabled image each.
struct ButtonImages {
    const char* object;
    const char* name;
};
// Each object name must match one given in BuildForm, or the button gets no image. The second
// string is the stem of the four image files, so "Pan" leads to Pan.png, Pan_Rollover.png,
// Pan_DownState.png and Pan_DisableState.png.
constexpr ButtonImages kButtonImages[] = {{"m_pTBSelect", "Selection"},
                                          {"m_pTBLassoSelect", "Lasso"},
                                          {"m_pTbTools", "menu_Create_Ref_point"},
                                          {"m_pTBPan", "Pan"},
                                          {"m_pTBDolly", "Dolly"},
                                          {"m_pTBOrbit", "Orbit"},
                                          {"m_pTBLock", "Photo_Lock"},
                                          {"m_pTbVideo", "Export_Videos"},
                                          {"m_pTbFacebook", "YouTube"},
                                          {"m_pPkGenerate", "GenerateMesh"},
                                          {"m_pDisplay", "Settings"}};

QString StyleSheet() {
    QString sheet = QStringLiteral(
        "#MenuBarKveUI { background-image: url(:/ui/toolbar_center.png); }\n"
        "#widgSpace1, #widgSpace2, #widgSpace3, #widgSpace4, #widgSpace5, #widgSpace6, #widgSpace7,"
        " #widgSpace8 { background-image: url(:/ui/Bar_Separator.png); }\n"
        "#partLeft { background-image: url(:/ui/toolbar_left.png); }\n"
        "#partRight { background-image: url(:/ui/toolbar_right.png); }\n"
        "QToolTip { background-color: rgb(239, 239, 239); }\n"
        "QToolButton { border: none; background: transparent; qproperty-iconSize: 32px 32px; }\n");
    for (const ButtonImages& button : kButtonImages) {
        const QString id = QLatin1Char('#') + QLatin1String(button.object);
        const QString name = QLatin1String(button.name);
        // The selection button shows its hover and down images only while it can be used.
        const QString enabled = id == QLatin1String("#m_pTBSelect") ? QStringLiteral(":enabled") : QString();
        // %1 is the id selector, %2 the image stem and %3 the optional state. For the lasso button
        // the second rule starts "#m_pTBLassoSelect:hover", for the selection button
        // "#m_pTBSelect:hover:enabled".
        sheet += QStringLiteral(
                     "%1 { image: url(\":/ui/Normal State/%2.png\"); }\n"
                     "%1:hover%3 { image: url(\":/ui/RollOver/%2_Rollover.png\"); }\n"
                     "%1:pressed%3, %1:checked%3 { image: url(\":/ui/Down_State/%2_DownState.png\"); }\n"
                     "%1:disabled { image: url(\":/ui/Disable_State/%2_DisableState.png\"); }\n")
                     .arg(id, name, enabled);
    }
    return sheet;
}

} // namespace

CdvMenuBar::CdvMenuBar(QWidget* parent) : QFrame(parent) {
    // The form must come first, because connectSlotsByName and the lookups below find the children
    // by the names it sets. The connection by name is also what links m_pTbTools to
    // on_m_pTbTools_clicked, so renaming either one breaks it.
    BuildForm();
    QMetaObject::connectSlotsByName(this);
    setMouseTracking(true);
    m_bDragging = false;
    // Setting this after BuildForm is early enough: Qt holds back the resize event of a hidden
    // widget until it is shown, so the mask is painted for the size the bar has then.
    m_bMaskBuilt = false;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

    CztApplication* application = CztApplication::Instance();
    CztCommandWidget* commands = application != nullptr ? application->GetCommandWidget() : nullptr;
    // The name must belong to a CztQToolButton made in BuildForm, since the result of the lookup
    // is used at once. Without an application the command widget passed on is null.
    const auto bind = [this, commands](const char* name, int commandId) {
        auto* button = findChild<CztQToolButton*>(QLatin1String(name));
        button->BindCommand(commands, commandId, -1);
        return button;
    };
    bind("m_pTBSelect", kCmdRectangularSelection);
    bind("m_pTBLassoSelect", kCmdLassoSelection);
    bind("m_pTBPan", kCmdPan);
    bind("m_pTBDolly", kCmdDolly);
    bind("m_pTBOrbit", kCmdOrbit);
    // Being checkable lets the style sheet's :checked rule keep the down image while the button is
    // checked.
    bind("m_pTBLock", kCmdPhotoLock)->setCheckable(true);
    bind("m_pPkGenerate", kCmdGenerateMesh);

    auto* display = findChild<CztQToolButton*>(QStringLiteral("m_pDisplay"));
    // The bar owns the panel and the button gets a plain pointer. As a member, the panel is
    // destroyed before the base class deletes the child buttons.
    m_pDisplayPanel = std::make_unique<CwqDisplaySubMenu>(display);
    display->SetDropDown(m_pDisplayPanel.get());

    bind("m_pTbVideo", kCmdExportVideo);
    bind("m_pTbFacebook", kCmdExportVideoToYouTube);
}

// Defined here, where CwqDisplaySubMenu is a complete type, as unique_ptr needs in order to delete
// it.
CdvMenuBar::~CdvMenuBar() = default;

// Closes the panel by clicking its button instead of hiding it, so that the button's own click
// handling runs. True means that the panel was visible and the click was sent.
bool CdvMenuBar::CloseDisplayPanel() {
    auto* display = findChild<CztQToolButton*>(QStringLiteral("m_pDisplay"));
    if (display == nullptr || m_pDisplayPanel == nullptr || !m_pDisplayPanel->isVisible()) {
        return false;
    }
    display->click();
    return true;
}

void CdvMenuBar::BuildForm() {
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("MenuBarKveUI"));
    }
    setWindowTitle(Ui("Form"));
    resize(593, 50);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setMinimumSize(0, 50);
    // 16777215 is Qt's largest widget size, so the width has no upper limit, while the equal
    // minimum and maximum pin the height to 50.
    setMaximumSize(16777215, 50);
    setStyleSheet(StyleSheet());

    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout_13"));
    row->setSpacing(3);
    outer->addLayout(row);

    const auto part = [this, row](const char* name, int width) {
        auto* widget = new QWidget(this);
        widget->setObjectName(QLatin1String(name));
        widget->setFixedSize(width, 50);
        row->addWidget(widget);
        return widget;
    };
    // Buttons and parts join the same row as they are made, so the order of the calls below is the
    // order from left to right.
    const auto button = [this, row](const char* name, const char* tip) {
        auto* tool = new CztQToolButton(this);
        tool->setObjectName(QLatin1String(name));
        tool->setToolTip(Ui(tip));
        // Icons only: the name is what a screen reader says of the button.
        tool->setAccessibleName(Ui(tip));
        row->addWidget(tool);
        return tool;
    };

    part("partLeft", 94);
    part("widgSpace6", 4);
    button("m_pTBSelect", "Rectangular Selection")->setChecked(false);
    button("m_pTBLassoSelect", "Lasso Selection");
    part("widgSpace5", 4);
    button("m_pTBPan", "Pan")->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button("m_pTBDolly", "Dolly")->setToolButtonStyle(Qt::ToolButtonIconOnly);
    CztQToolButton* orbit = button("m_pTBOrbit", "Orbit");
    orbit->setPopupMode(QToolButton::DelayedPopup);
    orbit->setAutoRaise(false);
    button("m_pTBLock", "Photo Lock");
    part("widgSpace3", 4);
    button("m_pTbVideo", "Export Video");
    button("m_pTbFacebook", "Export to Youtube");
    part("widgSpace2", 4);
    button("m_pTbTools", "Creation Tools");
    part("widgSpace8", 4);
    CztQToolButton* generate = button("m_pPkGenerate", "Generate Mesh");
    generate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    generate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    part("widgSpace1", 4)->setAutoFillBackground(false);
    button("m_pDisplay", "Display Settings");
    part("partRight", 34);
    // The mask takes the ends' images at the bar's edges: a bar wider than its fixed-size content
    // would centre the content and leave a gap there, so the bar is as wide as its content.
    resize(minimumSizeHint().width(), 50);
}

// Judges each axis by itself, so a bar stopped at one edge can still slide along it. With a view
// from x = 100, 800 wide, and a bar 600 wide, x = 300 is taken because 300 + 600 reaches 900
// exactly, while 301 keeps the current x. A bar larger than the view on an axis doesn't move on
// it.
QPoint CdvMenuBar::DragPosition(QPoint current, QPoint candidate, QSize barSize, const QRect& view) {
    QPoint place = current;
    if (candidate.x() >= view.left() && view.left() + view.width() >= candidate.x() + barSize.width()) {
        place.setX(candidate.x());
    }
    if (candidate.y() >= view.top() && view.top() + view.height() >= candidate.y() + barSize.height()) {
        place.setY(candidate.y());
    }
    return place;
}

void CdvMenuBar::mousePressEvent(QMouseEvent* event) {
    m_bDragging = true;
    m_PressGlobalPos = event->globalPosition().toPoint();
    m_PressBarPos = pos();
}

void CdvMenuBar::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking delivers moves with no button held as well; those end here.
    if (!m_bDragging) {
        return;
    }
    const CdvViewHost* host = CdvViewHost::Instance();
    const CdvViewSplitter* splitter = host != nullptr ? host->GetViewSplitter() : nullptr;
    const Cdv3DView* view = splitter != nullptr ? splitter->Current3DView() : nullptr;
    // Without a 3D view there is nothing the bar may be dragged over.
    if (view == nullptr) {
        return;
    }
    // The offset counts from the press, not from the last move, so refused moves leave no drift. A
    // bar at (200, 100), pressed at (500, 300) with the pointer now at (520, 290), asks for (220,
    // 90).
    const QPoint candidate = m_PressBarPos + (event->globalPosition().toPoint() - m_PressGlobalPos);
    // The bar is a window of its own, so its position is in screen coordinates and the view's
    // rectangle is mapped to them too.
    move(DragPosition(pos(), candidate, size(), QRect(view->mapToGlobal(QPoint(0, 0)), view->size())));
}

void CdvMenuBar::mouseReleaseEvent(QMouseEvent*) { m_bDragging = false; }

void CdvMenuBar::resizeEvent(QResizeEvent* event) {
    if (!m_bMaskBuilt) {
        const QPixmap left(QStringLiteral(":/ui/toolbar_left.png"));
        const QPixmap right(QStringLiteral(":/ui/toolbar_right.png"));
        m_MaskPixmap = QPixmap(size());
        m_MaskPixmap.fill(kMaskGreen);
        QPainter painter(&m_MaskPixmap);
        painter.drawPixmap(0, 0, left);
        // Any colour but the key green would do: this keeps the whole stretch between the two end
        // images. With ends 94 and 34 wide on a bar of 600, it starts at x = 94 and is 472 wide.
        // At the ends, green survives where the images are fully transparent.
        painter.fillRect(QRect(left.width(), 0, width() - right.width() - left.width(), height()),
                         QColor(255, 0, 0));
        painter.drawPixmap(width() - right.width(), 0, right);
        painter.end();
        m_bMaskBuilt = true;
    }
    // Once built, the mask stays that of the first size.
    SetMaskFromPixmap();
    QFrame::resizeEvent(event);
}

void CdvMenuBar::SetMaskFromPixmap() {
    setMask(m_MaskPixmap.createMaskFromColor(kMaskGreen, Qt::MaskInColor));
}

void CdvMenuBar::on_m_pTbTools_clicked() {
    auto* tools = findChild<CztQToolButton*>(QStringLiteral("m_pTbTools"));
    QPoint below = tools->mapToGlobal(QPoint(0, 0));
    below.setY(below.y() + tools->height());
    // ShowContextMenu takes a mouse event, so a right-button press is made up at the button's
    // lower left corner. Its local and global positions are both the screen point: a button at
    // (400, 200), 32 high, gives (400, 232).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(below), QPointF(below), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // Unchecked before the menu is asked for, and also when there is no host to show one.
    tools->setChecked(false);
    if (CdvViewHost* host = CdvViewHost::Instance()) {
        host->ShowContextMenu(press, 5, -1);
    }
}
