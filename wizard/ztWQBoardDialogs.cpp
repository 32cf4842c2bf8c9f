/*
 * Builds two of the wizard's dialogs in code, without a form file. The first is a yes/no question
 * with an "Apply to all" box, whose answer is the dialog result plus ApplyToAll. The second edits
 * a camera device: the constructor only lays out the fields, SetGroup and SetSceneAccess say which
 * device is meant, and Prepare selects it and binds the fields by data id. Both setters must
 * therefore run before exec, which calls Prepare itself.
 */
#include "wizard/ztWQBoardDialogs.h"

#include "database/kernels/ztKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"
#include "ui/widgets/ztQSpinBox.h"
#include "wizard/ztWQPictureModel.h"
#include "wizard/ztWQSceneAccess.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Explicit hints replace Qt's default set for dialogs; only a title bar and a system menu are
// asked for.
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
// The data ids that Prepare hands to the fields. The unit box takes two of them, one for the list
// and one for the value.
constexpr int kNameId = 1000007;
constexpr int kShareId = 4000022;
constexpr int kFixedId = 4000023;
constexpr int kUnitListId = 4000024;
constexpr int kUnitId = 4000025;
constexpr int kFocalId = 4000027;
constexpr int kWidthId = 4000046;
constexpr int kHeightId = 4000047;
constexpr int kMaxHeight = 470;

// Qt looks a text up under its context, so translations of these dialogs belong under the form
// names, not the class names.
QString TrList(const char* text) { return QCoreApplication::translate("ShotAlreadyInListUI", text); }
QString TrProperties(const char* text) { return QCoreApplication::translate("PropertiesDialogUI", text); }

} // namespace

CztWqShotAlreadyInListDlg::CztWqShotAlreadyInListDlg(QWidget* parent) : QDialog(parent, kDialogFlags) {
    setObjectName(QStringLiteral("ShotAlreadyInListUI"));
    resize(368, 132);
    setWindowTitle(TrList("Photo Name already in list"));
    setWindowIcon(QIcon(QStringLiteral(":/ui/logo.png")));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("label"));
    icon->setPixmap(QPixmap(QStringLiteral(":/ztQMessageIcons/interrogation.png")));
    m_pName = new QLabel(TrList("Shot Name"), this);
    m_pName->setObjectName(QStringLiteral("m_pLaShotName"));
    // A label guesses its format by default, and a photo name that looks like markup would be
    // rendered instead of shown.
    m_pName->setTextFormat(Qt::PlainText);
    auto* listed = new QLabel(TrList("is already in the list."), this);
    listed->setObjectName(QStringLiteral("label_2"));
    auto* again = new QLabel(TrList("Are you sure you want to load it again?"), this);
    again->setObjectName(QStringLiteral("label_3"));
    m_pCheck = new QCheckBox(TrList("Apply to all"), this);
    m_pCheck->setObjectName(QStringLiteral("checkBox"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // Yes makes exec return 1 (load again) and No makes it return 0.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The inner layouts are created without a parent; adding them to the dialog's layout at the
    // end gives them their owner.
    auto* texts = new QVBoxLayout;
    texts->addWidget(m_pName);
    texts->addWidget(listed);
    texts->addWidget(again);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pCheck);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
}

void CztWqShotAlreadyInListDlg::SetShotName(const QString& text) { m_pName->setText(text); }

// Nothing resets the box, so its tick stays when the same dialog object runs again for another
// photo.
bool CztWqShotAlreadyInListDlg::ApplyToAll() const { return m_pCheck->isChecked(); }

