#pragma once

#include "modelling/dvCreateLineTool.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgLine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class CdvSnapEvent;
class CdvSnapView_Itf;
class CsgCamera;
class CsgKernel;
class CztDatabase;
class CztShot;
class CztToolEvent;
class CztView;

// What the line tool and the polyline tool do alike with their point records, the snapping engine,
// the scene and the GL state of a view.
namespace dvline {

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;
using Records = std::vector<CsgIntersectionElement>;

// A letter key in either case.
bool IsKeyLetter(const CztToolEvent& event, char upper);

// The photo pixel under a GL window point of the view.
V2 PhotoPointAt(CdvCreateLineHost_Itf& host, CztView* view, const CztVect2<std::int32_t>& window);

// The event's window point, or the one the tool was told to take instead, which is used up.
CztVect2<std::int32_t> TakeCursorWindow(std::array<int, 2>& pending, const CztVect2<std::int32_t>& window);

// The cursor is held by snapping: something picked, a constraint or axis candidates.
bool HeldBySnapping(const CdvSnapEvent& snap);
// The pick keeps its element and kind and moves to the point.
void MovePickTo(CdvSnapEvent& snap, const V3& point);

// The line the snapping engine picks at the window point with its current mask, leaving out the
// edited line; null when nothing is picked or the pick is no line.
CsgLine* SnapLineAt(CdvSnapEvent& snap, CdvSnapView_Itf& view, const CztVect2<std::int32_t>& window,
                    CztDatabase* database, CsgLine* editedLine);

// The records become the line's own (not an undoable step).
void StoreRecordsInLine(CsgLine& line, const Records& records);
// A new line through the records, added to the scene as one undoable step; null when the scene
// refuses it.
CsgLine* AddLineToScene(CsgKernel& kernel, const Records& records);

// The edited line leaves the scene as one undoable step. The tool is emptied first: the removal may
// activate it anew. Nothing happens to a line that is not in the scene or without a scene.
void DeleteEditedLine(CsgKernel* kernel, CsgLine*& editedLine, const std::function<void()>& clear);

// The mean of the records' points; records must not be empty.
V3 CentroidOf(const Records& records);
// The observations of the record at index go, or of every record when index is none.
void ClearObservationsOf(Records& records, int index);
// The record after index (the first after the last and after none), on which the current view is
// centred; records must not be empty.
int CentreOnNextRecord(CdvCreateLineHost_Itf& host, const Records& records, int index);
// The line's records take the place of the tool's; false, records emptied, when the line keeps fewer
// than two.
bool CopyLineRecords(const CsgLine& line, Records& records);

// The least-squares point of the observations in calibrated photos (minimum ray angle in degrees, 0
// for none); false, out untouched, with fewer than two of them or when they cannot be solved.
bool TriangulateObservations(CztDatabase& database, const std::map<std::int32_t, V2>& observations,
                             double minimumAngle, V3& out);

// The ray of an observation in another photo: from that photo's camera centre through the
// observation on its image plane.
struct PhotoRay {
    const CsgCamera* camera = nullptr;
    V3 centre;
    V3 onPlane;
};
// The rays of the record's observations in photos other than shotId whose scene camera exists.
std::vector<PhotoRay> OtherPhotoRays(CdvCreateLineHost_Itf& host, const CsgIntersectionElement& record,
                                     std::int32_t shotId);
// Draws those rays as GL lines in the current colour under the camera's matrices.
void DrawOtherPhotoRays(CdvCreateLineHost_Itf& host, const CsgCamera& camera,
                        const CsgIntersectionElement& record, std::int32_t shotId);

// A photo's thumbnail rectangle in the strip's drawing coordinates (y up) over the photo's pixels
// (y down).
struct ThumbnailFrame {
    ThumbnailFrame(double x, double y, double w, double h, CztShot& shot);

    bool HasImage() const { return imageWidth > 0.0 && imageHeight > 0.0; }
    V2 At(const V2& image) const;

    double left;
    double top;
    double width;
    double height;
    double imageWidth;
    double imageHeight;
};

// GL: the projection and model-view matrices saved and set to the camera's, or to window pixels
// (origin bottom left, shifted by 0.375 onto pixel centres); PopMatrices restores both.
void PushCameraMatrices(const CsgCamera& camera);
void PushWindowMatrices(int width, int height);
void PopMatrices();
// A GL point of the size and colour at a world point.
void DrawDot(const V3& point, float size, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
             std::uint8_t alpha = 255);

} // namespace dvline
