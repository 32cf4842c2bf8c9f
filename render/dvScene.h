#pragma once

#include "render/dvLocatorCloud.h"
#include "render/dvSceneHooks.h"
#include "render/dvSnapPlane.h"
#include "render/sgScene.h"
#include "scenegraph/sgBoundingBox.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class CsgCameraMaterial;
class CsgCompactMesh;
class CsgDefaultMaterial;
class CsgFaceNormalsMaterial;
class CsgGroup;
class CsgGuidingLinesMaterial;
class CsgKernel;
class CsgLocator;
class CsgLocatorMaterial;
class CsgManipulatorMaterial;
class CsgSelectionMaterial;
class CsgSplatDraw;
class CsgToolMaterial;
class CsgWireframeMaterial;
class CsgWorldSpace;
class CztAnimationKernel;
class CztKernel;
class CztPreferences;
class CztSgPrefsChangeNotifier;
class CztShot;

// The pixel distance of an integer offset.
double CsgPixelDistance(const CztVect2<std::int32_t>& offset);

// The application's one scene: it owns the ten display materials, draws the frame of every 3D view
// (background, working plane, each scene layer, overlays), answers the views', tools' and commands'
// questions about the scene's extent and contents, and keeps the scene graph in step with the
// database, the kernels and the preferences. GUI thread only.
class CdvScene : public CsgScene {
public:
    // Sparse drawing of the locator pass starts above this many entries while navigating.
    static constexpr int kSparseLocatorLimit = 40000;
    static constexpr int kSparseStride = 5;
    // The data ids the world-space tools show, refreshed with them.
    static constexpr std::array<int, 5> kWorldSpaceDataIds = {15000576, 15000575, 15000578, 15000577,
                                                              15000573};

    explicit CdvScene(CztProject* project);
    ~CdvScene() override;

    // The layers the scene talks to; none is owned and each may stay null.
    void SetKernels(CztKernel* main, CsgKernel* sceneGraph, CztAnimationKernel* animation);
    void SetPreferences(const CztPreferences* preferences) { m_pPreferences = preferences; }
    void SetViews(CdvSceneViews_Itf* views) { m_pViews = views; }
    void SetTools(CdvSceneTools_Itf* tools) { m_pTools = tools; }
    void SetLensTool(CdvSceneLensTool_Itf* tool) { m_pLensTool = tool; }
    void SetCommands(CdvSceneCommands_Itf* commands) { m_pCommands = commands; }
    void SetModelling(CdvSceneModelling_Itf* modelling) { m_pModelling = modelling; }
    // Makes the photo navigator's display material; without one the scene draws the navigator plain.
    void SetPhotoNavMaterialFactory(CdvPhotoNavMaterialFactory factory) { m_photoNavFactory = factory; }

    // The ten display materials, added to the current database as its elements but not its own.
    void CreateMaterials();
    void DeleteMaterials();