// The name and size texts set here are starting values; they say nothing about the device until
// Prepare has bound the fields.
CztWQManagerPropertiesDialog::CztWQManagerPropertiesDialog(QWidget* parent) : QDialog(parent, kDialogFlags) {
    setObjectName(QStringLiteral("PropertiesDialogUI"));
    resize(253, 317);
    setWindowTitle(TrProperties("Camera Device Properties"));
    setWindowIcon(QIcon(QStringLiteral(":/ui/logo.png")));
    // Returns the widget so that a label can be created, named and added to a layout in one
    // expression.
    const auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    auto* nameBox = new QGroupBox(TrProperties("Name"), this);
    named(nameBox, "groupBox_9");
    m_pLEName = new CztQLineEdit(nameBox);
    named(m_pLEName, "m_pLEName");
    m_pLEName->setText(QStringLiteral("Canon 450D"));
    (new QVBoxLayout(nameBox))->addWidget(m_pLEName);

    auto* sizeBox = new QGroupBox(TrProperties("Size"), this);
    named(sizeBox, "groupBox_4");
    m_pLEWidth = new CztQLineEdit(sizeBox);
    named(m_pLEWidth, "m_pLEWidth");
    m_pLEWidth->setText(QStringLiteral("4096"));
    m_pLEHeight = new CztQLineEdit(sizeBox);
    named(m_pLEHeight, "m_pLEHeight");
    m_pLEHeight->setText(QStringLiteral("2048"));
    auto* sizeLayout = new QHBoxLayout(sizeBox);
    sizeLayout->addWidget(named(new QLabel(TrProperties("W"), sizeBox), "labelW"));
    sizeLayout->addWidget(m_pLEWidth);
    sizeLayout->addWidget(named(new QLabel(TrProperties("H"), sizeBox), "labelH"));
    sizeLayout->addWidget(m_pLEHeight);

    auto* focalBox = new QGroupBox(TrProperties("Focal Length"), this);
    named(focalBox, "groupBox_5");
    m_pCBFocalShare = new CztQCheckBox(TrProperties("Photos share same focal length"), focalBox);
    named(m_pCBFocalShare, "m_pCBFocalShare");
    m_pCBFocalShare->setChecked(true);
    m_pCBFocalFixed = new CztQCheckBox(TrProperties("Value is fixed"), focalBox);
    named(m_pCBFocalFixed, "m_pCBFocalFixed");
    m_pLEFocal = new CztQSpinBoxDouble(focalBox);
    named(m_pLEFocal, "m_pLEFocal");
    m_pLEFocal->setMaximum(999.99);
    m_pFocalUnit = new CztQComboBox(focalBox);
    named(m_pFocalUnit, "m_pFocalUnit");
    m_pFocalUnit->addItem(QStringLiteral("mm"));
    m_pAsInit = new QLabel(TrProperties("as init"), focalBox);
    named(m_pAsInit, "label_2");
    // The check boxes span all three columns; the last row puts value, unit and "as init" side by
    // side.
    auto* focalLayout = new QGridLayout(focalBox);
    focalLayout->addWidget(m_pCBFocalShare, 0, 0, 1, 3);
    focalLayout->addWidget(m_pCBFocalFixed, 1, 0, 1, 3);
    focalLayout->addWidget(m_pLEFocal, 2, 0);
    focalLayout->addWidget(m_pFocalUnit, 2, 1);
    focalLayout->addWidget(m_pAsInit, 2, 2);

    auto* close = new QPushButton(TrProperties("Close"), this);
    named(close, "pushButton");
    // Closing a dialog this way rejects it, so exec returns 0 here as well as when no group is
    // set; the result does not tell the two apart.
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameBox);
    layout->addWidget(sizeBox);
    layout->addWidget(focalBox);
    layout->addStretch(1);
    layout->addWidget(close, 0, Qt::AlignRight);

    // Connected by hand, because no setupUi runs here that would connect the slot by its name.
    connect(m_pCBFocalFixed, &QCheckBox::toggled, this,
            &CztWQManagerPropertiesDialog::on_m_pCBFocalFixed_toggled);
}

// Only keeps the pointer, which is not owned: the group must live until Prepare has read its
// device id. A null group leaves the former title standing and makes Prepare return false.
void CztWQManagerPropertiesDialog::SetGroup(CztWQPictureGroup* group) {
    m_pGroup = group;
    if (group != nullptr) {
        setWindowTitle(group->GetDeviceName() + QStringLiteral(" properties"));
    }
}

bool CztWQManagerPropertiesDialog::Prepare() {
    if (m_pGroup == nullptr) {
        return false;
    }
    CdvkDravikKernel* modeller = m_pAccess != nullptr ? m_pAccess->Modeller() : nullptr;
    if (CztKernel* kernel = modeller != nullptr ? modeller->GetKernel() : nullptr) {
        // Selection comes before the binding because the ids refer to whichever device is
        // selected; the other order would bind the fields to the previous one. Without a modeller
        // or kernel this step is skipped and the binding still goes on.
        kernel->SelectElement(m_pGroup->GetDeviceId());
    }
    m_pLEName->Bind(kNameId);
    m_pLEWidth->Bind(kWidthId);
    m_pLEHeight->Bind(kHeightId);
    m_pCBFocalShare->Bind(kShareId);
    m_pCBFocalFixed->Bind(kFixedId);
    m_pLEFocal->Bind(kFocalId);
    m_pFocalUnit->BindCommand(kUnitId, kUnitListId);
    // "as init" is hidden only when the box is both enabled and ticked; a ticked but disabled box
    // still shows it. This comes after the Bind calls, which may change both states.
    m_pAsInit->setVisible(!(m_pCBFocalFixed->isEnabled() && m_pCBFocalFixed->isChecked()));
    setMaximumHeight(kMaxHeight);
    return true;
}

int CztWQManagerPropertiesDialog::exec() { return Prepare() ? QDialog::exec() : QDialog::Rejected; }

// Follows the tick alone, since a box the user can toggle is enabled.
void CztWQManagerPropertiesDialog::on_m_pCBFocalFixed_toggled(bool b) { m_pAsInit->setVisible(!b); }
