#pragma once

#include "database/elements/ztMarker.h"
#include "database/elements/ztMultiDimArray.h"

#include <algorithm>
#include <cstdint>
#include <map>

// Per shot, four classes of locator ids as the project document tells its marker kinds apart.
struct CztLocatorRanges {
    std::int32_t low[4] = {-1, -1, -1, -1};
    std::int32_t high[4] = {-2, -2, -2, -2};

    bool IsEmpty(int cls) const { return !Valid(cls) || low[cls] == -1 || high[cls] < low[cls]; }
    void Add(int cls, std::int32_t id) {
        if (!Valid(cls)) {
            return;
        }
        if (IsEmpty(cls)) {
            low[cls] = high[cls] = id;
            return;
        }
        low[cls] = std::min(low[cls], id);
        high[cls] = std::max(high[cls], id);
    }
    void SetHigh(int cls, std::int32_t id) {
        if (Valid(cls)) {
            high[cls] = id;
        }
    }

private:
    static bool Valid(int cls) { return cls >= 0 && cls < 4; }
};

class CztMarkerDatabase;

// Walks the markers of one shot or of one locator in the order of the walked key. Use: while
// IsValid, read GetRecord, then Next. It stops at the first record whose other keys differ and never
// reads past the count, also when the database shrank meanwhile.
class CztCombinationIterator {
public:
    CztCombinationIterator() = default;
    CztCombinationIterator(CztMultiDimArray<CztMarker>* array, int dimension, const CztMultiKey& keys);

    bool IsValid() const;
    CztMarker* GetRecord() const {
        return IsValid() ? &m_pArray->RecordAt(m_nDimension, m_nPosition) : nullptr;
    }
    const CztMultiKey& GetKeys() const { return m_pArray->KeysAt(m_nDimension, m_nPosition); }
    // The next record, or null when the walk left the array.
    CztMarker* Next();
    int GetPosition() const { return m_nPosition; }

private:
    CztMultiDimArray<CztMarker>* m_pArray = nullptr;
    CztMultiKey m_expected{};
    int m_nPosition = -1;
    int m_nDimension = 0;
    bool m_bValid = false;
};

// The markers of the document under the keys (plane code, frame, shot id, locator id), and the
// locator ranges of each shot.
class CztMarkerDatabase : public CztMultiDimArray<CztMarker> {
public:
    static constexpr int kPlaneCode = 4; // every marker the application places

    CztMarkerDatabase() : CztMultiDimArray<CztMarker>(4, 300, 200) {}

    void Clear() override;

    // From locator id lastKey on.
    void MarkersOfShot(CztCombinationIterator& it, std::int32_t plane, std::int32_t frame, std::int32_t shot,
                       std::int32_t lastKey);
    // From shot id startShot on.
    void MarkersOfLocator(CztCombinationIterator& it, std::int32_t plane, std::int32_t frame,
                          std::int32_t startShot, std::int32_t locator);
    double AverageResidualOfShot(std::int32_t plane, std::int32_t frame, std::int32_t shot);
    double AverageResidualOfLocator(std::int32_t plane, std::int32_t frame, std::int32_t locator);

    // Leaves ranges unchanged when the shot has none.
    void GetShotRanges(std::int32_t shot, CztLocatorRanges& ranges) const;
    void SetShotRanges(std::int32_t shot, const CztLocatorRanges& ranges) { m_mapRanges[shot] = ranges; }
    void EraseShotRanges(std::int32_t shot) { m_mapRanges.erase(shot); }
    bool HasShotRanges(std::int32_t shot) const { return m_mapRanges.count(shot) != 0; }

private:
    static double Average(CztCombinationIterator& it);

    std::map<std::int32_t, CztLocatorRanges> m_mapRanges;
};
