/*
 * Works out which proxy the cloud connections use, installs it on the session's pools and probes
 * the store through it. Preferences become a mode and a text, which DiscoverProxy reads as a
 * script address in the automatic modes and as a server in the others. In automatic mode the
 * system's proxy is found first and a script's answer may replace it, and the helpers reduce
 * either to one server, with a scheme prefix for SOCKS.
 */
#include "cloud/store/wqProxy.h"

#include "cloud/store/wqAwsSession.h"
#include "preferences/ztPreferences.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

#include <openssl/crypto.h>
#include <pacparser.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace {

// Scripts above this are not proxy configurations.
constexpr std::int64_t kMaxPacBytes = 1 << 20;

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The system's proxy for the address, as a proxy list; the bypass list from the no_proxy variables.
void SystemProxy(const std::string& url, std::string& proxyList, std::string& bypassList) {
    // The first HTTP or SOCKS 5 entry wins and other kinds are passed over; when none fits, the
    // caller's list stays unchanged.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QString::fromStdString(url))));
    for (const QNetworkProxy& proxy : proxies) {
        const std::string hostPort = proxy.hostName().toStdString() + ":" + std::to_string(proxy.port());
        if (proxy.type() == QNetworkProxy::HttpProxy) {
            proxyList = hostPort;
            break;
        }
        if (proxy.type() == QNetworkProxy::Socks5Proxy) {
            proxyList = "socks5://" + hostPort;
            break;
        }
    }
    // The lower-case variable takes precedence, and an empty one counts as unset, so the other is
    // still tried.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            bypassList = value;
            break;
        }
    }
}

// The host name of "host:port" (the bypass list names hosts, not ports).
std::string HostName(const std::string& hostAndPort) {
    // A bracketed IPv6 host contains colons itself, so the cut is at the bracket: "[a::b]:80"
    // gives "[a::b]". Without a closing bracket, npos + 1 wraps to 0 and the name is empty.
    if (hostAndPort.starts_with("[")) {
        return hostAndPort.substr(0, hostAndPort.find(']') + 1);
    }
    return hostAndPort.substr(0, hostAndPort.find(':'));
}

} // namespace

std::string CwqPickHttpProxy(const std::string& list) {
    const std::size_t at = list.find("http=");
    if (at == std::string::npos) {
        return list;
    }
    const std::size_t start = at + 5;
    const std::size_t end = list.find(';', start);
    return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Uses only the first entry of the answer; later fallbacks are not tried. "PROXY a:8080; DIRECT"
// gives "a:8080", while "DIRECT" has no server and gives an empty text, as does an unknown kind.
std::string CwqProxyFromPacAnswer(const std::string& answer) {
    const std::string first = Trim(answer.substr(0, answer.find(';')));
    const std::size_t space = first.find_first_of(" \t");
    const std::string kind = first.substr(0, space);
    std::string server = space == std::string::npos ? std::string() : Trim(first.substr(space));
    if (server.empty()) {
        return std::string();
    }
    if (kind == "PROXY" || kind == "HTTP") {
        return server;
    }
    if (kind == "SOCKS" || kind == "SOCKS5") {
        return "socks5://" + server;
    }
    if (kind == "SOCKS4") {
        return "socks4://" + server;
    }
    return std::string();
}

bool CwqEvaluatePac(const std::string& script, const std::string& url, const std::string& host,
                    std::string& answer) {
    // pacparser keeps one JavaScript context for the whole process.
    static std::mutex lock;
    // Held from the initialisation to the clean-up, since another thread's clean-up would destroy
    // the context in use here.
    std::lock_guard guard(lock);
    if (pacparser_init() == 0) {
        return false;
    }
    bool ok = false;
    if (pacparser_parse_pac_string(script.c_str()) != 0) {
        // The answer belongs to pacparser and goes with its clean-up.
        if (const char* found = pacparser_find_proxy(url.c_str(), host.c_str()); found != nullptr) {
            answer = found;
            ok = true;
        }
    }
    // Runs after a failed parse too, so that the next call starts with a new context. On false the
    // answer is left untouched.
    pacparser_cleanup();
    return ok;
}

// The order decides: a later choice overwrites an earlier one, so with detection, script and
// server all switched on, mode 3 and the server's "host:port" remain. Login and password are
// filled in independently of the mode.
CwqProxySettings CwqProxySettingsFromPreferences(const CztPreferences& preferences) {
    CwqProxySettings settings;
    if (preferences.GetProxyAutomaticDetection()) {
        settings.mode = 1;
    }
    if (preferences.GetProxyAutomaticScript()) {
        settings.mode = 1;
        settings.proxy = preferences.GetProxyAutomaticScriptAddress();
    }
    if (preferences.GetProxyAuthentication()) {
        settings.login = preferences.GetProxyLogin();
        settings.password = preferences.GetProxyPasswd();
    }
    if (preferences.GetProxyServer()) {
        settings.mode = 3;
        settings.proxy = preferences.GetProxyServerAddress() +
                         CztString().Format(u":%d", preferences.GetProxyServerPort());
    }
    return settings;
}

int CwqAwsSession::DiscoverProxy(int mode, const CztString& proxy, const CztString& login,
                                 const CztString& password) {
    std::string proxyText = proxy.ToUtf8();
    std::string bypassList;
    bool socks4 = false;
    bool socks5 = false;
    if (mode == 1 || mode == 2) {
        // The system's settings first, then the script (the preferences' address) for the storage
        // address, whose answer replaces what the settings gave.
        const std::string url = "http://" + m_strStorageHost.ToUtf8();
        std::string proxyList;
        SystemProxy(url, proxyList, bypassList);
        std::string script;
        std::string answer;
        // The system's proxy stays in force if there is no script address, the fetch fails or the
        // script gives no answer. An answer such as "DIRECT" does replace it, with an empty text.
        if (!proxyText.empty() && CwqFetchText(proxyText, kMaxPacBytes, script) &&
            CwqEvaluatePac(script, url, m_strStorageHost.ToUtf8(), answer)) {
            proxyList = CwqProxyFromPacAnswer(answer);
        }
        proxyText = CwqPickHttpProxy(proxyList);
    } else if (mode == 4) {
        socks4 = true;
    } else if (mode == 5) {
        socks5 = true;
    } else if (mode != 3) {
        // Leaves before any pool is touched or the store is contacted.
        return 0;
    }
    const std::string loginText = login.ToUtf8();
    std::string passwordText = password.ToUtf8();
    for (CwqAwsConnectionPool* pool : {StoragePool(), QueuePool(), DatabasePool()}) {
        // Only the automatic modes fill the bypass list, so in modes 3 to 5 each existing pool
        // gets the proxy. The port is cut off before the search.
        if (pool != nullptr &&
            (bypassList.empty() || bypassList.find(HostName(pool->Host())) == std::string::npos)) {
            pool->SetProxy(proxyText, loginText, passwordText, socks4, socks5);
        }
    }
    // Wipes the UTF-8 copy made here; the caller's string is not affected.
    OPENSSL_cleanse(passwordText.data(), passwordText.size());
    // With an empty local path nothing is written, so the result can only be 0, 1 or 2; a session
    // without a storage pool gives 1.
    return DownloadToFile("files/dummy_donotdelete.txt", CztString(), nullptr, false);
}
