/*
 * Turns a preference record into proxy settings and hands them to the session, whose pools keep
 * that proxy after the test.
 */
#include "cloud/store/wqConnectionTest.h"

#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqProxy.h"

int CwqConnectionTest::Run(const CztPreferences& preferences, CwqAwsSession* session) {
    if (session == nullptr) {
        return 1;
    }
    const CwqProxySettings settings = CwqProxySettingsFromPreferences(preferences);
    return session->DiscoverProxy(settings.mode, settings.proxy, settings.login, settings.password);
}
