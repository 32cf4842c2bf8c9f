#pragma once

#include <cstdint>

class CztImage;

// The renderer's uploader of photo textures as the cameras see it: one photo at a time is resampled
// and uploaded in bands between frames, keyed by the shot id. The renderer implements it and
// installs it; without one, cameras show their thumbnails only. GUI thread only.
class CsgPhotoTextures_Itf {
public:
    virtual ~CsgPhotoTextures_Itf() = default;

    // Starts the texture of the photo at width x height; false while another upload runs or the key
    // is present. The photo is copied: the caller may release it at once.
    virtual bool StartUpload(std::int32_t key, const CztImage* image, std::int32_t width,
                             std::int32_t height) = 0;
    // No upload has bands left.
    virtual bool IsIdle() = 0;
    virtual bool HasEntry(std::int32_t key) const = 0;
    virtual bool IsComplete(std::int32_t key) const = 0;
    virtual std::uint32_t GetTextureName(std::int32_t key) const = 0;
    virtual std::int32_t GetUploadedSize(std::int32_t key) const = 0;
    // Forgets the entry; its GL texture belongs to whoever took its name.
    virtual bool Remove(std::int32_t key) = 0;

    static CsgPhotoTextures_Itf* Installed();
    static void Install(CsgPhotoTextures_Itf* textures);
};
