// The locator pass's plain points from a vertex buffer, made once and rewritten only where the
// locators changed.
#include "render/dvLocatorCloud.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "scenegraph/sgLocator.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

namespace {

// With a buffer bound, the fixed-function pointer calls read their pointer argument as a byte
// offset into that buffer, so the offset has to be dressed up as a pointer.
const void* ByteOffset(std::size_t bytes) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

} // namespace

CdvLocatorCloud::~CdvLocatorCloud() { Release(); }

// Buffer names mean something only within one share group. They are deleted when a context of that
// group is current; otherwise they are just forgotten, since the same numbers could name other
// buffers elsewhere. The lists are cleared either way, and the object can be used again through
// Prepare.
void CdvLocatorCloud::Release() {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (m_nVertexBuffer != 0 && current != nullptr && m_group != nullptr &&
        current->shareGroup() == m_group) {
        const GLuint names[2] = {m_nVertexBuffer, m_nSparseBuffer};
        current->functions()->glDeleteBuffers(2, names);
    }
    m_group = nullptr;
    m_pGl = nullptr;
    m_nVertexBuffer = 0;
    m_nSparseBuffer = 0;
    m_bHasCloud = false;
    m_entries.clear();
    m_vertices.clear();
    m_vertexPositions.clear();
    m_selected.clear();
    m_free.clear();
    m_kindTwo.clear();
}

// On true, both buffer names and m_pGl are usable in the current context. Prepare calls this first
// because Rebuild and the uploads go through m_pGl without testing it.
bool CdvLocatorCloud::MakeBuffers() {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current == nullptr) {
        return false;
    }
    // Buffers of a share group that has gone, or that this context is not in, are no use here.
    if (m_nVertexBuffer != 0 && (m_group == nullptr || current->shareGroup() != m_group)) {
        Release();
    }
    if (m_nVertexBuffer != 0) {
        // The functions of this context: the one that made the buffers may have gone.
        m_pGl = current->functions();
        return true;
    }
    QOpenGLFunctions* gl = current->functions();
    if (!gl->hasOpenGLFeature(QOpenGLFunctions::Buffers)) {
        return false;
    }
    GLuint names[2] = {0, 0};
    gl->glGenBuffers(2, names);
    m_group = current->shareGroup();
    m_pGl = gl;
    m_nVertexBuffer = names[0];
    m_nSparseBuffer = names[1];
    // New buffers are empty, so clearing the flag makes Prepare rebuild instead of trusting
    // entries from earlier buffers.
    m_bHasCloud = false;
    return true;
}

// Rebuild stores the result and CheckSlice computes it again, so a changed selection, record state
// or display option shows up as a different group and leads to a rebuild.
CdvLocatorCloud::Group CdvLocatorCloud::Classify(const CsgLocator& locator, const CztLocator* record,
                                                 bool showAll) {
    const bool reconstructed = record != nullptr && (record->m_nKind == 1 || record->m_nKind == 3);
    // Tested before the selection, so a point hidden here stays hidden even when it is selected.
    if (reconstructed && !showAll) {
        return kNone;
    }
    if (locator.IsSelected()) {
        return kSelected;
    }
    if (!reconstructed) {
        return kFree;
    }
    if (record->m_nKind == 2) {
        return kKindTwo;
    }
    // CsgLocator::GetPositionOrOrigin of a locator with its record.
    return record->m_bHasPosition ? kPlain : kPlainUnpositioned;
}

// Positions are narrowed to float here, and CheckSlice compares the narrowed values, so a move too
// small to change the float causes no upload. Alpha is fixed at 255.
CdvLocatorCloud::Vertex CdvLocatorCloud::MakeVertex(const CsgLocator& locator) {
    const CztVect3<double>& p = locator.GetTransform().GetTranslation();
    const CsgColor3& c = locator.GetColor();
    return {{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)},
            {c.red, c.green, c.blue, 255}};
}

