#pragma once

#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CoglPort;
class CsgCamera;
class CztMarker;
class CztShot;
class CztString;
struct CsgMatrix4;
class CsgMaterialMgr;

// The drawing state of one view as the scene-graph nodes read it, with the selection buffer and hit
// parsing of OpenGL picking, the projections between world, camera image and window, and small
// drawing helpers. Window coordinates have their origin at the bottom left (OpenGL), widget
// coordinates at the top left (Qt).
class CsgDrawContext {
public:
    static constexpr int kSelectBufferSize = 102400;
    // The selection mode in which nodes draw and pick their pivots.
    static constexpr int kPivotSelectionMode = 64;

    // The view camera is also the second camera until the view aligns with a shot.
    explicit CsgDrawContext(CsgCamera* camera = nullptr) : m_pCamera(camera), m_pSecondCamera(camera) {}
    CsgDrawContext(const CsgDrawContext&) = delete;
    CsgDrawContext& operator=(const CsgDrawContext&) = delete;
    // The unit box display list stays with the GL context, which frees it when it goes.
    virtual ~CsgDrawContext() = default;

    CsgCamera* GetCamera() const { return m_pCamera; }
    void SetCamera(CsgCamera* camera) { m_pCamera = camera; }
    // The shot camera the view is aligned with; the view camera itself when there is none.
    CsgCamera* GetReferenceCamera() const { return m_pSecondCamera ? m_pSecondCamera : m_pCamera; }
    void SetSecondCamera(CsgCamera* camera) { m_pSecondCamera = camera; }
    CoglPort* GetPort() const { return m_pPort; }
    void SetPort(CoglPort* port) { m_pPort = port; }
    CsgMaterialMgr* GetMaterialManager() const { return m_pMaterialManager; }
    void SetMaterialManager(CsgMaterialMgr* manager) { m_pMaterialManager = manager; }

    void SetViewport(std::int32_t width, std::int32_t height) {
        m_nViewportWidth = width;
        m_nViewportHeight = height;
    }
    std::int32_t GetViewportWidth() const { return m_nViewportWidth; }
    std::int32_t GetViewportHeight() const { return m_nViewportHeight; }
    std::int32_t GetSnappingTolerance() const { return m_nSnappingTolerance; }
    void SetSnappingTolerance(std::int32_t pixels) { m_nSnappingTolerance = pixels; }
    bool IsApplyCameraMatrices() const { return m_bApplyCameraMatrices; }
    void SetApplyCameraMatrices(bool apply) { m_bApplyCameraMatrices = apply; }

    bool IsRedrawNeeded() const { return !m_bValid || m_bRedrawPending; }
    void SetRedrawPending(bool pending) { m_bRedrawPending = pending; }
    bool IsDrawSmartEdges() const { return m_bDrawSmartEdges; }
    void SetDrawSmartEdges(bool smart) { m_bDrawSmartEdges = smart; }
    // True while the renderer draws the selection overlay pass.
    bool IsSelectionPass() const { return m_bSelectionPass; }
    void SetSelectionPass(bool pass) { m_bSelectionPass = pass; }
    // True while the view looks through a shot and keeps to it: locators draw over the photo.
    bool IsPhotoLocked() const { return m_bPhotoLocked; }
    void SetPhotoLocked(bool locked) { m_bPhotoLocked = locked; }
    // Point picks take the nearest hit when set (the start value), the farthest otherwise.
    static bool IsPickNearest();
    static void SetPickNearest(bool nearest);
    static void ResetPickNearest() { SetPickNearest(true); }
    bool IsMaterialRefreshRequested() const { return m_bMaterialRefreshRequested; }
    void SetMaterialRefreshRequested(bool requested) { m_bMaterialRefreshRequested = requested; }
    void Invalidate() { m_bMaterialRefreshRequested = true; }

