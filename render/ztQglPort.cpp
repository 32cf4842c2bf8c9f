/*
 * Keeps a process-wide table of texture records and turns images and image files into GL textures
 * on demand. EnterTexture adds a record and builds an image's texture at once, while a file is
 * just noted; BindTexture builds or rebuilds what is missing or has another size limit, then sets
 * the GL state for drawing. Creations and registrations add a user to a record, and ReleaseTexture
 * drops record and texture with the last one. The table key is the name callers hold, which can
 * differ from the GL name in the record after a rebuild.
 */
#include "render/ztQglPort.h"

#include "render/ztGLTexture.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "scenegraph/sgColor3.h"
#include "scenegraph/ztOpenGLExtention.h"

#include <QOpenGLContext>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using TextureTable = std::map<std::uint32_t, std::unique_ptr<CztTextureRecord>>;

TextureTable& Table() {
    static TextureTable table;
    return table;
}

bool& CompressionSwitch() {
    static bool compress = false;
    return compress;
}

// The smallest power of two not below the value: 1000 gives 1024, 1024 stays, and zero or a
// negative value gives 1. Growth stops at 2^30, the largest power that fits the 32-bit result.
std::int32_t NextPowerOfTwo(std::int64_t value) {
    std::int64_t power = 1;
    while (power < value && power < (std::int64_t{1} << 30)) {
        power <<= 1;
    }
    return static_cast<std::int32_t>(power);
}

} // namespace

// GL derives the row stride from the alignment or the row length, so the image's own stride has to
// be expressed by one of them. A row of 101 BGR pixels is 303 bytes: a stride of 304 matches
// alignment 2, while 312 matches no alignment but is a row length of 104 pixels. Callers wrap this
// in glPushClientAttrib and glPopClientAttrib, as the settings would otherwise carry over to later
// uploads.
bool ZtSetUnpackLayout(const CztImage& image, int bytesPerPixel) {
    const int bytesPerLine = image.GetBytesPerLine();
    const int tight = image.GetWidth() * bytesPerPixel;
    for (int alignment : {1, 2, 4, 8}) {
        if ((tight + alignment - 1) / alignment * alignment == bytesPerLine) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            return true;
        }
    }
    if (bytesPerPixel > 0 && bytesPerLine % bytesPerPixel == 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, bytesPerLine / bytesPerPixel);
        return true;
    }
    return false;
}

CztQglPort::CztQglPort() : m_font(QStringLiteral("Times"), 12, QFont::Bold) {
    m_font.setStyleStrategy(QFont::PreferOutline);
    // The cameras of the scene graph reach the photo uploader only through its interface.
    CsgPhotoTextures_Itf::Install(&CztGLTexture::Instance());
}

CztQglPort::~CztQglPort() = default;

bool CztQglPort::IsTextureCompression() { return CompressionSwitch(); }

void CztQglPort::SetTextureCompression(bool compress) { CompressionSwitch() = compress; }

bool CztQglPort::IsCurrent() {
    QOpenGLContext* context = GetContext();
    return context && context == QOpenGLContext::currentContext();
}

bool CztQglPort::IsValid() {
    QOpenGLContext* context = GetContext();
    return context && context->isValid();
}

void CztQglPort::SetColorF(double red, double green, double blue) { glColor3d(red, green, blue); }

void CztQglPort::SetColor(const CsgColor3& colour) { glColor3ub(colour.red, colour.green, colour.blue); }

bool CztQglPort::IsTexture(std::uint32_t textureName) { return textureName != 0 && glIsTexture(textureName); }

double CztQglPort::GetFontSize() {
    if (m_font.pixelSize() != -1) {
        return m_font.pixelSize();
    }
    if (m_font.pointSize() != -1) {
        return m_font.pointSize();
    }
    if (m_font.pointSizeF() > 0.0) {
        return m_font.pointSizeF();
    }
    return -1.0;
}

// The pointer stays good until the record is erased by ReleaseTexture or replaced by EnterTexture;
// adding other textures does not move it.
CztTextureRecord* CztQglPort::FindTexture(std::uint32_t textureName) {
    const auto found = Table().find(textureName);
    return found == Table().end() ? nullptr : found->second.get();
}

