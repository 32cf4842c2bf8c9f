// The typed node properties of the scene-graph kernel: immediate and undoable setters, and the
// generic property rows that read and write a property over the whole entity selection.

#include "database/core/ztDatabase.h"
#include "database/elements/ztProperty.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztDataControl.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgKernelSelection.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgPropertyActions.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTransformed.h"
#include "scenegraph/sgWorldSpace.h"

#include <cmath>
#include <variant>
#include <vector>

namespace {

// Stands for a property addressed by name instead of by data id. The setters by name report it to
// PropertyChanged, and in a row request it means that the parameter is an index for
// GetNamedProperty.
constexpr std::int32_t kNamedPropertyId = 15000499;
constexpr double kPi = 3.141592653589793;
// Doubles and transform components within this of each other count as one value.
constexpr double kSameValue = 1e-10;
// The range the rows allow for integer properties (the subdivision counts), and the size below
// which a double property is refused.
constexpr int kMinCount = 1;
// Both ends are allowed: 1 and 40 pass, 0 and 41 are refused.
constexpr int kMaxCount = 40;
// The bound itself is refused: 0.001 fails and 0.002 passes.
constexpr double kMinSize = 0.001;
// The selection mode in which editing a pivot row also moves the rotation and scaling pivots.
// SelectAll picks meshes in the same mode.
constexpr int kObjectWorkflowMode = 16;

// Gives null for a null node, for an unknown name and for a property of another type, so a single
// test by the caller covers all three.
template <typename P>
P* Named(const CztEntity* node, const CztString& name) {
    return node ? dynamic_cast<P*>(node->FindPropertyByName(name)) : nullptr;
}

// The counterpart for data ids, with the same three null cases.
template <typename P>
P* ById(const CztEntity* node, std::int32_t id) {
    return node ? dynamic_cast<P*>(node->GetPropertyByDataId(id)) : nullptr;
}

// Stores the value when the property exists; whether it did.
template <typename P, typename V>
bool Store(P* property, V P::*field, const V& value) {
    // The false result keeps the setters from calling PropertyChanged when nothing was written.
    if (!property) {
        return false;
    }
    // Written without comparing first, so storing an equal value still counts as a change and
    // still marks the database modified.
    property->*field = value;
    return true;
}

// Degrees brought into [-180, 180]; both ends stay as they are.
double WrapDegrees(double degrees) {
    // trunc takes off whole turns towards zero and leaves a value strictly between -360 and 360,
    // so one correction below is enough. 725 becomes 5, 270 becomes -90 and -190 becomes 170; 540
    // becomes 180 and stays there.
    double a = degrees - 360.0 * std::trunc(degrees / 360.0);
    if (a < -180.0) {
        a += 360.0;
    } else if (a > 180.0) {
        a -= 360.0;
    }
    return a;
}

// One transform component as the rows show it; false for a sub-index that names none.
bool TransformComponent(const CsgTransformValue& value, int index, double& out) {
    // The twelve indexes are four blocks of three axes: 0 to 2 translation, 3 to 5 rotation, 6 to
    // 8 scaling, 9 to 11 pivot. Index 7 gives block 2 and axis 1, the second scaling component.
    // The check must come first, since -1 would divide to block 0 but leave axis -1.
    if (index < 0 || index > 11) {
        return false;
    }
    const int axis = index % 3;
    switch (index / 3) {
    case 0:
        out = value.GetTranslation()[axis];
        break;
    case 1:
        // Rotations are stored in radians and shown in degrees. A stored 4.712 is about 270
        // degrees and appears as -90.
        out = WrapDegrees(value.GetRotation()[axis] * 180.0 / kPi);
        break;
    case 2:
        out = value.GetScaling()[axis];
        break;
    // Only block 3, the pivot, can arrive here after the range check.
    default:
        out = value.GetPivotPosition()[axis];
        break;
    }
    return true;
}

using RowValue = std::variant<std::int32_t, double, bool, CztString>;

// Values of different kinds never match, so an integer 3 and a double 3.0 count as different.
// Doubles are compared with a tolerance, the other kinds exactly.
bool SameValue(const RowValue& a, const RowValue& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const double* x = std::get_if<double>(&a)) {
        return CsgKernel::IsNearlyEqual(*x, std::get<double>(b), kSameValue);
    }
    return a == b;
}

} // namespace

