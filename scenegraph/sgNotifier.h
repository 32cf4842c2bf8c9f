#pragma once

#include "foundation/ztNotify.h"

#include <cstdint>
#include <set>

// The notifications of the scene graph: type id 15000000 with a code that tells what changed. Each
// is a stack object that the sender fills, sends once with CztNotify and destroys.
constexpr int kSceneGraphNotification = 15000000;

class CsgNotifier : public CztNotifier {
protected:
    explicit CsgNotifier(int code) : CztNotifier(kSceneGraphNotification, code) {}
};

// The notifications that carry an ordered set of distinct element ids.
class CsgIdSetNotifier : public CsgNotifier {
public:
    std::set<std::int32_t>& GetIds() { return m_ids; }
    const std::set<std::int32_t>& GetIds() const { return m_ids; }
    void Insert(std::int32_t id) { m_ids.insert(id); }

protected:
    using CsgNotifier::CsgNotifier;

private:
    std::set<std::int32_t> m_ids;
};

template <int Code>
class CsgCodeNotifier : public CsgNotifier {
public:
    static constexpr int kCode = Code;
    CsgCodeNotifier() : CsgNotifier(Code) {}
};

template <int Code>
class CsgIdSetCodeNotifier : public CsgIdSetNotifier {
public:
    static constexpr int kCode = Code;
    CsgIdSetCodeNotifier() : CsgIdSetNotifier(Code) {}
};

// Entities were added to the database.
class CsgAddEntityNotifier : public CsgIdSetCodeNotifier<0> {};
// Entities are about to be removed; they are still in the database.
class CsgBeforeRemoveEntityNotifier : public CsgIdSetCodeNotifier<1> {};
class CsgRemoveEntityNotifier : public CsgIdSetCodeNotifier<2> {};
// The object, material or element selection changed.
class CsgSelectionChangedNotifier : public CsgCodeNotifier<3> {};
class CsgSelectionModeChangedNotifier : public CsgCodeNotifier<4> {};
class CsgShowHideTransformedNotifier : public CsgCodeNotifier<5> {};
class CsgCalibrationNotifier : public CsgCodeNotifier<6> {};
// Entities changed; an empty set asks for a general refresh.
class CsgUpdateEntityNotifier : public CsgIdSetCodeNotifier<7> {};
class CsgUpdateLocatorNotifier : public CsgIdSetCodeNotifier<13> {};
class CtxUVChangedNotifier : public CsgCodeNotifier<14> {};
class CsgUVSelectionChangedNotifier : public CsgCodeNotifier<15> {};
// Mapping groups were created, renamed, re-assigned or removed.
class CsgChangeMappingGroupNotifier : public CsgCodeNotifier<17> {};
// The first part of a background-loaded compact mesh is ready.
class CsgUpdateMeshFirstNotifier : public CsgCodeNotifier<19> {};
class CsgSplatBeginNotifier : public CsgCodeNotifier<20> {};
class CsgSplatEndNotifier : public CsgCodeNotifier<21> {};

// The world space was applied to the scene, or with m_bRevert taken back. Both carry the step's
// T, R transposed and s: listeners that re-express data of their own invert it on a revert.
class CsgWorldSpaceChangedNotifier : public CsgNotifier {
public:
    static constexpr int kCode = 11;
    CsgWorldSpaceChangedNotifier() : CsgNotifier(kCode) {}

    double m_translation[3] = {0.0, 0.0, 0.0};
    double m_rotation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    double m_dScale = 1.0; // filled by the sender
    bool m_bRevert = false;
};
