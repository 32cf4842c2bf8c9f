// The modelling tool base and the application scene each define a snapping plane of their own,
// so what needs the tool base lives apart from the scene's users.
#include "commands/dvAppCommandEnvironment.h"

#include "ui/mainwindow/dvCommandIds.h"
#include "ui/mainwindow/tools/dvAnimationToolItf.h"
#include "ui/mainwindow/tools/dvMeasureToolItf.h"
#include "ui/mainwindow/tools/dvPlacementToolItf.h"
#include "ui/mainwindow/tools/dvPolylineToolItf.h"
#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

void CdvAppCommandEnvironment::ResetModellingTool() {
    CdvToolController* tools = Tools();
    // The cast lets through just a main tool built on CdvTool; any other tool is left alone.
    if (auto* tool = tools ? dynamic_cast<CdvTool*>(tools->GetMainTool()) : nullptr) {
        tool->Reset();
    }
}

namespace {

// Finds a tool by its type name and casts it to the interface the caller wants. The result is null
// without a controller, without such a tool, or if the tool does not implement that interface.
template <typename Itf>
Itf* MeasureTool(CdvToolController* tools, const char* type) {
    return tools ? dynamic_cast<Itf*>(tools->FindTool(type)) : nullptr;
}

} // namespace

void CdvAppCommandEnvironment::SetRulerMode(int mode, bool ownsRuler) {
    if (auto* ruler = MeasureTool<CdvRulerTool_Itf>(Tools(), "CdvRulerTool")) {
        ruler->SetMode(mode);
        ruler->SetOwnsRuler(ownsRuler);
    }
}

bool CdvAppCommandEnvironment::ConfirmRedefineScale() {
    auto* tool = MeasureTool<CdvReferenceTool_Itf>(Tools(), "CdvReferenceDistanceTool");
    // A missing tool counts as consent, as there is nothing here to ask; AskReferenceDistance
    // answers false in the same case.
    return tool ? tool->ConfirmRedefineScale() : true;
}

bool CdvAppCommandEnvironment::AskReferenceDistance() {
    auto* tool = MeasureTool<CdvReferenceTool_Itf>(Tools(), "CdvReferenceDistanceTool");
    return tool && tool->AskReferenceDistance();
}

void CdvAppCommandEnvironment::ResetReference() {
    if (auto* tool = MeasureTool<CdvReferenceTool_Itf>(Tools(), "CdvReferenceDistanceTool")) {
        tool->ResetReference();
    }
}

void CdvAppCommandEnvironment::RunKeyFrameCommand(int id) {
    CdvToolController* tools = Tools();
    // Works on the main tool, not on one found by name, so keyframe commands have an effect only
    // while a tool with the animation interface is the main one. Ids outside the four cases are
    // ignored.
    auto* tool = tools ? dynamic_cast<CdvAnimationTool_Itf*>(tools->GetMainTool()) : nullptr;
    if (tool == nullptr) {
        return;
    }
    switch (id) {
    case kCmdCreateNewKeyframe:
        tool->InsertKeyFromView();
        break;
    case kCmdUpdateSelectedKeyframe:
        tool->UpdateKeyFromView();
        break;
    case kCmdDeleteSelectedKeyframe:
        tool->DeleteKeyAtTime(false);
        break;
    case kCmdDeleteAllKeyframes:
        tool->DeleteAllKeys();
        break;
    default:
        break;
    }
}

void CdvAppCommandEnvironment::BeginPlacement() {
    if (auto* tool = MeasureTool<CdvPlacementTool_Itf>(Tools(), "CdvCubicObjectPlacementTool")) {
        tool->BeginPlacement();
    }
}

bool CdvAppCommandEnvironment::RunPolylineCommand(int id, int param) {
    auto* tool = MeasureTool<CdvPolylineTool_Itf>(Tools(), "CdvCreatePolylineTool");
    if (!tool) {
        return false;
    }
    // The id is tested before the parameter, so param 9 together with the auto match id still
    // toggles auto match. For other ids 9 toggles axis snapping, and 3, say, is passed on as
    // constraint 3. A true result means the tool was found, not that something is now switched on.
    if (id == kCmdPolylineAutoMatch) {
        tool->ToggleAutoMatch();
    } else if (param == 9) {
        tool->ToggleSnapToAxis();
    } else {
        tool->ChooseConstraint(param);
    }
    return true;
}

bool CdvAppCommandEnvironment::IsPolylineCommandChecked(int id) const {
    auto* tool = MeasureTool<CdvPolylineTool_Itf>(Tools(), "CdvCreatePolylineTool");
    // An id other than kCmdPolylineAutoMatch is answered with the snap-to-axis state.
    return tool && (id == kCmdPolylineAutoMatch ? tool->IsAutoMatch() : tool->IsSnapToAxis());
}
