/*
 * Prints the engine's shot map and point map into one text file, replacing what was there. Dump
 * hands both maps to the free function, so each must exist by then; the trace stream is separate.
 */
#include "calibration/engine/ztCalibEngineDebug.h"

int ZtWriteEngineDump(const CztENodeCompositeMap& shots, const CztENodeCompositeMap& points,
                      const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        return kZtCalibFailed;
    }
    out << "================CAMERAS================\n";
    shots.Print(out, 0);
    out << "\n";
    out << "================FEATURES===============\n";
    points.Print(out, 0);
    out << "\n";
    out.flush();
    // The flush comes first so that buffered write errors show in this state.
    const bool written = out.good();
    out.close();
    // A dump cut short (a full disk) is a failure, not a dump.
    return written && !out.fail() ? kZtCalibDone : kZtCalibFailed;
}

CztCalibEngineDebug::~CztCalibEngineDebug() {
    if (m_debugStream.is_open()) {
        m_debugStream.close();
    }
}

int CztCalibEngineDebug::Dump(const std::string& path) {
    return ZtWriteEngineDump(*m_pShotMap, *m_pPointMap, path);
}
