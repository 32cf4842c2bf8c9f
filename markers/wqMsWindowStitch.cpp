// The stitching operations of the manual stitch window: clicks, the consistency check, the
// resection with its two refinements, the misplaced test, the re-check and deleting points.
#include "markers/wqMsWindow.h"

#include "calibration/engine/ztCalibMiniBundle.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCollection.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "matching/ztRobustEstimator.h"
#include "numerics/geometry/ztGeometry.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgScene.h"

#include <QApplication>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using PointEstimator = CztRobustEstimator<CztModelPointFromCameras, CztGenericRANSAC<CztScoring_RANSAC>>;
using ResectionEstimator = CztRobustEstimator<CztModelResection, CztGenericRANSAC<CztScoring_RANSAC>>;

// The gate of the resection, the support RevalidateManualPhotos asks for and the submit prompt
// share this count. The resection's minimum of inliers is a separate 4 in locateStitchedImage, so
// a change here has to be matched there.
constexpr int kPointsNeeded = 4;
// The three fractions are taken of an image width, so the pixel limits grow with resolution. At
// 4000 pixels wide they give 32 for the consistency check, 40 for resection inliers and 16 for the
// accepted residual.
constexpr double kConsistencyFraction = 8.0 / 1000.0;
constexpr double kResectionFraction = 10.0 / 1000.0;
constexpr double kAcceptanceFraction = 4.0 / 1000.0;
constexpr int kParameterMask = 127;

// Photos are keyed for the matcher by their serial; a key stands for the photo of kind 1.
std::int32_t Serial(std::int32_t photo) { return photo & 0xFFFFFF; }
// Undoes Serial, which keeps the low 24 bits. Matcher keys have lost their kind, so they must pass
// through here before they are compared with photo ids elsewhere in the window.
std::int32_t PhotoOfSerial(std::int32_t serial) { return ZtMakeElementId(kKindShot, serial); }

QString NameOf(const CztShot& shot) { return QString::fromStdString(shot.m_sName.ToUtf8()); }

double Milliseconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The wait cursor for as long as the guard lives.
class WaitCursor {
public:
    // Qt stacks override cursors, so each push needs exactly one pop. Tying the pop to the
    // destructor keeps the stack balanced on early returns too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor stack a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Puts the value back when the guard goes.
template <typename T>
class Restore {
public:
    // Holds a reference, so the guarded variable has to outlive the guard. The saved value is the
    // one found at construction, whatever is assigned later.
    explicit Restore(T& value) : m_ref(value), m_saved(value) {}
    ~Restore() { m_ref = m_saved; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& m_ref;
    T m_saved;
};

} // namespace

// ---- Adding a point.

void CwqMsWindow::addManualPoint() {
    // The click first becomes a marker, then its point is checked, then matches are suggested, and
    // last come the count, the resection and the re-check. The view under the pointer decides
    // which photo gets the marker; with the pointer in no view nothing happens.
    CwqMsView_Itf* view = PointedView();
    CztDatabase* database = Database();
    if (!view || !database || !Kernel()) {
        return;
    }
    const std::int32_t photo = view->GetPhoto();
    const CztVect2<double> click = view->GetClickedPosition();
    CztMarker marker;
    marker.m_dX = click.x;
    marker.m_dY = click.y;
    marker.m_dZ = 0.0;
    marker.m_dScale = 1.0;
    marker.m_nState = 0;
    marker.m_nReserved2 = 0;

    std::int32_t entity = -1;
    // Without a valid selection the click starts a new point; otherwise it adds or moves the
    // selected point's marker in this photo.
    if (m_nSelectedPoint < 0 || m_nSelectedPoint >= static_cast<int>(m_points.size())) {
        // Only the kernel call is inside the action group. The kind and origin written below are
        // direct changes, so undo does not cover them.
        m_pKernel->BeginActionGroup(CztString("Add Marker"));
        entity = m_pKernel->AddLocatorWithMarker(marker, photo, true);
        m_pKernel->EndActionGroup();
        if (auto* node = dynamic_cast<CsgLocator*>(database->GetEntity(entity))) {
            CsgKernel* sceneGraph = m_pKernel->GetSceneGraphKernel();
            if (CsgScene_Itf* scene = sceneGraph ? sceneGraph->GetScene() : nullptr) {
                scene->DeselectEntity(node, true);
            }
            if (CztLocator* record = node->GetPointRecord()) {
                record->m_nKind = 3;
                // This origin makes the point adjustable later: locateStitchedImage gathers points
                // by it, and ManualStitchSolver frees only points that carry it.
                record->m_nOrigin = kManualOrigin;
                MarkModified();
            }
        }
        RebuildPointList(entity);
    } else {
        CsgLocator* node = m_points[static_cast<std::size_t>(m_nSelectedPoint)];
        if (!node) {
            return;
        }
        // Two ids are in use. The entity id addresses the node in kernel calls and keys
        // m_suggestions; the point id keys the marker records and the suspect and confirmed
        // relations.
        entity = node->m_nId;
        const std::int32_t point = node->GetPointId();
        if (HasMarker(photo, point)) {
            m_pKernel->MoveMarker(marker, photo, entity);
            // Clicking a suspect marker again counts as the user's confirmation. The suspect mark
            // has to be read here, before CheckPointConsistency rewrites it.
            if (IsSuspect(photo, point)) {
                SetConfirmed(photo, point, true);
            }
            // Set for every marker placed again, suspect or not. A successful resection in
            // locateStitchedImage puts it back to 0 for the photo's markers.
            if (CztMarker* placed = m_pKernel->FindMarker(photo, entity)) {
                placed->m_nReserved2 = 1;
                MarkModified();
            }
        } else {
            m_pKernel->AddMarker(marker, photo, entity);
        }
    }

    std::set<std::int32_t> off;
    // A true result means only that the check could run; whether the markers agree is told by
    // `off`, which may be empty.
    if (CheckPointConsistency(entity, off)) {
        if (Shot(photo) && IsCalibrated(photo)) {
            // Counts the photo's points that are suspect and yet confirmed by the user. One or two
            // may be bad clicks, but when four contradict the camera, the photo's own position is
            // doubted. With three nothing happens; the fourth starts the misplaced test.
            int both = 0;
            const auto confirmed = m_confirmedInPhoto.find(photo);
            if (confirmed != m_confirmedInPhoto.end()) {
                for (const std::int32_t p : confirmed->second) {
                    both += IsSuspect(photo, p) ? 1 : 0;
                }
            }
            if (both > 3) {
                MisplacedTest(photo);
            }
        }
        // The misplaced test may have taken points out; ask the database again.
        auto* node = dynamic_cast<CsgLocator*>(database->GetEntity(entity));
        const std::int32_t point = node ? node->GetPointId() : -1;
        // `off` holds photos of this one point, so p is a photo here. Those where the user has
        // already confirmed the marker are dropped, so the warning does not repeat for them.
        std::erase_if(off, [&](std::int32_t p) { return IsConfirmed(p, point); });
        if (!off.empty()) {
            QString text =
                tr("Your manual point appears to be located in the wrong place in one or more images. "
                   "Check the location of your point in ");
            for (const std::int32_t p : off) {
                if (const CztShot* shot = Shot(p)) {
                    text += NameOf(*shot) + QLatin1Char(' ');
                }
            }
            text += tr("If you are certain the point is placed correctly, click it to confirm the position.");
            Ask({0, tr("Possible Error Detected"), text, tr("OK"), QString(),
                 QStringLiteral("showWrongLocator")});
        }
    }

    {
        // The scope ends the wait cursor before locateStitchedImage, which may put up a message.
        const WaitCursor wait;
        auto* node = dynamic_cast<CsgLocator*>(database->GetEntity(entity));
        // Suggestions start from clicks in a right view only, and the node is looked up again
        // because the misplaced test may have removed it.
        if (node && view != m_pLeftView && m_pTBAutoMatch->isChecked()) {
            Suggest(*node, photo, click, view == m_pTopView);
        }
    }
    // The order matters: locateStitchedImage tests the count refreshed here, and the re-check has
    // to see the cameras and suspect marks the stitching leaves behind.
    updateMatchedCount();
    locateStitchedImage();
    RevalidateManualPhotos();
}

void CwqMsWindow::Suggest(CsgLocator& node, std::int32_t clickedPhoto, const CztVect2<double>& click,
                          bool topClicked) {
    // Works in two ways. A point marked in more than two photos already has a position, which is
    // matched directly; with fewer, candidates are first sought from the single click and then
    // matched together with it. Both leave their result in m_suggestions under the entity id.
    CztDatabase* database = Database();
    const std::int32_t point = node.GetPointId();
    const std::vector<std::int32_t> photos = PhotosOfPoint(point);
    CztObservationMap table;
    const auto suggestionsOf = [&]() {
        std::map<std::int32_t, CztVect2<double>> found;
        // The table also holds the observations it was seeded with, so photos that already have a
        // marker are filtered out and only new places are suggested.
        for (const auto& [serial, entry] : table) {
            const std::int32_t photo = PhotoOfSerial(serial);
            if (!HasMarker(photo, point)) {
                found[photo] = {static_cast<double>(entry.x), static_cast<double>(entry.y)};
            }
        }
        return found;
    };
    if (photos.size() > 2) {
        CztVect3<double> X{0.0, 0.0, 0.0};
        node.GetPositionOrOrigin(X);
        X = X + node.GetTransform().GetTranslation();
        for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
            const std::int32_t photo = it.Current()->m_nId;
            const CztMarker* marker = m_pKernel->FindMarker(photo, node.m_nId);
            // Only markers in calibrated photos seed the match. Their positions are cut to whole
            // pixels, so 812.7 goes in as 812.
            if (marker && IsCalibrated(photo)) {
                table[Serial(photo)] = {0.0, static_cast<int>(marker->m_dX), static_cast<int>(marker->m_dY)};
            }
        }
        m_pKernel->MatchNewMarker(X, table);
        m_suggestions[node.m_nId] = suggestionsOf();
        return;
    }
    CztVect3<double> X{0.0, 0.0, 0.0};
    m_pKernel->SuggestMatches(Serial(clickedPhoto), click.x, click.y, table, X);
    // With no candidates the function leaves before m_suggestions is touched, so earlier
    // suggestions for the point stay.
    if (table.empty()) {
        return;
    }
    const std::int32_t otherRight = topClicked ? m_nBottomPhoto : m_nTopPhoto;
    // The click enters the table as an observation of its own, and the position SuggestMatches
    // returned is discarded before the second match.
    table[Serial(clickedPhoto)] = {0.0, static_cast<int>(click.x), static_cast<int>(click.y)};
    X = {0.0, 0.0, 0.0};
    m_pKernel->MatchNewMarker(X, table);
    const std::map<std::int32_t, CztVect2<double>> found = suggestionsOf();
    // The other right view is changed only when its photo has neither a suggestion nor a marker
    // for this point. Otherwise it already shows something useful and is left alone.
    if (found.count(otherRight) == 0 && !HasMarker(otherRight, point)) {
        for (const std::int32_t photo : m_located) {
            if (photo == clickedPhoto || found.count(photo) == 0) {
                continue;
            }
            if (topClicked) {
                m_nBottomPhoto = photo;
                LoadInView(m_pBottomView, photo);
            } else {
                m_nTopPhoto = photo;
                LoadInView(m_pTopView, photo);
            }
        }
    }
    m_suggestions[node.m_nId] = found;
}

