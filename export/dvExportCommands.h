#pragma once

#include "export/dvProjectInfoDlg.h"

class CdvExportDialog;

// What the export commands take from the command handler, which fills it in: its no-mesh warning
// and its project counts.
class CdvExportCommandHost {
public:
    virtual ~CdvExportCommandHost() = default;
    virtual bool HasMeshData() const = 0;
    // The warning about a project without mesh data, which the user can turn off.
    virtual void WarnNoMesh() = 0;
    virtual CdvProjectInfoDlg::Counts CountProject() const = 0;
};

// Opens the kept export dialog for the scene or the selection; a project without mesh data is
// warned about first, and the dialog opens all the same.
void ZtOpenExportDialog(CdvExportDialog& dialog, CdvExportCommandHost& host, bool selection);

// Writes the handler's counts into a project information dialog.
void ZtFillProjectInfo(CdvProjectInfoDlg& dialog, const CdvExportCommandHost& host);
