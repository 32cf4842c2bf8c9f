// The data ids of the locator kernel: what the property widgets show and edit of the selected
// locator, the selected constraint and a few pending values.
#include "database/core/ztDatabase.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "foundation/ztDataControl.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "scenegraph/sgLocator.h"

#include <cstdint>

namespace {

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
constexpr int kComponentXId = 21000016;
constexpr int kUpVectorZId = 21000021;
constexpr int kConstraintPointerId = 21000022;
constexpr int kConstraintLocatorsId = 21000023;
constexpr int kPhotoResidualId = 21000024;
// A distance must stay positive: what a widget gives as 0 or less is stored as this.
constexpr double kSmallestDistance = 1e-10;

bool InRange(int id) { return id >= kFirstRequestId && id <= kLastRequestId; }

double Component(const CztVect3<double>& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

void SetComponentOf(CztVect3<double>& v, int k, double value) {
    (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = value;
}

} // namespace

void CztLocatorKernel::RefreshMarkerIds() {
    RefreshWidgets(kMarkerCoordinateId, kFullRefresh);
    RefreshWidgets(kMarkerResidualId, kFullRefresh);
}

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
    return ids.empty() ? nullptr : GetDatabase()->GetGeometricConstraint(ids[0]);
}

void CztLocatorKernel::GetValue(CztDataControl& request) {
    const int id = request.GetId();
    CztDatabase* database = GetDatabase();
    if (!InRange(id) || !database) {
        return;
    }
    request.SetVisible(database->GetSelection(kKindEntity).Count() <= 1);
    CsgLocator* locator = SelectedLocator();
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    const std::vector<std::int32_t> constraints = SelectedConstraints();
    CztGeometricConstraint* constraint = FirstSelectedConstraint();
    auto* pointConstraint = dynamic_cast<CztPointConstraint*>(constraint);
    auto* cameraConstraint = dynamic_cast<CztCameraConstraint*>(constraint);

    switch (id) {
    case kMarkerCoordinateId: {
        const CztMultiKey keys = MarkerKeys(m_nCurrentPhoto, locator ? locator->GetPointId() : -1);
        if (!locator || locator->GetPointId() == -1 || !markers.Contains(keys)) {
            break;
        }
        const CztMarker& marker = markers.At(keys);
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
        break;
    }
    case kMeanResidualId: {
        if (locator) {
            request.SetVisible(true);
            if (locator->GetPointRecord()) {
                request.SetEnabled(true);
                request.SetChecked(true);
                request.SetDouble(markers.AverageResidualOfLocator(CztMarkerDatabase::kPlaneCode, 0,
                                                                   locator->GetPointId()));
            } else {
                request.SetEnabled(false);
            }
            break;
        }
        // Several selected: the residual they share, if they share one.
        bool shared = true;
        bool first = true;
        double residual = 0.0;
        for (CztDequeIterator<int> it = database->GetSelection(kKindEntity); !it.IsDone(); it.Next()) {
            auto* node = dynamic_cast<CsgLocator*>(database->GetEntity(it.Current()));
            if (!node) {
                continue;
            }
            const double r =
                markers.AverageResidualOfLocator(CztMarkerDatabase::kPlaneCode, 0, node->GetPointId());
            shared = shared && (first || r == residual);
            residual = r;
            first = false;
        }
        if (database->GetSelection(kKindEntity).Count() > 1) {
            if (shared && !first) {
                request.SetVisible(true);
                request.SetChecked(true);
                request.SetDouble(residual);
            } else {
                request.SetVisible(false);
            }
        }
        break;
    }
    case kMarkerResidualId: {
        const CztMultiKey keys = MarkerKeys(m_nCurrentPhoto, locator ? locator->GetPointId() : -1);
        if (locator && locator->GetPointId() != -1 && markers.Contains(keys)) {
            request.SetChecked(true);
            request.SetDouble(markers.At(keys).m_dResidual);
        }
        break;
    }
    case kCurrentPhotoId:
        if (locator) {
            request.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_nCurrentPhoto)));
        }
        break;
    case kPhotoListId: {
        if (!locator || locator->GetPointId() == -1) {
            break;
        }
        request.SetNamedValues();
        bool first = true;
        CztCombinationIterator it;
        markers.MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, locator->GetPointId());
        for (; it.IsValid(); it.Next()) {
            const std::int32_t photo = it.GetKeys()[2];
            CztShot* shot = database->GetShot(photo);
            request.AddNamedString(photo, shot ? shot->m_sName : CztString());
            if (first) {
                // Reading the list shows its first photo's marker.
                m_nCurrentPhoto = photo;
                first = false;
            }
        }
        break;
    }
    case kReconstructedId:
        if (locator) {
            request.SetBool(locator->IsReconstructed());
        }
        break;
    case kPendingFlagId:
        request.SetVisible(true);
        request.SetBool(m_bPendingFlag);
        break;
    case kPendingPointerId:
        request.SetVisible(true);
        request.SetPointer(m_pPendingPointer);
        break;
    case kAxisNamesId:
        request.SetVisible(true);
        request.SetNamedValues();
        request.AddNamedString(0, CztString("Share X"));
        request.AddNamedString(1, CztString("Share Y"));
        request.AddNamedString(2, CztString("Share Z"));
        break;
    case kPendingValueId:
        request.SetVisible(true);
        request.SetDouble(m_dPendingValue);
        break;
    case kConstraintNameId:
        if (constraint) {
            request.SetText(constraint->m_sName);
        }
        break;
    case kConstraintLabelId:
        if (pointConstraint) {
            bool mixed = false;
            for (const std::int32_t other : constraints) {
                auto* p = dynamic_cast<CztPointConstraint*>(database->GetGeometricConstraint(other));
                mixed = mixed || !p || p->GetType() != pointConstraint->GetType();
            }
            if (constraints.size() > 1 && mixed) {
                request.SetVisible(false);
            } else {
                request.SetVisible(true);
                request.SetEnabled(true);
                request.SetText(GetConstraintLabel(*pointConstraint));
            }
        }
        break;
    case kCameraPhotoNameId:
        if (cameraConstraint) {
            CztShot* shot = database->GetShot(cameraConstraint->m_nCameraId);
            request.SetChecked(true);
            request.SetText(shot && ZtElementKind(cameraConstraint->m_nCameraId) == kKindShot
                                ? shot->m_sName
                                : CztString("NOT A VALID SHOT"));
        }
        break;
    case kConstraintPointerId:
        if (pointConstraint) {
            request.SetEnabled(true);
            request.SetPointer(nullptr);
        }
        break;
    case kConstraintLocatorsId:
        if (pointConstraint && constraints.size() == 1) {
            request.SetVisible(true);
            request.SetNamedValues();
            int index = 0;
            for (const std::int32_t locatorId : pointConstraint->GetLocatorIds()) {
                CztEntity* node = database->GetEntity(locatorId);
                request.AddNamedString(index++, node ? node->m_sName : CztString());
            }
        } else if (pointConstraint) {
            request.SetVisible(false);
        }
        break;
    case kPhotoResidualId: {
        if (database->IsPanvelDocument()) {
            request.SetVisible(false);
            break;
        }
        CztDequeIterator<int> photos = database->GetSelection(kKindShot);
        if (photos.Count() > 0) {
            photos.First();
            request.SetDouble(MeanMarkerResidualInShot(photos.Current(), database));
        }
        break;
    }
    default:
        if (id >= kComponentXId && id <= kUpVectorZId) {
            GetComponent(request, id - kComponentXId);
        }
        break;
    }
}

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
        request.SetVisible(component == 0);
        request.SetEnabled(true);
        request.SetDouble(component == 0 ? point->GetDistance() : 0.0);
        break;
    case CztPointConstraint::kSharedCoordinate: {
        const int axis = point->GetAxis();
        request.SetVisible(false);
        request.SetEnabled(false);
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
            point->SetDistance(kSmallestDistance);
            RefreshWidgets(kComponentXId, kFullRefresh);
        }
        return;
    }
    if (component >= 3) {
        if (camera) {
            CztVect3<double> up = camera->GetUpVector();
            SetComponentOf(up, component - 3, value);
            camera->SetUpVector(up.x, up.y, up.z);
        }
        return;
    }
    if (camera) {
        SetComponentOf(camera->GetPosition(), component, value);
    } else if (point && point->GetType() == CztPointConstraint::kSurveyPoint) {
        CztVect3<double> p = point->GetPoint();
        SetComponentOf(p, component, value);
        point->SetPoint(p.x, p.y, p.z);
    } else {
        m_dPendingXYZ[component] = value;
    }
}
