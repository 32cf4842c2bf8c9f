/*
 * Stores the options of the modelling tools behind one wide interface. Two macro lists name the
 * settings: the common ones become members of the base class, while the optional ones get a base
 * getter with a fixed answer and a setter that does nothing. A derived set overrides the pairs it
 * really holds, mostly through a hold macro, so code with a base reference can read or write a
 * setting without knowing the tool. Plane kind and integration axis are static and thus shared
 * between sets; the other values belong to one object.
 */
#pragma once

#include "numerics/geometry/ztVect.h"

#include <array>
#include <cstdint>
#include <optional>

class CztPreferences_Itf;
// A declaration is enough here because the class is only named in function signatures. Code that
// calls those functions needs the full type.
class CztString;

using CdvkPlaneRecord = std::array<double, 4>;
using CdvkAxisRecord = std::array<double, 3>;
// Blue, green, red: the byte order of a request record's colour.
using CdvkToolColor = std::array<std::uint8_t, 3>;

// The settings that only some tool sets hold: type, name, the answer of a set that does not hold it.
// Every set answers every getter; a set that holds the setting overrides the pair.
#define ZT_TOOL_OPTIONAL_SETTINGS(X)                                                                         \
    X(bool, FirstFlag, false)                                                                                \
    X(bool, SecondFlag, false)                                                                               \
    X(bool, ThirdFlag, false)                                                                                \
    X(bool, Choice2, false)                                                                                  \
    X(bool, Choice1, false)                                                                                  \
    X(bool, Choice0, false)                                                                                  \
    X(std::int32_t, PrimitiveKind, 0)                                                                        \
    X(bool, PinOption0, false)                                                                               \
    X(bool, PinOption1, false)                                                                               \
    X(bool, MarkerFlag, false)                                                                               \
    X(std::int32_t, ChangeCode, 0)                                                                           \
    X(std::int32_t, PlacementMode, 1)                                                                        \
    X(bool, Locked, false)                                                                                   \
    X(bool, ModifiedFlag, false)                                                                             \
    X(bool, ResetRequested, false)                                                                           \
    X(bool, Reserved, false)                                                                                 \
    X(CztVect3<double>, PreviousVector, (CztVect3<double>{}))                                                \
    X(CztVect3<double>, CurrentVector, (CztVect3<double>{}))                                                 \
    X(std::int32_t, PlaneKind, -1)                                                                           \
    X(double, ExtrudeOffset, 0.0)                                                                            \
    X(double, ExtrudeDepth, 0.0)                                                                             \
    X(double, BevelSize, 0.0)                                                                                \
    X(double, BevelSubdivisions, 0.0)                                                                        \
    X(bool, SplitFlag, false)                                                                                \
    X(std::int32_t, NeighbourDepth, 0)                                                                       \
    X(bool, RulerFlag, false)                                                                                \
    X(bool, WorldFlagA, false)                                                                               \
    X(bool, WorldFlagB, false)                                                                               \
    X(double, ReferenceDistance, 0.0)                                                                        \
    X(std::int32_t, LineCountA, 0)                                                                           \
    X(std::int32_t, LineCountB, 0)                                                                           \
    X(double, IntegrationScale, 0.0)                                                                         \
    X(double, IntegrationOffset, 0.0)                                                                        \
    X(std::int32_t, IntegrationAxis, 0)                                                                      \
    X(bool, IntegrationFlag, false)                                                                          \
    X(CdvkToolColor, Color, (CdvkToolColor{128, 128, 128}))

// The settings every set holds: type, name.
#define ZT_TOOL_COMMON_SETTINGS(X)                                                                           \
    X(bool, SnapTarget4)                                                                                     \
    X(bool, SnapTarget2)                                                                                     \
    X(bool, SnapTarget1)                                                                                     \
    X(bool, SnapTarget8)                                                                                     \
    X(bool, AuxiliaryFlag)                                                                                   \
    X(bool, SnapImmediate)                                                                                   \
    X(bool, SpareFlag)                                                                                       \
    X(bool, AxisX)                                                                                           \
    X(bool, AxisY)                                                                                           \
    X(bool, AxisZ)                                                                                           \
    X(bool, FirstOfPair)                                                                                     \
    X(bool, SecondOfPair)                                                                                    \
    X(double, SnapDistanceStep)                                                                              \
    X(bool, SnapToDistance)                                                                                  \
    X(CztVect3<double>, Vector)                                                                              \
    X(bool, SnapEnabled)                                                                                     \
    X(bool, HoverFeedback)

