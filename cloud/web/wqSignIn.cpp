/*
 * Checks a sign-in reply for its two session words and turns the exit code of a failed sign-in
 * into a text for the user. The two functions share no state and do not call each other.
 */
#include "cloud/web/wqSignIn.h"

#include <QCoreApplication>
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
    // A missing member or one that is not a string reads as an empty string, which the pattern
    // refuses because it asks for at least one character.
    const QString first = document.object().value("SESSION").toString();
    const QString second = document.object().value("SECURESESSION").toString();
    if (!word.match(first).hasMatch() || !word.match(second).hasMatch()) {
        return false;
    }
    // Assigned after both words have passed, so a refused reply leaves the caller's two strings as
    // they were.
    session = first;
    secureSession = second;
    return true;
}

QString CwqSignInProblemText(int exitCode, const QString& site) {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("jsinterop", text);
    };
    // Tested before the exit code, so an empty site gives this text whatever the code, -1
    // included.
    if (site.isEmpty()) {
        return tr("No reconstruction service is configured for this installation, so there is no account "
                  "to sign in to.\nCaptures are computed on this computer without one.");
    }
    switch (exitCode) {
    case kCwqSignInBadAddress:
        return tr("The service's sign-in address does not use https, so the password is not sent:\n%1")
            .arg(site);
    case kCwqSignInUnreachable:
        return tr("The sign-in service cannot be reached:\n%1\nCheck the network connection and the proxy "
                  "settings.")
            .arg(site);
    case kCwqSignInRefused:
        return tr("The e-mail address or the password is wrong.");
    case -2:
        return tr("The sign-in program could not be started.");
    // Takes kCwqSignInFailed and every code without a text of its own.
    default:
        return tr("The sign-in failed: the service gave no session.");
    }
}
