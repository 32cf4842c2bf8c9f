/*
 * Checks two promises of the store session: requests over TLS go out only to a server whose
 * certificate is accepted, and keys and passwords do not show up in anything it writes. The TLS
 * tests run the same five requests with and without the extra authority and compare the results.
 * The secrets test uses recognizable marker texts as credentials, provokes successes and failures,
 * and then searches the captured output, the error texts and the files for them.
 */
#include "cloud/store/wqAwsSession.h"
#include "tests/cloud/store/storeTestSupport.h"

#include <QDirIterator>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// TLS with a certificate the test makes: trusted through the extra authorities of the installation,
// refused before any request without them.
class StoreTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(CwqMakeTestCertificate(s_dir->path().toStdString(), s_cert, s_key));
        s_standIn = std::make_unique<CwqStandIn>(kTestKeyId, kTestSecret, s_cert, s_key);
        ASSERT_TRUE(s_standIn->Started());
    }
    static void TearDownTestSuite() {
        s_standIn.reset();
        s_dir.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_standIn && s_standIn->Started()); }
    void TearDown() override { CwqSetStoreInstallation(CwqStoreInstallation()); }

    // Every kind of request once; true for each that succeeded.
    static std::vector<bool> RunAll(CwqAwsSession& session, const std::string& folder) {
        const std::string file = folder + "/tls.bin";
        CwqWriteFile(file, "over tls");
        CwqQueryResult result;
        // The elements of a braced list are evaluated from left to right, so the upload is done
        // before the download and the size request that need the object. The size is 8 because
        // "over tls" has eight characters.
        return {session.PutObject(file, "tls", nullptr, nullptr, false, true, false, 0, true, false) == 0,
                session.DownloadToFile("tls", CztString(folder + "/back.bin"), nullptr, false) == 0,
                session.GetObjectSize("tls") == 8, session.EnsureQueue(session.QueueUrl("tq"), "tq"),
                session.QueryWithAttributes(result, "", {}, 5, "D", nullptr)};
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::string s_cert;
    static inline std::string s_key;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
};

TEST_F(StoreTls, TrustedCertificateCarriesEveryRequest) {
    CwqStoreInstallation installation = CwqTestInstallation(s_standIn->Host());
    installation.loopbackTls = true;
    // The certificate the server presents is itself given as an authority, which is enough for the
    // check to pass.
    installation.extraCaFile = s_cert;
    CwqSetStoreInstallation(installation);
    CwqAwsSession session(1, kTestKeyId, kTestSecret, CztString(kTestBucket), CztString(), CztString());
    EXPECT_EQ(RunAll(session, s_dir->path().toStdString()), std::vector<bool>(5, true));
    EXPECT_EQ(CwqReadFile(s_dir->path().toStdString() + "/back.bin"), "over tls");
}

TEST_F(StoreTls, UntrustedCertificateFailsBeforeAnyRequest) {
    s_standIn->Reset();
    CwqStoreInstallation installation = CwqTestInstallation(s_standIn->Host());
    installation.loopbackTls = true;
    CwqSetStoreInstallation(installation);
    CwqAwsSession session(1, kTestKeyId, kTestSecret, CztString(kTestBucket), CztString(), CztString());
    EXPECT_EQ(RunAll(session, s_dir->path().toStdString()), std::vector<bool>(5, false));
    // The failures alone could also come from refused requests; the zero shows that the connection
    // ended before one was sent.
    EXPECT_EQ(s_standIn->TotalCount(), 0);
}

// Standard output and error of this process go to files while the object lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& folder) {
        // Text still in the buffers belongs to the time before the capture and would otherwise end
        // up in the files.
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {1, 2}) {
            m_saved[fd - 1] = dup(fd);
            m_paths[fd - 1] = folder + (fd == 1 ? "/stdout.txt" : "/stderr.txt");
            const int file = open(m_paths[fd - 1].c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            // After dup2 the number 1 or 2 refers to the file too, so the first descriptor can be
            // closed. The copy from dup keeps the old target for Restore.
            dup2(file, fd);
            close(file);
        }
    }
    ~CapturedOutput() { Restore(); }
    // Ends the capture before reading, because only the flush in Restore brings the last buffered
    // text into the files. Output after this call goes to the old targets again.
    std::string Text() {
        Restore();
        return CwqReadFile(m_paths[0]) + CwqReadFile(m_paths[1]);
    }

