/*
 * Puts another image into a material's file texture and keeps a copy of the one it replaces. Do,
 * Undo and Redo share one path: the incoming image goes through Swap, the copy that comes back
 * fills the opposite slot, then the file is saved and the change announced. A reload differs in
 * where its image comes from, in its notification flag and in skipping the save.
 */
#include "scenegraph/txTextureActions.h"

#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/sgTexture.h"

CtxChangeTextureImageAction::CtxChangeTextureImageAction(CsgTexturableColorMaterial* material)
    : m_pMaterial(material),
      m_pTexture(material ? dynamic_cast<CsgFileTexture*>(material->GetTexturableColor().GetTexture())
                          : nullptr) {}

CtxChangeTextureImageAction::~CtxChangeTextureImageAction() {
    delete m_pUndoImage;
    delete m_pRedoImage;
}

CztImage* CtxChangeTextureImageAction::Swap(CztImage* image) {
    // Every pixel type is copied whole: a type left out would lose the pixels the undo needs.
    CztImage* current = m_pTexture->GetImage();
    // The copy comes before SetImage, after which the texture no longer holds the old image.
    CztImage* copy = current ? static_cast<CztImage*>(current->Clone()) : nullptr;
    m_pTexture->SetImage(image);
    return copy;
}

void CtxChangeTextureImageAction::Do() {
    if (!m_pTexture) {
        return;
    }
    CztImage* image = GetNewImage();
    if (!image) {
        return;
    }
    m_bChanged = true;
    delete m_pUndoImage;
    m_pUndoImage = Swap(image);
    delete m_pRedoImage;
    m_pRedoImage = nullptr;
    SaveTextureFile();
    NotifyTextureChanged();
}

void CtxChangeTextureImageAction::Undo() {
    if (!m_pTexture) {
        return;
    }
    CztImage* image = m_pUndoImage;
    // Swap gives the image to the texture, so the slot is cleared: otherwise the destructor would
    // delete an image the texture owns. A null image, kept when the texture had none, is put back
    // as null.
    m_pUndoImage = nullptr;
    delete m_pRedoImage;
    m_pRedoImage = Swap(image);
    SaveTextureFile();
    NotifyTextureChanged();
}

void CtxChangeTextureImageAction::Redo() {
    if (!m_pTexture) {
        return;
    }
    CztImage* image = m_pRedoImage;
    m_pRedoImage = nullptr;
    delete m_pUndoImage;
    m_pUndoImage = Swap(image);
    SaveTextureFile();
    NotifyTextureChanged();
}

void CtxChangeTextureImageAction::NotifyTextureChanged() {
    if (m_bNotify) {
        CtxTextureChangedNotifier changed(m_pTexture, m_bReload ? 1 : 0);
        CztNotify(changed);
    }
}

void CtxChangeTextureImageAction::SaveTextureFile() {
    if (m_pTexture) {
        m_pTexture->SaveImage();
    }
}

CtxReloadTextureAction::CtxReloadTextureAction(CsgTexturableColorMaterial* material)
    : CtxChangeTextureImageAction(material) {
    // Undo and redo of a reload also announce 1, since they read the same flag.
    m_bReload = true;
}

CztImage* CtxReloadTextureAction::GetNewImage() {
    if (!m_pTexture || m_pTexture->GetFileName().IsEmpty()) {
        return nullptr;
    }
    ImageLoaderRegistry registry;
    return registry.loadImageByProbing(m_pTexture->GetFileName());
}
