#pragma once

#include "foundation/ztString.h"

#include <string>

class CztPreferences;

// The proxy out of a proxy list: with an "http=" entry, the text after it up to the next ";" or the
// end; otherwise the whole list, which may be empty.
std::string CwqPickHttpProxy(const std::string& list);

// The first choice of a proxy auto-configuration answer ("PROXY h:p; DIRECT") as a proxy text:
// "h:p" for PROXY, "socks5://h:p" or "socks4://h:p" for SOCKS servers, empty for DIRECT.
std::string CwqProxyFromPacAnswer(const std::string& answer);

// Evaluates a proxy auto-configuration script for the address; false when the script does not run.
bool CwqEvaluatePac(const std::string& script, const std::string& url, const std::string& host,
                    std::string& answer);

// What the connection test hands to CwqAwsSession::DiscoverProxy, from the connection preferences:
// mode 0 without proxy; 1 for automatic detection or a script (whose address becomes the proxy text);
// 3 with a proxy server, which overrides both; login and password with authentication on (the pools
// use them only when the login is not empty).
struct CwqProxySettings {
    int mode = 0;
    CztString proxy;
    CztString login;
    CztString password;
};
CwqProxySettings CwqProxySettingsFromPreferences(const CztPreferences& preferences);
