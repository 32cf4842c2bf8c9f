/*
 * Writes points with normals as ASCII PLY, reads a triangle mesh from PLY in ASCII or binary
 * little-endian, and cuts a mesh down to the parts that such points support. A point's normal
 * first comes from the directions to its viewing centres; the plane fit over its neighbours then
 * replaces the direction but takes the sign from the earlier normal, so the fit has to run second.
 * Trimming measures distance along those normals and therefore expects them at unit length. Both
 * the fit and the trimming find neighbours through one grid class, whose cell edge they set to
 * their search radius. Trimming indexes by the triangles' corners unchecked and relies on the
 * reader having rejected faces that name missing vertices.
 */
#include "calibration/colmap/ztColmapMesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <unordered_map>

namespace {

bool IsFinite(const CztVect3<double>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The byte size of a PLY scalar type; 0 for a name PLY does not know.
int ScalarSize(std::string_view type) {
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") {
        return 1;
    }
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") {
        return 2;
    }
    if (type == "int" || type == "uint" || type == "int32" || type == "uint32" || type == "float" ||
        type == "float32") {
        return 4;
    }
    if (type == "double" || type == "float64") {
        return 8;
    }
    return 0;
}

// One value, or one list of values, in each item of an element. The reader tells the two apart by
// whether countType is empty, so a scalar property must leave it empty.
struct PlyProperty {
    std::string name;
    std::string type;      // the value's type
    std::string countType; // non-empty for a list
};

// Elements and their properties stay in header order, because that order is the only description
// of how the body is laid out.
struct PlyElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// Reads values one after the other from the body, ASCII or binary little-endian.
class PlyBody {
public:
    // Keeps a view, not a copy: the file's bytes must outlive this object.
    PlyBody(std::string_view data, bool binary) : m_data(data), m_binary(binary) {}

    // Every type comes back as a double, which holds each 32-bit integer exactly, so indices lose
    // nothing on the way. After a false return the position in the body is no longer useful and
    // the caller gives up.
    bool Read(std::string_view type, double& value) {
        return m_binary ? ReadBinary(type, value) : ReadText(value);
    }
    // The bytes not yet consumed. Callers hold the counts a file declares against this before they
    // loop or reserve memory.
    std::size_t Left() const { return m_data.size() - m_at; }

private:
    bool ReadBinary(std::string_view type, double& value) {
        const int size = ScalarSize(type);
        // An unknown type has size 0 and is refused here, so the chain below only meets names
        // ScalarSize knows, and its last two branches can tell float from double by size alone.
        if (size == 0 || Left() < static_cast<std::size_t>(size)) {
            return false;
        }
        const char* p = m_data.data() + m_at;
        m_at += static_cast<std::size_t>(size);
        // The argument serves only to choose the type; its value is overwritten. The copy through
        // memcpy is needed because a value in the body may start at any address, aligned or not.
        // The bytes are taken in the machine's own order, which must be little-endian to match the
        // file.
        auto load = [p](auto v) {
            std::memcpy(&v, p, sizeof v);
            return static_cast<double>(v);
        };
        if (type == "char" || type == "int8") {
            value = load(std::int8_t{});
        } else if (type == "uchar" || type == "uint8") {
            value = load(std::uint8_t{});
        } else if (type == "short" || type == "int16") {
            value = load(std::int16_t{});
        } else if (type == "ushort" || type == "uint16") {
            value = load(std::uint16_t{});
        } else if (type == "int" || type == "int32") {
            value = load(std::int32_t{});
        } else if (type == "uint" || type == "uint32") {
            value = load(std::uint32_t{});
        } else if (size == 4) {
            value = load(float{});
        } else {
            value = load(double{});
        }
        return true;
    }

