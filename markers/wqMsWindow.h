#pragma once

#include "markers/wqMsDNSABox.h"
#include "markers/wqMsSeams.h"
#include "numerics/camera/ztCamParam.h"
#include "numerics/geometry/ztVect.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CsgCamera;
class CsgLocator;
class CwqMsHelpUi;
class CztDatabase;
class CztLocatorKernel;
class CztShot;
class QMenu;
class QPushButton;
class QToolButton;

namespace Ui {
class ManualStitchNewDesignUI;
}

// The manual stitch window: the user clicks common points in the photo to place (left view) and in
// located photos (right views); once four points are matched the photo's camera is resected from
// them, refined and installed. This holds the stitching state and operations, browsing among the
// photos, the context menu, the keys and Submit. Its form builds the three views; the views and
// the application around the window are reached through the seams of wqMsSeams.h, so that tests
// can put their own in place.
//
// The window is modal and holds the keyboard grab while it is shown.
//
// Markers and points are edited through the locator kernel's undoable operations; the point
// state and origin, positions, confirmation flags, camera records and shot flags are written
// directly and are not undoable.
class CwqMsWindow : public QDialog {
    Q_OBJECT
public:
    // The manual-stitch flags of a photo (CztShot::m_nManualStitchFlags).
    static constexpr int kFlagManuallyLocated = 2;
    static constexpr int kFlagPlaced = 4;
    static constexpr int kFlagSuspectedMisplaced = 8;
    // The point record's origin code of the points manual stitch creates.
    static constexpr int kManualOrigin = 2;

    explicit CwqMsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CwqMsWindow() override;

    void SetKernel(CztLocatorKernel* kernel) { m_pKernel = kernel; }
    // The form's views are the window's until others are set.
    void SetViews(CwqMsView_Itf* left, CwqMsView_Itf* top, CwqMsView_Itf* bottom);
    void SetMessageBox(CwqMsMessageBox_Itf* box) { m_pMessageBox = box; }
    void SetHost(CwqMsHost_Itf* host) { m_pHost = host; }

    // The photo lists the command handler sets before BuildStitchState.
    void SetLocatedCandidates(const std::vector<std::int32_t>& located, int start);
    void SetToPlaceCandidates(const std::vector<std::int32_t>& toPlace, int start);

    // Browsing. A right view (top when `top`) walks the located list, never onto the other right
    // view's photo and past ids no longer in the database; the left view steps through the photos
    // to place (direction +1 or -1).
    void NextLocatedPhoto(bool top, bool wrap, int step);
    void PreviousLocatedPhoto(bool top, bool wrap, int step);
    void StepPhotoToPlace(int direction, bool clearSelection);
    bool IsTopView(const CwqMsView_Itf* view) const { return view != nullptr && view == m_pTopView; }

    // The loupes of the two views without the pointer follow the placing one.
    void RefreshOtherViews();
    void HideMagnifiers();
    void SyncMagnifierZoom(int zoom);
    bool IsMenuOpen() const { return m_bMenuOpen; }
    // The views count their paints; the second asks the window for one more paint of its own.
    void CountViewPaint();

    void BuildStitchState();
    bool CheckPointConsistency(std::int32_t locator, std::set<std::int32_t>& off);
    bool TriangulateListedPoint(std::int32_t point, bool leaveOutSuspect,
                                std::map<std::int32_t, CztVect2<double>>& markers,
                                CztVect3<double>& position);
    // Returns the residual after the adjustment, in pixels.
    double ManualStitchSolver(const std::set<std::int32_t>& photos, const std::set<std::int32_t>& points,
                              std::map<std::int32_t, CztCamParam>& cameras,
                              std::map<std::int32_t, CztCamParam>& adjusted,
                              std::map<std::int32_t, CztVect3<double>>& positions, bool camerasOnly);
    void ApplyPointPositions(const std::map<std::int32_t, CztVect3<double>>& positions);
    void RevalidateManualPhotos();
    void RebuildPointList(std::int32_t select);

    void SetHoveredPoint(int index) { m_nHoveredPoint = index; }
    int GetHoveredPoint() const { return m_nHoveredPoint; }
    void SelectHoveredPoint();
    void ClearSelection();
    void SelectNextPoint();

