#include "commands/dvLocatorColours.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztShot.h"
#include "image/ztImage.h"
#include "scenegraph/sgLocator.h"

namespace {

// The image size the marker positions are measured in: the file's, else the camera's.
bool ImageSize(CztShot& shot, double& width, double& height) {
    width = shot.GetImageWidth();
    height = shot.GetImageHeight();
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

bool ColourFromMarkers(CztDatabase& database, const CsgLocator& point, const CdvThumbnailSource& thumbnails,
                       CztColor& colour) {
    for (CztMapIterator<CztShot*> it = database.GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        const CztMarker* marker = point.GetMarkerInShot(shot->m_nId);
        const CztImageT<CztColor>* thumbnail =
            marker != nullptr && thumbnails ? thumbnails(shot->m_nId) : nullptr;
        double width = 0;
        double height = 0;
        if (thumbnail == nullptr || !ImageSize(*shot, width, height)) {
            continue;
        }
        const CztVect2<double> at = marker->GetPosition();
        const int column = static_cast<int>(at.x / width * thumbnail->GetWidth());
        const int row = static_cast<int>(at.y / height * thumbnail->GetHeight());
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
        if (!record->m_bHasColour && !ColourFromMarkers(database, *point, thumbnails, colour)) {
            colour = fallback;
        }
        point->SetColor(CsgColor3(colour.red, colour.green, colour.blue));
        record->m_colour[0] = colour.blue;
        record->m_colour[1] = colour.green;
        record->m_colour[2] = colour.red;
        record->m_bHasColour = true;
    }
}
