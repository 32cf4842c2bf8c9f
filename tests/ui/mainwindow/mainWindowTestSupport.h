#pragma once

#include "database/elements/ztMarker.h"
#include "foundation/ztString.h"
#include "preferences/ztPreferencesKernel.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvViewHost.h"
#include "ui/mainwindow/dvViewScene.h"
#include "ui/mainwindow/dvViewSplitter.h"
#include "ui/tools/ztToolController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QString>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the tool controller received: the operation and its event.
struct ToolCall {
    std::string what;
    CztToolEvent event;
};

// A tool controller that records the operations the views' events reach, in order.
class RecordingController : public CztToolController {
public:
    void SelectCurrentTool(const CztToolEvent& e) override { Record("Select", e); }
    void OnMousePress(const CztToolEvent& e) override { Record("Press", e); }
    void OnMouseRelease(const CztToolEvent& e) override { Record("Release", e); }
    void OnDoubleClick(const CztToolEvent& e) override { Record("DoubleClick", e); }
    void OnMouseHover(const CztToolEvent& e) override { Record("Hover", e); }
    void OnMouseDrag(const CztToolEvent& e) override { Record("Drag", e); }
    void OnMouseWheel(const CztToolEvent& e) override { Record("Wheel", e); }
    void OnKeyPress(const CztToolEvent& e) override { Record("KeyPress", e); }
    void OnKeyRelease(const CztToolEvent& e) override { Record("KeyRelease", e); }
    int GetCursor(const CztToolEvent&) override { return cursor; }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const ToolCall& call : calls) {
            names.push_back(call.what);
        }
        return names;
    }

    std::vector<ToolCall> calls;
    int cursor = -1;

private:
    void Record(const char* what, const CztToolEvent& e) { calls.push_back({what, e}); }
};

// The application scene as a test sets it up: cameras, a selection and locators with markers given
// by the test; every frame it draws is counted and may run a hook.
class FakeScene : public CdvViewScene_Itf {
public:
    void Draw(CsgDrawContext& context, bool) override {
        ++frames;
        if (onDraw) {
            onDraw(context);
        }
    }
    void PrepareFrame(CsgDrawContext&) override { ++prepared; }
    void SetUpDisplay() override {}
    void DrawMagnifier(CsgDrawContext&) override {}
    CsgSplatDraw* GetSplatDraw() const override { return nullptr; }
    bool HasCubicPreview() const override { return false; }
    void DrawCubicPreview(CsgDrawContext&) override {}
    void DrawHintText(CsgDrawContext&) override {}
    int GetFadeLevel() const override { return fadeLevel; }
    void SetFadeLevel(int level) override { fadeLevel = level; }
    bool IsStitchSelected() const override { return stitchSelected; }
    CsgMaterial* GetPhotoNavMaterial() const override { return photoNavMaterial; }
    void SetTooltip(const CztString& text, const CztVect2<double>& at) override {
        tooltip = text.ToUtf8();
        tooltipAt = at;
    }
    void CollectCameras(CztCollection<CsgCamera*>& out) override {
        for (CsgCamera* camera : cameras) {
            out.Append(camera);
        }
    }
    void CollectSelectedEntities(CztCollection<CztEntity*>& out) override {
        for (CztEntity* entity : selected) {
            out.Append(entity);
        }
    }
    bool PickInRect(const CztRect&, CsgDrawContext&, CztCollection<CztEntity*>&) override { return false; }
    bool PickVertex(CsgBoundingBox& box) override {
        box = pickBox;
        return !pickBox.IsEmpty();
    }
    CsgBoundingBox GetPickBox() const override { return pickBox; }
    bool PickAtCursor(CsgBoundingBox& box) override {
        box = cursorBox;
        return !cursorBox.IsEmpty();
    }
    CsgCamera* PickCameraAt(CsgDrawContext&, const CztVect2<std::int32_t>&) override {
        return cameraUnderCursor;
    }
    void HighlightCamera(CsgCamera* camera) override { highlighted = camera; }
    CsgBoundingBox FrameSelection() override { return framing; }
    double GetCameraDisplaySize() const override { return cameraDisplaySize; }
    void SetCameraDisplaySize(double size) override { cameraDisplaySize = size; }
    bool GetSelectedFace(CsgMesh*& mesh, CztFace*& face) override {
        mesh = faceMesh;
        face = selectedFace;
        return face != nullptr;
    }
    bool IsLocator(const CztEntity& entity) const override { return markerRays.count(&entity) != 0; }
    void CollectLocators(CztCollection<CsgTransformed*>& out) override {
        for (CsgTransformed* locator : locators) {
            out.Append(locator);
        }
    }
    CsgTransformed* GetCurrentLocator() const override { return nullptr; }
    bool IsReconstructed(const CsgTransformed&) const override { return false; }
    bool GetPositionOrOrigin(const CsgTransformed&, CztVect3<double>& point) const override {
        point = {0.0, 0.0, 0.0};
        return true;
    }
    const CztMarker* GetMarkerInCamera(const CsgTransformed& locator, const CsgCamera&) const override {
        const auto found = markers.find(&locator);
        return found == markers.end() ? nullptr : &found->second;
    }
    bool GetMarkerRay(const CsgTransformed& locator, const CsgCamera& camera,
                      CztVect3<double>& point) const override {
        const auto rays = markerRays.find(&locator);
        if (rays == markerRays.end()) {
            return false;
        }
        const auto ray = rays->second.find(&camera);
        if (ray == rays->second.end()) {
            return false;
        }
        point = ray->second;
        return true;
    }
    bool GetLocatorPositionInShot(const CsgTransformed&, CztShot&, CztVect3<double>&) override {
        return false;
    }

