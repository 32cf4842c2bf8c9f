#pragma once

#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztMarker.h"
#include "markers/wqMsHelpUi.h"
#include "markers/wqMsSeams.h"
#include "markers/wqMsWindow.h"
#include "tests/markers/kernel/locatorKernelTestSupport.h"

#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QString>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace stitchtest {

using locatortest::ShotId;
using locatortest::V2;
using locatortest::V3;

// A view of the window: the test says where the pointer is, what was clicked and whether the loupe
// is open; the view records what the window asked of it.
class FakeView : public CwqMsView_Itf {
public:
    bool HasPointer() const override { return pointer; }
    std::int32_t GetPhoto() const override { return photo; }
    CztVect2<double> GetClickedPosition() const override { return click; }
    void LoadPhoto(std::int32_t id, int, int) override {
        photo = id;
        loaded.push_back(id);
    }
    bool IsLoupeVisible() const override { return loupe; }
    void ShowPeekLoupe() override {
        ++peeks;
        loupe = true;
    }
    void HideLoupe() override {
        ++hides;
        loupe = false;
    }
    void SetLoupeZoom(int z) override { zoom = z; }
    void HandleKey(QKeyEvent* event) override { keys.push_back(event->key()); }
    void UpdateHoverFlags() override { ++hoverUpdates; }
    void EndPlacement() override {
        ++placementEnds;
        loupe = false;
    }

    bool pointer = false;
    std::int32_t photo = -1;
    V2 click;
    std::vector<std::int32_t> loaded;
    bool loupe = false;
    int peeks = 0;
    int hides = 0;
    int zoom = 0;
    std::vector<int> keys;
    int hoverUpdates = 0;
    int placementEnds = 0;
};

// The do-not-show-again box: remembered keys are not shown and count as accepted; the others are
// recorded and answered from the table (declined when not listed).
class FakeMessageBox : public CwqMsMessageBox_Itf {
public:
    bool ExecUnlessSuppressed(QWidget*, const CwqMsMessage& message) override {
        if (remembered.count(message.key.toStdString()) != 0) {
            return true;
        }
        shown.push_back(message);
        const auto it = answers.find(message.key.toStdString());
        return it != answers.end() && it->second;
    }
    std::vector<std::string> ShownKeys() const {
        std::vector<std::string> keys;
        for (const CwqMsMessage& m : shown) {
            keys.push_back(m.key.toStdString());
        }
        return keys;
    }

    std::set<std::string> remembered;
    std::map<std::string, bool> answers;
    std::vector<CwqMsMessage> shown;
};

class FakeHost : public CwqMsHost_Itf {
public:
    void RemoveShotMarkers(const std::vector<std::int32_t>& photos) override { removed.push_back(photos); }
    void RemoveCameraSplats(CsgCamera* camera) override { dropped.push_back(camera); }
    void RedrawCurrentView() override { ++redraws; }
    void RebuildStripStates() override { ++stripRebuilds; }
    bool HasWizard() const override { return wizard; }
    void SubmitToWizard(bool first, bool second, const QString& database) override {
        ++submits;
        submitted.push_back({first, second, database.toStdString()});
    }
    bool IsSignedIn() const override { return signedIn; }
    bool IsLocalMode() const override { return localMode; }
    void SignalSignInProblem() override { ++signInProblems; }
    std::int32_t DesignatedPhoto() const override { return designated; }

