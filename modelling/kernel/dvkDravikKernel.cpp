/*
 * Creates the settings sets of the modelling tools and handles the commands that share state
 * between them. Execute stores a command's parameter in a member, and UpdateCommand later gives
 * the same member back so that the widget shows the current choice. Setting changes reach the
 * current tool as a notification, while world-space commands go to the scene through the scene
 * kernel. Load and Reset both clear the choices before they empty the main kernel.
 */
#include "modelling/kernel/dvkDravikKernel.h"

#include "database/kernels/ztKernel.h"
#include "database/modelling/ztToolProperties.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztPath.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgScene.h"

#include <cstdint>

namespace {

// The number itself travels in the pointer slot, so the result is no address and must not be
// dereferenced. Going through intptr_t widens it to pointer size first, which keeps the sign of a
// negative value.
void SetObjectValue(CztDataControl& control, std::int32_t value) {
    control.SetObject(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

} // namespace

// The index into m_toolProperties is the tool type itself. Types 0, 14 and 22 to 24 get no set and
// stay null, so callers of GetToolProperties must test its result.
CdvkDravikKernel::CdvkDravikKernel() : m_sMoviePath(ZtGetModuleFolder() + CztString(u"Object.mov")) {
    m_toolProperties[1] = std::make_unique<CdvkToolCreateLineProperties>();
    m_toolProperties[2] = std::make_unique<CdvkToolCreateFaceProperties>();
    m_toolProperties[3] = std::make_unique<CdvkToolWorkingPlaneProperties>();
    m_toolProperties[4] = std::make_unique<CdvkToolPrimitivesObjectPlacementProperties>();
    m_toolProperties[5] = std::make_unique<CdvkToolObjectPlacementProperties>();
    m_toolProperties[6] = std::make_unique<CdvkToolExtrudeProperties>();
    m_toolProperties[7] = std::make_unique<CdvkToolSplitProperties>();
    m_toolProperties[8] = std::make_unique<CdvkSelectionToolProperties>();
    m_toolProperties[9] = std::make_unique<CdvkToolNeighboursFaceSelectionProperties>();
    m_toolProperties[10] = std::make_unique<CdvkToolPinProperties>();
    m_toolProperties[11] = std::make_unique<CdvkToolBevelProperties>();
    m_toolProperties[12] = std::make_unique<CdvkToolRulerProperties>();
    m_toolProperties[13] = std::make_unique<CdvkToolMarkerProperties>();
    m_toolProperties[15] = std::make_unique<CdvkToolWorldSpaceProperties>();
    m_toolProperties[16] = std::make_unique<CdvkToolRefDistanceProperties>();
    m_toolProperties[17] = std::make_unique<CdvkToolSnapProperties>();
    m_toolProperties[18] = std::make_unique<CdvkToolIntegrationProperties>();
    m_toolProperties[19] = std::make_unique<CdvkToolNavigationProperties>();
    m_toolProperties[20] = std::make_unique<CdvkToolMonoCalibrationProperties>();
    m_toolProperties[21] = std::make_unique<CdvkToolMaterialCaptureProperties>();
}

// Defined here because the header only declares CdvkToolProperties, and destroying the unique_ptr
// array needs the complete type.
CdvkDravikKernel::~CdvkDravikKernel() = default;

void CdvkDravikKernel::RegisterCommands() {
    RegisterIds(8000000, 8000001, 8000002, 8000062, 8000063, 8000084);
}

// The range is tested on the signed value, before the cast: a type of -1 would otherwise turn into
// a huge index.
CdvkToolProperties* CdvkDravikKernel::GetToolProperties(int toolType) const {
    if (toolType < 1 || toolType >= kToolTypeCount) {
        return nullptr;
    }
    return m_toolProperties[static_cast<std::size_t>(toolType)].get();
}

// The notifier lives on the stack for this one call, so a receiver must copy the code and not keep
// a reference.
void CdvkDravikKernel::NotifyTool(std::int32_t code) {
    CdvkUpdateToolNotifier notifier(code);
    CztNotify(notifier);
}

void CdvkDravikKernel::Execute(CztDataControl& control) {
    const int index = control.GetParam();
    switch (control.GetId()) {
    case 8000064:
        m_nSelectionMode = index;
        break;
    case 8000065:
        m_nToolCode = index;
        break;
    // Unlike the other stored choices, this one also redraws the scene id that shows the tools'
    // state.
    case kSceneValueCommand:
        m_nSceneValue = index;
        Refresh31(kSceneToolId);
        break;
    // Both ids write the same member, so the later command wins and UpdateCommand reports that
    // value for either id.
    case 8000069:
    case 8000070:
        m_nChoice69 = index;
        break;
    case 8000071:
        m_nChoice71 = index;
        break;
    case 8000072:
        m_nChoice72 = index;
        break;
    case kToolUpdateCommand1:
        NotifyTool(1);
        break;
    case kToolUpdateCommand2:
        NotifyTool(2);
        break;
    case 8000080:
    case 8000082:
        // The scene kernel is linked only after construction and may have no scene yet; the
        // command then does nothing.
        if (m_pSceneKernel != nullptr && m_pSceneKernel->GetScene() != nullptr) {
            m_pSceneKernel->GetScene()->ValidateWorldSpace();
        }
        break;
    case 8000081:
    case 8000083:
        if (m_pSceneKernel != nullptr && m_pSceneKernel->GetScene() != nullptr) {
            m_pSceneKernel->GetScene()->RefreshWorldSpaceTool();
        }
        break;
    default:
        break;
    }
}

// The request is marked as handled before the switch, so an id without a case counts as handled
// too and gets an enabled state but no value. The scene value answers as an integer, the other
// choices through the pointer slot.
void CdvkDravikKernel::UpdateCommand(CztDataControl& control) {
    control.SetUnhandled(false);
    const int id = control.GetId();
    switch (id) {
    case 8000064:
        SetObjectValue(control, m_nSelectionMode);
        break;
    case 8000065:
        SetObjectValue(control, m_nToolCode);
        break;
    case kSceneValueCommand:
        control.SetInt(m_nSceneValue);
        break;
    case 8000069:
    case 8000070:
        SetObjectValue(control, m_nChoice69);
        break;
    case 8000071:
        SetObjectValue(control, m_nChoice71);
        break;
    case 8000072:
        SetObjectValue(control, m_nChoice72);
        break;
    default:
        break;
    }
    // Commands 8000074-8000077 have no action yet and stay disabled.
    control.SetEnabled(id < 8000074 || id > 8000077);
}

// Redraws the widgets that belong to one tool type. Data ids go through RefreshWidgets and command
// ids through Refresh, so a new id must be added to the matching list. A type without a case
// redraws nothing.
void CdvkDravikKernel::RefreshToolWidgets(int toolType) {
    auto data = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            Refresh31(id);
        }
    };
    auto command = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            Refresh(id, 31);
        }
    };
    switch (toolType) {
    case 1:
        data({8000020, 8000015, 8000016});
        break;
    case 2:
        data({8000020, 8000015, 8000016, 8000021});
        break;
    case 4:
        data({8000024, 8000021, 8000020});
        break;
    case 5:
        data({8000032, 8000033, 8000034, 8000035, 8000036, 8000037});
        break;
    case 6:
        data({8000026, 8000027});
        break;
    case 12:
        data({8000042, 8000044, 8000043, 15000567});
        break;
    case 15:
        command({8000080, 8000081});
        break;
    case 16:
        data({15000573, 15000574, 15000577});
        command({8000082, 8000083});
        break;
    case 18:
        data({8000048, 8000049, 8000050, 8000051, 8000052});
        command({kToolUpdateCommand1, kToolUpdateCommand2});
        break;
    default:
        break;
    }
}

