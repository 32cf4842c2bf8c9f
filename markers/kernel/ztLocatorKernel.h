#pragma once

#include "database/elements/ztMarkerDatabase.h"
#include "database/kernels/ztSubKernel.h"
#include "foundation/ztCollection.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"
#include "matching/ztMarkerMatcher.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CsgKernel;
class CsgLocator;
class CztGeometricConstraint;
class CztLocatorCalibration_Itf;
class CztLocatorSceneEdits_Itf;
class CztMarker;
class CztPointConstraint;

// The constraint notifications: type 21000001 for the base, 21000002 with code 1 (added) or 2
// (removed), each carrying the constraint's id.
class CztGeometricConstraintNotifier : public CztNotifier {
public:
    static constexpr int kType = 21000001;
    explicit CztGeometricConstraintNotifier(std::int32_t id) : CztNotifier(kType, 0), m_nId(id) {}
    std::int32_t GetId() const { return m_nId; }

protected:
    CztGeometricConstraintNotifier(int type, int code, std::int32_t id)
        : CztNotifier(type, code), m_nId(id) {}

private:
    std::int32_t m_nId;
};

class CztAddPointConstraintNotifier : public CztGeometricConstraintNotifier {
public:
    static constexpr int kType = 21000002;
    explicit CztAddPointConstraintNotifier(std::int32_t id) : CztGeometricConstraintNotifier(kType, 1, id) {}
};

class CztRemovePointConstraintNotifier : public CztGeometricConstraintNotifier {
public:
    static constexpr int kType = 21000002;
    explicit CztRemovePointConstraintNotifier(std::int32_t id)
        : CztGeometricConstraintNotifier(kType, 2, id) {}
};

// The sub-kernel through which every edit of markers, locators and geometric constraints passes:
// it runs the undoable actions in undo groups, re-triangulates a locator after an edit (or hands
// over to the incremental calibration), offers the matcher with the current database as source,
// and serves the data ids 21000003 to 21000024. It holds no document data of its own.
//
// The links to the scene-graph kernel, the calibration kernel and the scene-graph edits are set by
// the document object after attaching; without them the kernel skips what needs them.
class CztLocatorKernel : public CztSubKernel {
public:
    static constexpr int kFirstDataId = 21000003;
    static constexpr int kLastDataId = 21000024;
    // The refresh mask that re-reads everything of a widget.
    static constexpr int kFullRefresh = 31;

    // Where the marker of a point in a photo is kept: every marker the tools place is of plane 4,
    // frame 0.
    static CztMultiKey MarkerKeys(std::int32_t photo, std::int32_t point) {
        return {CztMarkerDatabase::kPlaneCode, 0, photo, point};
    }

    CztLocatorKernel();
    ~CztLocatorKernel() override;

    void RegisterCommands() override;
    void SetValue(CztDataControl& request) override;
    void GetValue(CztDataControl& request) override;

    void SetSceneGraphKernel(CsgKernel* kernel) { m_pSceneGraph = kernel; }
    CsgKernel* GetSceneGraphKernel() const { return m_pSceneGraph; }
    void SetCalibrationKernel(CztLocatorCalibration_Itf* calibration) { m_pCalibration = calibration; }
    // Moves of locator nodes go through the scene-graph kernel's undoable global transform unless
    // other edits are set here.
    void SetSceneEdits(CztLocatorSceneEdits_Itf* edits) { m_pSceneEdits = edits; }

    // Editing operations; each forms one undo step unless said otherwise.
    void AddMarker(const CztMarker& marker, std::int32_t photo, std::int32_t locator);
    void MoveMarker(const CztMarker& marker, std::int32_t photo, std::int32_t locator);
    void SetLocatorPosition(const CztMarker& marker, std::int32_t photo, std::int32_t locator,
                            const double position[3]);
    std::int32_t CreateLocatorFromMarker(double x, double y, std::int32_t photo, const double position[3]);
    // Runs in the caller's undo group.
    std::int32_t AddLocatorWithMarker(const CztMarker& marker, std::int32_t photo, bool reconstructed);
    bool RetriangulateLocators(const CztCollection<CsgLocator*>& nodes);
    void DeleteMarkers(const CztCollection<CsgLocator*>& nodes);
    // Photo -1 deletes the locators as a whole; otherwise their markers in the photo.
    void DeleteMarkersCore(const std::vector<CsgLocator*>& nodes, std::int32_t photo);
    // The database owns the constraint afterwards; returns its id.
    std::int32_t AddGeometricConstraint(std::unique_ptr<CztGeometricConstraint> constraint);
    void DeleteGeometricConstraint(std::int32_t id, bool recalibrate);

