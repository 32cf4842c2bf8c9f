#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotKernel.h"
#include "database/modelling/ztToolProperties.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgWorldSpace.h"

#include <cstdint>

namespace {

constexpr int kFirstToolId = 8000004;
constexpr int kLastToolId = 8000059;

void SetItemValue(CztDataControl& control, std::int32_t value) {
    control.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

void SetNamedItems(CztDataControl& control, std::initializer_list<std::pair<int, const char16_t*>> items) {
    control.SetNamedValues();
    for (const auto& [key, text] : items) {
        control.AddNamedString(key, CztString(text));
    }
}

bool IsToolId(int id) { return id >= kFirstToolId && id <= kLastToolId; }

} // namespace

void CdvkDravikKernel::GetValue(CztDataControl& control) {
    const int id = control.GetId();
    if (id == kMoviePathId) {
        control.SetText(m_sMoviePath);
        return;
    }
    if (!IsToolId(id)) {
        return;
    }
    CdvkToolProperties* set = GetToolProperties(control.GetExtra());
    if (set == nullptr) {
        control.SetEnabled(false);
        return;
    }
    GetToolValue(control, *set);
}

void CdvkDravikKernel::MeshTest(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    CztDequeIterator<int> selected = database->GetSelection(4);
    if (selected.IsDone()) {
        control.SetEnabled(false);
        return;
    }
    control.SetEnabled(dynamic_cast<CsgMesh*>(database->GetEntity(selected.Current())) != nullptr);
}

void CdvkDravikKernel::GetToolValue(CztDataControl& control, CdvkToolProperties& set) {
    const int id = control.GetId();
    const int component = control.GetParam();
    switch (id) {
    case 8000004:
        control.SetBool(set.GetSnapTarget8());
        break;
    case 8000006:
        control.SetBool(set.GetSnapEnabled());
        break;
    case 8000007:
        control.SetBool(set.GetHoverFeedback());
        break;
    case 8000008:
        control.SetBool(set.GetSnapTarget1());
        break;
    case 8000009:
        control.SetBool(set.GetSnapTarget2());
        break;
    case 8000010:
        control.SetBool(set.GetSnapTarget4());
        break;
    case 8000011:
        control.SetBool(set.GetSnapImmediate());
        break;
    case 8000012:
        control.SetBool(set.GetSpareFlag());
        break;
    case 8000013:
        control.SetBool(set.GetSnapToDistance());
        break;
    case 8000014:
        control.SetDouble(set.GetSnapDistanceStep());
        break;
    case 8000015:
        if (set.GetPlaneKind() != 0) {
            control.SetBool(false);
            control.SetEnabled(false);
            return;
        }
        if (component == 0) {
            control.SetBool(set.GetAxisX());
        } else if (component == 1) {
            control.SetBool(set.GetAxisY());
        } else if (component == 2) {
            control.SetBool(set.GetAxisZ());
        }
        break;
    case 8000016:
        if (set.GetPlaneKind() != 0) {
            control.SetEnabled(false);
            return;
        }
        if (component == 1) {
            control.SetBool(set.GetFirstOfPair());
        } else if (component == 2) {
            control.SetBool(set.GetSecondOfPair());
        }
        break;
    case 8000017:
        control.SetBool(set.GetFirstFlag());
        break;
    case 8000018:
        control.SetBool(set.GetSecondFlag());
        break;
    case 8000019:
        control.SetBool(set.GetThirdFlag());
        break;
    case 8000020:
        if (set.GetPlaneKind() != 4) {
            control.SetBool(false);
            control.SetEnabled(false);
            return;
        }
        control.SetBool(set.GetPlaneFlag());
        break;
    case 8000021:
        SetItemValue(control, set.GetPlaneKind());
        break;
    case 8000022:
        SetNamedItems(control, {{0, m_bImagePlanePresent ? u"Image" : u"None"},
                                {1, u"xOy"},
                                {2, u"xOz"},
                                {3, u"yOz"},
                                {4, u"User Defined"}});
        break;
    case 8000024:
        control.SetInt(set.GetPrimitiveKind());
        break;
    case 8000025:
        if (component == 0) {
            control.SetBool(set.GetChoice0());
        } else if (component == 1) {
            control.SetBool(set.GetChoice1());
        } else if (component == 2) {
            control.SetBool(set.GetChoice2());
        }
        break;
    case 8000026:
        control.SetDouble(set.GetExtrudeOffset());
        break;
    case 8000027:
        control.SetDouble(set.GetExtrudeDepth());
        break;
    case 8000028:
        control.SetDouble(set.GetBevelSize());
        break;
    case 8000029:
        control.SetInt(static_cast<int>(set.GetBevelSubdivisions()));
        break;
    case 8000030:
        control.SetBool(set.GetSplitFlag());
        break;
    case 8000031:
        control.SetBool(set.GetSplitOption());
        break;
    case 8000032:
        if (component >= 0 && component <= 2) {
            control.SetBool(set.GetPlacementMode() == component);
        }
        MeshTest(control);
        return;
    case 8000033:
        if (!set.GetLocked()) {
            control.SetEnabled(false);
            return;
        }
        control.SetBool(true);
        MeshTest(control);
        return;
    case 8000034:
        control.SetBool(set.GetLocked());
        MeshTest(control);
        return;
    case 8000035:
    case 8000036:
    case 8000037: {
        const CztVect3<double> v = set.GetCurrentVector();
        control.SetDouble(id == 8000035 ? v.x : id == 8000036 ? v.y : v.z);
        MeshTest(control);
        return;
    }
    case 8000038:
        control.SetInt(set.GetNeighbourDepth());
        break;
    case 8000039:
        if (component == 0) {
            control.SetBool(set.GetPinOption0());
        } else if (component == 1) {
            control.SetBool(set.GetPinOption1());
        }
        break;
    case 8000040:
        control.SetBool(true);
        break;
    case 8000041:
        control.SetBool(set.GetMarkerFlag());
        break;
    case 8000042:
    case 8000043:
        if (GetPreferences() != nullptr) {
            control.SetText(id == 8000042 ? set.FormatMeasure(*GetPreferences())
                                          : set.MeasureUnit(*GetPreferences()));
        }
        control.SetChecked(true);
        break;
    case 8000045:
        control.SetInt(set.GetLineCountA());
        break;
    case 8000046:
        control.SetInt(set.GetLineCountB());
        break;
    case 8000048:
        SetItemValue(control, set.GetIntegrationAxis());
        break;
    case 8000049:
        SetNamedItems(control, {{1, u"Ox"}, {2, u"Oy"}, {3, u"Oz"}});
        break;
    case 8000050:
        control.SetDouble(set.GetIntegrationScale());
        break;
    case 8000051:
        control.SetDouble(set.GetIntegrationOffset());
        break;
    case 8000052:
        control.SetBool(set.GetIntegrationFlag());
        break;
    case 8000053:
        control.SetColor(set.GetColor().data());
        break;
    case 8000054:
    case 8000055:
        if (GetMonoCalibrationValue(control, set) == Reply::Done) {
            return;
        }
        break;
    case 8000056:
        if (m_pMonoCalibrationShot != nullptr && m_pMonoCalibrationShot->GetKind() == CztShot::kKindPlanar) {
            control.SetVisible(true);
            control.SetEnabled(true);
            Refresh31(8000054);
            Refresh31(8000055);
        } else {
            control.SetVisible(false);
        }
        return;
    case 8000057:
        if (auto* capture = dynamic_cast<CdvkToolMaterialCaptureProperties*>(&set)) {
            control.SetBool(capture->m_bCaptureFlag);
        }
        break;
    case 8000058:
        if (auto* capture = dynamic_cast<CdvkToolMaterialCaptureProperties*>(&set)) {
            SetItemValue(control, capture->m_nCaptureSize);
        }
        break;
    case 8000059:
        SetNamedItems(control, {{32, u"32"}, {64, u"64"}, {128, u"128"}, {256, u"256"}, {512, u"512"}});
        break;
    default: // 8000005, 8000023, 8000044, 8000047: no value
        break;
    }
    control.SetEnabled(true);
}

CdvkDravikKernel::Reply CdvkDravikKernel::GetMonoCalibrationValue(CztDataControl& control,
                                                                  CdvkToolProperties& set) {
    CztShot* shot = m_pMonoCalibrationShot;
    if (dynamic_cast<CdvkToolMonoCalibrationProperties*>(&set) == nullptr || shot == nullptr) {
        return Reply::Enabled;
    }
    CztDatabase* database = GetDatabase();
    const int frame = database->GetCurrentFrame();
    CztCamParam record;
    if (!shot->m_camera.GetFrameParams(record, frame)) {
        return Reply::Done;
    }
    if (shot->GetKind() != CztShot::kKindPlanar) {
        control.SetVisible(false);
        control.SetUnhandled(true);
        return Reply::Done;
    }
    control.SetVisible(true);
    if (control.GetId() == 8000055) {
        control.SetDouble(record.disto[0]);
        control.SetEnabled(true);
        return Reply::Done;
    }
    // The focal of a 35 mm camera (24 mm high) with the same field of view.
    control.SetDouble(record.focal * 24.0 / shot->GetImageHeight());
    const CsgCamera* node = CsgScene_Itf::FindCameraOfShot(shot->m_nId, *database);
    control.SetEnabled(node != nullptr && node->IsCalibrated());
    return Reply::Done;
}

void CdvkDravikKernel::SetValue(CztDataControl& control) {
    const int id = control.GetId();
    if (IsToolId(id)) {
        CdvkToolProperties* set = GetToolProperties(control.GetExtra());
        if (set == nullptr) {
            return;
        }
        SetToolValue(control, *set);
    } else if (id == kMoviePathId) {
        m_sMoviePath = control.GetText();
        if (!ZtIsRootedPath(m_sMoviePath)) {
            m_sMoviePath = ZtGetModuleFolder() + m_sMoviePath;
        }
    }
    Refresh31(id);
}

void CdvkDravikKernel::SetToolValue(CztDataControl& control, CdvkToolProperties& set) {
    const int id = control.GetId();
    const int component = control.GetParam();
    const bool b = control.GetBool();
    auto refreshPlacement = [this] {
        for (int placementId = 8000032; placementId <= 8000037; ++placementId) {
            Refresh31(placementId);
        }
        NotifyTool(0);
        Refresh31(kSceneToolId);
    };
    switch (id) {
    case 8000004:
        Refresh31(kSceneToolId);
        set.SetSnapTarget8(b);
        break;
    case 8000006:
        set.SetSnapEnabled(b);
        break;
    case 8000007:
        set.SetHoverFeedback(b);
        break;
    case 8000008:
        set.SetSnapTarget1(b);
        break;
    case 8000009:
        set.SetSnapTarget2(b);
        break;
    case 8000010:
        set.SetSnapTarget4(b);
        break;
    case 8000011:
        set.SetSnapImmediate(b);
        break;
    case 8000012:
        set.SetSpareFlag(b);
        break;
    case 8000013:
        set.SetSnapToDistance(b);
        break;
    case 8000014:
        set.SetSnapDistanceStep(control.GetDouble());
        break;
    case 8000015: {
        // Setting one axis clears the other two; clearing one leaves them.
        void (CdvkToolProperties::*setters[3])(bool) = {
            &CdvkToolProperties::SetAxisX, &CdvkToolProperties::SetAxisY, &CdvkToolProperties::SetAxisZ};
        if (component >= 0 && component <= 2) {
            (set.*setters[component])(b);
            if (b) {
                for (int other = 0; other < 3; ++other) {
                    if (other != component) {
                        (set.*setters[other])(false);
                    }
                }
            }
        }
        Refresh31(kSceneToolId);
        break;
    }
    case 8000016:
        // A radio pair: the item chosen is the component, whatever the bool says.
        if (component == 1 || component == 2) {
            set.SetFirstOfPair(component == 1);
            set.SetSecondOfPair(component == 2);
            Refresh31(kSceneToolId);
        }
        break;
    case 8000017:
        set.SetFirstFlag(b);
        NotifyTool(0);
        break;
    case 8000018:
        set.SetSecondFlag(b);
        NotifyTool(0);
        break;
    case 8000019:
        set.SetThirdFlag(b);
        NotifyTool(0);
        break;
    case 8000020:
        set.SetPlaneFlag(b ? 1 : 0);
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000021:
        set.SetPlaneKind(control.GetInt());
        Refresh31(8000020);
        Refresh31(8000015);
        Refresh31(8000016);
        NotifyTool(0);
        break;
    case 8000024:
        set.SetPrimitiveKind(control.GetInt());
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000025:
        if (component >= 0 && component <= 2) {
            set.SetChoice0(component == 0);
            set.SetChoice1(component == 1);
            set.SetChoice2(component == 2);
        }
        break;
    case 8000026:
        set.SetExtrudeOffset(control.GetDouble());
        Refresh31(id);
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000027:
        set.SetExtrudeDepth(control.GetDouble());
        if (control.GetDouble() < 0.0) {
            // A negative depth asks for the default: a thousandth of the world's whole unit scale.
            const CsgWorldSpace* world = m_pSceneKernel ? m_pSceneKernel->GetWorldSpace() : nullptr;
            if (world != nullptr) {
                set.SetExtrudeDepth(static_cast<double>(static_cast<std::int64_t>(world->GetUnitScale())) /
                                    1000.0);
            }
        }
        Refresh31(id);
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000028:
        set.SetBevelSize(control.GetDouble());
        Refresh31(id);
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000029:
        set.SetBevelSubdivisions(static_cast<double>(control.GetInt()));
        Refresh31(id);
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000030:
        set.SetSplitFlag(b);
        break;
    case 8000031:
        set.SetAuxiliaryFlag(b);
        break;
    case 8000032:
        if (component >= 0 && component <= 2) {
            set.SetPlacementMode(component);
        }
        refreshPlacement();
        break;
    case 8000033:
        set.RequestReset();
        refreshPlacement();
        break;
    case 8000034:
        set.SetLocked(b);
        refreshPlacement();
        break;
    case 8000035:
    case 8000036:
    case 8000037:
        set.SetPreviousVector(set.GetCurrentVector());
        if (id == 8000035) {
            set.SetCurrentX(control.GetDouble());
        } else if (id == 8000036) {
            set.SetCurrentY(control.GetDouble());
        } else {
            set.SetCurrentZ(control.GetDouble());
        }
        NotifyTool(0);
        Refresh31(kSceneToolId);
        break;
    case 8000038:
        set.SetNeighbourDepth(control.GetInt());
        NotifyTool(0);
        break;
    case 8000039:
        if (component == 0) {
            set.SetPinOption0(b);
        } else if (component == 1) {
            set.SetPinOption1(b);
        }
        Refresh31(kSceneToolId);
        break;
    case 8000041:
        set.SetMarkerFlag(b);
        Refresh31(kSceneToolId);
        break;
    case 8000045:
        set.SetLineCountA(control.GetInt());
        NotifyTool(0);
        break;
    case 8000046:
        set.SetLineCountB(control.GetInt());
        NotifyTool(0);
        break;
    case 8000048:
        set.SetIntegrationAxis(control.GetInt());
        NotifyTool(0);
        break;
    case 8000050:
        set.SetIntegrationScale(control.GetDouble());
        NotifyTool(0);
        break;
    case 8000051:
        set.SetIntegrationOffset(control.GetDouble());
        NotifyTool(0);
        break;
    case 8000052:
        set.SetIntegrationFlag(b);
        NotifyTool(0);
        break;
    case 8000053: {
        const std::uint8_t* c = control.GetColor();
        set.SetColor(CdvkToolColor{c[0], c[1], c[2]});
        NotifyTool(0);
        break;
    }
    case 8000054:
    case 8000055:
        SetMonoCalibrationValue(control, set);
        break;
    case 8000058:
        if (auto* capture = dynamic_cast<CdvkToolMaterialCaptureProperties*>(&set)) {
            capture->m_nCaptureSize = control.GetInt();
            NotifyTool(0);
        }
        break;
    default:
        break;
    }
}

void CdvkDravikKernel::SetMonoCalibrationValue(CztDataControl& control, CdvkToolProperties& set) {
    auto* mono = dynamic_cast<CdvkToolMonoCalibrationProperties*>(&set);
    CztShot* shot = m_pMonoCalibrationShot;
    if (mono == nullptr || shot == nullptr) {
        return;
    }
    const int frame = GetDatabase()->GetCurrentFrame();
    CztCamParam record;
    shot->m_camera.GetFrameParams(record, frame);
    const double v = control.GetDouble();
    const bool focal = control.GetId() == 8000054;
    // A 35 mm focal of 9 or less is no lens; the entry is ignored.
    const bool change = !focal || v > 9.0;
    if (change) {
        if (focal) {
            mono->SetFocal35(v);
            record.focal = v * shot->GetImageHeight() / 24.0;
        } else {
            record.disto[0] = v;
            record.disto[1] = 0.0;
            record.disto[2] = 0.0;
        }
        if (m_pShotKernel != nullptr) {
            BeginActionGroup(CztString());
            m_pShotKernel->ChangeShotCamera(shot->m_nId, frame, record);
            if (focal) {
                Refresh31(4000053);
                Refresh31(4000054);
            } else {
                Refresh31(4000057);
            }
            EndActionGroup();
        }
    }
    NotifyTool(0);
}
