#pragma once

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

// The base of the preferences dialog: page names on the left, the chosen page on the right, and
// OK, Cancel and Apply below. Derived dialogs add the pages and decide what the buttons do to the
// preferences (accept, reject and OnButtonClicked).
class CztPreferencesDialog : public QDialog {
    Q_OBJECT

public:
    explicit CztPreferencesDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Row n of the list shows page n; pages added at 0, 1, 2, ... come before the two empty pages
    // the form starts with.
    void AddPage(const QString& name, int index, QWidget* page);
    void ShowPage(int index);

protected:
    // Every button of the button box comes here; the base ignores them.
    virtual void OnButtonClicked(QAbstractButton* button);

protected slots:
    void on_m_pButtonBox_clicked(QAbstractButton* button);

protected:
    QVBoxLayout* vboxLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QLabel* m_pLTitle = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QListWidget* m_pListPref = nullptr;
    QStackedWidget* m_pStackedWidget = nullptr;
    QFrame* line = nullptr;
    QHBoxLayout* hboxLayout2 = nullptr;
    QDialogButtonBox* m_pButtonBox = nullptr;

private:
    void SetupUi();
    void RetranslateUi();
};
