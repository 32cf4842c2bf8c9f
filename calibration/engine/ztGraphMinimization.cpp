#include "calibration/engine/ztGraphMinimization.h"

#include "calibration/engine/ztCalibEngine.h"
#include "calibration/engine/ztConstraintResiduals.h"
#include "calibration/minimiser/ztENodeResidualProj.h"
#include "calibration/minimiser/ztParallelFor.h"
#include "calibration/nodes/ztEVisitor.h"
#include "calibration/nodes/ztMapMap.h"
#include "foundation/ztHugePages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <map>
#include <span>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using CztEPointConstraint = CztENodeResidualConstraint<CztENode*>;
using CztEMotionControl = CztENodeResidualMotionControl<CztENode*>;

// One residual of the run as the callbacks need it, its casts and its columns worked out once.
struct ResidualEntry {
    CztENode* node = nullptr;
    CztEDataArrayInterface* data = nullptr;
    CztENodeResidualInterface* projection = nullptr;
    CztENodeResidualProj* pinhole = nullptr;
    CztEPointConstraint* constraint = nullptr;
    CztEMotionControl* motion = nullptr;
    // A planar projection residual: its point's statistics are kept in this entry of the engine's
    // map (map entries stay where they are).
    CztEPointStatistics* statistics = nullptr;
    int dimension = 0;
    // Evaluated from the flat arrays rather than through its node (a pinhole projection built
    // without a node has none): its index there.
    bool flat = false;
    int flatIndex = -1;
    // Projection residuals: (local index, column) of the free parameters, by column; in the run's
    // pool of columns.
    int columnsFirst = 0;
    int columnCount = 0;
    // Its first row in f and J.
    int row = 0;
};

// A pinhole residual evaluated from flat arrays, so that residuals run on threads: the graph is not
// thread-safe (lazy values, validity flags, cached casts). What does not move during a run
// (observation, weight, threshold) is copied once, cameras and points once per new parameter vector.
struct FlatProjection {
    int entry = 0;
    int camera = 0;
    int point = 0;
    // The first row of the residual in f and in J.
    int row = 0;
    CztVect2<double> observed;
    double weight[4]{};
    double huber = 0.0;
    // The unweighted error at the parameters read last.
    CztVect2<double> error;
};

struct FlatState {
    std::vector<CztENodeCamera*> cameraNodes;
    std::vector<CztEProjectionCamera> cameras;
    std::vector<CztENode*> pointNodes;
    std::vector<const CztEDataHolder<CztVect3<double>>*> pointHolders;
    // A point that is its three scalar leaves and nothing else is read from them, not computed: its
    // node then stays invalid during the run, and the writes of its leaves stop there instead of
    // walking every residual above it. Null where the point is computed.
    std::vector<std::array<const CztEDataHolder<double>*, 3>> pointLeaves;
    std::vector<CztVect3<double>> points;
    std::vector<FlatProjection> projections;
    // The parameter vector the cameras, points and errors were read at; empty before the first.
    std::vector<double> x;
};

// Below this many residuals a team of threads costs more than it saves.
constexpr int kParallelResiduals = 2048;
// Residuals per chunk handed to a thread.
constexpr int kResidualGrain = 1024;

// The process-wide state of the run in progress.
struct GraphRunState {
    bool active = false;
    CztEColumnTable shotColumns;
    CztEColumnTable pointColumns;
    std::vector<CztEDataArrayInterface*> parameters;
    std::vector<ResidualEntry> residuals;
    std::vector<std::pair<int, int>> columns;
    FlatState flat;
    // Per parameter its first column, and whether the last write changed it.
    std::vector<int> parameterOffsets;
    std::vector<char> parameterChanged;
    // Per parameter the plain scalar leaf it is, or null.
    std::vector<CztENodeLeaf<double>*> parameterLeaves;
    // The residuals that are computed through their nodes, by index; whether every residual is flat.
    std::vector<int> nodeResiduals;
    bool allFlat = false;
    // The points' statistics, each with its residuals (by index, in row order) from
    // statisticsResiduals[statisticsStart[i]] on: each point's sum is added up in row order whatever
    // the thread that does it.
    std::vector<CztEPointStatistics*> statisticsTargets;
    std::vector<int> statisticsStart;
    std::vector<int> statisticsResiduals;
    CztEPointStatisticsMap* statistics = nullptr;
    CztENodeCompositeMap* shots = nullptr;
    CztENodeCompositeMap* points = nullptr;
};

GraphRunState& State() {
    static GraphRunState state;
    return state;
}

std::span<const std::pair<int, int>> ColumnsOf(const ResidualEntry& entry) {
    return {State().columns.data() + entry.columnsFirst, static_cast<std::size_t>(entry.columnCount)};
}

// Whether invalidating the node would stop at its parents: each of them is invalid.
bool ParentsInvalid(const CztENode& node) {
    return std::none_of(node.GetParents().begin(), node.GetParents().end(),
                        [&node](const CztENode* parent) { return parent != &node && parent->IsValid(); });
}

// Only leaves whose value changes are written: writing invalidates everything above a leaf, and the
// Jacobian at a point the residuals were just computed at then reuses their values. A write also
// outdates the flat arrays, even to the x they were read at (a camera may have moved its leaves).
// The comparisons run on threads. An initialised plain leaf whose parents are all invalid already
// (the points read from their leaves are invalidated when the run is set up) takes its new value
// there too, since it changes no other node; the other writes, which walk the graph, run on this
// thread in parameter order.
void WriteParameters(const double* x) {
    GraphRunState& state = State();
    const int count = static_cast<int>(state.parameters.size());
    std::atomic<bool> written{false};
    ZtParallelFor(count, kResidualGrain, count >= kParallelResiduals, [&](int begin, int end, int) {
        double current[16];
        bool wrote = false;
        for (int i = begin; i < end; ++i) {
            CztEDataArrayInterface* data = state.parameters[static_cast<std::size_t>(i)];
            const int offset = state.parameterOffsets[static_cast<std::size_t>(i)];
            bool same = true;
            if (data != nullptr) {
                const int dimension = data->GetDimension();
                same = dimension <= 16;
                if (same) {
                    data->WriteToArray(current, 0);
                    same = std::equal(current, current + dimension, x + offset);
                }
            }
            CztENodeLeaf<double>* leaf = state.parameterLeaves[static_cast<std::size_t>(i)];
            if (!same && leaf != nullptr && leaf->IsInit() && ParentsInvalid(*leaf)) {
                leaf->ReadFromArray(x, offset);
                wrote = true;
                same = true;
            }
            state.parameterChanged[static_cast<std::size_t>(i)] = same ? 0 : 1;
        }
        if (wrote) {
            written.store(true, std::memory_order_relaxed);
        }
    });
    if (written.load(std::memory_order_relaxed)) {
        state.flat.x.clear();
    }
    for (int i = 0; i < count; ++i) {
        if (state.parameterChanged[static_cast<std::size_t>(i)] != 0) {
            state.parameters[static_cast<std::size_t>(i)]->ReadFromArray(
                x, state.parameterOffsets[static_cast<std::size_t>(i)]);
            state.flat.x.clear();
        }
    }
}

