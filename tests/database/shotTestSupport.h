#pragma once

#include "database/elements/ztShotMask.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztNotify.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "kernelTestSupport.h"

#include <functional>
#include <memory>
#include <vector>

// The document object in small: one object that is the main kernel and the shot kernel, attached
// the way the composing kernel attaches them, so that actions find both through one handler.
class ShotDocument : public CztKernel, public CshotKernel {
public:
    ShotDocument() {
        CztKernel::Attach(this, &server, &preferences);
        CshotKernel::Attach(this, &server, &preferences);
    }

    CztDatabase& Db() { return *CztKernel::GetDatabase(); }
    CztKernel& Main() { return *this; }
    CshotKernel& Shots() { return *this; }

    // A data-server request the way a bound widget sends it.
    CztDataControl Get(int id, int param = -1) {
        CztDataControl control;
        control.Init(id, -1, param, -1);
        server.GetValue(control, 0);
        return control;
    }
    CztDataControl Set(int id, const std::function<void(CztDataControl&)>& fill, int param = -1) {
        CztDataControl control;
        control.Init(id, -1, param, -1);
        fill(control);
        server.SetValue(control);
        return control;
    }

    RecordingServer server;
    CztSaverPreferences preferences;
};

inline std::unique_ptr<CztShot> MakeShot(int width, int height, int kind = CztShot::kKindPlanar) {
    auto shot = std::make_unique<CztShot>();
    shot->SetKind(kind);
    shot->SetImageSize(width, height);
    return shot;
}

inline std::unique_ptr<CztPolygon2D> MakeContour(const std::vector<CztVect2<double>>& points) {
    auto contour = std::make_unique<CztPolygon2D>();
    for (const auto& p : points) {
        contour->AddNode(p.x, p.y);
    }
    return contour;
}

// Gives the shot an empty contour mask (the application never makes one) and puts the contours
// into the database and the mask's frame; returns their ids.
inline std::vector<std::int32_t> InjectMask(CztDatabase& db, CztShot& shot, int frame,
                                            std::vector<std::unique_ptr<CztPolygon2D>> contours) {
    auto mask = std::make_unique<CztMaskContour>();
    std::vector<std::int32_t> ids;
    for (auto& contour : contours) {
        const std::int32_t id = db.AddContour(contour.get(), false);
        mask->AddContour(contour.release(), id, frame);
        ids.push_back(id);
    }
    mask->GetFrameContours(frame);
    shot.SetMask(std::move(mask));
    return ids;
}

// Records the payload of every shot notification (type 4000000) as (sub-id, ids).
class ShotNotifyRecorder : public CztSubscriber {
public:
    ShotNotifyRecorder() { Subscribe(kShotNotification, -1); }
    void OnNotify(CztNotifier& n) override {
        const auto& shot = static_cast<CztShotNotifier&>(n);
        seen.emplace_back(n.GetSubId(), std::vector<std::int32_t>(shot.m_ids.begin(), shot.m_ids.end()));
        if (auto* t = dynamic_cast<CztShotTransformationChangeNotifier*>(&n)) {
            previous.push_back(t->m_previousCodes.begin()->second);
        }
    }
    std::vector<std::pair<int, std::vector<std::int32_t>>> seen;
    std::vector<int> previous;
};
