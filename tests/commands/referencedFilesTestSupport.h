#pragma once

#include "commands/dvReferencedFiles.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The editor as the referenced files see it: a given bridge (none by default) and a count of the
// connection tests run.
class FakeCloudHost : public CdvCloudHost_Itf {
public:
    jsinterop* WebBridge() override { return bridge; }
    void RunConnectionTest(CwqAwsSession& /*session*/) override { ++connectionTests; }

    jsinterop* bridge = nullptr;
    int connectionTests = 0;
};

inline void WriteTestFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(ZtTestWrite(CztString(path), bytes)) << path;
}
inline std::string ReadTestFile(const std::string& path) {
    return ZtTestRead(CztString(path)).value_or("<missing>");
}
inline std::set<std::string> FolderEntries(const std::string& folder) {
    return ZtTestEntries(CztString(folder));
}
