#pragma once

#include "foundation/ztAction.h"
#include "foundation/ztNotify.h"

#include <cstdint>

class CsgFileTexture;
class CsgTexturableColorMaterial;
class CztImage;

// Sent after a texture action put another image into a file texture: 1 for a reload from the
// texture's file, 0 for any other change.
class CtxTextureChangedNotifier : public CztNotifier {
public:
    static constexpr int kType = 15300000;
    static constexpr int kCode = 15300003;

    CtxTextureChangedNotifier(CsgFileTexture* texture, std::int32_t reload)
        : CztNotifier(kType, kCode), m_pTexture(texture), m_nReload(reload) {}

    CsgFileTexture* m_pTexture;
    std::int32_t m_nReload;
};

// The base of the texture actions: nothing to do, recorded, redone by running it again.
class CtxKernelAction : public CztAction, public CztPublisher {
public:
    const char* GetClassName() const override { return "CtxKernelAction"; }
};

// Puts a new image into a material's file texture and keeps copies of the images it replaces, so
// that undo and redo swap them back; the texture's file is written after each change. The new
// image comes from GetNewImage, which this class leaves empty for the actions built on it.
class CtxChangeTextureImageAction : public CtxKernelAction {
public:
    explicit CtxChangeTextureImageAction(CsgTexturableColorMaterial* material);
    CtxChangeTextureImageAction(const CtxChangeTextureImageAction&) = delete;
    CtxChangeTextureImageAction& operator=(const CtxChangeTextureImageAction&) = delete;
    ~CtxChangeTextureImageAction() override;

    const char* GetClassName() const override { return "CtxChangeTextureImageAction"; }
    // Nothing happens when GetNewImage gives no image, and the action is then not recorded: its
    // undo would otherwise drop the texture's image.
    void Do() override;
    int End(bool /*redo*/) override { return m_bChanged ? kRecord : kDiscard; }
    void Undo() override;
    void Redo() override;

    // The image to put into the texture, the caller's to own; null for none.
    virtual CztImage* GetNewImage() { return nullptr; }
    virtual void NotifyTextureChanged();
    virtual void SaveTextureFile();

    CsgFileTexture* GetTexture() const { return m_pTexture; }

protected:
    // Replaces the texture's image by image (owned from then on by the texture) and returns a copy
    // of the image it had, of the same pixel type; null when it had none.
    CztImage* Swap(CztImage* image);

    CsgTexturableColorMaterial* m_pMaterial;
    CsgFileTexture* m_pTexture;
    CztImage* m_pUndoImage = nullptr;
    CztImage* m_pRedoImage = nullptr;
    bool m_bNotify = true;
    bool m_bReload = false;
    bool m_bChanged = false;
};

// Reads the texture's file again; undo gives back the image the texture held before.
class CtxReloadTextureAction : public CtxChangeTextureImageAction {
public:
    explicit CtxReloadTextureAction(CsgTexturableColorMaterial* material);

    const char* GetClassName() const override { return "CtxReloadTextureAction"; }
    CztString GetLabel() const override { return CztString("Reload Texture"); }
    // The image in the texture's file, null when it cannot be read.
    CztImage* GetNewImage() override;
    // The file is where the image came from: nothing to write.
    void SaveTextureFile() override {}
};
