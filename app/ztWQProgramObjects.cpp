/*
 * Derives the parts of the main window, document and scene from the pointers the program has set,
 * afresh at each call. A null owner gives a null part, so callers need one test on the result.
 */
#include "app/ztWQProgramObjects.h"

#include "app/dvkKernel.h"
#include "render/dvScene.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvViewSplitter.h"

CdvViewSplitter* CztWQProgramObjects::Views() const {
    return m_pMainWindow != nullptr ? m_pMainWindow->GetViewSplitter() : nullptr;
}

// Two steps can fail here, no window or no splitter, and both give null.
Cdv3DView* CztWQProgramObjects::Current3DView() const {
    CdvViewSplitter* views = Views();
    return views != nullptr ? views->Current3DView() : nullptr;
}

CdvToolController* CztWQProgramObjects::Tools() const {
    return m_pMainWindow != nullptr ? m_pMainWindow->ToolController() : nullptr;
}

CztDatabase* CztWQProgramObjects::Database() const {
    return m_pDocument != nullptr ? m_pDocument->GetKernel().GetDatabase() : nullptr;
}

CsgCompactMesh* CztWQProgramObjects::CompactMesh() const {
    return m_pScene != nullptr ? m_pScene->GetCompactMesh() : nullptr;
}

void CztWQProgramObjects::RedrawAllViews() const {
    if (CdvViewSplitter* views = Views()) {
        views->RedrawAll();
    }
}
