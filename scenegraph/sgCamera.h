#pragma once

#include "database/core/ztDocumentPreferences.h"
#include "foundation/ztCollection.h"
#include "foundation/ztString.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztRect.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgMatrix4.h"
#include "scenegraph/sgTransformed.h"

#include <cstdint>
#include <memory>

class CsgDrawContext;
class CztDatabase;
class CztCubicShot;
class CztImage;
class CztShot;

// What projecting world points into a camera's photo needs, without the node: worker threads take
// this record in place of a camera, whose copies may own GL textures.
struct CsgCameraProjection {
    CsgMatrix4 inverseWorld;
    double imagePlaneDistance = 1.0;
    double window[4] = {0.0, 0.0, 0.0, 0.0};
    std::int32_t width = 0;
    std::int32_t height = 0;
    CztCamParam idealLens;
    CztCamParam shotLens;

    // As CsgCamera::WorldToPixel.
    CztVect2<double> WorldToPixel(const CztVect3<double>& point) const;
};

// The scene-graph picture of a camera: a shot camera set up from a calibrated photo, or the free
// camera a view looks through. The local frame has the projection centre at the origin, looks along
// -z with +y up in the image; the image plane is z = -(image-plane distance). The lens records turn
// photo pixels into ideal pinhole pixels (distortion cleared, principal point at the centre) and back.
class CsgCamera : public CsgGroup, public CztSceneCamera_Itf {
public:
    // The lens code of both lens records at construction: pinhole with the "3" distortion model.
    static constexpr std::int32_t kDefaultLensCode = 49;
    static constexpr int kImageGridSize = 2500;
    static constexpr double kDefaultFieldOfView = 46.9732;

    CsgCamera();
    // Copies every member but the image grid. The copy shares the texture handle without owning it,
    // so releasing the copy's texture never deletes the one of the original.
    CsgCamera(const CsgCamera& other);
    CsgCamera& operator=(const CsgCamera& other);
    ~CsgCamera() override;

    // Frustum and parameters.
    void GetFrustum(double& left, double& right, double& bottom, double& top, double& nearPlane,
                    double& farPlane) const;
    // Also sets the field of view to 2 atan(|right - left| / (2 near)).
    void SetFrustum(double left, double right, double bottom, double top, double nearPlane,
                    double farPlane) override;
    double GetNear() const { return m_dNear; }
    double GetFar() const { return m_dFar; }
    double GetLeft() const { return m_dLeft; }
    double GetRight() const { return m_dRight; }
    double GetBottom() const { return m_dBottom; }
    double GetTop() const { return m_dTop; }
    // The frustum bounds scale with the near distance, so the angles stay.
    void SetClipPlanes(double nearPlane, double farPlane);
    double GetFieldOfView() const { return m_dFieldOfView; }
    // The angle is the horizontal one of a 4:3 frame; the vertical centre of the frustum stays.
    void SetFieldOfView(double degrees);
    double GetAspect() const { return m_dAspect; }
    void SetAspect(double value) { m_dAspect = value; }

    double GetImagePlaneDistance() const { return m_dImagePlaneDistance; }
    // The window scales with the distance, so it keeps its angular extent.
    void SetImagePlaneDistance(double distance);
    void GetImageWindow(double& xmin, double& xmax, double& ymin, double& ymax) const;
    void SetImageWindow(double xmin, double xmax, double ymin, double ymax);
    // Image-plane units to near-plane units and back, in place.
    void ImageWindowToFrustum(double& a, double& b, double& c, double& d) const;
    void FrustumToImageWindow(double& a, double& b, double& c, double& d) const;
    double GetDefaultImageDepth() const { return m_dDefaultImageDepth; }
    void SetDefaultImageDepth(double depth) { m_dDefaultImageDepth = depth; }

    std::int32_t GetImageWidth() const { return m_nImageWidth; }
    std::int32_t GetImageHeight() const { return m_nImageHeight; }
    const CztString& GetImagePath() const { return m_strImagePath; }
    std::uint32_t GetImageTextureId() const { return m_nTextureHandle; }
    // True when this camera made the texture and so is the one to release it.
    bool OwnsImageTexture() const { return m_bOwnsTexture; }
    bool HasImage() const { return m_bHasImage; }
    // The texture size the photo was bound at; another class-wide size binds it again.
    std::int32_t GetTextureSizeLimit() const { return m_nTextureSizeLimit; }
    void SetTextureSizeLimit(std::int32_t size) { m_nTextureSizeLimit = size; }
    void SetHasImage(bool has) { m_bHasImage = has; }

