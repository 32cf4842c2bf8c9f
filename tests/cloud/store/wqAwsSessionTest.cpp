#include "cloud/store/wqAwsSession.h"
#include "tests/cloud/store/storeTestSupport.h"

#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace {

class StoreSession : public StandInSuite {
protected:
    std::unique_ptr<CwqAwsSession> MakeSession(const char* queue = "") {
        return std::make_unique<CwqAwsSession>(1, kTestKeyId, kTestSecret, CztString(kTestBucket),
                                               CztString(), CztString(queue));
    }
    void Store(const std::string& key, const std::string& bytes) {
        StandIn().Control("PUT", "/__control/object?path=/" + std::string(kTestBucket) + "/" + key, bytes);
    }
    // The stored bytes, read back through a second path (the control object store has no reader, so
    // through the session under test's own reader would prove nothing): the stand-in's GET.
    std::string Stored(CwqAwsSession& session, const std::string& key) {
        const std::string out = Path("readback");
        EXPECT_EQ(session.DownloadToFile(key, CztString(out), nullptr, false), 0) << key;
        return CwqReadFile(out);
    }
};

TEST_F(StoreSession, PutVerifiesWithRetries) {
    auto session = MakeSession();
    const std::string file = Path("a.bin");
    CwqWriteFile(file, std::string(1000, 'a'));

    // Without verify: one write whatever the retries say.
    EXPECT_EQ(session->PutObject(file, "k/a", nullptr, nullptr, false, true, false, 3, false, false), 0);
    EXPECT_EQ(StandIn().Count("put"), 1);
    EXPECT_EQ(StandIn().Count("list"), 0);

    // With verify and a store that lists the object with size 0: retries + 1 writes, two lookups each.
    StandIn().Reset();
    StandIn().SetFault("size0", "list");
    EXPECT_EQ(session->PutObject(file, "k/a", nullptr, nullptr, false, true, false, 3, true, false), 1);
    EXPECT_EQ(StandIn().Count("put"), 4);
    EXPECT_EQ(StandIn().Count("list"), 8);

    // Verified at once: one write, one lookup, and the record completed with the size and the key.
    StandIn().Reset();
    CwqFileRecord record;
    EXPECT_EQ(session->PutObject(file, "k/a", nullptr, &record, false, true, false, 3, true, false), 0);
    EXPECT_EQ(StandIn().Count("put"), 1);
    EXPECT_EQ(StandIn().Count("list"), 1);
    EXPECT_EQ(record.fileSize, 1000);
    EXPECT_EQ(record.key, "k/a");

    // An empty local file still verifies, after the pauses a size of 0 costs.
    StandIn().Reset();
    CwqWriteFile(Path("empty"), "");
    EXPECT_EQ(
        session->PutObject(Path("empty"), "k/empty", nullptr, nullptr, false, true, false, 0, true, false),
        0);
    EXPECT_EQ(StandIn().Count("put"), 1);
    EXPECT_EQ(StandIn().Count("list"), 2);

    // The default pause is 5 s; the tests inject 1 ms.
    EXPECT_EQ(CwqStoreInstallation().retryPauseMs, 5000);
}