// Brings the flat cameras, points and errors to x, which the graph's leaves already hold.
void RefreshFlat(const double* x, int n) {
    FlatState& flat = State().flat;
    if (flat.projections.empty() ||
        (static_cast<int>(flat.x.size()) == n && std::equal(flat.x.begin(), flat.x.end(), x))) {
        return;
    }
    // Each camera and computed point is computed once through the graph, on this thread; the points
    // that are their leaves are only read, on threads.
    for (std::size_t i = 0; i < flat.cameraNodes.size(); ++i) {
        flat.cameraNodes[i]->Compute();
        ZtReadProjectionCamera(*flat.cameraNodes[i], flat.cameras[i], true);
    }
    for (std::size_t i = 0; i < flat.pointNodes.size(); ++i) {
        if (flat.pointLeaves[i][0] == nullptr) {
            flat.pointNodes[i]->Compute();
            flat.points[i] = flat.pointHolders[i]->GetValue();
        }
    }
    const int pointCount = static_cast<int>(flat.pointNodes.size());
    ZtParallelFor(pointCount, kResidualGrain, pointCount >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            if (const auto& leaves = flat.pointLeaves[static_cast<std::size_t>(i)]; leaves[0] != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    flat.points[static_cast<std::size_t>(i)][k] =
                        leaves[static_cast<std::size_t>(k)]->GetValue();
                }
            }
        }
    });
    const int count = static_cast<int>(flat.projections.size());
    ZtParallelFor(count, kResidualGrain, count >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            FlatProjection& p = flat.projections[static_cast<std::size_t>(i)];
            p.error = ZtPinholeProjectionError(flat.cameras[static_cast<std::size_t>(p.camera)].record,
                                               p.observed, flat.points[static_cast<std::size_t>(p.point)]);
        }
    });
    flat.x.assign(x, x + n);
}

// The two rows of 16 derivatives of a flat residual at the parameters read last.
void FlatDerivatives(const FlatProjection& p, double* derivatives) {
    const FlatState& flat = State().flat;
    ZtPinholeDerivatives(flat.cameras[static_cast<std::size_t>(p.camera)], p.observed,
                         flat.points[static_cast<std::size_t>(p.point)], p.error, p.weight, p.huber,
                         derivatives);
}

// The values of the flat residuals in f.
void FlatResiduals(int m, double* f) {
    FlatState& flat = State().flat;
    const int count = static_cast<int>(flat.projections.size());
    ZtParallelFor(count, kResidualGrain, count >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const FlatProjection& p = flat.projections[static_cast<std::size_t>(i)];
            if (p.row + 2 <= m) {
                const CztVect2<double> value = ZtWeightedScaledError(p.error, p.weight, p.huber);
                f[p.row] = value.x;
                f[p.row + 1] = value.y;
            }
        }
    });
}

// The values of the flat residuals' rows of J, whose pattern is laid down (base the index base).
void FlatJacobian(int m, CztSparseMatrix& j) {
    FlatState& flat = State().flat;
    const std::vector<ResidualEntry>& residuals = State().residuals;
    const int* rowPointers = j.RowPointers();
    const int base = rowPointers[0];
    const int nnz = j.Nnz();
    double* values = j.Values();
    const int count = static_cast<int>(flat.projections.size());
    ZtParallelFor(count, kResidualGrain, count >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const FlatProjection& p = flat.projections[static_cast<std::size_t>(i)];
            double derivatives[32] = {};
            FlatDerivatives(p, derivatives);
            const std::span<const std::pair<int, int>> columns =
                ColumnsOf(residuals[static_cast<std::size_t>(p.entry)]);
            for (int r = 0; r < 2 && p.row + r < m; ++r) {
                int at = rowPointers[p.row + r] - base;
                for (const auto& [k, c] : columns) {
                    if (at < nnz) {
                        values[at] = derivatives[16 * r + k];
                    }
                    ++at;
                }
            }
        }
    });
}

// The column indices of the flat residuals' rows, whose row pointers are laid down (0-based).
void FlatColumns(int m, CztSparseMatrix& j) {
    const FlatState& flat = State().flat;
    const std::vector<ResidualEntry>& residuals = State().residuals;
    const int* rowPointers = j.RowPointers();
    int* columnIndices = j.ColumnIndices();
    const int nnz = j.Nnz();
    const int count = static_cast<int>(flat.projections.size());
    ZtParallelFor(count, kResidualGrain, count >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const FlatProjection& p = flat.projections[static_cast<std::size_t>(i)];
            const std::span<const std::pair<int, int>> columns =
                ColumnsOf(residuals[static_cast<std::size_t>(p.entry)]);
            for (int r = 0; r < 2 && p.row + r < m; ++r) {
                int at = rowPointers[p.row + r];
                for (const auto& [k, c] : columns) {
                    if (at < nnz) {
                        columnIndices[at] = c;
                    }
                    ++at;
                }
            }
        }
    });
}

// The three scalar leaves of a point that is nothing more (a vector node of exactly its kind, plain
// leaves, the identity modifier); nulls otherwise.
std::array<const CztEDataHolder<double>*, 3> PlainLeaves(const CztENode* point) {
    using Point = CztENode_s<CztVect3<double>>;
    std::array<const CztEDataHolder<double>*, 3> leaves{};
    if (point == nullptr || typeid(*point) != typeid(Point)) {
        return leaves;
    }
    const auto* vector = static_cast<const Point*>(point);
    if (vector->GetSonCount() != 4 || vector->GetSon(3) != GetDefaultModifier<CztVect3<double>>()) {
        return leaves;
    }
    std::array<const CztEDataHolder<double>*, 3> found{};
    for (int k = 0; k < 3; ++k) {
        const CztENode* son = vector->GetSon(k);
        if (son == nullptr || typeid(*son) != typeid(CztENodeLeaf<double>)) {
            return leaves;
        }
        found[static_cast<std::size_t>(k)] = static_cast<const CztENodeLeaf<double>*>(son);
    }
    return found;
}

// One residual of the set-up in the order of its rows: a node, or a pinhole projection that the
// builder handed over without one.
struct PreparedResidual {
    CztENode* node = nullptr;
    CztNodeShot* shot = nullptr;
    CztENode* point = nullptr;
    CztVect2<double> observed;
    int shotId = 0;
    int pointId = 0;
};

// Collects the builder's residuals in order; the nodes also go to the minimiser's list.
class ResidualSink {
public:
    ResidualSink(std::vector<PreparedResidual>* prepared, std::list<CztENode*>* nodes)
        : m_pPrepared(prepared), m_pNodes(nodes) {}
    void operator()(int, int, CztENode* node) {
        m_pPrepared->push_back({node, nullptr, nullptr, {}, 0, 0});
        m_pNodes->push_back(node);
    }
    void Flat(int pointId, int shotId, CztNodeShot* shot, CztENode* point, const CztVect2<double>& observed) {
        m_pPrepared->push_back({nullptr, shot, point, observed, shotId, pointId});
    }
    // Room for count flat projections at the end; the index of the first. FlatAt fills them, from
    // any thread, each place once.
    std::size_t ExtendFlat(std::size_t count) {
        const std::size_t first = m_pPrepared->size();
        m_pPrepared->resize(first + count);
        return first;
    }
    void FlatAt(std::size_t index, int pointId, int shotId, CztNodeShot* shot, CztENode* point,
                const CztVect2<double>& observed) {
        (*m_pPrepared)[index] = {nullptr, shot, point, observed, shotId, pointId};
    }

private:
    std::vector<PreparedResidual>* m_pPrepared;
    std::list<CztENode*>* m_pNodes;
};

