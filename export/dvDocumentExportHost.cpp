/*
 * Answers the export dialog's questions from the document's kernels and passes its exports on to
 * them. The kernels are held by reference and must outlive this object. Nothing is cached:
 * document path, extension, mesh and database are asked for again on each call, so answers follow
 * a document loaded in between.
 */
#include "export/dvDocumentExportHost.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztIOKernel.h"
#include "database/kernels/ztKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/mesh/sgCompactMesh.h"

#include <utility>

CdvDocumentExportHost::CdvDocumentExportHost(CztKernel& kernel, CztIOKernel& io, CdvkDravikKernel& modelling,
                                             std::function<CsgCompactMesh*()> mesh)
    : m_kernel(kernel), m_io(io), m_modelling(modelling), m_mesh(std::move(mesh)) {}

QString CdvDocumentExportHost::DocumentPath() const {
    return QString::fromStdU16String(m_kernel.GetDocumentPath().Text());
}

QString CdvDocumentExportHost::CurrentExtension() const {
    return QString::fromStdU16String(m_io.GetSelectedExportExtension().Text());
}

// An empty function counts as no mesh, and it is tested before the call because calling it would
// throw.
bool CdvDocumentExportHost::HasCompactMesh() const { return m_mesh && m_mesh() != nullptr; }

bool CdvDocumentExportHost::WriteObj(const CztString& path, bool welded, bool groups) {
    CsgCompactMesh* mesh = m_mesh ? m_mesh() : nullptr;
    if (mesh == nullptr) {
        return false;
    }
    // The groups choice reaches the welded writer alone; with welded false it has no effect.
    return welded ? mesh->ExportObjMesh(path, true, true, groups ? 1 : 0) : mesh->ExportObj(path, true, true);
}

bool CdvDocumentExportHost::HasColourReference() const {
    CztDatabase* database = m_kernel.GetDatabase();
    if (database == nullptr) {
        return false;
    }
    // The first match settles the answer, so the walk ends there.
    for (auto it = database->GetXreferences(); !it.IsDone(); it.Next()) {
        if (it.Current()->GetPartKind() == CztXreference::kPartLocatorColors) {
            return true;
        }
    }
    return false;
}

bool CdvDocumentExportHost::MayWrite(const CztString& path) {
    bool allowed = false;
    return m_modelling.OpenExportFile(path, allowed);
}

int CdvDocumentExportHost::Export(const CztString& path) { return m_io.Export(path); }

void CdvDocumentExportHost::ExportSelection(const CztString& path) { m_io.ExportSelection(path); }
