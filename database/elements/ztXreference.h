#pragma once

#include "database/elements/ztElement.h"

// A link from the document to another file whose content belongs to the scene.
class CztXreference : public CztElementNamed {
public:
    // What the referenced file holds.
    enum PartKind : int {
        kPartNone = 0,
        kPartReferencedProject = 1,
        kPartMarkers2D = 2,
        kPartLocators = 3,
        kPartMesh = 4,
        kPartLocatorColors = 5,
    };

    CztString GetUrl() const { return m_sUrl; }
    void SetUrl(const CztString& url) { m_sUrl = url; }
    int GetPartKind() const { return m_nPartKind; }
    void SetPartKind(int kind) { m_nPartKind = kind; }
    // The identifier by which other elements of the document name this reference.
    CztString GetReferenceId() const { return m_sReferenceId; }
    void SetReferenceId(const CztString& id) { m_sReferenceId = id; }

private:
    CztString m_sUrl;
    std::int32_t m_nPartKind = kPartNone;
    CztString m_sReferenceId;
};