    // The element id of the shot; -1 for a free camera.
    std::int32_t GetShotIndex() const { return m_nShotId; }
    bool IsCalibrated() const { return m_bCalibrated; }
    void SetCalibrated(bool calibrated) { m_bCalibrated = calibrated; }
    bool IsFreeOrCalibrated() const { return m_nShotId == -1 || m_bCalibrated; }

    const CztCamParam& GetShotLens() const { return m_shotLens; }
    const CztCamParam& GetIdealLens() const { return m_idealLens; }
    // The shot lens as given; the ideal lens without distortion, its principal point at the centre.
    void SetLensParams(const CztCamParam& record);

    double GetTargetDistance() const { return m_dTargetDistance; }
    // The local distance that puts the target at world distance d along the view.
    void SetTargetDistance(double d);
    CztVect3<double> GetTargetPoint() const;
    double GetTargetDepth() const;

    // Mappings. Photo pixels have their origin at the top-left corner, y down.
    void UndistortPixel(CztVect2<double>& pixel) const;
    CztVect3<double> PixelToImagePlane(const CztVect2<double>& pixel) const;
    CztVect2<double> WorldToPixel(const CztVect3<double>& point) const;
    CsgCameraProjection GetProjection() const;
    // As WorldToPixel over a window three times as large; for the photo magnifier.
    CztVect2<double> WorldToImage(const CztVect3<double>& point) const;
    // Local points scaled onto the near plane and onto the image plane.
    CztVect3<double> ImagePlaneToNear(const CztVect3<double>& p) const;
    CztVect3<double> ProjectToImagePlane(const CztVect3<double>& p) const;
    // Image space has x right, y down and z into the scene.
    CztVect3<double> ImageSpaceToWorld(const CztVect3<double>& p) const;
    CztVect4<double> ProjectToNormalizedDevice(const CztVect4<double>& p) const;
    CztVect4<double> UnprojectFromNormalizedDevice(const CztVect4<double>& p) const;
    // Describes the camera as a photo of height h pixels; the caller resets the record first.
    void ComputeCamParam(CztCamParam& record, double h) const;

    // GL matrices: the column-major perspective matrix of the frustum, as glFrustum makes it.
    CsgMatrix4 GetProjectionMatrix() const;
    // Projection into GL_PROJECTION, the inverse world matrix into GL_MODELVIEW, left current.
    void LoadGLMatrices() const;
    // Pushes both matrix stacks, then loads the camera's matrices; PopGLMatrices restores both.
    void PushGLMatrices() const;
    static void PopGLMatrices();
    // The projection restricted to a square of size pixels around the pixel, for selection picking.
    void LoadPickMatrices(CsgDrawContext& context, const CztVect2<std::int32_t>& pixel,
                          const std::int32_t viewport[4], std::int32_t size) const;
    void LoadPickMatrixAt(CsgDrawContext& context, const CztVect2<std::int32_t>& pixel,
                          std::int32_t size) const;
    // The viewport is read from GL.
    void LoadPickMatrixForRect(CsgDrawContext& context, const CztRect& rect) const;

    // The photo: a fresh texture name on the context's port replaces the old texture.
    void SetImage(const CztString& path, const double window[4], std::int32_t width, std::int32_t height,
                  std::int32_t shotId, CsgDrawContext& context);
    // Releases the texture once when this camera owns it and the port knows it; forgets the handle.
    void ReleaseImageTexture(CsgDrawContext& context);

    // The shot of the camera, or null for a free camera.
    static CztShot* GetShot(const CsgCamera& camera, CztDatabase& database);

    // Drawing and picking of the glyph and the photo (the view camera and uncalibrated shot cameras
    // are neither drawn nor picked). The glyph is about 40 pixels long at any distance.
    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    void DrawSelected(CsgDrawContext& context) override;
    // Whether the glyph's origin falls in the rectangle of window pixels.
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override;
    // A selection-buffer pick of the glyph in the square of the context's pick tolerance.
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    virtual void DrawIcon(CsgDrawContext& context, double pixels);
    // The photo on the image plane, free of lens distortion; image is a cube face's photo, or null
    // for the shot's own through the loader. Nothing without an image or for an image side <= 0.
    void DrawImagePlane(CsgDrawContext& context, CztImage* image);
    // The plane's corners (x0, y0) and (x1, y1) at depth z, through the lens-corrected grid.
    void DrawImageGrid(double x0, double x1, double y0, double y1, double z);
    // The photo's outline through 17 lens-corrected points.
    void DrawImageBorder(double x0, double x1, double y0, double y1, double z);
    // The outline and four dashed lines from its corners to the centre.
    void DrawImageStencil();
    // Keeps the image plane where it is in the world while the camera moves.
    void FreezeImagePlane();
    bool IsImagePlaneFrozen() const { return m_bImagePlaneFrozen; }

