#pragma once

// A room corner capture sent again for processing: five photos, twelve points the user marked in
// every photo, a distance the user gave between two of them (twice their true one), and a stand-in
// for COLMAP whose reconstruction places only the first three photos, with exact observations of
// other points of the walls and the floor.
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "scenegraph/sgLocator.h"
#include "tests/calibration/colmapTestSupport.h"
#include "tests/support/scene/ztRoomCapture.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <random>
#include <utility>
#include <vector>

namespace ztscene {

struct ResubmittedRoom {
    static constexpr int kShots = 5;
    static constexpr int kRegistered = 3;
    static constexpr int kUserPoints = 12;

    std::vector<CztCamParam> truth;
    // The distance asked between the first user point and the sixth.
    double distance = 0.0;
    // The stand-in COLMAP program (a shell script).
    QString colmap;
};

// Writes the photos and the project (saved at path) into folder, and the stand-in's model and script
// into work; false when something cannot be written.
inline bool WriteResubmittedRoom(const QString& folder, const QString& path, const QString& work, int width,
                                 int height, double focal, ResubmittedRoom& room) {
    using V = CztVect3<double>;
    room.truth = RoomCaptureCameras(ResubmittedRoom::kShots, focal, width, height);
    int device = 0;
    if (!WriteRoomCaptureProject(folder, path, room.truth, width, height, &device)) {
        return false;
    }
    auto inside = [&](const CztCamParam& camera, const V& p, CztVect2<double>& pixel) {
        return camera.ProjectPoint(p, pixel) && pixel.x >= 0 && pixel.y >= 0 && pixel.x < width &&
               pixel.y < height;
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<CztVect2<double>>> userPixels;
    std::vector<V> userPoints;
    std::map<int, CztCamParam> images;
    for (int i = 0; i < ResubmittedRoom::kRegistered; ++i) {
        images[i + 1] = room.truth[static_cast<std::size_t>(i)];
    }
    std::map<long long, V> points;
    std::vector<ZtTestColmapObservation> observations;
    for (long long id = 0; id < 300; ++id) {
        const double a = unit(random);
        const double b = unit(random);
        const V p = id % 3 == 0   ? V{-2.9 + 2.0 * a, 2.0 + 1.9 * b, 0.0}
                    : id % 3 == 1 ? V{-2.9 + 2.4 * a, 4.0, 0.1 + 1.9 * b}
                                  : V{-3.0, 1.5 + 2.4 * a, 0.1 + 1.9 * b};
        std::vector<CztVect2<double>> pixels;
        for (const CztCamParam& camera : room.truth) {
            CztVect2<double> pixel;
            if (inside(camera, p, pixel)) {
                pixels.push_back(pixel);
            }
        }
        if (static_cast<int>(userPoints.size()) < ResubmittedRoom::kUserPoints &&
            pixels.size() == room.truth.size()) {
            userPoints.push_back(p);
            userPixels.push_back(pixels);
            continue;
        }
        std::vector<ZtTestColmapObservation> seen;
        for (const auto& [image, camera] : images) {
            CztVect2<double> pixel;
            if (inside(camera, p, pixel)) {
                seen.push_back({image, pixel, id});
            }
        }
        if (seen.size() >= 2) {
            points[id] = p;
            observations.insert(observations.end(), seen.begin(), seen.end());
        }
    }
    if (userPoints.size() != static_cast<std::size_t>(ResubmittedRoom::kUserPoints)) {
        return false;
    }
    room.distance = 2.0 * V::Length(userPoints[0] - userPoints[5]);

    // The user's points, markers and distance, with the points' nodes as the window keeps them (a saved
    // constraint needs them).
    CztDataServer server;
    CztSaverPreferences preferences;
    CztKernel kernel;
    kernel.Attach(&kernel, &server, &preferences);
    CztDatabase& database = *kernel.GetDatabase();
    database.SetCreateShotHandler(&kernel);
    CztDocioProjectIo io;
    if (!io.loadProjectDocument(database, CztString(path.toStdU16String()), -1, nullptr)) {
        return false;
    }
    std::vector<std::int32_t> shots;
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        shots.push_back(it.Current()->m_nId);
    }
    if (shots.size() != room.truth.size()) {
        return false;
    }
    // This reader finds no photos: they are given again.
    for (std::size_t c = 0; c < shots.size(); ++c) {
        const QString file =
            folder + QString("/photo %1.jpg").arg(static_cast<int>(c) + 1, 2, 10, QChar('0'));
        if (!database.GetShot(shots[c])->SetImageFile(CztString(file.toStdU16String()),
                                                      CztShot::kKindPlanar)) {
            return false;
        }
    }
    std::vector<std::int32_t> ids;
    for (std::size_t p = 0; p < userPoints.size(); ++p) {
        auto* record = new CztLocator;
        record->m_nKind = 1;
        record->m_nOrigin = 2; // placed by the user
        ids.push_back(database.AddLocator(record, false));
        auto* node = new CsgLocator(&database);
        node->SetPointId(ids.back());
        if (database.AddEntity(node, false) < 0) {
            delete node;
            return false;
        }
        for (std::size_t c = 0; c < shots.size(); ++c) {
            const CztVect2<double>& pixel = userPixels[p][c];
            database.GetMarkerDatabase().Add(CztMarker(pixel.x, pixel.y, 0.0),
                                             {CztMarkerDatabase::kPlaneCode, 0, shots[c], ids.back()});
        }
    }
    auto* constraint = new CztPointConstraint(CztPointConstraint::kDistance);
    constraint->m_sName = CztString(u"between two corners");
    constraint->AddLocatorId(ids[0]);
    constraint->AddLocatorId(ids[5]);
    constraint->SetDistance(room.distance);
    if (database.AddGeometricConstraint(constraint, false) < 0) {
        delete constraint;
        return false;
    }
    if (!io.saveProject(database, CztString(path.toStdU16String()), 2, -1, false, false, nullptr, true)) {
        return false;
    }

    // The stand-in's model, under the plain names the batch program gives the photos.
    ZtTestColmapText text = ZtTestColmapModelText(width, height, focal, 0.0, images, observations, points);
    QString imageText = QString::fromStdString(text.images);
    for (int i = 1; i <= ResubmittedRoom::kRegistered; ++i) {
        imageText.replace(QString(" img%1.jpg").arg(i),
                          QString(" d%1/%2.jpg").arg(std::max(device, 0)).arg(i, 5, 10, QChar('0')));
    }
    text.images = imageText.toStdString();
    const QString model = work + "/model";
    if (!QDir().mkpath(model)) {
        return false;
    }
    for (const auto& [name, content] :
         {std::pair{"cameras.txt", &text.cameras}, std::pair{"images.txt", &text.images},
          std::pair{"points3D.txt", &text.points}}) {
        QFile f(model + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content->data(), static_cast<qint64>(content->size())) !=
                                                 static_cast<qint64>(content->size())) {
            return false;
        }
    }
    room.colmap = work + "/colmap three of five.sh";
    QFile script(room.colmap);
    if (!script.open(QIODevice::WriteOnly)) {
        return false;
    }
    script.write(("#!/bin/sh\ncase \"$1\" in\nmapper) mkdir -p \"$7/0\" ;;\nmodel_converter) cp '" + model +
                  "'/*.txt \"$5/\" ;;\nesac\nexit 0\n")
                     .toUtf8());
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace ztscene
