/*
 * Checks the store's reply parsers and its signing and encoding helpers on literal strings, with
 * no service involved. The XML, status and header parsers return false for input they refuse and
 * otherwise fill their out-parameters, while the error code parser returns its text directly.
 * Lists are cleared between calls where a later check depends on their contents.
 */
#include "cloud/store/wqAwsReplies.h"
#include "cloud/store/wqAwsKit.h"

#include <gtest/gtest.h>

TEST(StoreReplies, BucketListing) {
    std::vector<CwqBucketEntry> entries;
    // Starts as true so that the false expected below must have been written by the parser.
    bool truncated = true;
    std::string marker;
    ASSERT_TRUE(CwqParseListBucket("<?xml version=\"1.0\"?><ListBucketResult><Name>b</Name>"
                                   "<IsTruncated>false</IsTruncated>"
                                   "<Contents><Key>a &amp; b</Key><Size>2254857830</Size></Contents>"
                                   "<Contents><Key>c</Key><Size>0</Size></Contents></ListBucketResult>",
                                   entries, truncated, marker));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "a & b");
    // The value is above 2147483647, the largest signed 32-bit number, so a size held in an int
    // would come out wrong.
    EXPECT_EQ(entries[0].size, 2254857830LL); // past 32 bits
    EXPECT_FALSE(truncated);

    // A truncated page goes on from its last key when it names no marker.
    entries.clear();
    ASSERT_TRUE(CwqParseListBucket("<ListBucketResult><IsTruncated>true</IsTruncated>"
                                   "<Contents><Key>k1</Key><Size>1</Size></Contents></ListBucketResult>",
                                   entries, truncated, marker));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(marker, "k1");

    // Replies that are not listings.
    for (const char* bad :
         {"", "<Error><Code>x</Code></Error>", "<ListBucketResult>",
          "<ListBucketResult><Contents><Key>k</Key><Size>-4</Size></Contents></ListBucketResult>",
          "<ListBucketResult><Contents><Key>k</Key><Size>99999999999999999999</Size></Contents>"
          "</ListBucketResult>",
          "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>",
          "<!DOCTYPE x [<!ENTITY e \"e\">]><ListBucketResult/>"}) {
        entries.clear();
        // In order: nothing at all, another root, an unclosed root, a negative size, a size past
        // 64 bits, a truncated page with neither marker nor key to go on from, and a document type
        // declaration. Accepting the truncated page would leave a paging caller without a next
        // position.
        EXPECT_FALSE(CwqParseListBucket(bad, entries, truncated, marker)) << bad;
    }
}

TEST(StoreReplies, ErrorCodeKeepsNoMessage) {
    // The message and the string to sign repeat parts of the signed request, so only the code's
    // own text may come back.
    EXPECT_EQ(
        CwqParseErrorCode("<Error><Code>SignatureDoesNotMatch</Code><Message>StringToSign GET\n...</Message>"
                          "<StringToSign>secret-ish</StringToSign></Error>"),
        "SignatureDoesNotMatch");
    // The child element, the space, the newline and the exclamation mark are dropped, which leaves
    // one plain word.
    EXPECT_EQ(CwqParseErrorCode("<Error><Code>Bad Code<x/>\n!</Code></Error>"), "BadCode");
    EXPECT_EQ(CwqParseErrorCode("not xml"), "");
}

