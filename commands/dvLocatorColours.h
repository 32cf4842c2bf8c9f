#pragma once

#include <cstdint>
#include <functional>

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