    bool ReadText(double& value) {
        // Line ends count as plain white space here, so an ASCII body is one stream of numbers and
        // its division into lines has no meaning.
        while (m_at < m_data.size() && std::isspace(static_cast<unsigned char>(m_data[m_at])) != 0) {
            ++m_at;
        }
        const char* begin = m_data.data() + m_at;
        const char* end = m_data.data() + m_data.size();
        // from_chars ignores the locale, so the decimal sign is a point everywhere. It also
        // accepts "nan" and "inf", which is why the mesh reader tests vertices and indices
        // afterwards.
        const auto [next, code] = std::from_chars(begin, end, value);
        if (code != std::errc() || next == begin) {
            return false;
        }
        m_at += static_cast<std::size_t>(next - begin);
        return true;
    }

    std::string_view m_data;
    std::size_t m_at = 0;
    bool m_binary;
};

// Collects the elements and finds the first byte of the body. The text up to "end_header" is split
// into lines and each line into words; lines with another first word, such as comments, are passed
// over. Word extraction also swallows the carriage return of files with CRLF line ends.
bool ReadHeader(std::string_view data, std::vector<PlyElement>& elements, bool& binary,
                std::size_t& bodyStart, std::string& error) {
    constexpr std::size_t kMaxHeader = 64 * 1024;
    const std::size_t end = data.find("end_header");
    if (data.substr(0, 4) != "ply\n" && data.substr(0, 5) != "ply\r\n") {
        error = "not a PLY file";
        return false;
    }
    // The limit keeps a file whose end mark turns up far into its data from being parsed as one
    // huge header.
    if (end == std::string_view::npos || end > kMaxHeader) {
        error = "the PLY header has no end";
        return false;
    }
    // Just one line end is skipped. A binary body may begin with a byte that looks like white
    // space, so skipping more would shift every value after it.
    const std::size_t newline = data.find('\n', end);
    if (newline == std::string_view::npos) {
        error = "the PLY header has no end";
        return false;
    }
    bodyStart = newline + 1;
    std::istringstream header{std::string(data.substr(0, end))};
    std::string line;
    bool formatSeen = false;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "format") {
            std::string format;
            words >> format;
            if (format != "ascii" && format != "binary_little_endian") {
                error = "unsupported PLY format " + format;
                return false;
            }
            binary = format != "ascii";
            formatSeen = true;
        } else if (word == "element") {
            PlyElement element;
            if (!(words >> element.name >> element.count)) {
                error = "a PLY element line is damaged";
                return false;
            }
            elements.push_back(element);
        } else if (word == "property") {
            PlyProperty property;
            words >> property.type;
            if (property.type == "list") {
                // Both names hold "list" before the two reads. If the line stops early, the
                // missing one keeps that word, which ScalarSize does not know: "property list"
                // fails as an unknown count type, "property list uchar" as a damaged line.
                property.countType = property.type;
                words >> property.countType >> property.type;
                if (ScalarSize(property.countType) == 0) {
                    error = "a PLY list has an unknown count type";
                    return false;
                }
            }
            words >> property.name;
            // A property belongs to the element line before it, so one that comes first has no
            // owner and is refused.
            if (elements.empty() || ScalarSize(property.type) == 0 || property.name.empty()) {
                error = "a PLY property line is damaged";
                return false;
            }
            elements.back().properties.push_back(property);
        }
    }
    if (!formatSeen) {
        error = "the PLY header names no format";
        return false;
    }
    return true;
}

