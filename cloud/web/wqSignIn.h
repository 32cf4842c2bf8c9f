#pragma once

#include <QByteArray>
#include <QString>

// The sign-in service's reply: a JSON object with "SESSION" and "SECURESESSION". True when both are
// words the session output can carry (letters, digits, ".", "_", "-"; at most 256 characters).
bool CwqParseSignInReply(const QByteArray& reply, QString& session, QString& secureSession);