TEST_F(StoreSession, PutSendsTheAskedForForm) {
    auto session = MakeSession();
    const std::string file = Path("t.txt");
    const std::string text(5000, 'z');
    CwqWriteFile(file, text);

    struct Case {
        bool compress, binary, reduced, encrypted;
        const char* type;
    };
    for (const Case& c : {Case{false, false, false, false, "text/plain"},
                          Case{false, true, true, true, "application/octet-stream"},
                          Case{true, false, false, true, "application/octet-stream"}}) {
        StandIn().Reset();
        CwqFileRecord record;
        ASSERT_EQ(session->PutObject(file, "form", nullptr, &record, c.compress, c.binary, c.reduced, 0, true,
                                     c.encrypted),
                  0);
        const QJsonArray puts = StandIn().Requests("put");
        ASSERT_EQ(puts.size(), 1);
        const QJsonObject headers = puts[0].toObject().value("headers").toObject();
        EXPECT_EQ(headers.value("content-type").toString().toStdString(), c.type);
        EXPECT_EQ(headers.contains("x-amz-storage-class"), c.reduced);
        EXPECT_EQ(headers.contains("x-amz-server-side-encryption"), c.encrypted);
        if (c.reduced) {
            EXPECT_EQ(headers.value("x-amz-storage-class").toString(), "REDUCED_REDUNDANCY");
        }
        if (c.encrypted) {
            EXPECT_EQ(headers.value("x-amz-server-side-encryption").toString(), "AES256");
        }
        const std::string stored = Stored(*session, "form");
        if (c.compress) {
            // gzip data, and the size compared and recorded is the compressed one.
            ASSERT_GE(stored.size(), 2u);
            EXPECT_EQ(stored.substr(0, 2), "\x1f\x8b");
            EXPECT_LT(stored.size(), text.size());
            EXPECT_EQ(record.fileSize, static_cast<std::int64_t>(stored.size()));
        } else {
            EXPECT_EQ(stored, text);
            EXPECT_EQ(record.fileSize, 5000);
        }
    }

    // An empty key stores the object under the path of the file sent.
    StandIn().Reset();
    EXPECT_EQ(session->PutObject(file, "", nullptr, nullptr, false, true, false, 0, true, false), 0);
    EXPECT_EQ(StandIn().Requests("put")[0].toObject().value("key").toString().toStdString(), file);
    EXPECT_EQ(session->GetObjectSize(file), 5000);

    // A file that is not there: 4 and no request.
    StandIn().Reset();
    EXPECT_EQ(session->PutObject(Path("missing"), "m", nullptr, nullptr, false, true, false, 0, true, false),
              4);
    EXPECT_EQ(StandIn().TotalCount(), 0);
}

TEST_F(StoreSession, SparseFileKeepsItsSixtyFourBitSize) {
    auto session = MakeSession();
    const std::string file = Path("sparse.bin");
    const std::int64_t size = 2'100'000'000LL + 7;
    {
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    CwqFileRecord record;
    EXPECT_EQ(session->PutObject(file, "big", nullptr, &record, false, true, false, 0, true, false), 0);
    EXPECT_EQ(record.fileSize, size);
    EXPECT_EQ(session->GetObjectSize("big"), size);
}

TEST_F(StoreSession, DownloadsWholeBodiesOnly) {
    auto session = MakeSession();
    const std::string bytes = std::string(70000, 'q') + "end";
    Store("d/plain", bytes);

    // Into missing folders; the target is replaced as a whole.
    const std::string target = Path("deep/er/out.bin");
    EXPECT_EQ(session->DownloadToFile("d/plain", CztString(target), nullptr, false), 0);
    EXPECT_EQ(CwqReadFile(target), bytes);

    // Gunzip: what was stored compressed comes back expanded.
    const std::string source = Path("g.txt");
    CwqWriteFile(source, bytes);
    ASSERT_EQ(session->PutObject(source, "d/gz", nullptr, nullptr, true, true, false, 0, false, false), 0);
    EXPECT_EQ(session->DownloadToFile("d/gz", CztString(Path("g.out")), nullptr, true), 0);
    EXPECT_EQ(CwqReadFile(Path("g.out")), bytes);

    // An empty local path reads the object and writes nothing.
    StandIn().Reset();
    const std::set<std::string> before = CwqFolderEntries(m_dir.path().toStdString());
    EXPECT_EQ(session->DownloadToFile("d/plain", CztString(), nullptr, false), 0);
    EXPECT_EQ(StandIn().Count("get"), 1);
    EXPECT_EQ(CwqFolderEntries(m_dir.path().toStdString()), before);

    // A missing object fails and leaves the old target as it was; the error names key and status.
    std::string error;
    EXPECT_EQ(session->DownloadToFile("d/none", CztString(target), &error, false), 1);
    EXPECT_EQ(CwqReadFile(target), bytes);
    EXPECT_NE(error.find("d/none"), std::string::npos);
    EXPECT_NE(error.find("404"), std::string::npos);

    // A target that cannot be written: 4.
    EXPECT_EQ(session->DownloadToFile("d/plain", CztString("/proc/forbidden/x"), nullptr, false), 4);
}

TEST_F(StoreSession, SizeExistsAndDelete) {
    auto session = MakeSession();
    Store("img/ab", "12345");
    Store("img/abc", "1234567");
    EXPECT_EQ(session->GetObjectSize("img/ab"), 5); // not its longer neighbour
    EXPECT_EQ(session->GetObjectSize("img/a"), -1);

    // The store is asked: one lookup each.
    StandIn().Reset();
    EXPECT_TRUE(session->ObjectExists("img/abc", 0));
    EXPECT_FALSE(session->ObjectExists("img/never", 0));
    EXPECT_EQ(StandIn().Count("list"), 2);

    EXPECT_TRUE(session->DeleteObject("img/abc"));
    EXPECT_EQ(session->GetObjectSize("img/abc"), -1);
    StandIn().Reset();
    EXPECT_TRUE(session->DeleteObject(""));
    EXPECT_EQ(StandIn().TotalCount(), 0);
}

TEST_F(StoreSession, QueuesAreMadeAndPostedTo) {
    // A missing queue is created; a queue that exists is not made again.
    auto session = MakeSession("work-q");
    EXPECT_EQ(StandIn().Count("listqueues"), 1);
    EXPECT_EQ(StandIn().Count("createqueue"), 1);
    auto again = MakeSession("work-q");
    EXPECT_EQ(StandIn().Count("createqueue"), 1);
    EXPECT_EQ(session->QueueUrl("x"), "http://" + StandIn().Host() + "/x");

    StandIn().Reset();
    EXPECT_TRUE(session->SendQueueMessage("STITCH a  b 3,2,1", ""));
    EXPECT_TRUE(session->SendQueueMessage("to none", "none"));
    const QJsonArray sends = StandIn().Requests("send");
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].toObject().value("path").toString(), "/work-q");
    EXPECT_EQ(sends[0].toObject().value("params").toObject().value("MessageBody").toString(),
              "STITCH a  b 3,2,1");
    // Posting to a queue that does not exist fails.
    EXPECT_FALSE(session->SendQueueMessage("m", "absent-q"));
}

