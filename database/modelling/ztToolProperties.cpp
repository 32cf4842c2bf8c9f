/*
 * Gives each tool's settings set its starting snap and axis values and holds the method bodies
 * that are more than a plain get or set. A set's default constructor passes one constant row to
 * the base constructor, either directly or through the working-plane class. The object placement
 * setters store their value and then a change code, so a reader can tell which kind of change came
 * last. The ruler keeps its measure in metres or radians and converts it when text is asked for,
 * using the unit and number of decimals in the preferences.
 */
#include "database/modelling/ztToolProperties.h"

#include "foundation/ztString.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <algorithm>

namespace {

// snap 4, 2, 1, 8, snap immediate; axis X, Y, Z.
constexpr CdvkToolSnapDefaults kWorkingPlane{true, true, true, true, false, false, false, false};
// Create-face is a working-plane set but has its own row: target 4 starts off and immediate
// snapping on, the reverse of the plain working plane.
constexpr CdvkToolSnapDefaults kCreateFace{false, true, true, true, true, false, false, false};
constexpr CdvkToolSnapDefaults kPrimitives{true, true, true, true, true, false, false, false};
constexpr CdvkToolSnapDefaults kPin{true, true, true, true, false, false, false, false};
constexpr CdvkToolSnapDefaults kCreateLine{false, true, true, true, true, false, false, false};
constexpr CdvkToolSnapDefaults kObjectPlacement{true, true, true, true, false, true, true, true};
// The rows are positional. Here false, true, true, false means targets 2 and 1 on, 4 and 8 off;
// immediate snapping and the three axes are off too.
constexpr CdvkToolSnapDefaults kExtrude{false, true, true, false, false, false, false, false};
constexpr CdvkToolSnapDefaults kSplit{true, true, true, true, true, false, false, false};
constexpr CdvkToolSnapDefaults kSelection{true, true, true, true, false, true, true, true};
constexpr CdvkToolSnapDefaults kNeighbours{true, true, false, false, false, false, false, false};
constexpr CdvkToolSnapDefaults kBevel{false, true, true, false, false, false, false, false};
constexpr CdvkToolSnapDefaults kRuler{true, true, true, true, true, true, true, true};
constexpr CdvkToolSnapDefaults kMarker{true, true, true, true, false, true, true, true};
constexpr CdvkToolSnapDefaults kWorldSpace{true, true, true, true, false, true, true, true};
// Target 8 alone starts on.
constexpr CdvkToolSnapDefaults kRefDistance{false, false, false, true, false, false, false, false};
constexpr CdvkToolSnapDefaults kSnap{true, true, true, true, true, true, true, true};
constexpr CdvkToolSnapDefaults kIntegration{false, true, true, true, false, false, false, false};
constexpr CdvkToolSnapDefaults kNavigation{false, true, true, true, false, false, false, false};
constexpr CdvkToolSnapDefaults kMonoCalibration{false, true, true, true, false, false, false, false};
constexpr CdvkToolSnapDefaults kMaterialCapture{false, true, true, true, true, true, true, true};

// One way to show a measure. The stored value times factor gives the shown number: 2.5 metres in
// the "cm" row is 2.5 * 100 = 250.
struct MeasureUnitRow {
    std::int32_t kind;
    // Numbered on across both kinds, 0 to 6 for distances and 7 to 9 for angles, and compared
    // directly with what the preference getters return.
    std::int32_t unit;
    double factor;
    const char16_t* text;
};

// Angle factors are 180/pi and 200/pi, so a right angle of 1.5708 radians shows as about 90
// degrees or 100 grads.
constexpr MeasureUnitRow kMeasureUnits[] = {
    {1, 0, 1000.0, u"mm"},
    {1, 1, 100.0, u"cm"},
    {1, 2, 1.0, u"m"},
    {1, 3, 0.001, u"km"},
    {1, 4, 39.3701, u"inches"},
    {1, 5, 3.28084, u"feet"},
    {1, 6, 0.0006213727366498068, u"miles"},
    {2, 7, 1.0, u"rads"},
    {2, 8, 57.29577951308232, u"degs"},
    {2, 9, 63.66197723675813, u"grads"},
};

// Picks the preference that belongs to the kind, then searches the table for that pair. The result
// points into the constant table, so it stays valid and is not to be freed; it is null when no row
// fits.
const MeasureUnitRow* FindMeasureUnit(std::int32_t kind, const CztPreferences_Itf& preferences) {
    // No row has unit -1, so a kind other than 1 or 2 falls through to null.
    std::int32_t unit = -1;
    if (kind == 1) {
        unit = preferences.GetDistMeasurementUnits();
    } else if (kind == 2) {
        unit = preferences.GetAngleMeasurementUnits();
    }
    for (const MeasureUnitRow& row : kMeasureUnits) {
        // Both fields must match: a distance preference of 7 finds nothing instead of the "rads"
        // row.
        if (row.kind == kind && row.unit == unit) {
            return &row;
        }
    }
    return nullptr;
}

// More decimals than a double carries only print noise.
constexpr std::int32_t kMaxDecimals = 17;

} // namespace

