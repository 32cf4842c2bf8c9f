// The data ids of the locator kernel: what the property widgets show and edit of the selected
// locator, the selected constraint and a few pending values.
#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "foundation/ztDataControl.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "scenegraph/sgLocator.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// The accepted range is one id wider at each end than the rows: 21000002 and 21000025 pass InRange
// but have no answer, so GetValue only sets their visibility.
constexpr int kFirstRequestId = 21000002;
constexpr int kLastRequestId = 21000025;
constexpr int kMarkerCoordinateId = 21000003;
constexpr int kMeanResidualId = 21000004;
constexpr int kMarkerResidualId = 21000005;
constexpr int kCurrentPhotoId = 21000006;
constexpr int kPhotoListId = 21000007;
constexpr int kReconstructedId = 21000008;
constexpr int kPendingFlagId = 21000009;
constexpr int kPendingPointerId = 21000010;
constexpr int kAxisNamesId = 21000011;
constexpr int kPendingValueId = 21000012;
constexpr int kConstraintNameId = 21000013;
constexpr int kConstraintLabelId = 21000014;
constexpr int kCameraPhotoNameId = 21000015;
// The three coordinates of a point or camera position, then the camera's up vector.
constexpr int kComponentXId = 21000016;
constexpr int kComponentYId = 21000017;
constexpr int kComponentZId = 21000018;
// The six component ids must stay consecutive: subtracting kComponentXId gives 0 to 2 for the
// coordinates and 3 to 5 for the up vector.
constexpr int kUpVectorXId = 21000019;
constexpr int kUpVectorYId = 21000020;
constexpr int kUpVectorZId = 21000021;
constexpr int kConstraintPointerId = 21000022;
constexpr int kConstraintLocatorsId = 21000023;
constexpr int kPhotoResidualId = 21000024;
// A distance must stay positive: what a widget gives as 0 or less is stored as this.
constexpr double kSmallestDistance = 1e-10;

bool InRange(int id) { return id >= kFirstRequestId && id <= kLastRequestId; }

