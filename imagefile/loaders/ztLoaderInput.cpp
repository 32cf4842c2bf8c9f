/*
 * Feeds loaders bytes from a file in blocks and holds the image they fill until it is handed out.
 * Read and Skip both draw on one buffer that Fill replaces once it is used up. CztLoadTarget asks
 * the budget, then allocates, and deletes only what it allocated itself.
 */
#include "imagefile/loaders/ztLoaderInput.h"

#include "image/ztImage.h"
#include "imagefile/loaders/pztLoader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>

std::int64_t ZtFileBytesLeft(std::FILE* file) {
    struct stat st {};
    const long position = std::ftell(file);
    if (position < 0 || ::fstat(::fileno(file), &st) != 0) {
        return 0;
    }
    // A position past the end counts as nothing left, not as a negative size.
    return std::max<std::int64_t>(st.st_size - position, 0);
}

bool CztByteReader::Fill() {
    m_nPos = 0;
    // A short block is still good data; only a block of zero bytes, at the end or on a read error,
    // stops the reader.
    m_nEnd = std::fread(m_buffer, 1, sizeof m_buffer, m_pFile);
    return m_nEnd > 0;
}

// On false, the bytes that were left have already been copied to out and consumed.
bool CztByteReader::Read(void* out, std::size_t size) {
    auto* dest = static_cast<unsigned char*>(out);
    while (size > 0) {
        if (m_nPos == m_nEnd && !Fill()) {
            return false;
        }
        const std::size_t n = std::min(size, m_nEnd - m_nPos);
        std::memcpy(dest, m_buffer + m_nPos, n);
        m_nPos += n;
        dest += n;
        size -= n;
    }
    return true;
}

// Skipped bytes are read through the buffer, not seeked over, so running past the end is noticed.
// A size of zero or less succeeds without moving.
bool CztByteReader::Skip(std::int64_t size) {
    while (size > 0) {
        if (m_nPos == m_nEnd && !Fill()) {
            return false;
        }
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size, m_nEnd - m_nPos));
        m_nPos += n;
        size -= static_cast<std::int64_t>(n);
    }
    return true;
}

CztLoadTarget::~CztLoadTarget() {
    // A reused image still belongs to the caller, even when the load fails.
    if (m_bAllocated) {
        delete m_pImage;
    }
}

bool CztLoadTarget::Make(CztImage* reuse, int type, int width, int height) {
    // The decoder's share is given as 0, so only the image's own bytes are weighed here.
    if (!ZtCheckDecodeBudget(m_pModule, width, height, CztImage::PixelBytes(type, width, height), 0)) {
        return false;
    }
    try {
        m_pImage = ZtImageForLoad(reuse, type, width, height, m_bAllocated);
    } catch (const CztImage::EException&) {
        m_pImage = nullptr;
        m_bAllocated = false;
    } catch (const std::bad_alloc&) {
        m_pImage = nullptr;
        m_bAllocated = false;
    }
    if (!m_pImage) {
        ZtReportNoImageMemory(m_pModule, width, height);
    }
    return m_pImage != nullptr;
}

CztImage* CztLoadTarget::Release() {
    // Clearing the flag passes ownership on; the destructor then leaves the image alone.
    m_bAllocated = false;
    CztImage* image = m_pImage;
    m_pImage = nullptr;
    return image;
}

std::unique_ptr<CztImage> ZtNewImageOfType(int type, int width, int height) {
    bool allocated = false;
    // With no reuse image the result can only be new, so the flag needs no look.
    return std::unique_ptr<CztImage>(ZtImageForLoad(nullptr, type, width, height, allocated));
}
