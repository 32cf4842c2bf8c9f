#pragma once

#include "database/kernels/ztProjectIo.h"

class CztKernel;

// The project reader and writer as the kernels reach them.
class CztDocioProjectIo : public CztProjectIo_Itf {
public:
    // Reads and parses the whole file; nothing of the open document is touched.
    bool CheckProjectFile(const CztString& path, int& loadStatus) override;
    bool loadProjectDocument(CztDatabase& database, const CztString& path, int mode,
                             CsgGroup* target) override;
    bool saveProject(CztDatabase& database, const CztString& path, int imageFormat, int exportMask,
                     bool plainCopy, bool leaveOutAutomatic, CztString* outText, bool withSidecars) override;
    CztmlDocument* CreateDocument(CztDatabase& database, const CztString& path, bool remember) override;
    bool exportDatabaseToDocument(CztDatabase& database, CztmlDocument& document, int imageFormat,
                                  int exportMask, bool plainCopy, bool leaveOutAutomatic,
                                  bool withSidecars) override;
    bool ExportSelectionDocument(CztDatabase& database, CztmlDocument& document, int imageFormat,
                                 int exportMask, bool flag) override;
    bool writeDocumentFile(CztDatabase& database, CztmlDocument* document, bool writePreferences, bool wide,
                           bool keepIdentity) override;
    bool RelocateMissingFiles(CztDatabase& database, CztCheckFileHandler& handler, const CztString& path1,
                              const CztString& path2, const CztString& path3, int value1, int value2,
                              const CztString& candidate) override;
};

// The one reader of the process, installed in the kernel; it lives as long as the process.
void ZtInstallProjectIo(CztKernel& kernel);
