#include "docio/ztDocioProjectIo.h"

#include "database/kernels/ztKernel.h"
#include "docio/ztLoadProject.h"
#include "docio/ztProjectFile.h"
#include "docio/ztRelocateFiles.h"
#include "foundation/ztPath.h"
#include "ztml/elements/ztmlProject.h"

#include <cstdio>
#include <string>

namespace {

bool NotCarried(const char* what) {
    std::fprintf(stderr, "%s is not available in this version\n", what);
    return false;
}

} // namespace

bool CztDocioProjectIo::CheckProjectFile(const CztString& path, int& loadStatus) {
    CztmlDocument document;
    std::string reason;
    if (ZtReadProjectFile(path, document, reason)) {
        return true;
    }
    std::fprintf(stderr, "Cannot load project document %s: %s\n", path.ToUtf8().c_str(), reason.c_str());
    loadStatus = 0;
    return false;
}

bool CztDocioProjectIo::loadProjectDocument(CztDatabase& database, const CztString& path, int mode,
                                            CsgGroup* target) {
    return ::loadProjectDocument(database, path, mode, target);
}

bool CztDocioProjectIo::saveProject(CztDatabase&, const CztString&, int, int, bool, bool, CztString*, bool) {
    return NotCarried("Saving a project document");
}

CztmlDocument* CztDocioProjectIo::CreateDocument(CztDatabase&, const CztString&, bool) {
    NotCarried("Saving a project document");
    return nullptr;
}

bool CztDocioProjectIo::exportDatabaseToDocument(CztDatabase&, CztmlDocument&, int, int, bool, bool, bool) {
    return NotCarried("Saving a project document");
}

bool CztDocioProjectIo::ExportSelectionDocument(CztDatabase&, CztmlDocument&, int, int, bool) {
    return NotCarried("Exporting a selection");
}

bool CztDocioProjectIo::writeDocumentFile(CztDatabase&, CztmlDocument* document, bool, bool, bool) {
    delete document; // the call owns it, also on failure
    return NotCarried("Saving a project document");
}

bool CztDocioProjectIo::RelocateMissingFiles(CztDatabase& database, CztCheckFileHandler& handler,
                                             const CztString& path1, const CztString& path2,
                                             const CztString& path3, int /*value1*/, int value2,
                                             const CztString& candidate) {
    return ZtRelocateMissingFiles(database, handler, path1, path2, path3, nullptr, value2 != 0, candidate,
                                  ZtGetApplicationFolder());
}

void ZtInstallProjectIo(CztKernel& kernel) {
    static CztDocioProjectIo io;
    kernel.SetProjectIo(&io);
}
