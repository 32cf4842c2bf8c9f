#pragma once

#include "numerics/geometry/ztVect.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the local mesh that need no photo: the oriented points handed to COLMAP's screened
// Poisson mesher as a PLY file, the surface it writes back, and the trimming of that surface to the
// region asked for and to where the points support it.

// An axis-aligned region; an empty one holds everything.
struct CztMeshRegion {
    bool empty = true;
    CztVect3<double> low;
    CztVect3<double> high;

    bool Contains(const CztVect3<double>& p) const;
};

// "x0,y0,z0,x1,y1,z1" (minimum then maximum, C locale) or "" for no region. False with a message
// for anything else, a number that is not finite or a maximum below its minimum.
bool ZtParseMeshRegion(std::string_view text, CztMeshRegion& region, std::string& error);

struct CztOrientedPoint {
    CztVect3<double> position;
    CztVect3<double> normal; // unit length
};

// The normal of a point seen from the camera centres: the mean of the unit directions from the point
// towards them. False when there is no centre or the directions cancel out.
bool ZtNormalFromViewingRays(const CztVect3<double>& point, const std::vector<CztVect3<double>>& centres,
                             CztVect3<double>& normal);

// The PLY text COLMAP's poisson_mesher reads: position, normal and a grey colour per point.
std::string ZtOrientedPointsPly(const std::vector<CztOrientedPoint>& points);

struct CztTriangleMesh {
    std::vector<CztVect3<double>> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
};

// Reads a triangle mesh from PLY data (ASCII or binary little-endian; elements "vertex" with x, y, z
// and "face" with one list of indices; other elements and properties skipped). Polygons of more
// than three corners are fanned. False with a message for damaged or truncated data, a count larger
// than the data can hold, an index out of range or a coordinate that is not finite.
bool ZtReadPlyMesh(std::string_view data, CztTriangleMesh& mesh, std::string& error);

// Turns each normal into that of the plane through the points within radius of it (at least five),
// on the side of the normal it had; a point with fewer neighbours keeps its normal.
void ZtFitNormalsToNeighbours(std::vector<CztOrientedPoint>& points, double radius);

// Keeps the triangles whose three corners lie in the region, have a point within supportRadius and
// lie within planeTolerance of the tangent plane (its normal through it) of the nearest one; then
// drops the vertices no triangle uses.
void ZtTrimMesh(CztTriangleMesh& mesh, const CztMeshRegion& region,
                const std::vector<CztOrientedPoint>& points, double supportRadius, double planeTolerance);

// The median distance from a point to its nearest neighbour, over at most sampleCount points spread
// through the list; 0 for fewer than two points.
double ZtMedianPointSpacing(const std::vector<CztVect3<double>>& points, std::size_t sampleCount);
