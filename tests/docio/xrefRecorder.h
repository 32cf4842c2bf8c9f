/*
 * While alive, a recorder catches the encode-file notices, logs the name and kind of each
 * announced file in seen, and points the database's cross-reference of that kind at the announced
 * path, so a test can check or load the sidecars of a save without the application's command
 * handler.
 */
#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztXreference.h"
#include "docio/ztSidecars.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Records the announced sidecars as the database's cross-references, the way the command handler
// does (without moving the files): one per kind, named by the file's last component.
class XrefRecorder : public CztSubscriber {
public:
    explicit XrefRecorder(CztDatabase& database) : m_database(database) {
        Subscribe(kEncodeFileUpdateDatabaseNotification, -1);
    }
    void OnNotify(CztNotifier& n) override {
        for (const auto& [path, kind] : dynamic_cast<CztEncodeFileUpdateDatabaseNotifier&>(n).m_files) {
            seen.emplace_back(ZtSequenceFileName(path).ToUtf8(), kind);
            CztXreference* match = nullptr;
            // The search runs to the end, so with several cross-references of one kind the last is
            // updated.
            for (auto it = m_database.GetXreferences(); !it.IsDone(); it.Next()) {
                if (it.Current()->GetPartKind() == kind) {
                    match = it.Current();
                }
            }
            if (match == nullptr) {
                match = new CztXreference;
                match->SetPartKind(kind);
                // A failed ASSERT_GE returns from OnNotify, dropping the notice's remaining files.
                ASSERT_GE(m_database.AddXreference(match, false), 0);
            }
            match->SetUrl(path);
            match->SetReferenceId(ZtSequenceFileName(path));
        }
    }

    std::vector<std::pair<std::string, int>> seen;

private:
    CztDatabase& m_database;
};
