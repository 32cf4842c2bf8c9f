// The manual stitch window's messages in the application's do-not-show-again box.
#include "markers/wqMsDNSABox.h"

#include "tests/preferences/ztPrefsTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the next box that shows: ticks it when asked, then presses the button; records what it showed.
struct Answerer {
    QString title, text;
    bool goBackVisible = true;
    int shown = 0;

    void Next(bool tick, const char* button) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [this, poll, tick, button] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                return;
            }
            ++shown;
            title = modal->windowTitle();
            text = modal->findChild<QLabel*>(QStringLiteral("m_pLaText"))->text();
            goBackVisible = !modal->findChild<QPushButton*>(QStringLiteral("m_pPBGoBack"))->isHidden();
            modal->findChild<QCheckBox*>(QStringLiteral("m_pCBDoNotShowAgain"))->setChecked(tick);
            QTest::mouseClick(modal->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
            poll->deleteLater();
            poll->stop();
        });
        poll->start(10);
    }
};

TEST(MsDNSABox, ShowsTheMessageAndRemembersOnlyAnAcceptedTick) {
    ZtTestSettingsFolder settings;
    CwqMsDNSABox box;
    CwqMsMessage message{3,
                         QStringLiteral("Image Located"),
                         QStringLiteral("The photo is placed."),
                         QStringLiteral("Proceed"),
                         QStringLiteral("Go Back"),
                         QStringLiteral("onTheFlyStitch")};
    Answerer answer;

    // Ticked and declined: nothing agreed, nothing remembered.
    answer.Next(true, "m_pPBGoBack");
    EXPECT_FALSE(box.ExecUnlessSuppressed(nullptr, message));
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.title, message.title);
    EXPECT_EQ(answer.text, message.text);
    EXPECT_TRUE(answer.goBackVisible);

    // Ticked and accepted: agreed, and the next message of that key is not shown.
    answer.Next(true, "m_pPBProceed");
    EXPECT_TRUE(box.ExecUnlessSuppressed(nullptr, message));
    EXPECT_EQ(answer.shown, 2);
    EXPECT_TRUE(box.ExecUnlessSuppressed(nullptr, message));
    EXPECT_EQ(answer.shown, 2);

    // An information message (kind 2) has no second button.
    message.kind = 2;
    message.key = QStringLiteral("onTheFlyStitchCompleted");
    answer.Next(false, "m_pPBProceed");
    EXPECT_TRUE(box.ExecUnlessSuppressed(nullptr, message));
    EXPECT_FALSE(answer.goBackVisible);
}

} // namespace
