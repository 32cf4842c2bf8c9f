#pragma once

#include "scenegraph/material/sgMaterial.h"

#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class CsgLocator;
class CztDatabase;
class CztEntity;
class CztLocator;
class QOpenGLContextGroup;
class QOpenGLFunctions;

// The locator pass's point cloud kept between frames: the plain points (reconstructed locators
// drawn in their own colour) in a vertex buffer, and the locators of the pass's other groups, made
// by one walk of the pass material's list. Each frame checks the looked-at entries against what
// they were made from, rewrites the points that moved or changed colour, and walks the list afresh
// only when an entry changed group, the list changed or an element was added or removed. GUI thread
// only, in the GL context of the view being drawn.
class CdvLocatorCloud {
public:
    // A locator of one of the pass's groups, at its position in the material's list.
    struct Member {
        int position;
        CsgLocator* locator;
    };

    CdvLocatorCloud() = default;
    CdvLocatorCloud(const CdvLocatorCloud&) = delete;
    CdvLocatorCloud& operator=(const CdvLocatorCloud&) = delete;
    ~CdvLocatorCloud();

    // Brings the cloud in step with the material's list for a frame that looks at every entry, or
    // only at every sparse stride's one (CdvScene::IsLookedAt); false when the current context has
    // no vertex buffers, and then nothing is drawn from here.
    bool Prepare(CztDatabase& database, CsgMaterial& material, bool showAll, bool sparse, int stride);
    // The plain points of the frame Prepare made ready, in list order, as GL points of their own
    // colour; the current colour is left at the last point's, as a point-by-point draw leaves it.
    void DrawPlain(bool sparse);

    const std::vector<Member>& GetSelected() const { return m_selected; }
    const std::vector<Member>& GetFree() const { return m_free; }
    const std::vector<Member>& GetKindTwo() const { return m_kindTwo; }
    // Walks of the whole list afresh, and points rewritten in place, over the cloud's life.
    std::size_t GetRebuilds() const { return m_nRebuilds; }
    std::size_t GetRewrites() const { return m_nRewrites; }

    // Deletes the buffers where their context is current (otherwise only forgets them) and the
    // cloud with them.
    void Release();

private:
    enum Group : std::uint8_t { kNone, kSelected, kFree, kKindTwo, kPlain, kPlainUnpositioned };
    struct Entry {
        const CztEntity* entity;
        std::int32_t id;
        std::int32_t pointId;
        CsgLocator* locator;
        const CztLocator* record;
        // The plain point's vertex, or -1.
        std::int32_t vertex;
        Group group;
    };
    // As GL keeps a point given in doubles and bytes.
    struct Vertex {
        float position[3];
        std::uint8_t colour[4];
    };

    static Group Classify(const CsgLocator& locator, const CztLocator* record, bool showAll);
    static Vertex MakeVertex(const CsgLocator& locator);
    void Rebuild(CztDatabase& database, CsgMaterial& material, bool showAll);
    // What a slice of the check found: whether every entry is as it was, and the vertices it rewrote.
    struct Slice {
        bool same = true;
        std::size_t dirtyFirst = std::numeric_limits<std::size_t>::max();
        std::size_t dirtyEnd = 0;
        std::size_t rewrites = 0;
    };
    // Looked-at entries per thread of the check, and the most threads it takes.
    static constexpr int kSliceEntries = 20000;
    static constexpr int kMaxSlices = 8;
    Slice CheckSlice(const CztDatabase& database, const CsgMaterial::ListedEntity* listed, bool showAll,
                     int begin, int end, int step);
    // False when an entry changed group or the list changed under it.
    bool Check(CztDatabase& database, CsgMaterial& material, bool showAll, int first, int step);
    bool MakeBuffers();

    // The share group the buffers belong to: it outlives any one of its contexts.
    QPointer<QOpenGLContextGroup> m_group;
    QOpenGLFunctions* m_pGl = nullptr;
    std::uint32_t m_nVertexBuffer = 0;
    std::uint32_t m_nSparseBuffer = 0;
    bool m_bHasCloud = false;
    const CztDatabase* m_pDatabase = nullptr;
    const CsgMaterial* m_pMaterial = nullptr;
    std::uint64_t m_nElementsStamp = 0;
    bool m_bShowAll = false;
    int m_nStride = 0;
    std::vector<Entry> m_entries;
    std::vector<Vertex> m_vertices;
    // The plain points' list positions, by vertex.
    std::vector<std::int32_t> m_vertexPositions;
    std::size_t m_nSparseCount = 0;
    std::int32_t m_nLastSparseVertex = -1;
    bool m_bSparseUploaded = false;
    // Vertices rewritten since the last upload.
    std::size_t m_nDirtyFirst = 0;
    std::size_t m_nDirtyEnd = 0;
    std::vector<Member> m_selected;
    std::vector<Member> m_free;
    std::vector<Member> m_kindTwo;
    std::size_t m_nRebuilds = 0;
    std::size_t m_nRewrites = 0;
};
