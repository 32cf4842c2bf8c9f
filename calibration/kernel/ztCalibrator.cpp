/*
 * Translates the database into the input of the solver behind m_store, runs it and translates its
 * results back to shot and locator ids. Run works in a fixed order: camera devices, one
 * single-frame sequence per enabled shot, marker observations, coordinate system, constraints,
 * driver. The solver counts frames where the database has shots, so m_shotFrames and m_frameShots
 * hold that mapping in both directions and must be rebuilt before tracks and constraints are
 * filled. TriangulateMarker stands apart: it computes one point from cameras already stored in the
 * database and needs no earlier Run.
 */
#include "calibration/kernel/ztCalibrator.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int kEquirectangularCode = 19;
constexpr int kMotionControlKind = 11;

// A device status code as the driver's (state, per-frame flag): known, variable per frame, or an
// initial guess shared by every frame.
std::pair<int, int> StatusBlock(int code) {
    if (code == 0) {
        return {0, 0};
    }
    if (code == 1) {
        return {1, 1};
    }
    // Any code other than 0 and 1 ends here: not known, but one value for all frames.
    return {1, 0};
}

// The order of the parts matters beyond this function: TriangulateMarker reads the shot id back
// from index 2 of a marker's key.
CztMultiKey MarkerKey(std::int32_t shotId, std::int32_t pointId) {
    return {CztMarkerDatabase::kPlaneCode, 0, shotId, pointId};
}

// The pixel of a marker's direction in an equirectangular image of the shot's size; false for a
// direction no pixel stands for, so that a broken marker is skipped rather than observed at (0, 0).
bool PanoramaPixel(const CztMarker& marker, CztShot& shot, const CztjwapiStoredCamera* pose,
                   CztjwapiStoredCamera& camera, CztVect2<double>& pixel) {
    const CztVect3<double> d = marker.GetCoordinates();
    // The finite test comes first because a NaN component would make the dot product NaN, which is
    // not equal to zero and would slip through the second test.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) ||
        CztVect3<double>::Dot(d, d) == 0.0) {
        return false;
    }
    const int width = shot.GetImageWidth();
    const int height = shot.GetImageHeight();
    CztjwapiDataStore::InitStoredCamera(camera, kEquirectangularCode, width, -1);
    // The principal point is the middle of the image: (2000, 1000) for a panorama of 4000 x 2000.
    camera.cx = width * 0.5;
    camera.cy = height * 0.5;
    // FillTracks passes no pose because it keeps only the pixel. TriangulateMarker passes the
    // shot's pose, since it hands the whole camera on to the solver.
    if (pose != nullptr) {
        camera.position = pose->position;
        camera.rotation = pose->rotation;
    }
    return CztjwapiDataStore::ProjectPointThroughCamera(camera, d, pixel);
}

CztCamParam ToDatabaseCamera(const CztjwapiStoredCamera& stored) {
    CztCamParam camera;
    // Reset first, so that fields without a counterpart in the stored camera have defined values.
    camera.Reset();
    camera.type = stored.type;
    camera.rotation = stored.rotation;
    camera.position = stored.position;
    camera.cx = stored.cx;
    camera.cy = stored.cy;
    camera.focal = stored.focal;
    camera.aspect = stored.aspect;
    for (int i = 0; i < 3; ++i) {
        camera.disto[i] = stored.disto[i];
    }
    camera.width = stored.width;
    camera.height = stored.height;
    camera.fisheyeRadius = stored.fisheyeRadius;
    return camera;
}

// The coordinate-system axis of a world-space triple (to, from, third): the driver reads one id as
// a direction from the origin, two as from -> to, three as the normal of their plane.
void FillAxis(CztjwapiAxisFields& axis, std::int32_t to, std::int32_t from, std::int32_t third, int code) {
    axis.m_nDirection = code == 1 ? 0 : (code == 2 ? 1 : 2);
    axis.m_nTracks[0] = to;
    axis.m_nTracks[1] = -1;
    axis.m_nTracks[2] = -1;
    // Two or more ids are stored in the order from, to, the reverse of the parameters. The ids to
    // = 12 and from = 5 without a third become {5, 12, -1} with kind 1, while 12 alone becomes
    // {12, -1, -1} with kind 0.
    if (from != -1) {
        axis.m_nTracks[0] = from;
        axis.m_nTracks[1] = to;
    }
    if (third != -1) {
        axis.m_nTracks[2] = third;
    }
    axis.m_nKind = third != -1 ? 2 : (from != -1 ? 1 : 0);
}