// The initialisers follow the order of the common settings list, which is also the order of the
// members. Keep the two in step when a setting is added. What the row does not supply starts the
// same in all sets, such as a distance step of 1.0.
CdvkToolProperties::CdvkToolProperties(const CdvkToolSnapDefaults& defaults)
    : m_SnapTarget4(defaults.snapTarget4), m_SnapTarget2(defaults.snapTarget2),
      m_SnapTarget1(defaults.snapTarget1), m_SnapTarget8(defaults.snapTarget8), m_AuxiliaryFlag(false),
      m_SnapImmediate(defaults.snapImmediate), m_SpareFlag(false), m_AxisX(defaults.axisX),
      m_AxisY(defaults.axisY), m_AxisZ(defaults.axisZ), m_FirstOfPair(true), m_SecondOfPair(false),
      m_SnapDistanceStep(1.0), m_SnapToDistance(false), m_Vector(), m_SnapEnabled(false),
      m_HoverFeedback(true) {}

// The answer of a set that holds no measure; the ruler overrides both this and the unit.
CztString CdvkToolProperties::FormatMeasure(const CztPreferences_Itf&) const { return CztString(u"0"); }

CztString CdvkToolProperties::MeasureUnit(const CztPreferences_Itf&) const { return CztString(u"0"); }

// Lets a derived set keep its own snap row while sharing the plane handling.
CdvkToolWorkingPlaneProperties::CdvkToolWorkingPlaneProperties(const CdvkToolSnapDefaults& defaults)
    : CdvkToolProperties(defaults) {}

CdvkToolWorkingPlaneProperties::CdvkToolWorkingPlaneProperties() : CdvkToolProperties(kWorkingPlane) {}

// Clears the plane and its flag for this set, but the kind is static, so it goes back to 0 for all
// working-plane sets. The three axes keep their values.
void CdvkToolWorkingPlaneProperties::ResetPlane() {
    m_plane.reset();
    m_nPlaneFlag = 0;
    s_nPlaneKind = 0;
}

// Empty means either an index outside 0 to 2 or an axis that was not set; the caller cannot tell
// which.
std::optional<CdvkAxisRecord> CdvkToolWorkingPlaneProperties::GetPlaneAxis(int index) const {
    if (index < 0 || index > 2) {
        return std::nullopt;
    }
    return m_axes[static_cast<std::size_t>(index)];
}

void CdvkToolWorkingPlaneProperties::SetPlaneAxis(int index, const std::optional<CdvkAxisRecord>& axis) {
    // An index out of range is ignored. Passing an empty axis with a valid index clears that
    // entry.
    if (index >= 0 && index <= 2) {
        m_axes[static_cast<std::size_t>(index)] = axis;
    }
}

CdvkToolCreateFaceProperties::CdvkToolCreateFaceProperties() : CdvkToolWorkingPlaneProperties(kCreateFace) {}

CdvkToolPrimitivesObjectPlacementProperties::CdvkToolPrimitivesObjectPlacementProperties()
    : CdvkToolWorkingPlaneProperties(kPrimitives) {}

CdvkToolPinProperties::CdvkToolPinProperties() : CdvkToolWorkingPlaneProperties(kPin) {}

CdvkToolCreateLineProperties::CdvkToolCreateLineProperties() : CdvkToolProperties(kCreateLine) {}

CdvkToolObjectPlacementProperties::CdvkToolObjectPlacementProperties()
    : CdvkToolProperties(kObjectPlacement) {}

// Withdrawing a request with false also records change code 2.
void CdvkToolObjectPlacementProperties::SetResetRequested(bool value) {
    m_bResetRequested = value;
    SetChangeCode(2);
}

void CdvkToolObjectPlacementProperties::RequestReset() {
    m_bResetRequested = true;
    SetChangeCode(2);
}

