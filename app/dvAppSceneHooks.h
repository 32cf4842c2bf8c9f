#pragma once

#include "render/dvSceneHooks.h"

class CztWQProgramObjects;

// The application scene's view of the tools layer: the tool controller's current tool, the camera
// flight and the camera tools' pivot, asked of the program's objects at each call.
class CdvAppSceneTools : public CdvSceneTools_Itf {
public:
    explicit CdvAppSceneTools(CztWQProgramObjects& objects) : m_objects(objects) {}

    // By the current tool's registered type name; a tool the scene does not tell apart is kOther.
    Tool GetCurrentTool() override;
    // The current modelling tool refreshes its state; any other tool has none to refresh.
    void RefreshCurrentTool() override;
    bool IsFlyToRunning() override;
    double GetFlyToProgress() override;
    CsgCamera* GetFlyToSource() override;
    CsgCamera* GetFlyToTarget() override;
    CztVect3<double> GetPivot() override;
    // The camera tools read both preferences at each gesture, so the switches the scene pushes
    // are already in force there.
    void SetLockAtNearestCamera(bool /*lock*/) override {}
    void SetInvertZoomWheel(bool /*invert*/) override {}

private:
    CztWQProgramObjects& m_objects;
};

// The application scene's view of the command handler.
class CdvAppSceneCommands : public CdvSceneCommands_Itf {
public:
    explicit CdvAppSceneCommands(CztWQProgramObjects& objects) : m_objects(objects) {}

    // Colours the points: the colour of their record, else their photo's thumbnail pixel under one
    // of their markers, else the locator colour of the preferences.
    void AfterLoad() override;
    // The views that remembered the old shot show the new one when their state is restored.
    void ShotReplaced(std::int32_t oldShot, std::int32_t newShot) override;
    void ReloadSelectedTextures() override;

private:
    CztWQProgramObjects& m_objects;
};

// The application scene's view of the modelling kernel, the program's document.
class CdvAppSceneModelling : public CdvSceneModelling_Itf {
public:
    explicit CdvAppSceneModelling(CztWQProgramObjects& objects) : m_objects(objects) {}

    // 0 without a document.
    int GetMode() override;
    // -1 without a document.
    std::int32_t BuildCubicalShots(std::int32_t kind, const CztString& path, const CztString& path2,
                                   std::int32_t deviceId) override;
    void RemoveShots(const std::vector<std::int32_t>& shots) override;

private:
    CztWQProgramObjects& m_objects;
};
