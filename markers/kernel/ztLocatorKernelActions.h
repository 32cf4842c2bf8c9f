#pragma once

#include "database/elements/ztMarker.h"
#include "foundation/ztAction.h"
#include "foundation/ztCollection.h"
#include "foundation/ztNotify.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CsgLocator;
class CztEntity;
class CztGeometricConstraint;
class CztLocator;
class CztLocatorKernel;

// The locator kernel of the handler the action manager stamped on the action; null before the
// action ran or when the handler has no locator kernel part.
CztLocatorKernel* ZtLocatorKernelOf(const CztAction& action);

class CztLocatorKernelAction : public CztAction {
public:
    const char* GetClassName() const override { return "CztLocatorKernelAction"; }
};

// What the add and delete constraint actions share: the id and the constraint while the action
// holds it out of the database.
class CztGeometricConstraintAction : public CztLocatorKernelAction {
public:
    const char* GetClassName() const override { return "CztGeometricConstraintAction"; }

    std::int32_t GetConstraintId() const { return m_nId; }
    bool OwnsConstraint() const { return m_pHeld != nullptr; }

protected:
    CztGeometricConstraintAction(std::unique_ptr<CztGeometricConstraint> constraint, std::int32_t id);
    ~CztGeometricConstraintAction() override;

    // Inserts the held constraint under id (-1: a new id) and keeps the id.
    void Insert(std::int32_t id);
    // Takes the constraint of the kept id out of the database; holds nothing when there was none.
    void Remove();

    std::int32_t m_nId;
    std::unique_ptr<CztGeometricConstraint> m_pHeld;
};

class CztAddGeometricConstraintAction : public CztGeometricConstraintAction {
public:
    explicit CztAddGeometricConstraintAction(std::unique_ptr<CztGeometricConstraint> constraint)
        : CztGeometricConstraintAction(std::move(constraint), -1) {}

    const char* GetClassName() const override { return "CztAddGeometricConstraintAction"; }
    void Do() override { Insert(-1); }
    void Undo() override { Remove(); }
    void Redo() override { Insert(m_nId); }
};

class CztDeleteGeometricConstraintAction : public CztGeometricConstraintAction {
public:
    explicit CztDeleteGeometricConstraintAction(std::int32_t id)
        : CztGeometricConstraintAction(nullptr, id) {}

    const char* GetClassName() const override { return "CztDeleteGeometricConstraintAction"; }
    void Do() override { Remove(); }
    void Undo() override { Insert(m_nId); }
    void Redo() override { Remove(); }
};

class CsgLocatorAction : public CztAction, public CztPublisher {
public:
    const char* GetClassName() const override { return "CsgLocatorAction"; }
};

// A new point record with its node and, as a rule, its first marker; the node becomes the only
// selected entity. Undo takes both out (the action holds them) and selects again what was selected.
class CmdbAddLocatorAction : public CsgLocatorAction {
public:
    CmdbAddLocatorAction(const CztMarker& marker, std::int32_t photo, bool reconstructed);
    ~CmdbAddLocatorAction() override;

    const char* GetClassName() const override { return "CmdbAddLocatorAction"; }
    CztString GetLabel() const override { return CztString("Add Locator"); }
    void Do() override;
    void Undo() override;
    void Redo() override;

    std::int32_t GetEntityId() const { return m_nEntityId; }

private:
    // The entities of the ids that the database still holds.
    CztCollection<CztEntity*> PreviousSelection() const;

    CztMarker m_marker;
    std::int32_t m_nPhoto;
    bool m_bReconstructed;
    std::int32_t m_nEntityId = -1;
    std::int32_t m_nPointId = -1;
    std::unique_ptr<CztLocator> m_pHeldPoint;
    std::unique_ptr<CsgLocator> m_pHeldNode;
    CsgLocator* m_pNode = nullptr; // in the database or held
    // By id: an entity selected then may have been deleted since.
    std::vector<std::int32_t> m_previousSelection;
    bool m_bWithMarker = true;
    double m_dPosition[3] = {0.0, 0.0, 0.0};
};

class CmdbAddMarkerAction : public CsgLocatorAction {
public:
    CmdbAddMarkerAction(const CztMarker& marker, std::int32_t photo, std::int32_t locator)
        : m_marker(marker), m_nPhoto(photo), m_nLocator(locator) {}

    const char* GetClassName() const override { return "CmdbAddMarkerAction"; }
    CztString GetLabel() const override { return CztString("Add Marker"); }
    void Do() override { Add(); }
    void Undo() override;
    void Redo() override { Add(); }

private:
    void Add();
    // The point id of the locator node, -1 when there is none.
    std::int32_t PointId() const;

    CztMarker m_marker;
    std::int32_t m_nPhoto;
    std::int32_t m_nLocator;
};

class CmdbMoveMarkerAction : public CsgLocatorAction {
public:
    CmdbMoveMarkerAction(const CztMarker& marker, std::int32_t photo, std::int32_t locator)
        : m_nLocator(locator), m_nPhoto(photo), m_new(marker) {}

    const char* GetClassName() const override { return "CmdbMoveMarkerAction"; }
    CztString GetLabel() const override { return CztString("Move Marker"); }
    void Do() override;
    void Undo() override;
    void Redo() override;

private:
    std::int32_t m_nLocator;
    std::int32_t m_nPhoto;
    CztMarker m_previous;
    CztMarker m_new;
};

// Deletes the markers of locator nodes in one photo (-1: all photos). A locator left without a
// marker, and every locator when the photo is -1, goes as a whole: node, point record and all its
// markers. The records are collected when the action is made.
class CmdbDeleteMarkersAction : public CsgLocatorAction {
public:
    CmdbDeleteMarkersAction(CztLocatorKernel& kernel, const std::vector<CsgLocator*>& nodes,
                            std::int32_t photo);
    ~CmdbDeleteMarkersAction() override;

    const char* GetClassName() const override { return "CmdbDeleteMarkersAction"; }
    CztString GetLabel() const override { return CztString("Delete Marker"); }
    void Do() override;
    void Undo() override;

private:
    struct Record {
        std::int32_t entityId = -1;
        std::int32_t pointId = -1;
        CsgLocator* node = nullptr;  // in the database or held
        CztLocator* point = nullptr; // in the database or held; null without a point record
        std::unique_ptr<CsgLocator> heldNode;
        std::unique_ptr<CztLocator> heldPoint;
        bool removeLocator = false;
        std::map<std::int32_t, CztMarker> markers; // photo id → the deleted marker
    };

    std::int32_t m_nPhoto;
    std::vector<Record> m_records;
};
