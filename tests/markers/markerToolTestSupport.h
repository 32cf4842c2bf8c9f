/*
 * Stands in for the marker tool's host, so a test can drive the tool without a window. A test
 * builds FakeHost over a fixture and a database, calls LockOn to give it a photo and camera, sets
 * the public fields that decide the host's answers, and sends the tool events built by the helpers
 * at the end. Selection and marker changes go through to the fixture and database, while redraws,
 * messages, cursor moves and picks are only recorded for the test to check.
 */
#pragma once

#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"

#include "database/elements/ztMarker.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"

#include <QPoint>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace markertooltest {

// A 3D view locked on one photo of the document, as the marker tool sees it: window pixels are the
// photo's pixels, the view camera is the photo's camera, and the scene's pick answers with the
// locator the test puts under the pointer.
class FakeHost : public CdvMarkerToolHost_Itf {
public:
    FakeHost(locatortest::LocatorFixture& fixture, CztDatabase& database)
        : m_fixture(fixture), m_database(database) {
        context.SetShowLocators(true);
        context.SetShowGuidingLines(true);
    }

    // The view shows the photo of the serial; its camera follows the photo's record.
    void LockOn(int serial) {
        // The serial must name a photo already in the database, because the record is dereferenced
        // below. A repeated call replaces the camera, so a pointer taken earlier from
        // CurrentViewCamera dangles, and the context has to be given the new one.
        shotId = ZtMakeElementId(kKindShot, serial);
        shot = m_database.GetShot(shotId);
        camera = std::make_unique<CsgCamera>();
        CsgShotCamEditor(camera.get()).FitFrustumToImage(context, *shot);
        context.SetCamera(camera.get());
    }

    CsgDrawContext* ViewContext(const CztView* /*view*/) const override {
        // The interface method is const but hands out a mutable context, hence the cast. Clearing
        // is3DView makes the answer null, which also reaches CurrentViewContext.
        return is3DView ? &const_cast<FakeHost*>(this)->context : nullptr;
    }
    bool IsPhotoLocked(const CztView* /*view*/) const override { return photoLocked; }
    bool ViewHasImage(const CztView* /*view*/) const override { return hasImage; }
    CztShot* ViewShot(const CztView* /*view*/, std::int32_t& id) const override {
        // Before LockOn the id is -1 and the photo null.
        id = shot ? shotId : -1;
        return shot;
    }
    CztVect2<double> WindowToPhoto(const CztView*, const CztVect2<double>& window) const override {
        return window;
    }
    CztVect2<double> PhotoToWindow(const CztView*, const CztVect2<double>& photo) const override {
        return photo;
    }
    bool EyeRay(const CztView*, const CztVect2<double>& window, CztVect3<double>& origin,
                CztVect3<double>& direction) const override {
        // Without a camera, origin and direction are left untouched.
        if (!camera) {
            return false;
        }
        origin = camera->LocalToWorldPoint({0.0, 0.0, 0.0});
        // The ray runs from the camera centre through the pixel's point on the image plane;
        // normalizing leaves only its direction.
        direction = camera->PixelToImagePlane(window) - origin;
        CztVect3<double>::Normalize(direction);
        return true;
    }
    void ProjectMarker(const CztView*, const CztVect2<double>& window, CztShot&,
                       CztMarker& marker) const override {
        marker = CztMarker(window.x, window.y, 1.0, 0.0);
    }
    std::vector<CdvGuidingSegment> GuideSegments(const CztView*) const override { return guideSegments; }
    CsgLocator* PickLocator(const CztView*, const CztVect2<double>&, int pickSize) override {
        // The position is ignored: the answer is whatever the test put in picked, and the size and
        // count show how the tool asked.
        lastPickSize = pickSize;
        ++picks;
        return picked;
    }
    void SetHoverEntity(CsgTransformed* entity) override { hover = entity; }
    bool GuideSnaps(const CztView*, const CztVect2<double>&, const CdvSnapLine& guide) override {
        // Each guide is recorded before the answer, so guidesTried also holds those that did not
        // snap. One flag answers for all guides.
        guidesTried.push_back(guide);
        return snapsOnGuide;
    }
    bool SnapScenePoint(const CztView*, const CztVect2<double>&, CztVect3<double>&) override { return false; }