    int frames = 0;
    int prepared = 0;
    int fadeLevel = 0;
    std::string tooltip;
    CztVect2<double> tooltipAt;
    std::function<void(CsgDrawContext&)> onDraw;
    std::vector<CsgCamera*> cameras;
    std::vector<CztEntity*> selected;
    CsgBoundingBox pickBox;
    // What the first-thing pick, the camera pick and the flight out of a photo find.
    CsgBoundingBox cursorBox;
    CsgCamera* cameraUnderCursor = nullptr;
    CsgCamera* highlighted = nullptr;
    CsgBoundingBox framing;
    double cameraDisplaySize = 1.0;
    bool stitchSelected = false;
    CsgMaterial* photoNavMaterial = nullptr;
    CsgMesh* faceMesh = nullptr;
    CztFace* selectedFace = nullptr;
    std::vector<CsgTransformed*> locators;
    // Per locator node, its marker in whatever photo the view shows.
    std::map<const CztEntity*, CztMarker> markers;
    // Per locator node, per camera: a point of the marker's ray in the camera's local frame.
    std::map<const CztEntity*, std::map<const CsgCamera*, CztVect3<double>>> markerRays;
};

// The main window as the views see it, with a real view splitter (and so a real 3D view) shown at a
// fixed size, the recording controller and a live preferences kernel at its defaults.
class FakeViewHost : public CdvViewHost {
public:
    FakeViewHost() : splitter(std::make_unique<CdvViewSplitter>()) { splitter->resize(320, 240); }

    CztToolController* GetToolController() const override { return controller.get(); }
    CdvViewSplitter* GetViewSplitter() const override { return splitter.get(); }
    CdvViewScene_Itf* GetViewScene() const override { return scene; }
    CztPreferencesKernel* GetPreferencesKernel() const override { return &preferences; }
    CztKernel* GetMainKernel() const override { return kernel; }
    CdvThumbnailCache* GetThumbnailCache() const override { return thumbnails; }
    int GetWorkflowStep() const override { return 5; }
    void NavigationCursor(int cursorId) override { cursors.push_back(cursorId); }
    bool IsImageFile(const QString& name) const override {
        return name.endsWith(".jpg", Qt::CaseInsensitive) || name.endsWith(".png", Qt::CaseInsensitive);
    }
    bool OpenProject(const QString& path) override {
        opened.push_back(path);
        return true;
    }
    void ShowContextMenu(QMouseEvent&, int menuKind, int item) override { menus.push_back({menuKind, item}); }
    // No floating menu bar here.
    void CloseMenuBarDropDown() override {}

    Cdv3DView& View() const { return *splitter->Current3DView(); }
    // Shows the window and waits until it is on screen.
    void Show() {
        splitter->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(splitter.get()));
    }

    // Lets every paint the window has pending happen. Qt composes views into the window: while a
    // composed frame is on its way, a repaint waits for it, so that it may come later than asked.
    static void Settle() { QTest::qWait(60); }
    // Repaints the view and waits until the scene has drawn the frame.
    void PaintFrame() {
        const int before = scene->frames;
        View().repaint();
        for (int wait = 0; wait < 200 && scene->frames == before; ++wait) {
            QTest::qWait(10);
        }
    }

    std::unique_ptr<RecordingController> controller = std::make_unique<RecordingController>();
    FakeScene* scene = nullptr;
    CztKernel* kernel = nullptr;
    // Without one the views have no photo strip.
    CdvThumbnailCache* thumbnails = nullptr;
    mutable CztPreferencesKernel preferences;
    std::vector<int> cursors;
    std::vector<QString> opened;
    std::vector<std::pair<int, int>> menus;
    std::unique_ptr<CdvViewSplitter> splitter;
};