// The common ending of the immediate setters. The node is invalidated before the widgets are
// refreshed, so a widget that reads it back during the refresh does not find it still marked as
// current. Nodes that are not CsgTransformed skip that step but still refresh the widgets and mark
// the database.
void CsgKernel::PropertyChanged(CztEntity* node, std::int32_t id) {
    if (auto* transformed = dynamic_cast<CsgTransformed*>(node)) {
        transformed->Invalidate(id);
    }
    RefreshWidgets(id, 31);
    if (CztDatabase* database = GetDatabase()) {
        database->SetModified(true);
    }
}

// Writes straight into the property and leaves no undo step, as do the other setters without
// Undoable in their name. A missing property or one of another type is ignored silently.
void CsgKernel::SetStringProperty(CztEntity* node, const CztString& name, const CztString& value) {
    if (Store(Named<CztStringProperty>(node, name), &CztStringProperty::m_sValue, value)) {
        PropertyChanged(node, kNamedPropertyId);
    }
}

void CsgKernel::SetBoolProperty(CztEntity* node, const CztString& name, bool value) {
    if (Store(Named<CztBoolProperty>(node, name), &CztBoolProperty::m_bValue, value)) {
        PropertyChanged(node, kNamedPropertyId);
    }
}

void CsgKernel::SetIntProperty(CztEntity* node, const CztString& name, std::int32_t value) {
    if (Store(Named<CztIntProperty>(node, name), &CztIntProperty::m_nValue, value)) {
        PropertyChanged(node, kNamedPropertyId);
    }
}

void CsgKernel::SetDoubleProperty(CztEntity* node, const CztString& name, double value) {
    if (Store(Named<CztDoubleProperty>(node, name), &CztDoubleProperty::m_dValue, value)) {
        PropertyChanged(node, kNamedPropertyId);
    }
}

// The versions by id report the real data id, so invalidation and refresh can be limited to that
// property.
void CsgKernel::SetStringPropertyById(CztEntity* node, std::int32_t id, const CztString& value) {
    if (Store(ById<CztStringProperty>(node, id), &CztStringProperty::m_sValue, value)) {
        PropertyChanged(node, id);
    }
}

void CsgKernel::SetBoolPropertyById(CztEntity* node, std::int32_t id, bool value) {
    if (Store(ById<CztBoolProperty>(node, id), &CztBoolProperty::m_bValue, value)) {
        PropertyChanged(node, id);
    }
}

void CsgKernel::SetIntPropertyById(CztEntity* node, std::int32_t id, std::int32_t value) {
    if (Store(ById<CztIntProperty>(node, id), &CztIntProperty::m_nValue, value)) {
        PropertyChanged(node, id);
    }
}

// No range is checked here; the minimum size is enforced in SetPropertyValue, so a direct caller
// must keep to it.
void CsgKernel::SetDoublePropertyById(CztEntity* node, std::int32_t id, double value) {
    if (Store(ById<CztDoubleProperty>(node, id), &CztDoubleProperty::m_dValue, value)) {
        PropertyChanged(node, id);
    }
}

// Replaces the whole transform. To change one component, start from the current value, as
// SetPropertyValue does.
void CsgKernel::SetTransformPropertyById(CztEntity* node, std::int32_t id, const CsgTransformValue& value) {
    if (Store(ById<CsgTransformProperty>(node, id), &CsgTransformProperty::m_value, value)) {
        PropertyChanged(node, id);
    }
}

// When the result is false, value is left as the caller passed it, so a default set beforehand
// survives. The other getters returning bool behave the same.
bool CsgKernel::GetStringProperty(const CztEntity* node, const CztString& name, CztString& value) const {
    const auto* property = Named<CztStringProperty>(node, name);
    if (property) {
        value = property->m_sValue;
    }
    return property != nullptr;
}

