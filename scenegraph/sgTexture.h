#pragma once

#include "database/elements/ztEntity.h"
#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztCollection.h"
#include "foundation/ztString.h"

#include <cstdint>

class CoglPort;
class CsgDrawContext;
class CsgMaterial;
class CztImage;
class CztShot;

// A scene-graph entity that holds one image and its OpenGL texture. Textures are not duplicated
// through the node interface.
class CsgTexture : public CztEntity {
public:
    virtual void Invalidate(int /*code*/) {}
    virtual CsgTexture* Clone() { return nullptr; }
};

// The texture of a document material: its image comes from a file or is handed over in memory, is
// uploaded to OpenGL on the first bind through the view's GL port, and is written back to its file
// when it changes. GUI thread only.
class CsgFileTexture : public CsgTexture, public CsgFileTexture_Itf {
public:
    CsgFileTexture() = default;
    // Takes ownership of the image.
    explicit CsgFileTexture(CztImage* image) : m_pImage(image) {}
    CsgFileTexture(const CsgFileTexture&) = delete;
    CsgFileTexture& operator=(const CsgFileTexture&) = delete;
    // Releases the GL texture on its port and deletes the image.
    ~CsgFileTexture() override;

    // The image, loaded from the path when there is none; null when that fails (the next call
    // tries again).
    CztImage* GetImage() override;
    // Drops the GL texture and the image, then loads the path; whether an image was loaded.
    bool LoadImage();
    // Takes ownership of the image (which may be null: the file is then loaded again when asked); a
    // new image is one to save again.
    void SetImage(CztImage* image);
    void Unload();
    // Float RGBA images go to a Radiance HDR file beside the path (its extension replaced by
    // ".hdr"), every other image to the path as PNG; false with no image or no path, or when the
    // save failed (the old file then stays).
    bool SaveImage();
    // Makes the GL texture when it is missing or the exposure changed, with the pixel-transfer
    // scales at exposure offset + the context's image brightness during the upload; then binds it when an
    // image is present. Called with the view's GL context current.
    void Bind(CsgDrawContext& context, int wrap, int filter);
    void ReleaseGLTexture(CsgDrawContext& context);
    void ReleaseGLTextureOnPort(CoglPort* port);
    // The owning material's exposure level; the next bind makes the texture again.
    void SetExposureOffset(float value);
    float GetExposureOffset() const { return m_fExposureOffset; }
    // Another image was put in: the next bind makes the GL texture anew from the image in memory.
    void MarkChanged() {
        m_bNeedsUpload = true;
        m_bExposureChanged = true;
    }

    void SetPath(const CztString& path) override { m_strPath = path; }
    const CztString& GetFileName() const { return m_strPath; }
    CsgMaterial* GetOwner() const { return m_pOwner; }
    // Whether the image was written to a document's texture file since it last changed.
    bool IsSaved() const { return m_bSaved; }
    void SetSaved(bool saved) { m_bSaved = saved; }
    void SetOwner(CsgMaterial* owner) { m_pOwner = owner; }
    CoglPort* GetPort() const { return m_pPort; }
    std::uint32_t GetTextureName() const { return m_nTextureName; }

    // The path with its extension replaced by ".hdr" (appended when it has none).
    static CztString HdrPathOf(const CztString& path);

private:
    // Releases the handle once on the port when the port knows it; forgets handle and port.
    void ReleaseOn(CoglPort* port);
    void DeleteImage();

    CsgMaterial* m_pOwner = nullptr;
    CztImage* m_pImage = nullptr;
    CztString m_strPath;
    CoglPort* m_pPort = nullptr;
    bool m_bNeedsUpload = true;
    std::uint32_t m_nTextureName = 0;
    float m_fUploadedExposure = 1.0f;
    float m_fExposureOffset = 0.0f;
    bool m_bExposureChanged = false;
    bool m_bSaved = false;
};

// A file texture extracted from shots: it keeps the shots (not owned) and the extraction parameters
// that the project reader and the material duplication fill in.
class CsgFileTextureExtracted : public CsgFileTexture {
public:
    using CsgFileTexture::CsgFileTexture;

    const CztCollection<CztShot*>& GetShots() const { return m_shots; }
    void SetShots(const CztCollection<CztShot*>& shots) { m_shots = shots; }

    bool m_b0 = false;
    bool m_b1 = false;
    std::int32_t m_nSizeMode = 4;
    std::int32_t m_nSquareSize = 100;
    std::int32_t m_nDensity = 100;
    std::int32_t m_nPercentage = 100;
    std::int32_t m_nI5 = 0;
    std::int32_t m_nI0 = 2;

private:
    CztCollection<CztShot*> m_shots;
};