void CztQglPort::ComputeTextureSize(std::int32_t width, std::int32_t height, std::int32_t sizeLimit,
                                    std::int32_t* textureWidth, std::int32_t* textureHeight) {
    ComputeTextureSize(width, height, sizeLimit, CztOpenGLExtention::Instance().GetMaxTextureSize(),
                       textureWidth, textureHeight);
}

void CztQglPort::ComputeTextureSize(std::int32_t width, std::int32_t height, std::int32_t sizeLimit,
                                    std::int32_t maxTextureSize, std::int32_t* textureWidth,
                                    std::int32_t* textureHeight, std::int32_t* appliedLimit,
                                    std::int32_t* fullSize) {
    const std::int32_t maximum = std::max(maxTextureSize, 1);
    std::int32_t w = std::min(NextPowerOfTwo(width), maximum);
    std::int32_t h = std::min(NextPowerOfTwo(height), maximum);
    if (fullSize) {
        *fullSize = std::max(w, h);
    }
    std::int32_t applied = 0;
    // A limit that is not below the larger side changes nothing and is reported as 0, the value
    // BindTexture compares with for a texture at full size.
    if (sizeLimit > 0 && sizeLimit < std::max(w, h)) {
        w = std::min(w, sizeLimit);
        h = std::min(h, sizeLimit);
        applied = sizeLimit;
    }
    if (appliedLimit) {
        *appliedLimit = applied;
    }
    // Clamping to the limited sides keeps a cut side from swamping the other. An image of 4000 x
    // 70 at limit 512 has sides 512 and 128 and target 582, so 512 x 64 wins with a difference of
    // 6; the raw sum of 4070 would pick 512 x 128.
    const std::int64_t target = std::int64_t{std::clamp(width, 0, w)} + std::clamp(height, 0, h);
    struct Candidate {
        std::int32_t w, h;
    };
    const Candidate candidates[4] = {
        {w, h}, {std::max(w / 2, 1), std::max(h / 2, 1)}, {w, std::max(h / 2, 1)}, {std::max(w / 2, 1), h}};
    Candidate best = candidates[0];
    std::int64_t bestDifference = -1;
    // For 1200 x 900 with no limit in the way the sides are 2048 and 1024 and the target is 2100;
    // the sums 3072, 1536, 2560 and 2048 make 1024 x 1024 the nearest. An equal difference keeps
    // the earlier candidate.
    for (const Candidate& c : candidates) {
        const std::int64_t difference = std::abs(std::int64_t{c.w} + c.h - target);
        if (bestDifference < 0 || difference < bestDifference) {
            best = c;
            bestDifference = difference;
        }
    }
    *textureWidth = best.w;
    *textureHeight = best.h;
}

bool CztQglPort::GetTextureFormat(int channels, int bitsPerChannel, std::uint32_t* format,
                                  std::uint32_t* type) {
    switch (channels) {
    case 1:
        *format = GL_LUMINANCE;
        break;
    case 3:
        *format = GL_BGR;
        break;
    case 4:
        *format = GL_BGRA;
        break;
    default:
        return false;
    }
    switch (bitsPerChannel) {
    case 8:
        *type = GL_UNSIGNED_BYTE;
        break;
    case 16:
        *type = GL_UNSIGNED_SHORT;
        break;
    case 32:
        *type = GL_FLOAT;
        break;
    default:
        return false;
    }
    return true;
}