    // The photo texture: the loader's thumbnail at once, the full photo once loaded and uploaded.
    void BindImageTexture(CsgDrawContext& context, CztImage* image);
    // Whether the texture must be made again: lost, another size limit or image brightness, or a
    // new image.
    bool IsImageTextureStale(CsgDrawContext& context);
    // Installs a finished upload of the photo; whether the texture is still pending.
    bool UploadPendingImageTexture(CsgDrawContext& context);
    bool IsTexturePending() const { return m_bTexturePending; }
    // Starts loading the shot's photo at full size in the background, unless it is there, loading,
    // or failed before, or another photo is loading; the frames show the thumbnail until it is up.
    void RequestFullImage();
    bool IsImageChanged() const { return m_bImageChanged; }
    void SetImageChanged(bool changed) { m_bImageChanged = changed; }

    // The document preferences' view of the camera.
    CztCameraValue GetCameraValue() const override;
    void SetTransformMatrix(const std::array<double, 16>& matrix) override;

protected:
    // What the photo texture was made with; the camera drawing keeps them.
    std::int32_t m_nTextureSizeLimit = 0;
    float m_fImageLevel = 1.0f;
    bool m_bTexturePending = false;
    bool m_bImageChanged = false;
    bool m_bImagePlaneFrozen = false;
    CztVect3<double> m_frozenCorners[4];
    // Lens-corrected grid positions, kImageGridSize (u, v) pairs, built on first use.
    std::unique_ptr<double[]> m_pImageGrid;

private:
    void CopyMembers(const CsgCamera& other);
    // Not the view's own camera, cameras shown, and free or calibrated.
    bool IsDrawnIn(const CsgDrawContext& context) const;
    // The lens-corrected position of the photo's (u, v), v up, as fractions of the photo; the raw
    // position where the lens gives none.
    CztVect2<double> CorrectedPixel(double u, double v) const;

    double m_dTargetDistance = 10.0;
    CztCamParam m_shotLens;
    CztCamParam m_idealLens;
    double m_dAspect = 1.0;
    bool m_bHasImage = false;
    CztString m_strImagePath;
    std::int32_t m_nImageWidth = 0;
    std::int32_t m_nImageHeight = 0;
    double m_dImagePlaneDistance = 2500.0;
    double m_dDefaultImageDepth = 1.0;
    double m_dWindow[4] = {0.0, 0.0, 0.0, 0.0};
    std::uint32_t m_nTextureHandle = 0;
    bool m_bOwnsTexture = false;
    std::int32_t m_nShotId = -1;
    bool m_bCalibrated = false;
    double m_dNear = 0.01;
    double m_dFar = 5000.0;
    double m_dLeft = 0.0;
    double m_dRight = 0.0;
    double m_dBottom = 0.0;
    double m_dTop = 0.0;
    double m_dFieldOfView = kDefaultFieldOfView;
};

// A cube panorama shot: six owned face cameras, one per cube face.
class CsgCubicCamera : public CsgCamera {
public:
    CsgCubicCamera() = default;
    CsgCubicCamera(const CsgCubicCamera&) = delete;
    // Copies the camera part, the shot and the face pointers; the faces stay owned by the source.
    CsgCubicCamera& operator=(const CsgCubicCamera& other);
    ~CsgCubicCamera() override;

    // Six new default face cameras in place of any held; the current face is 0.
    void CreateFaceCameras();
    int GetFaceCount() const { return m_faces.GetCount(); }
    CsgCamera* GetFaceCamera(int index) const;
    int GetCurrentFace() const { return m_nCurrentFace; }
    CztShot* GetCubicShot() const { return m_pShot; }
    void SetCubicShot(CztShot* shot) { m_pShot = shot; }
    // The photos of the six faces, each turned to its side of the cube.
    void DrawImagePlanes(CsgDrawContext& context);
    void DrawIcon(CsgDrawContext& context, double pixels) override;
    // Face 0 takes the node's transform; the current face is 0.
    void SetFirstFaceTransform(const CsgTransformed& node);
    // New face cameras, the camera of the shot's display shot and one fitted camera per cube face.
    void SetShot(CsgDrawContext& context, CztCubicShot& shot);

private:
    void DeleteFaces();

    CztCollection<CsgCamera*> m_faces;
    int m_nCurrentFace = 0;
    CztShot* m_pShot = nullptr;
    bool m_bOwnsFaces = true;
};

// A copy of a view camera kept in the command handler's list of camera keys.
class CsgCameraKey : public CsgCamera {
public:
    CsgCameraKey() = default;
    explicit CsgCameraKey(const CsgCamera& camera) : CsgCamera(camera) {}

    std::uint8_t m_nFlagA = 0;
    std::uint8_t m_nFlagB = 0;
};