// ---- Consistency and triangulation.

bool CwqMsWindow::CheckPointConsistency(std::int32_t locator, std::set<std::int32_t>& off) {
    // Triangulates the point from its markers in located photos and marks as suspect those that
    // disagree. False means there was too little to judge: suspect marks and position then stay as
    // they were, and `off` is empty.
    off.clear();
    CztDatabase* database = Database();
    auto* node = database ? dynamic_cast<CsgLocator*>(database->GetEntity(locator)) : nullptr;
    if (!node) {
        return false;
    }
    const std::int32_t point = node->GetPointId();
    const std::vector<std::int32_t> photos = PhotosOfPoint(point);
    // This counts all photos with a marker, located or not; the located ones are counted again
    // below. Three markers, one of them in a photo still to place, pass here and go on to the
    // two-view case.
    if (photos.size() <= 2) {
        return false;
    }
    PointEstimator estimator(20, false);
    estimator.Scoring().m_nMinInliers = 2;
    // Negative stands for not set yet; a threshold taken from a real width replaces it.
    double threshold = -1.0;
    std::vector<std::int32_t> used;
    std::vector<CztModel_P2Cam> observations;
    for (const std::int32_t photo : photos) {
        CztCamParam camera;
        if (!IsLocated(photo) || !Shot(photo)->m_camera.GetFrameParams(camera, -1)) {
            continue;
        }
        const CztModel_P2Cam datum{camera, m_pKernel->FindMarker(photo, locator)->GetPosition()};
        estimator.AddData(photo, datum, true);
        used.push_back(photo);
        observations.push_back(datum);
        if (threshold < 0.0) {
            // The first located photo met sets the scale, whatever the widths of the others.
            threshold = camera.width * kConsistencyFraction;
        }
    }
    if (used.size() < 2) {
        return false;
    }
    std::set<std::int32_t> inliers;
    bool found = false;
    CztVect3<double> X;
    // Two views cannot outvote each other, so they are accepted or rejected together on their mean
    // error. At 3000 pixels wide the limit is 24: errors of 10 and 30 average 20, and both pass
    // although one alone is over.
    if (used.size() == 2) {
        std::vector<CztVect3<double>> origins;
        std::vector<CztVect3<double>> directions;
        for (const CztModel_P2Cam& o : observations) {
            origins.push_back(o.camera.position);
            directions.push_back(o.camera.PixelToWorldRay(o.observation));
        }
        if (ZtSolvePointFromObservations(origins, directions, X)) {
            double sum = 0.0;
            bool projected = true;
            for (const CztModel_P2Cam& o : observations) {
                CztVect2<double> pixel;
                // After a failed projection the sum means nothing, so it is read only together
                // with `projected`.
                projected = projected && o.camera.ProjectPoint(X, pixel);
                sum += CztVect2<double>::Length(pixel - o.observation);
            }
            if (projected && sum / 2.0 < threshold) {
                inliers = {used[0], used[1]};
                found = true;
            }
        }
    } else {
        estimator.Scoring().m_dInlierThreshold = threshold;
        // With three or more views the estimator finds the agreeing subset. Inliers come back as
        // the keys given to AddData, which are photo ids. A result of 0 means no model was found.
        if (estimator.Run() != 0) {
            estimator.GetInliers(inliers, 0);
            X = estimator.GetModel(0);
            found = true;
        }
    }
    // Every photo used gets a fresh verdict, so an old suspect mark is cleared when its marker
    // fits again. If no solution was found, the inliers are empty and all the photos used become
    // suspect. Photos not used keep their marks.
    for (const std::int32_t photo : used) {
        const bool inlier = inliers.count(photo) != 0;
        SetSuspect(photo, point, !inlier);
        if (!inlier) {
            off.insert(photo);
        }
    }
    // Without a solution the point keeps its previous position.
    if (found) {
        ApplyPointPositions({{point, X}});
    }
    return true;
}

