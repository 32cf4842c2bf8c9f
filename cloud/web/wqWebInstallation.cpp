/*
 * Builds the web configuration from three sources in a fixed order: the settings file, then the
 * secret store, then the environment, which overrides the secrets of the selected host set. It
 * also decides by scheme and host which addresses may carry secrets. Nothing is cached, so each
 * call reads the sources again.
 */
#include "cloud/web/wqWebInstallation.h"

#include "platform/ztSecretStore.h"

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QUrl>

namespace {

// The keys are read relative to the group, so beginGroup and endGroup must stay paired; otherwise
// the next set would be looked up inside this one.
CwqWebHostSet ReadSet(QSettings& settings, const QString& group) {
    CwqWebHostSet set;
    settings.beginGroup(group);
    // Hosts carry their scheme; a trailing "/" would double the one every path begins with.
    const auto host = [&](const char* key) {
        QString value = settings.value(key).toString().trimmed();
        while (value.endsWith('/')) {
            value.chop(1);
        }
        return value;
    };
    set.site = host("site");
    set.api = host("api");
    set.upload = host("upload");
    set.photoScene = host("photoScene");
    settings.endGroup();
    return set;
}

QString ReadSecret(const QString& name) {
    QString value;
    // Any result other than Found gives an empty string, so a caller cannot tell a missing secret
    // from a failed read.
    if (CztSecretStore::Instance().Read(kCwqWebSecretService, name, value) ==
        CztSecretStore::ReadResult::Found) {
        return value;
    }
    return QString();
}

} // namespace

CwqWebInstallation CwqReadWebInstallation(const QString& applicationFolder) {
    CwqWebInstallation installation;
    QString file = qEnvironmentVariable("KILVO_WEB_SETTINGS");
    if (file.isEmpty()) {
        file = QDir(applicationFolder).filePath("kilvo-web.ini");
    }
    QSettings settings(file, QSettings::IniFormat);
    installation.production = ReadSet(settings, "production");
    installation.staging = ReadSet(settings, "staging");
    installation.applicationCode = settings.value("ids/applicationCode").toString();
    installation.machineId = settings.value("ids/machineId").toString();
    installation.storeHost = settings.value("store/host").toString().trimmed();
    bool ok = false;
    // Text that is no number, zero and negative values keep the default of 60000 ms.
    if (const int ms = settings.value("limits/transferTimeoutMs").toInt(&ok); ok && ms > 0) {
        installation.transferTimeoutMs = ms;
    }
    // The run command hands the secrets of a local run over in the environment; an installation keeps
    // them in the secret store.
    for (const auto& [set, name] : {std::pair{&installation.production, QStringLiteral("production")},
                                    std::pair{&installation.staging, QStringLiteral("staging")}}) {
        set->clientId = ReadSecret(name + "/clientId");
        set->signingKey = ReadSecret(name + "/signingKey");
    }
    // Exactly "1" selects staging; any other value, or none, selects production.
    const bool staging = qEnvironmentVariable("Orvex_Kilvo_Staging") == "1";
    CwqWebHostSet& selected = staging ? installation.staging : installation.production;
    // Asks whether the variable is set, not whether it has text: one that is set but empty still
    // replaces the stored value.
    if (qEnvironmentVariableIsSet("KILVO_WEB_CLIENT_ID")) {
        selected.clientId = qEnvironmentVariable("KILVO_WEB_CLIENT_ID");
    }
    if (qEnvironmentVariableIsSet("KILVO_WEB_SIGNING_KEY")) {
        selected.signingKey = qEnvironmentVariable("KILVO_WEB_SIGNING_KEY");
    }
    return installation;
}

bool CwqIsSafeWebAddress(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) {
        return false;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme == "https") {
        return true;
    }
    if (scheme != "http") {
        return false;
    }
    const QString host = parsed.host();
    return host == "localhost" || QHostAddress(host).isLoopback();
}