// The driver's coordinate kind of a shared-coordinate constraint: the axis its plane is normal to.
int SharedCoordinateKind(const CztPointConstraint& constraint) {
    const CztPlane3D* plane = constraint.GetPlane();
    if (plane == nullptr) {
        return 0;
    }
    // The comparisons are exact: only the normals (0, 1, 0) and (0, 0, 1) give 1 and 2. Every
    // other normal, like a missing plane, gives 0.
    if (plane->a == 0.0 && plane->b == 1.0 && plane->c == 0.0) {
        return 1;
    }
    if (plane->a == 0.0 && plane->b == 0.0 && plane->c == 1.0) {
        return 2;
    }
    return 0;
}

// Shared by all calibrators of the process. It starts at 0, so phase 0, the end of processing, is
// printed only after another phase has been.
int g_lastPhasePrinted = 0;

void PrintLine(const char* text) {
    std::printf("%s\n", text);
    // Flushed line by line so that progress shows during a long solve even when the output is
    // buffered.
    std::fflush(stdout);
}

} // namespace

void CztCalibrator::Run(CztCalibPointMap* points, CztCalibCameraMap* cameras, CztCalibResidualMap* residuals,
                        CztDatabase& database, double focalFactor, bool useConstraints) {
    std::map<std::int32_t, std::pair<int, int>> sizes;
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        sizes[shot->m_nId] = {shot->GetImageWidth(), shot->GetImageHeight()};
    }
    m_store.SetApplicationOptions(true);
    FillCameraInfos(database, focalFactor);

    m_store.m_sequenceIds.clear();
    m_frameShots.clear();
    m_shotFrames.clear();
    int frames = 0;
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        if (!shot->IsEnabled()) {
            continue;
        }
        CztjwapiSequence& sequence = m_store.m_sequences[shot->m_nId];
        // Frames are numbered without gaps over the enabled shots only. If the shots come as 4, 7
        // and 9 and 7 is disabled, shot 4 gets frame 0 and shot 9 gets frame 1.
        sequence.m_nFirstFrame = frames;
        sequence.m_nFrameCount = 1;
        sequence.m_nCameraInfo = shot->m_camera.GetCameraDeviceId();
        sequence.m_nWidth = sizes[shot->m_nId].first;
        sequence.m_nHeight = sizes[shot->m_nId].second;
        m_store.m_sequenceIds.insert(shot->m_nId);
        m_frameShots[frames] = shot->m_nId;
        m_shotFrames[shot->m_nId] = frames;
        ++frames;
    }

    // Has to follow the loop above, because observations are stored under the frame numbers it
    // assigned.
    FillTracks(database);

    // Each photo is a view of its own, so none is passed over: all frames are used, all are key
    // frames, and the limit on added key frames equals their number.
    m_store.m_nKeyFrameStep = 1;
    m_store.m_nMaxAddedKeyFrames = frames;
    m_store.m_usedFrames.clear();
    m_store.m_keyFrames.clear();
    for (int f = 0; f < frames; ++f) {
        m_store.m_usedFrames.insert(f);
        m_store.m_keyFrames.insert(f);
    }
    m_store.PrepareReferenceFrames(false);

    // Comes before the constraints because FillConstraints may remove the coordinate system again;
    // in the reverse order it would come back.
    FillCoordinateSystem(database);
    // Emptied even when constraints are not wanted. The kernel runs the same calibrator several
    // times, and an attempt without constraints would otherwise still carry those of the attempt
    // before.
    m_store.m_pointRelations.clear();
    m_store.m_cameraConstraints.clear();
    m_store.m_frameConstraints.clear();
    if (useConstraints) {
        FillConstraints(database);
    }

    // With no map to fill, the call stops once the store is prepared, and the driver is not
    // started.
    if (points == nullptr && cameras == nullptr && residuals == nullptr) {
        return;
    }
    // A failed run still hands back whatever results the store holds; the kernel judges them.
    m_store.RunDriver(&CztCalibrator::PrintProgress);
    if (cameras != nullptr) {
        for (const auto& [frame, stored] : m_store.m_cameraResults) {
            auto shot = m_frameShots.find(frame);
            // A frame this run did not assign has no shot, so its camera is dropped.
            if (shot != m_frameShots.end()) {
                (*cameras)[shot->second] = ToDatabaseCamera(stored);
            }
        }
    }
    if (points != nullptr) {
        // FillTracks names each track by its locator's entity id, so this key goes out unchanged;
        // only frame numbers need translating.
        for (const auto& [track, position] : m_store.m_pointResults) {
            (*points)[track] = position;
        }
    }
    if (residuals != nullptr) {
        // Must come before the loop, which reads the residuals from the store. It is called only
        // when the caller asks for them.
        m_store.ReadResults();
        for (const auto& [track, byFrame] : m_store.m_residuals) {
            std::map<std::int32_t, double> byShot;
            for (const auto& [frame, residual] : byFrame) {
                auto shot = m_frameShots.find(frame);
                if (shot != m_frameShots.end()) {
                    byShot[shot->second] = residual;
                }
            }
            (*residuals)[track] = std::move(byShot);
        }
    }
}

