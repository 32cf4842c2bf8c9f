/*
 * Checks CztString, a UTF-16 string with a UTF-8 narrow form, along with the free functions for
 * converting, searching, replacing and writing its text. The tests build strings from literals,
 * mostly with edge inputs, and compare the results with fixed texts, with snprintf or with a
 * slower reference loop. Two rules recur: text that is not valid Unicode has an empty narrow form,
 * and a cut at kMaxLength must not split a surrogate pair. The tests work on local objects, but
 * the process locale is shared, and two of them change it.
 */
#include "foundation/ztString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace {

std::string Utf8(const CztString& s) { return s.ToUtf8(); }

TEST(CztString, ConstructionAndAssignmentFromNullKeepOrEmpty) {
    const char16_t* null16 = nullptr;
    EXPECT_TRUE(CztString(null16).IsEmpty());
    EXPECT_TRUE(CztString(static_cast<const char*>(nullptr)).IsEmpty());
    // Null means two things here: construction from it gives an empty string, while assignment
    // from it leaves the old text in place.
    CztString s(u"keep");
    s = null16;
    EXPECT_EQ(s, u"keep");
    EXPECT_EQ(CztString(3, u'x'), u"xxx");
    EXPECT_EQ(CztString(2, 'y'), u"yy");
    EXPECT_TRUE(CztString(2, '\0').IsEmpty());
    EXPECT_TRUE(CztString(2, static_cast<char>(0xC3)).IsEmpty()); // a lead byte alone
}

TEST(CztString, Utf8RoundTripWithoutLossUnderTheCLocale) {
    // In the C locale a conversion built on the locale's multibyte functions could not be relied
    // on for the non-ASCII samples, so passing here shows that the narrow form is UTF-8 regardless
    // of the locale.
    std::setlocale(LC_ALL, "C");
    const char* samples[] = {"", "plain", "photo_é_日本.jpg", "emoji \xF0\x9F\x93\xB7 camera",
                             "Zürich – Ωmega"};
    for (const char* sample : samples) {
        CztString s(sample);
        EXPECT_EQ(std::string(s.ToAnsi()), sample) << sample;
        EXPECT_EQ(CztString(std::string(sample)), s);
        EXPECT_TRUE(s.EqualsAnsi(sample));
    }
    // U+1F4F7 lies above U+FFFF, so its four bytes become the two units D83D and DCF7; GetLength
    // counts units, not characters.
    EXPECT_EQ(CztString("\xF0\x9F\x93\xB7").GetLength(), 2); // a surrogate pair
}

TEST(CztString, InvalidTextConvertsToEmpty) {
    // Invalid UTF-8: stray continuation, overlong form, encoded surrogate, truncated sequence.
    for (const char* bad : {"a\x80z", "\xC0\xAF", "\xED\xA0\x80", "ab\xE6\x97"}) {
        // Conversion is all or nothing: the valid "a" before the stray byte 0x80 is dropped too,
        // rather than kept as a prefix.
        EXPECT_TRUE(CztString(bad).IsEmpty()) << bad;
    }
    CztString lone;
    lone += u'a';
    lone += static_cast<char16_t>(0xD800);
    // A high surrogate without its partner has no UTF-8 form, so the "a" is lost as well. The
    // result is the same "" that an empty string gives, so a caller cannot tell the two apart by
    // ToAnsi alone.
    EXPECT_STREQ(lone.ToAnsi(), "");
    EXPECT_STREQ(CztString().ToAnsi(), "");
}

TEST(CztString, NarrowConversionIsCutAtTheLimit) {
    const std::string longText(40000, 'a');
    EXPECT_EQ(CztString(longText).GetLength(), CztString::kMaxLength);
    // A cut never leaves half a surrogate pair.
    std::string pairs;
    // Makes 40000 units out of 20000 pairs. The limit falls inside a pair, so the cut steps back
    // one unit and the length ends at kMaxLength - 1.
    for (int i = 0; i < 20000; ++i) {
        pairs += "\xF0\x9F\x93\xB7";
    }
    const CztString cut(pairs);
    EXPECT_EQ(cut.GetLength(), CztString::kMaxLength - 1);
    // Half a pair at the end would turn the whole narrow form empty, which is why the cut has to
    // respect pairs.
    EXPECT_FALSE(std::string(cut.ToAnsi()).empty());
}

