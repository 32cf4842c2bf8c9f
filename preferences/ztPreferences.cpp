/*
 * Fills the preference record with its defaults and gives access to its fields by name.
 * SetDefaults expands the field list into assignments, then puts back the values that outlive a
 * reset and computes those the list cannot give. Fields builds a table of names and member
 * pointers from the same list, FindField indexes that table, and SameField uses it to compare one
 * field of two records whatever its type.
 */
#include "preferences/ztPreferences.h"

#include "foundation/ztPath.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztTGASaver.h"
#include "imagefile/savers/ztTIFFSaver.h"
#include "platform/ztMemoryStatus.h"

#include <algorithm>
#include <type_traits>
#include <unordered_map>

namespace {

// The maker's web address, the default of the "URL Link" note.
constexpr const char16_t* kMakerWebAddress = u"https://www.varnholt.com";

} // namespace

// The added 1 rounds up a machine that reports slightly less than its nominal size: 127.5 MiB
// divides to 127, becomes 128 and gets 25 percent instead of 0.
int ZtCacheSizeForMemory(std::uint64_t bytes) {
    const std::uint64_t mebibytes = bytes / 1048576u + 1u;
    if (mebibytes < 128u) {
        return 0;
    }
    if (mebibytes < 256u) {
        return 25;
    }
    if (mebibytes < 512u) {
        return 50;
    }
    return 75;
}

CztPreferences::CztPreferences() { SetDefaults(); }

void CztPreferences::SetDefaults() {
    // What the user typed as notes and the fields without a fixed default survive a reset.
    const QString organization = m_SettingsOrganization;
    const CztString previewFile = m_QTPreviewFile;
    const CztString notes[] = {m_NoteArtist,       m_NoteAuthor,      m_NoteCopyright,
                               m_NoteCreationDate, m_NoteDescription, m_NoteFullName};
    const bool cleanTmpDirOnExit = m_CleanTmpDirOnExit;
    const bool optimalDefFov = m_QTOptimalDefFov;

// This overwrites the whole record, so the values to keep must be copied out before it and put
// back after it. In the constructor those copies are empty or false, because the members start
// value-initialised.
#define X(T, N, A, D) m_##N = D;
    ZT_PREFERENCE_FIELDS(X)
#undef X

    m_SettingsOrganization = organization;
    m_QTPreviewFile = previewFile;
    m_NoteArtist = notes[0];
    m_NoteAuthor = notes[1];
    m_NoteCopyright = notes[2];
    m_NoteCreationDate = notes[3];
    m_NoteDescription = notes[4];
    m_NoteFullName = notes[5];
    m_CleanTmpDirOnExit = cleanTmpDirOnExit;
    m_QTOptimalDefFov = optimalDefFov;

    // From here on the list's placeholder values are replaced, so this must come after the
    // expansion.
    m_CacheSize = ZtCacheSizeForMemory(ZtPhysicalMemoryBytes());
    CztString folder = ZtGetApplicationFolder();
    while (folder.GetLength() > 1 && folder.GetAt(folder.GetLength() - 1) == u'/') {
        folder = folder.Left(folder.GetLength() - 1);
    }
    m_StyleSheetFile = folder + CztString(u"/style.qss");
    m_WorkingDir = ZtGetTempFolder(true);
    m_NoteURLLink = CztString(kMakerWebAddress);
}

const std::vector<CztPreferenceField>& CztPreferences::Fields() {
    static const std::vector<CztPreferenceField> fields = {
#define X(T, N, A, D) {#N, &CztPreferences::m_##N},
        ZT_PREFERENCE_FIELDS(X)
#undef X
    };
    return fields;
}

const CztPreferenceField* CztPreferences::FindField(std::string_view name) {
    // The index points into the vector of Fields, which is const once built, so the pointers stay
    // valid.
    static const std::unordered_map<std::string_view, const CztPreferenceField*> index = [] {
        std::unordered_map<std::string_view, const CztPreferenceField*> map;
        for (const CztPreferenceField& field : Fields()) {
            map.emplace(field.name, &field);
        }
        return map;
    }();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

bool CztPreferences::SameField(std::string_view name, const CztPreferences& other) const {
    const CztPreferenceField* field = FindField(name);
    if (field == nullptr) {
        return false;
    }
    return std::visit([&](auto member) { return this->*member == other.*member; }, field->member);
}

// The values are handed over unchecked. TIFFStrip, UseEnblend and MultiTiff are not passed to the
// saver here.
void CztPreferences::ConfigureSaver(CztImageSaver& saver) {
    if (auto* jpg = dynamic_cast<CztJPGSaver*>(&saver)) {
        jpg->m_nQuality = m_JPEGQuality;
        jpg->m_bOptimize = m_JPEGOptimize;
        jpg->m_bProgressive = m_JPEGProgressive;
        jpg->m_nSmoothing = m_JPEGSmoothing;
    } else if (auto* png = dynamic_cast<CztPNGSaver*>(&saver)) {
        png->m_nCompressionLevel = m_PNGCompression;
        png->m_bInterlace = m_PNGInterlace;
    } else if (auto* tga = dynamic_cast<CztTGASaver*>(&saver)) {
        tga->m_bCompression = m_TGACompression;
    } else if (auto* tiff = dynamic_cast<CztTIFFSaver*>(&saver)) {
        tiff->m_nCompression = m_TIFFCompression;
    }
}
