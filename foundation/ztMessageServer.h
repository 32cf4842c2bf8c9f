#pragma once

#include "foundation/ztString.h"

#include <map>

// The table of user-visible texts by message id. A text has up to three lines: the menu label
// (with an optional shortcut after "\t" written as two characters, or a real tab), the status-bar
// help and the tooltip.
class CztMessageServer {
public:
    static CztMessageServer& Instance();

    virtual ~CztMessageServer() = default;

    // Stores the text with its leading spaces, tabs and newlines removed.
    void SetMessage(int id, const CztString& text);
    bool FindMessage(int id, CztString& text) const;
    CztString GetMessage(int id) const;

private:
    CztMessageServer() = default;

    std::map<int, CztString> m_messages;
};

// Cuts a message into its label and shortcut.
class CztLabel {
public:
    virtual ~CztLabel() = default;

    static bool GetShortcut(int id, CztString& shortcut);
    // With the flag the label keeps its shortcut after a real tab; without it the shortcut is cut.
    static bool GetLabel(int id, CztString& label, bool withShortcut);
    static CztString GetLabel(int id);
};