// Every list position gets an entry, including gone entities, other types and hidden locators.
// That keeps the entry index equal to the list position, which CheckSlice relies on.
void CdvLocatorCloud::Rebuild(CztDatabase& database, CsgMaterial& material, bool showAll) {
    const CztCollection<CsgMaterial::ListedEntity>& list = material.GetEntities();
    const int count = list.GetCount();
    m_entries.clear();
    m_entries.reserve(static_cast<std::size_t>(count));
    m_vertices.clear();
    m_vertexPositions.clear();
    m_selected.clear();
    m_free.clear();
    m_kindTwo.clear();
    for (int position = 0; position < count; ++position) {
        const CsgMaterial::ListedEntity& listed = list.At(position);
        Entry entry{listed.entity, listed.id, -1, nullptr, nullptr, -1, kNone};
        // A listed entity may have gone since the list was built.
        CztEntity* live = listed.entity != nullptr && database.GetEntity(listed.id) == listed.entity
                              ? listed.entity
                              : nullptr;
        if (auto* locator = dynamic_cast<CsgLocator*>(live)) {
            entry.locator = locator;
            entry.pointId = locator->GetPointId();
            entry.record = locator->GetPointRecord();
            entry.group = Classify(*locator, entry.record, showAll);
            switch (entry.group) {
            case kSelected:
                m_selected.push_back({position, locator});
                break;
            case kFree:
                m_free.push_back({position, locator});
                break;
            case kKindTwo:
                m_kindTwo.push_back({position, locator});
                break;
            case kPlain:
                // The index is taken before the push, so it names the vertex about to be added.
                // m_vertexPositions grows in step and maps the vertex back to its list position
                // for the sparse selection.
                entry.vertex = static_cast<std::int32_t>(m_vertices.size());
                m_vertices.push_back(MakeVertex(*locator));
                m_vertexPositions.push_back(position);
                break;
            case kNone:
            case kPlainUnpositioned:
                break;
            }
        }
        m_entries.push_back(entry);
    }
    m_pGl->glBindBuffer(GL_ARRAY_BUFFER, m_nVertexBuffer);
    m_pGl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(Vertex)),
                        m_vertices.data(), GL_STATIC_DRAW);
    m_pGl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The full upload covers any pending range, and the vertex numbers have changed, so the sparse
    // indices have to be made again.
    m_nDirtyFirst = 0;
    m_nDirtyEnd = 0;
    m_bSparseUploaded = false;
    m_bHasCloud = true;
    m_pDatabase = &database;
    m_pMaterial = &material;
    m_nElementsStamp = database.GetElementsStamp();
    m_bShowAll = showAll;
    ++m_nRebuilds;
}

// Runs on several threads at once, so it changes only the vertices of its own positions and
// reports everything else through the returned Slice. After an early return with same false,
// vertices already rewritten are replaced by the Rebuild that follows.
CdvLocatorCloud::Slice CdvLocatorCloud::CheckSlice(const CztDatabase& database,
                                                   const CsgMaterial::ListedEntity* listed, bool showAll,
                                                   int begin, int end, int step) {
    Slice slice;
    for (int position = begin; position < end; position += step) {
        const CsgMaterial::ListedEntity& now = listed[position];
        const Entry& entry = m_entries[static_cast<std::size_t>(position)];
        if (now.entity != entry.entity || now.id != entry.id) {
            slice.same = false;
            return slice;
        }
        // Whether the entry is a live locator changes only with the elements, which the stamp
        // covers, and so does the record of an unchanged point id.
        if (entry.locator == nullptr) {
            continue;
        }
        const CsgLocator& locator = *entry.locator;
        if (locator.GetPointId() != entry.pointId || locator.GetDatabase() != &database) {
            slice.same = false;
            return slice;
        }
        const Group group = Classify(locator, entry.record, showAll);
        if (group != entry.group) {
            slice.same = false;
            return slice;
        }
        // Only plain entries own a vertex; for the others entry.vertex is still -1 and must not be
        // used as an index.
        if (group != kPlain) {
            continue;
        }
        const Vertex vertex = MakeVertex(locator);
        const auto at = static_cast<std::size_t>(entry.vertex);
        Vertex& kept = m_vertices[at];
        if (!std::equal(std::begin(vertex.position), std::end(vertex.position), std::begin(kept.position)) ||
            !std::equal(std::begin(vertex.colour), std::end(vertex.colour), std::begin(kept.colour))) {
            kept = vertex;
            slice.dirtyFirst = std::min(slice.dirtyFirst, at);
            slice.dirtyEnd = std::max(slice.dirtyEnd, at + 1);
            ++slice.rewrites;
        }
    }
    return slice;
}