// A grid of points in cells of one edge, for the question whether a point lies near another.
class CztPointGrid {
public:
    // The grid refers to the caller's vector, which must stay alive and unchanged as long as the
    // grid is used. Points that are not finite are left out, but the stored numbers remain
    // positions in the full vector, so callers can index parallel arrays with them.
    CztPointGrid(const std::vector<CztVect3<double>>& points, double edge) : m_points(points), m_edge(edge) {
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (IsFinite(points[k])) {
                m_cells[Key(Cell(points[k].x), Cell(points[k].y), Cell(points[k].z))].push_back(k);
            }
        }
    }

    // Calls visit(index) for every point within radius of p until it returns true; whether it did.
    template <class Visit>
    bool AnyWithin(const CztVect3<double>& p, double radius, Visit visit) const {
        // Only the cell of p and its 26 neighbours are searched, so the radius must not exceed the
        // cell edge; both callers pass the same value for the two. A visitor that returns false
        // each time sees all points in range, which is how the callers collect or compare them.
        const std::int64_t cx = Cell(p.x);
        const std::int64_t cy = Cell(p.y);
        const std::int64_t cz = Cell(p.z);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto found = m_cells.find(Key(cx + dx, cy + dy, cz + dz));
                    if (found == m_cells.end()) {
                        continue;
                    }
                    for (const std::size_t k : found->second) {
                        // Cells only narrow the choice; this exact distance decides. It also
                        // rejects points that merely share an outermost cell, and everything when
                        // p holds a NaN, since the comparison is then false.
                        if (CztVect3<double>::Length(m_points[k] - p) <= radius && visit(k)) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

private:
    std::int64_t Cell(double v) const {
        // Far coordinates share the outermost cells: the key must not overflow.
        constexpr double kLimit = (1 << 20) - 2;
        const double cell = v / m_edge;
        if (std::isnan(cell)) {
            return 0;
        }
        // Rounds down rather than towards zero, so that all cells have the same width. With an
        // edge of 0.5, -0.2 gives -0.4 and cell -1, while 0.2 gives 0.4 and cell 0; truncation
        // would put both in cell 0.
        return static_cast<std::int64_t>(std::floor(std::clamp(cell, -kLimit, kLimit)));
    }
    // 21 bits a coordinate: cells within the limit and their neighbours.
    static std::int64_t Key(std::int64_t x, std::int64_t y, std::int64_t z) {
        // The offset makes each coordinate positive before packing. The lowest neighbour, -(2^20 -
        // 2) - 1, becomes 1 and the highest, 2^20 - 2 + 1, becomes 2^21 - 1, so each fits its 21
        // bits and no two cells share a key.
        constexpr std::int64_t kSpan = std::int64_t{1} << 20;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x + kSpan) << 42 |
                                         static_cast<std::uint64_t>(y + kSpan) << 21 |
                                         static_cast<std::uint64_t>(z + kSpan));
    }

    const std::vector<CztVect3<double>>& m_points;
    double m_edge;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> m_cells;
};

} // namespace

// A region marked empty sets no limit and accepts every point. Otherwise the faces of the box
// belong to it.
bool CztMeshRegion::Contains(const CztVect3<double>& p) const {
    return empty ||
           (p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z && p.z <= high.z);
}

// Reads "minx,miny,minz,maxx,maxy,maxz". Empty text succeeds and leaves the region at its
// defaults. White space is not skipped, so "0, 0" fails at the blank. Use the region only after a
// true return, because the corners are stored before they are compared.
bool ZtParseMeshRegion(std::string_view text, CztMeshRegion& region, std::string& error) {
    region = CztMeshRegion{};
    if (text.empty()) {
        return true;
    }
    double values[6];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int k = 0; k < 6; ++k) {
        if (k > 0) {
            if (at == end || *at != ',') {
                error = "the box needs six numbers separated by commas";
                return false;
            }
            ++at;
        }
        const auto [next, code] = std::from_chars(at, end, values[k]);
        if (code != std::errc() || !std::isfinite(values[k])) {
            error = "the box needs six numbers separated by commas";
            return false;
        }
        at = next;
    }
    if (at != end) {
        error = "the box needs six numbers separated by commas";
        return false;
    }
    region.low = {values[0], values[1], values[2]};
    region.high = {values[3], values[4], values[5]};
    // Equal bounds pass, which gives a box that is flat in that direction.
    if (region.high.x < region.low.x || region.high.y < region.low.y || region.high.z < region.low.z) {
        error = "the box's maximum lies below its minimum";
        return false;
    }
    region.empty = false;
    return true;
}