    int GetSelectionMode() const { return m_nSelectionMode; }
    void SetSelectionMode(int mode) { m_nSelectionMode = mode; }
    // The side in pixels of the pick square.
    int GetPickTolerance() const { return m_nPickTolerance; }
    void SetPickTolerance(int pixels) { m_nPickTolerance = pixels; }
    // 0 wireframe, 1 flat, 2 smooth, 3 the third shaded mode, 4 photo view.
    int GetShadingMode() const { return m_nShadingMode; }
    // With requestRefresh, also asks for a material refresh unless the render style turned that off.
    void SetShadingMode(int mode, bool requestRefresh);
    // 3 is the clean style of exported frames.
    int GetRenderStyle() const { return m_nRenderStyle; }
    void SetRenderStyle(int style);
    bool IsShowTextures() const { return m_bShowTextures; }
    void SetShowTextures(bool show) { m_bShowTextures = show; }
    bool IsSmoothLines() const { return m_bSmoothLines; }
    void SetSmoothLines(bool smooth) { m_bSmoothLines = smooth; }
    bool IsCullFaces() const { return m_bCullFaces; }
    void SetCullFaces(bool cull) { m_bCullFaces = cull; }
    bool IsInMeshPass() const { return m_bInMeshPass; }
    void SetInMeshPass(bool inPass) { m_bInMeshPass = inPass; }
    bool IsDraftMeshDisplay() const { return m_bDraftMeshDisplay; }
    void SetDraftMeshDisplay(bool draft) { m_bDraftMeshDisplay = draft; }
    bool IsTransparencyEnabled() const { return m_bTransparency; }
    void SetTransparencyEnabled(bool enabled) { m_bTransparency = enabled; }
    // Blending is on: transparency with smooth shading, or in the clean export style.
    bool IsTransparent() const { return m_bTransparency && (m_nShadingMode == 2 || m_nRenderStyle == 3); }
    // 0 to 100.
    std::int32_t GetImageOpacity() const { return m_nImageOpacity; }
    void SetImageOpacity(std::int32_t opacity) { m_nImageOpacity = opacity; }
    std::int32_t GetMeshOpacity() const { return m_nMeshOpacity; }
    void SetMeshOpacity(std::int32_t opacity) { m_nMeshOpacity = opacity; }
    // The colour scale of photos and textures, 1.0 at start; textures and photos are made again
    // with the new scale at their next bind.
    float GetImageBrightness() const { return m_fImageBrightness; }
    void SetImageBrightness(float brightness) { m_fImageBrightness = brightness; }

    float GetLineWidth() const { return m_fLineWidth; }
    void SetLineWidth(float width) { m_fLineWidth = width; }
    float GetThickLineWidth() const { return m_fThickLineWidth; }
    void SetThickLineWidth(float width) { m_fThickLineWidth = width; }
    float GetPointSize() const { return m_fPointSize; }
    void SetPointSize(float size) { m_fPointSize = size; }
    float GetLargePointSize() const { return m_fLargePointSize; }
    void SetLargePointSize(float size) { m_fLargePointSize = size; }
    float GetMeshThickness() const { return m_fMeshThickness; }
    void SetMeshThickness(float thickness) { m_fMeshThickness = thickness; }

