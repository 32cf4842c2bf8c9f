#pragma once

#include "scenegraph/sgBoundingBox.h"

class Cdv3DView;
class CsgCamera;

// The camera flight of a 3D view: position, orientation, frustum window and clipping planes go
// linearly from the view camera (time 0) to a target camera (time 1) in steps of 0.05 on the view's
// 10 ms timer. One flight runs at a time, shared by all views. GUI thread only.
struct CdvFlyToState {
    Cdv3DView* view = nullptr;   // the view whose camera flies; null when idle
    double t = 0.0;              // 0 at the start, 1 at the target
    bool forward = true;         // t grows
    bool running = false;        // a flight is under way
    CsgCamera* target = nullptr; // the photo camera the flight ends on; null for a free framing
    CsgCamera* source = nullptr; // the photo camera the flight leaves, drawn fading out
};
const CdvFlyToState& FlyToState();

// The view timer kind that ticks a flight, and its period.
constexpr int kFlyToTimer = 99;
constexpr int kFlyToPeriodMs = 10;

// Starts a flight of the current 3D view to the target's pose; nothing without a current 3D view.
// The caller sets the target and source photos around it.
void StartFlyTo(const CsgCamera& target);
// Flies the current view out to look down on the selection from above and behind; false while a
// stitch is selected or without a current view.
bool StartFlyToFit();
void SetFlyToTarget(CsgCamera* target);
void SetFlyToSource(CsgCamera* source);
// Stores the camera's pose at key time 0 or 1.
void SetFlyToKey(double time, const CsgCamera& camera);
// Advances t by one tick and answers it.
double FlyToStep();
// Sets the camera to the flight at t; false outside [-1e-10, 1.0000000001], the end of a flight.
bool EvaluateFlyTo(CsgCamera& camera, double t);
// Forgets the flight; the view's timer is the caller's.
void StopFlyTo();
bool IsFlyToRunning();

// Where StartFlyToFit flies: the camera, opened to 45 degrees when narrower than 30, backed off three
// mean box sizes and raised one and a half, then turned onto the box and framing it.
void FitFlightTarget(CsgCamera& camera, const CsgBoundingBox& box, double aspect);

// One tick of the view's flight timer: the step, and at the end the photo lock of the target.
void FlyToTick(Cdv3DView& view);
