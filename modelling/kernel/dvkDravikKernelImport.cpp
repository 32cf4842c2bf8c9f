/*
 * Brings image files into the project as shots with cameras, removes shots again, and checks an
 * export path before it is written. Photos go through ImportShots to ImportShot, which reads the
 * file, sets up the camera, shares or creates a camera device and adds a scene camera. Panoramas
 * go through BuildCubicalShots, which adds the whole picture first and then the faces built from
 * it. Both importers work in an action macro inside an action group, closed in the reverse order,
 * so that a failed import can be taken back. Messages and questions to the user travel as
 * notifiers.
 */
#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgScene.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Photos and panoramas both reset their camera frames with this code; the other one goes only to
// the device created for a panorama.
constexpr int kLensTypeCode = 49;
constexpr int kPanoramaLensTypeCode = 19;

void Prompt(const CztString& text, std::int32_t kind = CztMessagePromptNotifier::kInformation) {
    CztMessagePromptNotifier prompt;
    prompt.m_sText = text;
    prompt.m_nKind = kind;
    CztNotify(prompt);
}

CztString ReadErrorText(const CztString& fileName) {
    CztString format;
    // The text found here is used as a format with the file name as its one argument, so a
    // replacement message has to keep a single string placeholder.
    if (!CztMessageServer::Instance().FindMessage(8100003, format)) {
        format = CztString(u"An error occured while loading image file %s");
    }
    CztString text;
    text.Format(format.GetBuffer(), fileName);
    return text;
}

// Sent after CancelActionGroup, so listeners hear of the abort when the rollback has already been
// asked for.
void SendLoadAborted() {
    CdvkLoadAbortedNotifier aborted;
    CztNotify(aborted);
}

bool AskOverwrite(const CztString& path) {
    CztPromptOverwriteFileNotifier ask(path);
    // The notifier also carries the reply: the answer is read back from the same object once
    // CztNotify returns.
    CztNotify(ask);
    return ask.m_bOverwrite;
}

QString ToQString(const CztString& text) {
    // Passing the length spares fromUtf16 the search for a terminating zero.
    return QString::fromUtf16(text.GetBuffer(), static_cast<qsizetype>(text.GetLength()));
}

// The camera name of a panorama: its file title without the face-set suffix that the cube face
// files and cube movies carry.
CztString PanoramaName(const CztString& path) {
    CztString title = ZtPathFileTitle(path);
    // Both suffixes are 9 characters long.
    if (title.Find(CztString(u" [123456]")) >= 0 || title.Find(CztString(u"_[frblud]")) >= 0) {
        // "Hall_[frblud]" has 13 characters, so the first 4 are kept and the name becomes "Hall".
        title = title.Left(title.GetLength() - 9);
    }
    return title;
}

} // namespace

// Gives the focal length in pixels. A planar image counts as a 24 mm high frame behind a 35 mm
// lens, so 2400 rows give 3500. A cube face spans 90°, so its focal length is half its width; a
// spherical image 4096 wide gives 512, the same as a cube face a quarter as wide. A cylinder's
// longer side is taken as its circumference, which makes the focal length its radius. Other kinds
// have no value, and the caller must then leave the focal length alone.
std::optional<double> CdvkPanoramaFocal(std::int32_t kind, std::int32_t width, std::int32_t height) {
    switch (kind) {
    case CztShot::kKindPlanar:
        return height * 35.0 / 24.0;
    case CztShot::kKindCube:
    case CztShot::kKindCubeMovie:
        return width * 0.5;
    case CztShot::kKindSpherical:
        return width * 0.125;
    case CztShot::kKindCylindrical:
        return std::max(width, height) / (2.0 * std::numbers::pi);
    default:
        return std::nullopt;
    }
}

// Undoes the open macro and then closes the group around it. It fits only where exactly this pair
// was opened last; an outer group, such as the one of ImportShots, stays open for its owner to end
// or cancel.
void CdvkDravikKernel::CancelImport() {
    CancelActionMacro();
    EndActionGroup();
}

// Leaves the image size unset, because it takes no image; ImportShot fills it in from the photo.
// The new device also becomes the selected one.
std::int32_t CdvkDravikKernel::CreateCameraDevice(const CztString& name, double fieldOfView) {
    auto device = std::make_unique<CztCameraDevice>();
    device->m_sName = name;
    device->SetFilmBack(2, 36.0, 24.0);
    device->SetFieldOfView(1, fieldOfView);
    device->SetDistortion(0, 0.0, 0.0, 0.0);
    const std::int32_t id = m_pShotKernel->AddCameraDevice(std::move(device));
    GetDatabase()->Select(id);
    return id;
}