bool CsgKernel::GetStringPropertyById(const CztEntity* node, std::int32_t id, CztString& value) const {
    const auto* property = ById<CztStringProperty>(node, id);
    if (property) {
        value = property->m_sValue;
    }
    return property != nullptr;
}

bool CsgKernel::GetTransformPropertyById(const CztEntity* node, std::int32_t id,
                                         CsgTransformValue& value) const {
    const auto* property = ById<CsgTransformProperty>(node, id);
    if (property) {
        value = property->m_value;
    }
    return property != nullptr;
}

// Nothing is written here: the action receives the new value together with the current one, which
// must be read before DoAction runs. If the property is missing or of another type, no action is
// made and the history stays as it is.
void CsgKernel::SetStringPropertyUndoable(CztEntity* node, const CztString& name, const CztString& value) {
    if (auto* property = Named<CztStringProperty>(node, name)) {
        DoAction(new CsgSetStringPropertyAction(node, name, value, property->m_sValue), false);
    }
}

void CsgKernel::SetBoolPropertyUndoable(CztEntity* node, const CztString& name, bool value) {
    if (auto* property = Named<CztBoolProperty>(node, name)) {
        DoAction(new CsgSetBoolPropertyAction(node, name, value, property->m_bValue), false);
    }
}

void CsgKernel::SetIntPropertyUndoable(CztEntity* node, const CztString& name, std::int32_t value) {
    if (auto* property = Named<CztIntProperty>(node, name)) {
        DoAction(new CsgSetIntPropertyAction(node, name, value, property->m_nValue), false);
    }
}

void CsgKernel::SetDoublePropertyUndoable(CztEntity* node, const CztString& name, double value) {
    if (auto* property = Named<CztDoubleProperty>(node, name)) {
        DoAction(new CsgSetDoublePropertyAction(node, name, value, property->m_dValue), false);
    }
}

// Builds the same action class as the version by name, through the constructor that takes an id.
void CsgKernel::SetStringPropertyByIdUndoable(CztEntity* node, std::int32_t id, const CztString& value) {
    if (auto* property = ById<CztStringProperty>(node, id)) {
        DoAction(new CsgSetStringPropertyAction(node, id, value, property->m_sValue), false);
    }
}

void CsgKernel::SetBoolPropertyByIdUndoable(CztEntity* node, std::int32_t id, bool value) {
    if (auto* property = ById<CztBoolProperty>(node, id)) {
        DoAction(new CsgSetBoolPropertyAction(node, id, value, property->m_bValue), false);
    }
}

void CsgKernel::SetIntPropertyByIdUndoable(CztEntity* node, std::int32_t id, std::int32_t value) {
    if (auto* property = ById<CztIntProperty>(node, id)) {
        DoAction(new CsgSetIntPropertyAction(node, id, value, property->m_nValue), false);
    }
}

void CsgKernel::SetDoublePropertyByIdUndoable(CztEntity* node, std::int32_t id, double value) {
    if (auto* property = ById<CztDoubleProperty>(node, id)) {
        DoAction(new CsgSetDoublePropertyAction(node, id, value, property->m_dValue), false);
    }
}

void CsgKernel::SetTransformPropertyByIdUndoable(CztEntity* node, std::int32_t id,
                                                 const CsgTransformValue& value) {
    // Only tests that the property exists. Unlike the other undoable setters, it does not hand the
    // old value to the action.
    if (ById<CsgTransformProperty>(node, id)) {
        DoAction(new CsgSetTransformPropertyAction(node, id, value), false);
    }
}

