#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztTaskManager.h"
#include "render/sgSplats.h"
#include "scenegraph/sgTexture.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CsgCamera;
class CsgDrawContext;
class CztDatabase;
class QOpenGLContext;
class QOpenGLFunctions;

// The splats' vertex buffer and index buffers in the context that made them, and the order they
// were sorted in.
struct CsgSplatBuffers {
    QOpenGLContext* context = nullptr;
    QOpenGLFunctions* gl = nullptr;
    void (*clientActiveTexture)(unsigned texture) = nullptr;
    std::uint32_t vertices = 0;
    std::uint32_t sorted = 0;
    std::uint32_t perCamera = 0;
    std::size_t count = 0;
    // Splat indices, back to front for the sight the order was sorted for.
    std::vector<std::uint32_t> order;
    bool sortedForSight = false;
    CztVect3<double> sight;
    // Runs of the order textured by one camera: camera id, first position, length.
    struct Run {
        std::int32_t camera;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Run> runs;
    bool sortedUploaded = false;
    // The order grouped by camera, each group in order, and each camera's range of it.
    std::map<std::int32_t, std::pair<std::size_t, std::size_t>> cameraRanges;
    bool perCameraUploaded = false;
};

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
    void SetSplatSize(float size) {
        m_fSplatSize = size;
        m_bBuffersStale = true;
    }
    const CsgSplatList& GetSplats() const { return m_splats; }
    float GetQuadScale() const { return m_fQuadScale; }
    void SetQuadScale(float scale) {
        m_fQuadScale = scale;
        m_bBuffersStale = true;
    }
    bool IsAlphaFromWeight() const { return m_bAlphaFromWeight; }
    void SetAlphaFromWeight(bool alpha) {
        m_bAlphaFromWeight = alpha;
        m_bBuffersStale = true;
    }
    bool IsPerCameraMode() const { return m_bPerCameraMode; }
    void SetPerCameraMode(bool perCamera) { m_bPerCameraMode = perCamera; }
    void SetCameraFromNeighbours(bool neighbours) { m_nCameraFromNeighbours = neighbours ? 1 : 0; }
    void SetRobustNormals(bool robust) { m_nRobustNormals = robust ? 1 : 0; }
    // Off, every frame sends each splat's quad anew instead of drawing from vertex buffers (also the
    // road where the context has no buffers).
    void SetVertexBuffers(bool buffers) { m_bVertexBuffers = buffers; }
    // The view's line of sight may turn this far (cosine) before the buffered order is sorted anew.
    static constexpr double kResortCosine = 0.99998;

private:
    void StartExtraction();
    // The GL state of the splat passes, and the particle mask on unit 1 when there is one.
    void BeginSplats(CsgDrawContext& context);
    void EndSplats();
    // Binds the camera's photo on unit 0; false when the camera has none.
    bool BindPhoto(CsgDrawContext& context, std::uint32_t texture);
    void DrawQuad(const CsgSplat& splat);
    // The camera's photo texture, each calibrated camera's, by element id.
    std::map<std::int32_t, std::uint32_t> BindPhotos(CsgDrawContext& context);
    // The buffered roads; false when the context offers no vertex buffers.
    bool DrawSortedBuffered(CsgDrawContext& context);
    bool DrawPerCameraBuffered(CsgDrawContext& context, const std::vector<CsgCamera*>& order);
    // Fills the vertex buffer when the splats changed; false without vertex buffers.
    bool PrepareBuffers();
    void SortOrder(const CsgCamera& view);
    void BindArrays();
    void UnbindArrays();
    // Deletes the buffers where their context is current; otherwise only forgets them.
    void ReleaseBuffers();
    // The database's cameras in its entity order, walked for anew only after an element was added
    // or removed: a frame would otherwise walk every locator to find a few cameras.
    const std::vector<CsgCamera*>& Cameras();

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
    bool m_bVertexBuffers = true;
    // Set by every change of the splats or of what their quads are made from.
    bool m_bBuffersStale = true;
    std::unique_ptr<CsgSplatBuffers> m_pBuffers;
    std::vector<CsgCamera*> m_cameras;
    // The database's elements stamp the cameras were collected at; no stamp is 0.
    std::uint64_t m_nCamerasStamp = 0;
};