// The weight of an observation's covariance, as its residual node would apply it: a 2 x 2 matrix,
// the identity for a missing covariance or one of another size.
void CovarianceWeight(const CztECovarianceMap* covariances, int shotId, int pointId, double weight[4]) {
    CztECovariance* covariance = nullptr;
    if (covariances != nullptr && covariances->Find(shotId, pointId, covariance)) {
        if (const auto* c = dynamic_cast<const CztECovarianceT<CztMatrix22>*>(covariance)) {
            std::copy_n(c->GetMatrix().m, 4, weight);
            return;
        }
    }
    weight[0] = 1.0;
    weight[1] = 0.0;
    weight[2] = 0.0;
    weight[3] = 1.0;
}

// Which residuals go to the flat arrays, with what they keep for the run: every projection built
// without a node, and the pinhole nodes taken from the residual table. This thread computes the
// nodes' residuals through the graph; the cameras and points are numbered in the order the residuals
// meet them, each fixed run of residuals finding its own on a thread and the runs joined here in
// order, and the records are written on threads.
void BuildFlat(const std::vector<PreparedResidual>& prepared, const CztECovarianceMap* covariances,
               double huber) {
    GraphRunState& state = State();
    FlatState& flat = state.flat;
    flat = FlatState{};
    const int residualCount = static_cast<int>(state.residuals.size());
    // What the pinhole nodes give, read through the graph on this thread; per residual its place
    // there, -1 for a residual without a node.
    struct FromNode {
        FlatProjection p;
        CztENodeCamera* camera;
        CztENode* point;
    };
    std::vector<FromNode> fromNodes;
    std::vector<int> fromNodeOf;
    for (int i = 0; i < residualCount; ++i) {
        const ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
        CztENodeResidualProj* pinhole = entry.pinhole;
        if (entry.node == nullptr || pinhole == nullptr || entry.projection == nullptr ||
            entry.dimension != 2) {
            continue;
        }
        for (int son : {1, 3}) {
            if (CztENode* node = pinhole->GetSon(son)) {
                node->Compute();
            }
        }
        const CztVect2<double>* observed = pinhole->GetObservedValue();
        if (observed == nullptr) {
            continue;
        }
        FromNode from{{}, pinhole->GetCameraSon(), pinhole->GetSon(2)};
        from.p.observed = *observed;
        pinhole->GetWeight(from.p.weight);
        from.p.huber = pinhole->GetHuberThreshold();
        if (fromNodeOf.empty()) {
            fromNodeOf.assign(state.residuals.size(), -1);
        }
        fromNodeOf[static_cast<std::size_t>(i)] = static_cast<int>(fromNodes.size());
        fromNodes.push_back(from);
    }

    // Per run: the cameras and points met first in it, in that order (a point without a vector of
    // values marked by a null holder), and per residual its camera and point there (-1: not flat);
    // its rows and how many of its residuals are placed.
    constexpr int kRunResiduals = 4096;
    const int runs = (residualCount + kRunResiduals - 1) / kRunResiduals;
    struct PointFound {
        CztENode* node;
        const CztEDataHolder<CztVect3<double>>* holder;
        std::array<const CztEDataHolder<double>*, 3> leaves;
    };
    struct Run {
        std::vector<CztENodeCamera*> cameras;
        std::vector<PointFound> points;
        std::vector<std::pair<int, int>> local;
        int rows = 0;
        int placed = 0;
    };
    std::vector<Run> found(static_cast<std::size_t>(runs));
    ZtParallelFor(runs, 1, residualCount >= kParallelResiduals, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            Run& run = found[static_cast<std::size_t>(r)];
            CztENodeIndex cameraIndex;
            CztENodeIndex pointIndex;
            // The residuals of one point follow each other: the last point found is tried first.
            const CztENode* lastPoint = nullptr;
            int lastPointIndex = -1;
            const int first = r * kRunResiduals;
            const int last = std::min(residualCount, first + kRunResiduals);
            run.local.assign(static_cast<std::size_t>(last - first), {-1, -1});
            for (int i = first; i < last; ++i) {
                const ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
                run.rows += entry.dimension;
                CztENodeCamera* camera = nullptr;
                CztENode* point = nullptr;
                if (entry.node == nullptr) {
                    camera = prepared[static_cast<std::size_t>(i)].shot;
                    point = prepared[static_cast<std::size_t>(i)].point;
                } else if (!fromNodeOf.empty() && fromNodeOf[static_cast<std::size_t>(i)] >= 0) {
                    const FromNode& from =
                        fromNodes[static_cast<std::size_t>(fromNodeOf[static_cast<std::size_t>(i)])];
                    camera = from.camera;
                    point = from.point;
                }
                if (camera == nullptr || point == nullptr) {
                    continue;
                }
                // A camera is numbered where first met, even by a residual whose point is then left out.
                const auto [cameraAt, newCamera] =
                    cameraIndex.Emplace(camera, static_cast<int>(run.cameras.size()));
                if (newCamera) {
                    run.cameras.push_back(camera);
                }
                if (point != lastPoint) {
                    const auto [index, added] =
                        pointIndex.Emplace(point, static_cast<int>(run.points.size()));
                    if (added) {
                        const auto* holder = dynamic_cast<const CztEDataHolder<CztVect3<double>>*>(point);
                        run.points.push_back(
                            {point, holder,
                             holder != nullptr ? PlainLeaves(point) : decltype(PointFound::leaves){}});
                    }
                    lastPoint = point;
                    lastPointIndex = index;
                }
                if (run.points[static_cast<std::size_t>(lastPointIndex)].holder == nullptr) {
                    continue;
                }
                run.local[static_cast<std::size_t>(i - first)] = {cameraAt, lastPointIndex};
                ++run.placed;
            }
        }
    });

    // The runs joined in order: each one's cameras and points numbered where first met.
    CztENodeIndex cameraIndex;
    CztENodeIndex pointIndex;
    std::vector<std::vector<int>> cameraOf(static_cast<std::size_t>(runs));
    std::vector<std::vector<int>> pointOf(static_cast<std::size_t>(runs));
    std::vector<int> firstRow(static_cast<std::size_t>(runs) + 1, 0);
    std::vector<int> firstPlaced(static_cast<std::size_t>(runs) + 1, 0);
    for (int r = 0; r < runs; ++r) {
        const Run& run = found[static_cast<std::size_t>(r)];
        for (CztENodeCamera* camera : run.cameras) {
            const auto [index, added] =
                cameraIndex.Emplace(camera, static_cast<int>(flat.cameraNodes.size()));
            if (added) {
                flat.cameraNodes.push_back(camera);
            }
            cameraOf[static_cast<std::size_t>(r)].push_back(index);
        }
        for (const PointFound& point : run.points) {
            int index = -1;
            if (point.holder != nullptr) {
                bool added = false;
                std::tie(index, added) =
                    pointIndex.Emplace(point.node, static_cast<int>(flat.pointNodes.size()));
                if (added) {
                    flat.pointNodes.push_back(point.node);
                    flat.pointHolders.push_back(point.holder);
                    flat.pointLeaves.push_back(point.leaves);
                }
            }
            pointOf[static_cast<std::size_t>(r)].push_back(index);
        }
        firstRow[static_cast<std::size_t>(r) + 1] = firstRow[static_cast<std::size_t>(r)] + run.rows;
        firstPlaced[static_cast<std::size_t>(r) + 1] = firstPlaced[static_cast<std::size_t>(r)] + run.placed;
    }
    // The points read from their leaves are not computed during the run (Release computes them):
    // invalid from the start, they let their leaves be written on threads (WriteParameters).
    for (std::size_t i = 0; i < flat.pointNodes.size(); ++i) {
        if (flat.pointLeaves[i][0] != nullptr) {
            flat.pointNodes[i]->Invalidate();
        }
    }
    flat.cameras.resize(flat.cameraNodes.size());
    flat.points.resize(flat.pointNodes.size());
    // Huge pages asked for before the records are first written: a large scene's take megabytes.
    const auto placedCount = static_cast<std::size_t>(firstPlaced.back());
    flat.projections.reserve(placedCount);
    ZtAdviseHugePages(flat.projections.data(), flat.projections.capacity() * sizeof(FlatProjection));
    flat.projections.resize(placedCount);
    ZtParallelFor(runs, 1, residualCount >= kParallelResiduals, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            const Run& run = found[static_cast<std::size_t>(r)];
            int row = firstRow[static_cast<std::size_t>(r)];
            int k = firstPlaced[static_cast<std::size_t>(r)];
            const int first = r * kRunResiduals;
            for (int i = first; i < first + static_cast<int>(run.local.size()); ++i) {
                ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
                const int entryRow = row;
                row += entry.dimension;
                const auto [camera, point] = run.local[static_cast<std::size_t>(i - first)];
                if (camera < 0) {
                    continue;
                }
                FlatProjection p;
                if (entry.node != nullptr) {
                    p = fromNodes[static_cast<std::size_t>(fromNodeOf[static_cast<std::size_t>(i)])].p;
                } else {
                    const PreparedResidual& q = prepared[static_cast<std::size_t>(i)];
                    p.observed = q.observed;
                    CovarianceWeight(covariances, q.shotId, q.pointId, p.weight);
                    p.huber = huber;
                }
                p.entry = i;
                p.row = entryRow;
                p.camera = cameraOf[static_cast<std::size_t>(r)][static_cast<std::size_t>(camera)];
                p.point = pointOf[static_cast<std::size_t>(r)][static_cast<std::size_t>(point)];
                entry.flat = true;
                entry.flatIndex = k;
                flat.projections[static_cast<std::size_t>(k++)] = p;
            }
        }
    });
}