TEST_F(StoreSession, QueryPagesAndDeletes) {
    auto session = MakeSession();
    StandIn().Control("POST", "/__control/seed?domain=D&count=320");

    CwqQueryResult result;
    std::string token;
    ASSERT_TRUE(session->QueryWithAttributes(result, "select", {"name"}, 300, "D", &token));
    EXPECT_EQ(result.size(), 300u);
    const QJsonArray queries = StandIn().Requests("query");
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries[0].toObject().value("params").toObject().value("MaxNumberOfItems").toString(), "250");
    EXPECT_EQ(queries[1].toObject().value("params").toObject().value("MaxNumberOfItems").toString(), "50");
    EXPECT_EQ(token, "300");
    EXPECT_EQ(result["item00001"]["name"], "n1");
    EXPECT_EQ(result["item00001"].count("key"), 0u);

    // Below 0: every page until the token runs out.
    result.clear();
    ASSERT_TRUE(session->QueryWithAttributes(result, "", {}, -1, "D", nullptr));
    EXPECT_EQ(result.size(), 320u);

    EXPECT_TRUE(session->DeleteAttributes("item00000", {{"name", "", true}}, "D"));
    result.clear();
    ASSERT_TRUE(session->QueryWithAttributes(result, "", {}, -1, "D", nullptr));
    EXPECT_EQ(result.size(), 319u);
}

