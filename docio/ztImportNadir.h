#pragma once

#include "foundation/ztString.h"

#include <cstdint>

class CztShot;
struct CztCamParam;

// The most pixels the load makes for a nadir image seen through a fish-eye lens.
inline constexpr std::int64_t kMaxNadirPixels = std::int64_t{1} << 26;

// Where a nadir image named by a document is: the first of the places that exist among the
// folder it names (when rooted), the name resolved against the root's "path" and against the
// document, and the name in the root's folder and in the document's folder. Empty when none.
CztString ZtLocateNadirImage(const CztString& image, const CztString& rootPath,
                             const CztString& documentPath);

// The image of width x height that the default camera of the fish-eye lens type's projection sees of the
// source taken through a pinhole, saved as TIFF into a new temporary file. Empty, with a reason,
// when the size is out of bounds, the source cannot be read or the file cannot be written.
CztString ZtConvertNadirImage(const CztString& source, int lensType, std::int32_t width, std::int32_t height,
                              std::string& reason);