// The residuals' rows, those computed through their nodes, and the residuals of each point's
// statistics.
void IndexResiduals() {
    GraphRunState& state = State();
    state.nodeResiduals.clear();
    state.statisticsTargets.clear();
    state.allFlat = true;
    std::unordered_map<const CztEPointStatistics*, int> target;
    std::vector<int> targetOf(state.residuals.size(), -1);
    std::vector<int> counts;
    const CztEPointStatistics* last = nullptr;
    int lastTarget = -1;
    int row = 0;
    for (std::size_t i = 0; i < state.residuals.size(); ++i) {
        ResidualEntry& entry = state.residuals[i];
        entry.row = row;
        row += entry.dimension;
        if (!entry.flat && entry.node != nullptr) {
            state.nodeResiduals.push_back(static_cast<int>(i));
        }
        state.allFlat = state.allFlat && entry.flat;
        if (entry.statistics == nullptr) {
            continue;
        }
        if (entry.statistics != last) {
            auto [it, added] =
                target.emplace(entry.statistics, static_cast<int>(state.statisticsTargets.size()));
            if (added) {
                state.statisticsTargets.push_back(entry.statistics);
                counts.push_back(0);
            }
            last = entry.statistics;
            lastTarget = it->second;
        }
        targetOf[i] = lastTarget;
        ++counts[static_cast<std::size_t>(lastTarget)];
    }
    state.statisticsStart.assign(counts.size() + 1, 0);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        state.statisticsStart[t + 1] = state.statisticsStart[t] + counts[t];
    }
    state.statisticsResiduals.assign(static_cast<std::size_t>(state.statisticsStart.back()), 0);
    std::vector<int> next(state.statisticsStart.begin(), state.statisticsStart.end() - 1);
    for (std::size_t i = 0; i < targetOf.size(); ++i) {
        if (targetOf[i] >= 0) {
            state.statisticsResiduals[static_cast<std::size_t>(
                next[static_cast<std::size_t>(targetOf[i])]++)] = static_cast<int>(i);
        }
    }
}

bool Stopped() {
    const CztEMinimizer* current = CztEMinimizer::GetCurrent();
    return current != nullptr && current->IsStopRequested();
}

const CztEColumnEntries* ColumnsOf(const CztEColumnTable& table, const CztENode* node) {
    auto it = table.find(node);
    return it != table.end() ? &it->second : nullptr;
}

bool UsableNode(CztENodeCompositeMap* map, int id) {
    const CztENode* node = map != nullptr ? map->GetSon(id) : nullptr;
    return node != nullptr && node->IsInit();
}

// The entries of one row of a relation residual, summed per column and in column order.
using RowEntries = std::map<int, double>;

// Row entries of a usable constraint or motion-control residual; false when it is not usable.
bool ConstraintRow(const ResidualEntry& entry, bool withValues, RowEntries& row) {
    GraphRunState& state = State();
    if (entry.motion != nullptr) {
        if (!entry.motion->IsUsable(nullptr)) {
            return false;
        }
        const std::vector<int>& ids = entry.motion->GetIds();
        std::vector<double> derivatives(16 * ids.size(), 0.0);
        if (withValues) {
            entry.motion->Derivatives(derivatives.data());
        }
        for (std::size_t j = 0; j < ids.size(); ++j) {
            if (!UsableNode(state.shots, ids[j])) {
                continue;
            }
            const CztEColumnEntries* columns = ColumnsOf(state.shotColumns, state.shots->GetSon(ids[j]));
            if (columns == nullptr) {
                continue;
            }
            for (int k = 0; k < 13; ++k) {
                if ((*columns)[k] >= 0) {
                    row[(*columns)[k]] += derivatives[16 * j + k];
                }
            }
        }
        return true;
    }
    if (!entry.constraint->IsUsable(nullptr)) {
        return false;
    }
    const std::vector<int>& ids = entry.constraint->GetIds();
    std::vector<double> derivatives(3 * ids.size(), 0.0);
    if (withValues) {
        entry.constraint->Derivatives(derivatives.data());
    }
    for (std::size_t j = 0; j < ids.size(); ++j) {
        if (!UsableNode(state.points, ids[j])) {
            continue;
        }
        const CztEColumnEntries* columns = ColumnsOf(state.pointColumns, state.points->GetSon(ids[j]));
        const int c0 = columns != nullptr ? (*columns)[13] : -1;
        if (c0 < 0) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            row[c0 + i] += derivatives[3 * j + i];
        }
    }
    return true;
}

// Appends the leaves a collector takes from a node; returns how many.
int CollectFrom(CztEVisitor& collector, std::vector<CztENode*>& leaves, CztENode* node) {
    const std::size_t before = leaves.size();
    if (node != nullptr) {
        collector.Visit(node);
    }
    return static_cast<int>(leaves.size() - before);
}

// Nodes per task of the walks below, and the fewest worth a team.
constexpr int kWalkGrain = 512;
constexpr int kParallelWalks = 2048;

