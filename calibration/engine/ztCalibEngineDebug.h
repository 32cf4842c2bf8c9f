#pragma once

#include "calibration/engine/ztCalibEngine.h"

#include <fstream>
#include <string>

// Writes the text dump of an engine's graph: the shot map and the point map, each under its banner.
// 17 when written, 23 when the file cannot be opened or written.
int ZtWriteEngineDump(const CztENodeCompositeMap& shots, const CztENodeCompositeMap& points,
                      const std::string& path);

// The engine between the base and the calibration driver: it adds the dump of the node graph.
class CztCalibEngineDebug : public CztCalibEngine {
public:
    CztCalibEngineDebug() = default;
    ~CztCalibEngineDebug() override;

    int Dump(const std::string& path) override;

protected:
    // Constructed closed; the driver may keep a trace in it.
    std::ofstream m_debugStream;
};
