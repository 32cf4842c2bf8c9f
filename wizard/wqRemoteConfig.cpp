/*
 * Asks the service for its remote configuration and decides whether the wizard may go on online.
 * CheckRemoteConfig fetches a key-value map, shows the system message it may carry, then compares
 * the program's version with the required one. The free functions hold the rules for versions,
 * levels and the update text without touching the wizard. A false result means offline work, a
 * needed update or a requested program end; m_bEndRequested marks the last.
 */
#include "wizard/wqRemoteConfig.h"

#include "cloud/SkyloomWebBlackBox.h"
#include "foundation/ztApplication.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/ztWQWizard.h"

#include <QApplication>
#include <QStringList>
#include <QTextDocument>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CztWQWizard", text); }

} // namespace

// Parts compare as numbers, and the first difference decides: 1.10 passes a required 1.9 because
// 10 > 9, where a text comparison would refuse it. With 3.1 against 3.1.5 the loop ends after two
// equal parts and the version is accepted.
bool ZtIsClientVersionAccepted(const QString& programVersion, const QString& requiredVersion) {
    const QStringList program = programVersion.split(QLatin1Char('.'));
    const QStringList required = requiredVersion.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < program.size() && i < required.size(); ++i) {
        // toLongLong gives 0 for a part that is no number.
        const qlonglong have = program[i].toLongLong();
        const qlonglong need = required[i].toLongLong();
        if (have < need) {
            return false;
        }
        if (have > need) {
            return true;
        }
    }
    return true;
}

int ZtSystemLevel(const QString& text) {
    bool ok = false;
    const int level = text.toInt(&ok);
    return ok ? level : 0;
}

// arg fills the lowest-numbered marker present, so "%2" works in a text with a single argument.
QString ZtUpdateMessage(const QString& productName, const QString& programVersion,
                        const QString& requiredVersion, const QString& updateLink) {
    const QString br = QStringLiteral("<br>");
    return QStringLiteral("<html><body>") +
           Tr("The %1 must be updated before you can submit any new projects.")
               .arg(productName.toHtmlEscaped()) +
           br + br + Tr("Your version: %1").arg(programVersion.toHtmlEscaped()) + br +
           Tr("Latest version: %2").arg(requiredVersion.toHtmlEscaped()) + br + br +
           Tr("You can download the latest version ") + QStringLiteral("<a href=\"") +
           updateLink.toHtmlEscaped() + QStringLiteral("\">") + Tr("here") +
           QStringLiteral("</a>.</html></body>");
}

bool CztWQWizard::CheckRemoteConfig() {
    if (m_nProcessingMode == kZtWQLocalMode) {
        return true;
    }
    // Override cursors stack in Qt, so every return from here on has to restore exactly once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CwqSkyloomWebBlackBox* client = EnsureBlackBox();
    const RequestReturnedMap config = client->ReadRemoteConfig(QString());
    QString errorText;
    int errorCode = 0;
    // An empty map counts as a failure too, so the code below can rely on some reply.
    if (CwqSkyloomWebBlackBox::ReplyHasError(config, errorText, errorCode) || config.isEmpty()) {
        ZtErrorBox(this, QString(),
                   Tr("While in offline mode, you may edit your photoscenes, but not create any new "
                      "ones.\nOrvex Kilvo will work in offline mode."));
        QApplication::restoreOverrideCursor();
        return false;
    }
    // Stored before the version check, since the update message needs the link.
    m_strUpdateLink = config.value(QStringLiteral("UpdateLink"));
    const QString required = config.value(QStringLiteral("ClientValidVersion"));
    const QString message = config.value(QStringLiteral("SystemMsg"));
    const int level = ZtSystemLevel(config.value(QStringLiteral("SystemLevel")));
    // The level matters only with a text: level 3 and an empty message go on to the version check.
    if (!message.isEmpty()) {
        // The service's message is plain text, whatever markup it holds.
        const QString shown = Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal);
        if (level == 2) {
            ZtWarningBox(this, QString(), shown);
        } else if (level == 3) {
            ZtErrorBox(this, QString(), shown);
            // The program ends with exit code 0; main sees the request and returns before its loop.
            m_bEndRequested = true;
            QApplication::restoreOverrideCursor();
            return false;
        } else {
            ZtInfoBox(this, QString(), shown);
        }
    }
    if (!ZtIsClientVersionAccepted(QLatin1String(kZtWQProgramVersion), required)) {
        ZtInfoBox(this, QString(),
                  ZtUpdateMessage(CztApplication::ProductName(), QLatin1String(kZtWQProgramVersion), required,
                                  m_strUpdateLink));
        QApplication::restoreOverrideCursor();
        return false;
    }
    m_strShortVersion = QLatin1String(kZtWQShortVersion);
    QApplication::restoreOverrideCursor();
    return true;
}