void CztCalibrator::FillCameraInfos(CztDatabase& database, double focalFactor) {
    for (CztMapIterator<CztCameraDevice*> it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
        const CztCameraDevice& device = *it.Current();
        // Filed under the device id, which is what a sequence names in m_nCameraInfo to find its
        // camera.
        CztjwapiCameraRecord& info = m_store.m_cameraInfos[device.m_nId];
        info.m_nModelType = device.GetModelType();
        info.m_dFilmBackWidth = device.GetFilmBackWidth();
        const int width = device.m_nImageWidth;
        const int height = device.m_nImageHeight;
        info.SetImageSize(width, height);

        // Film back x 0.5 / tan(fov / 2): the device's focal in pixels over its image width times the
        // film back, without the 0/0 of a device whose image size is not known yet.
        const auto [focalState, focalFlag] = StatusBlock(device.m_nFieldOfViewStatus);
        double focal = device.GetFocalLength();
        // Only a focal length of status 1 is scaled: 35 with a factor of 1.5 starts at 52.5. Known
        // values and those of any other status go in unchanged, so for them a retry starts from
        // the same focal length.
        if (device.m_nFieldOfViewStatus == 1) {
            focal *= focalFactor;
        }
        info.m_focal.Set(focalState, focalFlag, {focal});

        const auto [ppState, ppFlag] = StatusBlock(device.GetPrincipalPointStatus());
        double px = 0.5;
        double py = 0.5;
        device.GetPrincipalPoint(px, py);
        info.m_principalPoint.Set(ppState, ppFlag, {px, py});

        const double filmBackHeight = device.GetFilmBackHeight();
        // The ratio of the film back's shape to the image's shape: 36 x 24 with 3000 x 2250 pixels
        // gives 1.5 * 2250 / 3000 = 1.125. The leading factor is a double, so nothing is lost to
        // integer division, and an unknown size falls back to square pixels.
        const double aspect = filmBackHeight != 0.0 && width != 0
                                  ? device.GetFilmBackWidth() / filmBackHeight * height / width
                                  : 1.0;
        info.SetPixelAspectRatio(aspect);
        // The same pair that StatusBlock gives for a known value: the ratio follows from the sizes
        // and is not left for the solver to find.
        info.SetAspectState(0, 0);

        const auto [distoState, distoFlag] = StatusBlock(device.GetDistortionStatus());
        double k[3] = {0.0, 0.0, 0.0};
        device.GetDistortion(k[0], k[1], k[2]);
        info.m_distortion.Set(distoState, distoFlag, {k[0], k[1], k[2]});
    }
}

void CztCalibrator::FillTracks(CztDatabase& database) {
    CztMarkerDatabase& markers = database.GetMarkerDatabase();
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        if (locator == nullptr) {
            continue;
        }
        const std::int32_t pointId = locator->GetPointId();
        const CztLocator* record = locator->GetPointRecord();
        // A locator without a point id or with a record of kind 0 cannot supply observations and
        // gets no track.
        if (pointId == -1 || record == nullptr || record->m_nKind == 0) {
            continue;
        }
        CztjwapiTrack track;
        // Locators that are not reconstructed take part as well; this flag is what sets them apart
        // for the solver.
        track.m_bPrimary = locator->IsReconstructed();
        track.m_bSecondary = true;
        track.m_bCandidate = false;
        // This map holds enabled shots only, so markers in disabled shots never reach the solver.
        for (const auto& [shotId, frame] : m_shotFrames) {
            const CztMultiKey key = MarkerKey(shotId, pointId);
            if (!markers.Contains(key)) {
                continue;
            }
            const CztMarker& marker = markers.At(key);
            CztShot* shot = database.GetShot(shotId);
            if (IsPhotoKind(shot->GetKind())) {
                // A photo marker is already a pixel position and is used as it is, whereas a
                // panorama marker stores a direction that has to be projected first.
                track.m_observations[frame] = marker.GetPosition();
                continue;
            }
            CztjwapiStoredCamera camera;
            CztVect2<double> pixel;
            if (PanoramaPixel(marker, *shot, nullptr, camera, pixel)) {
                track.m_observations[frame] = pixel;
            }
        }
        // A locator without a usable marker in an enabled shot is left out. The track is filed
        // under the entity id, although its markers were found through the point id.
        if (!track.m_observations.empty()) {
            m_store.m_tracks[locator->m_nId] = std::move(track);
        }
    }
}

