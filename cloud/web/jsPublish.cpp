// Publishing the open capture as an asset, updating and deleting assets, and downloading an asset's
// project document, as the service's pages ask for them.
#include "cloud/web/jsinterop.h"

#include "foundation/ztPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace {

QString PrivateTempFolder() {
    QString folder = QString::fromStdU16String(ZtGetTempFolder(false).Text());
    if (!folder.endsWith('/')) {
        folder += '/';
    }
    return folder;
}

} // namespace

// Each forbidden character becomes one underscore, so "a/b:c" gives "a_b_c", and different texts
// can end in the same name. The cut at 200 characters comes first. The result is not empty: an
// empty text gives "_", and "..", where both characters are dots, gives "_..".
QString jsinterop::SafeFileNameComponent(const QString& text) {
    QString name;
    for (const QChar c : text.left(200)) {
        const bool forbidden =
            c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("\"/\\:*?<>|+%#").contains(c);
        name += forbidden ? QChar('_') : c;
    }
    // Nothing but dots would name this folder or the one above it.
    if (name.isEmpty() || name.count('.') == name.size()) {
        name.prepend('_');
    }
    return name;
}

void jsinterop::RunPageScript(const QString& script) {
    if (m_pHost) {
        m_pHost->RunScript(script);
    }
}

// The text goes between the quotes of a script string as it is, so it has to be free of quotes,
// backslashes and line breaks; the calls below pass fixed words.
void jsinterop::PageHandleMessage(const QString& text) { RunPageScript("HandleMessage(\"" + text + "\");"); }

void jsinterop::PageUpdateUploadDialog(const QString& text) {
    RunPageScript("UpdateUploadDialog(\"" + text + "\");");
}

// The scheme follows the API host, so a local host reached over http gets its uploads over http
// too; an API host without a scheme gives https.
QString jsinterop::UploadAddress() {
    const QString scheme = QUrl(m_hosts.api).scheme();
    return (scheme.isEmpty() ? QStringLiteral("https") : scheme) + "://" + GetUploadServer() + "/v1/Upload";
}

// The project copy is required, the mesh is not: a failed mesh export still returns true and shows
// in meshExported alone, so callers test that flag before they send the mesh folder.
bool jsinterop::SavePublicationFiles(const QString& name, QString& projectCopy, QString& meshFolder,
                                     bool& meshExported) {
    const QString temp = PrivateTempFolder();
    const QString safeName = SafeFileNameComponent(name);
    projectCopy = temp + safeName + ".3dp";
    // A copy left by an earlier publication of the same name is cleared away first; if it cannot
    // be removed, a UUID in the name avoids it.
    if (QFileInfo::exists(projectCopy) && !QFile::remove(projectCopy)) {
        projectCopy = temp + safeName + QUuid::createUuid().toString() + ".3dp";
    }
    // The fresh UUID folder holds this export alone, which matters because UploadMeshFiles sends
    // what it finds there.
    meshFolder = temp + QUuid::createUuid().toString() + "/";
    if (!m_pPublishHost || !m_pPublishHost->SaveProjectCopy(projectCopy)) {
        return false;
    }
    meshExported = QDir().mkpath(meshFolder) && ExportSceneMesh(meshFolder + safeName + ".obj");
    return true;
}

