#include "commands/dvCommandHandler.h"

#include "commands/commandsLog.h"
#include "commands/dvCommandTable.h"

namespace {

constexpr int kShotAddedType = 4000000;
constexpr int kShotAddedSub = 0;
constexpr int kDocumentType = 1000000;
constexpr int kModifiedSub = 7;

} // namespace

CdvCommandHandler::CdvCommandHandler(std::unique_ptr<CdvCommandEnvironment_Itf> environment)
    : m_pEnvironment(std::move(environment)) {
    Subscribe(kShotAddedType, kShotAddedSub);
    Subscribe(kDocumentType, kModifiedSub);
}

CdvCommandHandler::~CdvCommandHandler() = default;

bool CdvCommandHandler::Execute(int id, int param) {
    const CdvCommandRow* row = ZtFindCommandRow(id);
    bool refresh = true;
    if (row != nullptr && row->enabled != nullptr && row->effect != nullptr) {
        const CdvCommandFacts none;
        refresh = row->effect(CdvCommandContext{*m_pEnvironment, none, param, this});
    }
    if (refresh) {
        RefreshAfterCommand();
    }
    return false;
}

bool CdvCommandHandler::UpdateCommand(int id, int param) {
    const CdvCommandRow* row = ZtFindCommandRow(id);
    if (row == nullptr || row->enabled == nullptr) {
        return false;
    }
    if (!row->usesFacts) {
        const CdvCommandFacts none;
        return row->enabled(CdvCommandContext{*m_pEnvironment, none, param});
    }
    if (!m_pEnvironment->HasFactSources()) {
        return false;
    }
    const CdvCommandFacts facts = m_pEnvironment->GatherFacts();
    return row->enabled(CdvCommandContext{*m_pEnvironment, facts, param});
}

bool CdvCommandHandler::IsCommandChecked(int id, int param) {
    const CdvCommandRow* row = ZtFindCommandRow(id);
    if (row == nullptr || row->enabled == nullptr || row->checked == nullptr) {
        return false;
    }
    const CdvCommandFacts none;
    return row->checked(CdvCommandContext{*m_pEnvironment, none, param});
}

void CdvCommandHandler::OnNotify(CztNotifier& notifier) {
    const bool shotAdded = notifier.GetTypeId() == kShotAddedType && notifier.GetSubId() == kShotAddedSub;
    const bool modified = notifier.GetTypeId() == kDocumentType && notifier.GetSubId() == kModifiedSub;
    if (shotAdded || modified) {
        m_pEnvironment->UpdateWindowTitle(m_pEnvironment->IsDocumentModified());
    }
}

void CdvCommandHandler::RunScript(const QString& path) {
    qCWarning(lcCommands) << "Batch scripts are not available yet:" << path << "does not run";
}

bool CdvCommandHandler::RunModelerAction(const CdvPhotoImportRecord& record) {
    qCWarning(lcCommands) << "Importing photos is not available yet:" << record.paths.size()
                          << "photos are left out";
    return false;
}

std::vector<int> CdvCommandHandler::TableIds() {
    std::vector<int> ids;
    for (const CdvCommandRow& row : ZtCommandTable()) {
        ids.push_back(row.id);
    }
    return ids;
}

void CdvCommandHandler::RefreshAfterCommand() {
    m_pEnvironment->UpdateWindowTitle(m_pEnvironment->IsDocumentModified());
    m_pEnvironment->RestartIdleTimer();
    m_pEnvironment->RedrawViews();
}
