#include "app/batch/ztSkyloomBatch.h"

#include "app/batch/ztBatchMatching.h"
#include "app/batch/ztLocalDenseMesh.h"
#include "app/batch/ztLocalMeshTexture.h"
#include "calibration/colmap/ztColmapMesh.h"
#include "calibration/colmap/ztColmapModel.h"
#include "calibration/kernel/ztProjectCalibration.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernel.h"
#include "dense/ztDenseReconstruction.h"
#include "dense/ztMeshDecimation.h"
#include "docio/ztDocioProjectIo.h"
#include "foundation/ztAtomicFile.h"
#include "foundation/ztBatchProgress.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztFolderUtils.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/mesh/sgCompactMesh.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kExitFailed = 1;
constexpr int kRegisteredMinimum = 3;
// Fewer points than this give no surface worth the name.
constexpr int kMeshPointMinimum = 20;
// In median point spacings: the neighbourhood a normal is fitted to, and how near a point and its
// tangent plane the surface is kept.
constexpr double kNormalSpacings = 5.0;
constexpr double kSupportSpacings = 3.0;
constexpr double kPlaneSpacings = 1.0;
constexpr std::size_t kSpacingSamples = 1000;
// Fewer dense points than this mean the photos did not match: the calibration's points serve instead.
constexpr std::size_t kDensePointMinimum = 1000;
// The same trimming in the dense points' spacings: a wider support bridges the pixels no depth was
// trusted at.
constexpr double kDenseSupportSpacings = 4.0;
constexpr double kDensePlaneSpacings = 1.0;
// The screening weight of the Poisson surface over dense points (COLMAP's default is 1).
constexpr double kDensePointWeight = 4.0;
// Detached pieces below this share of the surface's area are stray matches, not the scene.
constexpr double kSmallestPiece = 0.01;
// A photo smaller than this on a side holds no features worth matching; one of more pixels than this
// would take more memory in COLMAP than a desktop has.
constexpr int kPhotoSideMinimum = 32;
constexpr qint64 kPhotoPixelMaximum = qint64{16384} * 16384;
// Photos left out that the progress file names; further ones are only counted.
constexpr std::size_t kPhotoNotesNamed = 20;

void Report(const QString& message) { std::fprintf(stderr, "SkyloomBatch: %s\n", qPrintable(message)); }

CztString ToCzt(const QString& s) { return CztString(s.toStdU16String().c_str()); }

// Removes the work folder however the run ends.
class CztWorkFolder {
public:
    CztWorkFolder() : m_path(QString::fromStdString(ZtMakeTempFolder(true).ToUtf8())) {}
    ~CztWorkFolder() {
        if (!m_path.isEmpty()) {
            ZtRemoveFolderTree(QDir(m_path));
        }
    }
    CztWorkFolder(const CztWorkFolder&) = delete;
    CztWorkFolder& operator=(const CztWorkFolder&) = delete;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

// The photo of a shot read from the project: the stored path as it stands when absolute, else
// beside the project or under its root. Nothing is asked: a photo not found fails the run later.
class CztBatchShotLoader : public CztShotLoadedHandler {
public:
    bool OnShotLoaded(CztShot* shot, const CztString& base, const CztString& root,
                      const CztString& image) override {
        const QString stored = QString::fromStdString(image.ToUtf8());
        QStringList candidates;
        if (QDir::isAbsolutePath(stored)) {
            candidates << stored;
        } else {
            // Either may name the project file itself rather than its folder.
            for (const CztString& place : {base, root}) {
                const QFileInfo info(QString::fromStdString(place.ToUtf8()));
                candidates << QDir(info.isDir() ? info.filePath() : info.path()).filePath(stored);
            }
        }
        for (const QString& c : candidates) {
            if (QFileInfo(c).isFile()) {
                return shot->SetImageFile(ToCzt(c), shot->GetKind());
            }
        }
        return false;
    }
};

// One photo: the shot it belongs to (or -1 for a photo of the images folder) and its file.
struct CztBatchPhoto {
    std::int32_t shot = -1;
    std::int32_t device = 0;
    QString file;
    // The plain name COLMAP sees: "<camera>/<number>.<suffix>".
    QString name;
    // One COLMAP camera per camera device and image size: "d<device>_<width>x<height>".
    QString camera;
};

// A photo that takes no part in the reconstruction, and why.
struct CztBatchPhotoNote {
    QString file;
    QString reason;
};

class CztBatchRun {
public:
    explicit CztBatchRun(const CztSkyloomBatchOptions& options)
        : m_options(options),
          m_database((m_kernel.Attach(&m_kernel, &m_server, &m_preferences), *m_kernel.GetDatabase())) {}

    int Run() {
        const int code = RunSteps();
        if (code != 0) {
            // A step the stop interrupted (a read the signal broke off) fails for its own reason.
            Cancelled();
        }
        return code;
    }

