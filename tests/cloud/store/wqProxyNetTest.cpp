#include "cloud/store/wqAwsSession.h"
#include "tests/cloud/store/storeTestSupport.h"

#include <cstdlib>
#include <optional>

namespace {

// Sets an environment variable for the scope of a test and puts the old value back.
class ScopedEnv {
public:
    // The name is kept as a bare pointer and used again by the destructor, so it has to outlive
    // the object, as string literals do. The value may be a temporary, since setenv copies it. A
    // null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        // The old value is already copied at this point; changing the variable can invalidate the
        // pointer that getenv returned.
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    // Without a value when the variable did not exist before. That differs from a variable holding
    // an empty text: the first is removed again, the second is set again.
    std::optional<std::string> m_old;
};

// The stand-in, tinyproxy with BasicAuth and microsocks, all on loopback, for the whole fixture.
class StoreProxy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_standIn = std::make_unique<CwqStandIn>(kTestKeyId, kTestSecret);
        ASSERT_TRUE(s_standIn->Started());
        s_standIn->Control("PUT", "/__control/object?path=/bucket/files/dummy_donotdelete.txt", "here");

        const std::string folder = s_dir->path().toStdString();
        s_httpPort = CwqFreeLoopbackPort();
        // With FilterDefaultDeny on, tinyproxy reads these patterns as the hosts it lets through,
        // not as the ones it blocks. The anchors and escaped dots keep longer or similar names
        // from matching.
        CwqWriteFile(folder + "/filter", "^127\\.0\\.0\\.1$\n^localhost$\n");
        // Only the stand-in is reachable through the proxy.
        CwqWriteFile(folder + "/tinyproxy.conf", "Port " + std::to_string(s_httpPort) +
                                                     "\nListen 127.0.0.1\nTimeout 10\nMaxClients 20\n"
                                                     "Allow 127.0.0.1\nBasicAuth user pass\nFilter \"" +
                                                     folder +
                                                     "/filter\"\nFilterDefaultDeny Yes\nLogLevel Critical\n");
        // The -d switch keeps tinyproxy in the foreground, so the process object holds the proxy
        // itself and not a parent that has already exited.
        s_tinyproxy = std::make_unique<CwqTestProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", folder + "/tinyproxy.conf"}, std::string(),
            true);
        s_socksPort = CwqFreeLoopbackPort();
        s_microsocks = std::make_unique<CwqTestProcess>(
            std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(s_socksPort)},
            std::string(), true);
        // Both proxies open their ports in their own time after the start, so no test may run
        // before the ports answer.
        ASSERT_TRUE(CwqWaitForPort(s_httpPort, 10000));
        ASSERT_TRUE(CwqWaitForPort(s_socksPort, 10000));
        s_deadPort = s_refusing.Port();
    }
    // Users go before what they use: the proxies stop before the server they forward to, and the
    // folder goes last because it holds tinyproxy's configuration and filter.
    static void TearDownTestSuite() {
        s_microsocks.reset();
        s_tinyproxy.reset();
        s_standIn.reset();
        s_dir.reset();
    }
    void SetUp() override {
        // A failed assertion in the suite setup leaves that function early, so the pointer may
        // still be null here and is checked before it is used.
        ASSERT_TRUE(s_standIn && s_standIn->Started());
        s_standIn->Reset();
        // The installation is shared by the whole process. It is set before a test makes its
        // session and put back to the default in TearDown.
        CwqSetStoreInstallation(CwqTestInstallation(s_standIn->Host()));
    }
    void TearDown() override { CwqSetStoreInstallation(CwqStoreInstallation()); }

    static std::unique_ptr<CwqAwsSession> MakeSession() {
        return std::make_unique<CwqAwsSession>(1, kTestKeyId, kTestSecret, CztString(kTestBucket),
                                               CztString(), CztString());
    }
    static CztString Loopback(int port) { return CztString("127.0.0.1:" + std::to_string(port)); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
    static inline std::unique_ptr<CwqTestProcess> s_tinyproxy;
    static inline std::unique_ptr<CwqTestProcess> s_microsocks;
    static inline int s_httpPort = 0;
    static inline int s_socksPort = 0;
    static inline CwqRefusingPort s_refusing;
    static inline int s_deadPort = 0;
};

TEST_F(StoreProxy, GivenProxies) {
    auto session = MakeSession();
    struct Case {
        int mode;
        int port;
        const char* login;
        const char* password;
        int result;
        int reads; // requests that reached the stand-in
    };
    const int http = s_httpPort;
    const int socks = s_socksPort;
    const int dead = s_deadPort;
    // tinyproxy answers wrong credentials with 401, which is a plain failure, not a demand for them.
    for (const Case& c : {Case{3, http, "", "", 2, 0}, Case{3, http, "user", "wrong", 1, 0},
                          Case{3, http, "user", "pass", 0, 1}, Case{5, socks, "", "", 0, 1},
                          Case{5, dead, "", "", 1, 0}, Case{3, dead, "user", "pass", 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.port) + " " + c.login + " " +
                     c.password);
        // Starts the count at zero for each case, so that c.reads is the number for this call
        // alone.
        s_standIn->Reset();
        EXPECT_EQ(session->DiscoverProxy(c.mode, Loopback(c.port), CztString(c.login), CztString(c.password)),
                  c.result);
        EXPECT_EQ(s_standIn->Count("get"), c.reads);
    }
    // An empty login installs the proxy without credentials.
    session->DiscoverProxy(3, Loopback(http), CztString(""), CztString("pass"));
    // The proxy is kept as host and port without a scheme. The password "pass" is dropped together
    // with the empty login.
    EXPECT_EQ(session->StoragePool()->Proxy().proxy, "127.0.0.1:" + std::to_string(http));
    EXPECT_EQ(session->StoragePool()->Proxy().password, "");
}

