/*
 * Checks the steps that turn proxy settings into one usable proxy, without any network. A proxy
 * list or the answer of a PAC script is cut down to a single address, a script is run to get such
 * an answer, and the user's preferences become a mode with address and credentials. Each function
 * is called on its own with a table of inputs, so a failing row names the rule that broke.
 */
#include "cloud/store/wqProxy.h"
#include "preferences/ztPreferences.h"

#include <gtest/gtest.h>

// An entry starting with "http=" wins wherever it stands: "ftp=f:21;http=p1:3128" gives "p1:3128".
// An empty entry "http=" gives an empty proxy, but a list without such an entry comes back whole,
// even "https=p2:443;ftp=f:21".
TEST(ProxyList, HttpEntryOrWholeList) {
    struct Case {
        const char* list;
        const char* proxy;
    };
    for (const Case& c : {Case{"http=p1:8080;https=p2:443", "p1:8080"},
                          Case{"ftp=f:21;http=p1:3128", "p1:3128"}, Case{"p3:80", "p3:80"}, Case{"", ""},
                          Case{"http=", ""}, Case{"https=p2:443;ftp=f:21", "https=p2:443;ftp=f:21"}}) {
        EXPECT_EQ(CwqPickHttpProxy(c.list), c.proxy) << c.list;
    }
}

TEST(ProxyList, PacAnswers) {
    struct Case {
        const char* answer;
        const char* proxy;
    };
    for (const Case& c :
         {Case{"PROXY 127.0.0.1:3128; DIRECT", "127.0.0.1:3128"}, Case{"DIRECT", ""},
          Case{" SOCKS5 h:1080", "socks5://h:1080"}, Case{"SOCKS h:1080", "socks5://h:1080"},
          Case{"SOCKS4 h:1080", "socks4://h:1080"}, Case{"PROXY", ""}, Case{"", ""}, Case{"FTP h:1", ""}}) {
        EXPECT_EQ(CwqProxyFromPacAnswer(c.answer), c.proxy) << c.answer;
    }
}

TEST(ProxyList, PacScriptsRun) {
    std::string answer;
    ASSERT_TRUE(CwqEvaluatePac("function FindProxyForURL(url, host) {"
                               " return host == 'store.example' ? 'PROXY 127.0.0.1:9' : 'DIRECT'; }",
                               "http://store.example", "store.example", answer));
    EXPECT_EQ(answer, "PROXY 127.0.0.1:9");
    // The same string is passed again, so the new answer must replace the old one and not be added
    // to it.
    ASSERT_TRUE(CwqEvaluatePac("function FindProxyForURL(url, host) { return 'PROXY a:1'; }", "http://other",
                               "other", answer));
    EXPECT_EQ(answer, "PROXY a:1");
    // A script that does not parse is reported by the return value; the answer is not checked
    // then.
    EXPECT_FALSE(CwqEvaluatePac("this is not javascript (", "http://h", "h", answer));
}

TEST(ProxyList, PreferencesToMode) {
    struct Case {
        bool detect;
        bool script;
        bool server;
        bool authentication;
        int mode;
        const char* proxy;
        const char* login;
    };
    // The server wins over automatic settings; credentials follow the authentication switch.
    for (const Case& c :
         {Case{false, false, false, false, 0, "", ""}, Case{true, false, false, false, 1, "", ""},
          Case{true, true, false, false, 1, "http://pac/p.pac", ""},
          Case{true, true, true, true, 3, "proxy.lan:3128", "who"},
          Case{false, false, true, false, 3, "proxy.lan:3128", ""}}) {
        // All addresses and credentials are filled in for every case and only the four switches
        // differ. An empty result therefore shows that a switch held the value back, not that it
        // was missing.
        CztPreferences prefs;
        prefs.SetProxyAutomaticDetection(c.detect);
        prefs.SetProxyAutomaticScript(c.script);
        prefs.SetProxyAutomaticScriptAddress(CztString("http://pac/p.pac"));
        prefs.SetProxyServer(c.server);
        prefs.SetProxyServerAddress(CztString("proxy.lan"));
        prefs.SetProxyServerPort(3128);
        prefs.SetProxyAuthentication(c.authentication);
        prefs.SetProxyLogin(CztString("who"));
        prefs.SetProxyPasswd(CztString("pw"));
        const CwqProxySettings settings = CwqProxySettingsFromPreferences(prefs);
        EXPECT_EQ(settings.mode, c.mode);
        // The meaning depends on the mode: in mode 1 this is the script address, or empty for
        // plain detection; in mode 3 it is host and port joined, "proxy.lan:3128".
        EXPECT_EQ(settings.proxy.ToUtf8(), c.proxy);
        EXPECT_EQ(settings.login.ToUtf8(), c.login);
        EXPECT_EQ(settings.password.ToUtf8(), c.authentication ? "pw" : "");
    }
}
