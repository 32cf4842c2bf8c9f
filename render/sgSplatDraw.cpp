// The splat draw's life cycle: the extraction run, its result, and single splats after edits.
#include "render/sgSplatDraw.h"

#include "database/core/ztDatabase.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "numerics/geometry/ztKdTree.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgNotifier.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The upper limit of neighbours for the plane fit. With the new point itself a fit uses at most 51
// positions; with 10 splats in the list it uses 11.
constexpr int kPlaneNeighbours = 50;

} // namespace

// The task manager keeps the address of m_threadCreator, which is declared before it and so
// outlives it.
CsgSplatDraw::CsgSplatDraw(CztDatabase* database)
    : m_pDatabase(database), m_pTask(std::make_unique<CztExtractSplatTask>()),
      m_pTaskManager(std::make_unique<CztTaskManager>(&m_threadCreator)) {
    // The compiled-in mask, as RGBA whatever format the resource decodes to.
    const QImage mask = QImage(QStringLiteral(":/ui/particle.png")).convertToFormat(QImage::Format_ARGB32);
    // If the mask cannot be loaded the texture stays without an image. BeginSplats then leaves the
    // second texture unit off, and the splats draw as plain squares.
    if (!mask.isNull()) {
        auto* image = new CztImageT<CztRGBA>(mask.width(), mask.height());
        for (int y = 0; y < mask.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < mask.width(); ++x) {
                image->GetRow(y)[x] = {
                    static_cast<std::uint8_t>(qBlue(row[x])), static_cast<std::uint8_t>(qGreen(row[x])),
                    static_cast<std::uint8_t>(qRed(row[x])), static_cast<std::uint8_t>(qAlpha(row[x]))};
            }
        }
        m_particle.SetImage(image);
    }
}

// Tears down in dependency order. Stop waits for the worker, so nobody writes the list when it is
// cleared, and the manager goes before the task because it was given a raw pointer to it.
CsgSplatDraw::~CsgSplatDraw() {
    if (m_bStarted && !m_bReady) {
        Stop();
    }
    m_splats.clear();
    ReleaseBuffers();
    m_pTaskManager.reset();
    m_pTask.reset();
}

// A splat size of 0 stands for automatic: Poll later fills in the size the run has worked out. On
// a draw that is already ready this sets the flag, and the size if asked, but extracts nothing.
void CsgSplatDraw::Start(bool resetSize) {
    if (m_bStarted) {
        return;
    }
    m_bStarted = true;
    if (resetSize) {
        m_fSplatSize = 0.0f;
    }
    if (!m_bReady) {
        StartExtraction();
    }
}

// Everything the worker reads is set before the manager starts it: output list, prepared input,
// options and size. A task that still runs, a ready draw or a missing database makes the call do
// nothing.
void CsgSplatDraw::StartExtraction() {
    if (m_bReady || m_pTask->IsRunning() || m_pDatabase == nullptr) {
        return;
    }
    m_splats.clear();
    m_bBuffersStale = true;
    m_pTask->SetOutput(&m_splats);
    m_pTask->Prepare(*m_pDatabase);
    m_pTask->SetRobustNormals(m_nRobustNormals != 0);
    m_pTask->SetCameraFromNeighbours(m_nCameraFromNeighbours != 0);
    m_pTask->SetSplatSize(m_fSplatSize);
    // The flag is still true after a stopped or finished run. Left so, the next Poll would take
    // the new run for finished at once.
    m_pTask->SetDone(false);
    m_fQuadScale = 0.5f;
    m_pTaskManager->AddTask(m_pTask.get());
    // Published before the start, so listeners hear of the beginning before any end can be
    // reported.
    CsgSplatBeginNotifier begin;
    CztNotify(begin);
    m_pTaskManager->Start({}, -1, false);
}

void CsgSplatDraw::Poll() {
    // Only a run this draw started and did not stop may make it ready: a stopped run left the
    // splats half done.
    if (m_bReady || !m_bStarted) {
        return;
    }
    if (m_pTask->IsDone()) {
        // Waits before m_bReady is set, because that flag is what lets the GUI thread read the
        // list the worker was filling.
        m_pTaskManager->Wait();
        m_bReady = true;
        m_bStarted = false;
        m_fSplatSize = m_pTask->GetSplatSize();
        m_bBuffersStale = true;
        // Sent last, so a listener that asks the draw in return finds it ready, with its final
        // size.
        CsgSplatEndNotifier end;
        CztNotify(end);
    } else if (m_pTask->IsRunning() && std::fabs(m_fSplatSize) < 1e-10f) {
        // Only a size that is still automatic is filled in while the run goes on; one chosen by
        // the user is left alone until the run ends.
        m_fSplatSize = m_pTask->GetSplatSize();
    }
}