    const QString& WorkFolder() const { return m_work.Path(); }
    const char* CancelMessage() const {
        return m_options.mesh ? "the mesh was cancelled" : "the reconstruction was cancelled";
    }

private:
    int RunSteps() {
        if (!Progress(1, 0.0)) {
            return kExitFailed;
        }
        if (m_options.mesh) {
            return RunMesh();
        }
        if (!LoadProject() || !CollectPhotos() || !CheckPhotos() || !Progress(1, 0.0) || !LinkPhotos()) {
            return kExitFailed;
        }
        const QString db = m_work.Path() + "/database.db";
        const QString images = m_work.Path() + "/images";
        const QString threads = QString::number(m_options.threads);
        QStringList extract = {"feature_extractor",
                               "--database_path",
                               db,
                               "--image_path",
                               images,
                               "--ImageReader.camera_model",
                               "SIMPLE_RADIAL",
                               "--ImageReader.single_camera_per_folder",
                               "1",
                               "--SiftExtraction.use_gpu",
                               "0",
                               "--SiftExtraction.max_image_size",
                               QString::number(MaxImageSide()),
                               "--SiftExtraction.max_num_features",
                               QString::number(MaxFeatures())};
        QStringList match = MatchCommand(db);
        QStringList map = {"mapper",        "--database_path",        db, "--image_path", images,
                           "--output_path", m_work.Path() + "/sparse"};
        if (m_options.threads > 0) {
            extract << "--SiftExtraction.num_threads" << threads;
            match << "--SiftMatching.num_threads" << threads;
            map << "--Mapper.num_threads" << threads;
        }
        if (!QDir().mkpath(m_work.Path() + "/sparse") || !Colmap(extract) || !Progress(2, 0.0) ||
            !Colmap(match) || !Progress(3, 0.0) || !Colmap(map) || !Progress(4, 0.0)) {
            return kExitFailed;
        }
        CztColmapModel model;
        if (!LargestModel(model) || Cancelled()) {
            return kExitFailed;
        }
        if (!Calibrate(model)) {
            return kExitFailed;
        }
        NoteCalibratedPhotos();
        if (!Progress(5, 0.0) || !Save() || !Progress(kZtBatchFinished, 1.0)) {
            return kExitFailed;
        }
        return 0;
    }

    // Every pair of photos while that is cheapest; above, the pairs the capture's retrieval plan
    // chooses (and every pair again when no plan can be made).
    QStringList MatchCommand(const QString& db) {
        int everyPairUpTo = kZtMatchEveryPairUpTo;
        bool set = false;
        const int given = qEnvironmentVariableIntValue("KILVO_MATCH_EVERY_PAIR_UP_TO", &set);
        if (set && given >= 0) {
            everyPairUpTo = given;
        }
        if (static_cast<int>(m_photos.size()) > everyPairUpTo) {
            std::vector<CztMatchPhoto> photos;
            for (const CztBatchPhoto& photo : m_photos) {
                photos.push_back({m_work.Path() + "/images/" + photo.name, photo.name, photo.device});
            }
            const QString list = m_work.Path() + "/pairs.txt";
            int pairs = 0;
            QString error;
            if (ZtWriteMatchPairs(photos, list, pairs, error)) {
                Report(
                    QStringLiteral("matching %1 chosen pairs of %2 photos").arg(pairs).arg(m_photos.size()));
                return {"matches_importer",
                        "--database_path",
                        db,
                        "--match_list_path",
                        list,
                        "--match_type",
                        "pairs",
                        "--SiftMatching.use_gpu",
                        "0"};
            }
            Report(error + "; every pair is matched");
        }
        return {"exhaustive_matcher", "--database_path", db, "--SiftMatching.use_gpu", "0"};
    }

