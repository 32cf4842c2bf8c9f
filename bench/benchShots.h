/*
 * Fills a project with synthetic calibrated shots, one per call, deriving index, field of view,
 * pose and image name from a single number so that different numbers give different shots.
 */
#pragma once

#include "foundation/ztString.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <cstdint>

// A calibrated 6000 × 4000 shot numbered s of device 1, with its image plane; returns the plane's
// frame for the caller's markers.
inline CztmlImageFrame* AddBenchShot(CztmlProject& project, int s) {
    CztmlShot* shot = project.AddShot();
    // Keep s at zero or above: the cast would wrap -1 to 4294967295.
    shot->SetIndex(static_cast<std::uint32_t>(s));
    shot->SetCameraInfoIndex(1);
    shot->SetWidth(6000);
    shot->SetHeight(4000);
    CztmlCameraFrame* frame = shot->AddCameraFrame();
    frame->SetCalibrated(true);
    frame->SetFovX(53.130102354155987 + s * 1e-3);
    CztmlTranslation* position = frame->AddTranslation();
    // X and Y move with s while Z stays fixed: shot 10 sits near (3.183, -14.142, 2.718).
    position->SetX(s * 0.318309886183791);
    position->SetY(-s * 1.4142135623730951);
    position->SetZ(2.718281828459045);
    frame->AddRotation()->SetX(123.45678901234567 - s);
    CztmlImagePlane* plane = shot->AddImagePlane();
    plane->SetImage(u"images/photo_" + CztString().FormatInt(s).Text() + u".jpg");
    return plane->AddImageFrame();
}