TEST_F(StoreProxy, ModeZeroSendsNothingAndKeepsTheProxy) {
    auto session = MakeSession();
    // The discovery fails with 1 but still leaves its proxy installed. The rest of the test relies
    // on that: the dead port is what the pools must go on showing.
    EXPECT_EQ(session->DiscoverProxy(5, Loopback(s_deadPort), CztString(), CztString()), 1);
    s_standIn->Reset();
    for (int mode : {0, 6, -1}) {
        EXPECT_EQ(session->DiscoverProxy(mode, Loopback(s_httpPort), CztString(), CztString()), 0);
    }
    // A result of 0 from these modes says nothing about the proxy being reachable, since no
    // request was made to find out.
    EXPECT_EQ(s_standIn->TotalCount(), 0);
    for (CwqAwsConnectionPool* pool :
         {session->StoragePool(), session->QueuePool(), session->DatabasePool()}) {
        EXPECT_EQ(pool->Proxy().socks, 5);
        EXPECT_EQ(pool->Proxy().proxy, "127.0.0.1:" + std::to_string(s_deadPort));
    }
    // The proxy in use shows on the next request: it fails through the dead one.
    EXPECT_EQ(session->GetObjectSize("files/dummy_donotdelete.txt"), -1);
}

TEST_F(StoreProxy, AutomaticFromTheSystemAndFromScripts) {
    // libproxy reads the variables; a script given by address replaces what they say.
    const std::string tiny = "127.0.0.1:" + std::to_string(s_httpPort);
    // Everything here runs on loopback, so an exception for it inherited from the environment
    // would send the requests direct and hide the proxy's demand for credentials.
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    {
        ScopedEnv proxyVariable("http_proxy", ("http://" + tiny).c_str());
        auto session = MakeSession();
        EXPECT_EQ(session->DiscoverProxy(1, CztString(), CztString(), CztString()), 2);
        EXPECT_EQ(session->DiscoverProxy(2, CztString(), CztString("user"), CztString("pass")), 0);
    }
    // The variable now points to the dead port, so an answer of 2 or 0 below can only come through
    // the proxy that the script names.
    ScopedEnv proxyVariable("http_proxy", ("http://127.0.0.1:" + std::to_string(s_deadPort)).c_str());
    s_standIn->Control("PUT", "/__control/pac",
                       "function FindProxyForURL(url, host) { return 'PROXY " + tiny + "; DIRECT'; }");
    const CztString script("http://" + s_standIn->Host() + "/__pac");
    auto session = MakeSession();
    EXPECT_EQ(session->DiscoverProxy(1, script, CztString(), CztString()), 2);
    // The proxy is installed even though the result was 2, and from "PROXY ...; DIRECT" the first
    // entry was taken.
    EXPECT_EQ(session->StoragePool()->Proxy().proxy, tiny);
    EXPECT_EQ(session->DiscoverProxy(1, script, CztString("user"), CztString("pass")), 0);
}

TEST_F(StoreProxy, BypassSkipsOnlyThePoolItNames) {
    CwqStoreInstallation installation = CwqTestInstallation(s_standIn->Host());
    // The same server gets a second name for storage alone, which lets no_proxy single out one
    // pool.
    installation.storageHost = "localhost:" + std::to_string(s_standIn->Port());
    CwqSetStoreInstallation(installation);
    const std::string tiny = "127.0.0.1:" + std::to_string(s_httpPort);
    ScopedEnv proxyVariable("http_proxy", ("http://127.0.0.1:" + std::to_string(s_deadPort)).c_str());
    ScopedEnv noProxy("no_proxy", "localhost");
    s_standIn->Control("PUT", "/__control/pac",
                       "function FindProxyForURL(url, host) { return 'PROXY " + tiny + "'; }");
    auto session = MakeSession();
    // The storage pool goes direct, so the test read needs no credentials.
    EXPECT_EQ(session->DiscoverProxy(1, CztString("http://" + s_standIn->Host() + "/__pac"), CztString(),
                                     CztString()),
              0);
    // An empty proxy means a direct connection. The script names tinyproxy for every host, so the
    // exception in no_proxy has won over the script here, while the other two pools follow the
    // script.
    EXPECT_EQ(session->StoragePool()->Proxy().proxy, "");
    EXPECT_EQ(session->QueuePool()->Proxy().proxy, tiny);
    EXPECT_EQ(session->DatabasePool()->Proxy().proxy, tiny);
}

} // namespace
