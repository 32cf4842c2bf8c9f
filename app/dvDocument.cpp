/*
 * Builds the document by attaching its kernels to one data server with shared live preferences.
 */
#include "app/dvDocument.h"

#include "docio/ztDocioProjectIo.h"
#include "preferences/ztPreferencesKernel.h"

CdvDocument::CdvDocument(CztPreferencesKernel& preferences) {
    CztPreferences& live = preferences.GetPreferences();
    CztKernel::Attach(this, &m_server, &live);
    CshotKernel::Attach(this, &m_server, &live);
    CsgKernel::Attach(this, &m_server, &live);
    CztIOKernel::Attach(this, &m_server, &live);
    CztProgressKernel::Attach(this, &m_server, &live);
    preferences.Attach(this, &m_server, &live);
    // Runs last, when the kernels of the document passed in are already attached.
    ZtInstallProjectIo(*this);
}