    // Slots of the renderer's scene.
    void Notify(CztNotifier& notifier) override;
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned mode, CsgTransformed* excluded1,
                    CsgTransformed* excluded2, CztCollection<CsgTransformed*>& entities,
                    PickIndices& indices) override;
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, unsigned mode,
                     const std::set<const CsgTransformed*>& excluded, CsgTransformed*& entity,
                     CztVect3<double>& hitPoint, int* subElement) override;
    void SetCurrent(CsgTransformed* entity) override;
    CsgDrawContext* GetCurrentViewContext() override;
    void UpdateCurrentView();
    void RedrawCurrentView() override { UpdateCurrentView(); }
    void RedrawAllViews() override;
    void CopyViewSettings();
    void SyncOtherViews() override { CopyViewSettings(); }
    void ValidateWorldSpace() override;
    void RefreshWorldSpaceTool() override;
    void ReloadSelectedTextures() override;
    void SetCurrentMappingGroupId(std::int32_t id) override { SetCurrentElementIndex(id); }
    void InvalidateMeshesAndMaterials() override;
    void DrawCameraImage(CsgDrawContext& context) override;
    void DrawCameras(CsgDrawContext& context) override;
    void DrawLocators(CsgDrawContext& context, CsgMaterial* material) override;
    // The free and kind-2 groups of the locator pass with the given alpha, their rings and names.
    void DrawLocatorsAndLabels(CsgDrawContext& context, double alpha,
                               const std::vector<CsgLocator*>& freeGroup,
                               const std::vector<CsgLocator*>& kindTwo);
    // Off, every frame sends each plain locator point anew instead of drawing them from the
    // locator cloud's vertex buffer (also the road where the context has no buffers).
    void SetLocatorBuffers(bool buffers) { m_bLocatorBuffers = buffers; }
    const CdvLocatorCloud& GetLocatorCloud() const { return m_locatorCloud; }
    CsgMaterial* GetMeshPassMaterial() override;
    CsgMaterial* GetManipulatorPassMaterial() override;
    CsgMaterial* GetOverlayMaterial() override;
    void DrawSplats(CsgDrawContext& context) override;

    // The frame.
    void Draw(CsgDrawContext& context);
    void PrepareFrame(CsgDrawContext& context);
    void PrepareView(CsgDrawContext& context);
    void PrepareStitchView(CsgDrawContext& context);
    void DrawBackground(CsgDrawContext& context);
    void DrawWorkingPlane(CsgDrawContext& context);
    // The grid's half extent for a scene box (1 for a degenerate one) and its line coordinates, by
    // integer index so that a step that does not divide the extent exactly still ends.
    static double GridHalfExtent(const CsgBoundingBox& box);
    static std::vector<double> GridLineOffsets(double halfExtent);
    // The dome's colour at a latitude in degrees, as red, green, blue bytes.
    static std::array<double, 3> DomeColour(double latitude, const CsgColor3& top, const CsgColor3& horizon,
                                            const CsgColor3& bottom);

    // Overlays.
    void DrawCamerasNormal(CsgDrawContext& context);
    void DrawCamerasStitch(CsgDrawContext& context);
    void DrawConstraints(CsgDrawContext& context);
    void DrawOrientationTriad(CsgDrawContext& context);
    void DrawWorldAxes(CsgDrawContext& context);
    void DrawCameraPath(CsgDrawContext& context);
    void DrawLogo(CsgDrawContext& context);
    void DrawHintText(CsgDrawContext& context);
    // A round lens over the cursor that magnifies the scene about the current tool's snapped point.
    void DrawMagnifier(CsgDrawContext& context);
    // The magnifier's context: the source's view of textures, meshes and locators, without markers,
    // cameras, guides or overlays, always with the photos, in plain shading.
    static void CopyMagnifierSettings(CsgDrawContext& target, const CsgDrawContext& source);
    // The hint's alpha for a counter value: fades in from 255 to 230 and out below 100.
    static double HintAlpha(int counter);
    // Whether the locator pass looks at the entry of that position of a list of that length.
    static bool IsLookedAt(int position, int count, bool navigating);
    // The corner mark of a right angle at p1: the points A, B and Q of its line strip.
    static std::array<CztVect3<double>, 3>
    RightAngleMark(const CztVect3<double>& p0, const CztVect3<double>& p1, const CztVect3<double>& p2);
    bool IsNavigating();
    bool IsOrbiting();

    // Queries. Boxes are centre and full size.
    bool GetSceneBounds(CsgBoundingBox& box, bool withLocators, bool withCameras);
    CztVect3<double> GetLocatorMedian();
    bool GetLocatorBounds(CsgBoundingBox& box);
    bool GetSelectionBounds(CsgBoundingBox& box);
    bool GetFaceSelectionBounds(CsgBoundingBox& box);
    bool GetEntitiesBounds(const CztCollection<CztEntity*>& entities, CsgBoundingBox& box);
    bool GetFramingBounds(CsgBoundingBox& box);
    bool ComputeImageDepth(CztShot& shot, double& depth);
    bool ComputeMeanImageDepth(double& depth);
    bool FindBestCommonPoint(std::int32_t shotA, std::int32_t shotB, CztVect3<double>& point);
    bool ComputeCommonPointDepth(CztShot& shot, double& depth);
    bool GetLocatorPositionInShot(CsgCamera* camera, CsgLocator* locator, CztVect3<double>& point);
    // The 3D point under a widget position of a view (its draw context) that looks through a photo
    // with an image: one unit along the eye ray from the photo's camera, or, for a cube view or in
    // manual stitch, where the view ray's direction in the photo's frame leads. False otherwise.
    bool PickInShotView(CsgDrawContext& context, const CztVect2<std::int32_t>& position,
                        CztVect3<double>& point);
    bool HasMeshes();
    bool HasSelectedMeshes();
    bool HasLocators();
    bool HasSelectedLocators();
    bool HasSelectedLines();
    bool HasSelectedRulers();
    bool HasCameras();
    bool HasSelectedCameras();
    std::int32_t FindLocatorNodeId(std::int32_t pointId);
    CsgLocator* FindLocatorNode(std::int32_t pointId);
    CsgCompactMesh* GetCompactMesh();
    bool RemoveCameraSplats(std::int32_t shotKey);
    // Picks at a window point (origin bottom left) of the context's view. PickVertex: the mesh
    // vertex nearest the point on the face under it (the face's point when no vertex is within the
    // pick tolerance), or a locator, whichever lies nearer the eye; PickAtCursor: the first mesh,
    // line, locator or camera under the point. The box is centred on the picked point and sized as
    // the picked node's world box. Both remember their box as the pick box.
    bool PickVertex(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CsgBoundingBox& box);
    bool PickAtCursor(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CsgBoundingBox& box);
    // The scene's extent united with the last pick's box: long enough for rays drawn across it.
    CsgBoundingBox GetPickBox();

    // Synchronisation.
    void SyncShotCameras(bool announce);
    void ConvertToCubicShot(CztShot& shot, std::int32_t& newShot);
    void PrepareMappingAndStitchMode();
    void CreateLocatorNodes();
    void BindWorldSpace();
    void RemapPointConstraints();
    void ReleaseShotResources();
    void ReleaseTexturesOf(const std::set<std::int32_t>& ids);
    void MarkFileTexturesForReload();
    void ApplySceneGraphPreferences(const CztSgPrefsChangeNotifier& notifier);
    void ApplySceneGraphPreference(int code);
    void ApplyViewPreferences();

    // State read and written by the command handler, the tools and the views.
    std::int32_t GetStitchMode() const { return m_nStitchMode; }
    void SetStitchMode(std::int32_t mode) { m_nStitchMode = mode; }
    CsgSplatDraw* GetSplatDraw() const { return m_pSplatDraw.get(); }
    void SetSplatDraw(std::unique_ptr<CsgSplatDraw> draw);
    CsgGroup* GetCameraGroup() const { return m_pCameraGroup; }
    void SetCameraGroup(CsgGroup* group) { m_pCameraGroup = group; }
    int GetHintCounter() const { return m_nHintCounter; }
    void SetHintCounter(int counter) { m_nHintCounter = counter; }
    void SetHintText(const CztString& text) { m_sHintText = text; }
    const CztString& GetHintText() const { return m_sHintText; }
    void SetHintPosition(double x, double y) {
        m_hintPosition = {x, y};
        m_bHintPositioned = true;
    }
    void ClearHintPosition() { m_bHintPositioned = false; }
    CdvSnapPlane& GetWorkingPlane() { return m_workingPlane; }
    bool HasBackgroundList() const { return m_nBackgroundList != -1; }
    CsgLocatorMaterial* GetLocatorDisplayMaterial() const { return m_pLocatorDisplay; }
    CsgCameraMaterial* GetCameraDisplayMaterial() const { return m_pCameraDisplay; }
    CsgManipulatorMaterial* GetManipulatorDisplayMaterial() const { return m_pManipulatorDisplay; }
    CsgToolMaterial* GetToolDisplayMaterial() const { return m_pToolDisplay; }
    CsgGuidingLinesMaterial* GetGuidingLinesDisplayMaterial() const { return m_pGuidingLinesDisplay; }
    CsgMaterial* GetPhotoNavMaterial() const { return m_pPhotoNavDisplay; }

    // Class-wide values: the photo depths are recomputed after the scene bounds were, and the mean
    // photo depth places the image planes when no per-view depth applies.
    static bool IsImageDepthsStale();
    static void SetImageDepthsStale(bool stale);
    static double GetDefaultImageDepth();
    static void SetDefaultImageDepth(double depth);

