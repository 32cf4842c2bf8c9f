/*
 * Checks the message boxes by replacing the function that runs them. In most of the checks a
 * runner receives the finished box, inspects it and returns a button code without showing it; the
 * last test removes the runner and presses a key in a real modal box. Icons are compared as images
 * with those in the compiled-in resources.
 */
#include "ui/foundation/ztMessageBoxes.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A missing resource gives a null image, which the callers test for. Images can be compared pixel
// by pixel, which pixmaps do not offer.
QImage Icon(const char* name) { return QPixmap(QStringLiteral(":/ztQMessageIcons/") + name).toImage(); }

// Runs first: the icons are there before anyone registers them.
TEST(ZtMessageBoxes, IconsAreCompiledIn) {
    for (const char* name : {"info.png", "warning.png", "interrogation.png", "error.png"}) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/ztQMessageIcons/") + name)) << name;
        EXPECT_FALSE(Icon(name).isNull()) << name;
    }
    // Registering icons that are already present must succeed and leave them readable.
    EXPECT_TRUE(ZtRegisterMessageIcons());
    EXPECT_FALSE(Icon("info.png").isNull());
}

TEST(ZtMessageBoxes, EachKindShowsItsIconTextsAndButtons) {
    using BoxFunction = QMessageBox::StandardButton (*)(
        QWidget*, const QString&, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton);
    const std::tuple<BoxFunction, QMessageBox::Icon, const char*> kinds[] = {
        {&ZtInfoBox, QMessageBox::Information, "info.png"},
        {&ZtWarningBox, QMessageBox::Warning, "warning.png"},
        {&ZtErrorBox, QMessageBox::Critical, "error.png"},
        {&ZtQuestionBox, QMessageBox::Question, "interrogation.png"},
    };
    for (const auto& [function, icon, file] : kinds) {
        // The value returned here becomes the answer of the box function. Cancel differs from the
        // default button Discard, so a function that returned its default would be caught.
        const ZtMessageBoxRunner previous = ZtSetMessageBoxRunner([&, file = file](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Kilvo"));
            EXPECT_EQ(box.text(), QStringLiteral("Größe ändern?"));
            EXPECT_EQ(box.standardButtons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Discard));
            EXPECT_EQ(box.iconPixmap().toImage(), Icon(file)) << file;
            EXPECT_TRUE(box.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
            return static_cast<int>(QMessageBox::Cancel);
        });
        EXPECT_EQ(function(nullptr, QStringLiteral("Kilvo"), QStringLiteral("Größe ändern?"),
                           QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                           QMessageBox::Discard),
                  QMessageBox::Cancel)
            << file;
        // Put back in every round, because the runner refers to variables of this loop.
        ZtSetMessageBoxRunner(previous);
        (void)icon;
    }
}

TEST(ZtMessageBoxes, EnterPressesTheDefaultButton) {
    ZtSetMessageBoxRunner(nullptr); // the real modal run
    int attempts = 0;
    QTimer press;
    // Must be running before the box opens: the call below blocks, and the timer fires inside the
    // box's own event loop.
    QObject::connect(&press, &QTimer::timeout, [&] {
        ++attempts;
        if (QWidget* box = QApplication::activeModalWidget()) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            // The key goes to the box and not to a button, so the box itself has to find its
            // default. The answer No then proves that the default button was pressed and not the
            // first one.
            QApplication::sendEvent(box, &down);
            QApplication::sendEvent(box, &up);
        } else if (attempts > 200) {
            QApplication::exit(); // never hang the suite
        }
    });
    press.start(20);
    EXPECT_EQ(ZtQuestionBox(nullptr, QStringLiteral("Kilvo"), QStringLiteral("Save?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
}

} // namespace
