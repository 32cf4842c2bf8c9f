#include "cloud/store/wqAwsSession.h"
#include "tests/cloud/store/storeTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class StoreThreads : public StandInSuite {};

// Eight threads put and get through one session while the proxy settings of its pools change under
// them; every object comes back as it was stored.
TEST_F(StoreThreads, ShareOneSession) {
    CwqAwsSession session(1, kTestKeyId, kTestSecret, CztString(kTestBucket), CztString(), CztString());
    StandIn().Control("PUT", "/__control/object?path=/bucket/files/dummy_donotdelete.txt", "here");
    constexpr int kThreads = 8;
    constexpr int kRounds = 4;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string name = "t" + std::to_string(t) + "r" + std::to_string(round);
                const std::string bytes(20000 + t * 1000 + round, static_cast<char>('a' + t));
                CwqWriteFile(Path(name), bytes);
                if (session.PutObject(Path(name), "th/" + name, nullptr, nullptr, false, true, false, 1, true,
                                      false) != 0 ||
                    session.DownloadToFile("th/" + name, CztString(Path(name + ".back")), nullptr, false) !=
                        0 ||
                    CwqReadFile(Path(name + ".back")) != bytes) {
                    ++failures;
                }
            }
        });
    }
    // Mode 3 with an empty proxy: the pools drop their idle connections and keep going without proxy.
    std::thread changer([&] {
        while (!done.load()) {
            if (session.DiscoverProxy(3, CztString(), CztString(), CztString()) != 0) {
                ++failures;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    done = true;
    changer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StandIn().Count("put"), kThreads * kRounds);
}

} // namespace
