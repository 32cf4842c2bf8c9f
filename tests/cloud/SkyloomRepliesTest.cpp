// What the cloud job client reads without the service: the remote configuration text, reply maps
// and the values it lets into store queries.
#include "cloud/SkyloomWebBlackBox.h"

#include <gtest/gtest.h>

namespace {

using Map = QMap<QString, QString>;

// The cases fix how lines are split: a leading # drops the line, a second separator ends the value
// ("one<=>two" gives "one"), and a repeated key takes its last value. A carriage return before the
// line end goes, but spaces are kept around both key and value.
TEST(RemoteConfigText, LinesGiveKeysAndValues) {
    struct Case {
        const char* name;
        const char* text;
        Map expected;
    };
    const Case cases[] = {
        {"plain lines",
         "UpdateLink<=>http://x/y\nClientValidVersion<=>2.2.3\n",
         {{"UpdateLink", "http://x/y"}, {"ClientValidVersion", "2.2.3"}}},
        {"a comment naming the key again",
         "UpdateLink<=>first\n#UpdateLink<=>second\n",
         {{"UpdateLink", "first"}}},
        {"a later line replaces", "SystemMsg<=>old\nSystemMsg<=>new", {{"SystemMsg", "new"}}},
        {"two separators keep the first value", "SystemMsg<=>one<=>two\n", {{"SystemMsg", "one"}}},
        {"empty value", "SystemLevel<=>\n", {{"SystemLevel", ""}}},
        {"keys differ by case", "updatelink<=>low\n", {{"updatelink", "low"}}},
        {"CRLF line ends",
         "UpdateLink<=>a\r\nSystemLevel<=>2\r\n",
         {{"UpdateLink", "a"}, {"SystemLevel", "2"}}},
        {"lines without a separator are skipped", "garbage\n\nSystemLevel<=>1\n<>\n", {{"SystemLevel", "1"}}},
        {"spaces stay", " Key <=> value \n", {{" Key ", " value "}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CwqKeyValueMap(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(ReplyMaps, ErrorAndCodeAreRead) {
    QString text;
    // The odd start value shows that a reply without an error leaves the code alone; zero could
    // not be told from a reset.
    int code = -7;
    EXPECT_FALSE(CwqSkyloomWebBlackBox::ReplyHasError({{"progress", "5"}}, text, code));
    EXPECT_EQ(code, -7);
    EXPECT_TRUE(
        CwqSkyloomWebBlackBox::ReplyHasError({{"error", "No such scene"}, {"code", "17"}}, text, code));
    EXPECT_EQ(text, "No such scene");
    EXPECT_EQ(code, 17);
    // A missing key gives a null string, which QString also compares equal to an empty one.
    EXPECT_EQ(CwqSkyloomWebBlackBox::MapValue({{"a", "1"}}, "b"), QString());
}

TEST(StoreQueries, OnlyIdAndKeyCharactersPass) {
    // Empty text passes, and so does a storage key with slash, equals sign and hyphen.
    for (const char* safe : {"", "ps42", "IMAGES/qZkP/NkcG/gWq6/PiVx/eFDC/bJzQ/2J0=-3-7", "a.b_c+d"}) {
        EXPECT_TRUE(CwqIsQuerySafe(safe)) << safe;
    }
    // Each entry has one or more refused characters: quote, space, closing bracket, backslash or a
    // letter outside ASCII.
    for (const char* unsafe : {"p'1", "p' or 'a' = 'a", "a]", "a b", "caf\xc3\xa9", "a\\"}) {
        EXPECT_FALSE(CwqIsQuerySafe(unsafe)) << unsafe;
    }
}

} // namespace