// Leaves m_bReady as it is, so an interrupted run never counts as a result. Its half-filled list
// stays until Clear or the next extraction empties it.
void CsgSplatDraw::Stop() {
    CsgSplatEndNotifier end;
    CztNotify(end);
    m_pTask->SetDone(true);
    m_pTaskManager->Wait();
    m_bStarted = false;
}

void CsgSplatDraw::Clear() {
    // A run in progress writes into the splats: it must end before they go.
    if (m_bStarted && !m_bReady) {
        Stop();
    }
    m_splats.clear();
    m_bBuffersStale = true;
    m_bReady = false;
    // Needed apart from Stop: Start on a ready draw sets this flag too, and if it stayed set a
    // later Start would return without extracting.
    m_bStarted = false;
}

// Returns a reference to the cached member, so the next refill changes what the caller holds. It
// must not be kept across edits of the database.
const std::vector<CsgCamera*>& CsgSplatDraw::Cameras() {
    if (m_pDatabase == nullptr) {
        m_cameras.clear();
        return m_cameras;
    }
    // Cameras come and go only with elements, and each addition or removal moves the stamp, so a
    // camera of the list is never one the database has let go.
    if (m_nCamerasStamp != m_pDatabase->GetElementsStamp()) {
        m_cameras.clear();
        for (CztMapIterator<CztEntity*> it = m_pDatabase->GetEntities(); !it.IsDone(); it.Next()) {
            if (auto* camera = dynamic_cast<CsgCamera*>(it.Current())) {
                m_cameras.push_back(camera);
            }
        }
        m_nCamerasStamp = m_pDatabase->GetElementsStamp();
    }
    return m_cameras;
}

// True means that the draw was ready, not that a splat was removed: a camera without splats gives
// true as well.
bool CsgSplatDraw::RemoveSplatsOfCamera(std::int32_t cameraId) {
    if (!m_bReady) {
        return false;
    }
    m_bBuffersStale = true;
    std::erase_if(m_splats,
                  [cameraId](const std::unique_ptr<CsgSplat>& splat) { return splat->camera == cameraId; });
    return true;
}

// Searches the list from the front. The splat stays owned by the list, and since each one is held
// by pointer, its address survives additions and ends only with its removal.
CsgSplat* CsgSplatDraw::HasSplatOfLocator(std::int32_t locatorId) {
    if (!m_bReady) {
        return nullptr;
    }
    for (const std::unique_ptr<CsgSplat>& splat : m_splats) {
        if (splat->locator == locatorId) {
            // The caller may change it.
            m_bBuffersStale = true;
            return splat.get();
        }
    }
    return nullptr;
}

bool CsgSplatDraw::RemoveSplatOfLocator(std::int32_t locatorId) {
    if (!m_bReady) {
        return false;
    }
    const auto it =
        std::find_if(m_splats.begin(), m_splats.end(), [locatorId](const std::unique_ptr<CsgSplat>& splat) {
            return splat->locator == locatorId;
        });
    if (it == m_splats.end()) {
        return false;
    }
    m_splats.erase(it);
    m_bBuffersStale = true;
    return true;
}

// The old splat must go first, since AddSplatOfLocator refuses a locator that has one. If no new
// one can be made the locator ends up without a splat, and the answer is still true.
bool CsgSplatDraw::UpdateSplatOfLocator(std::int32_t locatorId) {
    if (!m_bReady) {
        return false;
    }
    RemoveSplatOfLocator(locatorId);
    AddSplatOfLocator(locatorId);
    return true;
}