// Fills a row from the whole selection. The row is enabled and given a value only if at least one
// selected node has the property and all nodes that have it agree; a node without it is skipped
// and does not count as disagreement.
void CsgKernel::GetPropertyValue(CztDataControl& request) {
    const std::int32_t id = request.GetId();
    const int index = request.GetParam();
    RowValue first;
    bool found = false;
    bool agree = true;
    for (CztEntity* node : CsgSelectedEntities(GetDatabase())) {
        // The request's parameter has two meanings: with kNamedPropertyId it is the index of the
        // named property, otherwise it selects the component of a transform.
        CztProperty* property =
            id == kNamedPropertyId ? node->GetNamedProperty(index) : node->GetPropertyByDataId(id);
        RowValue value;
        if (auto* p = dynamic_cast<CztIntProperty*>(property)) {
            value = p->m_nValue;
        } else if (auto* d = dynamic_cast<CztDoubleProperty*>(property)) {
            value = d->m_dValue;
        } else if (auto* b = dynamic_cast<CztBoolProperty*>(property)) {
            value = b->m_bValue;
        } else if (auto* s = dynamic_cast<CztStringProperty*>(property)) {
            value = s->m_sValue;
        } else if (auto* t = dynamic_cast<CsgTransformProperty*>(property); t && id != kNamedPropertyId) {
            double component = 0.0;
            // An index outside 0 to 11 names no component, so the node is passed over as if it
            // lacked the property.
            if (!TransformComponent(t->m_value, index, component)) {
                continue;
            }
            value = component;
            const bool locator = dynamic_cast<CsgLocator*>(node) != nullptr;
            request.SetChecked(locator);
            // Scaling and pivot rows: a world space shows them checked, a locator has none.
            if (index >= 6) {
                request.SetChecked(dynamic_cast<CsgWorldSpace*>(node) != nullptr);
                request.SetVisible(!locator);
            }
        } else {
            continue;
        }
        // Each later value is compared with the first one, not with its neighbour, so small
        // differences cannot add up along the selection. For 5, 5 and 6 the last comparison clears
        // agree.
        if (!found) {
            first = value;
            found = true;
        } else if (!SameValue(first, value)) {
            agree = false;
        }
    }
    // With an empty selection found stays false, which disables the row too.
    const bool enabled = found && agree;
    request.SetEnabled(enabled);
    if (!enabled) {
        request.SetNamedValues();
        // Returns before the typed setters, because there is no common value to show.
        return;
    }
    if (const auto* n = std::get_if<std::int32_t>(&first)) {
        request.SetInt(*n);
    } else if (const auto* d = std::get_if<double>(&first)) {
        request.SetDouble(*d);
    } else if (const auto* b = std::get_if<bool>(&first)) {
        request.SetBool(*b);
    } else {
        // The three other alternatives have been tested above, so the variant must hold a string
        // and this get cannot throw.
        request.SetText(std::get<CztString>(first));
    }
}

