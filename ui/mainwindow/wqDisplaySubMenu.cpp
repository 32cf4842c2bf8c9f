/*
 * Builds the panel of display options that belongs to a tool button: check boxes, three mesh mode
 * buttons and two sliders in one framed column. Each control is bound to an option id, except the
 * splat size slider, whose slot scales the scene's splat size itself. That slot works from
 * m_fSplatBase, which SyncSplatSize takes from the scene. The methods that hide groups of controls
 * finish by fitting the panel's height to what is left.
 */
#include "ui/mainwindow/wqDisplaySubMenu.h"

#include "render/sgSplatDraw.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQSlider.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The context string is the key under which translations are looked up; with another one the texts
// would stay untranslated.
QString Ui(const char* text) { return QCoreApplication::translate("DisplaySubMenuW", text); }

// The splat drawing of the application scene; null without one.
CsgSplatDraw* SceneSplatDraw() {
    // The scene is asked for at every call and no pointer is kept, so callers have to test for
    // null each time.
    CdvViewScene_Itf* scene = CdvViewHost::Scene();
    return scene != nullptr ? scene->GetSplatDraw() : nullptr;
}

// The selectors with # match object names given in BuildForm, so a renamed widget loses its rule.
// Only the outer two mode buttons get rounded corners, which makes the row of three look like a
// single strip.
const char* const kStyleSheet =
    "QToolButton { border: 1px solid rgb(206, 207, 209);"
    " background: qlineargradient(x1: 0, y1: 1, x2: 0, y2: 0, stop: 0 rgba(238, 238, 238, 255),"
    " stop: 1 rgba(253, 253, 253, 255));"
    " qproperty-iconSize: 20px; margin: 0px; }\n"
    "QToolButton:hover { background: rgb(208, 235, 250); padding: 0px; }\n"
    "QToolButton:checked:hover { border: 1px solid rgb(2, 97, 191); background: rgb(208, 235, 250); }\n"
    "QToolButton:pressed, QToolButton:checked { border: 1px solid rgb(2, 97, 191);"
    " background: rgb(190, 218, 243); }\n"
    "#theframe { border: 1px solid rgb(151, 151, 151); }\n"
    "#m_pTbWire { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }\n"
    "#m_pTbText { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }\n";

} // namespace

CwqDisplaySubMenu::CwqDisplaySubMenu(CztQToolButton* button) : CwqSubWidget(button), m_pButton(button) {
    // The form has to exist first: connectSlotsByName finds the splat slider by its object name to
    // connect on_m_pSliderSplat_valueChanged, and BindWidgets uses the pointers that BuildForm
    // stores. Renaming the slider or the slot breaks that connection without a compile error.
    BuildForm();
    QMetaObject::connectSlotsByName(this);
    m_fSplatBase = 50.0f;
    BindWidgets();
}

