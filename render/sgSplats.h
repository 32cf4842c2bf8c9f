#pragma once

#include "foundation/ztTaskManager.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgCamera.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class CsgLocator;
class CztDatabase;

// One splat: a small square in the local surface plane of a 3D point, textured with the part of the
// photo that sees it best.
struct CsgSplat {
    CztVect3<double> position;
    // Half-diagonals of the square in the tangent plane.
    CztVect3<double> d1;
    CztVect3<double> d2;
    // Normalised photo coordinates (v from the bottom) of the corners position - s d1, + s d2, + s d1,
    // - s d2, s the splat size.
    double corners[4][2] = {};
    CztVect3<double> normal;
    std::uint8_t markerCount = 0;
    // Element ids of the camera whose photo textures the splat and of the locator.
    std::int32_t camera = -1;
    std::int32_t locator = -1;
    // 0 where the neighbourhood is not planar.
    float weight = 1.0f;
};

using CsgSplatList = std::vector<std::unique_ptr<CsgSplat>>;

// What the extraction knows of a calibrated camera: plain values, so that the worker never touches
// a scene-graph node.
struct CsgSplatCamera {
    std::int32_t id = -1;
    std::int32_t shotIndex = -1;
    CztVect3<double> position;
    // The unit viewing direction, the camera's local -z in the world.
    CztVect3<double> direction;
    CsgCameraProjection projection;
};

// The k-d tree parameter the splats build their neighbour trees with (CztKdTree::Build).
inline constexpr int kTreeBucket = 10;
CsgSplatCamera CsgMakeSplatCamera(const CsgCamera& camera);
// The cameras of the list whose shots hold a marker of the locator's point, each once.
std::vector<const CsgSplatCamera*> CsgCamerasMarking(CztDatabase& database, const CsgLocator& locator,
                                                     const std::vector<CsgSplatCamera>& cameras);
// d1 and d2 from the splat's normal and the scene's up axis (0 X to 5 -Z); an axis nearly along the
// normal (|cos| > 0.8) gives way to the next one.
void CsgSetSplatTangents(CsgSplat& splat, int upAxis);
// The corner coordinates in the camera's photo at the splat size, and the camera's id; true when all
// four corners fall inside the photo.
bool CsgSetSplatCorners(CsgSplat& splat, const CsgSplatCamera& camera, double size);

// The least-squares plane (unit normal, -normal . centroid) of the points; zero for none.
CztVect4<double> CsgFitPlane(const std::vector<CztVect3<double>>& points);
// The least-squares plane of the inliers of a plane MSAC estimation; zero when it finds no plane.
CztVect4<double> CsgFitPlaneRobust(const std::vector<CztVect3<double>>& points);
// The Mahalanobis distance of the first point from the mean of all, under the identity plus their
// scatter matrix; 0 when that matrix cannot be inverted.
double CsgNeighbourhoodDistance(const std::vector<CztVect3<double>>& points);

// Computes the geometry of every splat on a worker thread: sizes, planes, weights, the photo that
// textures each splat and its corner coordinates. Prepare runs on the GUI thread and copies all the
// worker reads; the worker writes only into the output list, which the GUI thread reads after done.
class CztExtractSplatTask : public IztTaskIdentifier {
public:
    static constexpr float kPlanarityThreshold = 0.2f;

    CztExtractSplatTask() = default;
    CztExtractSplatTask(const CztExtractSplatTask&) = delete;
    CztExtractSplatTask& operator=(const CztExtractSplatTask&) = delete;

    void SetOutput(CsgSplatList* output) { m_pOutput = output; }
    // Fills the output with a record per locator of usable position, and copies the calibrated
    // cameras, the points and which camera's shot marks which locator.
    void Prepare(CztDatabase& database);
    bool Run() override;

    // Setting done from outside asks the run to stop between two splats.
    bool IsDone() const { return m_bDone.load(); }
    void SetDone(bool done) { m_bDone.store(done); }
    bool IsRunning() const { return m_bRunning.load(); }
    // 0 means automatic until the run has computed it.
    float GetSplatSize() const { return m_fSplatSize.load(); }
    void SetSplatSize(float size) { m_fSplatSize.store(size); }
    void SetRobustNormals(bool robust) { m_bRobustNormals = robust; }
    void SetCameraFromNeighbours(bool neighbours) { m_bCameraFromNeighbours = neighbours; }
    const std::vector<CsgSplatCamera>& GetCameras() const { return m_cameras; }

private:
    bool Sees(std::int32_t camera, std::int32_t locator) const {
        return m_visibility.count({camera, locator}) != 0;
    }

    CsgSplatList* m_pOutput = nullptr;
    std::vector<CsgSplatCamera> m_cameras;
    std::vector<CztVect3<double>> m_points;
    std::set<std::pair<std::int32_t, std::int32_t>> m_visibility;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bRunning{false};
    bool m_bRobustNormals = false;
    bool m_bCameraFromNeighbours = false;
    std::atomic<float> m_fSplatSize{0.0f};
    // The scene's up axis (0 X to 5 -Z), read on the GUI thread.
    int m_nUpAxis = 2;
};
