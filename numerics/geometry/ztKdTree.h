#pragma once

#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Divides each value by the Euclidean norm of all of them.
void ZtNormalizeVector(double* values, int count);

// A k-d tree over the caller's points (referred to by index, never copied) with an approximate
// k-nearest-neighbour search that visits at most 200 further nodes beyond the first leaf. Every
// counter and cache lives in the tree, so trees built on different threads share nothing; one tree is
// used by one thread at a time.
class CztKdTree {
public:
    struct SplitPlane {
        int dimensions = 3;
        double origin[3] = {0, 0, 0};
        double direction[3] = {0, 0, 0}; // unit
    };

    struct Node {
        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        // The left subtree goes first, then the right one, then the point list.
        ~Node();

        int id = 0;
        int kind = -1; // -1 leaf, 0 inner
        SplitPlane plane;
        std::unique_ptr<Node> left;
        std::unique_ptr<Node> right;
        Node* parent = nullptr;
        std::vector<int> indices; // the leaf's points; empty for an inner node
    };

    explicit CztKdTree(std::span<const CztVect3<double>> points);
    CztKdTree(const CztKdTree&) = delete;
    CztKdTree& operator=(const CztKdTree&) = delete;
    ~CztKdTree();

    // Replaces any previous tree by one over the given point indices. The split axis cycles through
    // the dimensions from x for every build; dimensions are 1 to 3.
    void Build(const std::vector<int>& indices, int depthLimit, int dimensions);

    // Starts a k-nearest query: fills k entries with the largest finite double and -1, descends to the
    // leaf of q and collects its points (squared distances ascending). Returns the leaf's id, -1 when
    // there is no tree or k < 1.
    int NearestStart(const CztVect3<double>& q, int k, std::vector<double>& distances,
                     std::vector<int>& indices);
    // Continues the query from the nodes passed on the way down, nearest plane first.
    void NearestContinue(const CztVect3<double>& q, int k, std::vector<double>& distances,
                         std::vector<int>& indices);

    const Node* GetRoot() const { return m_root.get(); }

private:
    struct Pending {
        double distance;
        std::uint64_t order; // equal distances come out in the order they went in
        const Node* node;
        bool operator>(const Pending& o) const {
            return distance != o.distance ? distance > o.distance : order > o.order;
        }
    };

    // A leaf is scanned in runs of nearby points, each run in groups of a few points, every run and
    // group with the smallest box around it: one farther than the current k-th distance cannot change
    // the lists and is passed over. The runs reorder the leaf's points, so every point keeps its place
    // in the leaf's list and equal distances are ranked by (leaf visited, place), as a scan in list
    // order would rank them.
    struct Box {
        double lower[3];
        double upper[3];
    };
    // Single precision boxes rounded outwards, so that more of them share a cache line. A run's
    // begin and end index m_groups; a group holds its points' indices and places itself, so that
    // one cache line tells which of the caller's points to read.
    struct Span {
        float lower[3];
        float upper[3];
        std::int32_t begin;
        std::int32_t end;
    };
    static constexpr int kGroupPoints = 4;
    struct alignas(64) Group {
        float lower[3];
        float upper[3];
        std::int32_t count;
        std::int32_t indices[kGroupPoints];
        std::int32_t places[kGroupPoints];
    };
    // A leaf's runs are held in blocks of a few consecutive runs (neighbours in the splits),
    // m_blocks[firstBlock, lastBlock); a block's begin and end index m_runs.
    struct LeafRuns {
        Box box;
        std::int32_t firstBlock = 0;
        std::int32_t lastBlock = 0;
    };

    // A point in a build: its coordinates and its index travel together, so that a split moves
    // them in one selection and reads the caller's list once.
    struct BuildItem {
        CztVect3<double> point;
        int index;
    };

    // Gives the runs' and blocks' arrays the room a build of count places to the depth limit fills.
    void ReserveLayout(std::size_t count, int depthLimit);
    // Builds over m_buildItems[lo, hi).
    std::unique_ptr<Node> BuildNode(std::size_t lo, std::size_t hi, int depthLimit, int dimensions,
                                    Node* parent);
    void BuildRuns(const Node& leaf, const BuildItem* leafItems);
    // Splits m_leafOrder[lo, hi), whose points lie in bounds, at medians of the longest side into
    // pieces of at most maxCount, appended to m_pieces in order.
    void SplitPlaces(std::size_t lo, std::size_t hi, std::size_t maxCount, Box bounds);
    Span SpanOf(std::size_t lo, std::size_t hi) const;
    const Node* Descend(const Node* node, const CztVect3<double>& q, int k, std::vector<double>& distances,
                        std::vector<int>& indices);
    void ScanLeaf(const Node* leaf, const CztVect3<double>& q, std::size_t last,
                  std::vector<double>& distances, std::vector<int>& indices);

    std::span<const CztVect3<double>> m_points;
    std::unique_ptr<Node> m_root;
    // A binary heap, smallest first (std::push_heap / std::pop_heap with std::greater); a vector so
    // that its room is kept from query to query.
    std::vector<Pending> m_queue;
    std::uint64_t m_nQueued = 0;
    int m_nAxis = -1;
    int m_nNextId = 0;
    std::vector<LeafRuns> m_leafRuns; // by node id
    std::vector<Span> m_blocks;
    std::vector<Span> m_runs;
    std::vector<Group> m_groups;
    std::vector<std::int64_t> m_ranks; // the ranks of the neighbour list's entries, -1 for none
    std::int64_t m_nLeavesVisited = 0;
    std::vector<std::pair<double, std::int32_t>> m_runOrder; // scratch of one leaf scan
    std::vector<const Group*> m_groupOrder;                  // scratch of one run scan
    std::vector<BuildItem> m_buildItems;                     // scratch of a build
    std::vector<double> m_values;                            // scratch of one split
    std::vector<double> m_sample;
    // Scratch of a leaf: its items, and their places run by run (the low 32 bits).
    const BuildItem* m_leafItems = nullptr;
    std::vector<std::uint64_t> m_leafOrder;
    std::vector<std::pair<std::size_t, std::size_t>> m_pieces;
    std::vector<std::pair<std::size_t, std::size_t>> m_runPieces;
    // The leaf's coordinates as ordered single-precision bits, three per place.
    std::vector<std::uint32_t> m_leafKeys;
};
