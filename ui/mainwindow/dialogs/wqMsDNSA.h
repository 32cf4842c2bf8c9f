#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DNSAUI;
}

// The modal message box with a "Do not show me this again" check box. The choice is kept per key in
// the group "DoNotShowAgain" of the "KVE_UI" settings; a key whose box the user once accepted with
// the box ticked is not shown again and counts as accepted.
class CwqMsDNSA : public QDialog {
    Q_OBJECT

public:
    // The default texts: the incomplete manual stitch.
    explicit CwqMsDNSA(QWidget* parent = nullptr);
    // An empty button text hides that button. Kind 1 shows the error icon, 2 the information icon
    // (and never the go-back button), 3 the question icon, any other kind the warning icon.
    CwqMsDNSA(QWidget* parent, const QString& title, const QString& message, const QString& proceedText,
              const QString& goBackText, int kind);
    ~CwqMsDNSA() override;

    // Runs the box unless the key is suppressed; 1 accepted (also when not shown), 0 rejected.
    int ExecUnlessSuppressed(const QString& key);

private:
    std::unique_ptr<Ui::DNSAUI> m_pUi;
};
