/*
 * Carries the stored preferences into a saver before it is used, and supplies the working folder.
 */
#include "imagefile/savers/ztPreferencesItf.h"

#include "foundation/ztPath.h"
#include "imagefile/savers/ztJPGSaver.h"
#include "imagefile/savers/ztPNGSaver.h"
#include "imagefile/savers/ztTGASaver.h"
#include "imagefile/savers/ztTIFFSaver.h"

void CztSaverPreferences::ConfigureSaver(CztImageSaver& saver) {
    // The saver's actual class decides which options are set; a saver of another class is left
    // unchanged. Values are copied as they are, and limits such as the smoothing maximum are
    // applied later by Save.
    if (auto* jpg = dynamic_cast<CztJPGSaver*>(&saver)) {
        jpg->m_nQuality = m_nJPEGQuality;
        jpg->m_bOptimize = m_bJPEGOptimize;
        jpg->m_bProgressive = m_bJPEGProgressive;
        jpg->m_nSmoothing = m_nJPEGSmoothing;
    } else if (auto* png = dynamic_cast<CztPNGSaver*>(&saver)) {
        png->m_nCompressionLevel = m_nPNGCompression;
        png->m_bInterlace = m_bPNGInterlace;
    } else if (auto* tga = dynamic_cast<CztTGASaver*>(&saver)) {
        tga->m_bCompression = m_bTGACompression;
    } else if (auto* tiff = dynamic_cast<CztTIFFSaver*>(&saver)) {
        tiff->m_nCompression = m_nTIFFCompression;
    }
}

CztString CztSaverPreferences::GetWorkingDir() const {
    // An unset folder falls back to the temporary one.
    return m_sWorkingDir.IsEmpty() ? ZtGetTempFolder(true) : m_sWorkingDir;
}