    bool IsShowLocators() const { return m_bShowLocators; }
    void SetShowLocators(bool show) { m_bShowLocators = show; }
    bool IsShowLocatorNames() const { return m_bShowLocatorNames; }
    void SetShowLocatorNames(bool show) { m_bShowLocatorNames = show; }
    bool IsShowAllLocators() const { return m_bShowAllLocators; }
    void SetShowAllLocators(bool show) { m_bShowAllLocators = show; }
    bool IsShowLinesAndRulers() const { return m_bShowLinesAndRulers; }
    // Sets the copy too.
    void SetShowLinesAndRulers(bool show) { m_bShowLinesAndRulers = m_bShowLinesAndRulersCopy = show; }
    // What the line and ruler passes and picks read.
    bool IsShowLinesAndRulersCopy() const { return m_bShowLinesAndRulersCopy; }
    void SetShowLinesAndRulersCopy(bool show) { m_bShowLinesAndRulersCopy = show; }
    bool IsShowMarkers() const { return m_bShowMarkers; }
    void SetShowMarkers(bool show) { m_bShowMarkers = show; }
    bool IsShowMeshes() const { return m_bShowMeshes; }
    void SetShowMeshes(bool show) { m_bShowMeshes = show; }
    bool IsShowCameras() const { return m_bShowCameras; }
    void SetShowCameras(bool show) { m_bShowCameras = show; }
    bool IsShowLabels() const { return m_bShowLabels; }
    void SetShowLabels(bool show) { m_bShowLabels = show; }
    bool IsShowGuidingLines() const { return m_bShowGuidingLines; }
    void SetShowGuidingLines(bool show) { m_bShowGuidingLines = show; }
    bool IsShowCameraImages() const { return m_bShowCameraImages; }
    void SetShowCameraImages(bool show) { m_bShowCameraImages = show; }
    bool IsShowFacesOverlay() const { return m_bFacesOverlay; }
    void SetShowFacesOverlay(bool show) { m_bFacesOverlay = show; }
    bool IsShowEdgesOverlay() const { return m_bEdgesOverlay; }
    void SetShowEdgesOverlay(bool show) { m_bEdgesOverlay = show; }
    bool IsStippledSelection() const { return m_bStippledSelection; }
    void SetStippledSelection(bool stippled) { m_bStippledSelection = stippled; }
    bool IsShowViewImage() const { return m_bShowViewImage; }
    void SetShowViewImage(bool show) { m_bShowViewImage = show; }
    bool IsLockNavigation() const { return m_bNavigationLock; }
    void SetLockNavigation(bool locked) { m_bNavigationLock = locked; }
    bool IsShowWorldSpace() const { return m_bShowWorldSpace; }
    void SetShowWorldSpace(bool show) { m_bShowWorldSpace = show; }
    bool IsShowImagePlanes() const { return m_bShowImagePlanes; }
    void SetShowImagePlanes(bool show) { m_bShowImagePlanes = show; }
    bool IsShowSplats() const { return m_bShowSplats; }
    void SetShowSplats(bool show) { m_bShowSplats = show; }
    bool IsShowAnimationPath() const { return m_bShowAnimationPath; }
    void SetShowAnimationPath(bool show) { m_bShowAnimationPath = show; }
    bool IsToolOverlay() const { return m_bToolOverlay; }
    void SetToolOverlay(bool overlay) { m_bToolOverlay = overlay; }
    void SetFlagSplatColors(bool colours) { m_bSplatColors = colours; }
    bool IsFlagSplatColors() const { return m_bSplatColors; }
    // Whether the mesh overlays (faces, edges, the overlay shadings) may be turned on in this view.
    bool IsMeshOverlaysAllowed() const { return m_bMeshOverlaysAllowed; }
    void SetMeshOverlaysAllowed(bool allowed) { m_bMeshOverlaysAllowed = allowed; }
    // Set by the shading commands of the display menu.
    bool IsDisplayMode() const { return m_bDisplayMode; }
    void SetDisplayMode(bool on) { m_bDisplayMode = on; }
    bool IsHighlight() const { return m_bHighlight; }
    void SetHighlight(bool on) { m_bHighlight = on; }
    // 0 to 100.
    std::int32_t GetOverlayOpacity() const { return m_nOverlayOpacity; }
    void SetOverlayOpacity(std::int32_t opacity) { m_nOverlayOpacity = opacity; }
    // 0 both faces filled, 1 front filled and back as points, 2 back filled and front as points.
    std::int32_t GetPolygonMode() const { return m_nPolygonMode; }
    void SetPolygonMode(std::int32_t mode) { m_nPolygonMode = mode; }
    // 0 culls back faces, any other value front faces.
    std::int32_t GetCullSide() const { return m_nCullSide; }
    void SetCullSide(std::int32_t side) { m_nCullSide = side; }
    std::int32_t GetTwoSidedLighting() const { return m_nTwoSidedLighting; }
    void SetTwoSidedLighting(std::int32_t twoSided) { m_nTwoSidedLighting = twoSided; }
    // Indices into the blend factor lists; a GL factor, or 0 (GL_ZERO) for an index off the list.
    std::int32_t GetBlendSourceIndex() const { return m_nBlendSource; }
    void SetBlendSourceIndex(std::int32_t index) { m_nBlendSource = index; }
    std::int32_t GetBlendDestinationIndex() const { return m_nBlendDestination; }
    void SetBlendDestinationIndex(std::int32_t index) { m_nBlendDestination = index; }
    static std::uint32_t GetBlendSourceFactor(std::int32_t index);
    static std::uint32_t GetBlendDestinationFactor(std::int32_t index);
    double GetPixelRatio() const { return m_dPixelRatio; }
    void SetPixelRatio(double ratio) { m_dPixelRatio = ratio; }
    void SetSnapshotMode(bool snapshot) { m_bSnapshotMode = snapshot; }
    bool IsSnapshotMode() const { return m_bSnapshotMode; }
    void BeginFrame() { m_bFrameStarted = true; }

