// The pure parts of the bridge: signing, encoding, and the readers of replies and session words.
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqSignIn.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the functions that turn text or bytes into a result without a service: signing, encoding,
// reading XML and JSON replies, parsing session words, cleaning names, hashing files, judging
// addresses and decoding bodies. No fixture or state is shared, so the tests can run in any order.
// Those built on tables feed each row to one function and print the input when it fails. For
// malformed or absent input the XML and JSON readers are expected to give an empty result.
struct HmacCase {
    QByteArray key;
    QByteArray message;
    // Kept in hex for comparison with published tables; SignRequest gives Base64, so the loop
    // converts it.
    const char* digestHex;
};

TEST(SignRequest, MatchesTheRfc2202Vectors) {
    // The 25 bytes 1 to 25 in rising order.
    const QByteArray counting = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    const HmacCase cases[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {counting, QByteArray(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {QByteArray(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const HmacCase& c : cases) {
        EXPECT_EQ(jsinterop::SignRequest(c.key, c.message),
                  QString::fromLatin1(QByteArray::fromHex(c.digestHex).toBase64()))
            << c.message.toStdString();
    }
}

// Compares with Qt's own HMAC at lengths on both sides of the 64-byte SHA-1 block, the empty key
// included.
TEST(SignRequest, KeysAroundTheBlockSizeAgreeWithQtsOwnHmac) {
    // 64 bytes is the last key used as it is; 65 is hashed first.
    for (const int length : {0, 27, 63, 64, 65, 200}) {
        QByteArray key(length, '\0');
        for (int i = 0; i < length; ++i) {
            // The letters vary along the key, so bytes that were dropped or swapped would change
            // the signature; a key of one repeated byte could hide a swap.
            key[i] = static_cast<char>('a' + i % 26);
        }
        const QByteArray message = "/version?clientID=abc&timestamp=1700000000";
        const QString expected = QString::fromLatin1(
            QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toBase64());
        EXPECT_EQ(jsinterop::SignRequest(key, message), expected) << length;
        // A SHA-1 digest has 20 bytes, which Base64 writes as seven groups of four characters,
        // padding included.
        EXPECT_EQ(expected.size(), 28);
    }
    // One byte over the block size, so the key must sign exactly like its own 20-byte digest.
    const QByteArray longKey(65, 'k');
    EXPECT_EQ(jsinterop::SignRequest(longKey, "m"),
              jsinterop::SignRequest(QCryptographicHash::hash(longKey, QCryptographicHash::Sha1), "m"));
}

TEST(UrlEncode, KeepsOnlyTheUnreservedCharacters) {
    // Encoding works on UTF-8 bytes, so one accented letter gives two escapes. A space becomes
    // %20, not a plus sign, and the hex digits are upper case.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"+/=", "%2B%2F%3D"},
        {"&?#%", "%26%3F%23%25"},
        {QString::fromUtf8("\xc3\xa9"), "%C3%A9"},
        {"\n", "%0A"},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(jsinterop::UrlEncode(text), encoded) << text.toStdString();
    }
}

TEST(XmlReplies, ReadTheFirstChildTextOfTheIndexedElement) {
    struct Case {
        const char* xml;
        const char* tag;
        // Counts the matching elements in document order at any depth, from zero: the "v" nested
        // in "x" is number 1.
        int index;
        const char* value;
    };
    // An index out of range, negative or not, gives "". So does an element whose first child is
    // another element, even with text after it. CDATA counts as text, tag names are
    // case-sensitive, and an unclosed element spoils the whole reply although its text could be
    // read.
    const Case cases[] = {
        {"<r><v>one</v><x><v>two</v></x></r>", "v", 0, "one"},
        {"<r><v>one</v><x><v>two</v></x></r>", "v", 1, "two"},
        {"<r><v>one</v></r>", "v", 2, ""},
        {"<r><v>one</v></r>", "v", -1, ""},
        {"<r><v><w>inner</w>after</v></r>", "v", 0, ""},
        {"<r><v/></r>", "v", 0, ""},
        {"<r><v><![CDATA[a<b]]></v></r>", "v", 0, "a<b"},
        {"<r><v>a &amp; b</v></r>", "v", 0, "a & b"},
        {"<r><v>open</r>", "v", 0, ""},
        {"", "v", 0, ""},
        {"<r><V>case</V></r>", "v", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsinterop::GetXmlValue(c.xml, c.tag, c.index), QString(c.value)) << c.xml << " " << c.index;
    }
}

TEST(XmlReplies, FindElementsAtAnyDepthOnlyInWellFormedText) {
    EXPECT_TRUE(
        jsinterop::HasXmlElement("<Response><Deep><Error><code>5</code></Error></Deep></Response>", "Error"));
    // The word as text is not an element of that name.
    EXPECT_FALSE(jsinterop::HasXmlElement("<Response><msg>Error</msg></Response>", "Error"));
    // The element has been seen by the time the text breaks off, yet the answer is still no: the
    // whole reply must be well formed.
    EXPECT_FALSE(jsinterop::HasXmlElement("<Response><Error>", "Error"));
    EXPECT_FALSE(jsinterop::HasXmlElement("not xml", "Error"));
}

TEST(XmlReplies, LoadNoExternalEntity) {
    const QString xml = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                        "<r><v>&x;</v></r>";
    // Asks only that the file's content is absent, so a reader may refuse the document or leave
    // the entity out.
    EXPECT_FALSE(jsinterop::GetXmlValue(xml, "v", 0).contains("root"));
}

TEST(JsonReplies, ReadValuesAtDottedPaths) {
    struct Case {
        const char* reply;
        const char* path;
        const char* value;
    };
    // Numbers and booleans come back as text. Null, an absent name and a path through something
    // that is no object all give "", so callers cannot tell them apart. Parentheses around the
    // reply are accepted when they pair up; one closing too many is refused. An empty path segment
    // looks up the empty name.
    const Case cases[] = {
        {R"({"CODE":"101"})", "CODE", "101"},
        {R"({"CODE":"101"})", "ASSETID", ""},
        {R"({"CODE":101})", "CODE", "101"},
        {R"({"n":1.5,"t":true,"f":false,"z":null})", "n", "1.5"},
        {R"({"n":1.5,"t":true,"f":false,"z":null})", "t", "true"},
        {R"({"n":1.5,"t":true,"f":false,"z":null})", "f", "false"},
        {R"({"n":1.5,"t":true,"f":false,"z":null})", "z", ""},
        {R"({"ASSET":null})", "ASSET.ASSET_NAME", ""},
        {R"({"ASSET":{"ASSET_NAME":"scene"}})", "ASSET.ASSET_NAME", "scene"},
        {R"({"ASSET":"flat"})", "ASSET.ASSET_NAME", ""},
        {R"({"":{"x":"empty name"}})", ".x", "empty name"},
        {R"( ({"photoSceneId":"kp1"}) )", "photoSceneId", "kp1"},
        {R"(({"a":"b"})))", "a", ""},
        {"not json", "a", ""},
        {"", "a", ""},
        {R"(["a"])", "a", ""},
        {"{\"name\":\"caf\xc3\xa9\"}", "name", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsinterop::JsonValue(QString::fromUtf8(c.reply), c.path), QString::fromUtf8(c.value))
            << c.reply << " " << c.path;
    }
}

TEST(JsonReplies, ReadArraysOnlyWhereThePathLeadsToOne) {
    const QString reply =
        R"({"FILES":[{"name":"scene.3dp","id":"1"},{"name":"mesh.obj","id":"2"},{"other":3}],)"
        R"("ONE":{"name":"x"},"NONE":null})";
    // The entry without a "name" keeps its place as "", so lists read for two fields of the same
    // array stay in step.
    EXPECT_EQ(jsinterop::JsonArrayField(reply, "FILES", "name"), QStringList({"scene.3dp", "mesh.obj", ""}));
    EXPECT_TRUE(jsinterop::JsonArrayField(reply, "ONE", "name").isEmpty());
    EXPECT_TRUE(jsinterop::JsonArrayField(reply, "NONE", "name").isEmpty());
    EXPECT_TRUE(jsinterop::JsonArrayField("[", "FILES", "name").isEmpty());

    EXPECT_EQ(jsinterop::JsonFindInArray(reply, "FILES", "name", "3dp", "id"), "1");
    const QString two = R"({"F":[{"k":"a.3dp","v":"first"},{"k":"b.3dp","v":"second"}]})";
    // "3dp" need only match part of the value, in the same case, and when two entries match the
    // last one wins.
    EXPECT_EQ(jsinterop::JsonFindInArray(two, "F", "k", "3dp", "v"), "second");
    EXPECT_EQ(jsinterop::JsonFindInArray(two, "F", "k", "3DP", "v"), "");
    // The value would match, but ONE is an object and not an array.
    EXPECT_EQ(jsinterop::JsonFindInArray(reply, "ONE", "name", "x", "name"), "");

    // The reply itself is the array here. The number 2 is read as text, and the empty object
    // leaves "".
    EXPECT_EQ(jsinterop::JsonRootArrayField(R"([{"id":"p1"},{"id":2},{}])", "id"),
              QStringList({"p1", "2", ""}));
    EXPECT_TRUE(jsinterop::JsonRootArrayField(R"({"id":"p1"})", "id").isEmpty());
}

TEST(SessionWords, AreTheFirstTwoWordsOfTheOutput) {
    struct Case {
        QByteArray output;
        const char* session;
        const char* secure;
    };
    // Any run of spaces, tabs and line ends separates words, and words after the second are
    // ignored. A byte order mark in front is not part of the first word.
    const Case cases[] = {
        {"s1 s2 s3\n", "s1", "s2"},
        {"s1\n", "s1", ""},
        {"s1\ns2\n", "s1", "s2"},
        {"  \t s1 \r\n\r\n s2  ", "s1", "s2"},
        {"\xef\xbb\xbfs1 s2", "s1", "s2"},
        {QByteArray::fromHex("fffe73003100200073003200"), "s1", "s2"},
        {"", "", ""},
        {"\n\n", "", ""},
    };
    for (const Case& c : cases) {
        const auto [session, secure] = jsinterop::SessionWords(c.output);
        // Printed as hex because the rows differ in bytes that cannot be seen.
        EXPECT_EQ(session, QString(c.session)) << c.output.toHex().toStdString();
        EXPECT_EQ(secure, QString(c.secure)) << c.output.toHex().toStdString();
    }
}

TEST(SignInReply, GivesTwoPlainWordsOrNothing) {
    struct Case {
        const char* reply;
        bool ok;
    };
    // Both values must be strings without white space. A number is refused here, whereas JsonValue
    // would turn it into text.
    const Case cases[] = {
        {R"({"SESSION":"ab12","SECURESESSION":"cd-34"})", true},
        {R"({"SESSION":"ab12"})", false},
        {R"({"SESSION":"a b","SECURESESSION":"c"})", false},
        {R"({"SESSION":"a\nb","SECURESESSION":"c"})", false},
        {R"({"SESSION":1,"SECURESESSION":"c"})", false},
        {R"(["ab12","cd"])", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // Preset so that a refused reply can be shown to leave the caller's earlier session as it
        // was.
        QString session = "old";
        QString secure = "old";
        EXPECT_EQ(CwqParseSignInReply(c.reply, session, secure), c.ok) << c.reply;
        if (!c.ok) {
            EXPECT_EQ(session, "old");
        }
    }
}

TEST(UploadHelpers, SplitTheAvatarReplyAndJoinPathParts) {
    EXPECT_EQ(jsinterop::AvatarUploadId("Upload Completed\nUploadID=42\nUploadServer=up.example:8080"), "42");
    // Without a line in front the prefix stays in the result, which ends at the colon.
    EXPECT_EQ(jsinterop::AvatarUploadId("UploadID=42:rest"), "UploadID=42");
    EXPECT_EQ(jsinterop::AvatarUploadId(""), "");

    // The slashes go and the parts are joined; true drops the first part. Text without a slash is
    // all first part, so "abc" becomes "". Empty parts add nothing.
    const std::tuple<QString, bool, QString> cases[] = {
        {"a/b/c", false, "abc"},
        {"a/b/c", true, "bc"},
        {"abc", true, ""},
        {"abc", false, "abc"},
        {"/a//b/", false, "ab"},
        {"", true, ""},
        {"IMAGES/qZkP/NkcG/gWq6/PiVx/eFDC/bJzQ/2J0=-3-7", true, "qZkPNkcGgWq6PiVxeFDCbJzQ2J0=-3-7"},
    };
    for (const auto& [text, drop, joined] : cases) {
        EXPECT_EQ(CwqConcatPathParts(text, drop), joined) << text.toStdString() << drop;
    }
}

// A quote would end the quoted file name and a line break would start a new header line, so each
// such character becomes one underscore: "\r\n" gives two. Accented letters stay.
TEST(UploadHelpers, PartFileNamesCannotBreakTheHeader) {
    EXPECT_EQ(jsinterop::SafePartFileName("a\"b\r\nc\\d.jpg"), "a_b__c_d.jpg");
    EXPECT_EQ(jsinterop::SafePartFileName(QString::fromUtf8("caf\xc3\xa9.jpg")), "caf\xc3\xa9.jpg");
}

TEST(UploadHelpers, FileDigestsAreLowerCaseHex) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty");
    const QString abc = dir.filePath("abc");
    // The temporary QFile creates the file and closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    QFile file(abc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closing writes out the buffered bytes; hashing earlier could read an empty file.
    file.close();
    const QString none = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    EXPECT_EQ(jsinterop::FileSha1Hex(empty), none);
    // A missing file gives the digest of no bytes, so a caller cannot tell it from an empty file
    // by the result.
    EXPECT_EQ(jsinterop::FileSha1Hex(dir.filePath("missing")), none);
    EXPECT_EQ(jsinterop::FileSha1Hex(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(WebAddresses, OnlyHttpsOrLoopbackMayCarrySecrets) {
    // Plain http passes only for this machine: the 127 range, localhost and ::1. The host has to
    // match as a whole, since "127.0.0.1.example.com" merely begins like a loopback address. Other
    // schemes are refused even on loopback, and the scheme's case does not matter.
    const std::pair<const char*, bool> cases[] = {
        {"https://service.example/API", true},
        {"HTTPS://service.example", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.8.9.10/x", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:8/x", true},
        {"http://service.example/API", false},
        {"http://127.0.0.1.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [url, safe] : cases) {
        EXPECT_EQ(CwqIsSafeWebAddress(url), safe) << url;
    }
}

TEST(ReplyBodies, DecodeUtf8ElseLatin1UpToTheFirstZero) {
    EXPECT_EQ(jsinterop::DecodeReplyBody("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    // The lone byte E9 is not valid UTF-8, so the body is read as Latin-1 instead.
    EXPECT_EQ(jsinterop::DecodeReplyBody("caf\xe9"), QString::fromLatin1("caf\xe9"));
    // The explicit length keeps the bytes after the zero in the array; without it QByteArray
    // itself would stop there and the cut would not be tested.
    EXPECT_EQ(jsinterop::DecodeReplyBody(QByteArray("ab\0cd", 5)), "ab");
}

} // namespace
