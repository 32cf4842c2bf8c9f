/*
 * Keeps one image and the OpenGL texture made from it in step, and writes the image back to disk.
 * Bind does the GL work: it makes the texture from the image in memory or straight from the file,
 * and records the port that made it. Code that replaces or drops the image releases the texture
 * first through that recorded port, which resets the name to 0.
 */
#include "scenegraph/sgTexture.h"

#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "imagefile/savers/ztHDRSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgDrawContext.h"

#include <QOpenGLContext>

#include <GL/gl.h>

#include <algorithm>
#include <filesystem>

CsgFileTexture::~CsgFileTexture() {
    // The owner stays textured without a texture, and so draws unlit in its plain colour.
    if (auto* owner = dynamic_cast<CsgTexturableColorMaterial*>(m_pOwner)) {
        CztTexturableColor& colour = owner->GetTexturableColor();
        if (colour.GetTexture() == this) {
            // The flag is read before the texture is taken away and written back afterwards, so it
            // survives whatever SetTexture does to it.
            const bool textured = colour.IsTextured();
            colour.SetTexture(nullptr);
            colour.SetTextured(textured);
        }
    }
    ReleaseGLTextureOnPort(m_pPort);
    DeleteImage();
}

void CsgFileTexture::DeleteImage() {
    delete m_pImage;
    m_pImage = nullptr;
}

CztImage* CsgFileTexture::GetImage() {
    if (m_pImage == nullptr && !m_strPath.IsEmpty()) {
        LoadImage();
    }
    return m_pImage;
}

bool CsgFileTexture::LoadImage() {
    if (m_pPort != nullptr) {
        ReleaseGLTextureOnPort(m_pPort);
    }
    DeleteImage();
    ImageLoaderRegistry registry;
    m_pImage = registry.loadImageByProbing(m_strPath);
    return m_pImage != nullptr;
}

void CsgFileTexture::SetImage(CztImage* image) {
    ReleaseGLTextureOnPort(m_pPort);
    // Handing in the image already held keeps it and its saved flag; deleting it here would leave
    // m_pImage pointing at freed memory.
    if (image != m_pImage) {
        DeleteImage();
        m_bSaved = false;
    }
    m_pImage = image;
}

void CsgFileTexture::Unload() {
    ReleaseGLTextureOnPort(m_pPort);
    DeleteImage();
}

CztString CsgFileTexture::HdrPathOf(const CztString& path) {
    // Only the file name's extension changes: a dotted folder name stays whole.
    std::filesystem::path file(path.ToUtf8());
    file.replace_extension(".hdr");
    return CztString(file.string());
}

// GetImage may read the file first. Neither m_strPath nor the saved flag changes here: setting the
// flag is left to the caller.
bool CsgFileTexture::SaveImage() {
    CztImage* image = GetImage();
    if (image == nullptr || m_strPath.IsEmpty()) {
        return false;
    }
    if (dynamic_cast<CztImageT<CztRGBA32>*>(image) != nullptr) {
        CztHDRSaver saver;
        return saver.Save(image, HdrPathOf(m_strPath));
    }
    CztPNGSaver saver;
    saver.m_nCompressionLevel = 6;
    return saver.Save(image, m_strPath);
}

void CsgFileTexture::Bind(CsgDrawContext& context, int wrap, int filter) {
    CoglPort* port = context.GetPort();
    // Nothing to make a texture of: never load, never bind.
    if (port == nullptr || (m_pImage == nullptr && m_strPath.IsEmpty())) {
        return;
    }
    const float exposure = context.GetImageBrightness();
    const bool exposureChanged = exposure != m_fUploadedExposure || m_bExposureChanged;
    if (m_bNeedsUpload || !port->IsTexture(m_nTextureName) || exposureChanged) {
        m_bExposureChanged = false;
        m_fUploadedExposure = exposure;
        GLfloat saved[3] = {1.0f, 1.0f, 1.0f};
        glGetFloatv(GL_RED_SCALE, &saved[0]);
        glGetFloatv(GL_GREEN_SCALE, &saved[1]);
        glGetFloatv(GL_BLUE_SCALE, &saved[2]);
        // Pixel-transfer scales multiply the colours during the upload: offset 0.5 with brightness
        // 1.0 scales red, green and blue by 1.5 and leaves alpha alone. They are context-wide
        // state, so the old values go back afterwards.
        const GLfloat scale = m_fExposureOffset + exposure;
        glPixelTransferf(GL_RED_SCALE, scale);
        glPixelTransferf(GL_GREEN_SCALE, scale);
        glPixelTransferf(GL_BLUE_SCALE, scale);
        if (m_nTextureName != 0 && port->IsTexture(m_nTextureName)) {
            port->ReleaseTexture(m_nTextureName);
        }
        const std::uint32_t old = m_nTextureName;
        // A changed exposure uploads the image in memory, which may hold edits that the file
        // lacks; otherwise a path wins and the file is read. That is why MarkChanged raises both
        // flags.
        if (m_pImage != nullptr && exposureChanged) {
            m_nTextureName = port->CreateTextureFromImage(m_pImage, old, 1, 0);
        } else if (!m_strPath.IsEmpty()) {
            m_nTextureName = port->CreateTextureFromFile(m_strPath, old, 1, 0);
        } else {
            m_nTextureName = port->CreateTextureFromImage(m_pImage, old, 1, 0);
        }
        // The port that made the texture is the one to release it, bound or not.
        m_pPort = port;
        glPixelTransferf(GL_RED_SCALE, saved[0]);
        glPixelTransferf(GL_GREEN_SCALE, saved[1]);
        glPixelTransferf(GL_BLUE_SCALE, saved[2]);
        m_bNeedsUpload = false;
    }
    if (m_pImage != nullptr) {
        // The larger side counts, cut to a whole number: 512 by 256 at a scale of 0.5 gives a hint
        // of 256.
        const int size = std::max(m_pImage->GetWidth(), m_pImage->GetHeight());
        const auto hint = static_cast<std::int32_t>(CsgDrawContext::GetTextureScale() * size);
        port->BindTexture(m_nTextureName, hint, GL_MODULATE, wrap, filter);
        m_pPort = port;
    }
}

void CsgFileTexture::ReleaseOn(CoglPort* port) {
    if (m_nTextureName != 0 && port->IsTexture(m_nTextureName)) {
        port->ReleaseTexture(m_nTextureName);
    }
    m_nTextureName = 0;
    m_pPort = nullptr;
}

void CsgFileTexture::ReleaseGLTexture(CsgDrawContext& context) {
    if (context.GetPort() != nullptr && m_pPort != nullptr) {
        ReleaseOn(context.GetPort());
    }
}

void CsgFileTexture::ReleaseGLTextureOnPort(CoglPort* port) {
    if (port == nullptr) {
        return;
    }
    // GL calls act on the current context, and the previous one is not restored afterwards.
    port->MakeCurrent();
    // At shutdown the context may be gone already, and the texture with it.
    if (QOpenGLContext::currentContext() == nullptr) {
        m_nTextureName = 0;
        m_pPort = nullptr;
        return;
    }
    ReleaseOn(port);
}

void CsgFileTexture::SetExposureOffset(float value) {
    m_fExposureOffset = value;
    // Bind compares only the context's brightness with the last upload, so a new offset needs this
    // flag to be noticed.
    m_bExposureChanged = true;
}
