#pragma once

#include "export/dvExportDialog.h"

#include <functional>

class CdvkDravikKernel;
class CsgCompactMesh;
class CztIOKernel;
class CztKernel;

// The export dialog's project: the document's kernels and the scene's compact mesh, which the
// application passes as a function because a load replaces it.
class CdvDocumentExportHost : public CdvExportHost {
public:
    CdvDocumentExportHost(CztKernel& kernel, CztIOKernel& io, CdvkDravikKernel& modelling,
                          std::function<CsgCompactMesh*()> mesh);

    QString DocumentPath() const override;
    QString CurrentExtension() const override;
    bool HasCompactMesh() const override;
    bool WriteObj(const CztString& path, bool welded, bool groups) override;
    bool HasColourReference() const override;
    bool MayWrite(const CztString& path) override;
    int Export(const CztString& path) override;
    void ExportSelection(const CztString& path) override;

private:
    CztKernel& m_kernel;
    CztIOKernel& m_io;
    CdvkDravikKernel& m_modelling;
    std::function<CsgCompactMesh*()> m_mesh;
};