// Adds up the unit vectors from the point to each centre and scales the sum to length one, so a
// distant camera counts as much as a near one. From the origin, centres (0,0,5) and (0,0,2) each
// add (0,0,1); the sum has length 2 and the normal is (0,0,1).
bool ZtNormalFromViewingRays(const CztVect3<double>& point, const std::vector<CztVect3<double>>& centres,
                             CztVect3<double>& normal) {
    CztVect3<double> sum;
    for (const CztVect3<double>& c : centres) {
        const CztVect3<double> d = c - point;
        const double length = CztVect3<double>::Length(d);
        // A centre that coincides with the point gives no direction, and one that is not finite
        // would spoil the whole sum.
        if (length > 0.0 && std::isfinite(length)) {
            sum += (1.0 / length) * d;
        }
    }
    const double length = CztVect3<double>::Length(sum);
    // Without a usable centre, or with centres on opposite sides that cancel out, no direction is
    // left and normal stays untouched. The negated comparison refuses a NaN as well.
    if (!(length > 1e-9)) {
        return false;
    }
    normal = (1.0 / length) * sum;
    return true;
}

// The order of the properties in the header must match the order of the values in the line format
// below. Every point gets the same grey.
std::string ZtOrientedPointsPly(const std::vector<CztOrientedPoint>& points) {
    std::string out = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(points.size()) +
                      "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
                      "property float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\n"
                      "property uchar blue\nend_header\n";
    char line[256];
    for (const CztOrientedPoint& p : points) {
        // %.9g keeps a float's every digit; snprintf follows the C locale the program runs in.
        const int n =
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.6g %.6g %.6g 128 128 128\n", p.position.x,
                          p.position.y, p.position.z, p.normal.x, p.normal.y, p.normal.z);
        if (n > 0) {
            // snprintf returns the length it would have needed, so the count is capped at what the
            // buffer holds without its terminating zero.
            out.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
        }
    }
    return out;
}

