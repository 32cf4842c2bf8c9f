// The do-not-show-again box and the small dialogs, driven through their real buttons under an X
// server, with the settings in a folder of the test's own.
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztWidgetServer.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "tests/preferences/ztPrefsTestSupport.h"
#include "ui/mainwindow/dialogs/dvAddImagePopup.h"
#include "ui/mainwindow/dialogs/dvCamConstrDialog.h"
#include "ui/mainwindow/dialogs/dvDistanceDialog.h"
#include "ui/mainwindow/dialogs/dvMeshControlDlg.h"
#include "ui/mainwindow/dialogs/dvSurveyDialog.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dialogs/wqNoElementPopup.h"
#include "ui/mainwindow/dialogs/ztWQKveAbout.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// In Qt's flags the dialog window type is 3, the title hint 4096 and the system menu hint 8192,
// which add up to 12291.
constexpr int kDialogFlags = 12291; // dialog window, title, system menu

// Each call opens a new object on the same settings, and a temporary writes its changes back when
// it is destroyed at the end of the statement. QSettings cannot be copied, so returning it by
// value relies on the guaranteed elision of C++17.
QSettings UiSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                     QStringLiteral("KVE_UI"));
}

// The result is an image because QPixmap has no comparison of contents, while QImage compares
// pixel by pixel.
QImage Icon(const char* name) { return QPixmap(QStringLiteral(":/ztQMessageIcons/") + name).toImage(); }

template <typename T>
T* Child(QWidget& dialog, const char* name) {
    // findChild searches the whole tree below the dialog and accepts derived types, so Click can
    // ask for a QAbstractButton and get a push button, check box or radio button.
    T* child = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

void SavePicture(QWidget& dialog, const char* name) {
    const QString folder = QStringLiteral(KILVO_TEST_OUTPUT_DIR);
    // A failing ASSERT returns from this helper only. The calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dialog.grab().save(folder + QLatin1Char('/') + QLatin1String(name)));
}

// Runs the act on the modal dialog once it shows, as the user would, and counts how many dialogs
// showed. A dialog still open after five seconds is rejected, so that a failing case cannot hang.
class WhenShown {
public:
    // Construct it before exec(), which blocks the test. The timer started here then fires inside
    // the dialog's own event loop. The five seconds are also counted from this point and not from
    // the moment the dialog shows.
    explicit WhenShown(std::function<void(QWidget&)> act) : m_act(std::move(act)) {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    int shown = 0;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog that was already handled is not acted on again. Later polls of it merely watch
        // the clock and reject it when the time is up.
        if (modal == nullptr || modal == m_pLast) {
            if (modal != nullptr && m_clock.elapsed() > 5000) {
                ADD_FAILURE() << "the dialog stayed open";
                // The cast assumes that the modal widget is a QDialog, which holds for the boxes
                // these tests run. The rejection ends exec(), so the test can continue to its
                // checks.
                static_cast<QDialog*>(modal)->reject();
            }
            return;
        }
        // The dialog is noted before the wait and the act, because both can process events. The
        // timer may then call Poll again from inside, and without the note the act would run a
        // second time on the same dialog.
        m_pLast = modal;
        ++shown;
        if (!QTest::qWaitForWindowExposed(modal)) {
            ADD_FAILURE() << "the dialog never showed";
        }
        m_act(*modal);
    }

    std::function<void(QWidget&)> m_act;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QWidget* m_pLast = nullptr;
};

// Check boxes and radio buttons are clicked on their indicator: a short text leaves the middle of a
// wide button outside what reacts.
void Click(QWidget& dialog, const char* name) {
    QAbstractButton* button = Child<QAbstractButton>(dialog, name);
    // Eight pixels from the left edge at half the height falls on the indicator; a push button is
    // clicked in its middle.
    const bool indicator = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      indicator ? QPoint(8, button->height() / 2) : button->rect().center());
}

void ClickStandard(QWidget& dialog, QDialogButtonBox::StandardButton which) {
    // The button is looked up by its standard role, so the test does not depend on its text or on
    // the order the platform gives the buttons.
    QTest::mouseClick(Child<QDialogButtonBox>(dialog, "buttonBox")->button(which), Qt::LeftButton);
}

class Dialogs : public testing::Test {
protected:
    ZtTestSettingsFolder settings;
};

// --- The do-not-show-again box ---