// Works in the order in which the ids arise: the asset, its photo scene, the uploaded files, then
// their registration under both ids. The return value is empty in any case; the page learns the
// outcome from the dialog message.
QString jsinterop::QuarrowAPIPublish(const QString& name, const QString&, const QString& category,
                                     const QString& description, const QString& tags,
                                     const QString& showInGallery) {
    RunPageScript("ShowProgressBar();");
    PageUpdateUploadDialog("started");
    // Every step that fails ends the publication.
    const bool done = [&] {
        if (!IsSignedIn() || !m_pPublishHost) {
            return false;
        }
        QString projectCopy;
        QString meshFolder;
        bool meshExported = false;
        if (!SavePublicationFiles(name, projectCopy, meshFolder, meshExported)) {
            return false;
        }
        const QString parent = m_pPublishHost->SourceAssetId();
        // The last argument is "1" while the asset is being filled and "0" in the closing
        // UpdateAssetMetadata call, so an asset whose later steps fail keeps the "1". The other
        // fields are the same in both calls.
        const QString assetId =
            CreateAsset(CreateAssetMetadata(name, description, tags, category, parent, "1"));
        if (assetId.isEmpty()) {
            return false;
        }
        const QString photoSceneId = CreateKilvoPhotoScene(assetId);
        if (photoSceneId.isEmpty()) {
            return false;
        }
        const QString upload = UploadAddress();
        const QString projectItem = UploadFileMultipart(upload, projectCopy);
        // The upload yields an item id; AddKilvoPhotoSceneFile then ties that item to the scene.
        // Both have to succeed for the project document, while the mesh further down may fail
        // without ending the publication.
        if (projectItem.isEmpty() ||
            AddKilvoPhotoSceneFile(assetId, name, photoSceneId, projectItem, "3DP").isEmpty()) {
            return false;
        }
        if (meshExported) {
            UploadMeshFiles(assetId, photoSceneId, upload, meshFolder);
        }
        const bool thumbnailSent = UploadCaptureThumbnail(assetId, upload);
        // A picture that does not go up is left out of the list.
        QStringList pictures;
        for (const QString& thumbnail : m_pPublishHost->PhotoThumbnailFiles()) {
            const QString item = UploadFileMultipart(upload, thumbnail);
            if (!item.isEmpty()) {
                pictures << item;
            }
        }
        // The last argument is the opposite of the thumbnail's success: UploadCaptureThumbnail
        // registers its picture with true, so the photos go with false after it and with true when
        // it failed. The call is made for an empty list as well.
        if (!AddKilvoPhoto(assetId, pictures.join(','), !thumbnailSent)) {
            return false;
        }
        // With a value other than "1" no PublishAsset call is made for the new asset, unlike in
        // QuarrowAPIUpdateExisting, which sends the choice either way.
        if (showInGallery == "1" && !PublishAsset(assetId, true)) {
            return false;
        }
        if (!UpdateAssetMetadata(assetId,
                                 CreateAssetMetadata(name, description, tags, category, parent, "0"))) {
            return false;
        }
        return true;
    }();
    // Reached from each return of the lambda above, so the dialog that was told "started" also
    // gets its closing message.
    PageUpdateUploadDialog(done ? "done" : "failed");
    return QString();
}

// Rewrites the metadata and the gallery state of an asset, and replaces its model only when
// attachModel is "1". Photos and thumbnail are not sent again.
QString jsinterop::QuarrowAPIUpdateExisting(const QString& name, const QString&, const QString& category,
                                            const QString& description, const QString& tags,
                                            const QString& showInGallery, const QString& attachModel,
                                            const QString&, const QString& assetID) {
    RunPageScript("ShowProgressBar();");
    PageUpdateUploadDialog("started");
    const bool done = [&] {
        if (!IsSignedIn() || assetID.isEmpty() || !m_pPublishHost) {
            return false;
        }
        // An asset does not descend from itself.
        QString parent = m_pPublishHost->SourceAssetId();
        if (parent == assetID) {
            parent.clear();
        }
        if (!UpdateAssetMetadata(assetID,
                                 CreateAssetMetadata(name, description, tags, category, parent, "1")) ||
            !PublishAsset(assetID, showInGallery == "1")) {
            return false;
        }
        if (attachModel == "1") {
            // The old scenes go first; one that stays does not stop the update.
            for (const QString& id : JsonRootArrayField(GetPhotoScenesForAsset(assetID), "id")) {
                // The loop ends at the first refusal: that scene and those after it stay, and the
                // new scene is added beside them.
                if (!DeleteKilvoPhotoScene(assetID, id)) {
                    break;
                }
            }
            QString projectCopy;
            QString meshFolder;
            bool meshExported = false;
            if (!SavePublicationFiles(name, projectCopy, meshFolder, meshExported)) {
                return false;
            }
            const QString photoSceneId = CreateKilvoPhotoScene(assetID);
            if (photoSceneId.isEmpty()) {
                return false;
            }
            const QString upload = UploadAddress();
            const QString projectItem = UploadFileMultipart(upload, projectCopy);
            if (projectItem.isEmpty() ||
                AddKilvoPhotoSceneFile(assetID, name, photoSceneId, projectItem, "3DP").isEmpty()) {
                return false;
            }
            if (meshExported) {
                UploadMeshFiles(assetID, photoSceneId, upload, meshFolder);
            }
        }
        return true;
    }();
    PageUpdateUploadDialog(done ? "done" : "failed");
    return QString();
}