// The leaves a collector of the kind (shared-only or own) takes from each node in turn, appended to
// leaves; per node how many. The walks only read the graph: they run on threads, each task with a
// visitor of its own, and a leaf already in taken (walked before, or by an earlier task) is then
// dropped, so that the result is that of one visitor walking the nodes in order.
std::vector<int> CollectEach(const std::vector<CztENode*>& nodes, bool sharedOnly, CztENodeSet& taken,
                             std::vector<CztENode*>& leaves) {
    const int count = static_cast<int>(nodes.size());
    const int tasks = (count + kWalkGrain - 1) / kWalkGrain;
    std::vector<std::vector<CztENode*>> found(static_cast<std::size_t>(tasks));
    std::vector<int> ends(nodes.size(), 0);
    ZtParallelFor(tasks, 1, count >= kParallelWalks, [&](int begin, int end, int) {
        for (int task = begin; task < end; ++task) {
            std::vector<CztENode*>& list = found[static_cast<std::size_t>(task)];
            CztESharedMiniParamCollector collector(list, sharedOnly);
            for (int i = task * kWalkGrain; i < std::min(count, (task + 1) * kWalkGrain); ++i) {
                if (CztENode* node = nodes[static_cast<std::size_t>(i)]) {
                    collector.Visit(node);
                }
                ends[static_cast<std::size_t>(i)] = static_cast<int>(list.size());
            }
        }
    });
    std::vector<int> counts(nodes.size(), 0);
    for (int task = 0; task < tasks; ++task) {
        const std::vector<CztENode*>& list = found[static_cast<std::size_t>(task)];
        int at = 0;
        for (int i = task * kWalkGrain; i < std::min(count, (task + 1) * kWalkGrain); ++i) {
            for (; at < ends[static_cast<std::size_t>(i)]; ++at) {
                if (taken.Insert(list[static_cast<std::size_t>(at)])) {
                    leaves.push_back(list[static_cast<std::size_t>(at)]);
                    ++counts[static_cast<std::size_t>(i)];
                }
            }
        }
    }
    return counts;
}

// The columns of the leaves of a node from entry first on, -1 where not free.
CztEColumnEntries ColumnEntries(CztENode* node, int first, const CztENodeIndex& columnOfLeaf) {
    std::vector<CztENode*> leaves;
    CztEEditableParamCollector collector(leaves);
    collector.Visit(node);
    CztEColumnEntries entries;
    entries.fill(-1);
    for (std::size_t k = 0; k < leaves.size() && first + static_cast<int>(k) < 16; ++k) {
        entries[first + k] = columnOfLeaf.Find(leaves[k]);
    }
    return entries;
}

// The column table of the nodes of the ids (those present), their walks on threads.
void FillColumns(CztEColumnTable& table, CztENodeCompositeMap* map, const std::set<int>& ids, int first,
                 const CztENodeIndex& columnOfLeaf) {
    if (map == nullptr) {
        return;
    }
    const std::vector<int> keys(ids.begin(), ids.end());
    const int count = static_cast<int>(keys.size());
    std::vector<CztENode*> nodes(keys.size(), nullptr);
    std::vector<CztEColumnEntries> entries(keys.size());
    ZtParallelFor(count, kWalkGrain, count >= kParallelWalks, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            CztENode* node = map->GetSon(keys[static_cast<std::size_t>(i)]);
            nodes[static_cast<std::size_t>(i)] = node;
            if (node != nullptr) {
                entries[static_cast<std::size_t>(i)] = ColumnEntries(node, first, columnOfLeaf);
            }
        }
    });
    table.reserve(table.size() + keys.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i] != nullptr) {
            table[nodes[i]] = entries[i];
        }
    }
}

// The nodes of the ids in their order, null where absent; looked up on threads.
template <typename Ids>
std::vector<CztENode*> NodesOf(CztENodeCompositeMap* map, const Ids& ids) {
    const std::vector<int> keys(ids.begin(), ids.end());
    std::vector<CztENode*> nodes(keys.size(), nullptr);
    const int count = static_cast<int>(keys.size());
    if (map != nullptr) {
        ZtParallelFor(count, kWalkGrain, count >= kParallelWalks, [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) {
                nodes[static_cast<std::size_t>(i)] = map->GetSon(keys[static_cast<std::size_t>(i)]);
            }
        });
    }
    return nodes;
}

} // namespace

const CztEColumnTable& ZtGraphShotColumnTable() { return State().shotColumns; }
const CztEColumnTable& ZtGraphPointColumnTable() { return State().pointColumns; }

void ZtGraphResidualsCallback(int m, int n, const double* x, double* f) {
    const CztEMinimizer* current = CztEMinimizer::GetCurrent();
    if (current != nullptr && current->IsStopRequested()) {
        // Answer from the snapshot, kept away from it by how far x moved since.
        const std::vector<double>& saved = current->GetSavedResiduals();
        const std::vector<double>& savedX = current->GetSavedParameters();
        for (int i = 0; i < m; ++i) {
            f[i] = i < static_cast<int>(saved.size()) ? saved[i] : 0.0;
        }
        for (int i = 0; i < n && i < m && i < static_cast<int>(savedX.size()); ++i) {
            f[i] += x[i] - savedX[i];
        }
        return;
    }
    GraphRunState& state = State();
    WriteParameters(x);
    RefreshFlat(x, n);
    FlatResiduals(m, f);
    for (const int index : state.nodeResiduals) {
        ResidualEntry& entry = state.residuals[static_cast<std::size_t>(index)];
        entry.node->Compute();
        if (entry.data != nullptr && entry.row + entry.dimension <= m) {
            entry.data->WriteToArray(f, entry.row);
        }
    }
    // Every point met in this call starts again from zero.
    const int targets = static_cast<int>(state.statisticsTargets.size());
    ZtParallelFor(targets, kResidualGrain / 8, targets >= kParallelResiduals / 8,
                  [&](int begin, int end, int) {
                      for (int t = begin; t < end; ++t) {
                          CztEPointStatistics statistics;
                          for (int k = state.statisticsStart[static_cast<std::size_t>(t)];
                               k < state.statisticsStart[static_cast<std::size_t>(t) + 1]; ++k) {
                              const ResidualEntry& entry = state.residuals[static_cast<std::size_t>(
                                  state.statisticsResiduals[static_cast<std::size_t>(k)])];
                              if (entry.row + entry.dimension <= m) {
                                  double squares = 0.0;
                                  for (int i = 0; i < entry.dimension; ++i) {
                                      squares += f[entry.row + i] * f[entry.row + i];
                                  }
                                  ++statistics.count;
                                  statistics.sum += std::sqrt(squares);
                              }
                          }
                          *state.statisticsTargets[static_cast<std::size_t>(t)] = statistics;
                      }
                  });
}

