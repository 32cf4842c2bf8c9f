#pragma once

// What the commands ask of the object placement tool, which lives in a layer above them.
class CdvPlacementTool_Itf {
public:
    virtual ~CdvPlacementTool_Itf() = default;
    // Starts a new object from its first point; the tool makes its preview itself.
    virtual void BeginPlacement() = 0;
};
