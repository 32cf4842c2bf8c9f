#pragma once

#include "foundation/ztString.h"

#include <QString>

#include <vector>

class CdvThumbnailCache;
class CdvkDravikKernel;
class CshotKernel;
class CsgDrawContext;
class CztDatabase;

// What the photo import and the photo-group board ask of the open document: the program answers
// over its main window, the tests over a document of their own.
class CztWQSceneAccess {
public:
    virtual ~CztWQSceneAccess() = default;

    // The modelling kernel of the document; null without one.
    virtual CdvkDravikKernel* Modeller() = 0;
    virtual CshotKernel* ShotKernel() = 0;
    // The active database; null without a document.
    virtual CztDatabase* Database() = 0;
    // The current 3D view's drawing context, which the shots' camera nodes are fitted to; null
    // when the main window shows no 3D view.
    virtual CsgDrawContext* CurrentView() = 0;
    // The photos sorted and imported together onto the device (-1: a new one of the name and field
    // of view); false for an empty list or without a current view.
    virtual bool RunModelerAction(const std::vector<CztString>& paths, int deviceId,
                                  const CztString& deviceName, double fieldOfView) = 0;
    // The main window's thumbnail cache; null before the working folder is known.
    virtual CdvThumbnailCache* ThumbnailCache() = 0;
    // The preferences' working folder, named in the message about an unusable cache.
    virtual QString WorkingFolder() = 0;
};