private:
    void OnLoaded();
    void OnBeforeRemove(const std::set<std::int32_t>& ids);
    void OnLocatorsUpdated(const std::set<std::int32_t>& ids);
    void OnWorldSpaceChanged(CztNotifier& notifier);
    void OnViewPreferencesChanged();
    void MarkBoundsStale();
    void AnnounceData(int id);
    CztDatabase* ActiveDatabase() const;
    // The layers set above; each warns once when the scene runs without it.
    CdvSceneViews_Itf* Views() const;
    CdvSceneTools_Itf* Tools() const;
    CdvSceneCommands_Itf* Commands() const;
    CdvSceneModelling_Itf* Modelling() const;
    CztKernel* MainKernel() const;
    CsgKernel* SceneKernel() const;
    CztAnimationKernel* AnimationKernel() const;
    // The locator-mode candidates of a pick, by the table of point picking.
    bool IsLocatorCandidate(const CsgLocator& locator, const CsgDrawContext& context, unsigned mode) const;
    void DeleteBackgroundList();
    // The world space's point ids as locator-node ids, written into target (which may be source).
    void RemapWorldSpace(const CsgWorldSpace& source, CsgWorldSpace& target);
    bool HasAxisFrameOfPoints(const CsgWorldSpace& worldSpace, CztDatabase& database);
    // The locator pass's walk that draws the plain points as it meets them and gathers the groups.
    void DrawPlainLocators(CsgDrawContext& context, CsgMaterial& material, bool navigating,
                           std::vector<CsgLocator*>& selected, std::vector<CsgLocator*>& freeGroup,
                           std::vector<CsgLocator*>& kindTwo);
    // The locator pass after its plain points: the groups, their outlines, rings and names, and the
    // current locator.
    void DrawLocatorGroups(CsgDrawContext& context, const std::vector<CsgLocator*>& selected,
                           const std::vector<CsgLocator*>& freeGroup,
                           const std::vector<CsgLocator*>& kindTwo);

    CdvPhotoNavMaterialFactory m_photoNavFactory = nullptr;
    // The display materials; each is owned here.
    CsgMaterial* m_pPhotoNavDisplay = nullptr;
    CsgDefaultMaterial* m_pDefaultDisplay = nullptr;
    CsgSelectionMaterial* m_pSelectionDisplay = nullptr;
    CsgWireframeMaterial* m_pWireframeDisplay = nullptr;
    CsgManipulatorMaterial* m_pManipulatorDisplay = nullptr;
    CsgLocatorMaterial* m_pLocatorDisplay = nullptr;
    CsgCameraMaterial* m_pCameraDisplay = nullptr;
    CsgToolMaterial* m_pToolDisplay = nullptr;
    CsgGuidingLinesMaterial* m_pGuidingLinesDisplay = nullptr;
    CsgFaceNormalsMaterial* m_pFaceNormalsDisplay = nullptr;
    CsgGroup* m_pCameraGroup = nullptr;
    CsgBoundingBox m_sceneBounds;
    // A failed computation is cached too: the next call must answer false again.
    bool m_bSceneBoundsFound = false;
    CsgBoundingBox m_selectionBounds;
    CsgBoundingBox m_pickBox;
    CztVect3<double> m_locatorMedian;
    CdvSnapPlane m_workingPlane{CztVect3<double>{}};
    int m_nHintCounter = 0;
    CztString m_sHintText = CztString(u"Calibration succeeded - Add more helper axes to refine");
    CztVect2<double> m_hintPosition{0.2, 0.2};
    bool m_bHintPositioned = false;
    std::int32_t m_nStitchMode = 0;
    CsgCompactMesh* m_pCompactMesh = nullptr;
    std::unique_ptr<CsgSplatDraw> m_pSplatDraw;
    // The drawing replaced or dropped while its Poll announced the end of a run (a nested
    // notification may empty the document): it lives on until that Poll has returned.
    std::unique_ptr<CsgSplatDraw> m_pRetiredSplatDraw;
    bool m_bPollingSplats = false;
    CdvLocatorCloud m_locatorCloud;
    bool m_bLocatorBuffers = true;
    std::int32_t m_nLogoTexture = -1;
    std::int32_t m_nLogoWidth = 0;
    std::int32_t m_nLogoHeight = 0;
    std::int32_t m_nBackgroundList = -1;

    CztKernel* m_pMainKernel = nullptr;
    CsgKernel* m_pSceneKernel = nullptr;
    CztAnimationKernel* m_pAnimationKernel = nullptr;
    const CztPreferences* m_pPreferences = nullptr;
    CdvSceneViews_Itf* m_pViews = nullptr;
    CdvSceneTools_Itf* m_pTools = nullptr;
    CdvSceneLensTool_Itf* m_pLensTool = nullptr;
    CdvSceneCommands_Itf* m_pCommands = nullptr;
    CdvSceneModelling_Itf* m_pModelling = nullptr;
};
