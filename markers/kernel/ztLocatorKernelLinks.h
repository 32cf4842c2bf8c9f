#pragma once

#include <cstdint>

class CsgTransformValue;
class CsgTransformed;
class CztDatabase;

// What the locator kernel asks of the calibration kernel. The document object hands it the
// calibration kernel through this, so that the marker edits do not depend on the whole engine.
class CztLocatorCalibration_Itf {
public:
    virtual ~CztLocatorCalibration_Itf() = default;

    // The point's position from its markers in calibrated photos. False, with the position
    // untouched, with fewer than two such markers or when the triangulation fails.
    virtual bool TriangulateMarker(double position[3], std::int32_t pointId, CztDatabase& database) = 0;
    // Runs the calibration once; it records its own undoable action in the open undo group.
    virtual void CalibrateIncremental() = 0;
    // The global calibration-busy flag, set while a triangulation runs.
    virtual void SetBusy(bool busy) = 0;
};

// The scene-graph kernel's undoable move of a node: the transform value is applied to the node
// by an action recorded in the open undo group.
class CztLocatorSceneEdits_Itf {
public:
    virtual ~CztLocatorSceneEdits_Itf() = default;

    virtual void GlobalTransform(CsgTransformed* node, const CsgTransformValue& value) = 0;
};