bool CwqMsWindow::TriangulateListedPoint(std::int32_t point, bool leaveOutSuspect,
                                         std::map<std::int32_t, CztVect2<double>>& markers,
                                         CztVect3<double>& position) {
    // Builds one ray per marker in a located photo and intersects them. `markers` is added to, not
    // cleared, and may be partly filled even when the result is false, so callers pass an empty
    // map.
    CztDatabase* database = Database();
    if (!database || !database->GetLocator(point)) {
        return false;
    }
    std::vector<CztVect3<double>> origins;
    std::vector<CztVect3<double>> directions;
    for (const std::int32_t photo : PhotosOfPoint(point)) {
        CztCamParam camera;
        // Leaving out suspects ignores confirmation: a marker that is suspect but confirmed is
        // skipped as well, unlike in Counts.
        if (!IsLocated(photo) || (leaveOutSuspect && IsSuspect(photo, point)) ||
            !Shot(photo)->m_camera.GetFrameParams(camera, -1)) {
            continue;
        }
        const CztVect2<double> at =
            database->GetMarkerDatabase().At(CztLocatorKernel::MarkerKeys(photo, point)).GetPosition();
        origins.push_back(camera.position);
        directions.push_back(camera.PixelToWorldRay(at));
        markers[photo] = at;
    }
    return ZtSolvePointFromObservations(origins, directions, position);
}

void CwqMsWindow::ApplyPointPositions(const std::map<std::int32_t, CztVect3<double>>& positions) {
    // Positions are keyed by point id and written only for listed points; other entries are
    // ignored. The scene node and the database record are changed together so that the display and
    // the data agree.
    for (CsgLocator* node : ListedPoints()) {
        const auto it = positions.find(node->GetPointId());
        CztLocator* record = node->GetPointRecord();
        if (it == positions.end() || !record) {
            continue;
        }
        node->GetTransform().SetTranslation(it->second);
        record->m_bHasPosition = true;
        record->m_dPosition[0] = it->second.x;
        record->m_dPosition[1] = it->second.y;
        record->m_dPosition[2] = it->second.z;
        MarkModified();
    }
}

// ---- Locating the photo to place.

