#pragma once

#include <cstdint>
#include <functional>

class CdvThumbnailCache;
class CztDatabase;
struct CztColor;
template <typename P>
class CztImageT;

// The photo strip's thumbnail of a shot; null when it has none.
using CdvThumbnailSource = std::function<const CztImageT<CztColor>*(std::int32_t shot)>;

// Gives every point of the database a display colour: the one its record already holds, else the
// thumbnail pixel under its first marker on a photo that has a thumbnail, else the fallback. The
// colour goes to the node and the record, which then counts as coloured.
void ZtColourLocatorsFromPhotos(CztDatabase& database, const CdvThumbnailSource& thumbnails,
                                CztColor fallback);

// The same, over the photo strip's thumbnails in the cache: each is made or read once and stays
// locked in the memory cache until the pass is over. Without a cache the points take their records'
// colours or the fallback.
void ZtColourLocatorsFromThumbnails(CztDatabase& database, CdvThumbnailCache* cache, CztColor fallback);
