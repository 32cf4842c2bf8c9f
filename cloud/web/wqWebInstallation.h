#pragma once

#include <QString>

#include <cstdint>

// Where the service lives, as the installation says. The settings file (beside the program, or the one
// that "KILVO_WEB_SETTINGS" names) holds the hosts, each with its scheme, and the ids that are no
// secret; the client ids and the signing keys come from the environment ("KILVO_WEB_CLIENT_ID",
// "KILVO_WEB_SIGNING_KEY", for the selected set) or else from the secret store, never from a file.
struct CwqWebHostSet {
    QString site;       // "https://host", no trailing "/"
    QString api;        // the asset API's host
    QString upload;     // the upload server of the avatar
    QString photoScene; // the photo-scene API's host, without "/API/2.0"
    QString clientId;
    QString signingKey;
};

struct CwqWebInstallation {
    CwqWebHostSet production;
    CwqWebHostSet staging;
    QString applicationCode;
    QString machineId;
    // "host:port" of the service's own cloud store (the loopback stand-in of a local run); empty: the
    // storage provider's public hosts.
    QString storeHost;
    // Every request gives up after this long without finishing (status 0).
    int transferTimeoutMs = 60000;
    // Replies above this are refused (status 0); downloads have their own cap.
    std::int64_t maxReplyBytes = 16 << 20;
    std::int64_t maxDownloadBytes = std::int64_t(4) << 30;
    // The pause after a credentials reply without a key; the event loop runs meanwhile.
    int credentialsPauseMs = 5000;
};

// Reads the settings file named by "KILVO_WEB_SETTINGS", else "kilvo-web.ini" in the folder given,
// then the two secrets of each set. Missing values stay empty.
CwqWebInstallation CwqReadWebInstallation(const QString& applicationFolder);

// The service of the secret store that holds the web secrets and the session.
inline constexpr const char* kCwqWebSecretService = "Orvex Kilvo web";

// True for an https address, or any address of a loopback host (the local stand-in): only these may
// carry session ids, client ids, signatures or credentials.
bool CwqIsSafeWebAddress(const QString& url);
