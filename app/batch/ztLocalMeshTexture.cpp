#include "app/batch/ztLocalMeshTexture.h"

#include "dense/ztDepthBuffer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kAtlasEdge = 2048;
constexpr int kLargestAtlasEdge = 8192;
// Below this a cell shows little more than a flat colour: the dense meshes' many triangles get a
// larger texture instead, up to the largest edge.
constexpr int kSmallestCell = 8;
// The longest side of the depth buffer that tells what a photo sees of the mesh, and how far behind
// its surface (a share of the depth) a point still counts as seen.
constexpr double kVisibilitySide = 1024.0;
constexpr double kVisibilityTolerance = 0.01;

using V2 = CztVect2<double>;
using V3 = CztVect3<double>;

bool InFrame(const CztCamParam& camera, const V3& point, V2& pixel) {
    const V3 axis{camera.rotation.m[2], camera.rotation.m[5], camera.rotation.m[8]};
    return camera.IsAhead(point, axis) && camera.ProjectPoint(point, pixel) && std::isfinite(pixel.x) &&
           std::isfinite(pixel.y) && pixel.x >= 0.0 && pixel.y >= 0.0 && pixel.x < camera.width &&
           pixel.y < camera.height;
}

// The area of the triangle in the photo with its three corners in the frame; 0 for none.
double ImagedArea(const CztTextureView& view, const V3 (&corners)[3]) {
    V2 p[3];
    for (int c = 0; c < 3; ++c) {
        if (!InFrame(view.camera, corners[c], p[c])) {
            return 0.0;
        }
    }
    return std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y));
}

std::array<V3, 3> Corners(const CztTriangleMesh& mesh, std::size_t t) {
    return {mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][0])],
            mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][1])],
            mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][2])]};
}

// For each triangle the photo that sees it largest, unhidden by the rest of the mesh (its centre
// and at least two corners in front of the photo's depth buffer); -1 for none. One depth buffer
// is held at a time.
std::vector<int> BestViews(const CztTriangleMesh& mesh, const std::vector<CztTextureView>& views) {
    std::vector<int> best(mesh.triangles.size(), -1);
    std::vector<double> bestArea(mesh.triangles.size(), 0.0);
    for (std::size_t v = 0; v < views.size(); ++v) {
        const CztCamParam& camera = views[v].camera;
        const double scale = std::min(1.0, kVisibilitySide / std::max({camera.width, camera.height, 1.0}));
        const CztDepthBuffer buffer(CztDenseCamera::FromCalibration(camera, scale), mesh);
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
            const std::array<V3, 3> c = Corners(mesh, t);
            const V3 corners[3] = {c[0], c[1], c[2]};
            const double area = ImagedArea(views[v], corners);
            if (!(area > bestArea[t])) {
                continue;
            }
            const V3 centre = (1.0 / 3.0) * (c[0] + c[1] + c[2]);
            const int seen = (buffer.Sees(c[0], kVisibilityTolerance) ? 1 : 0) +
                             (buffer.Sees(c[1], kVisibilityTolerance) ? 1 : 0) +
                             (buffer.Sees(c[2], kVisibilityTolerance) ? 1 : 0);
            if (seen >= 2 && buffer.Sees(centre, kVisibilityTolerance)) {
                bestArea[t] = area;
                best[t] = static_cast<int>(v);
            }
        }
    }
    return best;
}

std::array<double, 3> BilinearColour(const QImage& image, double x, double y) {
    // Pixel centres sit at whole coordinates plus one half.
    const double fx = std::clamp(x - 0.5, 0.0, image.width() - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, image.height() - 1.0);
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, image.width() - 1);
    const int y1 = std::min(y0 + 1, image.height() - 1);
    const double ax = fx - x0;
    const double ay = fy - y0;
    const QRgb c[4] = {image.pixel(x0, y0), image.pixel(x1, y0), image.pixel(x0, y1), image.pixel(x1, y1)};
    auto mix = [&](int (*channel)(QRgb)) {
        const double top = channel(c[0]) * (1 - ax) + channel(c[1]) * ax;
        const double bottom = channel(c[2]) * (1 - ax) + channel(c[3]) * ax;
        return top * (1 - ay) + bottom * ay;
    };
    return {mix(qRed), mix(qGreen), mix(qBlue)};
}

// The cell layout: two triangles to a square cell of edge `cell` in a square texture of edge `edge`.
struct AtlasLayout {
    int edge = kAtlasEdge;
    int perRow = 1;
    int cell = kAtlasEdge;

