/*
 * Finds out what the current OpenGL context offers and keeps the answer for the process. Instance
 * probes on its first call with a context; Probe passes the extension string and an entry-point
 * lookup to FromExtensions, then adds the numeric limits. Later contexts are not probed, so
 * callers see the limits of the first one.
 */
#include "scenegraph/ztOpenGLExtention.h"

#include <QOpenGLContext>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <initializer_list>
#include <memory>

bool CztOpenGLExtention::IsExtensionListed(const char* extensions, const char* name) {
    // An empty name has length 0, so the search below could stay at one position for ever.
    if (!extensions || !name || !*name || std::strchr(name, ' ')) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    // A hit inside a longer word is skipped. Looking for "GL_EXT_texture" (14 characters) in
    // "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3' and fails; the search
    // goes on 14 characters later and finds the second, which ends the string.
    for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

CztOpenGLExtention CztOpenGLExtention::FromExtensions(const char* extensions, const ProcLookup& lookup) {
    CztOpenGLExtention record;
    const auto all = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            // Calling an empty std::function throws, so a missing lookup counts as a missing entry
            // point.
            if (!lookup || !lookup(name)) {
                return false;
            }
        }
        return true;
    };
    if (extensions && std::strstr(extensions, "ARB_multitexture") &&
        all({"glActiveTexture", "glMultiTexCoord2f"})) {
        record.m_bMultitexture = true;
        record.m_pfnActiveTexture = reinterpret_cast<ActiveTextureProc>(lookup("glActiveTexture"));
        record.m_pfnMultiTexCoord2f = reinterpret_cast<MultiTexCoord2fProc>(lookup("glMultiTexCoord2f"));
    }
    record.m_bVertexBuffers =
        IsExtensionListed(extensions, "GL_ARB_vertex_buffer_object") &&
        all({"glBindBufferARB", "glGenBuffersARB", "glBufferDataARB", "glDeleteBuffersARB"});
    if (IsExtensionListed(extensions, "GL_EXT_framebuffer_object")) {
        record.m_bFramebufferObjects =
            all({"glGenFramebuffersEXT", "glBindFramebufferEXT", "glFramebufferTexture2DEXT",
                 "glDeleteFramebuffersEXT", "glCheckFramebufferStatusEXT", "glRenderbufferStorageEXT",
                 "glFramebufferRenderbufferEXT", "glDeleteRenderbuffersEXT", "glGenRenderbuffersEXT",
                 "glBindRenderbufferEXT"});
        // This depends on the framebuffer extension being listed, not on its entry points being
        // found.
        record.m_bPackedDepthStencil = IsExtensionListed(extensions, "GL_EXT_packed_depth_stencil");
    }
    record.m_bTextureCompression = IsExtensionListed(extensions, "GL_ARB_texture_compression");
    return record;
}

void CztOpenGLExtention::Probe() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // The assignment below replaces the whole record, so it must come before the limits are read,
    // or it would reset them to the defaults. A null extension string leaves every extension flag
    // false.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    *this = FromExtensions(extensions,
                           [context](const char* name) -> Proc { return context->getProcAddress(name); });
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A query that fails leaves the 0, and the default limit then stays.
    if (size > 0) {
        m_nMaxTextureSize = size;
    }
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    if (dims[0] > 0 && dims[1] > 0) {
        m_nMaxViewportWidth = dims[0];
        m_nMaxViewportHeight = dims[1];
    }
    // Without the extension this query is a GL error, so the size stays 0.
    if (m_bFramebufferObjects) {
        GLint renderbuffer = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbuffer);
        m_nMaxRenderbufferSize = renderbuffer;
    }
    m_bInitialised = true;
}

const CztOpenGLExtention& CztOpenGLExtention::Instance() {
    // The record of a probed context; destroyed at exit, which makes no GL call.
    static std::unique_ptr<CztOpenGLExtention> probed;
    if (probed) {
        return *probed;
    }
    if (!QOpenGLContext::currentContext()) {
        static const CztOpenGLExtention defaults;
        return defaults;
    }
    // The constructor is private, which rules out std::make_unique.
    probed.reset(new CztOpenGLExtention);
    probed->Probe();
    return *probed;
}
