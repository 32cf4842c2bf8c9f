/*
 * Compares the built-in message table with what the process-wide message server hands back. The
 * suite registers the table once, then the tests read texts by id from the server, or through
 * CztLabel, and compare them as UTF-8. The server is a singleton, so its contents carry over from
 * one test to the next, and registering the table a second time has to leave it as it was.
 */
#include "ui/widgets/ztDefaultMessages.h"

#include "foundation/ztMessageServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Utf8(const CztString& text) { return text.ToUtf8(); }

class DefaultMessages : public testing::Test {
protected:
    // Runs once before the first test of the suite, so no test here starts from an empty server.
    static void SetUpTestSuite() { RegisterDefaultMessages(); }
};

TEST_F(DefaultMessages, EveryRowIsRegisteredUnderItsOwnIdOnce) {
    const auto rows = ZtDefaultMessages();
    // Fatal on purpose: front() and back() below need a table with rows in it.
    ASSERT_EQ(rows.size(), 991u);
    int previous = 0;
    for (const ZtDefaultMessage& row : rows) {
        // Comparing with the previous id, starting from 0, proves ascending order, no duplicates
        // and positive ids in one step.
        EXPECT_GT(row.id, previous) << "ids ascend, each once";
        previous = row.id;
        const char first = row.text[0];
        EXPECT_TRUE(first != ' ' && first != '\t' && first != '\n') << row.id;
        CztString stored;
        ASSERT_TRUE(CztMessageServer::Instance().FindMessage(row.id, stored)) << row.id;
        EXPECT_EQ(Utf8(stored), row.text) << row.id;
    }
    EXPECT_EQ(rows.front().id, 100000);
    EXPECT_EQ(rows.back().id, 16000103);
}

TEST_F(DefaultMessages, CommandTextsReadAsLabelHelpAndTooltip) {
    EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(100008)), "&New\nCreate a new document\nNew");
    CztString label;
    ASSERT_TRUE(CztLabel::GetLabel(100008, label, false));
    EXPECT_EQ(Utf8(label), "&New");

    // The help part of this text is empty, and the two line breaks in a row keep the tooltip in
    // third place.
    ASSERT_TRUE(CztLabel::GetLabel(8000007, label, false));
    EXPECT_EQ(Utf8(label), "#");
    EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(8000007)), "#\n\nStep 1: Start a project");

    // The last argument decides whether the part from the tab on stays: true gives
    // "&Hide\tCtrl+H", false gives "&Hide".
    ASSERT_TRUE(CztLabel::GetLabel(15100100, label, true));
    EXPECT_EQ(Utf8(label), "&Hide\tCtrl+H");
    ASSERT_TRUE(CztLabel::GetLabel(15100100, label, false));
    EXPECT_EQ(Utf8(label), "&Hide");
    CztString accelerator;
    ASSERT_TRUE(CztLabel::GetShortcut(15100100, accelerator));
    EXPECT_EQ(Utf8(accelerator), "Ctrl+H");
    ASSERT_TRUE(CztLabel::GetShortcut(15100102, accelerator));
    EXPECT_EQ(Utf8(accelerator), "Ctrl+Shift+H");

    ASSERT_TRUE(CztLabel::GetLabel(8007002, label, false));
    EXPECT_EQ(Utf8(label), "Check for Updates...");
    EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(8007002)),
              "Check for Updates...\nCheck Zantor Web site for an upgrade\nCheck Updates");
}

TEST_F(DefaultMessages, RepeatedTextsAndGapsAreKeptApart) {
    for (int id = 100014; id <= 100028; ++id) {
        EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(id)), "#\nOpen this document") << id;
    }
    EXPECT_EQ(CztMessageServer::Instance().GetMessage(8000146),
              CztMessageServer::Instance().GetMessage(8000147));
    // 99999 lies just below the first id and 16000104 just above the last; the others fall into
    // gaps between rows. A miss must leave the caller's string alone in FindMessage and give an
    // empty string from GetMessage.
    for (int id : {100048, 4000023, 8000105, 8004100, 99999, 16000104, 3000000}) {
        CztString text("untouched");
        EXPECT_FALSE(CztMessageServer::Instance().FindMessage(id, text)) << id;
        EXPECT_EQ(Utf8(text), "untouched");
        EXPECT_TRUE(CztMessageServer::Instance().GetMessage(id).IsEmpty()) << id;
    }
    // Texts outside ASCII arrive as they stand.
    EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(4000017)), "90° CW");
    // The rows left to us hold neutral secure addresses.
    EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(8007003)).rfind("https://", 0), 0u);
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test.
    EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(8000087)).rfind("https://", 0), 0u);
}

TEST_F(DefaultMessages, RegisteringAgainChangesNothing) {
    const auto rows = ZtDefaultMessages();
    RegisterDefaultMessages();
    for (const ZtDefaultMessage& row : rows) {
        EXPECT_EQ(Utf8(CztMessageServer::Instance().GetMessage(row.id)), row.text) << row.id;
    }
    EXPECT_TRUE(CztMessageServer::Instance().GetMessage(100048).IsEmpty());
}

} // namespace
