/*
 * Builds the form of a preferences dialog and keeps its list and its page stack on the same index.
 * The constructor creates the widgets, then sets the texts, then makes the connections, because
 * the later steps use the widgets that SetupUi made. Choosing a row emits currentRowChanged, which
 * switches the stack; ShowPage does the same from code. Button clicks reach OnButtonClicked
 * through a slot that Qt finds by name, and OK and Cancel go on to accept and reject.
 */
#include "ui/preferences/ztPreferencesDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

CztPreferencesDialog::CztPreferencesDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    SetupUi();
    RetranslateUi();
    connect(m_pListPref, &QListWidget::currentRowChanged, m_pStackedWidget, &QStackedWidget::setCurrentIndex);
    connect(m_pButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Links on_m_pButtonBox_clicked to the clicked signal of the child whose object name is
    // m_pButtonBox, so renaming the slot or the object name breaks the link without a build error.
    QMetaObject::connectSlotsByName(this);
    setWindowOpacity(1.0);
    // A hidden label takes no room in its layout, so the title costs no space unless a derived
    // dialog shows it.
    m_pLTitle->hide();
}

void CztPreferencesDialog::SetupUi() {
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("PreferencesDialogUI"));
    }
    resize(657, 422);
    setSizeGripEnabled(false);
    setModal(true);

    vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(4);
    vboxLayout->setContentsMargins(9, 9, 9, 9);

    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    m_pLTitle = new QLabel(this);
    m_pLTitle->setObjectName(QStringLiteral("m_pLTitle"));
    m_pLTitle->setAlignment(Qt::AlignCenter);
    hboxLayout->addWidget(m_pLTitle);
    vboxLayout->addLayout(hboxLayout);

    hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->setSpacing(6);
    hboxLayout1->setContentsMargins(0, 0, 0, 0);
    m_pListPref = new QListWidget(this);
    m_pListPref->setObjectName(QStringLiteral("m_pListPref"));
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    // A fresh policy has no height-for-width flag; copying the list's own keeps it when the policy
    // is replaced.
    policy.setHeightForWidth(m_pListPref->sizePolicy().hasHeightForWidth());
    m_pListPref->setSizePolicy(policy);
    m_pListPref->setMinimumSize(QSize(110, 200));
    m_pListPref->setMaximumSize(QSize(120, 9999999));
    m_pListPref->viewport()->setProperty("cursor", QVariant(QCursor(Qt::ArrowCursor)));
    m_pListPref->setFocusPolicy(Qt::ClickFocus);
    m_pListPref->setFrameShape(QFrame::NoFrame);
    m_pListPref->setFrameShadow(QFrame::Plain);
    hboxLayout1->addWidget(m_pListPref);
    m_pStackedWidget = new QStackedWidget(this);
    m_pStackedWidget->setObjectName(QStringLiteral("m_pStackedWidget"));
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    m_pStackedWidget->addWidget(page);
    auto* page2 = new QWidget();
    page2->setObjectName(QStringLiteral("page_2"));
    m_pStackedWidget->addWidget(page2);
    hboxLayout1->addWidget(m_pStackedWidget);
    vboxLayout->addLayout(hboxLayout1);

    line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    vboxLayout->addWidget(line);

    hboxLayout2 = new QHBoxLayout();
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    hboxLayout2->setSpacing(6);
    hboxLayout2->setContentsMargins(0, 0, 0, 0);
    hboxLayout2->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pButtonBox = new QDialogButtonBox(this);
    m_pButtonBox->setObjectName(QStringLiteral("m_pButtonBox"));
    m_pButtonBox->setOrientation(Qt::Horizontal);
    m_pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                     QDialogButtonBox::Apply);
    hboxLayout2->addWidget(m_pButtonBox);
    vboxLayout->addLayout(hboxLayout2);

    m_pStackedWidget->setCurrentIndex(0);
}

void CztPreferencesDialog::RetranslateUi() {
    setWindowTitle(QCoreApplication::translate("PreferencesDialogUI", "Preferences"));
    m_pLTitle->setText(QCoreApplication::translate("PreferencesDialogUI", "<b>PREFERENCES</b>"));
}

// The stack takes ownership of the page. Inserting at or before the shown index leaves the same
// widget on show, so the empty start page stays visible until a row is chosen or ShowPage is
// called.
void CztPreferencesDialog::AddPage(const QString& name, int index, QWidget* page) {
    m_pListPref->insertItem(index, name);
    m_pStackedWidget->insertWidget(index, page);
}

void CztPreferencesDialog::ShowPage(int index) {
    // The list marks the page shown, so the user sees where the dialog opened.
    if (index >= 0 && index < m_pListPref->count()) {
        m_pListPref->setCurrentRow(index);
    }
    // setCurrentRow emits nothing when the row is already current, so the stack is also set
    // directly; an index without a page changes nothing.
    m_pStackedWidget->setCurrentIndex(index);
}

void CztPreferencesDialog::OnButtonClicked(QAbstractButton*) {}

// The clicked signal comes before accepted or rejected, so the override runs while the dialog is
// still open; Apply triggers neither of those two and leaves it open.
void CztPreferencesDialog::on_m_pButtonBox_clicked(QAbstractButton* button) { OnButtonClicked(button); }
