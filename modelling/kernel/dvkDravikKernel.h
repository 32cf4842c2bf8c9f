#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztComputationProgress.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CdvkToolProperties;
class CshotKernel;
class CsgDrawContext;
class CsgKernel;
class CztDataControl;
class CztLocatorKernel;
class CztShot;

constexpr int kUpdateToolNotification = 8000000;

// Asks the tool controller to update the current tool: code 0 after a setting changed through a
// data id, 1 and 2 on the commands that ask for it.
class CdvkUpdateToolNotifier : public CztNotifier {
public:
    explicit CdvkUpdateToolNotifier(std::int32_t code)
        : CztNotifier(kUpdateToolNotification, 1), m_nCode(code) {}
    std::int32_t m_nCode;
};

// Sent when a photo import failed; nothing subscribes to type 0.
class CdvkLoadAbortedNotifier : public CztNotifier {
public:
    CdvkLoadAbortedNotifier() : CztNotifier(0, 0) {}
    std::set<std::int32_t> m_codes;
};

// The focal length in pixels that a cube panorama of the kind and size gets, and whether its
// camera gets the panorama rotation; none for the kinds that set neither.
std::optional<double> CdvkPanoramaFocal(std::int32_t kind, std::int32_t width, std::int32_t height);

// The modelling sub-kernel: one settings set per modelling tool, the data ids 8000003-8000061 that
// show and change them, the commands 8000064-8000083, the choices the command handler and the
// tools share, and the document operations that turn image files into shots and take shots away.
//
// The links to the shot, scene-graph and locator kernels are set by the document object after
// attaching; the locator link is only handed on, never used here. The main kernel is the one of
// the base. The progress interface is the document's one shared progress (a virtual base).
class CdvkDravikKernel : public CztSubKernel, public virtual CztComputationProgress_Itf {
public:
    static constexpr int kToolTypeCount = 25;
    static constexpr int kMoviePathId = 8000061;
    static constexpr int kSceneValueCommand = 8000066;
    static constexpr int kToolUpdateCommand1 = 8000078;
    static constexpr int kToolUpdateCommand2 = 8000079;
    // The scene-graph ids that show the modelling tools' state.
    static constexpr int kSceneToolId = 15000635;

    CdvkDravikKernel();
    ~CdvkDravikKernel() override;

    void RegisterCommands() override;
    void SetValue(CztDataControl& control) override;
    void GetValue(CztDataControl& control) override;
    void Execute(CztDataControl& control) override;
    void UpdateCommand(CztDataControl& control) override;

    void SetShotKernel(CshotKernel* kernel) { m_pShotKernel = kernel; }
    CshotKernel* GetShotKernel() const { return m_pShotKernel; }
    void SetSceneKernel(CsgKernel* kernel) { m_pSceneKernel = kernel; }
    CsgKernel* GetSceneKernel() const { return m_pSceneKernel; }
    void SetLocatorKernel(CztLocatorKernel* kernel) { m_pLocatorKernel = kernel; }
    CztLocatorKernel* GetLocatorKernel() const { return m_pLocatorKernel; }

    // Null for a type outside 1-24 and for a type without a set.
    CdvkToolProperties* GetToolProperties(int toolType) const;
    void RefreshToolWidgets(int toolType);
    // The workflow step 1-7.
    std::int32_t GetMode() const { return m_nMode; }
    void SetMode(std::int32_t mode) { m_nMode = mode; }
    // The shot that the mono-calibration ids work on (not owned), and whether the working plane
    // list offers the image plane first.
    void SetMonoCalibrationShot(CztShot* shot) { m_pMonoCalibrationShot = shot; }
    CztShot* GetMonoCalibrationShot() const { return m_pMonoCalibrationShot; }
    void SetImagePlanePresent(bool present) { m_bImagePlanePresent = present; }
    const CztString& GetMoviePath() const { return m_sMoviePath; }

    // Clear the remembered choices and the workflow step and empty the document; the tool settings
    // stay. Load then reads the document at the path and answers the main kernel's load.
    void Reset();
    bool Load(const CztString& path);

    // Photo import. Every photo is one planar shot with a camera node, all of one import sharing a
    // camera device (-1: one is made, named, from the first photo). The field of view is in
    // degrees. A list is one undo step; any photo that fails undoes the whole list and answers
    // false. ImportShot answers the new shot's id or -1 and writes a device it made into deviceId.
    bool ImportShots(const std::vector<CztString>& paths, std::int32_t fieldMode, CsgDrawContext& view,
                     std::int32_t deviceId, const CztString& deviceName, double fieldOfView);
    std::int32_t ImportShot(const CztString& path, std::int32_t fieldMode, CsgDrawContext& view,
                            std::int32_t& deviceId, const CztString& deviceName, double fieldOfView);
    // A new camera device, made the only selected one; its id.
    std::int32_t CreateCameraDevice(const CztString& name, double fieldOfView);
    // A cube panorama (a cubic shot and its six face shots) from a panorama image or a cube movie
    // of the kind; secondName names a cube movie. One undo step; the cubic shot's id or -1.
    std::int32_t BuildCubicalShots(std::int32_t kind, const CztString& path, const CztString& secondName,
                                   std::int32_t deviceId);
    // Shots with their camera nodes; the list is one undo step, "Remove Shots".
    void RemoveShots(const std::vector<std::int32_t>& ids);
    void RemoveShot(std::int32_t id);
    // Whether an export may write the path, asking before an existing file is overwritten (allowed
    // records the consent). It never touches the file: the exporters write a temporary file beside
    // it and rename it over the old one only on success.
    bool OpenExportFile(const CztString& path, bool& allowed);

    // The command handler reads and writes these directly.
    std::int32_t m_nSelectionMode = 0;
    std::int32_t m_nToolCode = 0;

private:
    // The reply of a tool id, with whether it ends enabled.
    enum class Reply { Enabled, Done };
    // The tool ids' rules, one row per id: how each answers and takes a value.
    struct ToolRow;
    void GetToolValue(CztDataControl& control, CdvkToolProperties& set);
    Reply GetMonoCalibrationValue(CztDataControl& control, CdvkToolProperties& set);
    void SetToolValue(CztDataControl& control, CdvkToolProperties& set);
    void SetMonoCalibrationValue(CztDataControl& control, CdvkToolProperties& set);
    void MeshTest(CztDataControl& control);
    void ClearChoices();
    void Refresh31(int id) { RefreshWidgets(id, 31); }
    void NotifyTool(std::int32_t code);
    // Ends a failed photo: the macro and group undone, the import abandoned.
    void CancelImport();

    CshotKernel* m_pShotKernel = nullptr;
    CsgKernel* m_pSceneKernel = nullptr;
    CztLocatorKernel* m_pLocatorKernel = nullptr;
    CztString m_sMoviePath;
    std::int32_t m_nChoice69 = 0;
    std::int32_t m_nChoice71 = 0;
    std::int32_t m_nChoice72 = 0;
    std::int32_t m_nSceneValue = 0;
    bool m_bImagePlanePresent = false;
    std::array<std::unique_ptr<CdvkToolProperties>, kToolTypeCount> m_toolProperties;
    CztShot* m_pMonoCalibrationShot = nullptr;
    std::int32_t m_nMode = 1;
};
