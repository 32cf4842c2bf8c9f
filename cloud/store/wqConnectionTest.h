#pragma once

class CwqAwsSession;
class CztPreferences;

// The "Test Connection" check: installs the proxy that the preference record names on the session's
// pools and reads the store's test object through it. The record may be the one being edited, so
// that settings are tried before they are applied.
class CwqConnectionTest {
public:
    // 0 reachable (also without any proxy configured), 1 unreachable or no session, 2 the proxy wants
    // a login.
    static int Run(const CztPreferences& preferences, CwqAwsSession* session);
};