int ZtGraphSparseJacobianCallback(int m, int n, const CztDenseVector& x, CztSparseMatrix* j,
                                  bool writeStructure, bool countOnly) {
    if (Stopped()) {
        return 0;
    }
    GraphRunState& state = State();
    const bool fill = !countOnly && j != nullptr;
    // The flat residuals fill their rows on threads, once their pattern is laid down.
    const bool flat = fill && !state.flat.projections.empty();
    if (fill) {
        WriteParameters(x.Data());
    }
    if (flat && !writeStructure) {
        RefreshFlat(x.Data(), n);
        FlatJacobian(m, *j);
        if (state.allFlat) {
            return 0;
        }
    }
    double* values = fill ? j->Values() : nullptr;
    int* columnIndices = fill && writeStructure ? j->ColumnIndices() : nullptr;
    int* rowPointers = fill && writeStructure ? j->RowPointers() : nullptr;
    // Never past the entries the matrix was allocated with.
    const int capacity = fill ? j->Nnz() : 0;
    int at = 0;
    int row = 0;
    double derivatives[48];
    for (ResidualEntry& entry : state.residuals) {
        if (flat && entry.flat && !writeStructure) {
            row = std::min(row + 2, m);
            at = j->RowPointers()[row] - j->RowPointers()[0];
            continue;
        }
        if (entry.flat && columnIndices != nullptr && row + 2 <= m) {
            // Its columns are written on threads below.
            rowPointers[row] = at;
            at += entry.columnCount;
            rowPointers[row + 1] = at;
            at += entry.columnCount;
            row += 2;
            continue;
        }
        if (entry.projection != nullptr || entry.flat) {
            const int d = std::min(entry.dimension, 3);
            if (fill && !entry.flat) {
                std::fill(derivatives, derivatives + 48, 0.0);
                entry.projection->Evaluate(derivatives);
            }
            // Counting, or laying down row pointers alone, needs only the number of entries.
            const bool entries = (values != nullptr && !entry.flat) || columnIndices != nullptr;
            for (int r = 0; r < d && row < m; ++r, ++row) {
                if (rowPointers != nullptr) {
                    rowPointers[row] = at;
                }
                if (!entries) {
                    at += entry.columnCount;
                    continue;
                }
                for (const auto& [k, c] : ColumnsOf(entry)) {
                    if (values != nullptr && at < capacity && !entry.flat) {
                        values[at] = derivatives[16 * r + k];
                    }
                    if (columnIndices != nullptr && at < capacity) {
                        columnIndices[at] = c;
                    }
                    ++at;
                }
            }
            continue;
        }
        if (entry.constraint != nullptr || entry.motion != nullptr) {
            if (row >= m) {
                break;
            }
            if (rowPointers != nullptr) {
                rowPointers[row] = at;
            }
            RowEntries rowEntries;
            ConstraintRow(entry, fill, rowEntries);
            if (fill && !writeStructure) {
                // A relation may turn usable or unusable after the pattern was laid down: its values
                // go into the row's stored entries, whose count stays what it was.
                const int* storedRows = j->RowPointers();
                const int* storedColumns = j->ColumnIndices();
                const int base = storedRows[0];
                for (int k = storedRows[row] - base; k < storedRows[row + 1] - base && k < j->Nnz(); ++k) {
                    auto it = rowEntries.find(storedColumns[k] - base);
                    values[k] = it != rowEntries.end() ? it->second : 0.0;
                }
                at = storedRows[row + 1] - base;
                ++row;
                continue;
            }
            for (const auto& [c, v] : rowEntries) {
                if (values != nullptr && at < capacity) {
                    values[at] = v;
                }
                if (columnIndices != nullptr && at < capacity) {
                    columnIndices[at] = c;
                }
                ++at;
            }
            ++row;
            continue;
        }
        // Any other residual contributes empty rows, keeping the rows aligned with the values.
        for (int r = 0; r < entry.dimension && row < m; ++r, ++row) {
            if (rowPointers != nullptr) {
                rowPointers[row] = at;
            }
        }
    }
    if (rowPointers != nullptr) {
        for (; row <= m; ++row) {
            rowPointers[row] = at;
        }
    }
    if (columnIndices != nullptr) {
        FlatColumns(m, *j);
    }
    if (flat && writeStructure) {
        RefreshFlat(x.Data(), n);
        FlatJacobian(m, *j);
    }
    return countOnly ? at : 0;
}

void ZtGraphDenseJacobianCallback(int m, int n, const double* x, double* jacobian) {
    std::fill(jacobian, jacobian + static_cast<std::size_t>(m) * static_cast<std::size_t>(n), 0.0);
    if (Stopped()) {
        return;
    }
    GraphRunState& state = State();
    WriteParameters(x);
    RefreshFlat(x, n);
    auto put = [&](int r, int c, double v) {
        if (r < m && c >= 0 && c < n) {
            jacobian[static_cast<std::size_t>(c) * m + r] += v;
        }
    };
    int row = 0;
    double derivatives[48];
    for (ResidualEntry& entry : state.residuals) {
        if (entry.projection != nullptr || entry.flat) {
            const int d = std::min(entry.dimension, 3);
            std::fill(derivatives, derivatives + 48, 0.0);
            if (entry.flat) {
                FlatDerivatives(state.flat.projections[static_cast<std::size_t>(entry.flatIndex)],
                                derivatives);
            } else {
                entry.projection->Evaluate(derivatives);
            }
            for (int r = 0; r < d; ++r) {
                for (const auto& [k, c] : ColumnsOf(entry)) {
                    put(row + r, c, derivatives[16 * r + k]);
                }
            }
            row += d;
            continue;
        }
        if (entry.constraint != nullptr || entry.motion != nullptr) {
            RowEntries rowEntries;
            ConstraintRow(entry, true, rowEntries);
            for (const auto& [c, v] : rowEntries) {
                put(row, c, v);
            }
            ++row;
            continue;
        }
        row += entry.dimension;
    }
}

CztEGraphMinimization::CztEGraphMinimization(const CztEObservationMap* observations,
                                             const CztEResidualMap* residuals, CztECovarianceMap* covariances,
                                             CztENodeCompositeMap* shots, CztENodeCompositeMap* points,
                                             CztCalibEngine* engine)
    : m_pObservations(observations), m_pResiduals(residuals), m_pCovariances(covariances), m_pShots(shots),
      m_pPoints(points), m_pEngine(engine) {}

CztEGraphMinimization::~CztEGraphMinimization() { Release(); }

int CztEGraphMinimization::Run(const std::set<int>& shots, const std::set<int>& points,
                               const std::set<int>& freeShots, const std::set<int>& freePoints,
                               double tolerance) {
    if (m_pEngine != nullptr && !m_pEngine->m_bGraphSetup) {
        return RunDense(shots, points, freeShots, freePoints, tolerance);
    }
    Prepare(shots, points, freeShots, freePoints, tolerance, false);
    const int status = m_pMinimizer != nullptr ? m_pMinimizer->Run() : 2;
    Release();
    return status;
}

int CztEGraphMinimization::RunDense(const std::set<int>& shots, const std::set<int>& points,
                                    const std::set<int>& freeShots, const std::set<int>& freePoints,
                                    double tolerance) {
    Prepare(shots, points, freeShots, freePoints, tolerance, true);
    const int status = m_pMinimizer != nullptr ? m_pMinimizer->Run() : 2;
    Release();
    return status;
}