void CztCalibrator::FillCoordinateSystem(CztDatabase& database) {
    // Dropped first, so that a missing world space or an incomplete axis frame leaves the solver
    // without a coordinate system instead of with the one of an earlier run.
    m_store.m_pCoordSystem.reset();
    CsgWorldSpace* w = m_pWorldSpace;
    if (w == nullptr || !w->HasAxisFrame(database, nullptr)) {
        return;
    }
    auto system = std::make_unique<CztjwapiCoordSystemRecord>();
    system->m_nOrigin = w->GetOrigin();
    std::int32_t a = -1;
    std::int32_t b = -1;
    // The reference distance is passed on only together with its two ids; otherwise the record
    // keeps its initial values.
    if (w->GetReferenceIds(a, b)) {
        system->m_nReferenceA = a;
        system->m_nReferenceB = b;
        system->m_dReferenceDistance = w->GetReferenceDistance();
    }
    std::int32_t to = -1;
    std::int32_t from = -1;
    std::int32_t third = -1;
    w->GetFirstAxisIds(to, from, third);
    FillAxis(system->m_firstAxis, to, from, third, w->GetFirstAxisCode());
    w->GetSecondAxisIds(to, from, third);
    FillAxis(system->m_secondAxis, to, from, third, w->GetSecondAxisCode());
    m_store.m_pCoordSystem = std::move(system);
}

void CztCalibrator::FillConstraints(CztDatabase& database) {
    // Both counters are keys into maps of the store and start at 0, which relies on Run having
    // emptied those maps. An old entry with a higher key would otherwise stay in force.
    int r = 0;
    int k = 0;
    std::set<int> motionFrames;
    bool cameraConstraintTaken = false;
    auto addRelation = [&](int kind, int mode, double value, const std::vector<std::int32_t>& ids) {
        CztjwapiPtRelationRecord& relation = m_store.m_pointRelations[r++];
        relation.m_nKind = kind;
        relation.m_nMode = mode;
        relation.m_dValue = value;
        relation.m_bEnabled = true;
        relation.m_tracks.assign(ids.begin(), ids.end());
    };
    for (CztMapIterator<CztGeometricConstraint*> it = database.GetGeometricConstraints(); !it.IsDone();
         it.Next()) {
        if (auto* camera = dynamic_cast<CztCameraConstraint*>(it.Current())) {
            auto frame = m_shotFrames.find(camera->m_nCameraId);
            if (frame == m_shotFrames.end()) {
                continue; // a disabled or missing shot
            }
            cameraConstraintTaken = true;
            // A set, so two constraints on the same shot name its frame once.
            motionFrames.insert(frame->second);
            const CztVect3<double>& position = camera->GetPosition();
            // In a camera constraint, GetUpVector supplies the uncertainty of the position for
            // each coordinate, not a direction.
            const CztVect3<double>& uncertainty = camera->GetUpVector();
            for (int i = 0; i < 3; ++i) {
                // One camera gives three entries, one per coordinate, with the flags 1, 2 and 4
                // for x, y and z.
                CztjwapiFrameConstraint& c = m_store.m_frameConstraints[k++];
                c.m_nFrame = frame->second;
                c.m_nRangeType = uncertainty[i] != 0.0 ? 3 : 1;
                c.m_nFlag = 1 << i;
                c.m_dValue = position[i];
                // Only an uncertain coordinate gets a range: position 10 with uncertainty 0.5
                // becomes 9.5 to 10.5. With uncertainty 0 the value alone is passed, under range
                // type 1.
                if (c.m_nRangeType == 3) {
                    c.m_dMinimum = position[i] - uncertainty[i];
                    c.m_dMaximum = position[i] + uncertainty[i];
                }
            }
            continue;
        }
        auto* point = dynamic_cast<CztPointConstraint*>(it.Current());
        if (point == nullptr) {
            continue;
        }
        const std::vector<std::int32_t>& ids = point->GetLocatorIds();
        switch (point->GetType()) {
        case CztPointConstraint::kRightAngle:
            addRelation(5, 1, point->GetValue(), ids);
            break;
        case CztPointConstraint::kSharedCoordinate:
            // There is no target value to pass: the relation says which coordinate the locators
            // have in common, not how large it is.
            addRelation(SharedCoordinateKind(*point), 2, 0.0, ids);
            break;
        case CztPointConstraint::kSurveyPoint:
            // A surveyed point becomes three relations on the same locators. The point (4, 5, 6)
            // gives kind 0 with 4, kind 1 with 5 and kind 2 with 6, the numbering
            // SharedCoordinateKind uses as well.
            addRelation(0, 0, point->GetPoint().x, ids);
            addRelation(1, 0, point->GetPoint().y, ids);
            addRelation(2, 0, point->GetPoint().z, ids);
            break;
        case CztPointConstraint::kDistance:
            addRelation(7, 2, point->GetDistance(), ids);
            break;
        default:
            break;
        }
    }
    // Set only when a constrained shot was found among the enabled ones, so constraints on
    // disabled shots alone leave the world space's system in place.
    if (cameraConstraintTaken) {
        // The camera positions define the frame, so the world space's system steps aside.
        CztjwapiCameraConstraintRecord& motion = m_store.m_cameraConstraints[0];
        motion.m_nKind = kMotionControlKind;
        motion.m_frames = motionFrames;
        motion.m_bEnabled = true;
        m_store.m_pCoordSystem.reset();
    }
}