// Builds the splat in stages: position, a summed direction to the marking cameras, a normal from a
// plane fit, then the camera for its photo. The list is changed only at the very end, so each
// failure leaves its splats as they were.
bool CsgSplatDraw::AddSplatOfLocator(std::int32_t locatorId) {
    if (!m_bReady || m_pDatabase == nullptr || HasSplatOfLocator(locatorId) != nullptr) {
        return false;
    }
    // An unknown id and an element of another type meet in the same null here.
    auto* locator = dynamic_cast<CsgLocator*>(m_pDatabase->GetEntity(locatorId));
    CztVect3<double> local;
    if (locator == nullptr || !locator->GetPositionOrOrigin(local)) {
        return false;
    }
    std::vector<CsgSplatCamera> cameras;
    for (CsgCamera* camera : Cameras()) {
        if (camera->IsCalibrated()) {
            cameras.push_back(CsgMakeSplatCamera(*camera));
        }
    }
    auto splat = std::make_unique<CsgSplat>();
    splat->position = locator->GetTransform().GetTranslation() + local;
    splat->locator = locatorId;
    // The count is kept in one byte, so it is capped before the cast: 300 markers become 255
    // instead of wrapping to 44.
    splat->markerCount = static_cast<std::uint8_t>(std::min(locator->CountMarkers(), 255));
    const std::vector<const CsgSplatCamera*> marking = CsgCamerasMarking(*m_pDatabase, *locator, cameras);
    CztVect3<double> view{0.0, 0.0, 0.0};
    for (const CsgSplatCamera* camera : marking) {
        // Each camera adds a unit vector, so a distant one weighs as much as a near one. A camera
        // exactly at the point has no direction and is left out, which avoids a division by zero.
        const CztVect3<double> towards = camera->position - splat->position;
        const double length = CztVect3<double>::Length(towards);
        if (length > 0.0) {
            view = view + towards * (1.0 / length);
        }
    }

    // The plane through the point and its nearest splats.
    std::vector<CztVect3<double>> positions;
    positions.reserve(m_splats.size());
    for (const std::unique_ptr<CsgSplat>& other : m_splats) {
        positions.push_back(other->position);
    }
    // The new point is put in by hand because it is not in the list yet, so the tree cannot return
    // it.
    std::vector<CztVect3<double>> neighbourhood{splat->position};
    if (!positions.empty()) {
        CztKdTree tree(positions);
        std::vector<int> all(positions.size());
        std::iota(all.begin(), all.end(), 0);
        tree.Build(all, kTreeBucket, 3);
        const int k = static_cast<int>(std::min<std::size_t>(positions.size(), kPlaneNeighbours));
        std::vector<double> distances;
        std::vector<int> indices;
        tree.NearestStart(splat->position, k, distances, indices);
        tree.NearestContinue(splat->position, k, distances, indices);
        for (const int j : indices) {
            if (j >= 0) {
                neighbourhood.push_back(positions[static_cast<std::size_t>(j)]);
            }
        }
    }
    const CztVect4<double> plane =
        m_nRobustNormals != 0 ? CsgFitPlaneRobust(neighbourhood) : CsgFitPlane(neighbourhood);
    CztVect3<double> normal{plane.x, plane.y, plane.z};
    // A plane fits equally well with either sign of its normal, so the side of the cameras
    // decides. With normal (0, 0, 1) and view (0, 0, -2) the dot product is -2 and the normal
    // becomes (0, 0, -1).
    if (CztVect3<double>::Dot(normal, view) < 0.0) {
        normal = normal * -1.0;
    }
    const double length = CztVect3<double>::Length(normal);
    splat->normal = length > 0.0 ? normal * (1.0 / length) : normal;

    const CsgSplatCamera* best = nullptr;
    double bestScore = 0.0;
    for (const CsgSplatCamera* camera : marking) {
        if (camera->projection.width <= 0 || camera->projection.height <= 0) {
            continue;
        }
        // For unit vectors the score runs from 0 to 2 and the lowest wins: a camera looking
        // straight against the normal scores 0, one looking along the surface 1. Equal scores keep
        // the earlier camera.
        const double score = 1.0 + CztVect3<double>::Dot(camera->direction, splat->normal);
        if (best == nullptr || score < bestScore) {
            best = camera;
            bestScore = score;
        }
    }
    // No marking camera with a usable image size means nothing to texture the splat with, so it is
    // dropped here.
    if (best == nullptr) {
        return false;
    }
    CsgSetSplatTangents(*splat, CsgGetGlobalViewSetting());
    CsgSetSplatCorners(*splat, *best, m_fSplatSize);
    splat->weight = 1.0f;
    m_splats.push_back(std::move(splat));
    m_bBuffersStale = true;
    return true;
}
