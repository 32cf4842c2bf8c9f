#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Notifications of the shot kernel. The shot notifications (type 4000000) carry the ids they are
// about; the photo strip and the command handler follow the added and removed ones.
constexpr int kShotNotification = 4000000;
constexpr int kShotAddedSubId = 0;
constexpr int kShotRemovedSubId = 1;
constexpr int kCameraDeviceAddedSubId = 2;
constexpr int kCameraDeviceRemovedSubId = 3;
constexpr int kShotSequenceChangedSubId = 4;
constexpr int kShotCameraChangedSubId = 6;
constexpr int kShotTransformationChangedSubId = 8;
constexpr int kMaskContourNotification = 4000001;
constexpr int kShotNotFoundNotification = 1000008;
constexpr int kShotsTransformNotification = 1000018;

class CztShotNotifier : public CztNotifier {
public:
    std::set<std::int32_t> m_ids;

protected:
    explicit CztShotNotifier(int subId) : CztNotifier(kShotNotification, subId) {}
    CztShotNotifier(int subId, std::int32_t id) : CztNotifier(kShotNotification, subId) { m_ids.insert(id); }
};

class CztAddShotNotifier : public CztShotNotifier {
public:
    explicit CztAddShotNotifier(std::int32_t id) : CztShotNotifier(kShotAddedSubId, id) {}
};

class CztReleaseShotNotifier : public CztShotNotifier {
public:
    explicit CztReleaseShotNotifier(std::int32_t id) : CztShotNotifier(kShotRemovedSubId, id) {}
};

class CztAddCameraDeviceNotifier : public CztShotNotifier {
public:
    explicit CztAddCameraDeviceNotifier(std::int32_t id) : CztShotNotifier(kCameraDeviceAddedSubId, id) {}
};

class CztReleaseCameraDeviceNotifier : public CztShotNotifier {
public:
    explicit CztReleaseCameraDeviceNotifier(std::int32_t id)
        : CztShotNotifier(kCameraDeviceRemovedSubId, id) {}
};

class CztShotSequenceChangeNotifier : public CztShotNotifier {
public:
    explicit CztShotSequenceChangeNotifier(std::int32_t id)
        : CztShotNotifier(kShotSequenceChangedSubId, id) {}
};

// Final 0 after each frame record written, 1 once a whole camera action has run.
class CztShotCameraChangeNotifier : public CztShotNotifier {
public:
    explicit CztShotCameraChangeNotifier(int final)
        : CztShotNotifier(kShotCameraChangedSubId), m_nFinal(final) {}
    int m_nFinal;
};

class CztShotTransformationChangeNotifier : public CztShotNotifier {
public:
    CztShotTransformationChangeNotifier(std::int32_t id, std::int32_t previous)
        : CztShotNotifier(kShotTransformationChangedSubId, id) {
        m_previousCodes[id] = previous;
    }
    std::map<std::int32_t, std::int32_t> m_previousCodes; // shot id -> code before the change
};

// The shots a rotation command turned.
class CztShotsTransformChangeNotifier : public CztNotifier {
public:
    explicit CztShotsTransformChangeNotifier(std::vector<std::int32_t> ids)
        : CztNotifier(kShotsTransformNotification, 0), m_ids(std::move(ids)) {}
    int GetCount() const { return static_cast<int>(m_ids.size()); }
    std::vector<std::int32_t> m_ids;
};

// Asks for a shot image that cannot be read. A subscriber that finds the file sets the located flag
// and writes the file's path into the path text.
class CztShotNotFoundNotifier : public CztNotifier {
public:
    explicit CztShotNotFoundNotifier(const CztString& path)
        : CztNotifier(kShotNotFoundNotification, 0), m_sPath(path) {}
    CztString m_sPath;
    int m_nLocated = 0;
    CztString m_sText;
};

// A mask contour of a shot changed.
class CshotPolygon2DNotifier : public CztNotifier {
public:
    CshotPolygon2DNotifier() : CztNotifier(kMaskContourNotification, 0) {}
};
