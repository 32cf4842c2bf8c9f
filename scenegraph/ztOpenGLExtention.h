#pragma once

#include <cstdint>

// The OpenGL limits of the process, read once from the context current at the first call of Instance
// that finds one. The renderer adds its extension flags.
class CztOpenGLExtention {
public:
    // Used while no context has been probed: every GL 2.1 implementation offers these.
    static constexpr std::int32_t kDefaultMaxTextureSize = 1024;

    // The process-wide record, never null. Without a current OpenGL context it makes no GL call and
    // hands out a record of the defaults above, caching nothing, so that a later call with a
    // context still probes it. Destroyed at exit without any GL call. GUI thread only.
    static const CztOpenGLExtention& Instance();

    std::int32_t GetMaxTextureSize() const { return m_nMaxTextureSize; }
    std::int32_t GetMaxViewportWidth() const { return m_nMaxViewportWidth; }
    std::int32_t GetMaxViewportHeight() const { return m_nMaxViewportHeight; }
    bool IsInitialised() const { return m_bInitialised; }

private:
    CztOpenGLExtention() = default;
    // Reads the limits of the current context.
    void Probe();

    std::int32_t m_nMaxTextureSize = kDefaultMaxTextureSize;
    std::int32_t m_nMaxViewportWidth = kDefaultMaxTextureSize;
    std::int32_t m_nMaxViewportHeight = kDefaultMaxTextureSize;
    bool m_bInitialised = false;
};
