/*
 * Turns a photo file into a shot of the open document and puts it on a camera device, reusing one
 * that fits or having one made. ZtWQImportPhoto reads the pixel size, derives the film back and
 * asks for a focal length estimate, whose outcome picks the path with or without EXIF data. Both
 * paths search the existing devices first, create the shot next, and only then write film back and
 * status values to the device, which they look up afresh. Scene, view and database are borrowed
 * for the call, and no state is kept between photos.
 */
#include "wizard/ztWQPhotoImport.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "imagefile/exif/ztCameraTable.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/exif/ztFocal35.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "wizard/ztWQSceneAccess.h"

#include <QProgressDialog>

#include <cmath>
#include <set>

namespace {

constexpr double kShortSide = 24.0;
constexpr double kDefaultFocal35 = 35.0;
// Exclusive limit in millimetres: for a 35.0 photo a device at 35.005 fits, one at 35.02 does not.
constexpr double kFocalTolerance = 0.01;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr int kFilmBackStatusKnown = 0;
constexpr int kExifMake = 0x010F;
constexpr int kExifModel = 0x0110;

CztString ToZt(const QString& text) { return CztString(text.toStdU16String()); }

// Orientation counts: a 4000 x 6000 photo does not match a 6000 x 4000 device, even one of the
// same camera.
bool SameSize(const CztCameraDevice& device, int width, int height) {
    return device.m_nImageHeight == height && device.m_nImageWidth == width;
}

// The first device, in id order, that the test accepts.
template <typename Test>
CztCameraDevice* FindDevice(CztDatabase& database, Test test) {
    for (CztMapIterator<CztCameraDevice*> it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
        if (CztCameraDevice* device = it.Current(); device != nullptr && test(*device)) {
            return device;
        }
    }
    return nullptr;
}

// Pixel size and the film back derived from it, filled once by ZtWQImportPhoto and only read by
// the two import paths.
struct Photo {
    int width = 0;
    int height = 0;
    CztWQFilmBack filmBack;
};

// One undo group around the kernel's shot creation; the device writes after it stay outside.
std::int32_t AddShot(CdvkDravikKernel& kernel, CsgDrawContext& view, const QString& path,
                     std::int32_t& deviceId, const CztString& name, double fieldOfView) {
    kernel.BeginActionGroup(CztString());
    const std::int32_t id = kernel.ImportShot(ToZt(path), 0, view, deviceId, name, fieldOfView);
    kernel.EndActionGroup();
    return id;
}

// Prefers a fitting device of exactly this name, then a fitting one whose name merely contains it.
// With neither, the shot is created with device id -1 and the resulting device is searched for
// afterwards.
int ImportWithExif(CztWQSceneAccess& scene, CztDatabase& database, CsgDrawContext& view, const QString& path,
                   const Photo& photo, int source, CztExifTagList& tags) {
    double focal35 = kDefaultFocal35;
    tags.GetRational(CztExifTagList::kFocal35Tag, focal35);
    CztString model;
    CztString make;
    tags.GetString(kExifModel, model);
    tags.GetString(kExifMake, make);
    // Make and model must be read before this line empties the tags.
    tags.Clear();
    // Horizontal angle in degrees. A 6000 x 4000 photo has a film back 36 mm wide, so at 35 mm
    // this is 2 x atan(18 / 35), about 54.4.
    const double fieldOfView = 2.0 * std::atan(photo.filmBack.width / 2.0 / focal35) * kRadiansToDegrees;
    // Status 4 needs both source 4 and a camera table entry without the flag; every other
    // combination gives 5. Only a newly made device receives it, a reused one keeps its own.
    const int focalStatus = (source == 4 && !cameraTableEntry(model).flag) ? 4 : 5;
    CztString name = make + CztString(u" ") + model;
    // A lone space means make and model are both empty. If just one is missing, the name keeps the
    // leading or trailing space.
    if (name == u" ") {
        name = CztString(u"Camera Without Name");
    }

    // The film back can be compared exactly because equal pixel sizes run through the same
    // ZtWQFilmBack arithmetic; the focal length gets a tolerance.
    const auto fits = [&](const CztCameraDevice& device) {
        return SameSize(device, photo.width, photo.height) &&
               device.m_dFilmBackWidth == photo.filmBack.width &&
               device.m_dFilmBackHeight == photo.filmBack.height &&
               std::abs(device.GetFocalLength() - focal35) < kFocalTolerance;
    };
    CztCameraDevice* device =
        FindDevice(database, [&](const CztCameraDevice& d) { return d.m_sName == name && fits(d); });
    if (device == nullptr) {
        device = FindDevice(database,
                            [&](const CztCameraDevice& d) { return d.m_sName.Find(name) != -1 && fits(d); });
    }
    CdvkDravikKernel& kernel = *scene.Modeller();
    if (device != nullptr) {
        std::int32_t deviceId = device->m_nId;
        const std::int32_t id = AddShot(kernel, view, path, deviceId, name, fieldOfView);
        // Looked up again: the shot creation may have changed the device map.
        if (CztCameraDevice* joined = database.GetCameraDevice(deviceId)) {
            joined->SetFilmBack(kFilmBackStatusKnown, photo.filmBack.width, photo.filmBack.height);
        }
        return id;
    }
    std::int32_t deviceId = -1;
    const std::int32_t id = AddShot(kernel, view, path, deviceId, name, fieldOfView);
    // Recognised by the field of view passed in above, compared exactly, so changing that value
    // between the two steps would lose the device and leave its film back and statuses unset.
    CztCameraDevice* made = FindDevice(database, [&](const CztCameraDevice& d) {
        return d.GetFieldOfView() == fieldOfView && d.m_sName.Find(name) != -1 &&
               SameSize(d, photo.width, photo.height);
    });
    if (made != nullptr) {
        made->SetFilmBack(kFilmBackStatusKnown, photo.filmBack.width, photo.filmBack.height);
        made->m_nFieldOfViewStatus = focalStatus;
        made->SetDistortionStatus(focalStatus);
    }
    return id;
}

// Devices for such photos are told apart by image size alone, so photos of equal size share one
// "Unknown Device".
int ImportWithoutExif(CztWQSceneAccess& scene, CztDatabase& database, CsgDrawContext& view,
                      const QString& path, const Photo& photo) {
    const CztString unknown(u"Unknown Device");
    int count = 0;
    CztCameraDevice* match = nullptr;
    for (CztMapIterator<CztCameraDevice*> it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
        CztCameraDevice* device = it.Current();
        if (device == nullptr || device->m_sName.Find(unknown) == -1) {
            continue;
        }
        // Counts such devices of any size, since the number goes into a new name: with two
        // present, the next is "Unknown Device 3".
        ++count;
        if (match == nullptr && SameSize(*device, photo.width, photo.height)) {
            match = device;
        }
    }
    if (match != nullptr) {
        std::int32_t deviceId = match->m_nId;
        // Copied before the shot is created, because match may no longer be valid afterwards.
        const CztString name = match->m_sName;
        const std::int32_t id =
            AddShot(*scene.Modeller(), view, path, deviceId, name, match->GetFieldOfView());
        if (CztCameraDevice* joined = database.GetCameraDevice(deviceId)) {
            joined->SetFilmBack(kFilmBackStatusKnown, photo.filmBack.width, photo.filmBack.height);
        }
        return id;
    }
    const CztString name(QStringLiteral("Unknown Device %1").arg(count + 1).toStdU16String());
    // Ids present before the action, so that a device made by it can be recognised even under a
    // changed name.
    std::set<std::int32_t> before;
    for (CztMapIterator<CztCameraDevice*> it = database.GetCameraDevices(); !it.IsDone(); it.Next()) {
        before.insert(it.Current()->m_nId);
    }
    scene.RunModelerAction({ToZt(path)}, -1, name, kZtWQUnknownDeviceFov);
    // The device just made: under the new name, or, when the database's unique names gave it a
    // suffix, the one that was not there before.
    CztCameraDevice* made = FindDevice(database, [&](const CztCameraDevice& d) { return d.m_sName == name; });
    if (made == nullptr) {
        made = FindDevice(database, [&](const CztCameraDevice& d) {
            return before.count(d.m_nId) == 0 && d.m_sName.Find(name) == 0;
        });
    }
    if (made != nullptr) {
        made->SetDistortionStatus(4);
        made->m_nFieldOfViewStatus = 4;
        made->SetFilmBack(kFilmBackStatusKnown, photo.filmBack.width, photo.filmBack.height);
    }
    // The modeler action hands back no shot id here, so -1 on this path does not by itself mean
    // failure.
    return -1;
}

} // namespace

