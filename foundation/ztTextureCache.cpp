/*
 * Hands each live texture back to the port before clearing the map, which frees no entry objects.
 */
#include "foundation/ztTextureCache.h"

bool CztTextureCache::Flush() {
    if (m_pPort) {
        for (const auto& [key, entry] : m_entries) {
            if (entry && m_pPort->IsTexture(entry->textureName)) {
                m_pPort->ReleaseTexture(entry->textureName);
            }
        }
    }
    m_entries.clear();
    m_nUsed = 0;
    return true;
}
