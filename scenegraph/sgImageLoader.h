#pragma once

#include "foundation/ztString.h"
#include "foundation/ztTaskManager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class CztImage;

// Loads one shot image on a worker thread into the global memory cache, pinned there until the
// requester releases it. The worker writes the image (after it is complete, cached and pinned) and
// the GUI thread reads it; the cancel flag goes the other way.
class CsgImageLoaderTask : public IztTaskIdentifier {
public:
    CsgImageLoaderTask(std::uint32_t key, const CztString& path) : m_nKey(key), m_strPath(path) {}

    // Every step is skipped once the task is cancelled; a failed read or load leaves no image.
    // Always true, so that the queue goes on.
    bool Run() override;
    // The last touch of the worker: the task is finished.
    void AfterRun(int) override { m_bFinished.store(true, std::memory_order_release); }

    void Cancel() { m_bCancel.store(true, std::memory_order_release); }
    bool IsCancelled() const { return m_bCancel.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_bFinished.load(std::memory_order_acquire); }
    // Null until the image is loaded, cached and pinned.
    CztImage* GetImage() const { return m_pImage.load(std::memory_order_acquire); }
    // The image's cache id; valid once GetImage is not null.
    int GetCacheId() const { return m_nCacheId; }
    std::uint32_t GetKey() const { return m_nKey; }
    const CztString& GetPath() const { return m_strPath; }

    // GUI side: whether the requester's pin was taken off already.
    bool m_bUnpinned = false;

private:
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<CztImage*> m_pImage{nullptr};
    int m_nCacheId = -1; // written before the image pointer is published
    const std::uint32_t m_nKey;
    const CztString m_strPath; // the task's own copy, read by the worker only
};

// The process-wide loader of shot images: one load at a time on its own workers, images pinned in
// the global cache until released, and the thumbnail textures the photo strip has made. Its maps
// are used on the GUI thread only. The application calls Shutdown before it and its GL contexts
// go; nothing is left for static destruction then.
class CsgImageLoader {
public:
    static CsgImageLoader& Instance();

    CsgImageLoader(const CsgImageLoader&) = delete;
    CsgImageLoader& operator=(const CsgImageLoader&) = delete;

    // Starts loading the key's image. False when its image is ready, its load is under way, or it
    // failed from the same path before (failures are remembered, not retried every frame).
    bool RequestImage(std::uint32_t key, const CztString& path);
    // The key's image is loaded and still cached. A task whose image the cache dropped is
    // forgotten, so the key can be requested again.
    bool IsImageReady(std::uint32_t key);
    // The image when IsImageReady, otherwise null.
    CztImage* GetLoadedImage(std::uint32_t key);
    // Takes the requester's pin off the image, once; the cache may drop it later.
    void ReleaseImage(std::uint32_t key);
    // Some stored task has not finished yet.
    bool HasPendingLoads();
    // The key's load ended without an image (an unreadable file).
    bool HasFailed(std::uint32_t key);
    // Cancels every task, waits for the workers and takes the pins off; the maps keep their entries.
    void CancelAllLoads();
    // CancelAllLoads, then deletes the tasks and empties both maps.
    void ClearMaps();
    // ClearMaps and stops the workers; the loader can be used again afterwards.
    void Shutdown();

    bool HasThumbnailTexture(std::uint32_t key) const { return m_thumbnails.count(key) != 0; }
    std::uint32_t GetThumbnailTexture(std::uint32_t key) const;
    void SetThumbnailTexture(std::uint32_t key, std::uint32_t textureName) {
        m_thumbnails[key] = textureName;
    }

private:
    CsgImageLoader() = default;
    ~CsgImageLoader();

    // The task's image while the cache holds it; forgets a finished task whose image was dropped.
    CztImage* CheckLoaded(std::uint32_t key);

    std::map<std::uint32_t, std::uint32_t> m_thumbnails;
    std::map<std::uint32_t, std::unique_ptr<CsgImageLoaderTask>> m_requests;
    CztWin32ThreadCreator m_threadCreator;
    std::unique_ptr<CztTaskManager> m_pTaskManager;
};