void CwqDisplaySubMenu::BuildForm() {
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("DisplaySubMenuW"));
    }
    setWindowTitle(Ui("Form"));
    resize(123, 365);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // Only the height is limited; 16777215 is Qt's own maximum for a widget's size and so leaves
    // the width free.
    setMaximumSize(16777215, 400);
    setStyleSheet(QLatin1String(kStyleSheet));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("theframe"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(3);
    column->setContentsMargins(3, 3, 3, 3);

    // This helper and the ones below create their widgets with the frame as parent, which
    // therefore deletes them; the members filled from the results own nothing.
    const auto checkBox = [frame, column](const char* name, const char* text, const char* icon) {
        auto* box = new CztQCheckBox(Ui(text), frame);
        box->setObjectName(QLatin1String(name));
        if (icon != nullptr) {
            box->setIcon(QIcon(QLatin1String(icon)));
        }
        column->addWidget(box);
        return box;
    };
    const auto line = [frame, column](const char* name) {
        auto* rule = new QFrame(frame);
        rule->setObjectName(QLatin1String(name));
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        column->addWidget(rule);
        return rule;
    };
    // A slider between two spacers, the right one as given.
    const auto sliderRow = [frame, column](const char* rowName, const char* name, const char* tip,
                                           QSpacerItem* right) {
        auto* row = new QHBoxLayout();
        row->setObjectName(QLatin1String(rowName));
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* slider = new CztQSlider(frame);
        slider->setObjectName(QLatin1String(name));
        slider->setOrientation(Qt::Horizontal);
        // The splat slot relies on this range: it takes 50, the middle, as the unchanged size.
        slider->setRange(0, 100);
        slider->setToolTip(Ui(tip));
        row->addWidget(slider);
        // The row takes ownership of the spacer, so each call has to pass a new one.
        row->addItem(right);
        column->addLayout(row);
        return slider;
    };

    m_pTbShowMesh = checkBox("m_pTbShowMesh", "Show Mesh", nullptr);

    auto* modes = new QHBoxLayout();
    modes->setObjectName(QStringLiteral("horizontalLayout_3"));
    modes->setSpacing(0);
    modes->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The buttons are only made checkable here and are not put in a button group; each one is
    // bound to an option id of its own in BindWidgets.
    const auto modeButton = [frame, modes](const char* name, const QString& tip, const char* icon) {
        auto* button = new CztQToolButton(frame);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(25, 25);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMouseTracking(true);
        button->setIconSize(QSize(24, 24));
        button->setText(QStringLiteral("..."));
        button->setToolTip(tip);
        button->setIcon(QIcon(QLatin1String(icon)));
        modes->addWidget(button);
        return button;
    };
    m_pTbWire = modeButton("m_pTbWire", Ui("Wireframe only"), ":/ui/ui_wire.png");
    m_pTbWireText =
        modeButton("m_pTbWireText", Ui("<html><head/><body><p>Wireframe and Texture</p></body></html>"),
                   ":/ui/ui_wireText.png");
    m_pTbText = modeButton("m_pTbText", Ui("Texture only"), ":/ui/ui_text.png");
    modes->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(modes);

    m_pSMeshTrans = sliderRow("horizontalLayout_2", "m_pSMeshTrans", "Mesh Transparency",
                              new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pTbBackFace = checkBox("m_pTbBackFace", "2-sided Surfaces", nullptr);
    // This separator is kept in a member because HideMeshControls hides it together with the
    // controls above it. The second one, line_2, is not stored and stays visible.
    m_pLine = line("line");
    m_pTBDisplayBgImg = checkBox("m_pTBDisplayBgImg", "Images", ":/ui/ui_bgimg.png");
    m_pTBDisplayCam = checkBox("m_pTBDisplayCam", "Cameras", ":/ui/ui_cam.png");
    m_pTBDisplayAuto = checkBox("m_pTBDisplayAuto", "Point Cloud", ":/ui/ui_auto.png");
    m_pTBDisplayAnimPath = checkBox("m_pTBDisplayAnimPath", "Animation Path", ":/ui/ui_animPath.png");
    line("line_2");
    m_pTBDisplayGrid = checkBox("m_pTBDisplayGrid", "Grid", ":/ui/ui_grid.png");
    m_pTBDisplayRuler = checkBox("m_pTBDisplayRuler", "Dimensions", ":/ui/ui_dist.png");
    m_pTBDisplayManual = checkBox("m_pTBDisplayManual", "User Geometry", ":/ui/ui_manual.png");
    m_pTBDisplayLabel = checkBox("m_pTBDisplayLabel", "Labels", ":/ui/ui_pointLabel.png");
    m_pTBDisplayGuidLines = checkBox("m_pTBDisplayGuidLines", "Guiding Lines", ":/ui/ui_guiding.png");
    m_pTBDisplaySplat = checkBox("m_pTBDisplaySplat", "Splats", ":/ui/ui_splat.png");
    m_pSliderSplat = sliderRow("horizontalLayout_4", "m_pSliderSplat", "Splats Size",
                               new QSpacerItem(40, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pSliderSplat->setMouseTracking(true);
    // The expanding spacer takes up spare height, which keeps the controls together at the top.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The button places the panel by its width before it first shows: that must be the width it shows with.
    resize(size().expandedTo(minimumSizeHint()));
}

// The splat size slider is missing here on purpose of its slot: its value goes to the scene's
// splat drawing and not to an option.
void CwqDisplaySubMenu::BindWidgets() {
    m_pTbShowMesh->Bind(kOptShowMesh);
    m_pTbText->Bind(kOptTextureOnly, -1, -1);
    m_pTbWire->Bind(kOptWireframeOnly, -1, -1);
    m_pTbWireText->Bind(kOptWireframeAndTexture, -1, -1);
    m_pSMeshTrans->Bind(kOptMeshTransparency);
    m_pTbBackFace->Bind(kOptTwoSidedSurfaces);
    m_pTBDisplayAnimPath->Bind(kOptAnimationPath);
    m_pTBDisplayManual->Bind(kOptUserGeometry);
    m_pTBDisplayAuto->Bind(kOptPointCloud);
    m_pTBDisplayLabel->Bind(kOptLabels);
    m_pTBDisplayBgImg->Bind(kOptImages);
    m_pTBDisplayCam->Bind(kOptCameras);
    m_pTBDisplayGrid->Bind(kOptGrid);
    m_pTBDisplayGuidLines->Bind(kOptGuidingLines);
    m_pTBDisplayRuler->Bind(kOptDimensions);
    m_pTBDisplaySplat->Bind(kOptSplats);
}

void CwqDisplaySubMenu::SyncSplatSize() {
    // This value remains only when there is no scene to read a size from.
    m_fSplatBase = 50.0f;
    if (const CsgSplatDraw* draw = SceneSplatDraw()) {
        // The size read here stays the reference while the slider moves, so that successive
        // changes do not multiply each other.
        m_fSplatBase = draw->GetSplatSize();
        // Only the slider follows: through the slot it would rescale the size it was just set from.
        const QSignalBlocker quiet(m_pSliderSplat);
        m_pSliderSplat->setValue(static_cast<int>(m_fSplatBase * 100.0f));
    }
}

void CwqDisplaySubMenu::on_m_pSliderSplat_valueChanged(int value) {
    CsgSplatDraw* draw = SceneSplatDraw();
    if (draw == nullptr) {
        return;
    }
    // A base of practically zero would turn every slider position into zero, so the size is read
    // from the scene again.
    if (std::fabs(m_fSplatBase) < 1e-10f) {
        m_fSplatBase = draw->GetSplatSize();
    }
    const float base = m_fSplatBase;
    // The size runs in a straight line from zero at 0 through the base at 50 to twice the base at
    // 100. With a base of 0.4, a value of 75 gives 0.4 + 0.25 * 0.4 * 2 = 0.6.
    float size = base + static_cast<float>(value - 50) / 100.0f * base * 2.0f;
    // Values up to 5 all end at a tenth of the base, so the splats never shrink to nothing: with a
    // base of 0.4 the smallest size is 0.04.
    if (size <= base / 10.0f) {
        size = base / 10.0f;
    }
    draw->SetSplatSize(size);
    Cdv3DView* view = CdvViewHost::Current3DView();
    // The new size is already stored at this point, even with the splats hidden or no 3D view
    // open; only the redraw is left out then.
    if (view != nullptr && view->GetDrawContext() != nullptr && view->GetDrawContext()->IsShowSplats()) {
        view->Redraw();
    }
}

void CwqDisplaySubMenu::HideSplatControls(bool hide) {
    m_pTBDisplaySplat->setVisible(!hide);
    m_pSliderSplat->setVisible(!hide);
    FitToShownControls();
}

void CwqDisplaySubMenu::HideMeshControls(bool hide) {
    // The separator under the mesh group is in the list too, since it would otherwise be left with
    // nothing above it to divide.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pTbShowMesh, m_pTbWire, m_pTbWireText, m_pTbText,
                                                           m_pTbBackFace, m_pSMeshTrans, m_pLine}) {
        widget->setVisible(!hide);
    }
    FitToShownControls();
}

void CwqDisplaySubMenu::HidePointCloudControl(bool hide) {
    // Only the check box goes away; the option it is bound to is not changed here.
    m_pTBDisplayAuto->setVisible(!hide);
    FitToShownControls();
}

void CwqDisplaySubMenu::FitToShownControls() {
    // The panel shrinks to the controls it still shows. A fixed 100-pixel limit here would cut
    // off most of them (the panel is several times that high), leaving the grid, cameras and
    // labels out of reach after every project open.
    auto* frame = findChild<QFrame*>(QStringLiteral("theframe"), Qt::FindDirectChildrenOnly);
    // The frame's layout comes first because the outer layout takes its size from the frame.
    // Invalidating drops the cached sizes and activating computes them at once; otherwise the
    // minimum size read below could still count controls that were just hidden or shown.
    for (QLayout* each : {frame->layout(), layout()}) {
        each->invalidate();
        each->activate();
    }
    // The width is kept, since the button places the panel by it; only the height follows the
    // controls.
    resize(width(), minimumSizeHint().height());
}

void CwqDisplaySubMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Closing comes before the button is unchecked, so that the state set below is the one
        // that lasts.
        close();
        // The base keeps the button checked while the pointer is over it, for the click that closed
        // the panel toggles it too; a key press toggles nothing, so the button is unchecked here.
        if (m_pButton != nullptr) {
            m_pButton->setChecked(false);
        }
        return;
    }
    CwqSubWidget::keyPressEvent(event);
}
