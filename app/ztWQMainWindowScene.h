#pragma once

#include "wizard/ztWQSceneAccess.h"

class CztWQProgramObjects;

// The main window's document as the photo import and the photo-group board reach it.
class CztWQMainWindowScene : public CztWQSceneAccess {
public:
    explicit CztWQMainWindowScene(CztWQProgramObjects& objects) : m_objects(objects) {}

    CdvkDravikKernel* Modeller() override;
    CshotKernel* ShotKernel() override;
    CztDatabase* Database() override;
    CsgDrawContext* CurrentView() override;
    bool RunModelerAction(const std::vector<CztString>& paths, int deviceId, const CztString& deviceName,
                          double fieldOfView) override;
    CdvThumbnailCache* ThumbnailCache() override;
    QString WorkingFolder() override;

private:
    CztWQProgramObjects& m_objects;
};
