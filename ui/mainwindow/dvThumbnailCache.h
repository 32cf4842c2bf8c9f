#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class CztCacheManager;
struct CztColor;
class CztShot;
class QImage;
template <typename P>
class CztImageT;

// One small picture per photo of the scene, in the memory cache and as a PNG file in the cache
// folder, so that the photo strip does not decode full-size photos each time it draws. A file is
// named after its photo's base name, time stamp and size, so a later run reuses it while the photo
// is unchanged.
//
// Thumbnails in memory belong to the memory cache, which another thread's insert may evict at any
// time: GetThumbnail hands the image out locked, and the caller unlocks it
// (CztCacheManager::UnlockObject) once it is done with it, after the texture upload.
class CdvThumbnailCache {
public:
    // Creates the folder with its missing parents. A null memory cache is the application's one.
    explicit CdvThumbnailCache(const QString& folder, CztCacheManager* memoryCache = nullptr);
    CdvThumbnailCache(const CdvThumbnailCache&) = delete;
    CdvThumbnailCache& operator=(const CdvThumbnailCache&) = delete;

    const QString& Folder() const { return m_sFolder; }
    CztCacheManager& MemoryCache() const { return *m_pMemoryCache; }

    // The photo file's base name, "_dd_MM_yyyy_hh_mm_ss_" of its local modification time and its
    // size in bytes; empty for a shot without an image source.
    static QString ThumbnailKey(const CztShot& shot);
    // The file name of a path with "\" or "/" separators, cut before its last "."; the photos'
    // names in the strip's hints are these too.
    static QString BaseName(QString path);
    QString ThumbnailFileName(const CztShot& shot) const;

    // The thumbnail from memory, else from its file; null when neither has it. Returned locked.
    CztImageT<CztColor>* GetThumbnail(const CztShot& shot);
    // Registers the image in memory (the memory cache owns it from then on) and writes its file;
    // false for a null image or a failed write. With keepLocked the image stays locked for the
    // caller, who unlocks it as after GetThumbnail.
    bool SaveThumbnail(CztImageT<CztColor>* image, const CztShot& shot, bool keepLocked = false);
    // Registers the image in memory as SaveThumbnail does, for a thumbnail whose file
    // WriteThumbnailFile wrote already.
    void KeepThumbnail(CztImageT<CztColor>* image, const CztShot& shot, bool keepLocked);
    // Writes a thumbnail's file (ThumbnailFileName) as SaveThumbnail does. Safe on any thread: it
    // touches nothing but the file.
    static bool WriteThumbnailFile(const CztImageT<CztColor>& image, const QString& fileName);
    // The thumbnail file as a new image the caller owns; null when there is none. Memory stays as
    // it is.
    std::unique_ptr<QImage> LoadThumbnail(const CztShot& shot) const;
    // Drops this cache's thumbnails from memory; the files stay. The result of the last removal.
    bool ReleaseThumbnails();
    // Deletes the "*.png" files of the folder (not of sub-folders); true when every one went.
    static bool RemoveThumbnailFiles(const QString& folder);

    // The longer side of a photo's thumbnail; a cube panorama's is twice as wide as high.
    static constexpr int kThumbnailSize = 256;

private:
    static bool EnsureFolder(const QString& folder);

    QString m_sFolder;
    CztCacheManager* m_pMemoryCache;
    std::map<std::int32_t, int> m_ids; // element id of a shot -> id in the memory cache
};