// Walks the elements in header order and reads every value, wanted or not, since that is the only
// way to reach the next one. Polygons become triangles; a face list under another name than the
// two known ones is read and dropped. On failure the mesh may hold the part read so far.
bool ZtReadPlyMesh(std::string_view data, CztTriangleMesh& mesh, std::string& error) {
    mesh = CztTriangleMesh{};
    std::vector<PlyElement> elements;
    bool binary = false;
    std::size_t bodyStart = 0;
    if (!ReadHeader(data, elements, binary, bodyStart, error)) {
        return false;
    }
    PlyBody body(data.substr(bodyStart), binary);
    bool verticesRead = false;
    for (const PlyElement& element : elements) {
        // Every value takes at least one byte (two characters in ASCII): a larger count is a lie.
        const std::uint64_t least = std::max<std::size_t>(element.properties.size(), 1);
        // Dividing instead of multiplying avoids overflow with a huge count. With three properties
        // and 299 bytes left, 299 / 3 = 99, so a count of 100 is refused. This also bounds the
        // reserve below by the size of the file.
        if (element.count > body.Left() / least) {
            error = "the PLY element " + element.name + " holds more than the file";
            return false;
        }
        const bool isVertex = element.name == "vertex";
        const bool isFace = element.name == "face";
        int axes[3] = {-1, -1, -1};
        int indexList = -1;
        for (std::size_t k = 0; k < element.properties.size(); ++k) {
            const PlyProperty& p = element.properties[k];
            if (isVertex && p.countType.empty() && (p.name == "x" || p.name == "y" || p.name == "z")) {
                // Remembers which property holds each axis, so x, y and z may stand in any order
                // and among other properties.
                axes[p.name[0] - 'x'] = static_cast<int>(k);
            }
            if (isFace && !p.countType.empty() && (p.name == "vertex_indices" || p.name == "vertex_index")) {
                indexList = static_cast<int>(k);
            }
        }
        if (isVertex && (axes[0] < 0 || axes[1] < 0 || axes[2] < 0)) {
            error = "the PLY vertices have no x, y and z";
            return false;
        }
        if (isVertex) {
            mesh.vertices.reserve(static_cast<std::size_t>(element.count));
        }
        std::vector<std::int32_t> corners;
        for (std::uint64_t item = 0; item < element.count; ++item) {
            double xyz[3] = {0.0, 0.0, 0.0};
            for (std::size_t k = 0; k < element.properties.size(); ++k) {
                const PlyProperty& p = element.properties[k];
                double value = 0.0;
                if (p.countType.empty()) {
                    if (!body.Read(p.type, value)) {
                        error = "the PLY data ends early";
                        return false;
                    }
                    for (int a = 0; a < 3; ++a) {
                        if (axes[a] == static_cast<int>(k)) {
                            xyz[a] = value;
                        }
                    }
                    continue;
                }
                double count = 0.0;
                // Written this way round so that a NaN count fails too.
                if (!body.Read(p.countType, count) ||
                    !(count >= 0.0 && count <= static_cast<double>(body.Left()))) {
                    error = "the PLY data ends early";
                    return false;
                }
                corners.clear();
                for (int c = 0; c < static_cast<int>(count); ++c) {
                    if (!body.Read(p.type, value)) {
                        error = "the PLY data ends early";
                        return false;
                    }
                    // A NaN, negative, fractional or huge index names no vertex.
                    const bool whole = value >= 0.0 && value <= 2147483647.0 && value == std::floor(value);
                    corners.push_back(whole ? static_cast<std::int32_t>(value) : -1);
                }
                // The list has been consumed by now, so lists that are not the face's corners can
                // be skipped without losing the place.
                if (!isFace || static_cast<int>(k) != indexList) {
                    continue;
                }
                if (!verticesRead) {
                    error = "the PLY faces come before the vertices";
                    return false;
                }
                // All corners are checked before the first triangle is added; trimming later uses
                // these indices without a test of its own.
                for (const std::int32_t c : corners) {
                    if (c < 0 || static_cast<std::size_t>(c) >= mesh.vertices.size()) {
                        error = "a PLY face names a vertex that does not exist";
                        return false;
                    }
                }
                // Splits the polygon into a fan around its first corner: corners 4, 5, 6, 7 give
                // (4,5,6) and (4,6,7). That keeps the winding and suits convex faces. Fewer than
                // three corners give no triangle.
                for (std::size_t c = 2; c < corners.size(); ++c) {
                    mesh.triangles.push_back({corners[0], corners[c - 1], corners[c]});
                }
            }
            if (isVertex) {
                const CztVect3<double> p{xyz[0], xyz[1], xyz[2]};
                if (!IsFinite(p)) {
                    error = "a PLY vertex is not finite";
                    return false;
                }
                mesh.vertices.push_back(p);
            }
        }
        verticesRead = verticesRead || isVertex;
    }
    if (!verticesRead) {
        error = "the PLY file has no vertices";
        return false;
    }
    return true;
}