bool CwqMsWindow::locateStitchedImage() {
    // Resects the photo from its points, refines its camera alone, then adjusts it together with
    // the other manually placed photos and the manual points before installing it. True means a
    // camera was installed. MisplacedTest runs this for another photo by swapping m_nPhotoToPlace
    // and the count.
    CztDatabase* database = Database();
    const std::int32_t photo = m_nPhotoToPlace;
    CztShot* shot = Shot(photo);
    if (!shot || IsCalibrated(photo) || m_nMatchedCount < kPointsNeeded) {
        return false;
    }
    // The flag is set before the outcome is known and stays on failure. It is therefore not proof
    // of a camera, and the joint adjustment below asks for IsLocated as well.
    SetFlags(photo, Flags(photo) | kFlagPlaced);

    // Starting camera parameters come from the first calibrated photo of the same device that was
    // not located by hand. If there is none, the photo's own camera serves.
    CztShot* templateShot = shot;
    for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* other = it.Current();
        if (IsCalibrated(other->m_nId) && (Flags(other->m_nId) & kFlagManuallyLocated) == 0 &&
            other->m_camera.GetCameraDeviceId() == shot->m_camera.GetCameraDeviceId()) {
            templateShot = other;
            break;
        }
    }
    CztCamParam templateCamera;
    templateShot->m_camera.GetFrameParams(templateCamera, -1);
    const double W = templateCamera.width;
    // Without an image width every threshold would be 0 and nothing could pass.
    if (!(W > 0.0)) {
        return false;
    }

    // A point qualifies when it is listed, has a marker in this photo and still has a record in
    // the database.
    std::set<std::int32_t> candidates;
    for (const CsgLocator* node : m_points) {
        if (node && HasMarker(photo, node->GetPointId()) && database->GetLocator(node->GetPointId())) {
            candidates.insert(node->GetPointId());
        }
    }
    CztResectionDataSet data;
    data.camera = templateCamera;
    for (const std::int32_t point : candidates) {
        std::map<std::int32_t, CztVect2<double>> markers;
        CztVect3<double> X;
        // The position has to come from markers that are not suspect, as one bad marker would
        // shift the 3D point the resection relies on.
        if (TriangulateListedPoint(point, true, markers, X)) {
            const CztVect2<double> at =
                database->GetMarkerDatabase().At(CztLocatorKernel::MarkerKeys(photo, point)).GetPosition();
            // Pairs are keyed by point id, so the inliers returned below are point ids and can go
            // straight to ManualStitchSolver.
            data.pairs[point] = {at, X};
        }
    }
    ResectionEstimator resection(1000, true);
    resection.Scoring().m_nMinInliers = 4;
    resection.Scoring().m_dInlierThreshold = W * kResectionFraction;
    resection.SetModelContext(data);
    if (resection.Run() == 0) {
        return false;
    }
    std::set<std::int32_t> inliers;
    resection.GetInliers(inliers, 0);

    // From here the old verdicts on this photo's markers give way to those of the new resection.
    // This happens only after it has succeeded, and a refusal at the residual test further down
    // does not bring the old ones back.
    ForgetPhoto(photo);
    CztCombinationIterator it;
    database->GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, photo, 0);
    for (; it.IsValid(); it.Next()) {
        it.GetRecord()->m_nReserved2 = 0;
    }
    MarkModified();
    for (const auto& entry : data.pairs) {
        if (inliers.count(entry.first) == 0) {
            SetSuspect(photo, entry.first, true);
        }
    }

    // In the first refinement only this camera moves: the points stay fixed and only resection
    // inliers are used, so a rough pose cannot distort the points.
    std::map<std::int32_t, CztCamParam> cameras{{photo, resection.GetModel(0)}};
    std::map<std::int32_t, CztCamParam> adjusted;
    std::map<std::int32_t, CztVect3<double>> positions;
    auto start = std::chrono::steady_clock::now();
    const double residual = ManualStitchSolver({photo}, inliers, cameras, adjusted, positions, true);
    std::printf("Time refining resected camera : %g.ms\n", Milliseconds(start));
    // Written so that a NaN residual fails too.
    if (!(residual > 0.0 && residual < W * kAcceptanceFraction)) {
        return false;
    }

    // The joint adjustment starts from the refined camera instead of the raw resection.
    cameras[photo] = adjusted[photo];
    std::set<std::int32_t> photos{photo};
    for (auto s = database->GetShots(); !s.IsDone(); s.Next()) {
        const std::int32_t id = s.Current()->m_nId;
        // The photo being placed is not marked as manually located yet, so it is let in by its id.
        if ((Flags(id) & kFlagPlaced) != 0 && (IsLocated(id) || id == photo)) {
            photos.insert(id);
        }
    }
    std::set<std::int32_t> points;
    for (auto p = database->GetLocators(); !p.IsDone(); p.Next()) {
        if (p.Current()->m_nOrigin == kManualOrigin) {
            points.insert(p.Current()->m_nId);
        }
    }
    // ManualStitchSolver inserts positions without overwriting, so results of the first pass would
    // hide those of the second if they were not cleared.
    adjusted.clear();
    positions.clear();
    start = std::chrono::steady_clock::now();
    ManualStitchSolver(photos, points, cameras, adjusted, positions, false);
    std::printf("Time adjust manual cameras and tracks : %g.ms\n", Milliseconds(start));
    ApplyPointPositions(positions);

    // If the joint adjustment did not return this photo, the camera from the first refinement is
    // installed.
    CztCamParam installed = adjusted.count(photo) ? adjusted[photo] : cameras[photo];
    installed.calibrated = false;
    shot->m_camera.SetFrameParams(installed, -1);
    // Has to be read before the flags change; it keeps the messages and list changes below to the
    // first time the photo is located.
    const bool wasLocated = IsLocated(photo);
    SetFlags(photo, Flags(photo) | kFlagManuallyLocated | kFlagPlaced);
    // Every adjusted camera is written back with the calibrated state its photo had, so the
    // adjustment moves cameras without promoting any of them. The new photo passes through here
    // too and stays uncalibrated.
    for (auto& [id, record] : adjusted) {
        if (CztShot* adjustedShot = Shot(id)) {
            record.calibrated = IsCalibrated(id);
            adjustedShot->m_camera.SetFrameParams(record, -1);
        }
    }
    MarkModified();
    // The cameras have moved, so each listed point is triangulated and judged again. Only the side
    // effects are wanted, the suspect marks and positions; `off` is thrown away.
    for (const CsgLocator* node : ListedPoints()) {
        std::set<std::int32_t> off;
        CheckPointConsistency(node->m_nId, off);
    }

    // The photo itself stands for none left, which works because it has been flagged as located by
    // now. If the search finds another unlocated photo, `next` differs from it.
    std::int32_t next = photo;
    for (auto s = database->GetShots(); !s.IsDone(); s.Next()) {
        if (!IsLocated(s.Current()->m_nId)) {
            next = s.Current()->m_nId;
            break;
        }
    }
    if (!wasLocated) {
        if (next == photo) {
            if (Ask({3, tr("All Images Located"),
                     tr("All unstitched images have been successfully located in the project. You can submit "
                        "your "
                        "updated project for processing (recommended) or continue adding points."),
                     tr("Submit"), tr("Continue"), QStringLiteral("onTheFlyStitchCompleted")})) {
                on_m_pPBStitch_clicked();
                close();
                return true;
            }
        } else if (m_startLocated.count(photo) == 0) {
            Ask({2, tr("Image Located"),
                 tr("Enough information has been provided to locate this image in the project once it is "
                    "resubmitted to the server. You can stitch another image (recommended) , continue adding "
                    "points, or submit your project for processing."),
                 tr("OK"), QString(), QStringLiteral("onTheFlyStitch")});
            // The photo moves from the left view's list to that of the right views. Its entry in
            // m_startLocated keeps the message from repeating and brings the photo under
            // RevalidateManualPhotos.
            m_located.push_back(photo);
            m_startLocated.insert(photo);
            const auto first = std::find(m_toPlace.begin(), m_toPlace.end(), photo);
            if (first != m_toPlace.end()) {
                m_toPlace.erase(first);
            }
            update();
        }
    }
    return true;
}

