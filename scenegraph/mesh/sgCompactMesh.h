#pragma once

#include "foundation/ztTaskManager.h"
#include "scenegraph/mesh/ztObjModel.h"
#include "scenegraph/sgTransformed.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

class CsgFileTexture;
class CztPolygon2D;

// The project mesh node: a triangle surface drawn straight from the arrays of its OBJ model, cut
// down by selecting and deleting triangles and written back as OBJ and MTL. A load runs either on
// the caller's thread (Load) or on the node's own worker (StartLoad, through Run); while a worker
// load runs, the node draws nothing and refuses edits and exports (false). GUI thread only, except
// Run.
class CsgCompactMesh : public CsgTransformed, public IztTaskIdentifier {
public:
    CsgCompactMesh();
    CsgCompactMesh(const CsgCompactMesh&) = delete;
    CsgCompactMesh& operator=(const CsgCompactMesh&) = delete;
    // Waits for a load in progress.
    ~CsgCompactMesh() override;

    void Invalidate(int /*code*/) override {}
    CsgTransformed* Clone() override { return nullptr; }
    // The renderer's mesh pass calls DrawSelf itself, with the world matrix applied.
    void Draw(CsgDrawContext& /*context*/, CsgMaterial* /*material*/) override {}
    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    bool PickInRect(const CztRect& /*rect*/, CsgDrawContext& /*context*/, unsigned* /*pickKind*/,
                    void* /*extra*/) override {
        return false;
    }
    bool PickAtPoint(const CztVect2<std::int32_t>& /*point*/, CsgDrawContext& /*context*/,
                     CztVect3<double>& /*hitPoint*/, unsigned* /*pickKind*/, int* /*hitIndex*/) override {
        return false;
    }
    // World box of every vertex of every triangle; empty without triangles or during a load.
    CsgBoundingBox GetBoundingBox(bool withChildren) override;
    CsgBoundingBox GetSelectionBoundingBox();

    // Loads the OBJ file on this thread; the load's result.
    bool Load(const CztString& path);
    // Queues the load of the file on the node's worker; false while another load runs.
    bool StartLoad(const CztString& path);
    // The worker's side of StartLoad.
    bool Run() override;
    bool IsLoading() const { return m_bLoading.load(std::memory_order_acquire); }
    // Blocks until a worker load has ended.
    void WaitForLoad();
    // Whether the last load read its whole file.
    bool WasLoaded() const { return m_bLoadOk; }

    void SetFileId(std::int32_t id) { m_nFileId = id; }
    std::int32_t GetFileId() const { return m_nFileId; }
    void SetFileName(const CztString& name) { m_strFileName = name; }
    const CztString& GetFileName() const { return m_strFileName; }
    // What project documents keep with the mesh ("q" and "b").
    void SetQuality(std::int32_t quality) { m_nQuality = quality; }
    std::int32_t GetQuality() const { return m_nQuality; }
    void SetKeptText(const CztString& text) { m_strKeptText = text; }
    const CztString& GetKeptText() const { return m_strKeptText; }

    void DrawArrays(CsgDrawContext& context);
    // Selects triangles under the window rectangle (pixels, origin bottom left), or under the
    // polygon's bounding rectangle and inside the polygon when there is no rectangle; a rectangle of
    // no size is a click, which selects at most the nearest triangle of each group. add unites with
    // the selection, subtract alone removes from it, neither replaces it. False when nothing was
    // asked or a load runs.
    bool SelectTriangles(CsgDrawContext& context, const CztRect* rect, CztPolygon2D* polygon, bool add,
                         bool subtract);
    void ClearTriangleSelection();
    // True when at least one triangle was deleted.
    bool DeleteSelectedTriangles();
    // Drops the vertices no triangle uses; false during a load.
    bool RemoveUnusedVertices();
    // The model as OBJ (plain writer) and MTL named after the file; true when every write succeeded.
    bool ExportObj(const CztString& path, bool writeMtl, bool writeObj);
    // The same through the welded writer; option != 0 writes a "g" line per group.
    bool ExportObjMesh(const CztString& path, bool writeMtl, bool writeObj, std::int32_t option);

    CztObjModel& GetModel() { return m_model; }
    const CztObjModel& GetModel() const { return m_model; }

    static void CombineSelection(std::set<int>& selected, const std::set<int>& hits, bool add, bool subtract);
    // The texture edge limit shared by every compact mesh (1024 unless set, lowered to the GL
    // maximum). GUI thread only.
    static std::int32_t GetTextureLimit();
    // The main window's setting "TextureScale"; a limit below 1 is refused.
    static void SetTextureLimit(std::int32_t limit);

private:
    bool Export(const CztString& path, bool writeMtl, bool writeObj, const std::int32_t* option);
    void MakeTextures();
    void NoteFirstUpdate();
    CsgBoundingBox BoxOf(bool selectedOnly);

    CztObjModel m_model;
    std::int32_t m_nFileId = -1;
    CztString m_strFileName;
    std::int32_t m_nQuality = 0;
    CztString m_strKeptText;
    CztWin32ThreadCreator m_threadCreator;
    std::unique_ptr<CztTaskManager> m_pTaskManager;
    std::map<std::int32_t, std::unique_ptr<CsgFileTexture>> m_textures;
    bool m_bFirstUpdatePending = true;
    std::atomic<bool> m_bLoading{false};
    std::atomic<bool> m_bTexturesPending{false};
    CztString m_strLoadPath; // written before the worker starts, read by it
    bool m_bLoadOk = false;  // written by the worker, read after IsLoading is false
};