private:
    void Restore() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {1, 2}) {
            if (m_saved[fd - 1] >= 0) {
                dup2(m_saved[fd - 1], fd);
                close(m_saved[fd - 1]);
                // Marks the descriptor as put back, so the destructor does nothing more with it
                // after Text().
                m_saved[fd - 1] = -1;
            }
        }
    }
    int m_saved[2] = {-1, -1};
    std::string m_paths[2];
};

TEST(StoreSecrets, NeverWrittenOut) {
    const std::string keyId = "MARKERKEYID123456789";
    const std::string secret = "MARKERSECRETabcdefghijklmnopqrstuvwxyz01";
    const std::string proxyPassword = "MARKERPROXYPASSWORD";
    QTemporaryDir home;
    // The captured output lies outside the home folder, so the file search covers what was written
    // there and the output is checked separately.
    QTemporaryDir outside;
    ASSERT_TRUE(home.isValid() && outside.isValid());
    const std::string homePath = home.path().toStdString();
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Files placed by HOME or TMPDIR now land in the folder that is searched at the end.
    qputenv("HOME", home.path().toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());

    CwqStandIn standIn(keyId, secret);
    ASSERT_TRUE(standIn.Started());
    CwqSetStoreInstallation(CwqTestInstallation(standIn.Host()));
    standIn.Control("PUT", "/__control/object?path=/bucket/files/dummy_donotdelete.txt", "here");
    std::vector<std::string> errors;
    {
        CapturedOutput output(outside.path().toStdString());
        {
            CwqAwsSession session(1, keyId, secret, CztString(kTestBucket), CztString(), CztString("sq"));
            const std::string file = homePath + "/up.bin";
            CwqWriteFile(file, std::string(2000, 'u'));
            std::string error;
            session.PutObject(file, "s/up", &error, nullptr, true, false, true, 1, true, true);
            session.DownloadToFile("s/up", CztString(homePath + "/down.bin"), &error, true);
            session.SendQueueMessage("hello", "sq");
            CwqQueryResult result;
            session.QueryWithAttributes(result, "q", {"a"}, 3, "D", nullptr);
            // The stand-in as the proxy: it gets the credentials and answers.
            EXPECT_EQ(session.DiscoverProxy(3, CztString(standIn.Host()), CztString("user"),
                                            CztString(proxyPassword)),
                      0);
            // Failures of every kind, each writing its text out.
            standIn.SetFault("503");
            session.PutObject(file, "s/fail", &error, nullptr, false, true, false, 0, false, false);
            errors.push_back(error);
            session.DownloadToFile("s/up", CztString(homePath + "/fail.bin"), &error, false);
            errors.push_back(error);
            // Without the fault, the next session fails because of its wrong secret and not
            // because of the 503. The marker is still part of that secret, so a leak of the wrong
            // one is found as well.
            standIn.SetFault("none");
            CwqAwsSession wrong(1, keyId, secret + "x", CztString(kTestBucket), CztString(), CztString());
            wrong.DownloadToFile("s/up", CztString(homePath + "/wrong.bin"), &error, false);
            errors.push_back(error);
            wrong.DiscoverProxy(3, CztString("127.0.0.1:1"), CztString("user"), CztString(proxyPassword));
            wrong.GetObjectSize("s/up");
        }
        // The sessions are destroyed by now, so what they write while closing is included.
        // Restoring the output first also lets failures of the checks below reach the real output.
        const std::string text = output.Text();
        // Without this check an empty capture would pass the search for the markers.
        EXPECT_NE(text.find("s/fail"), std::string::npos); // something was written, naming the key
        for (const std::string& marker : {keyId, secret, proxyPassword}) {
            EXPECT_EQ(text.find(marker), std::string::npos) << marker;
            for (const std::string& error : errors) {
                EXPECT_EQ(error.find(marker), std::string::npos) << error;
            }
            QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const std::string path = files.next().toStdString();
                EXPECT_EQ(CwqReadFile(path).find(marker), std::string::npos) << path;
            }
        }
    }
    // Makes sure the search above had all three error texts to look at.
    EXPECT_EQ(errors.size(), 3u);
    qputenv("HOME", oldHome);
    qputenv("TMPDIR", oldTmp);
    CwqSetStoreInstallation(CwqStoreInstallation());
}

} // namespace
