#pragma once

#include "calibration/colmap/ztColmapMesh.h"
#include "numerics/camera/ztCamParam.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A calibrated photo the mesh may take its colours from.
struct CztTextureView {
    CztCamParam camera;
    QString image;
};

// Writes the mesh as "<stem>.obj" with its material "<stem>.mtl" and texture "<stem>_0.jpg" into the
// folder. Each triangle takes its colours from the photo that sees it largest with all three corners
// in the frame and not hidden by the rest of the mesh (grey without one), levelled towards the
// other photos at its corners so that seams blend, and gets its own half of a square cell of the
// texture. The paths
// written go to written (also on failure, for the caller to remove); progress gets the share done.
bool ZtWriteTexturedMesh(const CztTriangleMesh& mesh, const std::vector<CztTextureView>& views,
                         const QString& folder, const QString& stem, QStringList& written, QString& error,
                         const std::function<void(double)>& progress = {});