bool CztQglPort::CreateTexture(CztTextureRecord& record, const CztImage& image, std::int32_t sizeLimit) {
    GLenum format = 0;
    GLenum type = 0;
    if (!GetTextureFormat(image.GetChannelCount(), image.GetBitsPerChannel(), &format, &type)) {
        return false;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    ComputeTextureSize(image.GetWidth(), image.GetHeight(), sizeLimit,
                       CztOpenGLExtention::Instance().GetMaxTextureSize(), &width, &height, &record.sizeLimit,
                       &record.fullSize);
    // The resampled pixels are uploaded with the format, channel count and depth of the source
    // image, so this relies on ResampleQuick keeping the pixel type.
    std::unique_ptr<CztImage> resampled(image.ResampleQuick(width, height));
    if (!resampled || !resampled->GetPixelBuffer()) {
        return false;
    }
    if (record.textureName == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) {
            return false;
        }
        record.textureName = name;
    }
    glBindTexture(GL_TEXTURE_2D, record.textureName);
    // A new GL texture starts from GL's defaults, so every mode is applied again at the bind.
    record.wrapMode = record.filter = record.environmentMode = -1;
    const int channels = image.GetChannelCount();
    record.byteCount = width * height * channels;
    m_nTextureBytes += record.byteCount;

    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    ZtSetUnpackLayout(*resampled, channels * image.GetBitsPerChannel() / 8);
    const void* pixels = resampled->GetPixelBuffer();
    if (type == GL_FLOAT) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, width, height, 0, format, type, pixels);
    } else if (IsTextureCompression() && CztOpenGLExtention::Instance().HasTextureCompression()) {
        const GLenum internal = format == GL_BGRA  ? GL_COMPRESSED_RGBA_ARB
                                : format == GL_BGR ? GL_COMPRESSED_RGB_ARB
                                                   : GL_COMPRESSED_LUMINANCE_ARB;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width, height, 0, format, type, pixels);
        GLint compressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        // The compressed formats are a request that the driver may decline. When it complied, its
        // size replaces the estimate in the total: 1024 x 1024 BGR counts 3145728 at first, and a
        // reported 524288 takes 2621440 off again.
        if (compressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            m_nTextureBytes += size - record.byteCount;
            record.byteCount = size;
        }
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, channels, width, height, 0, format, type, pixels);
    }
    glPopClientAttrib();
    glFinish();
    record.sScale = 1.0;
    record.tScale = 1.0;
    return true;
}

std::uint32_t CztQglPort::EnterTexture(CztImage* image, const CztString* file, std::uint32_t textureName,
                                       std::uint8_t callerFlag, std::int32_t sizeLimit) {
    // Remembers whether the name was made here: on failure that one is deleted, while a name
    // passed in stays the caller's.
    bool generated = false;
    if (textureName == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) {
            return 0;
        }
        textureName = name;
        generated = true;
    }
    auto record = std::make_unique<CztTextureRecord>();
    record->textureName = textureName;
    // A file takes precedence over an image and is not opened here; BindTexture loads it when it
    // finds no texture under the name.
    if (file && !file->IsEmpty()) {
        record->file = *file;
    } else {
        record->image = image;
        if (!image || !CreateTexture(*record, *image, sizeLimit)) {
            if (generated) {
                const GLuint name = textureName;
                glDeleteTextures(1, &name);
            }
            return 0;
        }
    }
    record->callerFlag = callerFlag != 0;
    std::unique_ptr<CztTextureRecord>& slot = Table()[textureName];
    if (slot) {
        // The new record replaces the old one's contents but keeps its users, so that each creation
        // is matched by one release; the old texture's bytes are no longer counted.
        record->refCount = slot->refCount;
        m_nTextureBytes -= slot->byteCount;
    }
    slot = std::move(record);
    ++slot->refCount;
    return textureName;
}

std::uint32_t CztQglPort::CreateTextureFromImage(CztImage* image, std::uint32_t textureName,
                                                 std::uint8_t callerFlag, std::int32_t sizeLimit) {
    return EnterTexture(image, nullptr, textureName, callerFlag, sizeLimit);
}

std::uint32_t CztQglPort::CreateTextureFromFile(const CztString& file, std::uint32_t textureName,
                                                std::uint8_t callerFlag, std::int32_t sizeLimit) {
    return EnterTexture(nullptr, &file, textureName, callerFlag, sizeLimit);
}

void CztQglPort::RegisterTexture(std::uint32_t textureName, CztImage* image, std::int32_t byteCount,
                                 std::uint8_t callerFlag) {
    std::unique_ptr<CztTextureRecord>& slot = Table()[textureName];
    if (!slot) {
        slot = std::make_unique<CztTextureRecord>();
    }
    slot->textureName = textureName;
    slot->image = image;
    slot->byteCount = byteCount;
    slot->sScale = 1.0;
    slot->tScale = 1.0;
    slot->callerFlag = callerFlag != 0;
    ++slot->refCount;
    m_nTextureBytes += byteCount;
}