// ---- Refinement.

double CwqMsWindow::ManualStitchSolver(const std::set<std::int32_t>& photos,
                                       const std::set<std::int32_t>& points,
                                       std::map<std::int32_t, CztCamParam>& cameras,
                                       std::map<std::int32_t, CztCamParam>& adjusted,
                                       std::map<std::int32_t, CztVect3<double>>& positions,
                                       bool camerasOnly) {
    // `cameras` works both ways: located photos are reloaded from the database, while a photo not
    // yet located needs the caller's estimate in it. On return it holds the bundle's cameras, and
    // `adjusted` holds just those that were free to move.
    CztDatabase* database = Database();
    if (!database) {
        return 0.0;
    }
    // A photo without a device of its own is adjusted as one of a camera known to nobody else.
    CztCameraDevice noDevice;
    const auto deviceOf = [&](const CztShot& shot) -> CztCameraInfo_Itf* {
        CztCameraDevice* device = database->GetCameraDevice(shot.m_camera.GetCameraDeviceId());
        return device ? static_cast<CztCameraInfo_Itf*>(device) : &noDevice;
    };
    CztMiniBundleDevices devices;
    bool anySuspected = false;
    std::set<int> allPhotos;
    std::set<int> freePhotos;
    for (const std::int32_t photo : photos) {
        CztShot* shot = Shot(photo);
        if (!shot) {
            continue;
        }
        devices[deviceOf(*shot)].insert(photo);
        if (IsLocated(photo)) {
            shot->m_camera.GetFrameParams(cameras[photo], -1);
        }
        allPhotos.insert(photo);
        // A photo suspected of being misplaced takes part but is held fixed, and then it serves as
        // the anchor in place of the extra photos added below.
        if ((Flags(photo) & kFlagSuspectedMisplaced) == 0) {
            freePhotos.insert(photo);
        } else {
            anySuspected = true;
        }
    }
    if (!anySuspected) {
        // One fixed located photo per device holds the frame.
        for (auto& [device, group] : devices) {
            // Takes the first located photo of the device that is not already in the group. If the
            // group is {7} and photos 3 and 7 are located, 3 is added to allPhotos but not to
            // freePhotos, so it stays where it is.
            for (auto it = database->GetShots(); !it.IsDone(); it.Next()) {
                CztShot* shot = it.Current();
                if (IsLocated(shot->m_nId) && deviceOf(*shot) == device && group.count(shot->m_nId) == 0) {
                    group.insert(shot->m_nId);
                    allPhotos.insert(shot->m_nId);
                    shot->m_camera.GetFrameParams(cameras[shot->m_nId], -1);
                    break;
                }
            }
        }
    }

    std::set<int> allPoints(points.begin(), points.end());
    std::set<int> freePoints;
    CztMiniBundleObservations observations;
    CztMiniBundlePoints pointMap;
    for (const std::int32_t point : points) {
        const CztLocator* record = database->GetLocator(point);
        const bool manual = record && record->m_nOrigin == kManualOrigin;
        // Points move only in the joint pass, and then only those made by hand; other points stay
        // fixed and tie the result to the existing scene.
        if (manual && !camerasOnly) {
            freePoints.insert(point);
        }
        std::map<std::int32_t, CztVect2<double>> markers;
        CztVect3<double> X;
        // Suspect markers are left out for manual points only. A point that cannot be triangulated
        // gets no entry in pointMap and so takes no part.
        if (!TriangulateListedPoint(point, manual, markers, X)) {
            continue;
        }
        pointMap[point] = X;
        for (const auto& [photo, at] : markers) {
            // A photo added only as an anchor contributes its camera but no observations.
            if (photos.count(photo) != 0) {
                observations[photo][point] = at;
            }
        }
    }
    // Triangulation reads located photos only, so the markers of a photo still being placed have
    // not been collected yet. Without this loop it would enter the bundle with no observations.
    for (const int photo : freePhotos) {
        if (IsLocated(photo)) {
            continue;
        }
        CztCombinationIterator it;
        database->GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, photo, 0);
        for (; it.IsValid(); it.Next()) {
            const std::int32_t point = it.GetKeys()[3];
            // A point the bundle has no position for cannot be observed in it.
            if (pointMap.count(point) != 0 && !IsSuspect(photo, point)) {
                observations[photo][point] = it.GetRecord()->GetPosition();
            }
        }
    }

    CztMiniBundleCameras bundleCameras(cameras.begin(), cameras.end());
    CztCalibMiniBundle bundle(devices, bundleCameras, observations, pointMap, 0);
    bundle.Build(devices, bundleCameras, true, true);
    double before = 0.0;
    // Measured over the free photos only, with the same sets as after the run, so the two printed
    // values can be compared.
    bundle.ComputeMeanResidual(freePhotos, allPoints, false, before);
    std::printf("Residual before : %gpx.\n", before);
    bundle.FixGaugeAndRun(kParameterMask, freePhotos, allPhotos, freePoints, allPoints);
    bundle.CollectCameras(bundleCameras);
    for (const auto& [photo, record] : bundleCameras) {
        cameras[photo] = record;
    }
    CztMiniBundlePoints collected;
    bundle.CollectPoints(collected);
    // Insert keeps entries that already exist, so callers have to hand over an empty map to
    // receive new positions.
    positions.insert(collected.begin(), collected.end());
    for (const int photo : freePhotos) {
        adjusted[photo] = cameras[photo];
    }
    double after = 0.0;
    bundle.ComputeMeanResidual(freePhotos, allPoints, false, after);
    std::printf("Residual after : %gpx.\n", after);
    return after;
}