// Any k other than 0 or 1 reads z, so callers have to bring k into 0 to 2 first.
double Component(const CztVect3<double>& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

void SetComponentOf(CztVect3<double>& v, int k, double value) {
    (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = value;
}

} // namespace

// Both values are read for m_nCurrentPhoto, so they go stale together when that photo changes.
void CztLocatorKernel::RefreshMarkerIds() {
    RefreshWidgets(kMarkerCoordinateId, kFullRefresh);
    RefreshWidgets(kMarkerResidualId, kFullRefresh);
}

// Null unless exactly one entity is selected and it is a locator node; two selected locators give
// null just as an empty selection does.
CsgLocator* CztLocatorKernel::SelectedLocator() {
    CztDatabase* database = GetDatabase();
    if (!database) {
        return nullptr;
    }
    CztDequeIterator<int> it = database->GetSelection(kKindEntity);
    if (it.Count() != 1) {
        return nullptr;
    }
    it.First();
    return dynamic_cast<CsgLocator*>(database->GetEntity(it.Current()));
}

std::vector<std::int32_t> CztLocatorKernel::SelectedConstraints() {
    std::vector<std::int32_t> ids;
    if (CztDatabase* database = GetDatabase()) {
        for (CztDequeIterator<int> it = database->GetSelection(kKindGeometricConstraint); !it.IsDone();
             it.Next()) {
            ids.push_back(it.Current());
        }
    }
    return ids;
}

CztGeometricConstraint* CztLocatorKernel::FirstSelectedConstraint() {
    const std::vector<std::int32_t> ids = SelectedConstraints();
    // A non-empty list proves that there is a database, because SelectedConstraints returns no ids
    // without one.
    return ids.empty() ? nullptr : GetDatabase()->GetGeometricConstraint(ids[0]);
}

// One data id's row: how it answers a request. Nested in the kernel so that the answers reach its
// members.
struct CztLocatorKernel::DataRow {
    // What an answer reads: the selection as the request found it.
    struct Context {
        CztLocatorKernel& kernel;
        CztDataControl& request;
        CztDatabase& database;
        CztMarkerDatabase& markers;
        CsgLocator* locator; // the single selected locator
        // Refers to a local of GetValue, so a Context must not outlive the call it is made for.
        const std::vector<std::int32_t>& constraints;
        CztGeometricConstraint* constraint; // the first selected constraint, and it by kind
        // Null when the first selected constraint is of another kind or there is none.
        CztPointConstraint* point;
        CztCameraConstraint* camera;
    };
    using Answer = void (*)(const Context&);

    int id;
    // A plain function pointer: the table's lambdas can capture nothing, so whatever an answer
    // needs has to come through the Context.
    Answer answer;

    // The row of the id; null when no row holds it.
    static const DataRow* Find(int id);

    static void MarkerCoordinate(const Context& c);
    static void MeanResidual(const Context& c);
    static void MarkerResidual(const Context& c);
    static void PhotoList(const Context& c);
    static void ConstraintLabel(const Context& c);
    static void CameraPhotoName(const Context& c);
    static void ConstraintLocators(const Context& c);
    static void PhotoResidual(const Context& c);
    static void ConstraintComponent(const Context& c);
};

// Finds the row by binary search over a table built at compile time. The table lives inside this
// member function, where DataRow is already complete.
const CztLocatorKernel::DataRow* CztLocatorKernel::DataRow::Find(int id) {
    static constexpr DataRow kRows[] = {
        {kMarkerCoordinateId, MarkerCoordinate},
        {kMeanResidualId, MeanResidual},
        {kMarkerResidualId, MarkerResidual},
        {kCurrentPhotoId,
         [](const Context& c) {
             if (c.locator) {
                 // The photo id travels as a pointer-sized integer, not as an address. Widening
                 // through intptr_t keeps the sign, so -1 comes back as -1 when SetValue narrows
                 // it again.
                 c.request.SetPointer(
                     reinterpret_cast<void*>(static_cast<std::intptr_t>(c.kernel.m_nCurrentPhoto)));
             }
         }},
        {kPhotoListId, PhotoList},
        {kReconstructedId,
         [](const Context& c) {
             if (c.locator) {
                 c.request.SetBool(c.locator->IsReconstructed());
             }
         }},
        {kPendingFlagId,
         [](const Context& c) {
             // Pending values do not depend on the selection, so they are shown even where
             // GetValue has hidden the control for several selected entities.
             c.request.SetVisible(true);
             c.request.SetBool(c.kernel.m_bPendingFlag);
         }},
        {kPendingPointerId,
         [](const Context& c) {
             c.request.SetVisible(true);
             c.request.SetPointer(c.kernel.m_pPendingPointer);
         }},
        {kAxisNamesId,
         [](const Context& c) {
             c.request.SetVisible(true);
             // The names are keyed 0 to 2, like the components; the axis that GetComponent reads
             // from a constraint runs from 1 to 3.
             c.request.SetNamedValues();
             c.request.AddNamedString(0, CztString("Share X"));
             c.request.AddNamedString(1, CztString("Share Y"));
             c.request.AddNamedString(2, CztString("Share Z"));
         }},
        {kPendingValueId,
         [](const Context& c) {
             c.request.SetVisible(true);
             c.request.SetDouble(c.kernel.m_dPendingValue);
         }},
        {kConstraintNameId,
         [](const Context& c) {
             if (c.constraint) {
                 c.request.SetText(c.constraint->m_sName);
             }
         }},
        {kConstraintLabelId, ConstraintLabel},
        {kCameraPhotoNameId, CameraPhotoName},
        {kComponentXId, ConstraintComponent},
        {kComponentYId, ConstraintComponent},
        {kComponentZId, ConstraintComponent},
        {kUpVectorXId, ConstraintComponent},
        {kUpVectorYId, ConstraintComponent},
        {kUpVectorZId, ConstraintComponent},
        {kConstraintPointerId,
         [](const Context& c) {
             if (c.point) {
                 // Only enables the control for a point constraint; the pointer handed out is null
                 // and carries no data.
                 c.request.SetEnabled(true);
                 c.request.SetPointer(nullptr);
             }
         }},
        {kConstraintLocatorsId, ConstraintLocators},
        {kPhotoResidualId, PhotoResidual},
    };
    // The binary search below needs sorted ids. A row added in the wrong place or with a repeated
    // id stops the build instead of going unfound.
    static_assert(std::adjacent_find(std::begin(kRows), std::end(kRows),
                                     [](const DataRow& a, const DataRow& b) { return a.id >= b.id; }) ==
                      std::end(kRows),
                  "data rows go by rising id, one row per id");
    // lower_bound gives the first row whose id is not below the wanted one. For 21000002 that is
    // the row of 21000003, so the ids differ and the result is null; for 21000025 it is the end,
    // also null.
    const auto row = std::lower_bound(std::begin(kRows), std::end(kRows), id,
                                      [](const DataRow& r, int wanted) { return r.id < wanted; });
    return row != std::end(kRows) && row->id == id ? row : nullptr;
}

// Sets a default visibility, gathers the selection once and passes it to the row's answer. An
// answer that finds nothing to show simply returns, leaving that default in place.
void CztLocatorKernel::GetValue(CztDataControl& request) {
    const int id = request.GetId();
    CztDatabase* database = GetDatabase();
    if (!InRange(id) || !database) {
        return;
    }
    // Hidden by default when two or more entities are selected. This has to come before the
    // answer, which may override it.
    request.SetVisible(database->GetSelection(kKindEntity).Count() <= 1);
    const DataRow* row = DataRow::Find(id);
    if (row == nullptr) {
        return;
    }
    const std::vector<std::int32_t> constraints = SelectedConstraints();
    CztGeometricConstraint* constraint = FirstSelectedConstraint();
    // The braces fill Context by position, so this order must match its fields. A null constraint
    // stays null through both casts.
    row->answer({*this, request, *database, database->GetMarkerDatabase(), SelectedLocator(), constraints,
                 constraint, dynamic_cast<CztPointConstraint*>(constraint),
                 dynamic_cast<CztCameraConstraint*>(constraint)});
}

// Reads the selected locator's marker in the current photo; the request's parameter picks the
// coordinate, 0 for x, 1 for y and anything else for z. For a marker without a third coordinate
// the z control is hidden.
void CztLocatorKernel::DataRow::MarkerCoordinate(const Context& c) {
    CztDataControl& request = c.request;
    const CztMultiKey keys = MarkerKeys(c.kernel.m_nCurrentPhoto, c.locator ? c.locator->GetPointId() : -1);
    // At is reached only after Contains has confirmed the key; the key built with point id -1 is
    // never looked up.
    if (!c.locator || c.locator->GetPointId() == -1 || !c.markers.Contains(keys)) {
        return;
    }
    const CztMarker& marker = c.markers.At(keys);
    request.SetVisible(true);
    request.SetChecked(true);
    if (request.GetParam() == 0) {
        request.SetDouble(marker.m_dX);
    } else if (request.GetParam() == 1) {
        request.SetDouble(marker.m_dY);
    } else if (marker.m_b3D) {
        request.SetDouble(marker.m_dZ);
    } else {
        request.SetVisible(false);
    }
}

// A single selected locator gives its own mean residual, or a disabled control if it has no point
// record. Otherwise the selection is walked, and a value is shown only when more than one entity
// is selected and the locators among them agree.
void CztLocatorKernel::DataRow::MeanResidual(const Context& c) {
    CztDataControl& request = c.request;
    CztDatabase& database = c.database;
    if (c.locator) {
        request.SetVisible(true);
        if (c.locator->GetPointRecord()) {
            request.SetEnabled(true);
            request.SetChecked(true);
            request.SetDouble(c.markers.AverageResidualOfLocator(CztMarkerDatabase::kPlaneCode, 0,
                                                                 c.locator->GetPointId()));
        } else {
            request.SetEnabled(false);
        }
        return;
    }
    // Several selected: the residual they share, if they share one.
    bool shared = true;
    bool first = true;
    double residual = 0.0;
    for (CztDequeIterator<int> it = database.GetSelection(kKindEntity); !it.IsDone(); it.Next()) {
        auto* node = dynamic_cast<CsgLocator*>(database.GetEntity(it.Current()));
        if (!node) {
            continue;
        }
        const double r =
            c.markers.AverageResidualOfLocator(CztMarkerDatabase::kPlaneCode, 0, node->GetPointId());
        // Each residual is compared exactly with the one before it, and one mismatch settles the
        // result: 0.5, 0.7, 0.7 ends as not shared although the last two agree. The first locator
        // has nothing to compare with and passes.
        shared = shared && (first || r == residual);
        residual = r;
        first = false;
    }
    if (database.GetSelection(kKindEntity).Count() > 1) {
        // first is still true when no selected entity was a locator; there is then no residual to
        // show.
        if (shared && !first) {
            request.SetVisible(true);
            request.SetChecked(true);
            request.SetDouble(residual);
        } else {
            request.SetVisible(false);
        }
    }
}

void CztLocatorKernel::DataRow::MarkerResidual(const Context& c) {
    const CztMultiKey keys = MarkerKeys(c.kernel.m_nCurrentPhoto, c.locator ? c.locator->GetPointId() : -1);
    // Visibility needs no setting here: a non-null locator means one selected entity, for which
    // GetValue has already made the control visible.
    if (c.locator && c.locator->GetPointId() != -1 && c.markers.Contains(keys)) {
        c.request.SetChecked(true);
        c.request.SetDouble(c.markers.At(keys).m_dResidual);
    }
}

// Fills the list with the photos in which the selected locator has markers, keyed by photo id.
// Reading it has a side effect: it moves m_nCurrentPhoto, on which the marker coordinate and
// residual answers depend. A locator without markers gives an empty list and leaves the current
// photo as it was.
void CztLocatorKernel::DataRow::PhotoList(const Context& c) {
    if (!c.locator || c.locator->GetPointId() == -1) {
        return;
    }
    c.request.SetNamedValues();
    bool first = true;
    CztCombinationIterator it;
    c.markers.MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, c.locator->GetPointId());
    for (; it.IsValid(); it.Next()) {
        const std::int32_t photo = it.GetKeys()[2];
        CztShot* shot = c.database.GetShot(photo);
        // A photo id without a shot still gets its entry, only with an empty name.
        c.request.AddNamedString(photo, shot ? shot->m_sName : CztString());
        if (first) {
            // Reading the list shows its first photo's marker.
            c.kernel.m_nCurrentPhoto = photo;
            first = false;
        }
    }
}

