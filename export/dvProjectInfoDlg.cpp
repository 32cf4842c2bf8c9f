/*
 * Builds the project information dialog in code and fills it with counts. The constructor lays out
 * a progress bar for the photos and then one caption and value pair per row, with sample values
 * that stand there until Fill replaces them. Fill should therefore run before the dialog is shown,
 * and it can be called again with new counts.
 */
#include "export/dvProjectInfoDlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("ProjectInfoUI", text); }

// Appends a row below the existing ones. The photo bar is put in row 0 first, so the first call
// gets row 1 from rowCount. The labels are made without a parent; the layout gives them to the
// dialog, which deletes them.
QLabel* AddRow(QGridLayout* grid, const char* captionName, const char* caption, const char* valueName,
               const char* value, QLabel** captionOut = nullptr) {
    const int row = grid->rowCount();
    auto* label = new QLabel(Tr(caption));
    label->setObjectName(QString::fromLatin1(captionName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* shown = new QLabel(Tr(value));
    shown->setObjectName(QString::fromLatin1(valueName));
    shown->setAlignment(Qt::AlignCenter);
    QFont font = shown->font();
    font.setBold(true);
    shown->setFont(font);
    grid->addWidget(label, row, 0);
    grid->addWidget(shown, row, 1);
    if (captionOut != nullptr) {
        *captionOut = label;
    }
    return shown;
}

} // namespace

CdvProjectInfoDlg::CdvProjectInfoDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ProjectInfoUI"));
    setWindowTitle(Tr("Project Information"));
    setFixedSize(300, 200);
    // The rules select the bars by object name, so renaming a bar's object would lose its border
    // and colour.
    setStyleSheet(QStringLiteral(
        "QProgressBar#m_pProgressQuality, QProgressBar#m_pProgressNumberOfStitched, "
        "QProgressBar#m_pPanoNumberOfStitched { border: 1px solid black; border-radius: 2px; "
        "background: transparent; }\n"
        "QProgressBar#m_pProgressQuality::chunk, QProgressBar#m_pProgressNumberOfStitched::chunk, "
        "QProgressBar#m_pPanoNumberOfStitched::chunk { background-color: rgb(19, 131, 218); width: 2px; "
        "margin: 0px; }"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    auto* stitchedCaption = new QLabel(Tr("Stitched Photos :"));
    stitchedCaption->setObjectName(QStringLiteral("label_4"));
    stitchedCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pProgressNumberOfStitched = new QProgressBar;
    m_pProgressNumberOfStitched->setObjectName(QStringLiteral("m_pProgressNumberOfStitched"));
    m_pProgressNumberOfStitched->setFormat(QStringLiteral("%v on %m (%p%)"));
    m_pProgressNumberOfStitched->setAlignment(Qt::AlignCenter);
    m_pProgressNumberOfStitched->setValue(85);
    grid->addWidget(stitchedCaption, 0, 0);
    grid->addWidget(m_pProgressNumberOfStitched, 0, 1);

    m_pLaNumberOfFaces = AddRow(grid, "label_7", "Computed Faces :", "m_pLaNumberOfFaces", "2");
    // The caption pointer is kept because Fill hides the caption together with its value.
    m_pLaNumberOfAuto =
        AddRow(grid, "label", "Computed 3D Points :", "m_pLaNumberOfAuto", "35850", &m_pAutoCaption);
    m_pLaNumberOfManual = AddRow(grid, "label_2", "Manual 3D Points :", "m_pLaNumberOfManual", "15");
    QLabel* durationCaption = nullptr;
    m_pLaComputingTime =
        AddRow(grid, "label_3", "Computing Duration :", "m_pLaComputingTime", "4h35m56s", &durationCaption);
    m_pLaLines = AddRow(grid, "label_5", "Lines :", "m_pLaLines", "0");
    m_pLaMeasures = AddRow(grid, "label_6", "Measures :", "m_pLaMeasures", "0");
    // The duration of a computation is not kept with the project.
    durationCaption->hide();
    m_pLaComputingTime->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CdvProjectInfoDlg::Fill(const Counts& counts) {
    // The range goes first, since a progress bar ignores a value outside its current range: 150
    // would be lost against the initial maximum of 100. With 12 of 15 photos calibrated the bar
    // reads "12 on 15 (80%)".
    m_pProgressNumberOfStitched->setRange(0, counts.usedPhotos);
    m_pProgressNumberOfStitched->setValue(counts.calibratedPhotos);
    m_pLaNumberOfFaces->setText(QString::number(counts.faces));
    m_pLaNumberOfAuto->setText(QString::number(counts.computedPoints));
    m_pLaNumberOfManual->setText(QString::number(counts.manualPoints));
    m_pLaLines->setText(QString::number(counts.lines));
    m_pLaMeasures->setText(QString::number(counts.rulers));
    // Caption and value switch together, otherwise one half of the row would stay behind alone.
    m_pAutoCaption->setVisible(counts.faces <= 0);
    m_pLaNumberOfAuto->setVisible(counts.faces <= 0);
}