bool CztQglPort::BindTexture(std::uint32_t textureName, std::int32_t sizeLimit, std::int32_t environmentMode,
                             std::int32_t wrap, std::int32_t filter) {
    if (wrap == GL_CLAMP && m_bClampToEdge) {
        wrap = GL_CLAMP_TO_EDGE;
    }
    CztTextureRecord* record = FindTexture(textureName);
    if (!record) {
        return false;
    }
    // Without an image or a file there is nothing to build from, so a size limit is ignored and
    // the texture is bound as it stands.
    const bool rebuildable = !record->file.IsEmpty() || record->image;
    std::int32_t limit = 0;
    if (sizeLimit > 0 && rebuildable) {
        // Brought to the form that CreateTexture records, so that equal requests do not rebuild:
        // with a full size of 2048, a limit of 300 becomes 512, and anything above 1024 becomes 0.
        limit = NextPowerOfTwo(sizeLimit);
        if (record->fullSize > 0 && limit >= record->fullSize) {
            limit = 0;
        }
    }
    bool hasTexture = record->textureName != 0 && glIsTexture(record->textureName);
    if (hasTexture && rebuildable && limit != record->sizeLimit) {
        const GLuint name = record->textureName;
        glDeleteTextures(1, &name);
        // A zero name makes CreateTexture generate a fresh one; the table key stays the old name,
        // so GL calls go through record->textureName.
        if (!glIsTexture(name)) {
            record->textureName = 0;
        }
        m_nTextureBytes -= record->byteCount;
        // CreateTexture adds the new size; with 0 here, a failed rebuild followed by a release
        // does not subtract the old bytes twice.
        record->byteCount = 0;
        hasTexture = false;
    }
    if (!hasTexture) {
        if (record->image) {
            if (!CreateTexture(*record, *record->image, limit)) {
                return false;
            }
        } else if (!record->file.IsEmpty()) {
            ImageLoaderRegistry loaders;
            std::unique_ptr<CztImage> loaded(loaders.loadImageByProbing(record->file));
            if (!loaded || !CreateTexture(*record, *loaded, limit)) {
                return false;
            }
        } else {
            return false;
        }
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, record->textureName);
    // The environment mode belongs to the texture unit, not to the texture, and is set on each
    // bind; wrap and filter are stored in the texture and need sending only when they change.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environmentMode);
    record->environmentMode = environmentMode;
    if (wrap != record->wrapMode) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        record->wrapMode = wrap;
    }
    if (filter != record->filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        record->filter = filter;
    }
    // Leaves GL_MODELVIEW as the matrix mode whatever it was before, which callers working on
    // another matrix have to allow for.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScaled(record->sScale, record->tScale, 1.0);
    glMatrixMode(GL_MODELVIEW);
    return true;
}

bool CztQglPort::BindTextureFull(std::uint32_t textureName, std::int32_t environmentMode, std::int32_t wrap,
                                 std::int32_t filter) {
    return BindTexture(textureName, 0, environmentMode, wrap, filter);
}

bool CztQglPort::ReleaseTexture(std::uint32_t textureName) {
    MakeCurrent();
    TextureTable& table = Table();
    const auto found = table.find(textureName);
    if (found == table.end()) {
        // CztGLTexture generates its textures without adding a record, so a name the table lacks
        // can still be a texture to delete.
        if (textureName != 0 && glIsTexture(textureName)) {
            const GLuint name = textureName;
            glDeleteTextures(1, &name);
            return true;
        }
        return false;
    }
    CztTextureRecord& record = *found->second;
    // Counts down on each release: with 2 users it drops to 1 and returns, with 1 it goes on to
    // delete the texture and the record.
    if (record.refCount-- > 1) {
        return true;
    }
    if (record.textureName != 0 && glIsTexture(record.textureName)) {
        const GLuint name = record.textureName;
        glDeleteTextures(1, &name);
    }
    m_nTextureBytes -= record.byteCount;
    table.erase(found);
    return true;
}
