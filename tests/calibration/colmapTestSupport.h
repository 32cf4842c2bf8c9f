/*
 * Turns camera records, observations and points into the three texts of a COLMAP model, held in
 * memory as strings. ZtTestColmapModelText writes the images first and notes for each point where
 * it was seen; the points text is then built from those notes, so this order matters. Each image
 * header comes from ZtTestColmapImageLine, which inverts the pose and has
 * ZtTestRotationToQuaternion convert the rotation.
 */
#pragma once

#include "numerics/camera/ztCamParam.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Writes COLMAP text models the way model_converter does, from our camera records: one
// SIMPLE_RADIAL camera, world-to-camera poses as unit quaternions, points with their tracks.

// The unit quaternion (w, x, y, z) of a world-to-camera rotation given as row-major r.
inline void ZtTestRotationToQuaternion(const double r[9], double q[4]) {
    // For a rotation the trace is 4w² - 1, so a positive one means |w| > 0.5 and a division well
    // away from zero. The identity has trace 3, s = 0.25 and q = (1, 0, 0, 0).
    const double trace = r[0] + r[4] + r[8];
    if (trace > 0.0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q[0] = 0.25 / s;
        q[1] = (r[7] - r[5]) * s;
        q[2] = (r[2] - r[6]) * s;
        q[3] = (r[3] - r[1]) * s;
    } else if (r[0] > r[4] && r[0] > r[8]) {
        // With w small, the largest diagonal entry picks the largest of x, y and z, which keeps s
        // at 2 or more. A half turn about x, diagonal (1, -1, -1), gives s = 4 and x = 1.
        const double s = 2.0 * std::sqrt(1.0 + r[0] - r[4] - r[8]);
        q[0] = (r[7] - r[5]) / s;
        q[1] = 0.25 * s;
        q[2] = (r[1] + r[3]) / s;
        q[3] = (r[2] + r[6]) / s;
    } else if (r[4] > r[8]) {
        const double s = 2.0 * std::sqrt(1.0 + r[4] - r[0] - r[8]);
        q[0] = (r[2] - r[6]) / s;
        q[1] = (r[1] + r[3]) / s;
        q[2] = 0.25 * s;
        q[3] = (r[5] + r[7]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[8] - r[0] - r[4]);
        q[0] = (r[3] - r[1]) / s;
        q[1] = (r[2] + r[6]) / s;
        q[2] = (r[5] + r[7]) / s;
        q[3] = 0.25 * s;
    }
}

// The images.txt header line of a camera record (camera-to-world rotation, centre).
inline std::string ZtTestColmapImageLine(int id, const CztCamParam& camera, int cameraId,
                                         const std::string& name) {
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Swapping the indices transposes the matrix, which for a rotation is its inverse:
            // camera-to-world becomes world-to-camera.
            r[3 * i + j] = camera.rotation.m[3 * j + i];
        }
    }
    double q[4];
    ZtTestRotationToQuaternion(r, q);
    const CztVect3<double>& c = camera.position;
    // t = -R·c, so that the centre itself maps to zero; with no rotation, centre (1, 2, 3) gives t
    // = (-1, -2, -3).
    const double t[3] = {-(r[0] * c.x + r[1] * c.y + r[2] * c.z), -(r[3] * c.x + r[4] * c.y + r[5] * c.z),
                         -(r[6] * c.x + r[7] * c.y + r[8] * c.z)};
    std::ostringstream out;
    // 17 significant digits bring a double back unchanged when the text is read.
    out.precision(17);
    out << id << ' ' << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3] << ' ' << t[0] << ' ' << t[1] << ' '
        << t[2] << ' ' << cameraId << ' ' << name;
    return out.str();
}

struct ZtTestColmapObservation {
    int image;
    CztVect2<double> pixel;
    long long point; // -1 for none
};

struct ZtTestColmapText {
    std::string cameras;
    std::string images;
    std::string points;
};

// images: id -> camera record; observations in image order; points: id -> position.
inline ZtTestColmapText ZtTestColmapModelText(int width, int height, double focal, double k1,
                                              const std::map<int, CztCamParam>& images,
                                              const std::vector<ZtTestColmapObservation>& observations,
                                              const std::map<long long, CztVect3<double>>& points) {
    ZtTestColmapText text;
    std::ostringstream cameras;
    cameras.precision(17);
    cameras
        << "# Camera list with one line of data per camera:\n#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n"
        << "1 SIMPLE_RADIAL " << width << ' ' << height << ' ' << focal << ' ' << width / 2.0 << ' '
        << height / 2.0 << ' ' << k1 << '\n';
    text.cameras = cameras.str();

    // Holds pointers into the caller's vector and keeps its order, which fixes the index of each
    // observation within its image.
    std::map<int, std::vector<const ZtTestColmapObservation*>> byImage;
    for (const ZtTestColmapObservation& o : observations) {
        byImage[o.image].push_back(&o);
    }
    std::map<long long, std::vector<std::pair<int, int>>> tracks;
    std::ostringstream out;
    out.precision(17);
    out << "# Image list with two lines of data per image:\n";
    for (const auto& [id, camera] : images) {
        out << ZtTestColmapImageLine(id, camera, 1, "img" + std::to_string(id) + ".jpg") << '\n';
        int index = 0;
        std::string sep;
        // An image without observations still gets its second line, left empty, as the format
        // takes two lines per image.
        for (const ZtTestColmapObservation* o : byImage[id]) {
            out << sep << o->pixel.x << ' ' << o->pixel.y << ' ' << o->point;
            sep = " ";
            if (o->point >= 0) {
                tracks[o->point].emplace_back(id, index);
            }
            // Observations without a point count too: for points 5, -1, 8 the tracks of 5 and 8
            // store the indices 0 and 2.
            ++index;
        }
        out << '\n';
    }
    text.images = out.str();

    std::ostringstream pts;
    pts.precision(17);
    pts << "# 3D point list with one line of data per point:\n";
    // A point that no image observes is still written, with an empty track.
    for (const auto& [id, p] : points) {
        pts << id << ' ' << p.x << ' ' << p.y << ' ' << p.z << " 128 64 32 0.5";
        for (const auto& [image, index] : tracks[id]) {
            pts << ' ' << image << ' ' << index;
        }
        pts << '\n';
    }
    text.points = pts.str();
    return text;
}