void CdvkToolObjectPlacementProperties::SetPlacementMode(std::int32_t mode) {
    m_nPlacementMode = mode;
    SetChangeCode(4);
}

// Unlocking marks the set as modified just as locking does.
void CdvkToolObjectPlacementProperties::SetLocked(bool locked) {
    m_bLocked = locked;
    SetModifiedFlag(true);
    SetChangeCode(1);
}

// Leaves the previous vector alone; whoever needs the old value must store it with
// SetPreviousVector first.
void CdvkToolObjectPlacementProperties::SetCurrentVector(CztVect3<double> vector) {
    m_current = vector;
    SetChangeCode(3);
}

// The code holds the latest change and not a history: SetCurrentX followed by SetLocked leaves 1,
// not 3.
void CdvkToolObjectPlacementProperties::SetCurrentX(double x) {
    m_current.x = x;
    SetChangeCode(3);
}

void CdvkToolObjectPlacementProperties::SetCurrentY(double y) {
    m_current.y = y;
    SetChangeCode(3);
}

void CdvkToolObjectPlacementProperties::SetCurrentZ(double z) {
    m_current.z = z;
    SetChangeCode(3);
}

CdvkToolExtrudeProperties::CdvkToolExtrudeProperties() : CdvkToolProperties(kExtrude) {}

CdvkToolSplitProperties::CdvkToolSplitProperties() : CdvkToolProperties(kSplit) {}

CdvkSelectionToolProperties::CdvkSelectionToolProperties() : CdvkToolProperties(kSelection) {}

CdvkToolNeighboursFaceSelectionProperties::CdvkToolNeighboursFaceSelectionProperties()
    : CdvkToolProperties(kNeighbours) {}

CdvkToolBevelProperties::CdvkToolBevelProperties() : CdvkToolProperties(kBevel) {}

CdvkToolRulerProperties::CdvkToolRulerProperties() : CdvkToolProperties(kRuler) {}

// Works in two passes, first building a format with the wanted precision, then printing the scaled
// measure with it. For 1.234 metres in "cm" with 2 decimals the format is "%.2f" and the text
// "123.40".
CztString CdvkToolRulerProperties::FormatMeasure(const CztPreferences_Itf& preferences) const {
    const MeasureUnitRow* row = FindMeasureUnit(m_nMeasureKind, preferences);
    // Without a matching row the stored value is printed unscaled, which goes with the "Unit"
    // label of MeasureUnit.
    const double factor = row != nullptr ? row->factor : 1.0;
    // A negative count would put a minus sign into the format, so it is raised to 0.
    const std::int32_t decimals = std::clamp(preferences.GetMeasurementNbDecimals(), 0, kMaxDecimals);
    CztString format;
    // The doubled percent sign leaves a single one in the result, so 3 decimals give "%.3f".
    format.Format(u"%%.%df", decimals);
    CztString text;
    text.Format(format.GetBuffer(), m_dMeasure * factor);
    return text;
}

CztString CdvkToolRulerProperties::MeasureUnit(const CztPreferences_Itf& preferences) const {
    // The same lookup as in FormatMeasure, so number and label agree as long as the preferences do
    // not change between the two calls.
    const MeasureUnitRow* row = FindMeasureUnit(m_nMeasureKind, preferences);
    return CztString(row != nullptr ? row->text : u"Unit");
}

CdvkToolMarkerProperties::CdvkToolMarkerProperties() : CdvkToolProperties(kMarker) {}

CdvkToolWorldSpaceProperties::CdvkToolWorldSpaceProperties() : CdvkToolProperties(kWorldSpace) {}

CdvkToolRefDistanceProperties::CdvkToolRefDistanceProperties() : CdvkToolProperties(kRefDistance) {}

CdvkToolSnapProperties::CdvkToolSnapProperties() : CdvkToolProperties(kSnap) {}

CdvkToolIntegrationProperties::CdvkToolIntegrationProperties() : CdvkToolProperties(kIntegration) {
    // The axis is static, so constructing a set puts it to 3 for the whole program, whatever was
    // chosen before.
    s_nIntegrationAxis = 3;
}

CdvkToolNavigationProperties::CdvkToolNavigationProperties() : CdvkToolProperties(kNavigation) {}

CdvkToolMonoCalibrationProperties::CdvkToolMonoCalibrationProperties()
    : CdvkToolProperties(kMonoCalibration) {}

CdvkToolMaterialCaptureProperties::CdvkToolMaterialCaptureProperties()
    : CdvkToolProperties(kMaterialCapture) {}
