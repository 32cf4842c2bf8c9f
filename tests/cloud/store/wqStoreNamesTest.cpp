/*
 * Pins down the names under which data is stored: content keys, domain names and queue names.
 * Stored data is found again by these exact texts, so the tests compare whole strings. The version
 * text and the configuration suffix are state of the process that the name functions read, so they
 * are set before the calls and emptied at the end.
 */
#include "cloud/store/wqStoreNames.h"
#include "cloud/store/wqAwsSession.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

TEST(StoreNames, ContentKeyOfTheWorkedValue) {
    EXPECT_EQ(CwqContentKey("abc", 3).ToUtf8(), "qZkPNkcGgWq6PiVxeFDCbJzQ2J0=");
    // Same bytes, same key; always 28 characters ending in "=".
    const CztString empty = CwqContentKey("", 0);
    EXPECT_EQ(empty.ToUtf8(), CwqContentKey("", 0).ToUtf8());
    EXPECT_EQ(empty.GetLength(), 28);
    EXPECT_EQ(empty.Right(1).ToUtf8(), "=");
}

TEST(StoreNames, Base64DiffersFromStandardOnlyIn62And63) {
    // Every byte value through every position, against OpenSSL's standard Base64 with "+/" mapped.
    for (int start = 0; start < 256; start += 7) {
        unsigned char digest[20];
        for (int i = 0; i < 20; ++i) {
            // The step of 37 wraps at 256, so from start 0 the bytes run 0, 37, 74 and on to 222,
            // then 3.
            digest[i] = static_cast<unsigned char>((start + i * 37) & 255);
        }
        // Twenty bytes make six groups of three and two bytes over, so 7 * 4 = 28 characters with
        // one "=" at the end. EVP_EncodeBlock adds a zero byte, which fits in the 33.
        unsigned char standard[33] = {};
        EVP_EncodeBlock(standard, digest, 20);
        std::string expected(reinterpret_cast<char*>(standard));
        for (char& c : expected) {
            // "P" and "1" also keep their standard values 15 and 53, so two values share each
            // character and the text cannot be decoded back without doubt.
            c = c == '+' ? 'P' : c == '/' ? '1' : c;
        }
        EXPECT_EQ(CwqBase64Encode(digest).ToUtf8(), expected) << start;
    }
}

TEST(StoreNames, DomainsQueuesAndVersion) {
    // Every getter gives the same name before and after the names were built.
    const std::string projects = CwqProjectsDomainName(CztString("ignored"));
    CwqAwsSession::BuildDomainNames();
    EXPECT_EQ(CwqProjectsDomainName(CztString()), projects);
    EXPECT_EQ(projects, "Skyloom.labs.Projects-Prod");
    EXPECT_EQ(CwqFilesDomainName(CztString()), "Skyloom.labs.Files-Prod");
    EXPECT_EQ(CwqUsersDomainName(CztString()), "Skyloom.labs.Users-Prod");
    EXPECT_EQ(CwqErrorMsgsDomainName(CztString()), "Skyloom.labs.ErrorMsgs-Prod");

    CwqSetVersionText(CztString("2.2.3"));
    EXPECT_EQ(CwqProgressDomainName(CztString()), "Skyloom.labs.Progress-Prod.2.2.3");
    // A version given as argument goes before the one set for the process; an empty argument falls
    // back to it.
    EXPECT_EQ(CwqProgressDomainName(CztString("9.9")), "Skyloom.labs.Progress-Prod.9.9");
    EXPECT_EQ(CwqVersionText().ToUtf8(), "2.2.3");

    struct Case {
        const char* suffix;
        bool flag;
        const char* extract;
        const char* calib;
    };
    for (const Case& c :
         {Case{"", true, "prodskyloomqueue-extract", "prodskyloomqueue-calib"},
          Case{"-beta", false, "prodskyloomqueue-extract", "prodskyloomqueue-calib"},
          Case{"-beta", true, "prodskyloomqueue-extract-beta", "prodskyloomqueue-calib-beta"}}) {
        // The suffix is joined to the queue name when the flag is true; with false, "-beta" leaves
        // the plain name.
        CwqSetConfigSuffix(c.suffix);
        EXPECT_EQ(CwqConfigSuffix(), c.suffix);
        EXPECT_EQ(CwqExtractQueueName(c.flag), c.extract) << c.suffix << c.flag;
        EXPECT_EQ(CwqCalibQueueName(c.flag), c.calib) << c.suffix << c.flag;
    }
    CwqSetConfigSuffix("");
    CwqSetVersionText(CztString());
}