// The per-class initial values of the common snap and axis settings.
struct CdvkToolSnapDefaults {
    // The constant rows fill these fields by position, so reordering them silently changes the
    // defaults of the tools.
    bool snapTarget4, snapTarget2, snapTarget1, snapTarget8, snapImmediate;
    bool axisX, axisY, axisZ;
};

// The settings of one modelling tool, one set per tool type, living as long as the program. All
// sets share this interface so that a caller can ask any set for any setting.
class CdvkToolProperties {
public:
    // There is no default constructor, so a derived class must choose its snap row.
    explicit CdvkToolProperties(const CdvkToolSnapDefaults& defaults);
    // Deleting the copy operations also rules out moves. A set must be passed by reference or
    // pointer, so that changes reach the one object.
    CdvkToolProperties(const CdvkToolProperties&) = delete;
    CdvkToolProperties& operator=(const CdvkToolProperties&) = delete;
    virtual ~CdvkToolProperties() = default;

    // Does nothing for sets without a working plane, so a caller may reset any set without
    // checking its type.
    virtual void ResetPlane() {}

// The common accessors are virtual as well, so a set can redirect one; the split set does this
// with the auxiliary flag.
#define ZT_TOOL_COMMON_ACCESS(Type, Name)                                                                    \
    virtual Type Get##Name() const { return m_##Name; }                                                      \
    virtual void Set##Name(Type value) { m_##Name = value; }
    // For example, the AxisX entry becomes GetAxisX and SetAxisX working on m_AxisX.
    ZT_TOOL_COMMON_SETTINGS(ZT_TOOL_COMMON_ACCESS)
#undef ZT_TOOL_COMMON_ACCESS

#define ZT_TOOL_OPTIONAL_ACCESS(Type, Name, Default)                                                         \
    virtual Type Get##Name() const { return Default; }                                                       \
    virtual void Set##Name(Type) {}
    ZT_TOOL_OPTIONAL_SETTINGS(ZT_TOOL_OPTIONAL_ACCESS)
#undef ZT_TOOL_OPTIONAL_ACCESS

    virtual void RequestReset() {}
    // These change one component of the current vector. In a set without that vector the value is
    // dropped and GetCurrentVector still answers zero.
    virtual void SetCurrentX(double) {}
    virtual void SetCurrentY(double) {}
    virtual void SetCurrentZ(double) {}
    // An empty result covers both a set without plane support and a working-plane set whose plane
    // is not set.
    virtual std::optional<CdvkPlaneRecord> GetPlane() const { return std::nullopt; }
    virtual void SetPlane(const std::optional<CdvkPlaneRecord>&) {}
    // The setter takes a number but the getter only tells zero from non-zero, so the number itself
    // cannot be read back.
    virtual bool GetPlaneFlag() const { return false; }
    virtual void SetPlaneFlag(std::int32_t) {}
    virtual std::optional<CdvkAxisRecord> GetPlaneAxis(int) const { return std::nullopt; }
    virtual void SetPlaneAxis(int, const std::optional<CdvkAxisRecord>&) {}
    // Has no setter of its own name; the split set changes the option through SetAuxiliaryFlag.
    virtual bool GetSplitOption() const { return false; }
    // Takes the value first and then its kind. Sets other than the ruler drop both.
    virtual void SetMeasure(double, std::int32_t) {}
    virtual CztString FormatMeasure(const CztPreferences_Itf& preferences) const;
    virtual CztString MeasureUnit(const CztPreferences_Itf& preferences) const;

private:
// The braces give a zero start, which the constructor's initialisers replace. A common setting
// missing there would start at zero or false.
#define ZT_TOOL_COMMON_MEMBER(Type, Name) Type m_##Name{};
    // Private, so derived sets reach the common values through the accessors too.
    ZT_TOOL_COMMON_SETTINGS(ZT_TOOL_COMMON_MEMBER)
#undef ZT_TOOL_COMMON_MEMBER
};

// A setting that a set holds, with its initial value.
#define ZT_TOOL_HOLD(Type, Name, Initial)                                                                    \
public:                                                                                                      \
    Type Get##Name() const override { return m_##Name; }                                                     \
    void Set##Name(Type value) override { m_##Name = value; }                                                \
                                                                                                             \
private:                                                                                                     \
    Type m_##Name = Initial;

