#include "scenegraph/sgLocator.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "foundation/ztMessageServer.h"

namespace {
constexpr int kLocatorNameMessage = 15000000;
}

CsgLocator::CsgLocator(CztDatabase* database) : m_pDatabase(database) {
    m_sName = CztLabel::GetLabel(kLocatorNameMessage);
    SetCanShowHide(true);
}

CztLocator* CsgLocator::GetPointRecord() const {
    if (m_pDatabase == nullptr || m_nPointId == -1) {
        return nullptr;
    }
    return m_pDatabase->GetLocator(m_nPointId);
}

bool CsgLocator::IsReconstructed() const {
    const CztLocator* record = GetPointRecord();
    return record != nullptr && (record->m_nKind == 1 || record->m_nKind == 3);
}

bool CsgLocator::IsPointLocked() const {
    const CztLocator* record = GetPointRecord();
    return record != nullptr && record->m_nOrigin == 1;
}
