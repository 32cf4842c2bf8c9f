/*
 * Keeps the photo strip's small pictures in two places, the shared memory cache and PNG files, and
 * moves them between the two. A look-up goes from the shot's element id through m_ids to the
 * memory cache, and failing that to the file whose name is derived from the photo file itself.
 * Saving registers the image in memory first and then writes the file. m_ids is read and changed
 * without a lock of its own, so the methods that use it belong on one thread, while the memory
 * cache behind it is shared.
 */
#include "ui/mainwindow/dvThumbnailCache.h"

#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztPNGSaver.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace {

QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToZt(const QString& text) { return CztString(text.toStdU16String()); }

} // namespace

CdvThumbnailCache::CdvThumbnailCache(const QString& folder, CztCacheManager* memoryCache)
    : m_sFolder(folder), m_pMemoryCache(memoryCache ? memoryCache : &CztCacheManager::Instance()) {
    EnsureFolder(m_sFolder);
}

bool CdvThumbnailCache::EnsureFolder(const QString& folder) { return QDir().mkpath(folder); }

QString CdvThumbnailCache::ThumbnailKey(const CztShot& shot) {
    CztImageSequence* source = shot.GetImageSource();
    if (source == nullptr) {
        return {};
    }
    // Frame 0 stands for the whole source, so a sequence or video is keyed by its first frame's
    // file.
    const QString path = ToQt(source->GetFrameFileName(0));
    const QFileInfo info(path);
    const QString stamp = info.lastModified().toString(QStringLiteral("_dd_MM_yyyy_hh_mm_ss_"));
    return BaseName(path) + stamp + QString::number(info.size());
}

QString CdvThumbnailCache::BaseName(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The folder goes first, so a dot in a folder name does not count: "a.b/IMG.01.jpg" gives
    // "IMG.01". A path without separator gives -1 + 1 = 0 and stays whole.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    return name;
}

QString CdvThumbnailCache::ThumbnailFileName(const CztShot& shot) const {
    return m_sFolder + QLatin1Char('/') + ThumbnailKey(shot) + QStringLiteral(".png");
}

CztImageT<CztColor>* CdvThumbnailCache::GetThumbnail(const CztShot& shot) {
    const auto known = m_ids.find(shot.m_nId);
    if (known != m_ids.end()) {
        // Locked in the same step as the look-up: a worker's insert between the two could evict it.
        CztCachedObject* cached = m_pMemoryCache->GetAndLock(known->second);
        if (auto* image = dynamic_cast<CztImageT<CztColor>*>(cached)) {
            return image;
        }
        // An object of another type was locked all the same; its lock is given back before the
        // file is tried.
        if (cached != nullptr) {
            m_pMemoryCache->UnlockId(known->second);
        }
    }
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> loaded(registry.loadImageByProbing(ToZt(ThumbnailFileName(shot))));
    if (!loaded) {
        return nullptr;
    }
    auto* image = dynamic_cast<CztImageT<CztColor>*>(loaded.get());
    std::unique_ptr<CztImageT<CztColor>> converted;
    // The cast above proved the type, so ownership moves over as it is; other pixel types are
    // converted into a new colour image.
    if (image != nullptr) {
        converted.reset(static_cast<CztImageT<CztColor>*>(loaded.release()));
    } else {
        converted = std::make_unique<CztImageT<CztColor>>(*loaded);
    }
    image = converted.release();
    m_ids[shot.m_nId] = m_pMemoryCache->InsertAndLock(image);
    return image;
}

bool CdvThumbnailCache::SaveThumbnail(CztImageT<CztColor>* image, const CztShot& shot, bool keepLocked) {
    if (image == nullptr) {
        return false;
    }
    // Locked while its file is written: another thread's insert cannot evict it meanwhile.
    KeepThumbnail(image, shot, true);
    const bool saved = WriteThumbnailFile(*image, ThumbnailFileName(shot));
    if (!keepLocked) {
        // KeepThumbnail has just stored this shot's id, so the look-up finds the entry it locked.
        m_pMemoryCache->UnlockId(m_ids[shot.m_nId]);
    }
    return saved;
}

void CdvThumbnailCache::KeepThumbnail(CztImageT<CztColor>* image, const CztShot& shot, bool keepLocked) {
    if (image == nullptr) {
        return;
    }
    const auto known = m_ids.find(shot.m_nId);
    // The shot's former entry goes first: m_ids holds one id per shot, and overwriting it would
    // leave the old image unreachable from here.
    if (known != m_ids.end()) {
        m_pMemoryCache->Remove(known->second);
    }
    const int id = m_pMemoryCache->InsertAndLock(image);
    m_ids[shot.m_nId] = id;
    if (!keepLocked) {
        m_pMemoryCache->UnlockId(id);
    }
}

bool CdvThumbnailCache::WriteThumbnailFile(const CztImageT<CztColor>& image, const QString& fileName) {
    CztPNGSaver saver;
    saver.m_nCompressionLevel = 6;
    saver.m_bInterlace = false;
    return saver.Save(&image, ToZt(fileName));
}

std::unique_ptr<QImage> CdvThumbnailCache::LoadThumbnail(const CztShot& shot) const {
    const QString path = ThumbnailFileName(shot);
    if (!QFileInfo::exists(path)) {
        return nullptr;
    }
    auto image = std::make_unique<QImage>(path);
    // The file exists but does not decode as a picture.
    if (image->isNull()) {
        return nullptr;
    }
    return image;
}

bool CdvThumbnailCache::ReleaseThumbnails() {
    bool result = true;
    for (const auto& [shotId, cacheId] : m_ids) {
        result = m_pMemoryCache->Remove(cacheId);
    }
    m_ids.clear();
    return result;
}

bool CdvThumbnailCache::RemoveThumbnailFiles(const QString& folder) {
    QDir dir(folder);
    bool result = true;
    const QStringList names = dir.entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        // The removal stands before the &&, so one failure does not keep the remaining files from
        // being tried.
        result = dir.remove(name) && result;
    }
    return result;
}
