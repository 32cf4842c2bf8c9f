/*
 * Keeps the states of contours before and after an edit so that the edit can be undone and redone.
 * The two moves take equal old and new states in Begin, Displace shifts the new one, and Do writes
 * it through the editor. Inserting and deleting nodes run the edit itself in Do and capture its
 * outcome, which Redo writes back. Begin has to come before Displace and Do, or there is nothing
 * to shift or restore. Contours are looked up by id at each step, so no action holds a pointer to
 * a live one.
 */
#pragma once

#include "database/kernels/ztContourEditor.h"
#include "foundation/ztAction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

// The base of the undoable contour edits: each runs on the contour editor found from its handler
// and owns only its snapshots. Begin captures on the first execution only.
template <class P, class V = CztVect2<double>, class I = CztContourNodesIterator<V>>
class CztContourActions : public CztAction {
public:
    using Editor = CztContourEditor<P, V, I>;
    using Snapshots = typename Editor::Snapshots;

protected:
    // Null when the handler is not an editor for the same P, V and I; the callers check for this
    // and then do nothing.
    Editor* GetEditor() const { return dynamic_cast<Editor*>(static_cast<CztActionHandler*>(GetContext())); }
    P* Live(std::int32_t id) const {
        Editor* editor = GetEditor();
        CztDatabase* database = editor ? editor->GetDatabase() : nullptr;
        return database ? dynamic_cast<P*>(database->GetContour(id)) : nullptr;
    }
    // The copy of the live contour under its id, or nothing when it left the database.
    void Capture(Snapshots& into, std::int32_t id) const {
        if (P* live = Live(id)) {
            into[id] = ZtCopyContour(*live);
        } else {
            // Drops a copy left by an earlier capture, so that a later Apply cannot write an
            // outdated state.
            into.erase(id);
        }
    }
    void Apply(const Snapshots& snapshots) const {
        if (Editor* editor = GetEditor()) {
            editor->SetContours(snapshots);
        }
    }
};

// Moves whole contours; continuous, the mover adds each displacement to the new snapshots.
template <class P, class V = CztVect2<double>, class I = CztContourNodesIterator<V>>
class CztMoveContoursAction : public CztContourActions<P, V, I> {
public:
    using typename CztContourActions<P, V, I>::Snapshots;

    explicit CztMoveContoursAction(std::set<std::int32_t> ids) : m_ids(std::move(ids)) {}
    const char* GetClassName() const override { return "CztMoveContoursAction"; }

    void Begin(bool redo) override {
        // A redo keeps the displaced snapshots; capturing again would make the new state equal to
        // the current one and lose the move.
        if (redo) {
            return;
        }
        for (const std::int32_t id : m_ids) {
            // Two separate copies are needed: Displace changes the nodes of the new one in place,
            // and Undo relies on the old one staying as it was.
            this->Capture(m_old, id);
            this->Capture(m_new, id);
        }
    }
    void Do() override { this->Apply(m_new); }
    void Undo() override { this->Apply(m_old); }

    // Adds (dx, dy) to every node of the new snapshots.
    void Displace(double dx, double dy) {
        // Displacements add up: (2, 0) and then (3, 1) leave the nodes at (5, 1) from their start.
        // The live contours follow at the next Do.
        for (auto& [id, snapshot] : m_new) {
            for (int i = 0; i < snapshot->GetNodeCount(); ++i) {
                snapshot->GetNode(i)->position.x += dx;
                snapshot->GetNode(i)->position.y += dy;
            }
        }
    }

private:
    std::set<std::int32_t> m_ids;
    Snapshots m_old;
    Snapshots m_new;
};

// Moves some nodes of one contour; continuous like CztMoveContoursAction.
template <class P, class V = CztVect2<double>, class I = CztContourNodesIterator<V>>
class CztMoveContourNodesAction : public CztContourActions<P, V, I> {
public:
    CztMoveContourNodesAction(std::int32_t id, std::set<int> indices)
        : m_nId(id), m_indices(std::move(indices)) {}
    const char* GetClassName() const override { return "CztMoveContourNodesAction"; }

    void Begin(bool redo) override {
        if (redo) {
            return;
        }
        if (P* live = this->Live(m_nId)) {
            for (const int index : m_indices) {
                // An index without a node enters neither map, so Do and Undo write the same set of
                // nodes.
                if (auto* node = live->GetNode(index)) {
                    m_old[index] = node->position;
                    m_new[index] = node->position;
                }
            }
        }
    }
    void Do() override {
        if (auto* editor = this->GetEditor()) {
            editor->SetNodes(m_nId, m_new);
        }
    }
    void Undo() override {
        if (auto* editor = this->GetEditor()) {
            editor->SetNodes(m_nId, m_old);
        }
    }

    // Adds (dx, dy) to the new points only; the live nodes change when Do passes them to the
    // editor.
    void Displace(double dx, double dy) {
        for (auto& [index, point] : m_new) {
            point.x += dx;
            point.y += dy;
        }
    }

private:
    std::int32_t m_nId;
    std::set<int> m_indices;
    std::map<int, V> m_old;
    std::map<int, V> m_new;
};

// Inserts one node into a contour, at the index that the iterator names.
template <class P, class V = CztVect2<double>, class I = CztContourNodesIterator<V>>
class CztAddContourNodeAction : public CztContourActions<P, V, I> {
public:
    using typename CztContourActions<P, V, I>::Snapshots;

    CztAddContourNodeAction(std::int32_t id, const I& at, const V& point)
        : m_at(at), m_point(point), m_nId(id) {}
    const char* GetClassName() const override { return "CztAddContourNodeAction"; }

    void Begin(bool redo) override {
        if (!redo) {
            this->Capture(m_old, m_nId);
        }
    }
    void Do() override {
        if (auto* editor = this->GetEditor()) {
            editor->InsertNode(m_nId, m_at, m_point);
            // Captured after the insertion, so that Redo can write the finished state instead of
            // inserting again.
            this->Capture(m_new, m_nId);
        }
    }
    void Undo() override { this->Apply(m_old); }
    void Redo() override { this->Apply(m_new); }

private:
    I m_at;
    V m_point;
    std::int32_t m_nId;
    Snapshots m_old;
    Snapshots m_new;
};

// Deletes the nodes that the iterators name from one contour.
template <class P, class V = CztVect2<double>, class I = CztContourNodesIterator<V>>
class CztDeleteContourNodesAction : public CztContourActions<P, V, I> {
public:
    using typename CztContourActions<P, V, I>::Snapshots;
    using NodeList = typename CztContourEditor<P, V, I>::NodeList;

    CztDeleteContourNodesAction(std::int32_t id, NodeList nodes) : m_nodes(std::move(nodes)), m_nId(id) {}
    const char* GetClassName() const override { return "CztDeleteContourNodesAction"; }

    void Begin(bool redo) override {
        if (!redo) {
            this->Capture(m_old, m_nId);
        }
    }
    void Do() override {
        if (auto* editor = this->GetEditor()) {
            // With nodes 0 to 4 and iterators on 1 and 3, the contour keeps the points of 0, 2 and
            // 4, and these become the new state. Undo brings back all five with their flags.
            editor->DeleteNodes(m_nId, &m_nodes);
            this->Capture(m_new, m_nId);
        }
    }
    // Into the contour object that the deletion installed.
    void Undo() override { this->Apply(m_old); }
    void Redo() override { this->Apply(m_new); }

private:
    NodeList m_nodes;
    std::int32_t m_nId;
    Snapshots m_old;
    Snapshots m_new;
};