// ---- The misplaced test and the re-check.

void CwqMsWindow::MisplacedTest(std::int32_t photo) {
    // Places the photo again from its markers as if it had never been located. If that works, the
    // new camera stays and the user is told; if not, the old camera is put back.
    CztShot* shot = Shot(photo);
    if (!shot) {
        return;
    }
    // Has to go before the attempt: ManualStitchSolver holds flagged photos fixed, so the camera
    // under test would not be refined.
    SetFlags(photo, Flags(photo) & ~kFlagSuspectedMisplaced);
    CztCamParam saved;
    // Saved before the reset, as it is the only copy from which the old camera can be restored.
    shot->m_camera.GetFrameParams(saved, -1);
    ResetPose(photo);
    // locateStitchedImage refuses a calibrated photo, so the state has to be cleared first.
    shot->m_camera.SetCalibrated(false, -1);
    bool located = false;
    {
        // The photo to place and its count are only borrowed. The count is set to the minimum to
        // pass the gate, because the real one belongs to another photo. The guards put both back
        // before the result is handled.
        const Restore<std::int32_t> keepPhoto(m_nPhotoToPlace);
        const Restore<int> keepCount(m_nMatchedCount);
        m_nMatchedCount = kPointsNeeded;
        m_nPhotoToPlace = photo;
        located = locateStitchedImage();
    }
    if (!located) {
        // The failed attempt has set kFlagPlaced, so it is taken back. The suspected flag stays on
        // and keeps the photo fixed in later adjustments.
        SetFlags(photo, (Flags(photo) & ~kFlagPlaced) | kFlagSuspectedMisplaced);
        shot->m_camera.SetFrameParams(saved, -1);
        MarkModified();
        return;
    }
    Ask({0, tr("Misplaced Image"),
         tr("Based on the location of matching manual points, this image ") + NameOf(*shot) +
             tr(" appears to be misplaced. This image is going to be unstitched and its position corrected. "
                "You will "
                "need to resubmit the scene to validate its new position."),
         tr("OK"), QString(), QStringLiteral("showMisplacedImage")});
    if (CsgCamera* camera = CsgScene_Itf::FindCameraOfShot(photo, *Database())) {
        if (m_pHost) {
            // What the host holds for the old position is removed before the camera node takes
            // over the new one.
            m_pHost->RemoveShotMarkers({photo});
            m_pHost->RemoveCameraSplats(camera);
        }
        CsgShotCamEditor(camera).UpdateFromShot(*shot);
    }
    if (m_pHost) {
        m_pHost->RedrawCurrentView();
    }
}

