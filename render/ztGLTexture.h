#pragma once

#include "image/ztImage.h"
#include "scenegraph/sgPhotoTextures.h"

#include <cstdint>
#include <map>
#include <memory>

// One photo texture being uploaded.
struct CztGLTextureEntry {
    bool compressed = false;
    std::int32_t key = 0;
    std::uint32_t textureName = 0;
    // Compressed: the byte size GL reports; in bands: the pixels uploaded so far.
    std::int32_t uploadedSize = 0;
    std::int32_t bandCount = 0;
    std::int32_t bandsLeft = 0;
    // The photo at the texture size as 8-bit BGR, kept until the last band is up.
    std::unique_ptr<CztImage> image;
};

// The process-wide uploader of photo textures: one photo at a time is resampled to its texture size
// and uploaded either at once (compressed) or in horizontal bands, one band per painted frame, so
// that the views stay responsive. Entries are keyed by the camera's image key. GUI thread only,
// with a GL context of the shared group current.
class CztGLTexture : public CsgPhotoTextures_Itf {
public:
    static CztGLTexture& Instance();

    CztGLTexture(const CztGLTexture&) = delete;
    CztGLTexture& operator=(const CztGLTexture&) = delete;

    // Starts the texture of the photo at width x height; null while another upload runs, when the
    // key is present, or for no photo or a size below 1.
    CztGLTextureEntry* Create(std::int32_t key, const CztImage* image, std::int32_t width,
                              std::int32_t height, bool compressed);
    // Create with the port's texture-compression preference.
    bool StartUpload(std::int32_t key, const CztImage* image, std::int32_t width,
                     std::int32_t height) override;
    bool HasEntry(std::int32_t key) const override { return m_entries.count(key) != 0; }
    // Uploads the next band of the first entry, in key order, that has bands left.
    void UploadNextSlice();
    // True, and ready for a new photo, when no entry has bands left.
    bool IsIdle() override;
    bool IsComplete(std::int32_t key) const override;
    std::uint32_t GetTextureName(std::int32_t key) const override;
    std::int32_t GetUploadedSize(std::int32_t key) const override;
    // Forgets the entry; its GL texture now belongs to whoever took its name.
    bool Remove(std::int32_t key) override;
    // Drops every entry and its pending photo copy.
    void Clear();

    // 1 band below width 512, doubling with each power of two up to 128, never more than the rows.
    static std::int32_t ComputeBandCount(std::int32_t width, std::int32_t height);
    // The rows of band index: the last band takes the remainder rows.
    static void GetBandRows(std::int32_t height, std::int32_t bandCount, std::int32_t index,
                            std::int32_t* firstRow, std::int32_t* rowCount);

private:
    CztGLTexture();

    bool m_bIdle = true;
    std::map<std::int32_t, std::unique_ptr<CztGLTextureEntry>> m_entries;
};