bool CztCalibrator::TriangulateMarker(CztVect3<double>& position, std::int32_t pointId,
                                      CztDatabase& database) {
    std::map<int, CztjwapiStoredCamera> cameras;
    std::map<int, CztVect2<double>> observations;
    CztCombinationIterator it;
    database.GetMarkerDatabase().MarkersOfLocator(it, CztMarkerDatabase::kPlaneCode, 0, 0, pointId);
    // The number advances for skipped markers too, so the keys can have gaps. They need not match
    // any frame; they only have to be the same in both maps.
    for (int number = 0; it.IsValid(); it.Next(), ++number) {
        const CztMarker& marker = *it.GetRecord();
        CztShot* shot = database.GetShot(it.GetKeys()[2]);
        CztCamParam first;
        // A shot without a calibrated camera has no known viewing ray, so its marker cannot help
        // to place the point.
        if (shot == nullptr || !shot->m_camera.IsCalibrated() || !shot->m_camera.GetFrameParams(first, -1)) {
            continue;
        }
        CztjwapiStoredCamera camera;
        if (IsPhotoKind(shot->GetKind())) {
            camera = CztjwapiStoredCamera::FromCamParam(first);
            camera.width = 0.0;
            camera.height = 0.0;
            cameras[number] = camera;
            observations[number] = marker.GetPosition();
            continue;
        }
        CztjwapiStoredCamera pose;
        pose.position = first.position;
        pose.rotation = first.rotation;
        CztVect2<double> pixel;
        if (PanoramaPixel(marker, *shot, &pose, camera, pixel)) {
            cameras[number] = camera;
            observations[number] = pixel;
        }
    }
    // One ray fixes a direction but no depth. The caller's position is left untouched in this
    // case.
    if (observations.size() < 2) {
        return false;
    }
    return m_store.TriangulatePoint(cameras, observations, position, 0.0);
}

bool CztCalibrator::PrintProgress(const CztCalibProgressInfo* info) {
    // The driver may report the same phase many times; a message is printed only when the phase
    // changes.
    if (info == nullptr || info->m_nPhase == g_lastPhasePrinted) {
        return true;
    }
    static constexpr const char* kStars = "**************************************";
    PrintLine("");
    PrintLine(kStars);
    switch (info->m_nPhase) {
    case 0:
        PrintLine("3D Points Computed !");
        PrintLine("End of processing");
        break;
    case 1:
        PrintLine("Initializing Reference Frames ...");
        break;
    case 2:
        PrintLine("Reference Frames Initialized !");
        PrintLine("Now Initializing Key Frames");
        break;
    case 3:
        PrintLine("Key Frames Initialized !");
        PrintLine("Now Computing cameras ...");
        break;
    case 4:
        PrintLine("Cameras Computed !");
        PrintLine("Now Computing 3D Points ...");
        break;
    default:
        break;
    }
    PrintLine(kStars);
    PrintLine("");
    // Remembered for phases without a text as well, so their frame of stars is not repeated
    // either.
    g_lastPhasePrinted = info->m_nPhase;
    return true;
}