TEST_F(Dialogs, DNSABuildsTheIncompleteStitchBoxByDefault) {
    CwqMsDNSA box;
    EXPECT_EQ(box.objectName(), QStringLiteral("DNSAUI"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Manual Stitch Incomplete"));
    EXPECT_EQ(static_cast<int>(box.windowFlags()), kDialogFlags);
    EXPECT_EQ(box.styleSheet(), QStringLiteral("#m_pLaText\n{\n\tcolor: rgb(0, 0, 0);\n}"));
    EXPECT_FALSE(box.windowIcon().isNull());
    EXPECT_TRUE(Child<QLabel>(box, "m_pLaText")->text().contains(QStringLiteral("four matching points")));
    EXPECT_TRUE(Child<QLabel>(box, "m_pLaText")->wordWrap());
    EXPECT_EQ(Child<QLabel>(box, "m_pLaIcon")->pixmap().toImage(), Icon("warning.png"));
    EXPECT_EQ(Child<QCheckBox>(box, "m_pCBDoNotShowAgain")->text(),
              QStringLiteral("Do not show me this again"));
    EXPECT_EQ(Child<QPushButton>(box, "m_pPBProceed")->text(), QStringLiteral("Proceed"));
    EXPECT_EQ(Child<QPushButton>(box, "m_pPBGoBack")->text(), QStringLiteral("Go Back"));
    box.show();
    // The grab waits until the window is exposed, so the layout is final when the picture is
    // taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    SavePicture(box, "dnsaDefault.png");
}

TEST_F(Dialogs, DNSAChoosesItsIconAndButtonsByKindAndTexts) {
    struct Case {
        int kind;
        QString proceed;
        QString goBack;
        const char* icon;
        bool proceedShown;
        bool goBackShown;
    };
    // An empty text hides its button, and kind 2 hides the second one even when it has a text.
    // Kind 7 is outside 0 to 3 and gets the warning icon, like kind 0.
    const Case cases[] = {
        {0, "Yes", "No", "warning.png", true, true},  {1, "Yes", "No", "error.png", true, true},
        {2, "OK", "Cancel", "info.png", true, false}, {3, "Yes", "No", "interrogation.png", true, true},
        {7, "Yes", "", "warning.png", true, false},   {3, "", "No", "interrogation.png", false, true},
        {1, "", "", "error.png", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " " << c.proceed.toStdString() << "/" << c.goBack.toStdString());
        CwqMsDNSA box(nullptr, QStringLiteral("Remove Photo Confirmation"),
                      QStringLiteral("Remove the photo?"), c.proceed, c.goBack, c.kind);
        // isVisible is true for a child only while its window is shown, so the box has to be on
        // screen before the button checks.
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Remove Photo Confirmation"));
        EXPECT_EQ(Child<QLabel>(box, "m_pLaText")->text(), QStringLiteral("Remove the photo?"));
        EXPECT_EQ(Child<QLabel>(box, "m_pLaIcon")->pixmap().toImage(), Icon(c.icon));
        EXPECT_EQ(Child<QPushButton>(box, "m_pPBProceed")->isVisible(), c.proceedShown);
        EXPECT_EQ(Child<QPushButton>(box, "m_pPBGoBack")->isVisible(), c.goBackShown);
        if (c.proceedShown) {
            EXPECT_EQ(Child<QPushButton>(box, "m_pPBProceed")->text(), c.proceed);
        }
        if (c.goBackShown) {
            EXPECT_EQ(Child<QPushButton>(box, "m_pPBGoBack")->text(), c.goBack);
        }
        EXPECT_EQ(static_cast<int>(box.windowFlags()), kDialogFlags);
        if (c.kind == 2) {
            SavePicture(box, "dnsaInfo.png");
        }
    }
}

// Only an accepting answer is remembered: a ticked box that the user declined asks again.
TEST_F(Dialogs, DNSARemembersOnlyAnAcceptedTick) {
    struct Case {
        bool tick;
        const char* button;
        int result;
        int stored; // -1 nothing stored, else the bool
        bool asksAgain;
    };
    // The stored value tells whether to ask again. A ticked box that is accepted stores false and
    // later boxes stay away; accepted without the tick it stores true. Declining stores nothing,
    // tick or not.
    const Case cases[] = {
        {true, "m_pPBProceed", 1, 0, false},
        {true, "m_pPBGoBack", 0, -1, true},
        {false, "m_pPBProceed", 1, 1, true},
        {false, "m_pPBGoBack", 0, -1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tick ? "ticked " : "unticked ") << c.button);
        // Each case gets a key of its own, removeShotConfirm0 to removeShotConfirm3, so an answer
        // stored by one does not suppress the box of the next.
        const QString key = QStringLiteral("removeShotConfirm%1").arg(n++);
        {
            // The inner block ends the first WhenShown before the second one starts. Two of them
            // alive together would both act on the same dialog.
            CwqMsDNSA box(nullptr, QStringLiteral("Remove Photo Confirmation"), QStringLiteral("Remove?"),
                          QStringLiteral("Yes"), QStringLiteral("No"), 3);
            WhenShown user([&](QWidget& dialog) {
                if (c.tick) {
                    Click(dialog, "m_pCBDoNotShowAgain");
                }
                Click(dialog, c.button);
            });
            EXPECT_EQ(box.ExecUnlessSuppressed(key), c.result);
            EXPECT_EQ(user.shown, 1);
        }
        const QVariant stored = UiSettings().value(QStringLiteral("DoNotShowAgain/") + key);
        // A missing key gives an invalid QVariant, which toBool alone would turn into false, the
        // value of a suppressed box. isValid keeps the two apart.
        EXPECT_EQ(stored.isValid() ? static_cast<int>(stored.toBool()) : -1, c.stored);

        // The next box of the key: shown (and declined here) or answered unseen.
        CwqMsDNSA next;
        // The act declines, so the result alone shows what happened: 0 when the box was shown, 1
        // when it was answered unseen.
        WhenShown user([](QWidget& dialog) { Click(dialog, "m_pPBGoBack"); });
        EXPECT_EQ(next.ExecUnlessSuppressed(key), c.asksAgain ? 0 : 1);
        EXPECT_EQ(user.shown, c.asksAgain ? 1 : 0);
    }
}

TEST_F(Dialogs, DNSAWithoutButtonsClosesByTheFrameAsDeclined) {
    CwqMsDNSA box(nullptr, QStringLiteral("No Mesh Found"), QStringLiteral("There is no mesh."), QString(),
                  QString(), 1);
    WhenShown user([](QWidget& dialog) {
        EXPECT_FALSE(Child<QPushButton>(dialog, "m_pPBProceed")->isVisible());
        EXPECT_FALSE(Child<QPushButton>(dialog, "m_pPBGoBack")->isVisible());
        // The tick is set on purpose: closing by the frame counts as declining, so it must not be
        // stored.
        Click(dialog, "m_pCBDoNotShowAgain");
        SavePicture(dialog, "dnsaNoButtons.png");
        // What the window manager's close button sends.
        dialog.windowHandle()->close();
    });
    // Closing the window ends the dialog as a rejection, whose result is 0.
    EXPECT_EQ(box.ExecUnlessSuppressed(QStringLiteral("NoMeshForExport")), 0);
    EXPECT_EQ(user.shown, 1);
    EXPECT_FALSE(UiSettings().contains(QStringLiteral("DoNotShowAgain/NoMeshForExport")));
}

// A key the preferences stored as suppressed answers accepted without showing; removing the group
// (what the preferences page offers) shows every box again.
TEST_F(Dialogs, DNSAReadsTheStoredGroup) {
    // False is the state that an accepted tick leaves behind, so this stands for an earlier
    // suppression.
    UiSettings().setValue(QStringLiteral("DoNotShowAgain/DraftMesh"), false);
    CwqMsDNSA box;
    {
        // If the box did appear, this act would decline it and the result would be 0. The 1 below
        // therefore comes from the stored value.
        WhenShown user([](QWidget& dialog) { Click(dialog, "m_pPBGoBack"); });
        EXPECT_EQ(box.ExecUnlessSuppressed(QStringLiteral("DraftMesh")), 1);
        EXPECT_EQ(user.shown, 0);
    }
    // The same box object is asked again afterwards and now shows, so the key is read on each call
    // and not once at construction.
    UiSettings().remove(QStringLiteral("DoNotShowAgain"));
    WhenShown user([](QWidget& dialog) { Click(dialog, "m_pPBProceed"); });
    EXPECT_EQ(box.ExecUnlessSuppressed(QStringLiteral("DraftMesh")), 1);
    EXPECT_EQ(user.shown, 1);
    // The fallback is false, so a key that was not written fails the check. Accepting without the
    // tick has stored true.
    EXPECT_TRUE(UiSettings().value(QStringLiteral("DoNotShowAgain/DraftMesh"), false).toBool());
}

// --- The small dialogs ---

TEST_F(Dialogs, MeshQualityOpensOnTheStoredChoice) {
    struct Case {
        QVariant stored; // invalid: nothing stored
        const char* checked;
        int quality;
    };
    // With nothing stored the dialog opens on 1. Values outside 1 to 3 check the third button but
    // keep their number: 7 gives m_pRB3 with m_nQuality still 7, and 0 gives m_pRB3 with 0.
    const Case cases[] = {{QVariant(), "m_pRB1", 1}, {1, "m_pRB1", 1}, {2, "m_pRB2", 2},
                          {3, "m_pRB3", 3},          {7, "m_pRB3", 7}, {0, "m_pRB3", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The key left by the case before is removed first, so a case with an invalid value really
        // finds nothing stored.
        UiSettings().remove(QStringLiteral("MainWindow/MeshSliderResolution"));
        if (c.stored.isValid()) {
            UiSettings().setValue(QStringLiteral("MainWindow/MeshSliderResolution"), c.stored);
        }
        CdvMeshControlDlg dialog;
        EXPECT_TRUE(Child<QRadioButton>(dialog, c.checked)->isChecked());
        EXPECT_EQ(dialog.m_nQuality, c.quality);
        // The loading flag has to be down again once the constructor is through, or the user's
        // clicks would be ignored as loading.
        EXPECT_FALSE(dialog.m_bLoading);
        EXPECT_EQ(static_cast<int>(dialog.windowFlags()), kDialogFlags);
    }
}

// The choice is written on OK only; a rejected dialog leaves the stored choice as it was.
TEST_F(Dialogs, MeshQualityIsWrittenOnOkOnly) {
    // A value that no button writes, so the Cancel case can tell an untouched setting from a
    // rewritten one.
    UiSettings().setValue(QStringLiteral("MainWindow/MeshSliderResolution"), 7);
    struct Case {
        const char* radio;
        QDialogButtonBox::StandardButton button;
        int result;
        int quality;
        int stored;
    };
    // The order matters, since each dialog opens on what the case before left stored. The store
    // goes 7, 2, 1, 3, and the clicked button always differs from the one checked at opening, so
    // the click is a real change.
    const Case cases[] = {
        {"m_pRB1", QDialogButtonBox::Cancel, 0, 1, 7},
        {"m_pRB2", QDialogButtonBox::Ok, 1, 2, 2},
        {"m_pRB1", QDialogButtonBox::Ok, 1, 1, 1},
        {"m_pRB3", QDialogButtonBox::Ok, 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        CdvMeshControlDlg dialog;
        WhenShown user([&](QWidget& shown) {
            Click(shown, c.radio);
            if (std::string(c.radio) == "m_pRB2") {
                SavePicture(shown, "meshQuality.png");
            }
            ClickStandard(shown, c.button);
        });
        EXPECT_EQ(dialog.exec(), c.result);
        EXPECT_EQ(user.shown, 1);
        // The member follows the click at once, even before Cancel: the first case ends with
        // m_nQuality 1 while 7 is still stored.
        EXPECT_EQ(dialog.m_nQuality, c.quality);
        EXPECT_EQ(UiSettings().value(QStringLiteral("MainWindow/MeshSliderResolution")).toInt(), c.stored);
    }
    // Checking a button by code, as loading does, is not a choice.
    CdvMeshControlDlg dialog;
    // The last case stored 3, so this dialog opens on 3. With the loading flag raised, a click on
    // the first button must not change the number.
    dialog.m_bLoading = true;
    Child<QRadioButton>(dialog, "m_pRB1")->click();
    EXPECT_EQ(dialog.m_nQuality, 3);
}

TEST_F(Dialogs, AddImagePopupAnswersProcessOrReturn) {
    // The first button accepts with 1 and the second rejects with 0. Each pair gets a new popup,
    // because a finished one keeps its result.
    for (const auto& [button, result] : {std::pair{"pushButton", 1}, std::pair{"pushButton_2", 0}}) {
        CdvAddImagePopup popup;
        EXPECT_EQ(popup.windowTitle(), QStringLiteral("Add Photos to Capture"));
        EXPECT_EQ(Child<QLabel>(popup, "label")->pixmap().toImage(), Icon("warning.png"));
        WhenShown user([&](QWidget& shown) {
            EXPECT_EQ(Child<QPushButton>(shown, "pushButton")->text(), QStringLiteral("Process Capture"));
            EXPECT_EQ(Child<QPushButton>(shown, "pushButton_2")->text(), QStringLiteral("Return to Capture"));
            SavePicture(shown, "addImagePopup.png");
            Click(shown, button);
        });
        EXPECT_EQ(popup.exec(), result) << button;
        EXPECT_EQ(user.shown, 1);
    }
}

// Only the buttons given a text show, and any of them ends the popup with its number.
TEST_F(Dialogs, NoElementPopupShowsTheGivenButtons) {
    struct Case {
        std::vector<int> given;
        int pressed;
    };
    // The pair {2, 3} appears twice so that both of its buttons are pressed once. The choice is
    // the button's fixed number and not its place among the visible ones.
    const Case cases[] = {{{1}, 1}, {{2, 3}, 2}, {{2, 3}, 3}, {{1, 2, 3}, 3}, {{3}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "press " << c.pressed << " of " << c.given.size());
        CwqNoElementPopup popup;
        EXPECT_EQ(popup.windowTitle(), QStringLiteral("Add Images to Photo Scene"));
        popup.SetText(QStringLiteral("Some locators are missing."));
        for (int number : c.given) {
            const QString text = QStringLiteral("Choice %1").arg(number);
            // The numbers 1 to 3 choose the setter. A setter that is not called leaves its button
            // without a text, which is what keeps it hidden.
            number == 1   ? popup.SetFirstButton(text)
            : number == 2 ? popup.SetSecondButton(text)
                          : popup.SetThirdButton(text);
        }
        WhenShown user([&](QWidget& shown) {
            for (int number = 1; number <= 3; ++number) {
                // The object names are m_pB1 to m_pB3, so the loop can build them from the number
                // and check the hidden buttons along with the shown ones.
                auto* button = Child<QPushButton>(shown, ("m_pB" + std::to_string(number)).c_str());
                const bool given = std::find(c.given.begin(), c.given.end(), number) != c.given.end();
                EXPECT_EQ(button->isVisible(), given) << number;
                if (given) {
                    EXPECT_EQ(button->text(), QStringLiteral("Choice %1").arg(number));
                }
            }
            EXPECT_EQ(Child<QLabel>(shown, "label_2")->text(), QStringLiteral("Some locators are missing."));
            if (c.given.size() == 3) {
                SavePicture(shown, "noElementPopup.png");
            }
            Click(shown, ("m_pB" + std::to_string(c.pressed)).c_str());
        });
        // exec() returns 1 whichever button was pressed. The caller has to read m_nChoice to learn
        // which one it was.
        EXPECT_EQ(popup.exec(), 1);
        EXPECT_EQ(user.shown, 1);
        EXPECT_EQ(popup.m_nChoice, c.pressed);
    }
}

TEST_F(Dialogs, DistanceStaysAboveZero) {
    CdvDistanceDialog dialog;
    ASSERT_NE(dialog.m_pSDDist, nullptr);
    // The public member and the child found by name must be one widget, since the acts below go by
    // name and the result is read through the member.
    EXPECT_EQ(dialog.m_pSDDist, Child<QDoubleSpinBox>(dialog, "m_pSDDist"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Distance Constraint"));
    EXPECT_EQ(dialog.m_pSDDist->decimals(), 4);
    EXPECT_DOUBLE_EQ(dialog.m_pSDDist->singleStep(), 0.5);
    EXPECT_GT(dialog.m_pSDDist->minimum(), 0.0);
    // The bound is close to the largest float, so the range sets no practical upper limit.
    EXPECT_GT(dialog.m_pSDDist->maximum(), 3.4e38);
    // isVisibleTo asks whether the label would show with its dialog. Before the dialog is shown
    // isVisible would be false for a label that is not hidden too.
    EXPECT_FALSE(Child<QLabel>(dialog, "m_pTitleLabel")->isVisibleTo(&dialog));

    WhenShown user([](QWidget& shown) {
        auto* box = Child<QDoubleSpinBox>(shown, "m_pSDDist");
        // Typed as 0, stepped below 0, set to 0: the value never reaches 0.
        box->setFocus();
        // Ctrl+A selects the present text so that the typed 0 replaces it. Tab then takes the
        // focus away, which makes the spin box turn its text into a value.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("0"));
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_GT(box->value(), 0.0);
        // Three steps of 0.5 down from 1.0 would pass 0.5 and 0 and end at -0.5, so the lower
        // bound has to hold them back.
        box->setValue(1.0);
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_GT(box->value(), 0.0);
        box->setValue(0.0);
        EXPECT_GT(box->value(), 0.0);
        // A value in the normal range is set last, to show that the one accepted with OK reaches
        // the caller.
        box->setValue(2.25);
        SavePicture(shown, "distanceDialog.png");
        ClickStandard(shown, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(user.shown, 1);
    EXPECT_DOUBLE_EQ(dialog.m_pSDDist->value(), 2.25);
}

TEST_F(Dialogs, AboutBoxShowsTheBuildNumberAndTheBuiltInPage) {
    // The version belongs to the whole program and not to the fixture, so it is kept here and put
    // back at the end of the test.
    const auto previous = CztApplication::ProgramVersion();
    CztApplication::SetProgramVersion({2, 2, 3, 296});
    const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/about.htm");
    // A page left beside the test program would replace the built-in one and make the first half
    // meaningless, so the test stops here if there is one.
    ASSERT_FALSE(QFile::exists(page));
    {
        CztWQKveAbout about;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("Orvex Kilvo"));
        // A dialog with its title; Qt adds the system menu to a titled window, so it can be closed.
        EXPECT_EQ(static_cast<int>(about.windowFlags() & 4099), 4099);
        EXPECT_FALSE(about.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_EQ(about.maximumWidth(), 696);
        EXPECT_EQ(Child<QLabel>(about, "m_pLaVersion")->text(), QStringLiteral("build number : 2.2.3.296"));
        EXPECT_FALSE(Child<QLabel>(about, "label")->pixmap().isNull());
        EXPECT_TRUE(
            Child<QTextBrowser>(about, "textBrowser")->toPlainText().contains(QStringLiteral("Orvex Kilvo")));
        EXPECT_TRUE(Child<QTextBrowser>(about, "textBrowser")->openExternalLinks());
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        SavePicture(about, "aboutBox.png");
    }
    // An about.htm beside the program replaces the page.
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body><p>Local about page \xc3\xa9</p></body></html>");
        file.close();
        // The dialog is built after the file has been closed, so the page is completely on disk
        // when it is read.
        CztWQKveAbout about;
        EXPECT_EQ(Child<QTextBrowser>(about, "textBrowser")->toPlainText(),
                  QStringLiteral("Local about page \u00e9"));
        // The file has to go, or the check for its absence would stop the next run. The comparison
        // above is an EXPECT, so this line is reached even when it fails.
        QFile::remove(page);
    }
    CztApplication::SetProgramVersion(previous);
}

// --- The dialogs bound to the document ---

constexpr int kShotNameId = 4000065;
constexpr int kLocatorNameId = 15000571;

// The names the shot kernel and the scene graph serve.
class NameServer : public CztDataServerPart {
public:
    // The server is stored first, because RegisterCommands uses it. The virtual call from a
    // constructor goes to this class's own version.
    explicit NameServer(CztDataServer& server) {
        m_pDataServer = &server;
        RegisterCommands();
    }
    void RegisterCommands() override {
        m_pDataServer->RegisterData(kShotNameId, this);
        m_pDataServer->RegisterData(kLocatorNameId, this);
    }
    // Two ids are registered for this part, so whatever is not the shot name is answered as the
    // locator's.
    void GetValue(CztDataControl& c) override {
        c.SetText(c.GetId() == kShotNameId ? CztString(u"photo2") : CztString(u"point7"));
    }
};

class DocumentKernel : public CztKernel, public CztLocatorKernel {
public:
    CztDatabase& Database() { return *CztKernel::GetDatabase(); }
};

// The application the bound labels reach, over a document whose main kernel has the locator kernel
// as a part and two photos, the second selected.
class DocumentApp : public CztApplication {
public:
    // names registers itself with server while it is being built, so server has to stay declared
    // above it.
    DocumentApp() : names(server) {
        // Both bases have an Attach of their own, so each is called by its qualified name. The
        // same object is passed as the kernel they belong to, and both share one data server and
        // one set of preferences.
        kernel.CztKernel::Attach(&kernel, &server, &preferences);
        kernel.CztLocatorKernel::Attach(&kernel, &server, &preferences);
        widgets.SetDataServer(&server);
        for (int serial = 1; serial <= 2; ++serial) {
            auto* shot = new CztShot;
            // The names become photo1 and photo2. The id is built from the kind and the serial, so
            // a test can form the id of photo 2 again without looking it up.
            shot->m_sName = CztString("photo" + std::to_string(serial));
            kernel.Database().AddShotWithId(shot, ZtMakeElementId(kKindShot, serial), false);
        }
        kernel.Database().Select(ZtMakeElementId(kKindShot, 2));
    }
    // The widget server gets its data server taken away before the members are destroyed.
    ~DocumentApp() override { widgets.SetDataServer(nullptr); }
    CztWidgetServer* GetWidgetServer() const override { return &widgets; }

    CztDataServer server;
    CztSaverPreferences preferences;
    DocumentKernel kernel;
    NameServer names;
    // Mutable because GetWidgetServer is const but has to give out a pointer through which the
    // server can be changed.
    mutable CztWidgetServer widgets;
};

// Picks the camera constraints out of the database's geometric constraints and passes over other
// kinds. The pointers refer to the database's own elements, so the list is collected again after a
// change such as an undo.
std::vector<CztCameraConstraint*> CameraConstraints(CztDatabase& database) {
    std::vector<CztCameraConstraint*> found;
    for (auto it = database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        if (auto* constraint = dynamic_cast<CztCameraConstraint*>(it.Current())) {
            found.push_back(constraint);
        }
    }
    return found;
}

TEST_F(Dialogs, SurveyPointShowsTheLocatorAndAnswersThePosition) {
    // The application has to exist before the dialog, whose label already has its name when the
    // constructor returns.
    DocumentApp app;
    CdvSurveyDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Survey Point"));
    EXPECT_EQ(Child<QLabel>(dialog, "m_pLLocatorName")->text(), QStringLiteral("point7"));
    WhenShown user([](QWidget& shown) {
        // One negative, one large and one with three decimals. The boxes keep three places, so
        // 0.125 goes through unrounded and the exact comparison below holds.
        const double values[] = {-1.5, 2e6, 0.125};
        const char* names[] = {"m_pSDX", "m_pSDY", "m_pSDZ"};
        for (int i = 0; i < 3; ++i) {
            auto* box = Child<QDoubleSpinBox>(shown, names[i]);
            EXPECT_EQ(box->decimals(), 3);
            EXPECT_LT(box->minimum(), -3.4e38);
            box->setValue(values[i]);
        }
        SavePicture(shown, "surveyDialog.png");
        ClickStandard(shown, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(dialog.exec(), 1);
    const CztVect3<double> position = dialog.Position();
    EXPECT_DOUBLE_EQ(position.x, -1.5);
    EXPECT_DOUBLE_EQ(position.y, 2e6);
    EXPECT_DOUBLE_EQ(position.z, 0.125);
}

// OK adds the constraint for the selected photo as one step of the history; Cancel adds nothing.
TEST_F(Dialogs, CameraConstraintIsOneUndoStep) {
    DocumentApp app;
    CztDatabase& database = app.kernel.Database();
    // Cancel comes first and both passes share one document. The counts are still 0 after it, so
    // the single step and constraint found after OK come from OK alone.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        CdvCamConstrDialog dialog;
        dialog.SetLocatorKernel(&app.kernel);
        EXPECT_EQ(Child<QLabel>(dialog, "m_pCameraName")->text(), QStringLiteral("Unknown"));
        // The label says "Unknown" until this call, which looks up the selected photo and derives
        // the default constraint name from it.
        dialog.UpdateDefaultName();
        EXPECT_EQ(Child<QLabel>(dialog, "m_pCameraName")->text(), QStringLiteral("photo2"));
        EXPECT_EQ(dialog.ConstraintName(), QStringLiteral("photo2_constraint"));
        EXPECT_FALSE(Child<QLabel>(dialog, "m_pTitleLabel")->isVisibleTo(&dialog));
        WhenShown user([&](QWidget& shown) {
            const char* names[] = {"m_pSDX", "m_pSDY", "m_pSDZ", "m_pSDdx", "m_pSDdy", "m_pSDdz"};
            const double values[] = {10.5, -20.25, 3.0, 0.5, 0.25, 1.0};
            for (int i = 0; i < 6; ++i) {
                auto* box = Child<QDoubleSpinBox>(shown, names[i]);
                EXPECT_EQ(box->value(), 0.0) << names[i];
                EXPECT_EQ(box->decimals(), 3);
                // The first three boxes hold the position and accept negative values; the last
                // three hold the uncertainties and start at 0.
                EXPECT_EQ(box->minimum() < 0.0, i < 3) << names[i];
                box->setValue(values[i]);
            }
            // The uncertainties are never negative.
            Child<QDoubleSpinBox>(shown, "m_pSDdx")->setValue(-4.0);
            // The -4.0 was held at the lower bound of 0. The line after sets 0.5 again, because
            // the constraint's values are checked at the end.
            EXPECT_EQ(Child<QDoubleSpinBox>(shown, "m_pSDdx")->value(), 0.0);
            Child<QDoubleSpinBox>(shown, "m_pSDdx")->setValue(0.5);
            auto* name = Child<QLineEdit>(shown, "m_pConstraintName");
            // Selecting everything lets the typed name replace photo2_constraint; otherwise the
            // two would be joined.
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("pole"));
            if (ok) {
                SavePicture(shown, "cameraConstraint.png");
            }
            ClickStandard(shown, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        EXPECT_EQ(dialog.exec(), ok ? 1 : 0);
        EXPECT_EQ(user.shown, 1);
        // A null cursor means that no override is left behind, whichever way the dialog was
        // closed.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(app.kernel.GetUndoCount(), ok ? 1 : 0);
        EXPECT_EQ(CameraConstraints(database).size(), ok ? 1U : 0U);
    }
    const std::vector<CztCameraConstraint*> added = CameraConstraints(database);
    // An ASSERT, because the lines below index the first element and must not run on an empty
    // list.
    ASSERT_EQ(added.size(), 1U);
    EXPECT_EQ(added[0]->m_sName, CztString(u"pole"));
    EXPECT_EQ(added[0]->m_nCameraId, ZtMakeElementId(kKindShot, 2));
    EXPECT_DOUBLE_EQ(added[0]->GetPosition().x, 10.5);
    EXPECT_DOUBLE_EQ(added[0]->GetPosition().y, -20.25);
    EXPECT_DOUBLE_EQ(added[0]->GetPosition().z, 3.0);
    // The three uncertainties come back through GetUpVector, in the order x, y, z.
    EXPECT_DOUBLE_EQ(added[0]->GetUpVector().x, 0.5);
    EXPECT_DOUBLE_EQ(added[0]->GetUpVector().y, 0.25);
    EXPECT_DOUBLE_EQ(added[0]->GetUpVector().z, 1.0);

    // One undo step takes it away, one redo brings it back.
    app.kernel.UndoSteps(1);
    // The list is fetched anew here, as the pointers in added were taken before the undo.
    EXPECT_TRUE(CameraConstraints(database).empty());
    EXPECT_EQ(app.kernel.GetUndoCount(), 0);
    app.kernel.RedoSteps(1);
    EXPECT_EQ(CameraConstraints(database).size(), 1U);
    EXPECT_EQ(app.kernel.GetUndoCount(), 1);
}

// Without a selected photo OK closes the dialog and adds nothing.
TEST_F(Dialogs, CameraConstraintWithoutASelectedPhotoAddsNothing) {
    DocumentApp app;
    // DocumentApp selects the second photo in its constructor, and this takes that selection away
    // again.
    app.kernel.Database().ClearSelection(kKindShot);
    CdvCamConstrDialog dialog;
    dialog.SetLocatorKernel(&app.kernel);
    dialog.UpdateDefaultName();
    WhenShown user([](QWidget& shown) { ClickStandard(shown, QDialogButtonBox::Ok); });
    // The result is 1 as for a constraint that was added, so a caller cannot tell from it whether
    // one exists. The undo count of 0 shows that no empty step was recorded either.
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(app.kernel.GetUndoCount(), 0);
    EXPECT_TRUE(CameraConstraints(app.kernel.Database()).empty());
}

} // namespace