// Base of the tools that work on a plane. It adds an optional plane, a flag and three optional
// axes to each set, and one plane kind common to them all.
class CdvkToolWorkingPlaneProperties : public CdvkToolProperties {
public:
    explicit CdvkToolWorkingPlaneProperties(const CdvkToolSnapDefaults& defaults);
    CdvkToolWorkingPlaneProperties();

    void ResetPlane() override;
    std::optional<CdvkPlaneRecord> GetPlane() const override { return m_plane; }
    void SetPlane(const std::optional<CdvkPlaneRecord>& plane) override { m_plane = plane; }
    // Any non-zero number counts as set: after SetPlaneFlag(2) this is true.
    bool GetPlaneFlag() const override { return m_nPlaneFlag != 0; }
    void SetPlaneFlag(std::int32_t flag) override { m_nPlaneFlag = flag; }
    std::optional<CdvkAxisRecord> GetPlaneAxis(int index) const override;
    void SetPlaneAxis(int index, const std::optional<CdvkAxisRecord>& axis) override;
    // One plane kind for every working-plane set of the program.
    std::int32_t GetPlaneKind() const override { return s_nPlaneKind; }
    // Writing through one set changes the answer of every other working-plane set.
    void SetPlaneKind(std::int32_t kind) override { s_nPlaneKind = kind; }

private:
    // Starts at 0, whereas a set without a working plane answers -1, so the kind also tells the
    // two sorts of set apart as long as -1 is not stored here. Being inline, it needs no
    // definition in a source file.
    static inline std::int32_t s_nPlaneKind = 0;
    // Empty at the start and again after ResetPlane.
    std::optional<CdvkPlaneRecord> m_plane;
    std::int32_t m_nPlaneFlag = 0;
    // Each entry is set or cleared by itself, and ResetPlane does not touch them.
    std::array<std::optional<CdvkAxisRecord>, 3> m_axes;
};

class CdvkToolCreateFaceProperties : public CdvkToolWorkingPlaneProperties {
public:
    CdvkToolCreateFaceProperties();
    // Each setter writes its own flag and leaves the other two as they are, so turning one on does
    // not turn another off.
    ZT_TOOL_HOLD(bool, FirstFlag, true)
    ZT_TOOL_HOLD(bool, SecondFlag, false)
    ZT_TOOL_HOLD(bool, ThirdFlag, false)
};

class CdvkToolPrimitivesObjectPlacementProperties : public CdvkToolWorkingPlaneProperties {
public:
    CdvkToolPrimitivesObjectPlacementProperties();
    // The choices are three separate flags with Choice2 on at the start. A caller that switches to
    // another must also clear the old one.
    ZT_TOOL_HOLD(bool, Choice2, true)
    ZT_TOOL_HOLD(bool, Choice0, false)
    ZT_TOOL_HOLD(bool, Choice1, false)
    ZT_TOOL_HOLD(std::int32_t, PrimitiveKind, 16)
};

class CdvkToolPinProperties : public CdvkToolWorkingPlaneProperties {
public:
    CdvkToolPinProperties();
    // Held separately from the choices of the primitives set, so changing them here does not
    // affect that tool.
    ZT_TOOL_HOLD(bool, Choice2, true)
    ZT_TOOL_HOLD(bool, Choice0, false)
    ZT_TOOL_HOLD(bool, Choice1, false)
    ZT_TOOL_HOLD(bool, PinOption0, true)
    ZT_TOOL_HOLD(bool, PinOption1, false)
};

// Has the same three flags as the create-face set but derives from the plain base. It therefore
// has no plane: GetPlane is empty and GetPlaneKind gives -1.
class CdvkToolCreateLineProperties : public CdvkToolProperties {
public:
    CdvkToolCreateLineProperties();
    ZT_TOOL_HOLD(bool, FirstFlag, true)
    ZT_TOOL_HOLD(bool, SecondFlag, false)
    ZT_TOOL_HOLD(bool, ThirdFlag, false)
    ZT_TOOL_HOLD(std::int32_t, LineCountA, 12)
    ZT_TOOL_HOLD(std::int32_t, LineCountB, 5)
};