    // The mesh of the region: dense points from our multi-view stereo over the calibrated photos
    // (the scene's own points when the photos give too few), screened Poisson (COLMAP's mesher) over
    // them, trimmed to the region and to the points' support, reduced to the quality's budget,
    // textured from the photos, and kept in the project's folder beside the project that names it.
    int RunMesh() {
        CztMeshRegion region;
        std::string text;
        if (!ZtParseMeshRegion(m_options.meshBox.toStdString(), region, text)) {
            Report(QString::fromStdString(text));
            return kExitFailed;
        }
        const CztLocalMeshQuality quality = ZtLocalMeshQuality(m_options.meshQuality);
        std::vector<CztTextureView> views;
        std::vector<CztOrientedPoint> points;
        if (!LoadProject() || !CalibratedViews(views) || !OrientedPoints(region, points)) {
            return kExitFailed;
        }
        std::vector<CztOrientedPoint> dense;
        if (!DensePoints(views, region, quality, dense)) {
            return kExitFailed;
        }
        const bool isDense = dense.size() >= kDensePointMinimum;
        if (isDense) {
            points = std::move(dense);
        } else {
            Report("too few dense points: the surface is made from the scene's points");
            if (!MeshProgress(2, "Too few dense points: meshing the scene's points")) {
                return kExitFailed;
            }
        }
        std::vector<CztVect3<double>> positions;
        positions.reserve(points.size());
        for (const CztOrientedPoint& p : points) {
            positions.push_back(p.position);
        }
        const double spacing = ZtMedianPointSpacing(positions, kSpacingSamples);
        if (!isDense) {
            // The dense points carry the normals of their depth maps.
            ZtFitNormalsToNeighbours(points, kNormalSpacings * spacing);
        }
        const QString ply = m_work.Path() + "/points.ply";
        const QString surface = m_work.Path() + "/surface.ply";
        const std::string plyText = ZtOrientedPointsPly(points);
        QStringList mesher = {"poisson_mesher", "--input_path", ply, "--output_path", surface,
                              "--PoissonMeshing.depth",
                              QString::number(isDense ? quality.denseDepth : quality.sparseDepth),
                              // Our own trimming follows: COLMAP's density cut empties sparse scenes.
                              "--PoissonMeshing.trim", "0"};
        if (isDense) {
            // Dense points are many and exact: the surface is held closer to them, which keeps the
            // creases between surfaces sharp.
            mesher << "--PoissonMeshing.point_weight" << QString::number(kDensePointWeight);
        }
        if (m_options.threads > 0) {
            mesher << "--PoissonMeshing.num_threads" << QString::number(m_options.threads);
        }
        if (!MeshProgress(3, isDense
                                 ? "Computing the surface"
                                 : "Computing the surface from the scene's points (too few dense points)") ||
            !WriteWhole(ply, QByteArray::fromStdString(plyText)) || !Colmap(mesher)) {
            return kExitFailed;
        }
        CztTriangleMesh mesh;
        QFile file(surface);
        if (!file.open(QIODevice::ReadOnly)) {
            Report("the mesher wrote no surface");
            return kExitFailed;
        }
        const QByteArray data = file.readAll();
        if (!ZtReadPlyMesh(std::string_view(data.constData(), static_cast<std::size_t>(data.size())), mesh,
                           text)) {
            Report("cannot read the surface: " + QString::fromStdString(text));
            return kExitFailed;
        }
        if (!MeshProgress(3, "Trimming the surface")) {
            return kExitFailed;
        }
        if (isDense) {
            ZtTrimMesh(mesh, region, points, kDenseSupportSpacings * spacing, kDensePlaneSpacings * spacing);
            ZtRemoveSmallComponents(mesh, kSmallestPiece);
        } else {
            ZtTrimMesh(mesh, region, points, kSupportSpacings * spacing, kPlaneSpacings * spacing);
        }
        ZtDecimateMesh(mesh, quality.faceBudget);
        if (mesh.triangles.empty()) {
            Report("no surface is left in the box");
            return kExitFailed;
        }
        if (!Progress(4, 0.0)) {
            return kExitFailed;
        }
        const QString stem = "mesh" + QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
        QStringList written;
        QString error;
        if (!ZtWriteTexturedMesh(mesh, views, m_work.Path(), stem, written, error,
                                 [this](double share) { Progress(4, share); }) ||
            !Progress(4, 1.0)) {
            if (!error.isEmpty()) {
                Report(error);
            }
            return kExitFailed;
        }
        return PlaceMesh(stem, written);
    }

    // The dense points of the region; an empty list when the photos give none. False only when the
    // run cannot go on (cancelled, a photo that cannot be read, a full disk).
    bool DensePoints(const std::vector<CztTextureView>& views, const CztMeshRegion& region,
                     const CztLocalMeshQuality& quality, std::vector<CztOrientedPoint>& points) {
        std::vector<CztDensePhoto> photos;
        photos.reserve(views.size());
        for (const CztTextureView& view : views) {
            photos.push_back({view.camera, view.image});
        }
        std::vector<CztDenseTrack> tracks;
        CztMarkerDatabase& markers = m_database.GetMarkerDatabase();
        for (CztMapIterator<CztLocator*> it = m_database.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator* locator = it.Current();
            if (!locator->m_bHasPosition) {
                continue;
            }
            CztDenseTrack track;
            track.position = {locator->m_dPosition[0], locator->m_dPosition[1], locator->m_dPosition[2]};
            CztCombinationIterator seen;
            markers.MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0, locator->m_nId);
            for (; seen.IsValid(); seen.Next()) {
                const auto view = m_viewOfShot.find(seen.GetKeys()[2]);
                if (view != m_viewOfShot.end()) {
                    track.views.push_back(view->second);
                }
            }
            if (track.views.size() >= 2) {
                tracks.push_back(std::move(track));
            }
        }
        CztDenseSettings settings;
        settings.scale = quality.scale;
        settings.maxNeighbours = quality.neighbours;
        settings.patchMatch.windowRadius = quality.window;
        settings.region = region;
        settings.workFolder = m_work.Path() + "/dense";
        settings.threads = m_options.threads;
        if (!QDir().mkpath(settings.workFolder)) {
            Report("cannot make a work folder");
            return false;
        }
        QString error;
        const bool done = ZtDenseReconstruct(
            photos, tracks, settings, points, error,
            [this](const QString& message, double) { MeshProgress(2, message.toUtf8().constData()); },
            &ZtBatchCancelled());
        if (Cancelled()) {
            return false;
        }
        if (!done) {
            Report(error);
            return false;
        }
        ZtRemoveFolderTree(QDir(settings.workFolder));
        return true;
    }