TEST(CztString, NarrowBufferFollowsTheText) {
    CztString s(u"one");
    const char* first = s.ToAnsi();
    EXPECT_STREQ(first, "one");
    // The append makes the narrow text fetched before it out of date, so ToAnsi has to be called
    // again; the test does not touch the earlier pointer after this point.
    s += CztString(u"two");
    EXPECT_STREQ(s.ToAnsi(), "onetwo");
    CztString copy(s);
    EXPECT_STREQ(copy.GetAnsi(), "onetwo");
}

TEST(CztString, Searches) {
    const CztString abca(u"abca");
    // An empty needle is found at the start position itself, even at the very end (4 in a text of
    // 4 units). A start beyond the end gives -1.
    EXPECT_EQ(CztString().Find(CztString(), 0), 0);
    EXPECT_EQ(abca.Find(CztString(), 4), 4);
    EXPECT_EQ(abca.Find(CztString(u"a"), 5), -1);
    EXPECT_EQ(abca.Find(CztString(u"a"), 1), 3);
    // The second argument of ReverseFind counts units left out at the end, not an index: 0
    // searches all of "abca" and finds 3, 1 searches "abc" and finds 0, and 9 exceeds the length
    // and gives -1.
    EXPECT_EQ(abca.ReverseFind(CztString(u"a"), 0), 3);
    EXPECT_EQ(abca.ReverseFind(CztString(u"a"), 1), 0);
    EXPECT_EQ(abca.ReverseFind(CztString(u"a"), 9), -1);
    // Here the second argument is the index to search back from, and one past the end is brought
    // back to the end. From 100 the last of "b" or "c" is at 2; from 1 the "c" at 2 is out of
    // reach.
    EXPECT_EQ(abca.FindLastOf(CztString(u"bc"), 100), 2);
    EXPECT_EQ(abca.FindLastOf(CztString(u"c"), 1), -1);
    EXPECT_EQ(abca.FindLastOf(CztString(), 3), -1);
    EXPECT_EQ(ZtFindNoCase(CztString(u"Photo.JPG"), CztString(u".jpg")), 5);
}

TEST(CztString, Substrings) {
    const CztString abc(u"abc");
    // Counts and positions outside the text are clamped instead of failing: too large a count
    // gives the whole text, a start at or past the end gives an empty one, and GetAt at the length
    // gives 0.
    EXPECT_EQ(abc.Right(10), u"abc");
    EXPECT_EQ(abc.Right(2), u"bc");
    EXPECT_TRUE(abc.Mid(5, 2).IsEmpty());
    EXPECT_TRUE(abc.Mid(3, 2).IsEmpty());
    EXPECT_EQ(abc.Mid(1), u"bc");
    EXPECT_EQ(abc.Mid(1, 1), u"b");
    EXPECT_EQ(abc.Left(2), u"ab");
    EXPECT_EQ(abc.GetAt(3), 0);
}

TEST(CztString, TrimCaseAndReplace) {
    const CztString set(u" \t\n");
    // Trimming stops at the first character outside the set, so the line break inside the text
    // survives.
    EXPECT_EQ(CztString(u"\nlabel\nhelp").TrimLeft(set), u"label\nhelp");
    EXPECT_TRUE(CztString(u" \t").TrimLeft(set).IsEmpty());
    EXPECT_EQ(CztString(u"x ").TrimLeft(set), u"x ");
    EXPECT_EQ(CztString(u"ÀBC").MakeLower(), u"Àbc"); // only A to Z change
    EXPECT_TRUE(CztString(u"ABC").EqualsNoCase(CztString(u"abc")));
    EXPECT_FALSE(CztString(u"ABC").EqualsNoCase(CztString(u"abcd")));
    EXPECT_EQ(CztString(u"a-b-c").ReplaceChar('-', '+'), u"a+b+c");
    EXPECT_TRUE(CztString().ReplaceChar('a', 'b').IsEmpty());
    EXPECT_EQ(ZtReplaceCharNoCase(CztString(u"a\\b\\c"), u'\\', u'/'), u"a/b/c");
    EXPECT_EQ(ZtReplaceCharNoCase(CztString(u"a\\b\\c"), u'a', u'A'), u"A\\b\\c");
    EXPECT_EQ(ZtReplaceCharNoCase(CztString(u"xXx"), u'x', u'X'), u"XXX");
    EXPECT_EQ(ZtBackslash(), u"\\");
}

// The replacement as the search loop defines it: find ignoring case, replace, search on after it.
CztString ReplaceBySearching(const CztString& source, char16_t from, char16_t to) {
    CztString result(source);
    // Searching on from pos + 1 is what ends the loop when both characters differ only in case:
    // with 'a' to 'A', the 'A' just written would match again at the same place.
    for (int pos = ZtFindNoCase(result, CztString(1, from)); pos >= 0;
         pos = ZtFindNoCase(result, CztString(1, from), pos + 1)) {
        *result.CharPtrAt(pos) = to;
    }
    return result;
}

