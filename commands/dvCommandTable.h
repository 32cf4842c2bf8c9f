#pragma once

#include "commands/dvCommandEnvironment.h"

#include <span>

// One command id's row: when it can run, when it shows checked and what it does. A row without an
// enabled rule belongs to a command whose operation is not built yet: it answers false and does
// nothing until its operation lands.
class CdvCommandHandler;

struct CdvCommandContext {
    CdvCommandEnvironment_Itf& env;
    const CdvCommandFacts& facts; // gathered only for fact rules
    int param;
    CdvCommandHandler* handler = nullptr; // the project commands' own operations
};

struct CdvCommandRow {
    using Rule = bool (*)(const CdvCommandContext&);
    // False when the command ends early: no refresh follows.
    using Effect = bool (*)(const CdvCommandContext&);

    int id;
    bool usesFacts;
    Rule enabled; // null: not built yet
    Rule checked; // null: never checked
    Effect effect;
};

std::span<const CdvCommandRow> ZtCommandTable();
// The row of the id; null when the table does not name it.
const CdvCommandRow* ZtFindCommandRow(int id);

// The pick masks of the selection-filter parameters: -1 (everything) for any other parameter.
int ZtSelectionFilterMask(int param);
