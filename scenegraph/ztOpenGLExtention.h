#pragma once

#include <cstdint>
#include <functional>

// The OpenGL limits and extensions of the process, read once from the context current at the first
// call of Instance that finds one.
class CztOpenGLExtention {
public:
    // Used while no context has been probed: every GL 2.1 implementation offers these.
    static constexpr std::int32_t kDefaultMaxTextureSize = 1024;

    using Proc = void (*)();
    // Looks an entry point up by name; null when there is none.
    using ProcLookup = std::function<Proc(const char*)>;
    using ActiveTextureProc = void (*)(unsigned texture);
    using MultiTexCoord2fProc = void (*)(unsigned texture, float s, float t);

    // The process-wide record, never null. Without a current OpenGL context it makes no GL call and
    // hands out a record of the defaults above, caching nothing, so that a later call with a
    // context still probes it. Destroyed at exit without any GL call. GUI thread only.
    static const CztOpenGLExtention& Instance();

    // The flags and entry points for an extension string and an entry-point lookup, with the limits
    // left at their defaults. Instance passes the current context's; Mesa answers a lookup of any
    // name, so the flags can only be tested through this.
    static CztOpenGLExtention FromExtensions(const char* extensions, const ProcLookup& lookup);

    // True when name, which holds no space, is a whole word of the space-separated list.
    static bool IsExtensionListed(const char* extensions, const char* name);

    std::int32_t GetMaxTextureSize() const { return m_nMaxTextureSize; }
    std::int32_t GetMaxViewportWidth() const { return m_nMaxViewportWidth; }
    std::int32_t GetMaxViewportHeight() const { return m_nMaxViewportHeight; }
    std::int32_t GetMaxRenderbufferSize() const { return m_nMaxRenderbufferSize; }
    bool HasMultitexture() const { return m_bMultitexture; }
    bool HasVertexBuffers() const { return m_bVertexBuffers; }
    bool HasFramebufferObjects() const { return m_bFramebufferObjects; }
    bool HasPackedDepthStencil() const { return m_bPackedDepthStencil; }
    // "GL_ARB_texture_compression" is listed.
    bool HasTextureCompression() const { return m_bTextureCompression; }
    bool IsInitialised() const { return m_bInitialised; }
    // Null unless HasMultitexture.
    ActiveTextureProc GetActiveTexture() const { return m_pfnActiveTexture; }
    MultiTexCoord2fProc GetMultiTexCoord2f() const { return m_pfnMultiTexCoord2f; }

private:
    CztOpenGLExtention() = default;
    // Reads the limits and extensions of the current context.
    void Probe();

    std::int32_t m_nMaxTextureSize = kDefaultMaxTextureSize;
    std::int32_t m_nMaxViewportWidth = kDefaultMaxTextureSize;
    std::int32_t m_nMaxViewportHeight = kDefaultMaxTextureSize;
    std::int32_t m_nMaxRenderbufferSize = 0;
    bool m_bMultitexture = false;
    bool m_bVertexBuffers = false;
    bool m_bFramebufferObjects = false;
    bool m_bPackedDepthStencil = false;
    bool m_bTextureCompression = false;
    bool m_bInitialised = false;
    ActiveTextureProc m_pfnActiveTexture = nullptr;
    MultiTexCoord2fProc m_pfnMultiTexCoord2f = nullptr;
};