void CztEGraphMinimization::Prepare(const std::set<int>& shots, const std::set<int>& points,
                                    const std::set<int>& freeShots, const std::set<int>& freePoints,
                                    double tolerance, bool dense) {
    GraphRunState& state = State();
    // The callbacks and tables are single process-wide instances.
    assert(!state.active && "the graph minimisation set-up is not re-entrant");
    if (state.active || m_bPrepared) {
        return;
    }
    state.active = true;
    m_bPrepared = true;
    state.shots = m_pShots;
    state.points = m_pPoints;
    state.statistics = m_pEngine != nullptr ? &m_pEngine->m_pointStatistics : nullptr;
    ZtSetCurrentPointStatistics(state.statistics);

    // Projection residuals: without the residual table, the pinhole ones of a sparse run are
    // evaluated from flat arrays and get no node.
    std::list<CztENode*> residualList;
    std::vector<PreparedResidual> prepared;
    std::list<int> freePointList;
    CztEObservationGraphBuilder<ResidualSink> builder(m_pObservations, m_pResiduals, m_pCovariances, m_pShots,
                                                      m_pPoints, ResidualSink(&prepared, &residualList),
                                                      m_pEngine, true);
    const double huber = m_pEngine != nullptr ? m_pEngine->GetRobustScale() : 0.0;
    if (m_pEngine != nullptr) {
        builder.SetProjectionParameter(huber);
        builder.SetParameterFlagSets(&m_pEngine->m_flagSets);
    }
    builder.SetFlatProjections(!dense);
    builder.Build(shots, points, freeShots, freePoints, &freePointList);
    m_nProjectionResiduals = static_cast<int>(prepared.size());
    const auto projectionEnd = prepared.size();

    // Point relations: the driver's, or those the engine adds.
    if (m_pEngine != nullptr) {
        CztEPointRelationMap relations;
        if (m_pEngine->m_pDriver != nullptr) {
            m_pEngine->m_pDriver->GetPointRelations(relations);
        } else {
            m_pEngine->AddExtraResiduals(relations);
        }
        for (const auto& [id, relation] : relations) {
            if (relation == nullptr || !relation->IsEnabled()) {
                continue;
            }
            const int kind = relation->GetKind();
            std::vector<int> ids;
            if (kind == 4 || kind == 5) {
                relation->GetPoints(ids);
                builder.AddConstraintResidual(ids, kind, 0.0);
            } else if (kind == 7) {
                relation->GetPoints(ids);
                builder.AddConstraintResidual(ids, kind, relation->GetValue() * relation->GetWeight());
            }
        }
        // Motion control over the free shots held in ranges.
        if (m_pEngine->m_bUseFlagSets) {
            std::vector<int> controlled;
            for (int id : freeShots) {
                auto flags = m_pEngine->m_flagSets.find(id);
                auto initialised = m_pEngine->m_initialisedShots.find(id);
                if (flags != m_pEngine->m_flagSets.end() && flags->second.HasRangeControlled() &&
                    initialised != m_pEngine->m_initialisedShots.end() && initialised->second) {
                    controlled.push_back(id);
                }
            }
            if (!controlled.empty()) {
                builder.AddConstraintResidual(controlled, 11, m_nProjectionResiduals / 100.0);
            }
        }
    }

    // Free parameters: own leaves of points, then of shots, then the shared ones.
    std::vector<CztENode*> parameters;
    CztESharedMiniParamCollector own(parameters, false);
    CztESharedMiniParamCollector shared(parameters, true);
    CztBlockDescription blocks;
    if (dense) {
        for (int id : freePoints) {
            CollectFrom(own, parameters, m_pPoints != nullptr ? m_pPoints->GetSon(id) : nullptr);
        }
        for (int id : freePoints) {
            CollectFrom(shared, parameters, m_pPoints != nullptr ? m_pPoints->GetSon(id) : nullptr);
        }
        for (int id : freeShots) {
            CollectFrom(own, parameters, m_pShots != nullptr ? m_pShots->GetSon(id) : nullptr);
        }
        for (int id : freeShots) {
            CollectFrom(shared, parameters, m_pShots != nullptr ? m_pShots->GetSon(id) : nullptr);
        }
    } else {
        const std::vector<CztENode*> pointNodes = NodesOf(m_pPoints, freePointList);
        const std::vector<CztENode*> shotNodes = NodesOf(m_pShots, freeShots);
        CztENodeSet ownTaken;
        for (const int count : CollectEach(pointNodes, false, ownTaken, parameters)) {
            if (count > 0) {
                blocks.pointBlockSizes.push_back(count);
            }
        }
        for (const int count : CollectEach(shotNodes, false, ownTaken, parameters)) {
            if (count > 0) {
                blocks.cameraBlockSizes.push_back(count);
            }
        }
        const std::size_t ownCount = parameters.size();
        CztENodeSet sharedTaken;
        CollectEach(shotNodes, true, sharedTaken, parameters);
        CollectEach(pointNodes, true, sharedTaken, parameters);
        blocks.sharedCount = static_cast<int>(parameters.size() - ownCount);
    }

    // Leaf to column, then the column tables of the free shots and points.
    CztENodeIndex columnOfLeaf;
    columnOfLeaf.Reserve(parameters.size());
    int column = 0;
    const int parameterCount = static_cast<int>(parameters.size());
    state.parameters.assign(parameters.size(), nullptr);
    state.parameterLeaves.assign(parameters.size(), nullptr);
    state.parameterOffsets.assign(parameters.size(), 0);
    // The casts and dimensions read on threads: each is a visit to a node of its own.
    std::vector<int> dimensions(parameters.size(), 0);
    ZtParallelFor(parameterCount, kWalkGrain, parameterCount >= kParallelWalks, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            CztENode* node = parameters[static_cast<std::size_t>(i)];
            CztEDataArrayInterface* data = dynamic_cast<CztEDataArrayInterface*>(node);
            state.parameters[static_cast<std::size_t>(i)] = data;
            state.parameterLeaves[static_cast<std::size_t>(i)] =
                node != nullptr && typeid(*node) == typeid(CztENodeLeaf<double>)
                    ? static_cast<CztENodeLeaf<double>*>(node)
                    : nullptr;
            dimensions[static_cast<std::size_t>(i)] = data != nullptr ? data->GetDimension() : 0;
        }
    });
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        state.parameterOffsets[i] = column;
        columnOfLeaf.Emplace(parameters[i], column);
        column += dimensions[i];
    }
    state.parameterChanged.assign(state.parameters.size(), 0);
    state.shotColumns.clear();
    state.pointColumns.clear();
    if (!dense) {
        FillColumns(state.shotColumns, m_pShots, freeShots, 0, columnOfLeaf);
        FillColumns(state.pointColumns, m_pPoints, freePoints, 13, columnOfLeaf);
    }

    // The residual entries with their casts and, for projections, their column counts, on threads;
    // then, on this thread, where each one's columns start and its point's statistics (the map
    // grows); then the columns themselves, written and sorted on threads.
    const int entryCount = static_cast<int>(prepared.size());
    state.residuals.assign(prepared.size(), ResidualEntry{});
    state.columns.clear();
    // Per entry the column tables of its point and camera, and the point whose statistics it adds to.
    std::vector<std::pair<const CztEColumnEntries*, const CztEColumnEntries*>> columnSources(prepared.size());
    std::vector<const CztENode*> statisticsPoints(prepared.size(), nullptr);
    const auto countColumns = [&](int i, const CztENode* camera, const CztENode* point) {
        ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
        const CztEColumnEntries* pointColumns = ColumnsOf(state.pointColumns, point);
        const CztEColumnEntries* cameraColumns = ColumnsOf(state.shotColumns, camera);
        entry.columnCount = 0;
        if (pointColumns != nullptr) {
            entry.columnCount += static_cast<int>(
                std::count_if(pointColumns->begin() + 13, pointColumns->end(), [](int c) { return c >= 0; }));
        }
        if (cameraColumns != nullptr) {
            entry.columnCount += static_cast<int>(std::count_if(
                cameraColumns->begin(), cameraColumns->begin() + 13, [](int c) { return c >= 0; }));
        }
        columnSources[static_cast<std::size_t>(i)] = {pointColumns, cameraColumns};
    };
    const bool withStatistics = state.statistics != nullptr;
    ZtParallelFor(entryCount, kResidualGrain, entryCount >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const PreparedResidual& item = prepared[static_cast<std::size_t>(i)];
            ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
            CztENode* node = item.node;
            entry.node = node;
            if (node == nullptr) {
                entry.dimension = 2;
                statisticsPoints[static_cast<std::size_t>(i)] = withStatistics ? item.point : nullptr;
                countColumns(i, item.shot, item.point);
                continue;
            }
            // Nearly every residual is a pinhole projection: one cast tells it.
            auto* pinhole = dynamic_cast<CztENodeResidualProj*>(node);
            if (pinhole != nullptr) {
                entry.data = pinhole;
                entry.projection = pinhole;
                entry.pinhole = pinhole;
            } else {
                entry.data = dynamic_cast<CztEDataArrayInterface*>(node);
                entry.motion = dynamic_cast<CztEMotionControl*>(node);
                entry.constraint =
                    entry.motion == nullptr ? dynamic_cast<CztEPointConstraint*>(node) : nullptr;
                if (entry.motion == nullptr && entry.constraint == nullptr) {
                    entry.projection = dynamic_cast<CztENodeResidualInterface*>(node);
                }
            }
            entry.dimension = entry.data != nullptr ? entry.data->GetDimension() : 0;
            if (withStatistics && static_cast<std::size_t>(i) < projectionEnd && pinhole != nullptr) {
                statisticsPoints[static_cast<std::size_t>(i)] = entry.projection->GetPointSon();
            }
            if (entry.projection != nullptr) {
                entry.dimension = entry.projection->GetResidualDimension();
                countColumns(i, entry.projection->GetCameraSon(), entry.projection->GetPointSon());
            }
        }
    });
    int columnTotal = 0;
    const CztENode* lastStatisticsPoint = nullptr;
    CztEPointStatistics* lastStatistics = nullptr;
    for (int i = 0; i < entryCount; ++i) {
        ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
        entry.columnsFirst = columnTotal;
        columnTotal += entry.columnCount;
        // A point's residuals follow each other: its statistics are looked up once.
        if (const CztENode* point = statisticsPoints[static_cast<std::size_t>(i)]; point != nullptr) {
            if (point != lastStatisticsPoint) {
                lastStatisticsPoint = point;
                lastStatistics = &ZtMapSlot(*state.statistics, point);
            }
            entry.statistics = lastStatistics;
        }
    }
    state.columns.resize(static_cast<std::size_t>(columnTotal));
    ZtParallelFor(entryCount, kResidualGrain, entryCount >= kParallelResiduals, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            const ResidualEntry& entry = state.residuals[static_cast<std::size_t>(i)];
            const auto [pointColumns, cameraColumns] = columnSources[static_cast<std::size_t>(i)];
            auto first = state.columns.begin() + entry.columnsFirst;
            auto at = first;
            if (pointColumns != nullptr) {
                for (int k = 13; k < 16; ++k) {
                    if ((*pointColumns)[k] >= 0) {
                        *at++ = {k, (*pointColumns)[k]};
                    }
                }
            }
            if (cameraColumns != nullptr) {
                for (int k = 0; k < 13; ++k) {
                    if ((*cameraColumns)[k] >= 0) {
                        *at++ = {k, (*cameraColumns)[k]};
                    }
                }
            }
            const auto byColumn = [](const auto& a, const auto& b) {
                return a.second < b.second;
            };
            if (!std::is_sorted(first, at, byColumn)) {
                std::sort(first, at, byColumn);
            }
        }
    });
    // The pinhole residuals scaled by Huber's function, by their first row.
    std::vector<std::pair<int, double>> robustPairs;
    if (!dense) {
        BuildFlat(prepared, m_pCovariances, huber);
        int row = 0;
        for (const ResidualEntry& entry : state.residuals) {
            double k = 0.0;
            if (entry.flat) {
                k = state.flat.projections[static_cast<std::size_t>(entry.flatIndex)].huber;
            } else if (entry.pinhole != nullptr) {
                k = entry.pinhole->GetHuberThreshold();
            }
            if (entry.dimension == 2 && k > 0.0) {
                robustPairs.emplace_back(row, k);
            }
            row += entry.dimension;
        }
    }

    IndexResiduals();
    if (dense) {
        blocks = CztBlockDescription{};
    }
    m_pMinimizer = std::make_unique<CztEMinimizer>(m_pEngine, &ZtGraphResidualsCallback,
                                                   dense ? nullptr : &ZtGraphSparseJacobianCallback, blocks,
                                                   dense ? nullptr : &ZtGraphDenseJacobianCallback);
    m_pMinimizer->SetRobustPairs(std::move(robustPairs));
    m_pMinimizer->SetTolerance(tolerance);
    m_pMinimizer->SetIterationLimit(m_pEngine != nullptr ? m_pEngine->m_nIterationLimit : 200);
    m_pMinimizer->m_nMode = 2;
    m_pMinimizer->GetResidualNodes() = std::move(residualList);
    int nodeless = 0;
    for (const ResidualEntry& entry : state.residuals) {
        nodeless += entry.node == nullptr ? entry.dimension : 0;
    }
    m_pMinimizer->SetNodelessResidualValues(nodeless);
    m_pMinimizer->GetParameterNodes().assign(parameters.begin(), parameters.end());
}