    // Factor and units of the polygon offset for a mesh at the distance from the view camera. The GL
    // vendor string is read once per context through the port.
    float GetPolygonOffset(double distance);
    // Remembers the vendor as GetPolygonOffset would from the GL vendor string.
    void SetVendor(const char* vendor);

    // Window (origin bottom left) to widget (origin top left) coordinates and back.
    CztVect2<std::int32_t> ToWindowPoint(const CztVect2<std::int32_t>& point) const {
        return {point.x, m_nViewportHeight - point.y};
    }
    CztVect2<double> ToWindowPointF(const CztVect2<double>& point) const {
        return {point.x, m_nViewportHeight - point.y};
    }

    // Shared by every draw context, set from the preferences.
    static std::int32_t GetImagePlaneTextureSize();
    static void SetImagePlaneTextureSize(std::int32_t size);
    static double GetTextureScale();
    // Clamped to 0.01 .. 1.
    static void SetTextureScale(double ratio);
    static std::int32_t GetDistanceUnits();
    static void SetDistanceUnits(std::int32_t units);
    static std::int32_t GetAngleUnits();
    static void SetAngleUnits(std::int32_t units);
    static std::int32_t GetDecimals();
    static void SetDecimals(std::int32_t decimals);
    static double GetWorldScale();
    static void SetWorldScale(double scale);
    static bool IsApplyToAllViews();
    static void SetApplyToAllViews(bool all);
    static CsgColor3 GetWireframeColor();
    static void SetWireframeColor(const CsgColor3& colour);
    static CsgColor3 GetSelectionColor();
    static void SetSelectionColor(const CsgColor3& colour);
    // The guide colour, which marks the current camera.
    static CsgColor3 GetCurrentCameraColor();
    static CsgColor3 GetDefaultObjectColor();
    static void SetDefaultObjectColor(const CsgColor3& colour);
    static CsgColor3 GetRulerColor();
    static void SetRulerColor(const CsgColor3& colour);
    static CsgColor3 GetToolColor();
    static void SetToolColor(const CsgColor3& colour);