    // Used by the actions. Id -1 inserts under a new id; returns the id, -1 when refused (the
    // caller keeps the constraint then).
    std::int32_t InsertConstraint(CztGeometricConstraint* constraint, std::int32_t id);
    // The removed constraint (the caller's), null when there was none.
    CztGeometricConstraint* RemoveConstraint(std::int32_t id);
    CztMarker* FindMarker(std::int32_t photo, std::int32_t locator);
    void SetMarkerPosition(CztMarker& previous, const CztMarker& marker, std::int32_t photo,
                           std::int32_t locator);
    // The scene-graph kernel's insertion; -1 when the node did not go in.
    std::int32_t InsertLocatorNode(CsgLocator* node, bool select, std::int32_t parent, std::int32_t id);

    // Mean residual of the markers in the photo of the reconstructed locators; null: the kernel's
    // database.
    double MeanMarkerResidualInShot(std::int32_t photo, CztDatabase* database);
    static CztString GetConstraintLabel(const CztPointConstraint& constraint);

    // The matcher on the current database; the arguments are passed on unchanged.
    bool SuggestMatches(std::int32_t serial, double x, double y, CztObservationMap& observations,
                        CztVect3<double>& point);
    void MatchNewMarker(CztVect3<double>& point, CztObservationMap& observations);
    bool MatchPolylinePoints(std::int32_t polylinePhoto, const std::vector<CztVect2<double>>& imagePositions,
                             std::vector<CztVect3<double>>& positions,
                             const std::vector<std::int32_t>& photos, const std::vector<int>& fixed,
                             int sampleTarget, std::vector<CztVect4<double>>* display);
    bool ScoreLineCandidates(std::int32_t sourceSerial, const CztVect2<double>& A, const CztVect2<double>& B,
                             const std::map<std::int32_t, CztShotView>& views, CztVect3<double> ends[2],
                             int N);

    std::int32_t GetCurrentPhoto() const { return m_nCurrentPhoto; }

private:
    // The entity of the id when it is a locator node.
    CsgLocator* FindNode(std::int32_t locator);
    bool UsesProgressiveCalibration(const CsgLocator* node) const;
    bool IsPhotoCalibrated(std::int32_t photo);
    // Triangulates the node's point; on success stores it, posts the move and, with notify,
    // announces the node.
    bool Retriangulate(CsgLocator& node, bool notify);
    // Stores the position in the point record and posts the node's move.
    void PlaceNode(CsgLocator& node, const double position[3]);
    void CalibrateIncremental();
    void NotifyLocatorUpdated(std::int32_t entityId);
    // The widgets of the selected locator's marker in the current photo.
    void RefreshMarkerIds();

    // The single selected entity when it is a locator node.
    CsgLocator* SelectedLocator();
    // The selected constraint ids, newest first.
    std::vector<std::int32_t> SelectedConstraints();
    // The first of the selected constraints, null when none is selected.
    CztGeometricConstraint* FirstSelectedConstraint();
    // The data ids' answers, one row per id.
    struct DataRow;
    void GetComponent(CztDataControl& request, int component);
    void SetComponent(CztDataControl& request, int component);

    CsgKernel* m_pSceneGraph = nullptr;
    CztLocatorCalibration_Itf* m_pCalibration = nullptr;
    CztLocatorSceneEdits_Itf* m_pSceneEdits = nullptr;
    std::int32_t m_nCurrentPhoto = -1;
    double m_dPendingValue = 0.0;
    void* m_pPendingPointer = nullptr;
    bool m_bPendingFlag = false;
    double m_dPendingXYZ[3] = {0.0, 0.0, 0.0};
};
