/*
 * Writes float RGBA pixels as a Radiance picture through an open CztSaverFile that lives from
 * Begin to End. Save is itself a caller of that strip interface: it runs Begin, feeds WriteRows
 * one window after another, and closes with End. Begin resets the shared row counts and the
 * failure flag, WriteRows advances them, and End commits only when they show a complete picture.
 */
#include "imagefile/savers/ztHDRSaver.h"

#include "imagefile/savers/ztSaverFile.h"
#include "imagefile/ztRgbe.h"
#include "numerics/geometry/ztRect.h"

#include <algorithm>
#include <vector>

namespace {

// Bounds the float buffer WriteRows allocates: a 250-row image goes out as 100, 100 and 50 rows.
constexpr int kBlockRows = 100;

} // namespace

CztHDRSaver::CztHDRSaver() = default;

CztHDRSaver::CztHDRSaver(const CztHDRSaver& other) : CztImageSaver(other) {}

CztHDRSaver::~CztHDRSaver() = default;

bool CztHDRSaver::Save(const CztImage* image, const CztString& path) {
    if (!image || image->GetTypeCode() != kZtRGBAFloat ||
        !Begin(kZtRGBAFloat, image->GetWidth(), image->GetHeight(), path)) {
        return false;
    }
    bool ok = true;
    for (int first = 0; ok && first < image->GetHeight(); first += kBlockRows) {
        const int rows = std::min(kBlockRows, image->GetHeight() - first);
        const CztRect window(0, first, image->GetWidth(), first + rows);
        ok = WriteRows(image, first, &window);
    }
    // End runs first, so the file is closed even when a block failed.
    return End() && ok;
}

bool CztHDRSaver::Begin(int type, int width, int height, const CztString& path) {
    m_pFile.reset();
    if (type != kZtRGBAFloat || width <= 0 || height <= 0) {
        return false;
    }
    m_nType = type;
    m_nRowsWritten = 0;
    auto file = std::make_unique<CztSaverFile>(path);
    if (!file->Stream() || WriteRgbeHeader(file->Stream(), width, height, nullptr) != 0) {
        return false;
    }
    // Kept only once the header is written; after a failure m_pFile stays null and WriteRows
    // refuses.
    m_pFile = std::move(file);
    m_nWidth = width;
    m_nHeight = height;
    m_nAppended = 0;
    m_bFailed = false;
    return true;
}

bool CztHDRSaver::WriteRows(const CztImage* strip, int firstRow, const CztRect* window) {
    if (!m_pFile || !strip || strip->GetTypeCode() != m_nType || strip->GetTypeCode() != kZtRGBAFloat) {
        return false;
    }
    const CztRect whole(0, 0, strip->GetWidth(), strip->GetHeight());
    const CztRect rect = window ? *window : whole;
    // The last test stops surplus rows: with 200 of 250 appended, at most 50 more are accepted.
    if (rect.left < 0 || rect.top < 0 || rect.right > strip->GetWidth() || rect.bottom > strip->GetHeight() ||
        rect.Width() != m_nWidth || rect.Height() < 0 || rect.Height() > m_nHeight - m_nAppended) {
        return false;
    }
    const auto& image = static_cast<const CztImageT<CztRGBA32>&>(*strip);
    std::vector<float> rows(static_cast<std::size_t>(m_nWidth) * 3 * static_cast<std::size_t>(rect.Height()));
    float* out = rows.data();
    for (int r = rect.top; r < rect.bottom; ++r) {
        const CztRGBA32* pixels = image.GetRow(r) + rect.left;
        for (int c = 0; c < m_nWidth; ++c, out += 3) {
            out[0] = pixels[c].red;
            out[1] = pixels[c].green;
            out[2] = pixels[c].blue;
        }
    }
    if (WriteRgbePixels(m_pFile->Stream(), rows.data(), m_nWidth, rect.Height()) != 0) {
        // Unlike a refused strip, a failed write may leave part of a row in the file, so End must
        // not commit it.
        m_bFailed = true;
        return false;
    }
    // End relies on m_nAppended alone; m_nRowsWritten follows firstRow and proves nothing about
    // completeness.
    m_nAppended += rect.Height();
    m_nRowsWritten = firstRow != -1 ? firstRow : m_nRowsWritten + rect.Height();
    return true;
}

bool CztHDRSaver::End() {
    if (!m_pFile) {
        return true;
    }
    const bool ok = !m_bFailed && m_nAppended == m_nHeight && m_pFile->Commit();
    m_pFile.reset(); // an uncommitted file is removed
    m_nRowsWritten = 0;
    return ok;
}
