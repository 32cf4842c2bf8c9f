// The video-sharing client's readers of what the service answers and the entry it sends.
#include "export/wqSkyloomYoutubeUpload.h"

#include <gtest/gtest.h>

namespace {

TEST(YoutubeReplies, ASignInBodyGivesItsTokenOnlyWhenWellFormed) {
    struct Case {
        const char* body;
        bool ok;
        const char* token;
    };
    // Both line endings are accepted, and the value runs from the first equals sign to the end of
    // the line, so "Auth=t=k" yields "t=k". A missing Auth line, one without an equals sign and
    // one with nothing after it are all refusals.
    const Case cases[] = {
        {"SID=a\nLSID=b\nAuth=tok123\n", true, "tok123"},
        {"SID=a\r\nLSID=b\r\nAuth=tok123\r\n", true, "tok123"},
        {"SID=a\nLSID=b\nAuth=t=k\n", true, "t=k"},
        {"SID=a\nLSID=b\n", false, ""},
        {"SID=a\nLSID=b\nAuth\n", false, ""},
        {"SID=a\nLSID=b\nAuth=\n", false, ""},
        {"", false, ""},
        {"\n\n\n", false, ""},
    };
    for (const Case& c : cases) {
        // Starting from a non-empty token shows that a refused reply clears it, so a token from an
        // earlier sign-in can't survive a failed one.
        QByteArray token("stale");
        EXPECT_EQ(CwqParseVideoSignInReply(c.body, token), c.ok) << c.body;
        EXPECT_EQ(token, QByteArray(c.token)) << c.body;
    }
}

TEST(YoutubeReplies, TheWatchLinkIsTakenOnlyWithAVideoIdAfterThePrefix) {
    const QString prefix = "https://video.example/watch?v=";
    struct Case {
        QString body;
        bool ok;
        QString link;
    };
    // The id ends at the escaped ampersand, at either kind of quote or at the end of the text. In
    // the first case "&amp;feature=g" is dropped and the link stops after "Ab_9-x".
    const Case cases[] = {
        {"<entry><link href='https://video.example/watch?v=Ab_9-x&amp;feature=g'/></entry>", true,
         "https://video.example/watch?v=Ab_9-x"},
        {"<entry><link href=\"https://video.example/watch?v=Ab9\"/></entry>", true,
         "https://video.example/watch?v=Ab9"},
        {"https://video.example/watch?v=end", true, "https://video.example/watch?v=end"},
        {"<entry><id>x</id></entry>", false, ""},
        {"<link href='https://video.example/watch?v='/>", false, ""},
        // An id that would turn the link into another address.
        {"<link href='https://video.example/watch?v=x@evil.example/&amp;'/>", false, ""},
        {"<link href='https://video.example/watch?v=../../x'/>", false, ""},
        {"<link href='https://other.example/watch?v=abc'/>", false, ""},
    };
    for (const Case& c : cases) {
        // Both outputs start filled, so the refused cases also prove that link and id are emptied.
        QString link = "stale", id = "stale";
        EXPECT_EQ(CwqParseVideoUploadReply(c.body, prefix, link, id), c.ok) << c.body.toStdString();
        EXPECT_EQ(link, c.link) << c.body.toStdString();
        // The id must be exactly what follows the prefix in the link: the prefix has 30
        // characters, so mid(30) of the second case's link gives "Ab9".
        EXPECT_EQ(id, c.ok ? c.link.mid(prefix.size()) : QString()) << c.body.toStdString();
    }
    QString link, id;
    // An empty prefix would match at the start of any text, so it has to be refused even when the
    // body holds a good link.
    EXPECT_FALSE(CwqParseVideoUploadReply("https://video.example/watch?v=abc", QString(), link, id));
}

TEST(YoutubeReplies, TheEntryCarriesThePrivacyElementsAsChosen) {
    CwqYoutubeInstallation installation;
    installation.atomNamespace = "urn:atom";
    installation.mediaNamespace = "urn:media";
    installation.serviceNamespace = "urn:yt";
    installation.categoriesScheme = "urn:categories";
    installation.developerTagsScheme = "urn:tags";
    struct Case {
        bool notPrivate;
        bool listed;
        bool privateElement;
        bool accessControl;
    };
    // Public, unlisted, private.
    const Case cases[] = {{true, true, false, false}, {true, false, false, true}, {false, false, true, true}};
    for (const Case& c : cases) {
        const QByteArray entry =
            CwqYoutubeAtomEntry(installation, "My <house> & yard", "Line", "k1, k2",
                                CwqYoutubeDeveloperTags("2.2.3.296"), c.notPrivate, c.listed);
        // The whole element is matched, namespace declaration included, so a prefix left unbound
        // would fail here. Unlisted gets just the access control, while private gets both
        // elements.
        EXPECT_EQ(entry.contains("<yt:private xmlns:yt=\"urn:yt\"/>"), c.privateElement);
        EXPECT_EQ(entry.contains("<yt:accessControl action=\"list\" permission=\"denied\"/>"),
                  c.accessControl);
        EXPECT_TRUE(entry.startsWith("<?xml version=\"1.0\"?>\r\n<entry xmlns=\"urn:atom\"\r\n"));
        EXPECT_TRUE(
            entry.contains("<media:title type=\"plain\">My &lt;house&gt; &amp; yard</media:title>\r\n"));
        EXPECT_TRUE(entry.contains("<media:description type=\"plain\">\r\nLine\r\n</media:description>\r\n"));
        EXPECT_TRUE(entry.contains("2_2_3_296\r\n</media:category>"));
        EXPECT_TRUE(entry.endsWith("</entry>\r\n"));
    }
    EXPECT_EQ(CwqYoutubeDeveloperTags("2.2.3.296"), "Varnholt, OrvexKilvo, desktop, 2_2_3_296");
}

} // namespace