// Returns false when the entries no longer fit the list and a rebuild is needed. Changed positions
// and colours alone keep it true and only widen the dirty range.
bool CdvLocatorCloud::Check(CztDatabase& database, CsgMaterial& material, bool showAll, int first, int step) {
    const CztCollection<CsgMaterial::ListedEntity>& list = material.GetEntities();
    const int count = list.GetCount();
    if (static_cast<std::size_t>(count) != m_entries.size() || count == 0) {
        return count == 0 && m_entries.empty();
    }
    // The locators lie spread over the heap, each read on three or four cache lines, so the walk
    // waits on memory: slices on threads of their own keep more reads in flight. Each slice writes
    // only its own vertices.
    const int looked = (count - first + step - 1) / step;
    // The number looked at is rounded up: with 10 entries, first 1 and step 4 it is (10 - 1 + 3) /
    // 4 = 3, for positions 1, 5 and 9. Short lists get one slice and start no thread.
    const int slices = std::clamp(looked / kSliceEntries, 1, kMaxSlices);
    // Also rounded up so that no entry is left over: 10 looked at in 3 slices gives 4 each, and
    // the last slice finds only 2.
    const int perSlice = (looked + slices - 1) / slices;
    const CsgMaterial::ListedEntity* listed = &list.At(0);
    std::vector<Slice> results(static_cast<std::size_t>(slices));
    const auto run = [&](int k) {
        const int begin = first + k * perSlice * step;
        const int end = std::min(count, begin + perSlice * step);
        results[static_cast<std::size_t>(k)] = CheckSlice(database, listed, showAll, begin, end, step);
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(slices - 1));
    for (int k = 1; k < slices; ++k) {
        workers.emplace_back(run, k);
    }
    // The calling thread takes slice 0 itself. The joins must come before the results are read,
    // and before the locals that the workers refer to go away.
    run(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    bool same = true;
    for (const Slice& slice : results) {
        same = same && slice.same;
        if (slice.dirtyEnd > slice.dirtyFirst) {
            // An empty range cannot simply be merged: 0 to 0 joined with 5 to 8 would become 0 to
            // 8 and upload vertices that did not change.
            if (m_nDirtyEnd > m_nDirtyFirst) {
                m_nDirtyFirst = std::min(m_nDirtyFirst, slice.dirtyFirst);
                m_nDirtyEnd = std::max(m_nDirtyEnd, slice.dirtyEnd);
            } else {
                m_nDirtyFirst = slice.dirtyFirst;
                m_nDirtyEnd = slice.dirtyEnd;
            }
        }
        m_nRewrites += slice.rewrites;
    }
    return same;
}

bool CdvLocatorCloud::Prepare(CztDatabase& database, CsgMaterial& material, bool showAll, bool sparse,
                              int stride) {
    if (!MakeBuffers()) {
        return false;
    }
    // Has to hold before Check runs, because Check follows the locator pointers kept in the
    // entries, and those are only good while the elements stamp is unchanged.
    const bool sameCloud = m_bHasCloud && m_pDatabase == &database && m_pMaterial == &material &&
                           m_nElementsStamp == database.GetElementsStamp() && m_bShowAll == showAll;
    if (stride != m_nStride) {
        m_nStride = stride;
        m_bSparseUploaded = false;
    }
    // A sparse pass checks only positions 1, 1 + stride and so on, the same ones its index buffer
    // draws. Changes at other positions are picked up by the next full pass.
    if (!sameCloud || !Check(database, material, showAll, sparse ? 1 : 0, sparse ? stride : 1)) {
        Rebuild(database, material, showAll);
    }
    // One upload spans the first to the last changed vertex: changes at 3 and 7 give the range 3
    // to 8 and send five vertices, the unchanged ones between included.
    if (m_nDirtyEnd > m_nDirtyFirst) {
        m_pGl->glBindBuffer(GL_ARRAY_BUFFER, m_nVertexBuffer);
        m_pGl->glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(m_nDirtyFirst * sizeof(Vertex)),
                               static_cast<GLsizeiptr>((m_nDirtyEnd - m_nDirtyFirst) * sizeof(Vertex)),
                               &m_vertices[m_nDirtyFirst]);
        m_pGl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_nDirtyFirst = 0;
        m_nDirtyEnd = 0;
    }
    if (sparse && !m_bSparseUploaded) {
        std::vector<std::uint32_t> indices;
        for (std::size_t vertex = 0; vertex < m_vertexPositions.size(); ++vertex) {
            // Selects by list position, not by vertex number, since hidden and selected locators
            // take up positions without having a vertex. With a stride of 4, positions 1, 5 and 9
            // qualify.
            if (m_vertexPositions[vertex] % stride == 1) {
                indices.push_back(static_cast<std::uint32_t>(vertex));
            }
        }
        m_pGl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_nSparseBuffer);
        m_pGl->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                            static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                            GL_STATIC_DRAW);
        m_pGl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        m_nSparseCount = indices.size();
        m_nLastSparseVertex = indices.empty() ? -1 : static_cast<std::int32_t>(indices.back());
        m_bSparseUploaded = true;
    }
    return true;
}

// Needs a preceding Prepare with the same sparse setting in the current context, because the
// sparse index buffer is filled only when Prepare is asked for it.
void CdvLocatorCloud::DrawPlain(bool sparse) {
    const std::size_t count = sparse ? m_nSparseCount : m_vertices.size();
    // Also guards the colour lookup at the end, where an empty cloud or index list would have no
    // last vertex.
    if (!m_bHasCloud || count == 0) {
        return;
    }
    // Saves the caller's client array state, so the arrays enabled below do not leak into later
    // drawing.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    m_pGl->glBindBuffer(GL_ARRAY_BUFFER, m_nVertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), ByteOffset(offsetof(Vertex, position)));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), ByteOffset(offsetof(Vertex, colour)));
    if (sparse) {
        m_pGl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_nSparseBuffer);
        // The null pointer means offset 0 in the bound index buffer, so that buffer must stay
        // bound until after the call.
        glDrawElements(GL_POINTS, static_cast<GLsizei>(count), GL_UNSIGNED_INT, nullptr);
        m_pGl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    }
    m_pGl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    // After an array draw the current colour is undefined; the point-by-point road left the last.
    const Vertex& last = m_vertices[static_cast<std::size_t>(sparse ? m_nLastSparseVertex
                                                                    : static_cast<std::int32_t>(count) - 1)];
    glColor3ub(last.colour[0], last.colour[1], last.colour[2]);
}