// Both sizes must be positive, which the importer checks first. 6000 x 4000 gives 36 x 24 mm, 4000
// x 6000 gives 24 x 36, and a square photo takes the second return with 24 x 24.
CztWQFilmBack ZtWQFilmBack(int imageWidth, int imageHeight) {
    if (imageWidth > imageHeight) {
        return {kShortSide * imageWidth / imageHeight, kShortSide};
    }
    return {kShortSide, kShortSide * imageHeight / imageWidth};
}

int ZtWQImportPhoto(CztWQSceneAccess& scene, const QString& path, int& progressCounter,
                    QProgressDialog* progressDialog) {
    CsgDrawContext* view = scene.CurrentView();
    CztDatabase* database = scene.Database();
    // Both import paths dereference all three without checking again.
    if (view == nullptr || database == nullptr || scene.Modeller() == nullptr) {
        return -1;
    }
    Photo photo;
    ImageLoaderRegistry registry;
    if (!registry.GetImageSize(ToZt(path), &photo.width, &photo.height) || photo.width <= 0 ||
        photo.height <= 0) {
        return -2;
    }
    photo.filmBack = ZtWQFilmBack(photo.width, photo.height);
    // Runs after the size check, so an unreadable photo does not advance the counter; without a
    // dialog it never advances.
    if (progressDialog != nullptr) {
        progressDialog->setValue(progressCounter);
        ++progressCounter;
        progressDialog->setLabelText(path);
    }
    CztExifTagList tags;
    const int source = estimateFocal35(ToZt(path), tags);
    if (source < 1 || tags.IsEmpty()) {
        return ImportWithoutExif(scene, *database, *view, path, photo);
    }
    return ImportWithExif(scene, *database, *view, path, photo, source, tags);
}
