// The modelling tool base and the application scene each define a snapping plane of their own,
// so what needs the tool base lives apart from the scene's users.
#include "commands/dvAppCommandEnvironment.h"

#include "ui/mainwindow/tools/dvTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

void CdvAppCommandEnvironment::ResetModellingTool() {
    CdvToolController* tools = Tools();
    if (auto* tool = tools ? dynamic_cast<CdvTool*>(tools->GetMainTool()) : nullptr) {
        tool->Reset();
    }
}
