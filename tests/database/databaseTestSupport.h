/*
 * Helpers for tests that build database elements and watch for changes: a subscriber that keeps
 * the modified flags in order of arrival, and a template that makes a named element.
 */
#pragma once

#include "database/core/ztDatabase.h"
#include "foundation/ztNotify.h"

#include <vector>

// Records the modified flag of every database change notification while it lives.
class ChangeRecorder : public CztSubscriber {
public:
    ChangeRecorder() { Subscribe(kDatabaseNotification, kDatabaseChangedSubId); }

    void OnNotify(CztNotifier& n) override {
        flags.push_back(static_cast<CztDatabaseChangedNotifier&>(n).m_bModified);
    }

    int Count() const { return static_cast<int>(flags.size()); }

    std::vector<bool> flags;
};

// The element comes from a plain new, so the caller must hand it on or delete it.
template <typename T>
T* Named(const char16_t* name) {
    T* element = new T;
    element->m_sName = name;
    return element;
}
