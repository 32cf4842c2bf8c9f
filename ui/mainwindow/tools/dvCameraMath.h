#pragma once

#include "numerics/geometry/ztVect.h"

#include <vector>

class CsgCamera;

// The geometry of the navigation gestures on a view camera, apart from the views and events that
// drive them. Frustum values are in near-plane units; "image window" is the photo's extent in
// image-plane units, as the camera keeps it.

// The point about which orbits turn and to which pan and wheel steps are scaled; shared by every
// view and kept between gestures.
CztVect3<double>& NavigationPivot();

// The photo window may grow up to this many times the photo, and shrink to the photo over this.
constexpr double kPhotoZoomOutLimit = 4.0;
constexpr double kPhotoZoomInLimit = 40.0;

// A wheel delta (120 per notch) as a zoom step: one notch is 15, the other way round when inverted.
double WheelStep(int wheelDelta, bool invert);

// Moves the free camera along its view by step / 360 of 1.5 times its distance to the pivot,
// backwards for a positive step; that distance becomes the camera's target distance.
void DollyAlongView(CsgCamera& camera, const CztVect3<double>& pivot, double step);

// Moves the free camera across its view so that a point at the pivot's depth follows the cursor;
// ax and ay are the cursor moves as fractions of half the view: (px - x)·2/W and (y - py)·2/H.
void PanFreeCamera(CsgCamera& camera, const CztVect3<double>& pivot, double ax, double ay);

// Zooms the photo window about a world point by a step of the wheel (out for a positive step),
// within the zoom limits; a step that would leave them changes nothing.
void ZoomPhotoAbout(CsgCamera& camera, const CztVect3<double>& worldPoint, double step);

// Widens (positive a) or narrows the frustum by a quarter of a per side. In a photo window the
// zoom limits hold; a free camera's field of view changes freely.
void ZoomByFrustum(CsgCamera& camera, double a, bool photoWindow);

// Shifts the frustum window by fractions of half its size (a photo's window pans over the photo).
void PanPhotoWindow(CsgCamera& camera, double ax, double ay);

// Turns a panorama camera about its own centre instead of shifting its window: by -atan(dx/near)
// about the up axis and atan(dy/near) about its own X axis, for the same fractions as above.
void TurnPanoramaCamera(CsgCamera& camera, const CztVect3<double>& up, double ax, double ay);

// The yaw and pitch of an orbit drag: a full view width or height is a full turn.
CztVect2<double> OrbitAngles(int pressX, int pressY, int x, int y, int width, int height);

// The roll of a drag about the view centre, from the previous to the current position: nothing
// while both lie within 10 pixels of the centre, at most 0.78 radian either way.
double RollAngle(const CztVect2<double>& previous, const CztVect2<double>& current,
                 const CztVect2<double>& centre);

// The projection of the point on the line through origin along the unit direction.
CztVect3<double> ClosestPointOnLine(const CztVect3<double>& point, const CztVect3<double>& origin,
                                    const CztVect3<double>& direction);

// A marker of the photo under the cursor: where it lies in the image, and its point's position.
struct CdvMarkerSample {
    CztVect2<double> image;
    CztVect3<double> position;
};

// The markers' points weighted by closeness to the cursor's image point q: 1000 within sqrt(10),
// 100/d² while d² is below reach, 1/d² beyond. False when no marker weighs anything.
bool WeighMarkers(const std::vector<CdvMarkerSample>& markers, const CztVect2<double>& q, double reach,
                  CztVect3<double>& mean);