    bool CalibratedViews(std::vector<CztTextureView>& views) {
        for (CztMapIterator<CztShot*> it = m_database.GetShots(); !it.IsDone(); it.Next()) {
            CztShot* shot = it.Current();
            CztTextureView view;
            if (!shot->IsEnabled() || shot->GetKind() != CztShot::kKindPlanar ||
                !shot->m_camera.IsCalibrated() || !shot->m_camera.GetFrameParams(view.camera, -1)) {
                continue;
            }
            view.image = QString::fromStdString(shot->GetEffectiveImagePath().ToUtf8());
            m_centres[shot->m_nId] = view.camera.position;
            m_viewOfShot[shot->m_nId] = static_cast<int>(views.size());
            views.push_back(view);
        }
        if (views.size() < 2) {
            Report("the project has fewer than two calibrated photos");
            return false;
        }
        return true;
    }

    // The scene's points in the region, each turned towards the photos that saw it.
    bool OrientedPoints(const CztMeshRegion& region, std::vector<CztOrientedPoint>& points) {
        CztMarkerDatabase& markers = m_database.GetMarkerDatabase();
        for (CztMapIterator<CztLocator*> it = m_database.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator* locator = it.Current();
            const CztVect3<double> p{locator->m_dPosition[0], locator->m_dPosition[1],
                                     locator->m_dPosition[2]};
            if (!locator->m_bHasPosition || !region.Contains(p)) {
                continue;
            }
            std::vector<CztVect3<double>> centres;
            CztCombinationIterator seen;
            markers.MarkersOfLocator(seen, CztMarkerDatabase::kPlaneCode, 0, 0, locator->m_nId);
            for (; seen.IsValid(); seen.Next()) {
                const auto centre = m_centres.find(seen.GetKeys()[2]);
                if (centre != m_centres.end()) {
                    centres.push_back(centre->second);
                }
            }
            CztOrientedPoint point{p, {}};
            if (ZtNormalFromViewingRays(p, centres, point.normal)) {
                points.push_back(point);
            }
        }
        if (points.size() < static_cast<std::size_t>(kMeshPointMinimum)) {
            Report("too few points of the scene lie in the box");
            return false;
        }
        return true;
    }

