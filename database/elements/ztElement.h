#pragma once

#include "foundation/ztString.h"

#include <cstdint>

// Element ids: the kind in the top byte, a serial number per kind in the low 24 bits. The kind is
// read with an arithmetic shift, so the no-id value reads as kind -1 and matches no map or list.
constexpr int kElementKindShift = 24;
constexpr std::int32_t kElementSerialMask = 0xFFFFFF;
constexpr std::int32_t kNoElementId = -4217;

// Element kinds, in the order of the database's maps.
enum ZtElementKindCode : int {
    kKindShot = 1,
    kKindStitch = 2,
    kKindCameraDevice = 3,
    kKindEntity = 4,
    kKindLocator = 5,
    kKindMonoCalibrationManip = 6,
    kKindContour = 7,
    kKindGeometricConstraint = 8,
    kKindXreference = 9,
    kKindShotMask = 10,
    kKindCalibElement = 11,
    kKindKeyFrame = 12,
    kKindMaterial = 13,
    kKindMappingGroup = 14,
};

constexpr int ZtElementKind(std::int32_t id) { return id >> kElementKindShift; }
constexpr std::int32_t ZtElementSerial(std::int32_t id) { return id & kElementSerialMask; }
constexpr std::int32_t ZtMakeElementId(int kind, std::int32_t serial) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(kind) << kElementKindShift) |
                                     static_cast<std::uint32_t>(serial & kElementSerialMask));
}

// Root of everything the database stores; the database deletes its elements through this base.
class CztElement {
public:
    virtual ~CztElement() = default;
};

// An element with a name and an id. The members are plain: owners read and write them directly;
// renaming an element that lives in a database goes through the main kernel, which keeps the
// database's name server in step.
class CztElementNamed : public CztElement {
public:
    CztString m_sName;
    std::int32_t m_nId = kNoElementId;
    // 0 marks a shot or camera device that the project writer leaves out of the document.
    std::int32_t m_nSaveFlag = 1;
};