void CztEGraphMinimization::Release() {
    if (!m_bPrepared) {
        return;
    }
    m_bPrepared = false;
    GraphRunState& state = State();
    // Projection residuals taken from the residual table stay with it; the others were built here.
    std::size_t index = 0;
    for (const ResidualEntry& entry : state.residuals) {
        const bool projection = static_cast<int>(index) < m_nProjectionResiduals;
        if (entry.node != nullptr && (!projection || m_pResiduals == nullptr)) {
            entry.node->RemoveParent(entry.node);
        }
        ++index;
    }
    m_pMinimizer.reset();
    // The engine that owns the statistics may be gone by a later evaluation.
    ZtSetCurrentPointStatistics(nullptr);
    state.statistics = nullptr;
    state.shotColumns.clear();
    state.pointColumns.clear();
    state.parameters.clear();
    state.residuals.clear();
    state.columns.clear();
    state.parameterOffsets.clear();
    state.parameterChanged.clear();
    state.parameterLeaves.clear();
    state.nodeResiduals.clear();
    state.allFlat = false;
    state.statisticsTargets.clear();
    state.statisticsStart.clear();
    state.statisticsResiduals.clear();
    // The points read from their leaves are left computed at their final values, as the others are.
    for (std::size_t i = 0; i < state.flat.pointNodes.size(); ++i) {
        if (state.flat.pointLeaves[i][0] != nullptr) {
            state.flat.pointNodes[i]->Compute();
        }
    }
    state.flat = FlatState{};
    state.shots = nullptr;
    state.points = nullptr;
    state.active = false;
}
