/*
 * A click opens the chooser selected by the mode and the file kind, keeps the chosen path and
 * passes it to the target field. The setters only store what the next click reads.
 */
#include "ui/widgets/ztQBrowseButton.h"

#include "ui/foundation/ztDefaultFolders.h"
#include "ui/widgets/ztQLineEdit.h"

CztQBrowseButton::CztQBrowseButton(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("..."));
    connect(this, &QAbstractButton::clicked, this, &CztQBrowseButton::performClick);
}

CztQBrowseButton::CztQBrowseButton(QLineEdit* target, int mode, QWidget* parent) : CztQBrowseButton(parent) {
    m_pTarget = target;
    m_nMode = mode;
}

void CztQBrowseButton::SetFolderKeys(const QString& folderKey, const QString& fallbackKey) {
    m_sFolderKey = folderKey;
    m_sFallbackKey = fallbackKey;
}

void CztQBrowseButton::performClick() {
    QString path;
    if (m_nMode == kFolder) {
        path = ZtGetExistingFolder(parentWidget(), tr("Choose a directory"), m_sFolderKey, m_sFallbackKey,
                                   QFileDialog::ShowDirsOnly);
    } else if (m_nMode == kFile) {
        const QString caption = tr("choose a file");
        if (m_nFileKind == kOpen) {
            path = ZtGetOpenFileName(parentWidget(), caption, m_sFolderKey, m_sFallbackKey, m_sFilter);
        } else if (m_nFileKind == kSave) {
            path = ZtGetSaveFileName(parentWidget(), caption, m_sFolderKey, m_sFallbackKey, m_sFilter);
        } else {
            return;
        }
    } else {
        return;
    }
    // Without a path, the last chosen path and the field both stay as they were.
    if (path.isEmpty()) {
        return;
    }
    m_sPath = path;
    if (m_pTarget == nullptr) {
        return;
    }
    // Text set by plain setText does not count as modified, so a bound field would not write it on
    // Return; SetTextAndSend writes it right away.
    if (auto* bound = qobject_cast<CztQLineEdit*>(m_pTarget)) {
        bound->SetTextAndSend(path);
    } else {
        m_pTarget->setText(path);
    }
}
