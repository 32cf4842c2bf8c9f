#pragma once

#include "database/elements/ztContour.h"
#include "database/kernels/ztContourEditor.h"
#include "database/kernels/ztShotNotifiers.h"
#include "foundation/ztString.h"
#include "numerics/camera/ztCamParam.h"

#include <cstdint>
#include <memory>
#include <set>

class CztCameraDevice;
class CztMaskContour;
class CztShot;

// The code a shot of transformation `current` gets when `applied` is applied: quarter turns (1
// clockwise, 2 counter-clockwise, 3 half) compose among themselves, and the half turn and the flips
// (4 horizontal, 5 vertical) as the symmetries of a rectangle. -1 where the result is no code of
// its own (a quarter turn with a flip is a diagonal mirror) or a code is outside 0-5.
int ZtComposeTransformation(int current, int applied);

// The sub-kernel that owns every edit of shots and camera devices, the shot masks' contours and the
// ids 4000001-4000106 of the photo panel. Undoable changes run as the shot actions through the main
// kernel's action manager; the direct operations (Insert*, Release*, Set*) are what those actions
// call, and they announce each change.
class CshotKernel
    : public CztContourEditor<CztPolygon2D, CztVect2<double>, CztContourNodesIterator<CztVect2<double>>> {
public:
    using Editor =
        CztContourEditor<CztPolygon2D, CztVect2<double>, CztContourNodesIterator<CztVect2<double>>>;
    using NodeIterator = CztContourNodesIterator<CztVect2<double>>;

    static constexpr int kOverlayEditId = 4000006;
    static constexpr int kImageWidthId = 4000009;
    static constexpr int kImageHeightId = 4000010;
    static constexpr int kImageAspectId = 4000011;
    static constexpr int kTransformationId = 4000012;
    static constexpr int kTransformationListId = 4000013;
    static constexpr int kOverlayModeId = 4000060;
    static constexpr int kOverlayPathId = 4000061;
    static constexpr int kImagePathId = 4000064;
    static constexpr int kShotNameId = 4000065;
    static constexpr int kShotEnabledId = 4000066;
    static constexpr int kShotDeviceId = 4000067;
    static constexpr int kDeviceCandidatesId = 4000068;
    static constexpr int kShotElementId = 4000092;
    static constexpr int kDeleteShotsCommand = 4000096;
    static constexpr int kReloadImagesCommand = 4000097;
    static constexpr int kFirstRotateCommand = 4000099;
    static constexpr int kLastRotateCommand = 4000104;
    static constexpr int kRemoveMaskContoursCommand = 4000106;

    CshotKernel() = default;
    ~CshotKernel() override = default;

    void RegisterCommands() override;
    void SetValue(CztDataControl& control) override;
    void GetValue(CztDataControl& control) override;
    void Execute(CztDataControl& control) override;
    void UpdateCommand(CztDataControl& control) override;
    // The continuous edits: end (apply) and begin (load).
    void ApplyEdit(int id) override;
    void LoadEdit(int id) override;

    // Recording operations: each runs one undoable action. The add operations take the element and
    // answer its new id, -1 when it could not be added (the element is then deleted with the action).
    std::int32_t AddShot(std::unique_ptr<CztShot> shot);
    void DeleteShot(std::int32_t id);
    std::int32_t AddCameraDevice(std::unique_ptr<CztCameraDevice> device);
    void DeleteCameraDevice(std::int32_t id);
    void ChangeShotCamera(std::int32_t shot, int frame, const CztCamParam& record);
    void ChangeOverlay(std::int32_t shot, int mode, const CztString& path);
    void ChangeTransformation(std::int32_t shot, int code);
    // One group of transformation changes over the selected shots.
    void RotateSelectedShots(int applied);
    void ChangeFilmBack(std::int32_t device, int status, double width, double height);
    void ChangeFocal(std::int32_t device, int status, double fieldOfView);
    void ChangeDistortionType(std::int32_t device, int code);
    void ChangeDistortion(std::int32_t device, int status, const double coefficients[3]);
    void ChangePrincipalPoint(std::int32_t device, int status, double x, double y);
    void ChangeImageSize(std::int32_t device, int width, int height);
    // One group deleting the selected shots in ascending id order.
    void DeleteSelectedShots();

    // Direct operations. Insert takes the element from the pointer when the database accepts it
    // (under a new id for -1) and answers the id; -1 leaves it with the caller.
    std::int32_t InsertShot(std::unique_ptr<CztShot>& shot, std::int32_t id);
    std::unique_ptr<CztShot> ReleaseShot(std::int32_t id);
    std::int32_t InsertCameraDevice(std::unique_ptr<CztCameraDevice>& device, std::int32_t id);
    std::unique_ptr<CztCameraDevice> ReleaseCameraDevice(std::int32_t id);
    void SetOverlay(std::int32_t shot, int mode, const CztString& path);
    void SetTransformation(std::int32_t shot, int code);
    void SetShotCamera(std::int32_t shot, int frame, const CztCamParam& record);
    void SetFilmBack(std::int32_t device, int status, double width, double height);
    void SetFocal(std::int32_t device, int status, double fieldOfView);
    void SetDistortionType(std::int32_t device, int code);
    void SetDistortion(std::int32_t device, int status, const double coefficients[3]);
    void SetPrincipalPoint(std::int32_t device, int status, double x, double y);
    void SetImageSize(std::int32_t device, int width, int height);
    // Asks for a missing image through CztShotNotFoundNotifier and rebinds the shot to the file a
    // subscriber located; nothing is recorded. True when the shot delivers its image afterwards.
    bool ReloadShotImage(CztShot* shot);
    // True when the image is readable; otherwise asks, and `path` becomes the located file or empty.
    bool CheckShotImage(CztShot* shot, CztString& path);
    // The last shot in id order whose camera uses the device; null when none does.
    CztShot* FindShotOfDevice(std::int32_t device);

    // Mask contours. The shot's mask must be a contour mask; the contour's id goes into (or out of)
    // the mask's frame.
    // Detaches the contour from the database and the mask; null and nothing changed when the shot has
    // no contour mask or the id no contour.
    std::unique_ptr<CztPolygon2D> RemoveContourFromShot(std::int32_t shot, int frame, std::int32_t id);
    // Adds the contour (taken from the pointer on success) and records it in the mask's frame; -1
    // and the contour left with the caller when the shot has no contour mask.
    std::int32_t AddContourToShot(std::int32_t shot, int frame, std::unique_ptr<CztPolygon2D>& contour,
                                  std::int32_t id);
    void SetContours(const Snapshots& snapshots) override;
    void SetNodes(std::int32_t id, const std::map<int, CztVect2<double>>& points) override;
    void InsertNode(std::int32_t id, const NodeIterator& at, const CztVect2<double>& point) override;
    // Replaces the contour in the mask's frame 0 of the one selected shot; null unless exactly one
    // shot is selected.
    CztPolygon2D* DeleteNodes(std::int32_t id, const NodeList* nodes) override;

    // The recording entry points of the contour tools.
    std::int32_t CreateContour(std::int32_t shot, int frame, std::unique_ptr<CztPolygon2D> contour);
    void RemoveContours(std::int32_t shot, int frame, const std::set<std::int32_t>& ids);
    void BeginMoveContours(const std::set<std::int32_t>& ids);
    void MoveContours(double dx, double dy);
    void EndMoveContours();
    void BeginMoveNodes(std::int32_t id, const std::set<int>& indices);
    void MoveNodes(double dx, double dy);
    void EndMoveNodes();
    void AddNode(std::int32_t id, const NodeIterator& at, const CztVect2<double>& point);
    void DeleteNodes(std::int32_t id, const NodeList& nodes);
    CztDatabase* GetContourDatabase() const { return GetDatabase(); }

    // The shot's mask when it is a contour mask.
    static CztMaskContour* ContourMaskOf(CztShot* shot);

private:
    void RefreshBound(int id) { RefreshWidgets(id, 31); }
    void MarkModified();
    CztShot* FirstSelectedShot();
    int SelectedShotCount();
    bool IsSelectionUniform();
    void GetShotValue(CztDataControl& control);
    void SetShotValue(CztDataControl& control);
    void GetOverlayValue(CztDataControl& control);
    void SetOverlayValue(CztDataControl& control);
    // The camera device panel (ids 4000015-4000047) on the one selected camera device.
    void GetDeviceValue(CztDataControl& control);
    void SetDeviceValue(CztDataControl& control);
    void SetFocalBox(CztCameraDevice& device, int id, bool checked);
    void SetDistortionBox(CztCameraDevice& device, int id, bool checked);
    // The shot camera panel (ids 4000050-4000057 and 4000069-4000091) and its continuous edits.
    void GetCameraValue(CztDataControl& control);
    void SetCameraValue(CztDataControl& control);
    void GetShotCameraInfo(CztDataControl& control);
    void GetMarkerValue(CztDataControl& control);
    void ApplyCameraRecord(int id, std::int32_t shot, const CztCamParam& record);
    void LoadCameraEdit(int id);
    void ApplyCameraEdit(int id);
    void AssignCameraDevice(std::int32_t device);
    void FillDeviceCandidates(CztDataControl& control);
    // The selected contours of the one selected shot's mask at the current frame.
    std::set<std::int32_t> SelectedMaskContours(std::int32_t& shot);

    int m_nOverlayMode = 0;
    CztString m_sOverlayPath;
    double m_rotationBuffer[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_positionBuffer[3] = {};
    double m_principalPointBuffer[2] = {};
    int m_nShotFocalUnit = 0;
    bool m_bFocalFixed = false;
    bool m_bFocalKnown = false;
    bool m_bDistortionFixed = false;
    bool m_bDistortionKnown = false;
    int m_nDeviceFocalUnit = 0;
    std::int32_t m_nCurrentLocator = -1;
};