// Uploads the files of the export folder in name order and registers those of a known type with
// the scene. The result is true whatever happens on the way.
bool jsinterop::UploadMeshFiles(const QString& assetId, const QString& photoSceneId,
                                const QString& uploadAddress, const QString& meshFolder) {
    const QDir folder(meshFolder);
    QString meshName;
    QString meshItem;
    for (const QString& fileName : folder.entryList(QDir::Files, QDir::Name)) {
        // Names of fewer than three characters are left out, as "." and ".." would be.
        if (fileName.size() < 3) {
            continue;
        }
        const QString item = UploadFileMultipart(uploadAddress, folder.filePath(fileName));
        // The part after the last dot, or the whole name when it has none. It is searched, not
        // compared for equality: "scan.OBJ" counts as the mesh, "scan.mtl" becomes MTL, and
        // "scan.png" gets no type and is not registered.
        const QString extension = fileName.section('.', -1);
        // The mesh itself is registered last, once its material and textures are.
        if (extension.contains("obj", Qt::CaseInsensitive)) {
            meshName = fileName;
            meshItem = item;
            continue;
        }
        const QString type = extension.contains("mtl", Qt::CaseInsensitive)   ? QStringLiteral("MTL")
                             : extension.contains("JPG", Qt::CaseInsensitive) ? QStringLiteral("JPG")
                                                                              : QString();
        if (!type.isEmpty()) {
            AddKilvoPhotoSceneFile(assetId, fileName, photoSceneId, item, type);
        }
    }
    if (!meshName.isEmpty() && !meshItem.isEmpty()) {
        AddKilvoPhotoSceneFile(assetId, meshName, photoSceneId, meshItem, "OBJ");
    }
    return true;
}

void jsinterop::DeleteAsset(const QString& assetID) {
    RunPageScript("ShowProgressBar();");
    PageUpdateUploadDialog(RequestAssetDeletion(assetID) ? "deleteDone" : "deleteFailed");
}

// The readable flag records whether ASSET is a JSON object, which lets DownloadMyFile tell an
// asset without files from a reply that is something else. The other fields fall back to a default
// when they are missing.
CwqAssetDownload jsinterop::ReadAssetDownload(const QString& reply, const QString& requestedId) {
    CwqAssetDownload download;
    download.readable = JsonValue(reply, "ASSET").startsWith('{');
    const QString formats = "ASSET.FILEFORMATS.FILEFORMAT";
    download.fileId = JsonFindInArray(reply, formats, "NAME", "3dp", "FILEID");
    // Without a format named "3dp" the first listed file id is taken; value(0) gives an empty
    // string for an empty list, which DownloadMyFile takes as nothing to download.
    if (download.fileId.isEmpty()) {
        download.fileId = JsonArrayField(reply, formats, "FILEID").value(0);
    }
    download.assetId = JsonValue(reply, "ASSET.ASSET_ID");
    if (download.assetId.isEmpty()) {
        download.assetId = requestedId;
    }
    download.assetName = JsonValue(reply, "ASSET.ASSET_NAME");
    bool number = false;
    download.price = JsonValue(reply, "ASSET.PRICE").toDouble(&number);
    if (!number || !std::isfinite(download.price)) {
        download.price = 0;
    }
    return download;
}

