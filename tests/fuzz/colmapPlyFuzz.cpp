// Reads the input as the surface COLMAP's mesher writes (PLY, text or binary) and trims what it
// read against a few points, so that every index the reader let through is used.
#include "calibration/colmap/ztColmapMesh.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CztTriangleMesh mesh;
    std::string error;
    if (ZtReadPlyMesh(text, mesh, error)) {
        const std::vector<CztOrientedPoint> points = {{{0, 0, 0}, {0, 0, 1}}, {{1, 1, 1}, {1, 0, 0}}};
        CztMeshRegion region;
        ZtParseMeshRegion("-10,-10,-10,10,10,10", region, error);
        ZtTrimMesh(mesh, region, points, 2.0, 1.0);
    }
    CztMeshRegion region;
    ZtParseMeshRegion(text.substr(0, 200), region, error);
    return 0;
}
