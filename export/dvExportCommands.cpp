/*
 * Opens the export dialog and fills the project information dialog, with a host supplying the mesh
 * state and the counts.
 */
#include "export/dvExportCommands.h"

#include "export/dvExportDialog.h"

void ZtOpenExportDialog(CdvExportDialog& dialog, CdvExportCommandHost& host, bool selection) {
    if (!host.HasMeshData()) {
        host.WarnNoMesh();
    }
    dialog.FillFormats();
    dialog.SetTitle(selection);
    dialog.show();
}

void ZtFillProjectInfo(CdvProjectInfoDlg& dialog, const CdvExportCommandHost& host) {
    dialog.Fill(host.CountProject());
}
