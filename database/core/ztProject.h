#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztElement.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <map>

// The document as the main kernel holds it: the scene databases by index, one of them current.
// The system creates database 0 with the project and keeps it for the project's life.
class CztProject : public CztElementNamed {
public:
    CztProject();
    CztProject(const CztProject&) = delete;
    CztProject& operator=(const CztProject&) = delete;
    ~CztProject() override;

    CztDatabase* GetActiveDatabase() const { return m_pCurrentDatabase; }
    // Null for an index the project does not hold.
    CztDatabase* GetCurrentDatabase() const { return GetDatabase(m_nCurrentIndex); }
    // -1 means the current index; null for an index the project does not hold.
    CztDatabase* GetDatabase(int index) const;
    // The index must be one the project holds (the application scene walks the indexes it found
    // in GetDatabases); any other index leaves the current database as it was.
    void SetCurrentDatabase(int index);
    int GetCurrentIndex() const { return m_nCurrentIndex; }

    // A further scene database, owned by the project, under an index it does not hold yet; null for
    // a held index. The current database stays as it was.
    CztDatabase* AddDatabase(std::int32_t index);

    // The application scene draws every database, in index order.
    const std::map<std::int32_t, CztDatabase*>& GetDatabases() const { return m_databases; }

private:
    std::map<std::int32_t, CztDatabase*> m_databases;
    CztDatabase* m_pCurrentDatabase = nullptr;
    std::int32_t m_nCurrentIndex = 0;
};

constexpr int kLoadingXrefNotification = 1000034;

// The project reader's progress while it loads a document and its cross-referenced files; one
// notifier is reused for the whole load.
class CztLoadingXrefNotifier : public CztNotifier {
public:
    enum Phase : int {
        kPhaseStart = 1,       // total is set
        kPhaseStep = 2,        // done is raised by one
        kPhaseEnd = 3,         // also when the load is abandoned
        kPhaseEnded = 4,       // right after kPhaseEnd
        kPhaseContentRead = 5, // before the cross-referenced files are loaded
    };

    CztLoadingXrefNotifier() : CztNotifier(kLoadingXrefNotification, 0) {}

    CztString m_sText; // the id of the document being loaded
    std::int32_t m_nPhase = 0;
    std::int32_t m_nTotal = 0;
    std::int32_t m_nDone = 0;
};