    CztDatabase* Database() const override { return &m_database; }
    CztLocatorKernel* Locators() const override { return &m_fixture.kernel.Locators(); }
    bool AutoMatchEnabled() const override { return autoMatch; }
    CztPreferences_Itf& Preferences() override {
        return preferences != nullptr ? *preferences : ownPreferences;
    }
    std::vector<CztEntity*> SelectedEntities() const override {
        // Selection is changed through the database by id but read back from the scene. The result
        // is a separate vector, so callers can deselect while walking it.
        CztCollection<CztEntity*> nodes;
        m_fixture.scene.CollectSelectedEntities(nodes);
        return std::vector<CztEntity*>(nodes.begin(), nodes.end());
    }
    void SelectEntity(CztEntity* entity) override { m_database.AddToSelection(entity->m_nId); }
    void DeselectEntity(CztEntity* entity) override { m_database.Deselect(entity->m_nId); }
    void DeselectEntities(const std::vector<CztEntity*>& entities) override {
        for (CztEntity* entity : entities) {
            m_database.Deselect(entity->m_nId);
        }
    }
    void SelectObject(CsgLocator* locator) override {
        // Clearing comes first; in the other order a locator just added would be deselected with
        // the rest.
        DeselectEntities(SelectedEntities());
        m_database.AddToSelection(locator->m_nId);
    }
    void ClearKernelSelections() override { DeselectEntities(SelectedEntities()); }
    void ApplySelectedLocatorsToViewShot() override {
        std::vector<CsgLocator*> nodes;
        for (CztEntity* entity : SelectedEntities()) {
            // Selected entities that are not locators are skipped. The rest go to
            // DeleteMarkersCore with the locked photo's id, which is -1 before LockOn.
            if (auto* node = dynamic_cast<CsgLocator*>(entity)) {
                nodes.push_back(node);
            }
        }
        m_fixture.kernel.Locators().DeleteMarkersCore(nodes, shotId);
    }

    CsgCamera* CurrentViewCamera() const override { return camera.get(); }
    CsgDrawContext* CurrentViewContext() const override { return ViewContext(nullptr); }
    QWidget* CurrentViewWidget() const override { return nullptr; }
    bool IsSceneInManualStitch() const override { return false; }

    // Balanced calls bring waitDepth back to 0; a positive value means a wait cursor was left on,
    // a negative one an extra end.
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }
    void RedrawViews() override { ++redraws; }
    void ScheduleRedrawOtherViews() override {}
    void ShowViewMessage(const QString& text) override { messages.push_back(text.toStdString()); }
    QPoint MapToGlobal(const CztView*, const QPoint& window) const override { return window; }
    // The real pointer does not move. As MapToGlobal returns its input, positions the tool maps
    // through it are recorded here in window pixels.
    void SetCursorPos(const QPoint& global) override { warps.push_back(global); }

    CsgDrawContext context;
    std::unique_ptr<CsgCamera> camera;
    // Not owned: the record comes from the database, unlike the camera, which the host owns.
    CztShot* shot = nullptr;
    std::int32_t shotId = -1;
    bool is3DView = true;
    bool photoLocked = true;
    bool hasImage = true;
    bool autoMatch = false;
    // The tool's record: the host's own unless a test gives one.
    CztPreferences_Itf* preferences = nullptr;
    CztSaverPreferences ownPreferences;
    bool snapsOnGuide = false;
    CsgLocator* picked = nullptr;
    CsgTransformed* hover = nullptr;
    int picks = 0;
    int lastPickSize = 0;
    std::vector<CdvSnapLine> guidesTried;
    std::vector<CdvGuidingSegment> guideSegments;
    int waitDepth = 0;
    int redraws = 0;
    std::vector<std::string> messages;
    std::vector<QPoint> warps;

private:
    // Both are held by reference and must outlive the host.
    locatortest::LocatorFixture& m_fixture;
    CztDatabase& m_database;
};

// Tool events at window positions of the one fake view.
inline CztToolEvent Event(int flags, int x, int y, int pressX, int pressY) {
    // The view is null, which FakeHost accepts because it never reads its view arguments.
    return CztToolEvent(nullptr, flags | CztToolEvent::kMouseEvent, x, y, pressX, pressY, x, y);
}
inline CztToolEvent Hover(int x, int y, int flags = 0) { return Event(flags, x, y, x, y); }
inline CztToolEvent Press(int x, int y, int flags = 0) {
    return Event(flags | CztToolEvent::kLeftButton, x, y, x, y);
}
// The caller repeats the press position through a gesture: Press(10, 20), Drag(40, 60, 10, 20),
// Release(40, 60, 10, 20). Drag keeps the left button flag, and Release carries no button.
inline CztToolEvent Drag(int x, int y, int pressX, int pressY) {
    return Event(CztToolEvent::kLeftButton, x, y, pressX, pressY);
}
inline CztToolEvent Release(int x, int y, int pressX, int pressY) { return Event(0, x, y, pressX, pressY); }

} // namespace markertooltest