    struct Submission {
        bool first;
        bool second;
        std::string database;
    };
    std::vector<std::vector<std::int32_t>> removed;
    std::vector<CsgCamera*> dropped;
    int redraws = 0;
    int stripRebuilds = 0;
    int submits = 0;
    std::vector<Submission> submitted;
    bool wizard = true;
    bool signedIn = true;
    bool localMode = false;
    int signInProblems = 0;
    std::int32_t designated = -1;
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 800.0;

// Points on the faces of a box around the target, seen by every photo of the arc.
inline const std::vector<V3>& ScenePoints() {
    static const std::vector<V3> points{{-0.8, 0.1, 0.2},  {0.7, -0.3, 0.9}, {0.1, 0.6, 1.3},
                                        {-0.5, -0.4, 1.0}, {0.9, 0.5, 0.1},  {-0.2, 0.2, 0.5},
                                        {0.4, -0.6, 0.3},  {-0.9, 0.7, 1.1}};
    return points;
}

// The document with photos of one camera device on an arc around (0, 0, 0.5): photos 1 to 5
// calibrated, the photos listed in `unlocated` stored at the origin but with a known true pose,
// and the window wired to fake views, box and host.
struct StitchScene {
    explicit StitchScene(const std::set<int>& unlocated = {6}, int photos = 6) : fixture(false) {
        CztDatabase& db = fixture.kernel.Database();
        auto* device = new CztCameraDevice;
        device->SetImageSize(kWidth, kHeight);
        device->SetFieldOfView(kCameraStatusKnown, 2.0 * std::atan(kWidth / 2.0 / kFocal) * 180.0 / M_PI);
        device->SetDistortion(kCameraStatusKnown, 0.0, 0.0, 0.0);
        const std::int32_t deviceId = db.AddCameraDevice(device, false);
        const V3 centres[] = {{-3, -6, 2},     {3, -6, 1},     {0, -7, 4},     {1, -6, 0.5},
                              {-1.5, -7, 1.2}, {2, -6.5, 2.5}, {-2.5, -6.5, 3}};
        for (int serial = 1; serial <= photos; ++serial) {
            CztCamParam camera =
                ztscene::LookAt(centres[serial - 1], {0, 0, 0.5}, 33, kFocal, kWidth, kHeight);
            truth[serial] = camera;
            auto* shot = new CztShot;
            shot->m_sName = CztString("photo" + std::to_string(serial));
            shot->m_camera.SetCameraDeviceId(deviceId);
            if (unlocated.count(serial) != 0) {
                camera.calibrated = false;
                camera.position = {0, 0, 0};
                camera.rotation = CztMatrix33{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
            }
            shot->m_camera.Insert(0, camera);
            db.AddShotWithId(shot, ShotId(serial), false);
        }
        window.SetKernel(&fixture.kernel);
        window.SetViews(&left, &top, &bottom);
        window.SetMessageBox(&box);
        window.SetHost(&host);
    }

    // The lists as the command handler gives them, then the state.
    void Start(const std::vector<std::int32_t>& located, const std::vector<std::int32_t>& toPlace) {
        window.SetLocatedCandidates(located, 0);
        window.SetToPlaceCandidates(toPlace, -1);
        window.BuildStitchState();
    }

    V2 Project(int serial, const V3& X) const {
        V2 pixel;
        truth.at(serial).ProjectPoint(X, pixel);
        return pixel;
    }

    // A click in the view on the photo, at the true projection plus the offset and the noise.
    void Click(FakeView& view, int serial, const V3& X, V2 offset = {0, 0}) {
        left.pointer = &view == &left;
        top.pointer = &view == &top;
        bottom.pointer = &view == &bottom;
        view.photo = ShotId(serial);
        const V2 p = Project(serial, X);
        view.click = {p.x + offset.x + noise * gauss(rng), p.y + offset.y + noise * gauss(rng)};
        window.addManualPoint();
    }

    // One new point: a click in the photo to place (left) and in the two right photos.
    void MatchPoint(int toPlace, int a, int b, const V3& X) {
        window.ClearSelection();
        Click(left, toPlace, X);
        Click(top, a, X);
        Click(bottom, b, X);
    }

    void Select(int index) {
        window.SetHoveredPoint(index);
        window.SelectHoveredPoint();
    }

    CztShot& Shot(int serial) { return *fixture.kernel.Database().GetShot(ShotId(serial)); }
    CztCamParam Camera(int serial) {
        CztCamParam camera;
        Shot(serial).m_camera.GetFrameParams(camera, -1);
        return camera;
    }
    bool Calibrated(int serial) { return Camera(serial).calibrated; }
    int Flags(int serial) { return Shot(serial).m_nManualStitchFlags; }
    double CentreError(int serial) {
        return CztVect3<double>::Length(Camera(serial).position - truth[serial].position);
    }

    locatortest::LocatorFixture fixture;
    FakeView left;
    FakeView top;
    FakeView bottom;
    FakeMessageBox box;
    FakeHost host;
    CwqMsWindow window;
    std::map<int, CztCamParam> truth;
    double noise = 0.5;
    std::mt19937 rng{20261217};
    std::normal_distribution<double> gauss{0.0, 1.0};
};

// The colour class of a help-panel mark: 'g' green, 'y' yellow, '-' grey.
inline char MarkColour(const QImage& picture, int index) {
    const int x = picture.width() + 11 - 101 + 25 * index - 7;
    const QColor c = picture.pixelColor(x, 15);
    if (c.green() > c.red() + 60 && c.blue() < 60) {
        return 'g';
    }
    if (c.red() > 100 && c.green() > 100 && c.blue() < 60) {
        return 'y';
    }
    if (std::abs(c.red() - c.green()) < 10 && std::abs(c.green() - c.blue()) < 10) {
        return '-';
    }
    return '?';
}

inline std::string MarkColours(CwqMsHelpUi& panel) {
    const QImage picture = panel.grab().toImage();
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += MarkColour(picture, i);
    }
    return out;
}

} // namespace stitchtest