// Puts the choices and the workflow step back to their starting values. The tools' settings sets
// and the movie path are not touched, so they carry over from one document to the next.
void CdvkDravikKernel::ClearChoices() {
    m_nSelectionMode = 0;
    m_nToolCode = 0;
    m_nChoice69 = 0;
    m_nChoice71 = 0;
    m_nChoice72 = 0;
    m_nSceneValue = 0;
    m_bImagePlanePresent = false;
    m_nMode = 1;
}

void CdvkDravikKernel::Reset() {
    ClearChoices();
    // The main kernel's own empty, not the document object's, which calls this.
    GetKernel()->CztKernel::Empty();
    // The shot is not owned here, so the pointer must not outlive the document that was just
    // emptied.
    m_pMonoCalibrationShot = nullptr;
}

bool CdvkDravikKernel::Load(const CztString& path) {
    CztKernel* kernel = GetKernel();
    // A file that cannot be a document leaves the open one as it was: the main kernel's load
    // checks it again, tells the user and answers false before it changes anything.
    int status = 0;
    CztProjectIo_Itf* io = kernel->GetProjectIo();
    // A missing reader is treated like a rejected file. This path skips both the clearing and the
    // emptying, and the status is not read because the main kernel's load reports the failure
    // itself.
    if (io == nullptr || !io->CheckProjectFile(path, status)) {
        return kernel->CztKernel::Load(path);
    }
    ClearChoices();
    kernel->CztKernel::Empty();
    // This has to come before the final load, because the meshes are created during it. A scene
    // that is null or no CsgMaterialMgr makes the cast yield null, and that null is what the
    // database gets.
    if (m_pSceneKernel != nullptr) {
        // The application scene is the material manager that the loaded meshes draw with.
        GetDatabase()->SetMaterialManager(dynamic_cast<CsgMaterialMgr*>(m_pSceneKernel->GetScene()));
    }
    return kernel->CztKernel::Load(path);
}
