#pragma once

#include "foundation/ztString.h"

class CztExifTagList;

// The 35 mm equivalent focal length of a photo, from the best source its file offers, stored in the
// list as the pseudo-tag 0xFFFE (RATIONAL, cut to thousandths). Returns where it came from:
// 0 no EXIF block (nothing stored), 2 Radiance header keys (".hdr" files, case included),
// 3 FocalLengthIn35mmFilm, 4 FocalLength x the camera table's crop factor, 5 FocalLength and the
// focal-plane resolution, 6 FocalLength alone, 7 no usable FocalLength (35), 8 a computed value of 0,
// NaN or infinity (34). The file's tags are appended to the list.
int estimateFocal35(const CztString& path, CztExifTagList& list);

// FocalLength, Model and 0xFFFE from the focal keys of a Radiance header; false when the file cannot
// be read or holds no usable focal data.
bool estimateFocal35FromHdrHeader(CztExifTagList& list, const CztString& path);
