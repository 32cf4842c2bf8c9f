#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <type_traits>

class CztImage;

// How the project loader checks the candidate places of a file that a document names and, when all
// fail, has the user locate it. One kind per kind of file: photos (with the database), textures and
// project documents (below).
class CztCheckFileHandler {
public:
    CztCheckFileHandler() = default;
    CztCheckFileHandler(const CztCheckFileHandler&) = delete;
    CztCheckFileHandler& operator=(const CztCheckFileHandler&) = delete;
    virtual ~CztCheckFileHandler() = default;

    // True when the file at the path is usable.
    virtual bool CheckFile(const CztString& path) = 0;
    // Asks for the file. Note the sense: false when it was located (GetPath then gives it), true when
    // it stays missing.
    virtual bool LocateFile(const CztString& path) = 0;
    // The path found by the last successful LocateFile.
    virtual CztString GetPath() const = 0;
};

// Sent synchronously to have a missing file located (the application asks the user). The path goes
// out as the missing file's and comes back as the chosen one when a subscriber sets found.
class CztFileNotFoundNotifier : public CztNotifier {
public:
    static constexpr int kTypeId = 1000009;

    CztFileNotFoundNotifier() : CztNotifier(kTypeId, 0) {}

    const CztString& GetPath() const { return m_strPath; }
    void SetPath(const CztString& path) { m_strPath = path; }
    bool IsFound() const { return m_bFound; }
    void SetFound(bool found) { m_bFound = found; }

private:
    CztString m_strPath;
    bool m_bFound = false;
};

// A request to check a file, answered by the user interface. The meaning of the five answers is
// its sender's; a receiver that does not know them answers no to all five.
class CztCheckFileNotifier : public CztNotifier {
public:
    static constexpr int kTypeId = 1000011;

    CztCheckFileNotifier() : CztNotifier(kTypeId, 0) {}

    bool m_bAnswers[5] = {false, false, false, false, false};
    bool m_bAnswered = false;
};

// What the texture handler needs of the scene graph's file texture, which implements it.
class CsgFileTexture_Itf {
public:
    virtual ~CsgFileTexture_Itf() = default;

    // The image file; an image already held stays until it is released.
    virtual void SetPath(const CztString& path) = 0;
    // The held image, loaded from the path when none is held yet; null when loading failed.
    virtual CztImage* GetImage() = 0;
};

// Checks and locates the image file of a texture: a file is usable when the texture's image loads.
class CztTextureCheckFileHandler : public CztCheckFileHandler, public CztPublisher {
public:
    // Any element of the document; it is used only when it is a file texture.
    template <typename Element>
    explicit CztTextureCheckFileHandler(Element* element)
        : m_pTexture(dynamic_cast<CsgFileTexture_Itf*>(element)) {
        static_assert(std::is_polymorphic_v<Element>, "the element must be checked by a dynamic cast");
    }

    bool CheckFile(const CztString& path) override;
    bool LocateFile(const CztString& path) override;
    CztString GetPath() const override { return m_strLocated; }

private:
    CztString m_strLocated;
    CsgFileTexture_Itf* m_pTexture;
};

// Checks and locates a project document that another document names: a file is usable when it exists.
class CztZTMLCheckFileHandler : public CztCheckFileHandler, public CztPublisher {
public:
    // The two values are kept for the loader and not read here.
    CztZTMLCheckFileHandler(const CztString& path, std::int32_t first, std::int32_t second)
        : m_strLocated(path), m_nFirst(first), m_nSecond(second) {}

    bool CheckFile(const CztString& path) override;
    bool LocateFile(const CztString& path) override;
    CztString GetPath() const override { return m_strLocated; }

    // The kind of the referenced document (1, 2 or 3), set by the project reader for the loader's prompt.
    std::int32_t GetReferenceKind() const { return m_nReferenceKind; }
    void SetReferenceKind(std::int32_t kind) { m_nReferenceKind = kind; }

private:
    CztString m_strLocated;
    [[maybe_unused]] std::int32_t m_nFirst;
    [[maybe_unused]] std::int32_t m_nSecond;
    std::int32_t m_nReferenceKind = 0;
};
