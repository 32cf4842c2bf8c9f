/*
 * Checks the texture cache's budget arithmetic, its flush and the starting values of a shared
 * texture record. The flush tests hand the cache a port that logs the names it is asked about and
 * told to release, so both the calls and their order can be compared.
 */
#include "foundation/ztTextureCache.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Knows a set of live textures; records every call.
class FakePort : public CztTexturePort_Itf {
public:
    bool IsTexture(std::uint32_t name) override {
        asked.push_back(name);
        return live.count(name) != 0;
    }
    bool ReleaseTexture(std::uint32_t name) override {
        released.push_back(name);
        // A name leaves the live set when it is released, so a second release of it would answer
        // false.
        return live.erase(name) != 0;
    }
    std::set<std::uint32_t> live;
    std::vector<std::uint32_t> asked;
    std::vector<std::uint32_t> released;
};

TEST(TextureCache, BudgetInMegabytesHoldsBeyond32Bits) {
    CztTextureCache cache;
    EXPECT_EQ(cache.GetBudget(), 1073741824);
    EXPECT_EQ(cache.GetUsed(), 0);
    EXPECT_EQ(cache.GetPort(), nullptr);
    cache.SetBudget(256);
    EXPECT_EQ(cache.GetBudget(), 268435456);
    cache.SetBudget(2048);
    // 2048 * 1048576 is 2^31, one more than a signed 32-bit integer holds; 8192 megabytes give
    // 2^33, too much for an unsigned one as well.
    EXPECT_EQ(cache.GetBudget(), 2147483648LL);
    cache.SetBudget(8192);
    EXPECT_EQ(cache.GetBudget(), 8589934592LL);
}

TEST(TextureCache, FlushReleasesEveryLiveTextureInKeyOrder) {
    FakePort port;
    port.live = {11, 12, 14};
    CztTextureCache cache;
    cache.SetPort(&port);
    CztTextureCacheEntry a{14}, b{12}, c{13}, d{11};
    // The expected order follows the keys, not this list: key 1 holds 11 and key 4 holds 14. The
    // entries are locals, so the cache must not delete them.
    cache.GetEntries() = {{4, &a}, {2, &b}, {3, &c}, {1, &d}};
    cache.SetUsed(5000);

    EXPECT_TRUE(cache.Flush());
    EXPECT_EQ(port.asked, (std::vector<std::uint32_t>{11, 12, 13, 14}));
    EXPECT_EQ(port.released, (std::vector<std::uint32_t>{11, 12, 14})); // 13 is no texture
    EXPECT_TRUE(port.live.empty());
    EXPECT_TRUE(cache.GetEntries().empty());
    EXPECT_EQ(cache.GetUsed(), 0);
}

TEST(TextureCache, FlushOfAnEmptyCacheCallsNothing) {
    FakePort port;
    CztTextureCache cache;
    cache.SetPort(&port);
    EXPECT_TRUE(cache.Flush());
    EXPECT_TRUE(port.asked.empty());
    // Without a port the entries are forgotten all the same.
    CztTextureCache unported;
    CztTextureCacheEntry e{7};
    unported.GetEntries()[1] = &e;
    EXPECT_TRUE(unported.Flush());
    EXPECT_TRUE(unported.GetEntries().empty());
}

TEST(TextureCache, SharedTextureRecordStartsEmpty) {
    const CztTextureRecord r;
    EXPECT_EQ(r.refCount, 0);
    EXPECT_TRUE(r.file.IsEmpty());
    EXPECT_EQ(r.textureName, 0u);
    EXPECT_EQ(r.sScale, 0.0);
    EXPECT_EQ(r.image, nullptr);
    EXPECT_EQ(r.wrapMode, -1);
    EXPECT_EQ(r.filter, -1);
    EXPECT_EQ(r.environmentMode, -1);
    EXPECT_EQ(r.byteCount, 0);
}

} // namespace
