/*
 * Builds the modelling, marker and measuring tools and the photo strip's tool over the program's
 * objects, and offers them to a tool controller. Each class in the unnamed namespace joins one
 * host and one tool by inheritance, so that a single allocation holds both. ZtRegisterAppTools
 * sends these through Add, which gives a tool up only once the controller has accepted it. The
 * strip's tool takes another way: it receives its host in a unique_ptr and goes in as a navigation
 * tool.
 */
#include "app/hosts/dvAppTools.h"

#include "app/hosts/dvAppLineHost.h"
#include "app/hosts/dvAppMarkerHost.h"
#include "app/hosts/dvAppMeasureHost.h"
#include "app/hosts/dvAppPathHost.h"
#include "app/hosts/dvAppPlacementHost.h"
#include "app/hosts/dvAppPointsHost.h"
#include "app/hosts/dvAppPolylineHost.h"
#include "app/hosts/dvAppSelectHost.h"
#include "app/hosts/dvAppStripHost.h"
#include "app/hosts/dvAppWorldSpaceHost.h"
#include "markers/dvMarkerTool.h"
#include "modelling/dvAnimationPathTool.h"
#include "modelling/dvCreateLineTool.h"
#include "modelling/dvCreatePointsTool.h"
#include "modelling/dvCreatePolylineTool.h"
#include "modelling/dvCubicObjectPlacementTool.h"
#include "modelling/dvReferenceDistanceTool.h"
#include "modelling/dvRulerTool.h"
#include "modelling/dvSelectTool.h"
#include "modelling/dvSnapWSTool.h"
#include "modelling/dvStrokeTool.h"
#include "ui/mainwindow/tools/dvThumbnailTool.h"
#include "ui/mainwindow/tools/dvToolController.h"

#include <memory>

namespace {

// A tool that owns its host: the host is made before the tool, which keeps a reference to it.
template <typename Host>
struct HostOwner {
    explicit HostOwner(CztWQProgramObjects& objects) : host(objects) {}
    Host host;
};

// HostOwner must stay the first base here and in the classes below. Bases are built in the order
// they are listed, whatever the initialiser list says, so after a swap the tool's constructor
// would run before its host exists. Destruction goes the other way round, which leaves the host
// alive until the tool's destructor is done.
class AppPointsTool : private HostOwner<CdvAppPointsHost>, public CdvCreatePointsTool {
public:
    explicit AppPointsTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppPointsHost>(objects), CdvCreatePointsTool(host) {}
};

class AppPathTool : private HostOwner<CdvAppPathHost>, public CdvAnimationPathTool {
public:
    explicit AppPathTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppPathHost>(objects), CdvAnimationPathTool(host) {}
};

class AppLineTool : private HostOwner<CdvAppLineHost>, public CdvCreateLineTool {
public:
    explicit AppLineTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppLineHost>(objects), CdvCreateLineTool(host) {}
};

class AppPolylineTool : private HostOwner<CdvAppPolylineHost>, public CdvCreatePolylineTool {
public:
    explicit AppPolylineTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppPolylineHost>(objects), CdvCreatePolylineTool(host) {}
};

// Shares the host type of the polyline tool but not the host: each of the two holds its own
// instance.
class AppStrokeTool : private HostOwner<CdvAppPolylineHost>, public CdvStrokeTool {
public:
    explicit AppStrokeTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppPolylineHost>(objects), CdvStrokeTool(host) {}
};

class AppCubeTool : private HostOwner<CdvAppPlacementHost>, public CdvCubicObjectPlacementTool {
public:
    explicit AppCubeTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppPlacementHost>(objects), CdvCubicObjectPlacementTool(host) {}
};

class AppMarkerTool : private HostOwner<CdvAppMarkerHost>, public CdvMarkerTool {
public:
    // This tool takes a pointer where the others take a reference. It points into the same object,
    // so it is not null and lasts as long as the tool.
    explicit AppMarkerTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppMarkerHost>(objects), CdvMarkerTool(&host) {}
};

class AppRulerTool : private HostOwner<CdvAppMeasureHost>, public CdvRulerTool {
public:
    explicit AppRulerTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppMeasureHost>(objects), CdvRulerTool(host) {}
};

class AppReferenceDistanceTool : private HostOwner<CdvAppMeasureHost>, public CdvReferenceDistanceTool {
public:
    explicit AppReferenceDistanceTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppMeasureHost>(objects), CdvReferenceDistanceTool(host) {}
};

class AppWorldSpaceTool : private HostOwner<CdvAppWorldSpaceHost>, public CdvSnapWSTool {
public:
    explicit AppWorldSpaceTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppWorldSpaceHost>(objects), CdvSnapWSTool(host) {}
};

class AppSelectTool : private HostOwner<CdvAppSelectHost>, public CdvSelectTool {
public:
    explicit AppSelectTool(CztWQProgramObjects& objects)
        : HostOwner<CdvAppSelectHost>(objects), CdvSelectTool(host) {}
};

// The unique_ptr is of the concrete type, so a tool the controller refuses is destroyed on return
// together with its host. The caller learns nothing of a refusal, and registration goes on with
// the next tool.
template <typename Tool>
void Add(CdvToolController& controller, CztWQProgramObjects& objects, const char* type) {
    auto tool = std::make_unique<Tool>(objects);
    // Released only after AddTool has answered true: releasing in the argument would leak a
    // refused tool.
    if (controller.AddTool(tool.get(), type)) {
        (void)tool.release();
    }
}

} // namespace

// The strip's host keeps a reference to objects, so objects must outlive the tools registered
// here.
void ZtRegisterAppTools(CdvToolController& controller, CztWQProgramObjects& objects) {
    Add<AppPointsTool>(controller, objects, "CdvCreatePointsTool");
    Add<AppLineTool>(controller, objects, "CdvCreateLineTool");
    Add<AppPolylineTool>(controller, objects, "CdvCreatePolylineTool");
    Add<AppStrokeTool>(controller, objects, "CdvStrokeTool");
    // The strip's host finds this tool by casting the controller's main tool to
    // CdvAnimationPathTool, which works because AppPathTool derives from it publicly.
    Add<AppPathTool>(controller, objects, "CdvAnimationPathTool");
    Add<AppCubeTool>(controller, objects, "CdvCubicObjectPlacementTool");
    Add<AppMarkerTool>(controller, objects, "CdvMarkerTool");
    Add<AppRulerTool>(controller, objects, "CdvRulerTool");
    Add<AppReferenceDistanceTool>(controller, objects, "CdvReferenceDistanceTool");
    Add<AppSelectTool>(controller, objects, "CdvSelectTool");
    Add<AppWorldSpaceTool>(controller, objects, "CdvSnapWSTool");
    // The photo strip's tool with the program's animation row and manual stitch behind it.
    auto strip = std::make_unique<CdvThumbnailTool>(std::make_unique<CdvAppStripHost>(objects));
    // The same handover as in Add: a refused strip tool is deleted on return.
    if (controller.AddNavigationTool(strip.get(), CdvToolController::kThumbnailTool)) {
        (void)strip.release();
    }
}