TEST(StoreReplies, QueueListingAndQueryPages) {
    std::vector<std::string> urls;
    ASSERT_TRUE(CwqParseListQueues("<ListQueuesResponse><ListQueuesResult><QueueUrl> http://h/q1 </QueueUrl>"
                                   "<QueueUrl>http://h/q2</QueueUrl></ListQueuesResult></ListQueuesResponse>",
                                   urls));
    // The blanks around the first URL are trimmed and the order of the reply is kept.
    EXPECT_EQ(urls, (std::vector<std::string>{"http://h/q1", "http://h/q2"}));
    EXPECT_FALSE(CwqParseListQueues("<Other/>", urls));

    std::vector<CwqAwsQueryItem> items;
    std::string token;
    ASSERT_TRUE(CwqParseQueryWithAttributes(
        "<QueryWithAttributesResponse><QueryWithAttributesResult>"
        "<Item><Name>i1</Name><Attribute><Name>a</Name><Value>1</Value></Attribute>"
        "<Attribute><Name>a</Name><Value>2</Value></Attribute></Item>"
        "<Item><Name>i2</Name></Item><NextToken>tok</NextToken>"
        "</QueryWithAttributesResult></QueryWithAttributesResponse>",
        items, token));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "i1");
    EXPECT_EQ(items[0].attributes.size(), 2u);
    // Attributes are kept as a list of pairs, not a map, because one name may carry several
    // values: here "a" has both 1 and 2. The item without attributes still counts as an item.
    EXPECT_EQ(items[0].attributes[1], (std::pair<std::string, std::string>("a", "2")));
    EXPECT_EQ(token, "tok");
    items.clear();
    ASSERT_TRUE(CwqParseQueryWithAttributes(
        "<QueryWithAttributesResponse><QueryWithAttributesResult/></QueryWithAttributesResponse>", items,
        token));
    EXPECT_TRUE(items.empty());
    // An empty result is a success, not a failure, and the old "tok" must be overwritten: a caller
    // that pages until the token is empty would otherwise ask again.
    EXPECT_EQ(token, "");
}

TEST(StoreReplies, StatusAndHeaderLines) {
    struct Status {
        const char* line;
        bool ok;
        int status;
        const char* reason;
    };
    // The status must have exactly three digits, so 20 and 2000 are both refused. A version
    // without a minor number and a missing reason are accepted, and the line end is not part of
    // the reason.
    for (const Status& c :
         {Status{"HTTP/1.1 200 OK\r\n", true, 200, "OK"},
          Status{"HTTP/1.0 407 Proxy Authentication Required", true, 407, "Proxy Authentication Required"},
          Status{"HTTP/2 204", true, 204, ""}, Status{"HTTP/1.1 20 OK", false, 0, ""},
          Status{"HTTP/1.1 2000 OK", false, 0, ""}, Status{"FTP/1.1 200 OK", false, 0, ""},
          Status{"HTTP/1.1", false, 0, ""}, Status{"", false, 0, ""}}) {
        int status = 0;
        std::string reason;
        EXPECT_EQ(CwqParseStatusLine(c.line, status, reason), c.ok) << c.line;
        // For a refused line only the false result is checked, not what the out-parameters hold.
        if (c.ok) {
            EXPECT_EQ(status, c.status) << c.line;
            EXPECT_EQ(reason, c.reason) << c.line;
        }
    }
    std::string name;
    std::string value;
    ASSERT_TRUE(CwqParseHeaderLine("Content-Length:  42 \r\n", name, value));
    // Header names are case-insensitive in HTTP, so they come back in lower case and callers need
    // compare only one spelling.
    EXPECT_EQ(name, "content-length");
    EXPECT_EQ(value, "42");
    // An empty name, a missing colon and a space within the name are each refused.
    EXPECT_FALSE(CwqParseHeaderLine(": x", name, value));
    EXPECT_FALSE(CwqParseHeaderLine("no colon", name, value));
    EXPECT_FALSE(CwqParseHeaderLine("bad name: x", name, value));
}

TEST(StoreSigning, HmacAndEncoding) {
    // RFC 2202 test case 2.
    EXPECT_EQ(CwqHmacSha1Base64("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // With false a slash becomes %2F. A space becomes %20 rather than a plus, the tilde stays, and
    // é is encoded byte by byte from its UTF-8 form, C3 A9.
    EXPECT_EQ(CwqUriEncode("a b/c~d+é", false), "a%20b%2Fc~d%2B%C3%A9");
    // With true the slashes of a key stay as path separators, while "=" still becomes %3D.
    EXPECT_EQ(CwqUriEncode("IMAGES/qZkP/2J0=-3-7", true), "IMAGES/qZkP/2J0%3D-3-7");
}
