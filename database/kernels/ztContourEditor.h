#pragma once

#include "database/core/ztDatabase.h"
#include "database/elements/ztContour.h"
#include "database/kernels/ztSubKernel.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>

// A free-standing copy of a contour's nodes (points and flags) and properties.
template <class P>
std::unique_ptr<P> ZtCopyContour(P& from) {
    auto copy = std::make_unique<P>();
    copy->m_sName = from.m_sName;
    copy->m_nId = from.m_nId;
    copy->m_nSaveFlag = from.m_nSaveFlag;
    copy->m_nReserved = from.m_nReserved;
    copy->m_nFillValue = from.m_nFillValue;
    for (int i = 0; i < from.GetNodeCount(); ++i) {
        copy->InsertNode(i, from.GetNode(i)->position);
        copy->GetNode(i)->selected = from.GetNode(i)->selected;
    }
    return copy;
}

// The edits of contours (element kind 7) of the current database that the contour actions call. P is
// the contour class, V its node point and I the node iterator, of which only the position is read:
// an iterator names a node by its index, so it stays meaningful after its contour object is replaced.
template <class P, class V, class I>
class CztContourEditor : public CztSubKernel {
public:
    using Snapshots = std::map<std::int32_t, std::unique_ptr<P>>;
    using NodeList = std::list<I>;

    // Adds under a new id (id -1) or under the given one and selects it; returns the id. The contour
    // leaves `contour` only when the database took it; -1 and nothing taken otherwise.
    virtual std::int32_t AddContour(std::unique_ptr<P>& contour, std::int32_t id) {
        CztDatabase* database = GetDatabase();
        if (!contour || database == nullptr) {
            return -1;
        }
        if (id == -1) {
            id = database->AddContour(contour.get(), true);
            if (id == -1) {
                return -1;
            }
        } else if (!database->AddContourWithId(contour.get(), id, true)) {
            return -1;
        }
        (void)contour.release(); // the database owns it now
        database->Select(id);
        return id;
    }

    // Detaches the contour of the id; null, and the database unchanged, when there is none or it is
    // not a P (which would otherwise be lost outside the database).
    virtual std::unique_ptr<P> RemoveContour(std::int32_t id) {
        if (Find(id) == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<P>(static_cast<P*>(GetDatabase()->RemoveContour(id, true)));
    }

    // Every contour of the map that the database holds takes the snapshot's nodes, flags included.
    virtual void SetContours(const Snapshots& snapshots) {
        for (const auto& [id, snapshot] : snapshots) {
            P* live = Find(id);
            if (live == nullptr || !snapshot) {
                continue;
            }
            live->ClearNodes();
            for (int i = 0; i < snapshot->GetNodeCount(); ++i) {
                live->InsertNode(i, snapshot->GetNode(i)->position);
                live->GetNode(i)->selected = snapshot->GetNode(i)->selected;
            }
        }
    }

    // Nodes by index take the points; their flags stay.
    virtual void SetNodes(std::int32_t id, const std::map<int, V>& points) {
        if (P* live = Find(id)) {
            for (const auto& [index, point] : points) {
                if (auto* node = live->GetNode(index)) {
                    node->position = point;
                }
            }
        }
    }

    // A node of flag 0 before the node the iterator names (at the end past the last one).
    virtual void InsertNode(std::int32_t id, const I& at, const V& point) {
        if (P* live = Find(id)) {
            live->InsertNode(at.GetIndex(), point);
        }
    }

    // Replaces the contour by a copy without the named nodes, under the same id; returns the contour
    // the database now holds, or null when the id names no P. (The list is passed by pointer so that
    // the kernels' recording operation of the same name, which takes it by reference, stays apart.)
    virtual P* DeleteNodes(std::int32_t id, const NodeList* nodes) {
        std::unique_ptr<P> reduced = ReducedCopy(id, nodes);
        if (!reduced) {
            return nullptr;
        }
        P* result = reduced.get();
        RemoveContour(id).reset();
        return AddContour(reduced, id) == -1 ? nullptr : result;
    }

protected:
    P* Find(std::int32_t id) const {
        CztDatabase* database = GetDatabase();
        return database ? dynamic_cast<P*>(database->GetContour(id)) : nullptr;
    }

    // A new contour with the id, name and properties of contour id and the points of the nodes that
    // no iterator names, all of flag 0; the database is not changed. Null without such a contour.
    std::unique_ptr<P> ReducedCopy(std::int32_t id, const NodeList* nodes) const {
        P* live = Find(id);
        if (live == nullptr) {
            return nullptr;
        }
        std::set<int> skipped;
        if (nodes != nullptr) {
            for (const I& it : *nodes) {
                skipped.insert(it.GetIndex());
            }
        }
        std::unique_ptr<P> copy = ZtCopyContour(*live);
        copy->ClearNodes();
        for (int i = 0; i < live->GetNodeCount(); ++i) {
            if (skipped.count(i) == 0) {
                copy->InsertNode(copy->GetNodeCount(), live->GetNode(i)->position);
            }
        }
        return copy;
    }
};
