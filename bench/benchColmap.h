#pragma once

// The COLMAP program as a benchmark peer: flat photos of the right size (COLMAP reads only their
// size), the program run without a shell, and its text model read back.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench_colmap {

inline void PutU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

inline void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutU32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A flat grey 8-bit PNG.
inline bool WriteFlatPng(const std::string& path, int width, int height) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(width + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(static_cast<std::size_t>(width), '\x80');
    }
    uLongf packedSize = compressBound(raw.size());
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x00\x00\x00\x00", 5);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out.flush());
}

// Runs colmap with the arguments (no shell); its output goes to the log. False when it fails.
inline bool RunColmap(const QStringList& arguments, QString& log) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("colmap", arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(3600000)) {
        log += "colmap " + arguments.join(' ') + ": did not run\n";
        return false;
    }
    log += QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString ImageName(int frame) { return QString("photo%1.png").arg(frame, 3, 10, QChar('0')); }

// One registered image of a text model: the world-to-camera rotation (row major) and translation,
// and the 3D point id of each keypoint (-1 where none).
struct ColmapImage {
    int camera = 0;
    double r[9]{};
    double t[3]{};
    std::vector<long long> pointIds;

    // Our convention: the camera-to-world rotation (R^T), the centre -R^T t.
    void CameraToWorld(double rotation[9], double centre[3]) const {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                rotation[3 * i + j] = r[3 * j + i];
            }
            centre[i] = -(r[i] * t[0] + r[3 + i] * t[1] + r[6 + i] * t[2]);
        }
    }
};

struct ColmapModel {
    // Camera id to its parameters as written (focal, principal point, extra).
    std::map<int, std::vector<double>> cameras;
    // Image name to image.
    std::map<std::string, ColmapImage> images;
    // Point id to position.
    std::map<long long, std::vector<double>> points;
};

// Reads cameras.txt, images.txt and points3D.txt of a model written by model_converter.
inline ColmapModel ReadColmapText(const std::string& folder) {
    ColmapModel model;
    std::string line;
    {
        std::ifstream in(folder + "/cameras.txt");
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            fields.imbue(std::locale::classic());
            int id = 0;
            std::string type;
            int width = 0;
            int height = 0;
            if (!(fields >> id >> type >> width >> height)) {
                continue;
            }
            std::vector<double>& parameters = model.cameras[id];
            double v = 0.0;
            while (fields >> v) {
                parameters.push_back(v);
            }
        }
    }
    {
        std::ifstream in(folder + "/images.txt");
        ColmapImage* pending = nullptr;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                // An image without keypoints has an empty second line.
                if (pending != nullptr && line.empty()) {
                    pending = nullptr;
                }
                continue;
            }
            std::istringstream fields(line);
            fields.imbue(std::locale::classic());
            if (pending != nullptr) {
                double x = 0.0;
                double y = 0.0;
                long long id = 0;
                while (fields >> x >> y >> id) {
                    pending->pointIds.push_back(id);
                }
                pending = nullptr;
                continue;
            }
            int id = 0;
            double qw, qx, qy, qz;
            ColmapImage image;
            std::string name;
            if (!(fields >> id >> qw >> qx >> qy >> qz >> image.t[0] >> image.t[1] >> image.t[2] >>
                  image.camera >> name)) {
                continue;
            }
            const double r[9] = {
                1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw),     2 * (qx * qz + qy * qw),
                2 * (qx * qy + qz * qw),     1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw),
                2 * (qx * qz - qy * qw),     2 * (qy * qz + qx * qw),     1 - 2 * (qx * qx + qy * qy)};
            std::copy(std::begin(r), std::end(r), std::begin(image.r));
            pending = &(model.images[name] = image);
        }
    }
    {
        std::ifstream in(folder + "/points3D.txt");
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            fields.imbue(std::locale::classic());
            long long id = 0;
            double x, y, z;
            if (fields >> id >> x >> y >> z) {
                model.points[id] = {x, y, z};
            }
        }
    }
    return model;
}

} // namespace bench_colmap