    static bool WriteWhole(const QString& path, const QByteArray& data) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            Report("cannot write " + path);
            return false;
        }
        return true;
    }

    // The mesh files go where the project's reader looks for them (the folder named after the
    // project), under a new name: an older mesh stays until the project no longer names it.
    int PlaceMesh(const QString& stem, const QStringList& written) {
        const QFileInfo output(m_options.output);
        const QString folder = output.dir().filePath(output.completeBaseName());
        QStringList placed;
        auto fail = [&placed](const QString& message) {
            Report(message);
            for (const QString& p : placed) {
                QFile::remove(p);
            }
            return kExitFailed;
        };
        if (!QDir().mkpath(folder)) {
            return fail("cannot make the folder " + folder);
        }
        for (const QString& file : written) {
            const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
            placed << target;
            if (!QFile::copy(file, target)) {
                return fail("cannot write " + target);
            }
        }
        // The new mesh replaces any the project had.
        std::vector<std::int32_t> old;
        for (auto it = m_database.GetEntities(); !it.IsDone(); it.Next()) {
            if (dynamic_cast<CsgCompactMesh*>(it.Current()) != nullptr) {
                old.push_back(it.Current()->m_nId);
            }
        }
        for (const std::int32_t id : old) {
            delete m_database.RemoveEntity(id, false);
        }
        old.clear();
        for (auto it = m_database.GetXreferences(); !it.IsDone(); it.Next()) {
            if (it.Current()->GetPartKind() == CztXreference::kPartMesh) {
                old.push_back(it.Current()->m_nId);
            }
        }
        for (const std::int32_t id : old) {
            delete m_database.RemoveXreference(id, false);
        }
        auto* xref = new CztXreference;
        xref->SetUrl(ToCzt(stem + ".obj"));
        xref->SetPartKind(CztXreference::kPartMesh);
        xref->SetReferenceId(ToCzt(stem));
        const int xrefId = m_database.AddXreference(xref, false);
        if (xrefId < 0) {
            delete xref;
            return fail("cannot add the mesh to the project");
        }
        auto mesh = std::make_unique<CsgCompactMesh>();
        mesh->m_sName = CztString(u"Mesh");
        mesh->SetFileId(xrefId);
        mesh->SetQuality(m_options.meshQuality);
        if (m_database.AddEntity(mesh.get(), false) < 0) {
            return fail("cannot add the mesh to the project");
        }
        (void)mesh.release(); // the database owns it now
        if (!Progress(5, 0.0) || !Save() || !Progress(kZtBatchFinished, 1.0)) {
            return fail("the project was not saved");
        }
        return 0;
    }

    // The mesh request reads its own form of the file: stage count, stage and message; the count
    // reached means the result is there, so saving still shows as the fourth of five.
    bool MeshProgress(int stage, const char* message = nullptr) {
        if (Cancelled()) {
            return false;
        }
        static const char* const kMessages[] = {"Reading the project", "Computing the depth maps",
                                                "Computing the surface", "Texturing the surface",
                                                "Saving the project"};
        const bool done = stage == kZtBatchFinished;
        const int current = done ? kZtBatchStageCount : std::clamp(stage, 1, kZtBatchStageCount - 1);
        const std::string text =
            std::to_string(kZtBatchStageCount) + "\n" + std::to_string(current) + "\n" +
            (done                 ? "Done"
             : message != nullptr ? message
                                  : kMessages[std::clamp(stage, 1, kZtBatchStageCount) - 1]) +
            "\n";
        CztAtomicFile file(ToCzt(m_options.progress));
        return file.IsOpen() && file.Write(text.data(), text.size()) && file.Commit();
    }

    // Said once, however many steps find it.
    bool Cancelled() {
        if (!ZtBatchCancelled().load()) {
            return false;
        }
        if (!m_bCancelReported) {
            Report(CancelMessage());
            m_bCancelReported = true;
        }
        return true;
    }

    bool Progress(int stage, double progress) {
        if (Cancelled()) {
            return false;
        }
        if (m_options.progress.isEmpty() ||
            (m_options.mesh
                 ? MeshProgress(stage)
                 : ZtWriteBatchProgress(ToCzt(m_options.progress), stage, progress, PhotoNotes()))) {
            return true;
        }
        Report("cannot write the progress file");
        return false;
    }

    bool LoadProject() {
        // The application's own document road, sidecar loaders included: the project the wizard or
        // the mesh request saved keeps its points in sidecar documents.
        ZtInstallProjectIo(m_kernel);
        m_database.SetCreateShotHandler(&m_kernel);
        m_database.SetShotLoadedHandler(&m_shotLoader);
        if (m_options.infile.isEmpty()) {
            return true; // a new project of the photos of --images
        }
        CztDocioProjectIo io;
        if (!io.loadProjectDocument(m_database, ToCzt(m_options.infile), -1, nullptr)) {
            Report("cannot read the project " + m_options.infile);
            return false;
        }
        return true;
    }

    bool CollectPhotos() {
        if (!m_options.images.isEmpty()) {
            const QStringList files = QDir(m_options.images)
                                          .entryList({"*.jpg", "*.jpeg", "*.png", "*.tif", "*.tiff", "*.JPG",
                                                      "*.JPEG", "*.PNG", "*.TIF", "*.TIFF"},
                                                     QDir::Files, QDir::Name);
            for (const QString& f : files) {
                auto* shot = new CztShot;
                const QString path = QDir(m_options.images).absoluteFilePath(f);
                if (!shot->SetImageFile(ToCzt(path), CztShot::kKindPlanar)) {
                    delete shot;
                    LeaveOut(path, "it cannot be read as an image");
                    continue;
                }
                const int id = m_database.AddShot(shot, false);
                m_photos.push_back({id, 0, path, QString(), QString()});
            }
        } else {
            for (CztMapIterator<CztShot*> it = m_database.GetShots(); !it.IsDone(); it.Next()) {
                CztShot* shot = it.Current();
                if (!shot->IsEnabled() || shot->GetKind() != CztShot::kKindPlanar) {
                    continue;
                }
                m_photos.push_back({shot->m_nId, shot->m_camera.GetCameraDeviceId(),
                                    QString::fromStdString(shot->GetEffectiveImagePath().ToUtf8()), QString(),
                                    QString()});
            }
        }
        return true;
    }

    // Every photo is read before COLMAP sees it: one that cannot be read, or is too small or too
    // large to reconstruct, is left out with its reason and the run goes on with the others. Photos
    // read from a folder form devices by their camera and 35 mm focal, as the photo import does.
    bool CheckPhotos() {
        ImageLoaderRegistry registry;
        std::map<QString, std::int32_t> folderDevices;
        std::vector<CztBatchPhoto> kept;
        for (CztBatchPhoto& photo : m_photos) {
            if (Cancelled()) {
                return false;
            }
            int width = 0;
            int height = 0;
            const CztString path = ToCzt(photo.file);
            if (!QFileInfo(photo.file).isFile()) {
                LeaveOut(photo.file, "the file is missing");
                continue;
            }
            if (!registry.GetImageSize(path, &width, &height) || width <= 0 || height <= 0) {
                LeaveOut(photo.file, "it cannot be read as an image");
                continue;
            }
            if (std::min(width, height) < kPhotoSideMinimum) {
                LeaveOut(photo.file, QString("it is too small (%1 x %2 pixels)").arg(width).arg(height));
                continue;
            }
            if (qint64{width} * height > kPhotoPixelMaximum) {
                LeaveOut(photo.file, QString("it is too large (%1 x %2 pixels)").arg(width).arg(height));
                continue;
            }
            if (!m_options.images.isEmpty()) {
                const QString camera = CameraOfPhoto(path);
                photo.device = folderDevices.emplace(camera, static_cast<std::int32_t>(folderDevices.size()))
                                   .first->second;
            }
            photo.camera = QString("d%1_%2x%3").arg(std::max(photo.device, 0)).arg(width).arg(height);
            kept.push_back(photo);
        }
        m_photos = std::move(kept);
        if (m_photos.size() < static_cast<std::size_t>(kRegisteredMinimum)) {
            Report("fewer than three photos can be reconstructed");
            return false;
        }
        return true;
    }

    // The camera a photo was taken with and its 35 mm focal, to the import's 0.01 mm.
    static QString CameraOfPhoto(const CztString& path) {
        CztExifTagList tags;
        if (estimateFocal35(path, tags) < 1) {
            return QString();
        }
        CztString make;
        CztString model;
        double focal = 35.0;
        tags.GetString(0x010F, make);
        tags.GetString(0x0110, model);
        tags.GetRational(CztExifTagList::kFocal35Tag, focal);
        const double hundredths =
            std::isfinite(focal) ? std::clamp(std::round(focal * 100.0), 0.0, 1e9) : 0.0;
        return QString::fromStdString(make.ToUtf8()) + '\n' + QString::fromStdString(model.ToUtf8()) + '\n' +
               QString::number(static_cast<qint64>(hundredths));
    }

    void LeaveOut(const QString& file, const QString& reason) {
        Report("left out " + file + ": " + reason);
        m_notes.push_back({file, reason});
        ++m_nLeftOut;
    }

    // The photos that reached the reconstruction but were not placed by it.
    void NoteCalibratedPhotos() {
        m_nCalibrated = 0;
        for (const CztBatchPhoto& photo : m_photos) {
            CztShot* shot = m_database.GetShot(photo.shot);
            if (shot != nullptr && shot->m_camera.IsCalibrated()) {
                ++m_nCalibrated;
            } else {
                m_notes.push_back({photo.file, "the reconstruction could not place it"});
            }
        }
        Report(QString("%1 of %2 photos calibrated").arg(m_nCalibrated).arg(m_nLeftOut + m_photos.size()));
    }

    // Lines after the progress: "photos <calibrated> <given>" once known, then "photo <file name>
    // <reason>" for each photo left out (tab-separated), the ones beyond the first few counted in
    // "more <count>".
    std::string PhotoNotes() const {
        std::string text;
        if (m_nCalibrated >= 0) {
            text += "photos\t" + std::to_string(m_nCalibrated) + "\t" +
                    std::to_string(m_nLeftOut + m_photos.size()) + "\n";
        }
        for (std::size_t k = 0; k < m_notes.size() && k < kPhotoNotesNamed; ++k) {
            QString name = QFileInfo(m_notes[k].file).fileName().left(80);
            name.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
            text += "photo\t" + name.toStdString() + "\t" + m_notes[k].reason.toStdString() + "\n";
        }
        if (m_notes.size() > kPhotoNotesNamed) {
            text += "more\t" + std::to_string(m_notes.size() - kPhotoNotesNamed) + "\n";
        }
        return text;
    }

    // Photos appear to COLMAP under plain names, one folder per camera device; no name from outside
    // reaches its command line.
    bool LinkPhotos() {
        if (m_work.Path().isEmpty()) {
            Report("cannot make a work folder");
            return false;
        }
        int number = 0;
        for (CztBatchPhoto& photo : m_photos) {
            if (Cancelled()) {
                return false;
            }
            const QFileInfo info(photo.file);
            if (!info.isFile()) {
                Report("missing photo " + photo.file);
                return false;
            }
            const QString& folder = photo.camera;
            photo.name =
                QString("%1/%2.%3").arg(folder).arg(++number, 5, 10, QChar('0')).arg(info.suffix().toLower());
            if (!QDir().mkpath(m_work.Path() + "/images/" + folder) ||
                !QFile::link(info.absoluteFilePath(), m_work.Path() + "/images/" + photo.name)) {
                Report("cannot link the photos into the work folder");
                return false;
            }
        }
        return true;
    }

    // The longest side that keeps a 3:2 photo within the proxy's pixel count.
    int MaxImageSide() const {
        const double side = std::sqrt(static_cast<double>(std::max<qint64>(m_options.proxy, 10000)) * 1.5);
        return static_cast<int>(std::min(side, 100000.0));
    }

    // Features in proportion to the pixels kept: COLMAP's 8192 for the default size of 3.2 MP.
    int MaxFeatures() const {
        return static_cast<int>(std::clamp<qint64>(m_options.proxy / 390, 1024, 8192));
    }

    bool Colmap(const QStringList& arguments) {
        QProcess process;
        // COLMAP's log files go to the work folder, which goes with the run, not the temporary folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GLOG_log_dir", m_work.Path());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(m_options.colmap, arguments);
        if (!process.waitForStarted(-1)) {
            Report("cannot start " + m_options.colmap);
            return false;
        }
        // A cancelled run stops the program it waits for, which may not have had the signal.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(200)) {
            if (Cancelled()) {
                process.kill();
                process.waitForFinished(-1);
                return false;
            }
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            Report(arguments.front() + " failed");
            return false;
        }
        return true;
    }

    // The mapper may leave several models: the one with the most registered photos is taken.
    bool LargestModel(CztColmapModel& largest) {
        const QDir sparse(m_work.Path() + "/sparse");
        bool found = false;
        for (const QString& entry : sparse.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString text = m_work.Path() + "/text" + entry;
            CztColmapModel model;
            std::string error;
            if (!QDir().mkpath(text) ||
                !Colmap({"model_converter", "--input_path", sparse.filePath(entry), "--output_path", text,
                         "--output_type", "TXT"}) ||
                !ZtReadColmapModel(text.toStdString(), model, error)) {
                Report("cannot read the reconstruction: " + QString::fromStdString(error));
                return false;
            }
            if (!found || model.images.size() > largest.images.size()) {
                largest = std::move(model);
                found = true;
            }
        }
        if (largest.images.size() < static_cast<std::size_t>(kRegisteredMinimum) && !HasUserMarkers()) {
            Report("fewer than three photos were registered");
            return false;
        }
        return true;
    }

    // The project's own calibration with COLMAP's reconstruction (ztProjectCalibration.h).
    bool Calibrate(const CztColmapModel& model) {
        std::map<std::string, std::int32_t> shotOfImage;
        for (const CztBatchPhoto& photo : m_photos) {
            shotOfImage[photo.name.toStdString()] = photo.shot;
        }
        CztProjectCalibrationReport report;
        std::string error;
        if (!ZtCalibrateProject(m_database, model, shotOfImage, report, error)) {
            Report(QString::fromStdString(error));
            return false;
        }
        Report(QString("%1 of %2 photos calibrated (%3 by COLMAP, %4 by their markers%5), %6 px rms")
                   .arg(report.placed)
                   .arg(m_photos.size())
                   .arg(report.registered)
                   .arg(report.placedByMarkers)
                   .arg(report.fromScratch ? ", from scratch" : "")
                   .arg(report.rms, 0, 'f', 3));
        for (const CztDisagreeingMarker& marker : report.disagreeing) {
            Report(QString("the marker of point %1 in photo %2 is %3 px off (more than %4 px)")
                       .arg(marker.locator & 0xFFFFFF)
                       .arg(marker.shot & 0xFFFFFF)
                       .arg(marker.residual, 0, 'f', 1)
                       .arg(report.limit, 0, 'f', 1));
        }
        return true;
    }

    // A marker the user placed (markers, manual stitches), which may calibrate what COLMAP cannot.
    bool HasUserMarkers() {
        CztCombinationIterator it;
        for (CztMapIterator<CztShot*> shot = m_database.GetShots(); !shot.IsDone(); shot.Next()) {
            m_database.GetMarkerDatabase().MarkersOfShot(it, CztMarkerDatabase::kPlaneCode, 0,
                                                         shot.Current()->m_nId, 0);
            for (; it.IsValid(); it.Next()) {
                if (it.GetRecord()->m_nState != CztMarker::kStateAutomatic) {
                    return true;
                }
            }
        }
        return false;
    }

    bool Save() {
        CztDocioProjectIo io;
        if (!io.saveProject(m_database, ToCzt(m_options.output), 2, -1, false, false, nullptr, true)) {
            Report("cannot save the project " + m_options.output);
            return false;
        }
        return true;
    }

    const CztSkyloomBatchOptions& m_options;
    // A main kernel of its own: the project reader makes shots through its handlers.
    CztDataServer m_server;
    CztSaverPreferences m_preferences;
    CztKernel m_kernel;
    CztDatabase& m_database;
    CztBatchShotLoader m_shotLoader;
    CztWorkFolder m_work;
    std::vector<CztBatchPhoto> m_photos;
    // The photos that took no part or were not placed, how many of them never reached the
    // reconstruction, and how many photos were calibrated (-1 until known).
    std::vector<CztBatchPhotoNote> m_notes;
    std::size_t m_nLeftOut = 0;
    int m_nCalibrated = -1;
    // The centres of the calibrated shots, and their places in the list of views, by shot id.
    std::map<std::int32_t, CztVect3<double>> m_centres;
    std::map<std::int32_t, int> m_viewOfShot;
    bool m_bCancelReported = false;
};