TEST(CztString, ReplaceCharNoCaseMatchesTheSearchLoopInLinearTime) {
    struct Case {
        std::u16string text;
        char16_t from;
        char16_t to;
    };
    // The text with embedded NULs passes its length of 4, because a std::u16string made from the
    // bare literal would end at the first NUL.
    const Case cases[] = {
        {u"", u'a', u'b'},       {u"C:\\Photos\\IMG.JPG", u'\\', u'/'},
        {u"aAaA", u'A', u'a'},   {u"aAaA", u'a', u'A'},
        {u"xXx", u'X', u'y'},    {u"ÀàBb", u'à', u'-'}, // only A to Z fold
        {u"ÀàBb", u'b', u'Ω'},   {std::u16string(u"a\0A\0", 4), u'\0', u'.'},
        {u"[]{}@`", u'[', u'{'}, // neighbours of the letters do not fold
    };
    for (const Case& c : cases) {
        const CztString source(c.text);
        EXPECT_EQ(ZtReplaceCharNoCase(source, c.from, c.to), ReplaceBySearching(source, c.from, c.to))
            << Utf8(source);
    }
    // Search-and-restart took seconds on a text this long; one pass takes milliseconds. The bound
    // is loose for a loaded, sanitized build.
    std::u16string paths;
    // Gives 160000 units with 40000 backslashes, enough for a search that restarts from the
    // beginning after each hit to show up in the time.
    for (int i = 0; i < 20000; ++i) {
        paths += u"dir\\Sub\\";
    }
    const auto start = std::chrono::steady_clock::now();
    const CztString replaced = ZtReplaceCharNoCase(CztString(paths), u'\\', u'/');
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(replaced.Find(CztString(u"\\")), -1);
    EXPECT_EQ(replaced.Mid(0, 16), u"dir/Sub/dir/Sub/");
}

TEST(CztString, FailedConversionsLeaveTheOutputAsItWas) {
    // Each bad input has a valid prefix that an eager converter would already have written.
    for (const char* bad : {"ok\x80", "ok\xC0\xAF", "ok\xED\xA0\x80", "ok\xE6\x97", "ok\xF5\x80\x80\x80"}) {
        std::u16string out = u"before";
        EXPECT_FALSE(ZtUtf8ToUtf16(bad, std::strlen(bad), out)) << bad;
        EXPECT_EQ(out, u"before") << bad;
    }
    const std::u16string badWide[] = {u"ok" + std::u16string(1, char16_t(0xD800)),
                                      u"ok" + std::u16string(1, char16_t(0xDC00)) + u"z",
                                      u"ok" + std::u16string(1, char16_t(0xD800)) + u"z"};
    for (const std::u16string& bad : badWide) {
        std::string out = "before";
        EXPECT_FALSE(ZtUtf16ToUtf8(bad.data(), bad.size(), out));
        EXPECT_EQ(out, "before");
    }
    // A success replaces what was there.
    std::u16string wide = u"before";
    // Two bytes become one unit: the low bits of C3 give 3, shifted left by six that is C0, and
    // the low bits 29 of A9 make it E9, which is é.
    EXPECT_TRUE(ZtUtf8ToUtf16("\xC3\xA9", 2, wide));
    EXPECT_EQ(wide, u"é");
    std::string narrow = "before";
    EXPECT_TRUE(ZtUtf16ToUtf8(u"é", 1, narrow));
    EXPECT_EQ(narrow, "\xC3\xA9");
}

TEST(CztString, OrderingServesAsMapKey) {
    // The keys go in out of order and their values give the expected rank, so walking the map
    // checks the order: "a" comes before "ab", its extension, and "b" comes last.
    std::map<CztString, int> m{{CztString(u"b"), 2}, {CztString(u"ab"), 1}, {CztString(u"a"), 0}};
    int expected = 0;
    for (const auto& [k, v] : m) {
        EXPECT_EQ(v, expected++);
    }
}

