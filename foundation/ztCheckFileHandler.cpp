#include "foundation/ztCheckFileHandler.h"

#include "foundation/ztFileSpec.h"

namespace {

// Has the application locate the file; the chosen path, or nothing when it stays missing.
bool AskForFile(const CztString& path, CztString& chosen) {
    CztFileNotFoundNotifier notifier;
    notifier.SetPath(path);
    CztNotify(notifier);
    if (notifier.IsFound()) {
        chosen = notifier.GetPath();
    }
    return notifier.IsFound();
}

} // namespace

bool CztTextureCheckFileHandler::CheckFile(const CztString& path) {
    // An element that is not a file texture has no file to check.
    if (m_pTexture == nullptr) {
        return false;
    }
    m_pTexture->SetPath(path);
    return m_pTexture->GetImage() != nullptr;
}

bool CztTextureCheckFileHandler::LocateFile(const CztString& path) {
    CztString chosen;
    if (path.IsEmpty() || m_pTexture == nullptr || !AskForFile(path, chosen)) {
        return true;
    }
    m_pTexture->SetPath(chosen);
    const bool loaded = m_pTexture->GetImage() != nullptr;
    m_strLocated = chosen;
    return !loaded;
}

bool CztZTMLCheckFileHandler::CheckFile(const CztString& path) {
    return ZtPathExists(CztFileSpec(path, false, kZtTypeUnknown, kZtTypeUnknown));
}

bool CztZTMLCheckFileHandler::LocateFile(const CztString& path) {
    CztString chosen;
    if (path.IsEmpty() || !AskForFile(path, chosen)) {
        return true;
    }
    m_strLocated = chosen;
    return !CheckFile(m_strLocated);
}