// A stop the run does not reach in time (a long step without a look at the flag, a read that
// blocks) still leaves no work folder: the folder goes here and the program ends, before the caller's
// kill after its grace period would leave the folder behind.
class CztStopBackstop {
public:
    CztStopBackstop(QString folder, const char* message)
        : m_folder(std::move(folder)), m_message(message), m_thread([this] { Watch(); }) {}
    ~CztStopBackstop() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    CztStopBackstop(const CztStopBackstop&) = delete;
    CztStopBackstop& operator=(const CztStopBackstop&) = delete;

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The signal handler can only set the flag: it is looked at rather than waited for.
        while (!m_bDone && !ZtBatchCancelled().load()) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
        }
        if (m_wake.wait_for(lock, std::chrono::milliseconds(kStopBackstopMs), [this] { return m_bDone; })) {
            return;
        }
        // The run may still write into it: a file made in between leaves the first removal short.
        for (int attempt = 0; attempt < 3 && QFileInfo::exists(m_folder); ++attempt) {
            ZtRemoveFolderTree(QDir(m_folder));
        }
        Report(m_message);
        std::fflush(stderr);
        std::_Exit(kExitFailed);
    }

    static constexpr int kStopPollMs = 50;
    // Long enough for the run's own road to end it (a save in progress is not cut short lightly),
    // and well short of the caller's kill (CwqThreadSystem::kStopGraceMs, 3 s).
    static constexpr int kStopBackstopMs = 1500;

    const QString m_folder;
    const char* const m_message;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::thread m_thread;
};

} // namespace