// Returns the id of the new shot, or -1 after taking back its own changes. deviceId is read and
// written: -1 asks for a new device, whose id is handed back so that the next photo of a list can
// share it.
std::int32_t CdvkDravikKernel::ImportShot(const CztString& path, std::int32_t fieldMode, CsgDrawContext& view,
                                          std::int32_t& deviceId, const CztString& deviceName,
                                          double fieldOfView) {
    // A field of view outside (0°, 180°) has no finite focal length.
    if (!(fieldOfView > 0.0 && fieldOfView < 180.0)) {
        return -1;
    }
    const CztString name = ZtSequenceFileName(path);
    // The macro is the undo unit only inside a group: the group makes a photo imported on its own
    // one undo step, and inside a list it is one more level of the list's group.
    BeginActionGroup(CztString());
    BeginActionMacro();
    auto shot = std::make_unique<CztShot>();
    shot->m_sName = name;
    shot->SetFieldMode(fieldMode);
    GetKernel()->InitNewShot(shot.get());
    // A file without a readable size is as unreadable as one that cannot be opened at all.
    if (!shot->SetImageFile(path, 0) || shot->GetImageWidth() <= 0 || shot->GetImageHeight() <= 0) {
        Prompt(ReadErrorText(name));
        CancelImport();
        return -1;
    }
    // The user chose this photo: its folder is one the project's documents may name files in.
    GetDatabase()->GetFileArea().AddFolderOf(path);
    const std::int32_t w = shot->GetImageWidth();
    const std::int32_t h = shot->GetImageHeight();
    shot->SetSecondFieldMode(0);
    shot->SetSecondPixelTypeCode(2);
    shot->SetSecondSourceRule(0);
    shot->SetKind(CztShot::kKindPlanar);
    shot->ResetCameraFrames(kLensTypeCode);
    CztCamera& camera = shot->m_camera;
    camera.SetPosition(0.0, 0.0, 0.0, -1);
    // Only the first photo of a list gets here when no device was given, so a shared device keeps
    // the image size of that photo.
    if (deviceId == -1) {
        deviceId = CreateCameraDevice(deviceName, fieldOfView);
        if (CztCameraDevice* device = GetDatabase()->GetCameraDevice(deviceId)) {
            device->SetImageSize(w, h);
        }
    }
    camera.SetCameraDeviceId(deviceId);
    // The half width is whole pixels: an odd width loses its half pixel.
    const std::int32_t halfWidth = w / 2;
    // Half the width over the tangent of half the angle: 3000 pixels at 90° give 1500 / tan 45° =
    // 1500, and so do 3001 pixels. Dividing by 360 halves the angle and turns degrees into radians
    // in one step.
    camera.SetFrameFocal(static_cast<double>(halfWidth) / std::tan(fieldOfView * std::numbers::pi / 360.0),
                         -1);
    camera.m_sName = ZtPathFileTitle(name);
    camera.SetFrameAspect(1.0, -1);
    camera.SetFramePrincipalPoint(w * 0.5, h * 0.5, -1);
    const double noDistortion[3] = {0.0, 0.0, 0.0};
    camera.SetFrameDistortion(noDistortion, -1);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    camera.SetRotation(identity, -1);
    shot->SetEqualizationWeight(0.7f);
    // Until AddShot the shot still belongs to this function and is freed on return; the macro has
    // only the device to take back.
    if (!ShouldContinue()) {
        CancelImport();
        return -1;
    }
    // The unique_ptr is empty after the move below, so the pointer and the camera name are taken
    // first for the scene node.
    CztShot* added = shot.get();
    const CztString cameraName = camera.m_sName;
    const std::int32_t id = m_pShotKernel->AddShot(std::move(shot));
    if (id == -1 || !ShouldContinue()) {
        CancelImport();
        return -1;
    }
    // The camera node joins the macro, so that undoing or cancelling the photo takes it too.
    auto* node = new CsgCamera();
    node->m_sName = cameraName;
    CsgShotCamEditor(node).FitFrustumToImage(view, *added);
    if (m_pSceneKernel != nullptr) {
        m_pSceneKernel->AddObject(node, false, false);
    } else {
        // Without a scene kernel nobody takes over the node, so it is freed here.
        delete node;
    }
    EndActionMacro();
    EndActionGroup();
    return id;
}