// Pairs its values with a change code: 1 for the lock, 2 for a reset request, 3 for the current
// vector and 4 for the placement mode.
class CdvkToolObjectPlacementProperties : public CdvkToolProperties {
public:
    CdvkToolObjectPlacementProperties();
    // Nothing in this class puts the code back to 0. A reader that wants to notice the next change
    // has to call SetChangeCode(0) itself.
    ZT_TOOL_HOLD(std::int32_t, ChangeCode, 0)
    ZT_TOOL_HOLD(CztVect3<double>, PreviousVector, (CztVect3<double>{}))
    ZT_TOOL_HOLD(bool, ModifiedFlag, false)

public:
    // Reading does not clear the request. Clearing it with SetResetRequested(false) records code 2
    // again, so a reader should reset the code after that call, not before. The hold macro ends in
    // a private section, which is why a new public label comes first.
    bool GetResetRequested() const override { return m_bResetRequested; }
    void SetResetRequested(bool value) override;
    void RequestReset() override;
    std::int32_t GetPlacementMode() const override { return m_nPlacementMode; }
    void SetPlacementMode(std::int32_t mode) override;
    bool GetLocked() const override { return m_bLocked; }
    // The one setter here that also raises the modified flag; moving the vector or changing the
    // mode does not.
    void SetLocked(bool locked) override;
    CztVect3<double> GetCurrentVector() const override { return m_current; }
    void SetCurrentVector(CztVect3<double> vector) override;
    // Changes one component and keeps the other two, recording the same code as a whole new
    // vector.
    void SetCurrentX(double x) override;
    void SetCurrentY(double y) override;
    void SetCurrentZ(double z) override;

private:
    bool m_bResetRequested = false;
    // Starts at 1, the same answer that sets without a placement mode give.
    std::int32_t m_nPlacementMode = 1;
    bool m_bLocked = false;
    CztVect3<double> m_current;
};

class CdvkToolExtrudeProperties : public CdvkToolProperties {
public:
    CdvkToolExtrudeProperties();
    // The offset starts at zero and the depth at 1.0, while sets without these settings answer 0.0
    // for both.
    ZT_TOOL_HOLD(double, ExtrudeOffset, 0.0)
    ZT_TOOL_HOLD(double, ExtrudeDepth, 1.0)
};

class CdvkToolSplitProperties : public CdvkToolProperties {
public:
    CdvkToolSplitProperties();
    // A separate value from the split option below; setting one does not change the other.
    ZT_TOOL_HOLD(bool, SplitFlag, false)

public:
    // The auxiliary flag's setter of this set sets the split option instead.
    void SetAuxiliaryFlag(bool value) override { m_bSplitOption = value; }
    // The way to read back what SetAuxiliaryFlag stored. GetAuxiliaryFlag is not overridden and
    // keeps answering from the base member, which this set's setter does not write.
    bool GetSplitOption() const override { return m_bSplitOption; }

private:
    // Starts on, although other sets answer false.
    bool m_bSplitOption = true;
};

// Adds no settings of its own and differs from the base in its snap row, which starts with the
// axes on.
class CdvkSelectionToolProperties : public CdvkToolProperties {
public:
    CdvkSelectionToolProperties();
};

class CdvkToolNeighboursFaceSelectionProperties : public CdvkToolProperties {
public:
    CdvkToolNeighboursFaceSelectionProperties();
    // The starting depth equals the answer of sets without one, so 0 does not show whether the
    // setting is held.
    ZT_TOOL_HOLD(std::int32_t, NeighbourDepth, 0)
};

class CdvkToolBevelProperties : public CdvkToolProperties {
public:
    CdvkToolBevelProperties();
    // Both are doubles, the subdivisions too, so a caller that needs a whole number has to convert
    // it.
    ZT_TOOL_HOLD(double, BevelSize, 0.0)
    ZT_TOOL_HOLD(double, BevelSubdivisions, 1.0)
};

// Holds one measure in base units and turns it into text on request. A changed unit preference
// therefore shows at the next call, without a new measurement.
class CdvkToolRulerProperties : public CdvkToolProperties {
public:
    CdvkToolRulerProperties();
    ZT_TOOL_HOLD(bool, RulerFlag, false)

public:
    // Metres for a distance (kind 1), radians for an angle (kind 2).
    void SetMeasure(double value, std::int32_t kind) override {
        // Value and kind are stored together because the kind decides how the value is scaled. The
        // kind is not checked: one other than 1 or 2 is shown unscaled with the label "Unit".
        m_dMeasure = value;
        m_nMeasureKind = kind;
    }
    CztString FormatMeasure(const CztPreferences_Itf& preferences) const override;
    CztString MeasureUnit(const CztPreferences_Itf& preferences) const override;

private:
    double m_dMeasure = 0.0;
    // Kind 0 has no unit, so before the first SetMeasure the ruler shows a plain zero, "0.00" with
    // 2 decimals, and the label "Unit".
    std::int32_t m_nMeasureKind = 0;
};