    // Window pixel coordinates of a world point through the view camera; (0, 0) without one. Test
    // views may put a plain projection in its place.
    virtual CztVect2<double> ProjectToPixel(const CztVect3<double>& point) const;
    // ProjectToPixel of (x, y, z) rounded down to integers.
    CztVect2<std::int32_t> WorldToPixel(const CztVect4<double>& point) const;
    // The window position of a pixel of the view camera's image, through its image plane.
    CztVect2<double> WorldToWindow(const CztVect2<double>& imagePixel) const;
    CztVect2<std::int32_t> ImageToPixel(const CztVect2<double>& imagePixel) const;
    // The eye ray of a window position: origin on the near plane, unit direction. False without a
    // camera or viewport.
    bool UnprojectWindowPoint(const CztVect2<double>& window, CztVect3<double>& origin,
                              CztVect3<double>& direction) const;
    bool UnprojectPixel(const CztVect2<std::int32_t>& window, CztVect3<double>& origin,
                        CztVect3<double>& direction) const;
    // The ray origin of a widget position in the view camera's local frame, x and y.
    CztVect2<double> WindowToImagePlane(const CztVect2<double>& widget) const;
    CztVect2<double> WindowToImagePlane(const CztVect2<std::int32_t>& widget) const;
    // The pixel of the view camera's image under a widget position.
    CztVect2<double> PixelToImagePlane(const CztVect2<double>& widget) const;
    CztVect2<double> PixelToImagePlane(const CztVect2<std::int32_t>& widget) const;
    // The world length that the pixel count (times the pixel ratio) covers at the point, across the
    // view; 0 without a camera or viewport, or when the view is edge-on.
    double PixelSizeAt(const CztVect3<double>& point, double pixels) const;
    // A rotation whose x and y axes are the camera's screen axes: the frame of labels facing the view.
    static void ComputeLabelFrame(CsgMatrix4& frame, const CsgCamera& camera);
    // The window position of the marker's point on the second camera's image plane; true when that
    // point lies on the side the view camera looks to.
    bool ProjectMarkerLabel(const CztMarker& marker, CztVect2<double>& position) const;
    // out's coordinates become the unit direction of the view ray through the pixel of the view's
    // image (origin top left), in the image frame of the second camera (x right, y down, z ahead).
    void ProjectMarker(CztMarker& out, const CztVect2<double>& pixel, CztShot& shot) const;
    // The translucent box behind a label of the text at position, sized for the text at the anchor.
    // Needs the port (for the font); the box is compiled at the first call and drawn from the second.
    void DrawLabel(const CztVect3<double>& anchor, const CztVect3<double>& position, const CztString& text);
    // Filled arrow heads of headPixels on the screen, width length / ratio, at to (and at from), and the
    // shaft between them.
    void DrawDimensionLine(const CztVect3<double>& from, const CztVect3<double>& to, double headPixels,
                           double ratio, bool headAtStart, bool drawShaft);
    // The segment in the two colours (alternate parts) with the alpha, and a filled head of headPixels
    // in the first colour at to.
    void DrawArrow(const CztVect3<double>& from, const CztVect3<double>& to, double headPixels,
                   const CsgColor3& colour, const CsgColor3& second, std::uint8_t alpha);

