/*
 * Shows a modal list of AVI compressors and returns the numeric code of the row the user accepts.
 * Each row carries its code as user data, so the answer does not depend on the row's position or
 * label. ZtInstallAviCodecChooser hands this function to the AVI saver as its chooser.
 */
#include "ui/foundation/ztCodecDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

std::uint32_t ZtChooseAviCodecDialog(QWidget* parent, const std::vector<ZtAviCodec>& codecs,
                                     std::uint32_t current) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QDialog::tr("Video Compression"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("codecList"));
    for (const ZtAviCodec& codec : codecs) {
        auto* item = new QListWidgetItem(QString::fromStdString(codec.name.ToUtf8()), list);
        item->setData(Qt::UserRole, static_cast<uint>(codec.code));
        if (codec.code == current) {
            list->setCurrentItem(item);
        }
    }
    // With no code equal to current the first row is selected, so OK still has an answer. An empty
    // list keeps no current item and gives 0 even on OK.
    if (!list->currentItem() && list->count() > 0) {
        list->setCurrentRow(0);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
        return 0;
    }
    return list->currentItem()->data(Qt::UserRole).toUInt();
}

void ZtInstallAviCodecChooser() { ZtSetAviCodecChooser(&ZtChooseAviCodecDialog); }