// Writes a row's value to every selected node that has the property, through the undoable setters.
// Values addressed by data id are checked against the allowed ranges first.
void CsgKernel::SetPropertyValue(CztDataControl& request) {
    const std::int32_t id = request.GetId();
    const int index = request.GetParam();
    // A local copy of the selection, so the loop is not disturbed if a notification sent inside it
    // changes what is selected.
    const std::vector<CztEntity*> nodes = CsgSelectedEntities(GetDatabase());
    // One node gives at most one action, which is an undo step by itself. With three nodes the
    // group joins three actions, so that one undo takes them all back.
    const bool grouped = nodes.size() > 1;
    if (grouped) {
        BeginActionGroup(CztString());
    }
    for (CztEntity* node : nodes) {
        if (id == kNamedPropertyId) {
            // The index is resolved on each node separately, and the value then goes to whatever
            // property that node has there, under that property's own name.
            CztProperty* property = node->GetNamedProperty(index);
            if (!property) {
                continue;
            }
            const CztString name = property->m_sName;
            if (dynamic_cast<CztIntProperty*>(property)) {
                // Named properties take the value as entered; the limits for counts and sizes
                // apply only in the branch for data ids.
                SetIntPropertyUndoable(node, name, request.GetInt());
            } else if (dynamic_cast<CztDoubleProperty*>(property)) {
                SetDoublePropertyUndoable(node, name, request.GetDouble());
            } else if (dynamic_cast<CztBoolProperty*>(property)) {
                SetBoolPropertyUndoable(node, name, request.GetBool());
            } else if (dynamic_cast<CztStringProperty*>(property)) {
                SetStringPropertyUndoable(node, name, request.GetText());
            } else {
                // Transforms cannot be set by name. Such nodes are skipped along with their update
                // notification, as GetPropertyValue skips them when reading.
                continue;
            }
        } else {
            CztProperty* property = node->GetPropertyByDataId(id);
            if (dynamic_cast<CztIntProperty*>(property)) {
                const int value = request.GetInt();
                if (value < kMinCount || value > kMaxCount) {
                    CztDataRejectedNotifier rejected(request);
                    rejected.FormatIntBetween(CztString("This value"), kMinCount, kMaxCount);
                    CztNotify(rejected);
                    // Leaves the loop instead of returning, so that an open action group is still
                    // closed below. Going on would only repeat the message, since the same value
                    // is meant for the remaining nodes.
                    break;
                }
                SetIntPropertyByIdUndoable(node, id, value);
            } else if (dynamic_cast<CztDoubleProperty*>(property)) {
                const double value = request.GetDouble();
                // Written as a negation so that NaN is refused too: every comparison with NaN is
                // false, and value <= kMinSize would let it through.
                if (!(value > kMinSize)) {
                    // The text names the bound that is enforced.
                    CztDataRejectedNotifier rejected(request);
                    rejected.FormatGreaterThan(CztString("This value"), kMinSize);
                    CztNotify(rejected);
                    break;
                }
                SetDoublePropertyByIdUndoable(node, id, value);
            } else if (dynamic_cast<CztBoolProperty*>(property)) {
                SetBoolPropertyByIdUndoable(node, id, request.GetBool());
            } else if (dynamic_cast<CztStringProperty*>(property)) {
                SetStringPropertyByIdUndoable(node, id, request.GetText());
            } else if (auto* t = dynamic_cast<CsgTransformProperty*>(property)) {
                // A copy of the node's own transform. Only the addressed component is replaced, so
                // each node of a mixed selection keeps its other eleven, and the property itself
                // is not touched before the action runs.
                CsgTransformValue value = t->m_value;
                const double v = request.GetDouble();
                const int axis = index % 3;
                if (index >= 0 && index <= 2) {
                    CsgTransformValue::Vect translation = value.GetTranslation();
                    translation[axis] = v;
                    value.SetTranslation(translation);
                } else if (index >= 3 && index <= 5) {
                    CsgTransformValue::Vect rotation = value.GetRotation();
                    // Degrees back to radians, without wrapping: 450 is stored as about 7.854 and
                    // GetPropertyValue then shows it as 90.
                    rotation[axis] = v * kPi / 180.0;
                    value.SetRotation(rotation);
                } else if (index >= 6 && index <= 8) {
                    // A world space's scale is set by its reference pair, never by this row.
                    if (!dynamic_cast<CsgWorldSpace*>(node)) {
                        CsgTransformValue::Vect scaling = value.GetScaling();
                        scaling[axis] = v;
                        value.SetScaling(scaling);
                    }
                } else if (index >= 9 && index <= 11) {
                    // Starts from the same pivot position that the row displays, so the two
                    // coordinates not being edited keep their values.
                    CsgTransformValue::Vect pivot = value.GetPivotPosition();
                    pivot[axis] = v;
                    // Both edit pivots are set to the same point.
                    value.SetFirstEditPivot(pivot.x, pivot.y, pivot.z);
                    value.SetSecondEditPivot(pivot.x, pivot.y, pivot.z);
                    // In the other selection modes, or without a scene, the rotation and scaling
                    // pivots stay where they are.
                    if (m_pScene && m_pScene->GetSelectionMode() == kObjectWorkflowMode) {
                        value.SetRotationPivot(pivot);
                        value.SetScalingPivot(pivot);
                    }
                }
                SetTransformPropertyByIdUndoable(node, id, value);
            } else {
                continue;
            }
        }
        // Sent once for each node that got through a setter call, while the group is still open.
        // Skipped nodes and a refused value do not reach it.
        CsgUpdateEntityNotifier update;
        CztNotify(update);
    }
    // Uses the flag from the start rather than asking for the selection again, so that begin and
    // end stay paired.
    if (grouped) {
        EndActionGroup();
    }
}
