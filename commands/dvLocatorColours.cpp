/*
 * Gives the database's locators a colour, taken from the photos where possible. The pass walks the
 * entities, keeps a colour the point's record already has, and otherwise samples the thumbnail
 * pixel under one of the point's markers, with the fallback as last resort. The result goes to
 * both the scene point and its record. Thumbnails come through a callable, so the sampling does
 * not depend on the cache; the cache-backed entry point supplies one that holds its images until
 * the pass ends.
 */
#include "commands/dvLocatorColours.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "foundation/ztCacheManager.h"
#include "image/ztImage.h"
#include "scenegraph/sgLocator.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "ui/mainwindow/dvThumbnailsView.h"

#include <map>

namespace {

// The photos' thumbnails of one pass, as the photo strip makes them: each is made or read once and
// stays locked in the memory cache until the pass is over.
class PassThumbnails {
public:
    PassThumbnails(CdvThumbnailCache* cache, CztDatabase& database) : m_pCache(cache), m_database(database) {}
    ~PassThumbnails() {
        // Null entries stand for photos that gave no thumbnail, so there is nothing to unlock for
        // them. Without a cache the map stays empty and the null pointer is not touched.
        for (const auto& [shot, image] : m_images) {
            if (image != nullptr) {
                m_pCache->MemoryCache().UnlockObject(image);
            }
        }
    }
    // A copy would unlock the same images a second time when destroyed.
    PassThumbnails(const PassThumbnails&) = delete;
    PassThumbnails& operator=(const PassThumbnails&) = delete;

    const CztImageT<CztColor>* Of(std::int32_t shotId) {
        if (m_pCache == nullptr) {
            return nullptr;
        }
        const auto known = m_images.find(shotId);
        if (known != m_images.end()) {
            return known->second;
        }
        CztShot* shot = m_database.GetShot(shotId);
        CztImageT<CztColor>* image =
            shot != nullptr ? CdvThumbnailsView::MakeThumbnail(*m_pCache, *shot) : nullptr;
        // A null result is remembered too, so a photo without a thumbnail is not tried again for
        // each further point.
        m_images.emplace(shotId, image);
        return image;
    }

private:
    CdvThumbnailCache* m_pCache;
    CztDatabase& m_database;
    std::map<std::int32_t, CztImageT<CztColor>*> m_images;
};

// The image size the marker positions are measured in: the file's, else the camera's.
bool ImageSize(CztShot& shot, double& width, double& height) {
    width = shot.GetImageWidth();
    height = shot.GetImageHeight();
    // One missing dimension is enough to replace both, so width and height come from the same
    // source.
    if (width <= 0 || height <= 0) {
        CztCamParam record;
        if (!shot.m_camera.GetFrameParams(record, -1)) {
            return false;
        }
        width = record.width;
        height = record.height;
    }
    return width > 0 && height > 0;
}

// The first shot that yields a pixel wins; nothing is averaged. On false, colour is left as the
// caller set it.
bool ColourFromMarkers(CztDatabase& database, const CsgLocator& point, const CdvThumbnailSource& thumbnails,
                       CztColor& colour) {
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        const CztMarker* marker = point.GetMarkerInShot(shot->m_nId);
        // The thumbnail is requested only for shots with a marker on this point, which spares
        // making images that would not be sampled.
        const CztImageT<CztColor>* thumbnail =
            marker != nullptr && thumbnails ? thumbnails(shot->m_nId) : nullptr;
        double width = 0;
        double height = 0;
        if (thumbnail == nullptr || !ImageSize(*shot, width, height)) {
            continue;
        }
        const CztVect2<double> at = marker->GetPosition();
        // Scales from image to thumbnail pixels: x = 1000 in a 4000 wide image falls on column 50
        // of a 200 wide thumbnail.
        const int column = static_cast<int>(at.x / width * thumbnail->GetWidth());
        const int row = static_cast<int>(at.y / height * thumbnail->GetHeight());
        // A marker at x = width gives column = GetWidth(), one past the end, and is skipped. The
        // cast truncates toward zero, so a position less than one thumbnail pixel below zero still
        // counts as column or row 0.
        if (column < 0 || row < 0 || column >= thumbnail->GetWidth() || row >= thumbnail->GetHeight()) {
            continue;
        }
        colour = thumbnail->GetRow(row)[column];
        return true;
    }
    return false;
}

} // namespace

void ZtColourLocatorsFromPhotos(CztDatabase& database, const CdvThumbnailSource& thumbnails,
                                CztColor fallback) {
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        auto* point = dynamic_cast<CsgLocator*>(it.Current());
        CztLocator* record = point != nullptr ? point->GetPointRecord() : nullptr;
        if (record == nullptr) {
            continue;
        }
        CztColor colour{record->m_colour[0], record->m_colour[1], record->m_colour[2]};
        // The photos are searched only when the record has no colour yet.
        if (!record->m_bHasColour && !ColourFromMarkers(database, *point, thumbnails, colour)) {
            colour = fallback;
        }
        point->SetColor(CsgColor3(colour.red, colour.green, colour.blue));
        record->m_colour[0] = colour.blue;
        record->m_colour[1] = colour.green;
        record->m_colour[2] = colour.red;
        // Set for the fallback as well, so a later pass keeps that colour instead of searching the
        // photos again.
        record->m_bHasColour = true;
    }
}

void ZtColourLocatorsFromThumbnails(CztDatabase& database, CdvThumbnailCache* cache, CztColor fallback) {
    // Must outlive the call below: the lambda refers to it, and its destructor releases the locked
    // images.
    PassThumbnails thumbnails(cache, database);
    ZtColourLocatorsFromPhotos(
        database, [&thumbnails](std::int32_t shot) { return thumbnails.Of(shot); }, fallback);
}
