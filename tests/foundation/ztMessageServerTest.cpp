/*
 * Checks that the message server keeps texts by id and that CztLabel cuts one stored text into a
 * label and a shortcut. The server is a single shared instance, so a text set in one test is still
 * there in the next. The tests therefore use separate ids, and 900998 and 900999 must stay unset
 * because the failure checks depend on them.
 */
#include "foundation/ztMessageServer.h"

#include <gtest/gtest.h>

namespace {

CztMessageServer& Server() { return CztMessageServer::Instance(); }

TEST(CztMessageServer, StoresTextsWithoutLeadingBlanks) {
    Server().SetMessage(900001, CztString(u"\n\nstatus"));
    EXPECT_EQ(Server().GetMessage(900001), u"status");
    Server().SetMessage(900001, CztString(u" \tReady  "));
    EXPECT_EQ(Server().GetMessage(900001), u"Ready  ");

    CztString out(u"untouched");
    // A failed lookup leaves the out parameter as it was, while GetMessage turns the same miss
    // into an empty string.
    EXPECT_FALSE(Server().FindMessage(900999, out));
    EXPECT_EQ(out, u"untouched");
    EXPECT_TRUE(Server().GetMessage(900999).IsEmpty());
}

TEST(CztLabel, SplitsLabelShortcutStatusAndTooltip) {
    struct Case {
        const char16_t* text;
        const char16_t* withShortcut;
        const char16_t* withoutShortcut;
        const char16_t* shortcut; // null: no shortcut
    };
    // The tab before the shortcut may be stored as a real tab or as a backslash and a "t"; both
    // come out as a real tab. Everything from the first newline on stays out of the label.
    const Case cases[] = {
        {u"&Undo\\tCtrl+Z\nUndoes the last change\nUndo", u"&Undo\tCtrl+Z", u"&Undo", u"Ctrl+Z"},
        {u"Redo\tCtrl+Y\nRedoes", u"Redo\tCtrl+Y", u"Redo", u"Ctrl+Y"},
        {u"#\nExpands this button\nExpand", u"#", u"#", nullptr},
        {u"&OK", u"&OK", u"&OK", nullptr},
        {u"Save\\tCtrl+S", u"Save\tCtrl+S", u"Save", u"Ctrl+S"},
    };
    int id = 900100;
    for (const Case& c : cases) {
        Server().SetMessage(id, CztString(c.text));
        CztString label;
        ASSERT_TRUE(CztLabel::GetLabel(id, label, true));
        EXPECT_EQ(label, c.withShortcut);
        ASSERT_TRUE(CztLabel::GetLabel(id, label, false));
        EXPECT_EQ(label, c.withoutShortcut);
        EXPECT_EQ(CztLabel::GetLabel(id), c.withShortcut);
        CztString shortcut;
        EXPECT_EQ(CztLabel::GetShortcut(id, shortcut), c.shortcut != nullptr);
        if (c.shortcut != nullptr) {
            EXPECT_EQ(shortcut, c.shortcut);
        }
        // A fresh id for each case keeps a failed store from passing on the previous case's text.
        ++id;
    }
}

TEST(CztLabel, UnsetOrUnknownIdsFail) {
    CztString out(u"same");
    EXPECT_FALSE(CztLabel::GetLabel(-1, out, true));
    EXPECT_FALSE(CztLabel::GetShortcut(-1, out));
    EXPECT_FALSE(CztLabel::GetLabel(900998, out, false));
    EXPECT_EQ(out, u"same");
    EXPECT_TRUE(CztLabel::GetLabel(900998).IsEmpty());
}

} // namespace
