#pragma once

// What the command handler asks of the marker tool, which lives in a layer above it: after the
// selected points lost their markers in the viewed photo, the tool brings its current point up to
// date. The marker tool implements this; the handler finds it as the current tool.
class CdvMarkerToolCommands_Itf {
public:
    virtual ~CdvMarkerToolCommands_Itf() = default;
    virtual void UpdateCurrentLocator() = 0;
};