// Imports all the photos or none: one failure cancels the outer group, and with it the photos
// already added. An empty list returns false without an abort notice.
bool CdvkDravikKernel::ImportShots(const std::vector<CztString>& paths, std::int32_t fieldMode,
                                   CsgDrawContext& view, std::int32_t deviceId, const CztString& deviceName,
                                   double fieldOfView) {
    if (paths.empty()) {
        return false;
    }
    BeginActionGroup(CztString());
    // A local copy that ImportShot may overwrite with the id of a new device, which the following
    // photos then reuse.
    std::int32_t device = deviceId;
    if (paths.size() == 1) {
        const std::int32_t id = ImportShot(paths.front(), fieldMode, view, device, deviceName, fieldOfView);
        if (id < 0) {
            // The photo's own group is a level of this one: cancelling here takes back what the
            // photo's macro could not.
            CancelActionGroup();
            SendLoadAborted();
            return false;
        }
        // A photo alone takes its focal length from its EXIF estimate when it has one.
        CztShot* shot = GetDatabase()->GetShot(id);
        if (shot != nullptr && shot->LoadExif(-1, false)) {
            const double focal35 = shot->GetFocal35(0);
            if (focal35 > 0.0) {
                // The 35 mm equivalent is scaled by pixels per millimetre of a 24 mm high frame:
                // 2400 rows and 50 mm give 100 * 50 = 5000 pixels. This replaces the value derived
                // from fieldOfView, which stays when the estimate is zero or missing.
                shot->m_camera.SetFrameFocal(shot->GetImageHeight() / 24.0 * focal35, -1);
            }
        }
        EndActionGroup();
        return true;
    }
    int step = 1;
    for (const CztString& path : paths) {
        CztStatusNotifier status;
        status.SetDetail(ZtSequenceFileName(path));
        CztNotify(status);
        StartStep(step++);
        if (ImportShot(path, fieldMode, view, device, deviceName, fieldOfView) < 0) {
            CancelActionGroup();
            SendLoadAborted();
            return false;
        }
        EndStep();
    }
    EndActionGroup();
    return true;
}

