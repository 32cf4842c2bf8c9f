/*
 * Uploads photos as GL textures without holding up painting for long. Create resamples a photo and
 * stores it as an entry: a compressed one goes to GL whole, any other gets empty storage that
 * UploadNextSlice fills band by band, one call per band. m_bIdle is the gate between them: Create
 * closes it, and a later photo is refused until IsIdle has found no bands left or Clear has
 * dropped everything. Callers therefore have to ask IsIdle between photos, even after a compressed
 * upload that finished at once.
 */
#include "render/ztGLTexture.h"

#include "render/ztQglPort.h"

#include "render/ztQglPort.h"
#include "scenegraph/ztOpenGLExtention.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>

CztGLTexture::CztGLTexture() { CztOpenGLExtention::Instance(); }

bool CztGLTexture::StartUpload(std::int32_t key, const CztImage* image, std::int32_t width,
                               std::int32_t height) {
    return Create(key, image, width, height, CztQglPort::IsTextureCompression()) != nullptr;
}

CztGLTexture& CztGLTexture::Instance() {
    static CztGLTexture uploader;
    return uploader;
}

std::int32_t CztGLTexture::ComputeBandCount(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) {
        return 0;
    }
    // The exponent of the largest power of two within the width, less 8, becomes k: width 4096
    // gives 12 - 8 = 4 and so 16 bands, while 1500 counts as 1024 and gives 4 bands.
    const int log2Width = std::bit_width(static_cast<std::uint32_t>(width)) - 1;
    // Widths from 2^16 would give 256 bands and, as a shift of eight, none at all: held at 128.
    const int k = std::clamp(log2Width - 8, 0, 7);
    return std::min<std::int32_t>(std::int32_t{1} << k, height);
}

void CztGLTexture::GetBandRows(std::int32_t height, std::int32_t bandCount, std::int32_t index,
                               std::int32_t* firstRow, std::int32_t* rowCount) {
    // Integer division drops the remainder: 1000 rows in 16 bands make 62 rows each, and the last
    // band starts at row 930 and takes 70.
    const std::int32_t bandHeight = bandCount > 0 ? height / bandCount : 0;
    *firstRow = index * bandHeight;
    *rowCount = index + 1 == bandCount ? height - *firstRow : bandHeight;
}

CztGLTextureEntry* CztGLTexture::Create(std::int32_t key, const CztImage* image, std::int32_t width,
                                        std::int32_t height, bool compressed) {
    if (!m_bIdle || m_entries.count(key) || !image || width < 1 || height < 1) {
        return nullptr;
    }
    std::unique_ptr<CztImage> resampled(image->ResampleQuick(width, height));
    if (!resampled || !resampled->GetPixelBuffer()) {
        return nullptr;
    }
    // Both upload paths hand GL three unsigned bytes per pixel in BGR order, so any other pixel
    // type is converted first.
    if (resampled->GetTypeCode() != kZtColor8) {
        resampled = std::make_unique<CztImageT<CztColor>>(*resampled);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) {
        return nullptr;
    }
    // Closed only after the checks above, so a refused or failed photo leaves the uploader open.
    m_bIdle = false;
    auto entry = std::make_unique<CztGLTextureEntry>();
    entry->compressed = compressed;
    entry->key = key;
    entry->textureName = name;
    entry->image = std::move(resampled);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL's default minifying filter reads mipmaps; with level 0 alone the texture would then be
    // incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (compressed) {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        ZtSetUnpackLayout(*entry->image, 3);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_ARB, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE,
                     entry->image->GetPixelBuffer());
        glPopClientAttrib();
        GLint isCompressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &isCompressed);
        if (isCompressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            entry->uploadedSize = size;
        }
        // GL has copied the pixels by now, and bandsLeft is still 0, so the entry counts as
        // complete.
        entry->image.reset();
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE, nullptr);
        entry->bandCount = entry->bandsLeft = ComputeBandCount(width, height);
    }
    CztGLTextureEntry* created = entry.get();
    m_entries[key] = std::move(entry);
    return created;
}

void CztGLTexture::UploadNextSlice() {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [](const auto& item) { return item.second->bandsLeft > 0; });
    if (found == m_entries.end()) {
        return;
    }
    CztGLTextureEntry& entry = *found->second;
    const CztImage& image = *entry.image;
    std::int32_t first = 0;
    std::int32_t rows = 0;
    // bandsLeft counts down, so the index counts up: with 16 bands and 16 left it is 0, with 1
    // left it is 15.
    GetBandRows(image.GetHeight(), entry.bandCount, entry.bandCount - entry.bandsLeft, &first, &rows);
    glBindTexture(GL_TEXTURE_2D, entry.textureName);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    ZtSetUnpackLayout(image, 3);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, image.GetWidth(), rows, GL_BGR, GL_UNSIGNED_BYTE,
                    image.GetPixelBuffer() + static_cast<std::ptrdiff_t>(first) * image.GetBytesPerLine());
    glPopClientAttrib();
    entry.uploadedSize += rows * image.GetWidth();
    if (--entry.bandsLeft == 0) {
        entry.image.reset();
    }
}

bool CztGLTexture::IsIdle() {
    m_bIdle = std::none_of(m_entries.begin(), m_entries.end(),
                           [](const auto& item) { return item.second->bandsLeft > 0; });
    return m_bIdle;
}

// False means either an unknown key or bands still waiting; HasEntry tells the two apart.
bool CztGLTexture::IsComplete(std::int32_t key) const {
    const auto found = m_entries.find(key);
    return found != m_entries.end() && found->second->bandsLeft == 0;
}

std::uint32_t CztGLTexture::GetTextureName(std::int32_t key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? 0 : found->second->textureName;
}

std::int32_t CztGLTexture::GetUploadedSize(std::int32_t key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? 0 : found->second->uploadedSize;
}

// Erasing also frees a photo copy still waiting for its bands, but m_bIdle stays as it is until
// IsIdle looks again.
bool CztGLTexture::Remove(std::int32_t key) { return m_entries.erase(key) > 0; }

void CztGLTexture::Clear() {
    m_entries.clear();
    m_bIdle = true;
}