    // The hit buffer of OpenGL selection picking, allocated on first use.
    static int GetSelectBufferSize() { return kSelectBufferSize; }
    std::uint32_t* GetSelectBuffer();
    // The buffer starts at GetSelectBufferSize entries; a pick whose hits overflow it doubles it (up
    // to kMaxSelectBufferSize) and picks again. False when it cannot grow further.
    static constexpr int kMaxSelectBufferSize = 1 << 26;
    int GetSelectBufferCapacity() const { return m_nSelectBufferCapacity; }
    bool GrowSelectBuffer();
    // Walk hitCount records of the buffer. The nearest and farthest searches keep the record with the
    // smallest (largest) minimum depth among those with names; a record without names clears the
    // names when it is read. A record that would run past the buffer ends the walk.
    bool FindNearestHit(int hitCount, std::uint32_t names[2]);
    bool FindFarthestHit(int hitCount, std::uint32_t names[2]);
    // The nearest or the farthest hit, as the process-wide pick-nearest switch says.
    bool FindPickedHit(int hitCount, std::uint32_t names[2]) {
        return FindHit(hitCount, names, IsPickNearest());
    }
    // Appends (first name, last name) of each record; (0, 0) for a record without names. False for
    // a negative count.
    bool GetHitNames(int hitCount, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

    // The box with corners at -1 and +1 from a display list built at the first call, in the style of
    // that call: a filled polygon or a line loop, plus the three edges the loop misses.
    void DrawUnitBox(bool filled);
    // The segment cut into parts equal pieces: the odd ones in colour A, then the even ones in colour
    // B, as GL_LINES with the given alpha.
    static void DrawDashedSegment(const CztVect3<double>& p1, const CztVect3<double>& p2, int parts,
                                  const CsgColor3& colourA, const CsgColor3& colourB, std::uint8_t alpha);

private:
    bool FindHit(int hitCount, std::uint32_t names[2], bool nearest);

    CsgMaterialMgr* m_pMaterialManager = nullptr;
    std::int32_t m_nViewportWidth = 0;
    std::int32_t m_nViewportHeight = 0;
    std::int32_t m_nSnappingTolerance = 0;
    CsgCamera* m_pCamera = nullptr;
    CsgCamera* m_pSecondCamera = nullptr;
    bool m_bApplyCameraMatrices = true;
    std::unique_ptr<std::uint32_t[]> m_pSelectBuffer;
    int m_nSelectBufferCapacity = kSelectBufferSize;
    bool m_bDrawSmartEdges = false;
    bool m_bSelectionPass = false;
    bool m_bPhotoLocked = false;
    bool m_bRedrawPending = false;
    bool m_bMaterialRefreshRequested = true;
    bool m_bValid = true;
    int m_nShadingMode = 2;
    int m_nRenderStyle = 2;
    bool m_bShowTextures = true;
    int m_nSelectionMode = 32;
    bool m_bSmoothLines = true;
    bool m_bCullFaces = false;
    bool m_bInMeshPass = false;
    bool m_bDraftMeshDisplay = true;
    bool m_bTransparency = true;
    std::int32_t m_nImageOpacity = 100;
    std::int32_t m_nMeshOpacity = 100;
    float m_fImageBrightness = 1.0f;
    float m_fLineWidth = 1.2f;
    float m_fThickLineWidth = 2.4f;
    float m_fPointSize = 4.0f;
    float m_fLargePointSize = 8.0f;
    float m_fMeshThickness = 1.0f;
    CoglPort* m_pPort = nullptr;
    bool m_bShowLocators = true;
    bool m_bShowLocatorNames = false;
    bool m_bShowAllLocators = false;
    bool m_bShowLinesAndRulers = true;
    bool m_bShowMarkers = true;
    bool m_bShowMeshes = true;
    bool m_bShowCameras = true;
    bool m_bShowLabels = true;
    bool m_bShowGuidingLines = true;
    bool m_bShowCameraImages = true;
    bool m_bFacesOverlay = false;
    bool m_bEdgesOverlay = false;
    bool m_bStippledSelection = false;
    bool m_bShowViewImage = false;
    bool m_bNavigationLock = true;
    bool m_bShowWorldSpace = true;
    bool m_bShowImagePlanes = false;
    bool m_bShowSplats = true;
    bool m_bToolOverlay = true;
    bool m_bShowAnimationPath = false;
    bool m_bShowLinesAndRulersCopy = true;
    bool m_bSplatColors = true;
    bool m_bMeshOverlaysAllowed = false;
    bool m_bDisplayMode = false;
    bool m_bHighlight = false;
    std::int32_t m_nOverlayOpacity = 100;
    std::int32_t m_nPolygonMode = 0;
    std::int32_t m_nCullSide = 0;
    std::int32_t m_nTwoSidedLighting = 0;
    std::int32_t m_nBlendSource = 4;
    std::int32_t m_nBlendDestination = 5;
    double m_dPixelRatio = 1.0;
    bool m_bSnapshotMode = false;
    bool m_bRefreshOnShadingChange = true;
    bool m_bFrameStarted = true;
    bool m_bVendorKnown = false;
    bool m_bVendorNvidia = false;
    bool m_bVendorAti = false;
    int m_nPickTolerance = 0;
    std::uint32_t m_nUnitBoxList = 0;
};