void CztLocatorKernel::DataRow::ConstraintLabel(const Context& c) {
    if (!c.point) {
        return;
    }
    bool mixed = false;
    for (const std::int32_t other : c.constraints) {
        auto* p = dynamic_cast<CztPointConstraint*>(c.database.GetGeometricConstraint(other));
        // Compared with the first selected constraint. One of another type, or one that is no
        // point constraint at all, makes the selection mixed and hides the label.
        mixed = mixed || !p || p->GetType() != c.point->GetType();
    }
    if (c.constraints.size() > 1 && mixed) {
        c.request.SetVisible(false);
    } else {
        c.request.SetVisible(true);
        c.request.SetEnabled(true);
        c.request.SetText(GetConstraintLabel(*c.point));
    }
}

void CztLocatorKernel::DataRow::CameraPhotoName(const Context& c) {
    if (!c.camera) {
        return;
    }
    CztShot* shot = c.database.GetShot(c.camera->m_nCameraId);
    c.request.SetChecked(true);
    // The id must both lead to a shot and be of the shot kind; otherwise the fixed text takes the
    // place of a name.
    c.request.SetText(shot && ZtElementKind(c.camera->m_nCameraId) == kKindShot
                          ? shot->m_sName
                          : CztString("NOT A VALID SHOT"));
}

