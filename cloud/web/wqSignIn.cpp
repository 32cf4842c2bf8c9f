#include "cloud/web/wqSignIn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

bool CwqParseSignInReply(const QByteArray& reply, QString& session, QString& secureSession) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    // The two words go out on one line separated by a space: nothing else may be in them.
    static const QRegularExpression word("^[A-Za-z0-9._-]{1,256}$");
    const QString first = document.object().value("SESSION").toString();
    const QString second = document.object().value("SECURESESSION").toString();
    if (!word.match(first).hasMatch() || !word.match(second).hasMatch()) {
        return false;
    }
    session = first;
    secureSession = second;
    return true;
}
