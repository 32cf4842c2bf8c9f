#pragma once

#include "foundation/ztString.h"
#include "foundation/ztTextureCache.h"

#include <cstdint>

struct CsgColor3;
class CztImage;
class QOpenGLContext;

// The GL port of a view: makes the view's context current, sets colours, draws text and manages the
// textures of the context. The renderer's port and the views implement it; the scene graph reaches it
// through the draw context. Operations a port does not support do nothing and answer 0 or false.
class CoglPort : public CztTexturePort_Itf {
public:
    virtual void MakeCurrent() = 0;
    virtual bool IsCurrent() { return false; }
    virtual bool IsValid() { return false; }
    // Text at window (x, y) or at a world point, drawn by the view.
    virtual void DrawText2D(const double /*position*/[2], const CztString& /*text*/) {}
    virtual void DrawText3D(const double /*point*/[3], const CztString& /*text*/) {}
    virtual void DrawText2D(double /*x*/, double /*y*/, const CztString& /*text*/) {}
    virtual void DrawText3D(double /*x*/, double /*y*/, double /*z*/, const CztString& /*text*/) {}
    // glColor3 of red, green, blue in 0 .. 1.
    virtual void SetColorF(double /*red*/, double /*green*/, double /*blue*/) {}
    // glColor3ub of red, green, blue.
    virtual void SetColor(const CsgColor3& /*colour*/) {}
    bool IsTexture(std::uint32_t /*textureName*/) override { return false; }
    // The texture name, 0 on failure. A file-named texture is read at its first bind.
    virtual std::uint32_t CreateTextureFromFile(const CztString& /*file*/, std::uint32_t /*textureName*/,
                                                std::uint8_t /*callerFlag*/, std::int32_t /*sizeLimit*/) {
        return 0;
    }
    virtual bool BindTexture(std::uint32_t /*textureName*/, std::int32_t /*sizeLimit*/,
                             std::int32_t /*environmentMode*/, std::int32_t /*wrap*/,
                             std::int32_t /*filter*/) {
        return false;
    }
    // Pixel size of the text font; its point size when that is unset; -1 when neither is known.
    virtual double GetFontSize() { return 0.0; }
    virtual CztTextureRecord* FindTexture(std::uint32_t /*textureName*/) { return nullptr; }
    bool ReleaseTexture(std::uint32_t /*textureName*/) override { return false; }
    // The image stays the caller's and must outlive the texture's record.
    virtual std::uint32_t CreateTextureFromImage(CztImage* /*image*/, std::uint32_t /*textureName*/,
                                                 std::uint8_t /*callerFlag*/, std::int32_t /*sizeLimit*/) {
        return 0;
    }
    virtual void Hook() {}
    virtual bool BindTextureFull(std::uint32_t /*textureName*/, std::int32_t /*environmentMode*/,
                                 std::int32_t /*wrap*/, std::int32_t /*filter*/) {
        return false;
    }
    // Enters a texture that already exists in GL.
    virtual void RegisterTexture(std::uint32_t textureName, CztImage* image, std::int32_t byteCount,
                                 std::uint8_t callerFlag) = 0;
    // The power-of-two texture size for an image, see the port.
    virtual void ComputeTextureSize(std::int32_t width, std::int32_t height, std::int32_t sizeLimit,
                                    std::int32_t* textureWidth, std::int32_t* textureHeight) = 0;
    virtual QOpenGLContext* GetContext() = 0;
};
