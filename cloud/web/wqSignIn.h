#pragma once

#include <QByteArray>
#include <QString>

// The sign-in service's reply: a JSON object with "SESSION" and "SECURESESSION". True when both are
// words the session output can carry (letters, digits, ".", "_", "-"; at most 256 characters).
bool CwqParseSignInReply(const QByteArray& reply, QString& session, QString& secureSession);

// The sign-in program's exit codes: the bridge tells the user why a sign-in did not happen.
inline constexpr int kCwqSignInOk = 0;
inline constexpr int kCwqSignInFailed = 1;      // the service refused the reply or answered no session
inline constexpr int kCwqSignInBadAddress = 2;  // no https address (or the program's usage)
inline constexpr int kCwqSignInUnreachable = 3; // no answer from the service
inline constexpr int kCwqSignInRefused = 4;     // the service refused the e-mail and password

// What the user reads when a sign-in did not happen: for an exit code of the program, or, with
// exitCode -1, for a site that is not configured at all. Untranslated (context "jsinterop").
QString CwqSignInProblemText(int exitCode, const QString& site);