    // The state, as the views draw it and the tests read it.
    std::int32_t GetPhotoToPlace() const { return m_nPhotoToPlace; }
    std::int32_t GetTopPhoto() const { return m_nTopPhoto; }
    std::int32_t GetBottomPhoto() const { return m_nBottomPhoto; }
    const std::vector<std::int32_t>& GetLocatedList() const { return m_located; }
    const std::vector<std::int32_t>& GetToPlaceList() const { return m_toPlace; }
    const std::vector<CsgLocator*>& GetPointList() const { return m_points; }
    int GetSelectedPoint() const { return m_nSelectedPoint; }
    int GetMatchedCount() const { return m_nMatchedCount; }
    const std::map<std::int32_t, std::map<std::int32_t, CztVect2<double>>>& GetSuggestions() const {
        return m_suggestions;
    }
    bool IsSuspect(std::int32_t photo, std::int32_t point) const;
    bool IsConfirmed(std::int32_t photo, std::int32_t point) const;
    const std::set<std::int32_t>& GetStartLocated() const { return m_startLocated; }
    const std::map<std::int32_t, CsgCamera*>& GetCameraNodes() const { return m_cameraNodes; }
    CwqMsHelpUi* GetHelpUi() const { return m_pHelpUi; }
    QPushButton* GetSubmitButton() const { return m_pPBStitch; }
    QToolButton* GetAutoMatchButton() const { return m_pTBAutoMatch; }

public slots:
    // The form connects the on_… slots by name.
    void on_m_pPBStitch_clicked();
    void on_m_pTBLeftPrev_clicked();
    void on_m_pTBLeftNext_clicked();
    void on_m_pTBtopPrev_clicked();
    void on_m_pTBtopNext_clicked();
    void on_m_pTBbottomPrev_clicked();
    void on_m_pTBbottomNext_clicked();
    void on_m_pTBAutoMatch_clicked();
    void OnTimerFinish() {}
    void DeleteSelected();
    void DeleteOneSelected();
    void addManualPoint();
    void updateMatchedCount();
    bool locateStitchedImage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Every way out of the window ends in a hide: Close, the title bar, Submit, the stitching's own.
    void hideEvent(QHideEvent* event) override;

public:
    // What the views read of the database the window works on.
    CztDatabase* Database() const;
    CztShot* Shot(std::int32_t photo) const;
    bool IsLocated(std::int32_t photo) const;

private:
    // The kernel set; it warns once when the window runs without one.
    CztLocatorKernel* Kernel() const;
    bool IsCalibrated(std::int32_t photo) const;
    int Flags(std::int32_t photo) const;
    void SetFlags(std::int32_t photo, int flags);
    // The marker counts for its point in the photo: the photo is located and the marker is not
    // suspect, or suspect but confirmed.
    bool Counts(std::int32_t photo, std::int32_t point) const;
    // The photos in which the point has a marker, in the marker database's order.
    std::vector<std::int32_t> PhotosOfPoint(std::int32_t point) const;
    bool HasMarker(std::int32_t photo, std::int32_t point) const;
    bool IsListedPoint(const CsgLocator* node) const;
    // Every listed point's node, in entity order.
    std::vector<CsgLocator*> ListedPoints() const;
    // The view the pointer is in, tried left, right top, right bottom; null when none has it.
    CwqMsView_Itf* PointedView() const;
    void SetSuspect(std::int32_t photo, std::int32_t point, bool suspect);
    void SetConfirmed(std::int32_t photo, std::int32_t point, bool confirmed);
    void ForgetPoint(std::int32_t point);
    void ForgetPhoto(std::int32_t photo);
    void MisplacedTest(std::int32_t photo);
    void Suggest(CsgLocator& node, std::int32_t clickedPhoto, const CztVect2<double>& click, bool topClicked);
    bool Ask(const CwqMsMessage& message);
    void ResetPose(std::int32_t photo);
    void LoadInView(CwqMsView_Itf* view, std::int32_t photo);
    void MarkModified();
    // The walk of NextLocatedPhoto (forwards) and PreviousLocatedPhoto.
    void WalkLocated(bool top, bool wrap, int step, bool forwards);
    // The two views RefreshOtherViews and SyncMagnifierZoom serve.
    std::vector<CwqMsView_Itf*> ViewsWithoutPointer() const;
    // Lets go of the keyboard and gives back the pointer a placing loupe hid.
    void ReleaseGrab();

    std::unique_ptr<Ui::ManualStitchNewDesignUI> m_pUi;

    CztLocatorKernel* m_pKernel = nullptr;
    CwqMsView_Itf* m_pLeftView = nullptr;
    CwqMsView_Itf* m_pTopView = nullptr;
    CwqMsView_Itf* m_pBottomView = nullptr;
    CwqMsDNSABox m_defaultBox;
    // The application's box unless a caller sets another.
    CwqMsMessageBox_Itf* m_pMessageBox = &m_defaultBox;
    CwqMsHost_Itf* m_pHost = nullptr;

    CwqMsHelpUi* m_pHelpUi = nullptr;
    QPushButton* m_pPBStitch = nullptr;
    QToolButton* m_pTBAutoMatch = nullptr;

    std::int32_t m_nPhotoToPlace = -1;
    std::int32_t m_nTopPhoto = -1;
    std::int32_t m_nBottomPhoto = -1;
    std::vector<std::int32_t> m_located;
    std::vector<std::int32_t> m_toPlace;
    std::vector<CsgLocator*> m_points; // not owned
    int m_nHoveredPoint = -1;
    int m_nSelectedPoint = -1;
    int m_nMatchedCount = 0;
    std::map<std::int32_t, CsgCamera*> m_cameraNodes;
    // Point entity id → photo id → suggested position.
    std::map<std::int32_t, std::map<std::int32_t, CztVect2<double>>> m_suggestions;
    // Each relation is kept both ways, photo → points and point → photos, and changed in step.
    std::map<std::int32_t, std::set<std::int32_t>> m_confirmedInPhoto;
    std::map<std::int32_t, std::set<std::int32_t>> m_confirmedPhotosOfPoint;
    std::map<std::int32_t, std::set<std::int32_t>> m_suspectInPhoto;
    std::map<std::int32_t, std::set<std::int32_t>> m_suspectPhotosOfPoint;
    std::set<std::int32_t> m_startLocated;

    QPointer<QMenu> m_pMenu;
    bool m_bMenuOpen = false;
    bool m_bGrabbing = false;
    int m_nViewPaints = 0;
};
