/*
 * Owns the scene databases through the index map. The current pointer is a second reference into
 * that map, so it moves together with the current index and is not deleted separately.
 */
#include "database/core/ztProject.h"

CztProject::CztProject() {
    m_sName = u"Project";
    m_pCurrentDatabase = new CztDatabase(true);
    m_databases[0] = m_pCurrentDatabase;
}

CztProject::~CztProject() {
    for (const auto& [index, database] : m_databases) {
        delete database;
    }
}

CztDatabase* CztProject::GetDatabase(int index) const {
    // The index -1 is replaced by the current one before the lookup.
    const auto it = m_databases.find(index == -1 ? m_nCurrentIndex : index);
    return it == m_databases.end() ? nullptr : it->second;
}

void CztProject::SetCurrentDatabase(int index) {
    const auto it = m_databases.find(index);
    if (it == m_databases.end()) {
        return;
    }
    m_nCurrentIndex = index;
    m_pCurrentDatabase = it->second;
}

CztDatabase* CztProject::AddDatabase(std::int32_t index) {
    if (m_databases.contains(index)) {
        return nullptr;
    }
    auto* database = new CztDatabase(true);
    m_databases[index] = database;
    return database;
}