// Marks the vertices that lie in the region and close to the surface the points describe, then
// rebuilds the mesh from the triangles whose three corners are all marked. Normals are taken as
// unit vectors. With a radius that is not positive and finite no vertex is marked, and the mesh
// ends up empty.
void ZtTrimMesh(CztTriangleMesh& mesh, const CztMeshRegion& region,
                const std::vector<CztOrientedPoint>& points, double supportRadius, double planeTolerance) {
    std::vector<char> keep(mesh.vertices.size(), 0);
    if (supportRadius > 0.0 && std::isfinite(supportRadius)) {
        std::vector<CztVect3<double>> positions;
        positions.reserve(points.size());
        for (const CztOrientedPoint& p : points) {
            positions.push_back(p.position);
        }
        const CztPointGrid grid(positions, supportRadius);
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            const CztVect3<double>& at = mesh.vertices[v];
            if (!region.Contains(at)) {
                continue;
            }
            // The nearest point decides: a sheet behind a surface lies near that surface's points too.
            std::size_t nearest = points.size();
            double best = supportRadius;
            // Returning false keeps the search going through all points in range, as the first one
            // found need not be the nearest.
            grid.AnyWithin(at, supportRadius, [&](std::size_t k) {
                const double d = CztVect3<double>::Length(at - points[k].position);
                if (d <= best) {
                    best = d;
                    nearest = k;
                }
                return false;
            });
            // A vertex with no point in range is dropped. For the others only the offset along the
            // normal counts: with radius 2 and tolerance 0.1, a vertex 1.5 sideways in the point's
            // plane has offset 0 and stays, while one 0.5 straight above the point goes.
            keep[v] = nearest < points.size() &&
                      std::fabs(CztVect3<double>::Dot(at - points[nearest].position,
                                                      points[nearest].normal)) <= planeTolerance;
        }
    }
    // Maps old vertex numbers to new ones, with -1 for those not used yet. A vertex is copied when
    // the first surviving triangle needs it, so marked vertices that no such triangle uses
    // disappear too.
    std::vector<std::int32_t> renumber(mesh.vertices.size(), -1);
    std::vector<CztVect3<double>> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
    for (const auto& t : mesh.triangles) {
        if (keep[static_cast<std::size_t>(t[0])] == 0 || keep[static_cast<std::size_t>(t[1])] == 0 ||
            keep[static_cast<std::size_t>(t[2])] == 0) {
            continue;
        }
        std::array<std::int32_t, 3> kept{};
        for (int c = 0; c < 3; ++c) {
            std::int32_t& n = renumber[static_cast<std::size_t>(t[static_cast<std::size_t>(c)])];
            if (n < 0) {
                n = static_cast<std::int32_t>(vertices.size());
                vertices.push_back(mesh.vertices[static_cast<std::size_t>(t[static_cast<std::size_t>(c)])]);
            }
            kept[static_cast<std::size_t>(c)] = n;
        }
        triangles.push_back(kept);
    }
    mesh.vertices = std::move(vertices);
    mesh.triangles = std::move(triangles);
}

namespace {

// The unit eigenvector of the smallest eigenvalue of a symmetric 3 x 3 matrix (row by row), by
// Jacobi rotations.
CztVect3<double> SmallestEigenvector(double a[9]) {
    // Starts as the identity and gathers all rotations; its columns end up as the eigenvectors,
    // while the matrix passed in is overwritten and its diagonal ends up as the eigenvalues.
    double v[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int sweep = 0; sweep < 30; ++sweep) {
        // The three entries above the diagonal are enough, because the matrix is symmetric.
        // Rotating one pair disturbs the others, hence the repeated sweeps.
        const double off = a[1] * a[1] + a[2] * a[2] + a[5] * a[5];
        if (off < 1e-30) {
            break;
        }
        for (const auto& [p, q] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            const double apq = a[3 * p + q];
            if (std::fabs(apq) < 1e-300) {
                continue;
            }
            const double theta = (a[3 * q + q] - a[3 * p + p]) / (2.0 * apq);
            // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the rotation within 45
            // degrees. For the block 2, 1, 1, 2 theta is 0 and t is 1; the diagonal becomes 1 and
            // 3, and the column for 1 is (0.707, -0.707).
            const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0);
            const double sn = t * c;
            // a = J^T a J with J the rotation in the (p, q) plane.
            for (int k = 0; k < 3; ++k) {
                const double akp = a[3 * k + p];
                const double akq = a[3 * k + q];
                a[3 * k + p] = c * akp - sn * akq;
                a[3 * k + q] = sn * akp + c * akq;
            }
            for (int k = 0; k < 3; ++k) {
                const double apk = a[3 * p + k];
                const double aqk = a[3 * q + k];
                a[3 * p + k] = c * apk - sn * aqk;
                a[3 * q + k] = sn * apk + c * aqk;
            }
            for (int k = 0; k < 3; ++k) {
                const double vkp = v[3 * k + p];
                const double vkq = v[3 * k + q];
                v[3 * k + p] = c * vkp - sn * vkq;
                v[3 * k + q] = sn * vkp + c * vkq;
            }
        }
    }
    int smallest = 0;
    for (int k = 1; k < 3; ++k) {
        // Entries 0, 4 and 8 are the diagonal.
        if (a[4 * k] < a[4 * smallest]) {
            smallest = k;
        }
    }
    return {v[smallest], v[3 + smallest], v[6 + smallest]};
}

} // namespace