TEST_F(StoreSession, InertOperationsAndSessionsWithoutKeys) {
    auto session = MakeSession();
    std::string value = "old";
    std::map<std::string, std::string> values{{"a", "1"}};
    CwqQueryResult result{{"i", {{"a", "1"}}}};
    CwqFileRecord record;
    record.projectId = "p";
    EXPECT_TRUE(session->PutAttributes("i", {{"a", "b", true}}, "D", true, true));
    EXPECT_TRUE(session->IgnoreString("i", "a", "b", true, "D"));
    EXPECT_TRUE(session->Query(result, "q", true, "D", 5));
    EXPECT_TRUE(session->IgnoreString2("i", "a", values, "D"));
    EXPECT_TRUE(session->GetAttribute("i", "a", value, "D"));
    EXPECT_TRUE(session->PutFileRecord(&record));
    EXPECT_TRUE(session->PutFileRecord(nullptr));
    EXPECT_EQ(value, "");
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(StandIn().TotalCount(), 0);

    // Without keys there are no pools: every operation gives its failure result and sends nothing.
    CwqAwsSession keyless(1, "", kTestSecret, CztString(kTestBucket), CztString(), CztString("q"));
    CwqWriteFile(Path("f"), "x");
    EXPECT_EQ(keyless.PutObject(Path("f"), "k", nullptr, nullptr, false, true, false, 0, false, false), 1);
    EXPECT_EQ(keyless.DownloadToFile("k", CztString(Path("o")), nullptr, false), 1);
    EXPECT_EQ(keyless.GetObjectSize("k"), -1);
    EXPECT_FALSE(keyless.ObjectExists("k", 0));
    EXPECT_FALSE(keyless.DeleteObject("k"));
    EXPECT_FALSE(keyless.EnsureQueue(keyless.QueueUrl("q"), "q"));
    EXPECT_FALSE(keyless.SendQueueMessage("m", "q"));
    EXPECT_FALSE(keyless.QueryWithAttributes(result, "", {}, 1, "D", nullptr));
    EXPECT_FALSE(keyless.DeleteAttributes("i", {}, "D"));
    EXPECT_EQ(keyless.DiscoverProxy(3, CztString("127.0.0.1:1"), CztString(), CztString()), 1);
    EXPECT_EQ(StandIn().TotalCount(), 0);

    // A wrong secret is refused by the service.
    CwqAwsSession wrong(1, kTestKeyId, "not-the-secret", CztString(kTestBucket), CztString(), CztString());
    EXPECT_EQ(wrong.GetObjectSize("k"), -1);
    EXPECT_EQ(wrong.PutObject(Path("f"), "k", nullptr, nullptr, false, true, false, 0, false, false), 1);
}

// Every fault of the service, on every kind of request: the failure result, no more than retries + 1
// attempts, no hang, the target untouched and nothing left behind.
TEST_F(StoreSession, FaultsFailCleanly) {
    CwqStoreInstallation installation = CwqTestInstallation(StandIn().Host());
    installation.lowSpeedSeconds = 1;
    CwqSetStoreInstallation(installation);
    auto session = MakeSession();
    const std::string local = Path("local.bin");
    const std::string original(3000, 'L');
    CwqWriteFile(local, original);
    Store("obj", std::string(3000, 'S'));
    StandIn().Control("POST", "/__control/seed?domain=D&count=3");
    const std::string target = Path("target.bin");
    const std::string kept = "the old target";

    struct Operation {
        const char* name;
        const char* op; // the stand-in's name of its requests
        int allowed;    // retries + 1
    };
    const int retries = 2;
    for (const char* fault : {"refuse", "hang", "503", "truncated", "oversized"}) {
        for (const Operation& o :
             {Operation{"put", "put", retries + 1}, Operation{"get", "get", 1}, Operation{"size", "list", 1},
              Operation{"queue list", "listqueues", 1}, Operation{"query", "query", 1}}) {
            SCOPED_TRACE(std::string(fault) + " on " + o.name);
            StandIn().Reset();
            StandIn().SetFault(fault, o.op);
            CwqWriteFile(target, kept);
            const std::set<std::string> before = CwqFolderEntries(m_dir.path().toStdString());
            const auto start = std::chrono::steady_clock::now();
            if (o.name == std::string("put")) {
                EXPECT_EQ(session->PutObject(local, "obj2", nullptr, nullptr, false, true, false, retries,
                                             true, false),
                          1);
            } else if (o.name == std::string("get")) {
                EXPECT_EQ(session->DownloadToFile("obj", CztString(target), nullptr, false), 1);
            } else if (o.name == std::string("size")) {
                EXPECT_EQ(session->GetObjectSize("obj"), -1);
            } else if (o.name == std::string("queue list")) {
                EXPECT_FALSE(session->EnsureQueue(session->QueueUrl("fq"), "fq"));
            } else {
                CwqQueryResult result;
                EXPECT_FALSE(session->QueryWithAttributes(result, "", {}, 10, "D", nullptr));
            }
            // A guard against hanging for good, far above the one-second stall time.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
            StandIn().SetFault("none");
            EXPECT_GE(StandIn().Count(o.op), 1);
            EXPECT_LE(StandIn().Count(o.op), o.allowed);
            EXPECT_EQ(CwqReadFile(target), kept);
            EXPECT_EQ(CwqReadFile(local), original);
            EXPECT_EQ(CwqFolderEntries(m_dir.path().toStdString()), before);
        }
    }
}

} // namespace
