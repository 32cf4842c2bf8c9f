#include "scenegraph/sgImageLoader.h"

#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"

#include <memory>

bool CsgImageLoaderTask::Run() {
    // Exceptions must not leave a worker thread: a load that throws counts as failed.
    try {
        if (IsCancelled()) {
            return true;
        }
        const CztString path = m_strPath;
        ImageLoaderRegistry registry;
        // PNG, TGA, BMP and other formats tell their size only by decoding: for them room is made
        // once the picture is loaded, instead of failing a photo that loads fine.
        int bytes = 0;
        const bool sized = registry.GetImageByteSize(path, &bytes);
        if (IsCancelled()) {
            return true;
        }
        CztCacheManager& cache = CztCacheManager::Instance();
        if (sized) {
            cache.MakeRoom(static_cast<double>(bytes));
            if (IsCancelled()) {
                return true;
            }
        }
        std::unique_ptr<CztImage> image(registry.loadImageByProbing(path));
        if (!image || IsCancelled()) {
            return true;
        }
        if (!sized) {
            cache.MakeRoom(static_cast<double>(image->GetBytesPerLine()) * image->GetHeight());
        }
        // Cached and pinned in one step, so that no other thread's trim can drop it in between.
        m_nCacheId = cache.InsertAndLock(image.get());
        m_pImage.store(image.release(), std::memory_order_release);
    } catch (...) {
    }
    return true;
}

CsgImageLoader& CsgImageLoader::Instance() {
    static CsgImageLoader loader;
    return loader;
}

CsgImageLoader::~CsgImageLoader() {
    // Normally Shutdown left nothing. Otherwise stop the workers without touching the cache, which
    // may be gone already at exit.
    m_pTaskManager.reset();
    m_requests.clear();
}

bool CsgImageLoader::RequestImage(std::uint32_t key, const CztString& path) {
    if (IsImageReady(key)) {
        return false;
    }
    const auto it = m_requests.find(key);
    if (it != m_requests.end()) {
        CsgImageLoaderTask& task = *it->second;
        if (!task.IsFinished()) {
            return false;
        }
        if (task.GetImage() == nullptr && !task.IsCancelled() && task.GetPath() == path) {
            return false;
        }
        m_requests.erase(it);
    }
    auto task = std::make_unique<CsgImageLoaderTask>(key, path);
    CsgImageLoaderTask* queued = task.get();
    m_requests[key] = std::move(task);
    if (!m_pTaskManager) {
        m_pTaskManager = std::make_unique<CztTaskManager>(&m_threadCreator);
    }
    m_pTaskManager->AddTask(queued);
    m_pTaskManager->Start(nullptr, -1, false);
    return true;
}

CztImage* CsgImageLoader::CheckLoaded(std::uint32_t key) {
    const auto it = m_requests.find(key);
    if (it == m_requests.end()) {
        return nullptr;
    }
    CsgImageLoaderTask& task = *it->second;
    CztImage* image = task.GetImage();
    if (image == nullptr) {
        return nullptr;
    }
    // Cache ids are never reused, so the id tells whether this very image is still cached.
    if (CztCacheManager::Instance().Get(task.GetCacheId()) == image) {
        return image;
    }
    if (task.IsFinished()) {
        m_requests.erase(it);
    }
    return nullptr;
}

bool CsgImageLoader::IsImageReady(std::uint32_t key) { return CheckLoaded(key) != nullptr; }

CztImage* CsgImageLoader::GetLoadedImage(std::uint32_t key) { return CheckLoaded(key); }

void CsgImageLoader::ReleaseImage(std::uint32_t key) {
    const auto it = m_requests.find(key);
    if (it == m_requests.end()) {
        return;
    }
    CsgImageLoaderTask& task = *it->second;
    if (task.GetImage() != nullptr && !task.m_bUnpinned) {
        task.m_bUnpinned = true;
        CztCacheManager::Instance().UnlockId(task.GetCacheId());
    }
}

bool CsgImageLoader::HasPendingLoads() {
    for (const auto& [key, task] : m_requests) {
        if (!task->IsFinished()) {
            return true;
        }
    }
    return false;
}

bool CsgImageLoader::HasFailed(std::uint32_t key) {
    const auto it = m_requests.find(key);
    return it != m_requests.end() && it->second->IsFinished() && it->second->GetImage() == nullptr &&
           !it->second->IsCancelled();
}

void CsgImageLoader::CancelAllLoads() {
    for (const auto& [key, task] : m_requests) {
        task->Cancel();
    }
    if (m_pTaskManager) {
        m_pTaskManager->Wait();
    }
    for (const auto& [key, task] : m_requests) {
        if (task->GetImage() != nullptr && !task->m_bUnpinned) {
            task->m_bUnpinned = true;
            CztCacheManager::Instance().UnlockId(task->GetCacheId());
        }
    }
}

void CsgImageLoader::ClearMaps() {
    // The tasks go only after the workers are done with them.
    CancelAllLoads();
    m_requests.clear();
    m_thumbnails.clear();
}

void CsgImageLoader::Shutdown() {
    ClearMaps();
    m_pTaskManager.reset();
}

std::uint32_t CsgImageLoader::GetThumbnailTexture(std::uint32_t key) const {
    const auto it = m_thumbnails.find(key);
    return it == m_thumbnails.end() ? 0 : it->second;
}