// The neighbours' scatter about their mean is smallest across the surface, so the eigenvector of
// the smallest eigenvalue serves as the normal. A point keeps its old normal when it has too few
// neighbours. A radius that is not positive and finite changes nothing.
void ZtFitNormalsToNeighbours(std::vector<CztOrientedPoint>& points, double radius) {
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        return;
    }
    constexpr int kFewest = 5;
    std::vector<CztVect3<double>> positions;
    positions.reserve(points.size());
    for (const CztOrientedPoint& p : points) {
        positions.push_back(p.position);
    }
    const CztPointGrid grid(positions, radius);
    std::vector<CztVect3<double>> fitted(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        fitted[i] = points[i].normal;
        std::vector<std::size_t> near;
        grid.AnyWithin(positions[i], radius, [&near](std::size_t k) {
            near.push_back(k);
            return false;
        });
        // The point finds itself in the grid, so five means the point and four others.
        if (near.size() < static_cast<std::size_t>(kFewest)) {
            continue;
        }
        CztVect3<double> mean;
        for (const std::size_t k : near) {
            mean += positions[k];
        }
        mean = (1.0 / static_cast<double>(near.size())) * mean;
        double covariance[9] = {};
        for (const std::size_t k : near) {
            const CztVect3<double> d = positions[k] - mean;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    // The sum is not divided by the number of points; that would scale the
                    // eigenvalues but leave the eigenvectors as they are.
                    covariance[3 * r + c] += d[r] * d[c];
                }
            }
        }
        CztVect3<double> n = SmallestEigenvector(covariance);
        const double length = CztVect3<double>::Length(n);
        if (!(length > 0.5) || !std::isfinite(length)) {
            continue;
        }
        n = (1.0 / length) * n;
        // An eigenvector has no preferred sign, so the old normal picks the side. Without this,
        // neighbouring normals could point to opposite sides of the surface.
        fitted[i] = CztVect3<double>::Dot(n, points[i].normal) < 0.0 ? -n : n;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].normal = fitted[i];
    }
}

// Estimates how densely the points lie by the median distance to the nearest other point over an
// even sample. Each sample is compared with all points, so sampleCount governs the cost. Fewer
// than two points or no samples give 0.
double ZtMedianPointSpacing(const std::vector<CztVect3<double>>& points, std::size_t sampleCount) {
    if (points.size() < 2 || sampleCount == 0) {
        return 0.0;
    }
    // With 1000 points and 300 samples the step is 3 and the loop stops after index 897; with
    // fewer points than samples the step is 1 and every point is used.
    const std::size_t step = std::max<std::size_t>(1, points.size() / sampleCount);
    std::vector<double> nearest;
    for (std::size_t i = 0; i < points.size() && nearest.size() < sampleCount; i += step) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < points.size(); ++j) {
            if (j != i) {
                best = std::min(best, CztVect3<double>::Length(points[j] - points[i]));
            }
        }
        nearest.push_back(best);
    }
    // Only the middle element has to be in place, so a full sort is not needed. For an even number
    // this takes the upper of the two middle values: of four distances, the third smallest.
    std::nth_element(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(nearest.size() / 2),
                     nearest.end());
    return nearest[nearest.size() / 2];
}