// The id gets a folder of its own, so two assets with the same name do not meet in one path.
// Folder "/tmp/t", id "42" and name "a/b" give "/tmp/t/42/a_b.3dp".
QString jsinterop::DownloadTargetPath(const QString& folder, const QString& assetId,
                                      const QString& assetName) {
    QString base = folder;
    if (!base.endsWith('/')) {
        base += '/';
    }
    return base + SafeFileNameComponent(assetId) + "/" + SafeFileNameComponent(assetName) + ".3dp";
}

// Checks in turn for a file id, a price and a host, then saves to a chosen path or opens the file
// from the temporary folder. No branch returns early, so the progress bar is hidden on each path.
void jsinterop::DownloadMyFile(const QString& assetID, bool saveAs) {
    RunPageScript("ShowProgressBar();");
    const QString reply = GetAssetInfo(assetID);
    const CwqAssetDownload asset = ReadAssetDownload(reply, assetID);
    if (asset.fileId.isEmpty()) {
        // An asset with nothing to download ends quietly; a reply that is no asset's information is
        // refused, and the page says so.
        if (!reply.isEmpty() && !asset.readable) {
            PageHandleMessage("msgDownloadFailed");
        }
    } else if (asset.price > 0.000001) {
        PageHandleMessage("msgNotFreeAsset");
    } else if (m_pPublishHost && saveAs) {
        const QString path = m_pPublishHost->AskDownloadPath();
        if (!path.isEmpty() && !DownloadAssetFile(asset.assetId, asset.fileId, path)) {
            PageHandleMessage("msgDownloadFailed");
        }
    } else if (m_pPublishHost) {
        // Both parts come from outside: each becomes one name inside the private temporary folder.
        const QString path = DownloadTargetPath(PrivateTempFolder(), asset.assetId, asset.assetName);
        // A file of an earlier download is never taken for this one's result.
        const bool stale = QFileInfo::exists(path) && !QFile::remove(path);
        // The id folder may not exist yet, so it is made before the download opens its target
        // there.
        if (!stale && QDir().mkpath(QFileInfo(path).path()) &&
            DownloadAssetFile(asset.assetId, asset.fileId, path)) {
            m_pPublishHost->OpenProject(path);
            m_pPublishHost->SetSourceAssetId(asset.assetId);
        } else {
            PageHandleMessage("msgDownloadFailed");
        }
    }
    RunPageScript("HideProgressBar();");
}

// The service takes one id made of both parts: asset "12" and file "34" give "12_34". The scheme
// follows the API host as in UploadAddress, and the account headers go along.
bool jsinterop::DownloadAssetFile(const QString& assetId, const QString& fileId, const QString& localPath) {
    const QString server = GetDownloadServer();
    if (server.isEmpty()) {
        return false;
    }
    const QString scheme = QUrl(m_hosts.api).scheme();
    const QString address = (scheme.isEmpty() ? QStringLiteral("https") : scheme) + "://" + server +
                            "/Download/?id=" + UrlEncode(assetId + "_" + fileId);
    return DownloadFile(address, localPath, true);
}

// The choice is also kept in m_strChosenPicture; an empty answer or a missing host replaces an
// earlier choice with nothing.
QString jsinterop::avatarOpenPictureDialog() {
    m_strChosenPicture = m_pPublishHost ? m_pPublishHost->AskPicturePath() : QString();
    return m_strChosenPicture;
}

// Gives at most four thumbnails, each followed by a semicolon, the last one too: "a.png;b.png;".
// Without a host or pictures the text is empty.
QString jsinterop::GetShotsFilePaths() {
    QString paths;
    if (m_pPublishHost) {
        for (const QString& thumbnail : m_pPublishHost->PhotoThumbnailFiles().mid(0, 4)) {
            paths += thumbnail + ";";
        }
    }
    return paths;
}