class CdvkToolMarkerProperties : public CdvkToolProperties {
public:
    CdvkToolMarkerProperties();
    // On at the start, while sets without the flag answer false.
    ZT_TOOL_HOLD(bool, MarkerFlag, true)
};

class CdvkToolWorldSpaceProperties : public CdvkToolProperties {
public:
    CdvkToolWorldSpaceProperties();
    ZT_TOOL_HOLD(bool, WorldFlagA, false)
    ZT_TOOL_HOLD(bool, WorldFlagB, false)
};

class CdvkToolRefDistanceProperties : public CdvkToolProperties {
public:
    CdvkToolRefDistanceProperties();
    // Separate copies from those in the world-space set: changing a flag in one tool leaves the
    // other as it was.
    ZT_TOOL_HOLD(bool, WorldFlagA, false)
    ZT_TOOL_HOLD(bool, WorldFlagB, false)
    ZT_TOOL_HOLD(double, ReferenceDistance, 0.0)
};

class CdvkToolSnapProperties : public CdvkToolProperties {
public:
    CdvkToolSnapProperties();
};

// Combines held values, a pair of choices kept in one flag, and an axis shared by the program.
class CdvkToolIntegrationProperties : public CdvkToolProperties {
public:
    CdvkToolIntegrationProperties();
    // The colour below is in blue, green, red order, so its starting value 255, 128, 128 is a
    // light blue and not a light red.
    ZT_TOOL_HOLD(double, IntegrationScale, 1.0)
    ZT_TOOL_HOLD(double, IntegrationOffset, 0.0)
    ZT_TOOL_HOLD(bool, IntegrationFlag, false)
    ZT_TOOL_HOLD(CdvkToolColor, Color, (CdvkToolColor{255, 128, 128}))

public:
    bool GetChoice1() const override { return m_bChoice1; }
    // Choosing here also decides the other choice. SetChoice2 keeps the empty base version, so
    // switch to the second choice with SetChoice1(false).
    void SetChoice1(bool value) override { m_bChoice1 = value; }
    // Derived from the first choice, so exactly one of the two is true.
    bool GetChoice2() const override { return !m_bChoice1; }
    // One integration axis for the whole program.
    std::int32_t GetIntegrationAxis() const override { return s_nIntegrationAxis; }
    void SetIntegrationAxis(std::int32_t axis) override { s_nIntegrationAxis = axis; }

private:
    // The 0 lasts until a set is constructed, since the constructor writes 3.
    static inline std::int32_t s_nIntegrationAxis = 0;
    bool m_bChoice1 = true;
};

// Values no operation reads yet; kept so the set carries its full state.
class CdvkToolNavigationProperties : public CdvkToolProperties {
public:
    CdvkToolNavigationProperties();

private:
    [[maybe_unused]] double m_dAngle = 45.0;
    [[maybe_unused]] double m_dZero[2] = {0.0, 0.0};
    [[maybe_unused]] double m_dUnset = -1.0;
    [[maybe_unused]] double m_dValues[6] = {};
};

class CdvkToolMonoCalibrationProperties : public CdvkToolProperties {
public:
    CdvkToolMonoCalibrationProperties();
    // Not virtual and absent from the settings lists, so it takes a reference to this class; a
    // base reference does not offer it.
    double GetFocal35() const { return m_dFocal35; }
    void SetFocal35(double focal) { m_dFocal35 = focal; }

private:
    [[maybe_unused]] std::int32_t m_nMode = 0;
    double m_dFocal35 = 35.0;
    [[maybe_unused]] double m_dZero[2] = {0.0, 0.0};
    [[maybe_unused]] double m_dUnset = -1.0;
    [[maybe_unused]] double m_dValues[3] = {};
};

// The modelling sub-kernel reads and writes these directly after checking the class.
class CdvkToolMaterialCaptureProperties : public CdvkToolProperties {
public:
    CdvkToolMaterialCaptureProperties();
    // Public members outside the common interface, so a write here passes no setter that a derived
    // class could override.
    std::int32_t m_nCaptureSize = 128;
    bool m_bCaptureFlag = false;
};

#undef ZT_TOOL_HOLD