void CztLocatorKernel::DataRow::ConstraintLocators(const Context& c) {
    if (c.point && c.constraints.size() == 1) {
        c.request.SetVisible(true);
        c.request.SetNamedValues();
        int index = 0;
        for (const std::int32_t locatorId : c.point->GetLocatorIds()) {
            CztEntity* node = c.database.GetEntity(locatorId);
            // Entries are numbered by position, not by locator id. A locator whose entity is gone
            // keeps its place with an empty name, so the numbers still match the constraint's own
            // list.
            c.request.AddNamedString(index++, node ? node->m_sName : CztString());
        }
    } else if (c.point) {
        c.request.SetVisible(false);
    }
}

void CztLocatorKernel::DataRow::PhotoResidual(const Context& c) {
    if (c.database.IsPanvelDocument()) {
        c.request.SetVisible(false);
        return;
    }
    CztDequeIterator<int> photos = c.database.GetSelection(kKindShot);
    // Only the first selected photo counts; with none selected no value is set.
    if (photos.Count() > 0) {
        photos.First();
        c.request.SetDouble(c.kernel.MeanMarkerResidualInShot(photos.Current(), &c.database));
    }
}

void CztLocatorKernel::DataRow::ConstraintComponent(const Context& c) {
    // For example, id 21000020 gives component 4, which GetComponent reads as the y of the up
    // vector.
    c.kernel.GetComponent(c.request, c.request.GetId() - kComponentXId);
}

