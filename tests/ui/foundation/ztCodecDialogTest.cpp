/*
 * Drives the modal codec dialog from a timer while the call that opened it is blocked in its own
 * event loop. A test first arms WhenShown with the clicks to make, then calls the chooser and
 * checks the codec it returns, once directly and once through the AVI writer.
 */
#include "ui/foundation/ztCodecDialog.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs act on the dialog once it is shown (gives up after four seconds, never hanging the suite).
void WhenShown(const std::function<void(QDialog&, QListWidget&)>& act) {
    // Must be called before the dialog opens, since the opening call returns only after it closes.
    auto* timer = new QTimer;
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, attempts, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* list = dialog ? dialog->findChild<QListWidget*>(QStringLiteral("codecList")) : nullptr;
        if (dialog && list) {
            // Stopped before act runs, so that events handled inside act cannot start it twice.
            timer->stop();
            timer->deleteLater();
            act(*dialog, *list);
        } else if (++*attempts > 200) {
            timer->stop();
            timer->deleteLater();
            QApplication::exit();
        }
    });
    timer->start(20);
}

TEST(ZtCodecDialog, OffersTheCompressorsAndReturnsTheChoice) {
    const std::vector<ZtAviCodec> codecs = CztAVISequenceSaver::Codecs();
    WhenShown([](QDialog& dialog, QListWidget& list) {
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list.item(0)->text(), QStringLiteral("uncompressed"));
        EXPECT_EQ(list.currentRow(), 1); // the current compressor
        list.setCurrentRow(0);
        dialog.accept();
    });
    EXPECT_EQ(ZtChooseAviCodecDialog(nullptr, codecs, ZtFourCC("MJPG")), ZtFourCC("DIB "));

    // A rejected dialog gives 0, not the codec passed in.
    WhenShown([](QDialog& dialog, QListWidget&) { dialog.reject(); });
    EXPECT_EQ(ZtChooseAviCodecDialog(nullptr, codecs, ZtFourCC("DIB ")), 0u);

    // Installed, it is the dialog the AVI writer shows.
    ZtInstallAviCodecChooser();
    CztAVISequenceSaver saver(ZtFourCC("DIB "));
    WhenShown([](QDialog& dialog, QListWidget& list) {
        list.setCurrentRow(1);
        dialog.accept();
    });
    EXPECT_EQ(saver.ChooseCodec(nullptr), 0);
    EXPECT_EQ(saver.GetCodecName(), CztString("Motion JPEG"));
    // The chooser is shared by the process; left installed, it would open dialogs in later tests.
    ZtSetAviCodecChooser(nullptr);
}

} // namespace