// Returns the id of the panorama shot, or -1 after cancelling. deviceId is passed by value, so the
// id of a device created here does not reach the caller, unlike in ImportShot.
std::int32_t CdvkDravikKernel::BuildCubicalShots(std::int32_t kind, const CztString& path,
                                                 const CztString& secondName, std::int32_t deviceId) {
    // As with a photo, the group makes the macro one undo step and lets its cancel take it back.
    BeginActionGroup(CztString());
    BeginActionMacro();
    auto cubic = std::make_unique<CztCubicShot>();
    cubic->SetFieldMode(0);
    GetKernel()->InitNewShot(cubic.get());
    CztShotSource source;
    source.path = path;
    source.kind = kind;
    source.first = 0;
    // Cubes and cube movies have six face images, numbered 0 to 5; other kinds are a single image.
    source.last = kind == CztShot::kKindCube || kind == CztShot::kKindCubeMovie ? 5 : 0;
    source.step = 1;
    source.current = -1;
    source.sequence = true;
    cubic->SetImageSource(source);
    // The pixel type is known only from the image itself, so the source has to be set before this
    // test.
    if (dynamic_cast<CztImageT<CztRGBA32>*>(cubic->GetImage(-1)) != nullptr) {
        Prompt(CztString(u"HDR images are not supported"));
        CancelImport();
        return -1;
    }
    const std::int32_t w = cubic->GetImageWidth();
    const std::int32_t h = cubic->GetImageHeight();
    cubic->ResetCameraFrames(kLensTypeCode);
    CztCamera& camera = cubic->m_camera;
    camera.SetPosition(0.0, 0.0, 0.0, -1);
    camera.SetFrameAspect(1.0, -1);
    const double noDistortion[3] = {0.0, 0.0, 0.0};
    camera.SetFrameDistortion(noDistortion, -1);
    camera.SetFramePrincipalPoint(w * 0.5, h * 0.5, -1);
    if (const std::optional<double> focal = CdvkPanoramaFocal(kind, w, h)) {
        camera.SetFrameFocal(*focal, -1);
        // A half turn about the x axis: y and z change sign. It is set only together with a known
        // focal length; other kinds keep what ResetCameraFrames gave them.
        const double flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
        camera.SetRotation(flip, -1);
    }
    cubic->m_sName = kind == CztShot::kKindCubeMovie ? secondName : PanoramaName(path);
    // Taken before the move, since the faces are built from the shot after the kernel has received
    // it.
    CztCubicShot* shot = cubic.get();
    const std::int32_t id = m_pShotKernel->AddShot(std::move(cubic));
    if (id == -1) {
        CancelImport();
        return -1;
    }
    // The panorama is already in the database at this point, so the cancel has to remove it as
    // well.
    if (!shot->BuildFaces()) {
        Prompt(CztString(u"Memory error: cannot construct cubical shots!"));
        CancelImport();
        return -1;
    }
    if (deviceId == -1) {
        auto device = std::make_unique<CztCameraDevice>();
        device->SetLensTypeCode(kPanoramaLensTypeCode);
        device->m_sName = CztString(u"Panorama Device");
        device->SetFilmBack(2, 32.0, 32.0);
        device->SetFieldOfView(0, 90.0);
        device->SetDistortion(0, 0.0, 0.0, 0.0);
        deviceId = m_pShotKernel->AddCameraDevice(std::move(device));
        if (CztCameraDevice* added = GetDatabase()->GetCameraDevice(deviceId)) {
            added->SetImageSize(w, h);
        }
    }
    for (int index = 0; index < CztCubicShot::kFaceCount; ++index) {
        CztShot* face = shot->GetFace(index);
        // The faces are derived from the panorama: the project writer leaves them out.
        face->m_nSaveFlag = 0;
        // The temporary unique_ptr passes the face to the shot kernel. One refused face does not
        // fail the build; the loop goes on with the others.
        if (m_pShotKernel->AddShot(std::unique_ptr<CztShot>(face)) == -1) {
            continue; // the refused face went with its action
        }
        face->m_camera.SetCameraDeviceId(-1);
        face->SetEnabled(true);
        face->m_camera.SetCalibrated(false, -1);
        // Half the width gives a 90° view, since tan 45° = 1: a face 1024 wide gets 512.
        face->m_camera.SetFrameFocal(face->GetImageWidth() * 0.5, -1);
    }
    // Only the panorama is tied to the device; the faces were given -1 above.
    shot->m_camera.SetCameraDeviceId(deviceId);
    EndActionMacro();
    EndActionGroup();
    return id;
}

// The outer group joins the groups opened by RemoveShot, so the whole list is undone in one step.
void CdvkDravikKernel::RemoveShots(const std::vector<std::int32_t>& ids) {
    BeginActionGroup(CztString(u"Remove Shots"));
    for (std::int32_t id : ids) {
        RemoveShot(id);
    }
    EndActionGroup();
}

void CdvkDravikKernel::RemoveShot(std::int32_t id) {
    BeginActionGroup(CztString(u" "));
    if (m_pSceneKernel != nullptr) {
        // The scene camera is looked up through the shot's id, so this comes before the shot is
        // deleted.
        if (CsgCamera* node = CsgScene_Itf::FindCameraOfShot(id, *GetDatabase())) {
            m_pSceneKernel->DeleteObject(node->m_nId);
        }
    }
    m_pShotKernel->DeleteShot(id);
    EndActionGroup();
}

// Tells whether the export may write to the path. allowed is read and written: once the user has
// agreed, later calls with the same flag skip the first question.
bool CdvkDravikKernel::OpenExportFile(const CztString& path, bool& allowed) {
    const QString file = ToQString(path);
    QFile probe(file);
    const bool readable = probe.open(QIODevice::ReadOnly);
    probe.close();
    if (readable && !allowed) {
        if (!AskOverwrite(path)) {
            return false;
        }
        allowed = true;
    }
    const QFileInfo info(file);
    if (!info.exists()) {
        // There is no file to protect. Whether one can be created in that folder is not tested
        // here.
        return true;
    }
    // Opening for appending neither changes the existing file nor makes one.
    QFile target(file);
    if (target.open(QIODevice::Append)) {
        target.close();
        return true;
    }
    // The append test failed. A missing write permission ends in a warning and a refusal; with the
    // permission present, the user's answer decides.
    if (!(info.permissions() & QFileDevice::WriteUser)) {
        Prompt(CztString(u"Cannot overwrite file :") + path, CztMessagePromptNotifier::kWarning);
        return false;
    }
    return AskOverwrite(path);
}