bool ZtParseSkyloomBatchArguments(const QStringList& arguments, CztSkyloomBatchOptions& options,
                                  QString& error) {
    options = CztSkyloomBatchOptions{};
    for (int k = 0; k < arguments.size(); ++k) {
        const QString& a = arguments[k];
        if (a == "--fkp") {
            options.fkp = true;
            continue;
        }
        QString* text = a == "--infile"     ? &options.infile
                        : a == "--output"   ? &options.output
                        : a == "--progress" ? &options.progress
                        : a == "--reffile"  ? &options.reffile
                        : a == "--images"   ? &options.images
                        : a == "--runkp"    ? &options.infile
                        : a == "--kpbbox"   ? &options.meshBox
                                            : nullptr;
        if (text == nullptr && a != "--proxy" && a != "--kpquality") {
            error = "unknown argument " + a;
            return false;
        }
        if (k + 1 >= arguments.size()) {
            error = a + " needs a value";
            return false;
        }
        const QString& value = arguments[++k];
        if (text != nullptr) {
            *text = value;
            if (a == "--runkp") {
                options.mesh = true;
                options.output = value;
            }
            continue;
        }
        bool ok = false;
        if (a == "--kpquality") {
            options.meshQuality = value.toInt(&ok);
            if (!ok || ((options.meshQuality < 1 || options.meshQuality > 3) && options.meshQuality != 5)) {
                error = "--kpquality needs 1, 2, 3 or 5";
                return false;
            }
            continue;
        }
        options.proxy = value.toLongLong(&ok);
        if (!ok || options.proxy <= 0) {
            error = "--proxy needs a positive number";
            return false;
        }
    }
    if (options.mesh && (options.output != options.infile || !options.images.isEmpty())) {
        error = "--runkp names the project it meshes and saves";
        return false;
    }
    if (options.output.isEmpty() || (options.infile.isEmpty() && options.images.isEmpty())) {
        error = "--output and --infile (or --images) are required";
        return false;
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    options.colmap = environment.value("KILVO_COLMAP");
    if (options.colmap.isEmpty()) {
        options.colmap = QStandardPaths::findExecutable("colmap");
        if (options.colmap.isEmpty()) {
            options.colmap = "colmap";
        }
    }
    bool ok = false;
    const int threads = environment.value("KILVO_BATCH_THREADS").toInt(&ok);
    options.threads = ok && threads > 0 ? std::min(threads, 1024) : 0;
    return true;
}

int ZtRunSkyloomBatch(const CztSkyloomBatchOptions& options) {
    ZtInstallBatchCancel();
    CztBatchRun run(options);
    // Ends before the run, whose end removes the work folder.
    const CztStopBackstop backstop(run.WorkFolder(), run.CancelMessage());
    return run.Run();
}
