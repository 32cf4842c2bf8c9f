#pragma once

#include "foundation/ztTextureCache.h"
#include "scenegraph/oglPort.h"

#include <QFont>

#include <cstdint>

class CztImage;

// The GL port over a Qt OpenGL context. Every port of the process shares one table of textures keyed
// by texture name, so all views must share one context group (Qt::AA_ShareOpenGLContexts). The views
// derive from it and supply MakeCurrent, GetContext and the text operations. GUI thread only, with
// the port's context current.
class CztQglPort : public CoglPort {
public:
    CztQglPort();
    ~CztQglPort() override;

    bool IsCurrent() override;
    bool IsValid() override;
    void SetColorF(double red, double green, double blue) override;
    void SetColor(const CsgColor3& colour) override;
    bool IsTexture(std::uint32_t textureName) override;
    std::uint32_t CreateTextureFromFile(const CztString& file, std::uint32_t textureName,
                                        std::uint8_t callerFlag, std::int32_t sizeLimit) override;
    // Builds the texture first when it has none yet or when the size limit changed; false for a
    // name the table does not know (without any GL call) or when the texture cannot be built.
    bool BindTexture(std::uint32_t textureName, std::int32_t sizeLimit, std::int32_t environmentMode,
                     std::int32_t wrap, std::int32_t filter) override;
    double GetFontSize() override;
    CztTextureRecord* FindTexture(std::uint32_t textureName) override;
    bool ReleaseTexture(std::uint32_t textureName) override;
    // A rebuild reads the image again: release the texture before the image goes.
    std::uint32_t CreateTextureFromImage(CztImage* image, std::uint32_t textureName, std::uint8_t callerFlag,
                                         std::int32_t sizeLimit) override;
    bool BindTextureFull(std::uint32_t textureName, std::int32_t environmentMode, std::int32_t wrap,
                         std::int32_t filter) override;
    void RegisterTexture(std::uint32_t textureName, CztImage* image, std::int32_t byteCount,
                         std::uint8_t callerFlag) override;
    // Powers of two per axis, each the nearer larger or smaller one, within GL_MAX_TEXTURE_SIZE and
    // the size limit (0: none).
    void ComputeTextureSize(std::int32_t width, std::int32_t height, std::int32_t sizeLimit,
                            std::int32_t* textureWidth, std::int32_t* textureHeight) override;
    // The same for a given GL_MAX_TEXTURE_SIZE; appliedLimit (may be null) gets the size limit when it
    // clamped the size, else 0, and fullSize the larger power-of-two side before the limit.
    static void ComputeTextureSize(std::int32_t width, std::int32_t height, std::int32_t sizeLimit,
                                   std::int32_t maxTextureSize, std::int32_t* textureWidth,
                                   std::int32_t* textureHeight, std::int32_t* appliedLimit = nullptr,
                                   std::int32_t* fullSize = nullptr);

    // The GL pixel format and component type of an image's channels and bits; false for those that
    // cannot become a texture.
    static bool GetTextureFormat(int channels, int bitsPerChannel, std::uint32_t* format,
                                 std::uint32_t* type);

    // Bytes of the textures this port created or registered and has not released.
    std::int64_t GetTextureBytes() const { return m_nTextureBytes; }
    QFont& GetFont() { return m_font; }
    bool IsClampToEdge() const { return m_bClampToEdge; }
    // When set, a GL_CLAMP wrap asked of BindTexture becomes GL_CLAMP_TO_EDGE.
    void SetClampToEdge(bool clamp) { m_bClampToEdge = clamp; }

    // Compressed upload when the driver offers it; from the preference "TextureCompression".
    static bool IsTextureCompression();
    static void SetTextureCompression(bool compress);

private:
    // Builds the GL texture of the record from the image at the size limit.
    bool CreateTexture(CztTextureRecord& record, const CztImage& image, std::int32_t sizeLimit);
    std::uint32_t EnterTexture(CztImage* image, const CztString* file, std::uint32_t textureName,
                               std::uint8_t callerFlag, std::int32_t sizeLimit);

    std::int64_t m_nTextureBytes = 0;
    QFont m_font;
    bool m_bClampToEdge = false;
};

// Sets GL_UNPACK_ALIGNMENT and GL_UNPACK_ROW_LENGTH for the rows of an image; false when its bytes
// per line cannot be told to GL.
bool ZtSetUnpackLayout(const CztImage& image, int bytesPerPixel);
