#pragma once

#include <QString>
#include <QToolButton>

class QLineEdit;

// The "..." button beside a path field: it opens a file or folder chooser that starts in the folder
// remembered for its key and puts the chosen path into its line edit, which writes it at once when
// the field is a bound CztQLineEdit.
class CztQBrowseButton : public QToolButton {
    Q_OBJECT

public:
    enum Mode { kFolder = 0, kFile = 1 };
    enum FileKind { kSave = 0, kOpen = 1 };

    explicit CztQBrowseButton(QWidget* parent = nullptr);
    CztQBrowseButton(QLineEdit* target, int mode, QWidget* parent = nullptr);

    void SetTarget(QLineEdit* target) { m_pTarget = target; }
    void SetMode(int mode) { m_nMode = mode; }
    void SetOpenMode(int kind) { m_nFileKind = kind; }
    void SetFilter(const QString& filter) { m_sFilter = filter; }
    void SetFolderKeys(const QString& folderKey, const QString& fallbackKey);
    const QString& GetPath() const { return m_sPath; }

protected slots:
    void performClick();

private:
    QString m_sPath;
    QLineEdit* m_pTarget = nullptr; // not owned
    int m_nMode = kFile;
    int m_nFileKind = kSave;
    QString m_sFilter;
    QString m_sFolderKey;
    QString m_sFallbackKey;
};

// Base of the pages of the preferences dialog.
class CztQWidgetPage : public QWidget {
    Q_OBJECT

public:
    explicit CztQWidgetPage(QWidget* parent = nullptr) : QWidget(parent) {}
};