void CwqMsWindow::RevalidateManualPhotos() {
    CztDatabase* database = Database();
    if (!database) {
        return;
    }
    // Checks whether each photo located by hand still has enough support after markers were added,
    // moved or deleted. One that has not loses its flag and pose.
    for (const std::int32_t photo : m_startLocated) {
        if ((Flags(photo) & kFlagManuallyLocated) == 0) {
            continue;
        }
        int support = 0;
        bool fails = false;
        CztCombinationIterator it;
        database->GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0, photo, 0);
        for (; it.IsValid() && !fails; it.Next()) {
            const std::int32_t state = it.GetRecord()->m_nState;
            // Markers in these two states neither fail the photo nor support it.
            if (state == CztMarker::kStateManual || state == CztMarker::kStateAutomatic) {
                continue;
            }
            const std::int32_t point = it.GetKeys()[3];
            // One suspect marker that nobody has confirmed is enough to fail the photo. A
            // confirmed one goes on and may still count as support.
            if (IsSuspect(photo, point) && !IsConfirmed(photo, point)) {
                fails = true;
                break;
            }
            // A point supports the photo only if at least two other photos could fix its position
            // without this one. Marked here, in B and in C, with C suspect and unconfirmed, it has
            // one other and gives no support.
            int others = 0;
            for (const std::int32_t other : PhotosOfPoint(point)) {
                others += other != photo && Counts(other, point) ? 1 : 0;
            }
            support += others > 1 ? 1 : 0;
        }
        // A photo without markers has no support and fails here as well.
        if (fails || support < kPointsNeeded) {
            SetFlags(photo, Flags(photo) & ~kFlagManuallyLocated);
            ResetPose(photo);
        }
    }
}

// ---- Deleting points.

void CwqMsWindow::DeleteSelected() {
    if (!Kernel() || m_nSelectedPoint < 0 || m_nSelectedPoint >= static_cast<int>(m_points.size())) {
        return;
    }
    CsgLocator* node = m_points[static_cast<std::size_t>(m_nSelectedPoint)];
    if (!node) {
        return;
    }
    // Both ids are copied first, because the node should not be read once DeleteMarkers has run
    // and they are still needed to clear the suggestions and marks.
    const std::int32_t entity = node->m_nId;
    const std::int32_t point = node->GetPointId();
    CztCollection<CsgLocator*> nodes;
    nodes.Append(node);
    m_pKernel->DeleteMarkers(nodes);
    m_suggestions.erase(entity);
    ForgetPoint(point);
    // Both values are indices into the list as it was, so they are dropped before it is rebuilt.
    m_nSelectedPoint = -1;
    m_nHoveredPoint = -1;
    RebuildPointList(-1);
    updateMatchedCount();
    RevalidateManualPhotos();
    update();
}

void CwqMsWindow::DeleteOneSelected() {
    // Removes the selected point's marker from the photo under the pointer and leaves the point in
    // its other photos.
    CwqMsView_Itf* view = PointedView();
    if (!Kernel() || !view || view->GetPhoto() == -1 || m_nSelectedPoint < 0 ||
        m_nSelectedPoint >= static_cast<int>(m_points.size())) {
        return;
    }
    CsgLocator* node = m_points[static_cast<std::size_t>(m_nSelectedPoint)];
    if (!node) {
        return;
    }
    const std::int32_t photo = view->GetPhoto();
    const std::int32_t point = node->GetPointId();
    // A point without markers would be of no use, so taking the last one deletes the whole point.
    if (PhotosOfPoint(point).size() <= 1) {
        DeleteSelected();
        return;
    }
    // The marks go with the marker; left behind, they would apply to the next marker placed for
    // this point in the same photo.
    SetConfirmed(photo, point, false);
    SetSuspect(photo, point, false);
    m_pKernel->DeleteMarkersCore({node}, photo);
    m_nHoveredPoint = -1;
    RebuildPointList(-1);
    updateMatchedCount();
    RevalidateManualPhotos();
    update();
}

// ---- Submit.

void CwqMsWindow::on_m_pPBStitch_clicked() {
    // The warning appears only below four matches: with three the user has to choose Proceed, with
    // four the second question comes at once.
    if (m_nMatchedCount < kPointsNeeded &&
        !Ask({0, tr("Manual Stitch Incomplete"),
              tr("You have not defined enough matching points in your photo scene, and the service may be "
                 "unable to "
                 "stitch this photo. In some cases, the system can use the partial information to complete "
                 "the "
                 "stitch; however, defining four matching points will greatly increase the chance of "
                 "success."),
              tr("Proceed"), tr("Go Back"), QStringLiteral("showBadMatchNumberPopup")})) {
        return;
    }
    if (!Ask({2, tr("Confirm Submission"),
              tr("You are about to leave the application and resubmit your scene for calculation. This can "
                 "take "
                 "several minutes."),
              tr("Continue"), QString(), QStringLiteral("showContinueToStitch")})) {
        return;
    }
    // Without the wizard nothing is submitted and the window stays.
    if (!m_pHost || !m_pHost->HasWizard()) {
        return;
    }
    // The window is modal and holds the keyboard, so it is closed before the host takes over with
    // the wizard.
    close();
    CztDatabase* database = Database();
    m_pHost->SubmitToWizard(false, true,
                            database ? QString::fromStdString(database->m_sName.ToUtf8()) : QString());
}
