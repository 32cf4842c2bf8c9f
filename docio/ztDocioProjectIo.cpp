/*
 * Connects the kernel to the functions that read and write project documents. ZtInstallProjectIo
 * hands the kernel one CztDocioProjectIo, and calls made through that interface are forwarded to
 * free functions that mostly bear the same names. The class adds no fields of its own, so what a
 * call works on comes in through its arguments. Checking, loading and relocating do a little more
 * than forward: they log a failure, clear leftovers or adapt arguments.
 */
#include "docio/ztDocioProjectIo.h"

#include "database/kernels/ztKernel.h"
#include "docio/docioLog.h"
#include "docio/ztExportProject.h"
#include "docio/ztExportSelection.h"
#include "docio/ztLoadProject.h"
#include "docio/ztProjectFile.h"
#include "docio/ztRelocateFiles.h"
#include "docio/ztSaveProject.h"
#include "docio/ztSidecars.h"
#include "foundation/ztPath.h"
#include "ztml/elements/ztmlProject.h"

#include <string>

// The parsed document is local and dropped on return, so a later load parses the file again.
// loadStatus is written on failure alone; on success the caller's value stays as it was.
bool CztDocioProjectIo::CheckProjectFile(const CztString& path, int& loadStatus) {
    CztmlDocument document;
    std::string reason;
    if (ZtReadProjectFile(path, document, reason)) {
        return true;
    }
    qCWarning(lcDocio, "Cannot load project document %s: %s", path.ToUtf8().c_str(), reason.c_str());
    loadStatus = 0;
    return false;
}

bool CztDocioProjectIo::loadProjectDocument(CztDatabase& database, const CztString& path, int mode,
                                            CsgGroup* target) {
    // A save of this project killed before its end leaves nothing behind once it opens again.
    ZtRemoveAbandonedSaveFiles(path);
    // The leading :: is needed here and in the methods below: without it the name would find this
    // member, which would call itself without end.
    return ::loadProjectDocument(database, path, mode, target);
}

bool CztDocioProjectIo::saveProject(CztDatabase& database, const CztString& path, int imageFormat,
                                    int exportMask, bool plainCopy, bool leaveOutAutomatic,
                                    CztString* outText, bool withSidecars) {
    return ::saveProject(database, path, imageFormat, exportMask, plainCopy, leaveOutAutomatic, outText,
                         withSidecars);
}

CztmlDocument* CztDocioProjectIo::CreateDocument(CztDatabase& database, const CztString& path,
                                                 bool remember) {
    return ::CreateDocument(database, path, remember);
}

bool CztDocioProjectIo::exportDatabaseToDocument(CztDatabase& database, CztmlDocument& document,
                                                 int imageFormat, int exportMask, bool plainCopy,
                                                 bool leaveOutAutomatic, bool withSidecars) {
    return ::exportDatabaseToDocument(database, document, imageFormat, exportMask, plainCopy,
                                      leaveOutAutomatic, withSidecars);
}

bool CztDocioProjectIo::ExportSelectionDocument(CztDatabase& database, CztmlDocument& document,
                                                int imageFormat, int exportMask, bool plainCopy) {
    return ::ExportSelectionDocument(database, document, imageFormat, exportMask, plainCopy);
}

bool CztDocioProjectIo::writeDocumentFile(CztDatabase& database, CztmlDocument* document,
                                          bool writePreferences, bool wide, bool keepIdentity) {
    return ::writeDocumentFile(database, document, writePreferences, wide, keepIdentity);
}

bool CztDocioProjectIo::RelocateMissingFiles(CztDatabase& database, CztCheckFileHandler& handler,
                                             const CztString& path1, const CztString& path2,
                                             const CztString& path3, int /*value1*/, int value2,
                                             const CztString& candidate) {
    // value2 arrives as an int and counts as a flag, so 0 is false and 1 or -1 is true; value1 is
    // not used.
    return ZtRelocateMissingFiles(database, handler, path1, path2, path3, nullptr, value2 != 0, candidate,
                                  ZtGetApplicationFolder());
}

void ZtInstallProjectIo(CztKernel& kernel) {
    // Built on the first call and kept until the process ends, so the pointer the kernel holds
    // stays valid; a second call installs the same object again.
    static CztDocioProjectIo io;
    kernel.SetProjectIo(&io);
    ZtInstallSidecarLoaders();
}
