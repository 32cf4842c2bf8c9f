/*
 * Holds free functions that edit point records, pick and store lines in the scene, triangulate
 * observations and draw in OpenGL. They keep no state of their own: records, the snapping event
 * and the edited line belong to the caller and are changed through references. A record's
 * m_markers map shot ids to photo pixels; the ray functions read it and ClearObservationsOf
 * empties it. The matrix functions work in pairs, so each push needs a later PopMatrices.
 */
#include "modelling/dvLineToolCommon.h"

#include "calibration/driver/ztjwapiDataStore.h"
#include "calibration/driver/ztjwapiRecords.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "ui/mainwindow/tools/dvSnapEvent.h"
#include "ui/tools/ztToolEvent.h"

#include <GL/gl.h>

#include <memory>

namespace dvline {

bool IsKeyLetter(const CztToolEvent& event, char upper) {
    // Works for an upper-case ASCII letter only, where the lower case lies 32 higher: 'A' is 65
    // and 'a' is 97.
    return event.m_nKey == upper || event.m_nKey == upper + ('a' - 'A');
}

V2 PhotoPointAt(CdvCreateLineHost_Itf& host, CztView* view, const CztVect2<std::int32_t>& window) {
    return host.PhotoPoint(view, {static_cast<double>(window.x), static_cast<double>(window.y)});
}

CztVect2<std::int32_t> TakeCursorWindow(std::array<int, 2>& pending, const CztVect2<std::int32_t>& window) {
    // (0, 0) means that nothing is pending, so that window point itself cannot be requested.
    if (pending[0] == 0 && pending[1] == 0) {
        return window;
    }
    const CztVect2<std::int32_t> taken{pending[0], pending[1]};
    pending = {0, 0};
    return taken;
}

bool HeldBySnapping(const CdvSnapEvent& snap) {
    return snap.GetPickedElement().kind != 0 || snap.HasConstraint() || snap.HasAxisCandidates();
}

void MovePickTo(CdvSnapEvent& snap, const V3& point) {
    // The whole element is copied and written back, so entity id, index and kind survive the move.
    CdvSnapElement picked = snap.GetPickedElement();
    picked.point = point;
    snap.SetPickedElement(picked);
}

CsgLine* SnapLineAt(CdvSnapEvent& snap, CdvSnapView_Itf& view, const CztVect2<std::int32_t>& window,
                    CztDatabase* database, CsgLine* editedLine) {
    V3 hit;
    // The hit point is not used, but the call also replaces the pick held in snap, from which the
    // id is read next.
    if (!snap.ComputeSnap(window, view, hit, nullptr, editedLine, nullptr)) {
        return nullptr;
    }
    const std::int32_t id = snap.GetPickedElement().entityId;
    return database && id >= 0 ? dynamic_cast<CsgLine*>(database->GetEntity(id)) : nullptr;
}

void StoreRecordsInLine(CsgLine& line, const Records& records) {
    CztCollection<CsgIntersectionElement> collection;
    for (const CsgIntersectionElement& record : records) {
        collection.Append(record);
    }
    line.SetIntersections(collection);
}

CsgLine* AddLineToScene(CsgKernel& kernel, const Records& records) {
    auto line = std::make_unique<CsgLine>();
    for (const CsgIntersectionElement& record : records) {
        line->AddIntersection(record);
    }
    // On refusal the unique_ptr still owns the line and deletes it on return; ownership is given
    // up only after success.
    if (kernel.AddObject(line.get(), false, false) == -1) {
        return nullptr;
    }
    return line.release(); // the document's now
}

void DeleteEditedLine(CsgKernel* kernel, CsgLine*& editedLine, const std::function<void()>& clear) {
    if (!editedLine || editedLine->m_nId < 0 || !kernel) {
        return;
    }
    // The id is copied first because clear may already empty the caller's pointer, which
    // editedLine refers to.
    const std::int32_t id = editedLine->m_nId;
    clear();
    editedLine = nullptr;
    kernel->DeleteObject(id);
}

V3 CentroidOf(const Records& records) {
    V3 sum;
    for (const CsgIntersectionElement& record : records) {
        sum = sum + record.m_point;
    }
    // With no records this would multiply by 1/0, hence the caller's duty to check.
    return sum * (1.0 / static_cast<double>(records.size()));
}

void ClearObservationsOf(Records& records, int index) {
    // With three records, index 1 clears the second alone, while -1 or 3 falls through and clears
    // them all.
    if (index >= 0 && index < static_cast<int>(records.size())) {
        records[static_cast<std::size_t>(index)].m_markers.clear();
        return;
    }
    for (CsgIntersectionElement& record : records) {
        record.m_markers.clear();
    }
}

int CentreOnNextRecord(CdvCreateLineHost_Itf& host, const Records& records, int index) {
    // With three records, -1 gives 0, 0 gives 1 and 2 wraps to 0. The index must not be below -1.
    const int next = index + 1 >= static_cast<int>(records.size()) ? 0 : index + 1;
    host.CentreCurrentViewOn(records[static_cast<std::size_t>(next)].m_point);
    return next;
}

bool CopyLineRecords(const CsgLine& line, Records& records) {
    // Emptied before the check, so a false result never leaves the old records behind.
    records.clear();
    const CztCollection<CsgIntersectionElement>& stored = line.GetIntersections();
    if (stored.GetCount() <= 1) {
        return false;
    }
    for (const CsgIntersectionElement& record : stored) {
        records.push_back(record);
    }
    return true;
}

bool TriangulateObservations(CztDatabase& database, const std::map<std::int32_t, V2>& observations,
                             double minimumAngle, V3& out) {
    // The store pairs cameras and points by the observation's place in the map.
    std::map<int, CztjwapiStoredCamera> cameras;
    std::map<int, V2> points;
    int index = 0;
    for (const auto& [shotId, image] : observations) {
        CztShot* shot = shotId >= 0 ? database.GetShot(shotId) : nullptr;
        if (shot && shot->m_camera.IsCalibrated()) {
            CztjwapiStoredCamera camera;
            FillTriangulationCamera(shot->m_camera, camera);
            cameras[index] = camera;
            points[index] = image;
        }
        // Counted for skipped observations too, so both maps keep the same keys: if the second of
        // three photos is not calibrated, the keys are 0 and 2.
        ++index;
    }
    if (points.size() < 2) {
        return false;
    }
    CztjwapiDataStore store;
    V3 result;
    if (!store.TriangulatePoint(cameras, points, result, minimumAngle)) {
        return false;
    }
    // Solved into a local first, so a failed solution does not touch the caller's point.
    out = result;
    return true;
}

std::vector<PhotoRay> OtherPhotoRays(CdvCreateLineHost_Itf& host, const CsgIntersectionElement& record,
                                     std::int32_t shotId) {
    std::vector<PhotoRay> rays;
    for (const auto& [id, image] : record.m_markers) {
        // The photo being viewed is left out, as are photos whose camera the host does not find.
        const CsgCamera* camera = id != shotId ? host.CameraOfShot(id) : nullptr;
        if (camera) {
            rays.push_back(
                {camera, camera->LocalToWorldPoint({0.0, 0.0, 0.0}), camera->PixelToImagePlane(image)});
        }
    }
    return rays;
}

ThumbnailFrame::ThumbnailFrame(double x, double y, double w, double h, CztShot& shot)
    : left(x), top(y), width(w), height(h), imageWidth(shot.GetImageWidth()),
      imageHeight(shot.GetImageHeight()) {}

V2 ThumbnailFrame::At(const V2& image) const {
    // Flips y, so despite its name top is the edge where the photo's last row lands. With left 10,
    // top 20, size 100 x 50 and a 400 x 200 photo, pixel (200, 50) goes to (60, 57.5). HasImage
    // must hold, as both image sizes are divisors.
    return {left + width * image.x / imageWidth, top + height * (imageHeight - image.y) / imageHeight};
}

void PushCameraMatrices(const CsgCamera& camera) { camera.PushGLMatrices(); }

// Leaves GL_MODELVIEW as the current matrix mode, with one unit per pixel when width and height
// are the viewport's.
void PushWindowMatrices(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(0.375, 0.375, 0.0);
}

void PopMatrices() { CsgCamera::PopGLMatrices(); }

void DrawDot(const V3& point, float size, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
             std::uint8_t alpha) {
    // Must stand before glBegin, since GL rejects a size change inside the pair. Size and colour
    // stay set afterwards.
    glPointSize(size);
    glColor4ub(red, green, blue, alpha);
    glBegin(GL_POINTS);
    glVertex3d(point.x, point.y, point.z);
    glEnd();
}

void DrawOtherPhotoRays(CdvCreateLineHost_Itf& host, const CsgCamera& camera,
                        const CsgIntersectionElement& record, std::int32_t shotId) {
    // The matrices are set before glBegin because GL allows no matrix calls between glBegin and
    // glEnd.
    PushCameraMatrices(camera);
    glBegin(GL_LINES);
    for (const PhotoRay& ray : OtherPhotoRays(host, record, shotId)) {
        // The segment ends on the image plane; it is not extended further into the scene.
        glVertex3d(ray.centre.x, ray.centre.y, ray.centre.z);
        glVertex3d(ray.onPlane.x, ray.onPlane.y, ray.onPlane.z);
    }
    glEnd();
    PopMatrices();
}

} // namespace dvline
