#pragma once

#include <QSet>
#include <QString>

// The clean-up of the working folder when the main window closes. The user may point the working
// folder anywhere, so only what appeared there while the program ran is deleted: the entries found
// when the folder was remembered stay, whoever made them.
class CdvWorkingFolder {
public:
    // Remembers the folder and the names of the entries it holds now (none when it is missing).
    void Remember(const QString& folder);
    // Deletes every entry of the folder that was not there when it was remembered, a folder with
    // all it holds, except the folder keep (an absolute path). Nothing when the folder is not the
    // one remembered. What cannot be deleted stays; the close goes on.
    void Clean(const QString& folder, const QString& keep) const;

private:
    QString m_sFolder; // clean absolute path; empty until remembered
    QSet<QString> m_names;
};
