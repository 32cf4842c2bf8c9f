#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztTaskManager.h"
#include "render/sgSplats.h"
#include "scenegraph/sgTexture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CsgCamera;
class CsgDrawContext;
class CztDatabase;

// Starts the splat extraction on a worker of its own, takes the result when the worker is done and
// keeps single splats in step with later edits. GUI thread only; the worker writes the splat list
// and the GUI thread reads it only once Poll has seen the run done.
class CsgSplatDraw : public CztPublisher {
public:
    explicit CsgSplatDraw(CztDatabase* database);
    CsgSplatDraw(const CsgSplatDraw&) = delete;
    CsgSplatDraw& operator=(const CsgSplatDraw&) = delete;
    // Stops a run in progress first.
    ~CsgSplatDraw() override;

    // Nothing when started; with resetSize the size becomes automatic; extracts unless ready.
    void Start(bool resetSize);
    // Every frame: takes a finished run (CsgSplatEndNotifier), or the size of a running one.
    void Poll();
    // Publishes CsgSplatEndNotifier, asks the run to stop and waits for it.
    void Stop();
    // Deletes every splat (after stopping a run, which writes them); not ready, not started.
    void Clear();

    // Each does nothing and answers false (null) unless ready.
    bool RemoveSplatsOfCamera(std::int32_t cameraId);
    CsgSplat* HasSplatOfLocator(std::int32_t locatorId);
    bool RemoveSplatOfLocator(std::int32_t locatorId);
    // Computes the locator's splat anew, at once, on this thread.
    bool UpdateSplatOfLocator(std::int32_t locatorId);
    // A splat for a locator that has none, textured by the camera marking it that faces it best;
    // false when none was added.
    bool AddSplatOfLocator(std::int32_t locatorId);

    // The splats of a ready draw, unless the view shows its own photo over the whole viewport:
    // sorted back to front, or camera by camera in the per-camera mode.
    void Draw(CsgDrawContext& context);
    void DrawSorted(CsgDrawContext& context);
    void DrawPerCamera(CsgDrawContext& context);
    void DrawSplatsOfCamera(CsgDrawContext& context, CsgCamera& camera);
    // The shot cameras (shot index 0 and up) facing like the view (side 1) or against it (side 2),
    // the best aligned with the view's line of sight first; none unless the view is calibrated.
    std::vector<CsgCamera*> CollectCamerasFacing(const CsgCamera& view, int side);

    bool IsReady() const { return m_bReady; }
    bool IsStarted() const { return m_bStarted; }
    float GetSplatSize() const { return m_fSplatSize; }
    void SetSplatSize(float size) { m_fSplatSize = size; }
    const CsgSplatList& GetSplats() const { return m_splats; }
    float GetQuadScale() const { return m_fQuadScale; }
    void SetQuadScale(float scale) { m_fQuadScale = scale; }
    bool IsAlphaFromWeight() const { return m_bAlphaFromWeight; }
    void SetAlphaFromWeight(bool alpha) { m_bAlphaFromWeight = alpha; }
    bool IsPerCameraMode() const { return m_bPerCameraMode; }
    void SetPerCameraMode(bool perCamera) { m_bPerCameraMode = perCamera; }
    void SetCameraFromNeighbours(bool neighbours) { m_nCameraFromNeighbours = neighbours ? 1 : 0; }
    void SetRobustNormals(bool robust) { m_nRobustNormals = robust ? 1 : 0; }

private:
    void StartExtraction();
    // The GL state of the splat passes, and the particle mask on unit 1 when there is one.
    void BeginSplats(CsgDrawContext& context);
    void EndSplats();
    // Binds the camera's photo on unit 0; false when the camera has none.
    bool BindPhoto(CsgDrawContext& context, std::uint32_t texture);
    void DrawQuad(const CsgSplat& splat);

    float m_fQuadScale = 0.5f;
    CsgSplatList m_splats;
    CsgFileTexture m_particle;
    bool m_bMultitexture = false;
    CztDatabase* m_pDatabase;
    CztWin32ThreadCreator m_threadCreator;
    std::unique_ptr<CztExtractSplatTask> m_pTask;
    // Declared after the task: it goes first, joining its workers before the task is deleted.
    std::unique_ptr<CztTaskManager> m_pTaskManager;
    bool m_bStarted = false;
    float m_fSplatSize = 0.0f;
    bool m_bAlphaFromWeight = true;
    bool m_bPerCameraMode = false;
    std::uint8_t m_nCameraFromNeighbours = 1;
    std::uint8_t m_nRobustNormals = 0;
    bool m_bReady = false;
};