// Answers for the first selected constraint: a camera gives its position or up vector, a point
// constraint whatever its type stores, and without a constraint the pending coordinates are shown.
// Components 3 to 5 are dealt with first, so the code after that can index with 0 to 2.
void CztLocatorKernel::GetComponent(CztDataControl& request, int component) {
    CztGeometricConstraint* constraint = FirstSelectedConstraint();
    auto* point = dynamic_cast<CztPointConstraint*>(constraint);
    auto* camera = dynamic_cast<CztCameraConstraint*>(constraint);
    if (component >= 3) {
        // The up vector of a camera constraint.
        if (camera) {
            request.SetDouble(Component(camera->GetUpVector(), component - 3));
        }
        return;
    }
    if (camera) {
        request.SetDouble(Component(camera->GetPosition(), component));
        return;
    }
    if (!point) {
        request.SetVisible(true);
        request.SetEnabled(true);
        request.SetDouble(m_dPendingXYZ[component]);
        return;
    }
    switch (point->GetType()) {
    case CztPointConstraint::kSurveyPoint:
        request.SetVisible(true);
        request.SetEnabled(true);
        request.SetDouble(Component(point->GetPoint(), component));
        break;
    case CztPointConstraint::kDistance:
        // A distance is one number, so the x control carries it and the other two are hidden.
        request.SetVisible(component == 0);
        request.SetEnabled(true);
        request.SetDouble(component == 0 ? point->GetDistance() : 0.0);
        break;
    case CztPointConstraint::kSharedCoordinate: {
        const int axis = point->GetAxis();
        request.SetVisible(false);
        request.SetEnabled(false);
        // Turns the axis into one flag per component: axis 2 gives 0, 1, 0 for x, y, z. An axis
        // outside 1 to 3 gives 0 for all three.
        request.SetDouble(axis >= 1 && axis <= 3 && axis - 1 == component ? 1.0 : 0.0);
        break;
    }
    case CztPointConstraint::kRightAngle:
        request.SetVisible(false);
        request.SetEnabled(false);
        request.SetDouble(component == 0 ? point->GetValue() : 0.0);
        break;
    default:
        break;
    }
}

// The counterpart of GetValue for the ids that can be edited; the others in range fall through to
// the default case and are ignored unless they are component ids.
void CztLocatorKernel::SetValue(CztDataControl& request) {
    const int id = request.GetId();
    CztDatabase* database = GetDatabase();
    if (!InRange(id) || !database) {
        return;
    }
    CsgLocator* locator = SelectedLocator();
    switch (id) {
    case kCurrentPhotoId:
        if (locator) {
            m_nCurrentPhoto =
                static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(request.GetPointer()));
            // The shown coordinate and residual belong to the photo just left, so their widgets
            // have to read again.
            RefreshMarkerIds();
        }
        break;
    case kReconstructedId:
        if (CztLocator* record = locator ? locator->GetPointRecord() : nullptr) {
            record->m_nKind = request.GetBool() ? 3 : 2;
        }
        break;
    case kPendingFlagId:
        m_bPendingFlag = request.GetBool();
        break;
    case kPendingPointerId:
        m_pPendingPointer = request.GetPointer();
        break;
    case kPendingValueId:
        m_dPendingValue = request.GetDouble();
        break;
    case kConstraintNameId:
        // With exactly one entity selected the text is ignored. Otherwise every selected
        // constraint gets the same name.
        if (database->GetSelection(kKindEntity).Count() != 1) {
            for (const std::int32_t constraint : SelectedConstraints()) {
                RenameElement(constraint, request.GetText());
            }
        }
        break;
    default:
        if (id >= kComponentXId && id <= kUpVectorZId) {
            SetComponent(request, id - kComponentXId);
        }
        break;
    }
}

// The distance case comes first because it takes all six components; after it, 3 to 5 concern only
// cameras and are dropped for anything else.
void CztLocatorKernel::SetComponent(CztDataControl& request, int component) {
    CztGeometricConstraint* constraint = FirstSelectedConstraint();
    auto* point = dynamic_cast<CztPointConstraint*>(constraint);
    auto* camera = dynamic_cast<CztCameraConstraint*>(constraint);
    const double value = request.GetDouble();
    if (point && point->GetType() == CztPointConstraint::kDistance) {
        // Any of the six component ids edits the distance.
        if (value > 0.0) {
            point->SetDistance(value);
        } else {
            // The typed value is not the stored one here, so the x widget, which shows the
            // distance, has to read it back: -2.5 typed is replaced by 1e-10. A value that is not
            // a number also ends here, as it fails the comparison above.
            point->SetDistance(kSmallestDistance);
            RefreshWidgets(kComponentXId, kFullRefresh);
        }
        return;
    }
    if (component >= 3) {
        if (camera) {
            // The setter takes all three parts, so the vector is read, one part changed and the
            // whole written back; the other two keep their values.
            CztVect3<double> up = camera->GetUpVector();
            SetComponentOf(up, component - 3, value);
            camera->SetUpVector(up.x, up.y, up.z);
        }
        return;
    }
    if (camera) {
        // Unlike the up vector, the position is changed in place through the reference that
        // GetPosition returns.
        SetComponentOf(camera->GetPosition(), component, value);
    } else if (point && point->GetType() == CztPointConstraint::kSurveyPoint) {
        CztVect3<double> p = point->GetPoint();
        SetComponentOf(p, component, value);
        point->SetPoint(p.x, p.y, p.z);
    } else {
        // The component is 0 to 2 here, since larger ones have returned above, so the index stays
        // within the array.
        m_dPendingXYZ[component] = value;
    }
}
