#pragma once

#include "modelling/dvToolHost.h"
#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"

#include <cstdint>

class CdvSnapEvent;
class CsgCamera;
class CsgDrawContext;
class CsgKernel;
class CsgLine;
class CztDatabase;
class CztLocatorKernel;
class CztView;

// What the line tool needs of the window, the document and the photos. Window points are GL window
// pixels (origin bottom left), photo points pixels of the full-resolution photo.
class CdvCreateLineHost_Itf : public CdvToolHost_Itf {
public:
    using V2 = CztVect2<double>;
    using V3 = CztVect3<double>;

    // A 3D view locked on a photo.
    virtual bool IsPhotoLocked(CztView* view) = 0;
    // The shot id of the photo the view's camera shows; false when it shows none.
    virtual bool ViewShot(CztView* view, std::int32_t& shotId) = 0;
    virtual V2 PhotoPoint(CztView* view, const V2& window) = 0;
    // The point of the view camera's image plane at a photo point.
    virtual V3 ImagePlanePoint(CztView* view, const V2& photo) = 0;
    virtual CztDatabase* Database() = 0;
    virtual CsgKernel* SceneKernel() = 0;
    virtual CztLocatorKernel* Locators() = 0;
    // The automatic-matching flag of the marker tool's property set.
    virtual bool AutoMatchEnabled() = 0;
    // The current 3D view; null without one.
    virtual CztView* Current3DView() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The corner window size dialog; false when cancelled.
    virtual bool AskWindowSize(int initial, int& size) = 0;
    virtual void CentreCurrentViewOn(const V3& point) = 0;
    // The line under the cursor becomes the scene's highlighted object.
    virtual void HighlightLine(CsgLine* line) = 0;
    // The scene's camera node of a shot; null when the scene has none.
    virtual CsgCamera* CameraOfShot(std::int32_t shotId) = 0;
    // The draw context of a tool view; null for views without one.
    virtual CsgDrawContext* DrawContextOf(CztView* view) = 0;
    // The guide-line colour of the tools' drawing on photos.
    virtual CsgColor3 GuidingLinesColour() = 0;
};

// The snapping switch of the host's property set of a tool kind; off without one.
bool SnappingSwitch(CdvCreateLineHost_Itf& host, int kind);
// The property set's snapping settings loaded into the event through the host's current 3D view,
// which is then redrawn; nothing without one.
void ReloadSnapSettings(CdvCreateLineHost_Itf& host, CdvSnapEvent& event, int kind);
// The document's guide-line colour, else the preference's default; what the hosts answer.
CsgColor3 DocumentGuidingLinesColour(CsgKernel* kernel);
