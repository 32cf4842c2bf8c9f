/*
 * Averages marker residuals over one shot or one locator and keeps the locator ranges per shot
 * beside the records. A walk begins with a search for the first record not below the start keys,
 * then steps by position while the other keys match. That search first merges pending records into
 * the sorted orders, so starting a walk can reorder the array.
 */
#include "database/elements/ztMarkerDatabase.h"

CztCombinationIterator::CztCombinationIterator(CztMultiDimArray<CztMarker>* array, int dimension,
                                               const CztMultiKey& keys)
    : m_pArray(array), m_expected(keys), m_nDimension(dimension) {
    if (!array || dimension < 0 || dimension >= array->GetDimensionCount()) {
        return;
    }
    bool found = false;
    m_nPosition = array->Search(dimension, keys, found);
    // Search gives the count when every record sorts below the keys. A start key without a record
    // is fine: the walk begins at the next one, so found is not consulted.
    m_bValid = m_nPosition >= 0 && m_nPosition < array->GetCount();
}

bool CztCombinationIterator::IsValid() const {
    if (!m_bValid || !m_pArray || m_nPosition < 0 || m_nPosition >= m_pArray->GetCount()) {
        return false;
    }
    const int dimensions = m_pArray->GetDimensionCount();
    if (dimensions == 1) {
        return true;
    }
    const CztMultiKey& keys = m_pArray->KeysAt(m_nDimension, m_nPosition);
    for (int d = 0; d < dimensions; ++d) {
        // The walked key may differ: from {4, 7, 2, 0} in dimension 3, {4, 7, 2, 15} still belongs
        // and {4, 7, 3, 1} ends the walk.
        if (d != m_nDimension &&
            keys[static_cast<std::size_t>(d)] != m_expected[static_cast<std::size_t>(d)]) {
            return false;
        }
    }
    return true;
}

CztMarker* CztCombinationIterator::Next() {
    if (!m_bValid || !m_pArray || m_nPosition + 1 >= m_pArray->GetCount()) {
        m_bValid = false;
        return nullptr;
    }
    ++m_nPosition;
    // May already belong to another shot or locator; only IsValid compares the keys.
    return &m_pArray->RecordAt(m_nDimension, m_nPosition);
}

void CztMarkerDatabase::Clear() {
    CztMultiDimArray<CztMarker>::Clear();
    m_mapRanges.clear();
}

void CztMarkerDatabase::MarkersOfShot(CztCombinationIterator& it, std::int32_t plane, std::int32_t frame,
                                      std::int32_t shot, std::int32_t lastKey) {
    it = CztCombinationIterator(this, 3, {plane, frame, shot, lastKey});
}

void CztMarkerDatabase::MarkersOfLocator(CztCombinationIterator& it, std::int32_t plane, std::int32_t frame,
                                         std::int32_t startShot, std::int32_t locator) {
    // Order 2 compares locator, plane, frame, then shot, so one locator's shots lie together.
    it = CztCombinationIterator(this, 2, {plane, frame, startShot, locator});
}

double CztMarkerDatabase::Average(CztCombinationIterator& it) {
    double sum = 0.0;
    int count = 0;
    for (; it.IsValid(); it.Next()) {
        sum += it.GetRecord()->m_dResidual;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

double CztMarkerDatabase::AverageResidualOfShot(std::int32_t plane, std::int32_t frame, std::int32_t shot) {
    CztCombinationIterator it;
    // Starting at locator id 0 leaves negative ids out of the average.
    MarkersOfShot(it, plane, frame, shot, 0);
    return Average(it);
}

double CztMarkerDatabase::AverageResidualOfLocator(std::int32_t plane, std::int32_t frame,
                                                   std::int32_t locator) {
    CztCombinationIterator it;
    MarkersOfLocator(it, plane, frame, 0, locator);
    return Average(it);
}

void CztMarkerDatabase::GetShotRanges(std::int32_t shot, CztLocatorRanges& ranges) const {
    const auto it = m_mapRanges.find(shot);
    if (it != m_mapRanges.end()) {
        ranges = it->second;
    }
}
