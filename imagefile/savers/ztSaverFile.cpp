#include "imagefile/savers/ztSaverFile.h"

#include <unistd.h>

CztSaverFile::CztSaverFile(const CztString& target) : m_file(target) {
    if (!m_file.IsOpen()) {
        return;
    }
    // The stream gets a descriptor of its own, so that closing it leaves the atomic file's for the
    // sync and the rename.
    const int fd = ::dup(m_file.Descriptor());
    if (fd < 0) {
        return;
    }
    m_pStream = ::fdopen(fd, "wb");
    if (!m_pStream) {
        ::close(fd);
    }
}

CztSaverFile::~CztSaverFile() {
    if (m_pStream) {
        std::fclose(m_pStream);
    }
}

bool CztSaverFile::Commit() {
    if (!m_pStream) {
        return false;
    }
    const bool written = std::fflush(m_pStream) == 0 && !std::ferror(m_pStream);
    const bool closed = std::fclose(m_pStream) == 0;
    m_pStream = nullptr;
    if (!written || !closed) {
        m_file.Discard();
        return false;
    }
    return m_file.Commit();
}
