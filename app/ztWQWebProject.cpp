/*
 * Answers the web bridge's questions about the open project from the program's objects as they are
 * at the call. The path and mesh folder come back empty when there is no document or database. The
 * snapshot is handed to the wizard and the mesh export to the scene's compact mesh.
 */
#include "app/ztWQWebProject.h"

#include "app/appLog.h"
#include "app/dvkKernel.h"
#include "app/ztWQProgramObjects.h"
#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernel.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "wizard/ztWQWizard.h"

namespace {

QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }

} // namespace

QString CztWQWebProject::DocumentPath() {
    CdvkKernel* document = m_objects.Document();
    return document != nullptr ? ToQString(document->GetKernel().GetDocumentPath()) : QString();
}

QString CztWQWebProject::MeshFolder() {
    CztDatabase* database = m_objects.Database();
    return database != nullptr ? ToQString(database->GetMeshFolder()) : QString();
}

// Without the wizard savedName is left untouched and the log gets a warning.
bool CztWQWebProject::SaveIntermediateProject(const QString& path, QString& savedName, int saveOrigin) {
    CztWQWizard* wizard = m_objects.Wizard();
    if (wizard == nullptr) {
        qCWarning(lcApp) << "No snapshot of the project without the capture wizard";
        return false;
    }
    return wizard->SaveIntermediateProject(path, savedName, saveOrigin);
}

// A scene without a mesh gives false before any export is tried.
bool CztWQWebProject::ExportCompactMeshObj(const QString& path) {
    CsgCompactMesh* mesh = m_objects.CompactMesh();
    return mesh != nullptr && mesh->ExportObj(CztString(path.toStdU16String()), true, true);
}
