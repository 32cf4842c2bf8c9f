/*
 * Keeps a process-wide table of texts by id and cuts menu labels and shortcuts out of them.
 * SetMessage fills the table; CztLabel looks the text up through FindMessage on each call, so a
 * replaced text shows at the next request.
 */
#include "foundation/ztMessageServer.h"

namespace {

// A backslash and the letter t, two characters, where kTab is a single one.
const CztString kShortcutSeparator(u"\\t");
const CztString kTab(u"\t");
const CztString kNewline(u"\n");

CztString FirstLine(const CztString& text) {
    const int nl = text.Find(kNewline);
    return nl < 0 ? text : text.Left(nl);
}

} // namespace

CztMessageServer& CztMessageServer::Instance() {
    static CztMessageServer server;
    return server;
}

void CztMessageServer::SetMessage(int id, const CztString& text) {
    CztString& stored = m_messages[id];
    stored = text;
    stored.TrimLeft(CztString(u" \t\n"));
}

// An unknown id leaves the caller's text untouched, which is why GetMessage returns its fresh,
// empty string then.
bool CztMessageServer::FindMessage(int id, CztString& text) const {
    const auto it = m_messages.find(id);
    if (it == m_messages.end()) {
        return false;
    }
    text = it->second;
    return true;
}

CztString CztMessageServer::GetMessage(int id) const {
    CztString text;
    FindMessage(id, text);
    return text;
}

bool CztLabel::GetShortcut(int id, CztString& shortcut) {
    CztString text;
    if (id == -1 || !CztMessageServer::Instance().FindMessage(id, text)) {
        return false;
    }
    int start;
    const int sep = text.Find(kShortcutSeparator);
    if (sep >= 0) {
        // Steps over both characters: with Open before the separator, sep is 4 and the shortcut
        // starts at 6.
        start = sep + 2;
    } else {
        const int tab = text.Find(kTab);
        if (tab < 0) {
            return false;
        }
        start = tab + 1;
    }
    const int nl = text.Find(kNewline, start);
    shortcut = text.Mid(start, nl < 0 ? -1 : nl - start);
    return true;
}

bool CztLabel::GetLabel(int id, CztString& label, bool withShortcut) {
    CztString text;
    if (id == -1 || !CztMessageServer::Instance().FindMessage(id, text)) {
        return false;
    }
    CztString line = FirstLine(text);
    const int sep = line.Find(kShortcutSeparator);
    // A line with a real tab already has the wanted form and passes unchanged.
    if (withShortcut) {
        if (sep >= 0) {
            CztString shortcut;
            GetShortcut(id, shortcut);
            line = line.Left(sep) + kTab + shortcut;
        }
    } else {
        const int cut = sep >= 0 ? sep : line.Find(kTab);
        if (cut >= 0) {
            line = line.Left(cut);
        }
    }
    label = line;
    return true;
}

CztString CztLabel::GetLabel(int id) {
    CztString label;
    if (!GetLabel(id, label, true)) {
        label.Empty();
    }
    return label;
}
