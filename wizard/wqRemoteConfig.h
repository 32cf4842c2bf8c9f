#pragma once

#include <QString>

// Whether a program of this version may submit captures when the service asks for at least the
// required one: dot-separated numbers compared part by part while both have one (a part that is no
// number counts 0); all compared parts equal, or an empty requirement, accepts.
bool ZtIsClientVersionAccepted(const QString& programVersion, const QString& requiredVersion);

// The level of a system message: 2 warning, 3 critical (the program ends), anything else information.
int ZtSystemLevel(const QString& text);

// The rich text of the update message. The version texts and the link come from the service and are
// escaped, so that they show as text.
QString ZtUpdateMessage(const QString& productName, const QString& programVersion,
                        const QString& requiredVersion, const QString& updateLink);
