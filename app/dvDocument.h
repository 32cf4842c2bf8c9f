#pragma once

#include "database/kernels/ztIOKernel.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztProgressKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztDataServer.h"
#include "scenegraph/sgKernel.h"
#include "ui/mainwindow/dvAppParts.h"

class CztPreferencesKernel;

// Holds the data server, so that it is made before the kernels attach to it and goes after them.
struct CdvDocumentServer {
    CztDataServer m_server;
};

// The document object until the one of its own arrives: one object that is the main kernel and the
// sub-kernels that exist so far (shots, scene graph, import and export, progress), attached to one
// data server, so that every undoable action finds its kernel through the one action handler. The
// preferences kernel is attached to the same server, with its live record as the kernels'
// preferences, and the project reader and writer are installed.
class CdvDocument : private CdvDocumentServer,
                    public CdvDocument_Itf,
                    public CztKernel,
                    public CshotKernel,
                    public CsgKernel,
                    public CztIOKernel,
                    public CztProgressKernel {
public:
    explicit CdvDocument(CztPreferencesKernel& preferences);

    CztKernel& GetKernel() override { return *this; }
    CztDataServer& GetDataServer() override { return m_server; }
};
