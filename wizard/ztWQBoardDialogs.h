#pragma once

#include <QDialog>

class CztQCheckBox;
class CztQComboBox;
class CztQLineEdit;
class CztQSpinBoxDouble;
class CztWQPictureGroup;
class CztWQSceneAccess;
class QCheckBox;
class QLabel;
class QPushButton;

// Asks, while photos are loaded, whether a photo already part of the capture is loaded again.
class CztWqShotAlreadyInListDlg : public QDialog {
    Q_OBJECT

public:
    explicit CztWqShotAlreadyInListDlg(QWidget* parent = nullptr);
    void SetShotName(const QString& text);
    bool ApplyToAll() const;
    QCheckBox* ApplyToAllBox() const { return m_pCheck; }

private:
    QLabel* m_pName;
    QCheckBox* m_pCheck;
};

// The camera device of one board group: name, image size and focal length with its policy. Every
// field is bound to a data id that reads and writes the selected camera device; exec selects the
// group's device first.
class CztWQManagerPropertiesDialog : public QDialog {
    Q_OBJECT

public:
    explicit CztWQManagerPropertiesDialog(QWidget* parent = nullptr);

    // The document whose main kernel selects the device (not owned).
    void SetSceneAccess(CztWQSceneAccess* access) { m_pAccess = access; }
    void SetGroup(CztWQPictureGroup* group);
    CztWQPictureGroup* Group() const { return m_pGroup; }
    // Selects the group's device and binds the fields, without running the dialog; false without a
    // group.
    bool Prepare();

public slots:
    int exec() override;
    void on_m_pCBFocalFixed_toggled(bool b);

private:
    CztWQSceneAccess* m_pAccess = nullptr;
    CztWQPictureGroup* m_pGroup = nullptr;
    CztQLineEdit* m_pLEName;
    CztQLineEdit* m_pLEWidth;
    CztQLineEdit* m_pLEHeight;
    CztQCheckBox* m_pCBFocalShare;
    CztQCheckBox* m_pCBFocalFixed;
    CztQSpinBoxDouble* m_pLEFocal;
    CztQComboBox* m_pFocalUnit;
    QLabel* m_pAsInit;
};