TEST(CztString, NumbersIgnoreTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the query
    // returned.
    const std::string saved = old ? old : "C";
    // A comma-decimal locale, which tools/setup.sh generates: a reader that follows the process
    // locale would stop at the point.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Leading blanks are skipped and reading stops at the first character that does not fit:
    // 3.25e2 is 325 and "xyz" is ignored. Text without a number gives 0, just like a real zero.
    EXPECT_DOUBLE_EQ(CztString(u"  3.25e2xyz").ToDouble(), 325.0);
    EXPECT_DOUBLE_EQ(CztString(u"-0.5").ToDouble(), -0.5);
    EXPECT_EQ(CztString(u"abc").ToDouble(), 0.0);
    EXPECT_EQ(CztString(u" -42 apples").ToLong(), -42);
    EXPECT_EQ(CztString(u"x").ToLong(), 0);
    EXPECT_EQ(CztString().Format(u"%.2f", 1.5), u"1.50");
    // Puts the numeric locale back for the tests that run later in this process; the comparison
    // with snprintf further down depends on a decimal point.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

struct FormatCase {
    // Both fields are values, so a row does not depend on the temporary string that Format was
    // called on.
    std::u16string expected;
    CztString actual;
};

TEST(CztString, FormatRendersTheProgramsFormats) {
    // Some rows rest on printf's finer rules. "%6.g" has a precision of 0, which %g takes as 1, so
    // 123 becomes 1e+02 padded to six. "%u" and "%I64u" show -1 wrapped to 32 and 64 bits. "%*s"
    // takes its width from the arguments, and "%s" accepts wide text as well as UTF-8.
    const FormatCase cases[] = {
        {u"-5", CztString().Format(u"%d", -5)},
        {u"name: photo", CztString().Format(u"name: %s", u"photo")},
        {u"é 日", CztString().Format(u"%s %s", CztString(u"é"), "日")},
        {u"100%", CztString().Format(u"%d%%", 100)},
        {u"3.142", CztString().Format(u"%.3f", 3.14159)},
        {u"1.5", CztString().Format(u"%g", 1.5)},
        {u"1e+06", CztString().Format(u"%g", 1e6)},
        {u" 1e+02", CztString().Format(u"%6.g", 123.0)},
        {u"  1.23450e+02", CztString().Format(u"%13.5e", 123.45)},
        {u"07", CztString().Format(u"%02d", 7)},
        {u"0042", CztString().Format(u"%04d", 42)},
        {u"0A", CztString().Format(u"%02X", 10)},
        {u"ff", CztString().Format(u"%x", 255)},
        {u"4294967295", CztString().Format(u"%u", -1)},
        {u"18446744073709551615", CztString().Format(u"%I64u", -1LL)},
        {u"  -3", CztString().Format(u"%4d", -3)},
        {u"-3  |", CztString().Format(u"%-4d|", -3)},
        {u"+3", CztString().Format(u"%+d", 3)},
        {u"   17", CztString().Format(u"% 5o", 15)},
        {u"x", CztString().Format(u"%c", u'x')},
        {u"ab", CztString().Format(u"%.2s", u"abc")},
        {u"  ab", CztString().Format(u"%*s", 4, u"ab")},
        {u"nan inf", CztString().Format(u"%f %g", std::nan(""), HUGE_VAL)},
        {u"3", CztString().FormatInt(3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << Utf8(c.actual);
    }
}

TEST(CztString, FormatBuildsFormatsAtRunTime) {
    CztString format;
    // "%%" yields a percent sign and "%d" the 3, so the result is itself a format, "%.3f", used
    // two lines below.
    format.Format(u"%%.%df", 3);
    EXPECT_EQ(format, u"%.3f");
    EXPECT_EQ(CztString().Format(format.GetBuffer(), 2.0), u"2.000");
}

TEST(CztString, FormatStaysWithinTheLimit) {
    const std::u16string big(40000, u'z');
    EXPECT_EQ(CztString().Format(u"%s!", big).GetLength(), CztString::kMaxLength);
    EXPECT_EQ(CztString().Format(u"%40000d", 1).GetLength(), CztString::kMaxLength);
    // Missing arguments and unknown conversions never read past what was given.
    EXPECT_EQ(CztString().Format(u"%d %s %q"), u"0  %q");
}

// Numbers come out in full however many digits they take, and every cut falls between code points,
// so that the result never loses its narrow form.
TEST(CztString, FormatKeepsWholeNumbersAndWholeCharacters) {
    for (const char* format : {"%.99f", "%.300f", "%.0f", "%.20e", "%.400g", "%50.2f"}) {
        for (const double value : {1e300, -1.7976931348623157e308, 4.9e-324, 0.1, 123456.789}) {
            // The longest result is "%.300f" of the most negative double: a sign, 309 digits, the
            // point and 300 decimals, 611 characters, so snprintf does not truncate the expected
            // text.
            char expected[2000];
            std::snprintf(expected, sizeof expected, format, value);
            const std::u16string wideFormat(format, format + std::strlen(format));
            EXPECT_EQ(CztString().Format(wideFormat.c_str(), value).ToUtf8(), expected)
                << format << " " << value;
        }
    }
    // Within the limit the digits are cut like any other text.
    EXPECT_EQ(CztString().Format(u"%.32600f", 1e300).GetLength(), CztString::kMaxLength);

    const std::u16string camera = u"\U0001F4F7"; // one code point, two units
    struct Case {
        CztString actual;
        std::u16string expected;
    };
    // Precision counts UTF-16 units, yet a pair is not split: "%.1s" drops the camera whole, and
    // "%.3s" fits "a" and one camera. In the last row a single unit is free, too little for the
    // pair.
    const Case cases[] = {
        {CztString().Format(u"%.1s|", camera), u"|"},
        {CztString().Format(u"%.3s|", u"a" + camera + camera), u"a" + camera + u"|"},
        {CztString().Format(u"%.2s|", camera + u"b"), camera + u"|"},
        {CztString().Format(u"%s%s", std::u16string(CztString::kMaxLength - 1, u'x'), camera),
         std::u16string(CztString::kMaxLength - 1, u'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual.Text(), c.expected);
        EXPECT_EQ(c.actual.ToUtf8().empty(), c.expected.empty());
    }
}

// The limit falls on a pair coming from the format itself or from a character argument too: the
// pair goes whole or not at all.
TEST(CztString, FormatCutAtTheLimitKeepsPairsWhole) {
    const std::u16string smile = u"\U0001F600";
    const auto as = [](int n) {
        return std::u16string(static_cast<std::size_t>(n), u'a');
    };
    constexpr int kMax = CztString::kMaxLength;
    struct Case {
        const char16_t* format;
        int count;
        std::u16string expected;
    };
    // The count sets how many units stay free before the pair. With kMax - 1 one is free and the
    // pair is dropped; with kMax - 2 it just fits and a following "!" is lost; with kMax - 3 the
    // first pair fits and the second does not.
    const Case cases[] = {
        {u"%s\U0001F600", kMax - 1, as(kMax - 1)},
        {u"%s\U0001F600", kMax - 2, as(kMax - 2) + smile},
        {u"%s\U0001F600!", kMax - 2, as(kMax - 2) + smile},
        {u"%s\U0001F600\U0001F600", kMax - 3, as(kMax - 3) + smile},
        {u"\U0001F600%s", kMax, smile + as(kMax - 2)},
        {u"%s%c", kMax - 1, as(kMax - 1)},
    };
    for (const Case& c : cases) {
        // All rows get both arguments; the formats without "%c" leave the character unused.
        const CztString out = CztString().Format(c.format, as(c.count), char32_t{0x1F600});
        // Compared whole, reported by length and last unit: the texts are too long to print.
        EXPECT_TRUE(out.Text() == c.expected)
            << Utf8(CztString(c.format)) << " " << c.count << ": length " << out.GetLength() << ", last unit "
            << std::hex << static_cast<int>(out.Text().back());
        EXPECT_FALSE(out.ToUtf8().empty());
    }
}

TEST(CztString, StreamsWriteTheText) {
    std::ostringstream narrow;
    narrow << CztString(u"é1");
    EXPECT_EQ(narrow.str(), "é1");
    std::wostringstream wide;
    wide << CztString("\xF0\x9F\x93\xB7");
    // The wide stream joins the surrogate pair into one wchar_t, which holds only where wchar_t
    // has 32 bits, as on Linux.
    EXPECT_EQ(wide.str(), std::wstring(1, static_cast<wchar_t>(0x1F4F7)));
}

TEST(CztString, WriteStringWritesUtf8AndKeepsTextAroundALoneSurrogate) {
    std::ostringstream out;
    ZtWriteString(out, CztString(u"f\u00e9 \U0001F4F7")) << '|';
    std::u16string broken = u"a";
    broken.push_back(char16_t(0xD800));
    broken += u"b";
    ZtWriteString(out, CztString(broken));
    // The lone surrogate comes out as U+FFFD, the bytes EF BF BD, and its neighbours are kept,
    // whereas ToAnsi would give nothing for such text. The literal is split because "b" is a hex
    // digit and would be read as part of the escape before it.
    EXPECT_EQ(out.str(), "f\xC3\xA9 \xF0\x9F\x93\xB7|a\xEF\xBF\xBD"
                         "b");
}

} // namespace