    explicit AtlasLayout(std::size_t triangles) {
        // Two triangles to a cell, an odd one alone in the last.
        const std::size_t pairs = (triangles + 1) / 2;
        const auto cells = static_cast<double>(pairs);
        perRow = std::max(1, static_cast<int>(std::ceil(std::sqrt(cells))));
        while (edge < kLargestAtlasEdge && edge / perRow < kSmallestCell) {
            edge *= 2;
        }
        cell = std::max(1, edge / perRow);
    }

    // The triangle's corners in texture pixels (continuous, origin top left): the lower left half of
    // its cell for an even index, the upper right half for an odd one.
    void Corners(std::size_t triangle, V2 (&out)[3]) const {
        const auto c = static_cast<int>(triangle / 2);
        const int column = c % perRow;
        const int row = c / perRow;
        const double x = column * static_cast<double>(cell);
        const double y = row * static_cast<double>(cell);
        const double s = cell;
        if (triangle % 2 == 0) {
            out[0] = {x, y};
            out[1] = {x + s, y};
            out[2] = {x, y + s};
        } else {
            out[0] = {x + s, y + s};
            out[1] = {x, y + s};
            out[2] = {x + s, y};
        }
    }
};

bool WriteText(const QString& path, const QByteArray& text, QStringList& written) {
    QSaveFile file(path);
    written << path;
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace

bool ZtWriteTexturedMesh(const CztTriangleMesh& mesh, const std::vector<CztTextureView>& views,
                         const QString& folder, const QString& stem, QStringList& written, QString& error,
                         const std::function<void(double)>& progress) {
    const AtlasLayout layout(mesh.triangles.size());
    QImage atlas(layout.edge, layout.edge, QImage::Format_RGB32);
    if (atlas.isNull()) {
        error = "no memory for the mesh's texture";
        return false;
    }
    atlas.fill(qRgb(128, 128, 128));

    const std::vector<int> best = BestViews(mesh, views);
    std::map<int, std::vector<std::size_t>> byView;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        if (best[t] >= 0) {
            byView[best[t]].push_back(t);
        }
    }
    // Seams between photos are levelled: each corner's colour moves to the mean of the colours
    // its vertex has in the photos of the triangles around it, and the shift spreads over the
    // triangle. The photos are read twice, one at a time: first for the corners, then the texels.
    using Colour = std::array<double, 3>;
    std::vector<std::array<Colour, 3>> corner(mesh.triangles.size());
    std::vector<Colour> vertexSum(mesh.vertices.size(), Colour{0, 0, 0});
    std::vector<int> vertexCount(mesh.vertices.size(), 0);
    // Each photo in turn, with the triangles it textures and the scale from its camera's pixels to
    // the image's (the calibration's pixels are those of the camera's image size).
    auto forEachPhoto = [&](const auto& visit) {
        for (const auto& [view, triangles] : byView) {
            const auto& source = views[static_cast<std::size_t>(view)];
            const QImage photo(source.image);
            if (photo.isNull()) {
                error = "cannot read the photo " + source.image;
                return false;
            }
            const double sx = photo.width() / std::max(source.camera.width, 1.0);
            const double sy = photo.height() / std::max(source.camera.height, 1.0);
            visit(view, triangles, photo, source.camera, sx, sy);
        }
        return true;
    };
    const bool cornersRead = forEachPhoto([&](int view, const auto& triangles, const QImage& photo,
                                              const CztCamParam& camera, double sx, double sy) {
        for (const std::size_t t : triangles) {
            for (int k = 0; k < 3; ++k) {
                const auto vertex = static_cast<std::size_t>(mesh.triangles[t][static_cast<std::size_t>(k)]);
                V2 pixel;
                Colour c{128, 128, 128};
                if (camera.ProjectPoint(mesh.vertices[vertex], pixel) && std::isfinite(pixel.x) &&
                    std::isfinite(pixel.y)) {
                    c = BilinearColour(photo, pixel.x * sx, pixel.y * sy);
                }
                corner[t][static_cast<std::size_t>(k)] = c;
                for (int ch = 0; ch < 3; ++ch) {
                    vertexSum[vertex][static_cast<std::size_t>(ch)] += c[static_cast<std::size_t>(ch)];
                }
                ++vertexCount[vertex];
            }
        }
        if (progress) {
            progress(0.25 * static_cast<double>(view + 1) / static_cast<double>(views.size()));
        }
    });
    if (!cornersRead) {
        return false;
    }
    std::size_t done = 0;
    const bool texelsRead = forEachPhoto([&](int, const auto& triangles, const QImage& photo,
                                             const CztCamParam& camera, double sx, double sy) {
        for (const std::size_t t : triangles) {
            Colour shift[3];
            for (int k = 0; k < 3; ++k) {
                const auto vertex = static_cast<std::size_t>(mesh.triangles[t][static_cast<std::size_t>(k)]);
                for (int ch = 0; ch < 3; ++ch) {
                    shift[k][static_cast<std::size_t>(ch)] =
                        vertexSum[vertex][static_cast<std::size_t>(ch)] / vertexCount[vertex] -
                        corner[t][static_cast<std::size_t>(k)][static_cast<std::size_t>(ch)];
                }
            }
            V2 c[3];
            layout.Corners(t, c);
            const V3 v[3] = {mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][0])],
                             mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][1])],
                             mesh.vertices[static_cast<std::size_t>(mesh.triangles[t][2])]};
            const double det = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y);
            const int x0 = static_cast<int>(std::min({c[0].x, c[1].x, c[2].x}));
            const int y0 = static_cast<int>(std::min({c[0].y, c[1].y, c[2].y}));
            for (int y = y0; y < y0 + layout.cell && y < atlas.height(); ++y) {
                for (int x = x0; x < x0 + layout.cell && x < atlas.width(); ++x) {
                    const V2 p{x + 0.5, y + 0.5};
                    double w1 =
                        ((p.x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (p.y - c[0].y)) / det;
                    double w2 =
                        ((c[1].x - c[0].x) * (p.y - c[0].y) - (p.x - c[0].x) * (c[1].y - c[0].y)) / det;
                    double w0 = 1.0 - w1 - w2;
                    // The texels on the other half belong to the other triangle; the diagonal to both.
                    if (w0 < -0.5 / layout.cell) {
                        continue;
                    }
                    w0 = std::max(w0, 0.0);
                    w1 = std::max(w1, 0.0);
                    w2 = std::max(w2, 0.0);
                    const double sum = w0 + w1 + w2;
                    w0 /= sum;
                    w1 /= sum;
                    w2 /= sum;
                    const V3 point = w0 * v[0] + w1 * v[1] + w2 * v[2];
                    V2 pixel;
                    if (camera.ProjectPoint(point, pixel) && std::isfinite(pixel.x) &&
                        std::isfinite(pixel.y)) {
                        const Colour colour = BilinearColour(photo, pixel.x * sx, pixel.y * sy);
                        int out[3];
                        for (int ch = 0; ch < 3; ++ch) {
                            const auto k = static_cast<std::size_t>(ch);
                            out[ch] =
                                std::clamp(static_cast<int>(std::lround(colour[k] + w0 * shift[0][k] +
                                                                        w1 * shift[1][k] + w2 * shift[2][k])),
                                           0, 255);
                        }
                        atlas.setPixel(x, y, qRgb(out[0], out[1], out[2]));
                    }
                }
            }
        }
        done += triangles.size();
        if (progress) {
            progress(0.25 + 0.75 * static_cast<double>(done) / static_cast<double>(mesh.triangles.size()));
        }
    });
    if (!texelsRead) {
        return false;
    }

    const QString imageName = stem + "_0.jpg";
    const QString imagePath = QDir(folder).filePath(imageName);
    written << imagePath;
    if (!atlas.save(imagePath, "JPG", 92)) {
        error = "cannot write the mesh's texture";
        return false;
    }
    QByteArray material = "newmtl m0\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nmap_Kd " + imageName.toUtf8() + "\n";
    QByteArray obj;
    obj.reserve(static_cast<qsizetype>(mesh.triangles.size()) * 180);
    obj += "mtllib " + stem.toUtf8() + ".mtl\n";
    char line[128];
    auto append = [&obj, &line](int n) {
        if (n > 0) {
            obj.append(line, std::min<int>(n, sizeof line - 1));
        }
    };
    for (const auto& t : mesh.triangles) {
        for (const std::int32_t i : t) {
            const V3& p = mesh.vertices[static_cast<std::size_t>(i)];
            append(std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p.x, p.y, p.z));
        }
    }
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        V2 c[3];
        layout.Corners(t, c);
        const V2 centre = (1.0 / 3.0) * (c[0] + c[1] + c[2]);
        // A corner drawn a little inside its cell, so that sampling never reaches the neighbour.
        const double inset = std::min(0.45, 1.0 / layout.cell);
        for (const V2& corner : c) {
            const V2 q = corner + inset * (centre - corner);
            append(std::snprintf(line, sizeof line, "vt %.7f %.7f\n", q.x / layout.edge,
                                 1.0 - q.y / layout.edge));
        }
    }
    obj += "usemtl m0\n";
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const std::size_t a = 3 * t + 1;
        append(std::snprintf(line, sizeof line, "f %zu/%zu %zu/%zu %zu/%zu\n", a, a, a + 1, a + 1, a + 2,
                             a + 2));
    }
    if (!WriteText(QDir(folder).filePath(stem + ".mtl"), material, written) ||
        !WriteText(QDir(folder).filePath(stem + ".obj"), obj, written)) {
        error = "cannot write the mesh";
        return false;
    }
    return true;
}
