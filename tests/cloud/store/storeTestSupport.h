#pragma once

#include "cloud/store/wqAwsKit.h"
#include "tests/support/storeStandin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

inline constexpr const char* kTestKeyId = "TESTKEYID0000000000A";
inline constexpr const char* kTestSecret = "test-secret-0000000000000000000000000000";
inline constexpr const char* kTestBucket = "bucket";

// Small caps and no pauses for the tests; the fault tests shorten the stall time to a second.
inline CwqStoreInstallation CwqTestInstallation(const std::string& host) {
    CwqStoreInstallation installation;
    installation.queueHost = host;
    installation.databaseHost = host;
    installation.storageHost = host;
    installation.connectTimeoutMs = 2000;
    installation.lowSpeedSeconds = 30;
    installation.maxReplyBytes = 1 << 20;
    // 2 << 20 is 2,097,152 bytes, ample for the 70,003-byte body the session tests download; their
    // 2.1 GB object is only uploaded and sized.
    installation.maxDownloadBytes = 2 << 20;
    installation.retryPauseMs = 1;
    return installation;
}

inline std::string CwqReadFile(const std::string& path) {
    // A file that cannot be opened reads as "", the same as an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void CwqWriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names of the entries of a folder, for "nothing left behind".
inline std::set<std::string> CwqFolderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// One stand-in for the tests of a fixture, started before the first and stopped after the last.
class StandInSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_standIn = std::make_unique<CwqStandIn>(kTestKeyId, kTestSecret);
        ASSERT_TRUE(s_standIn->Started());
    }
    static void TearDownTestSuite() { s_standIn.reset(); }

    void SetUp() override {
        // A fatal failure here skips the test body, so StandIn() is not dereferenced when the
        // start failed.
        ASSERT_TRUE(s_standIn && s_standIn->Started());
        ASSERT_TRUE(m_dir.isValid());
        // Reset clears request counts and faults but keeps stored objects, so tests of one suite
        // see each other's keys.
        s_standIn->Reset();
        CwqSetStoreInstallation(CwqTestInstallation(s_standIn->Host()));
    }
    void TearDown() override { CwqSetStoreInstallation(CwqStoreInstallation()); }

    std::string Path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    CwqStandIn& StandIn() { return *s_standIn; }

    QTemporaryDir m_dir;
    static inline std::unique_ptr<CwqStandIn> s_standIn;
};
