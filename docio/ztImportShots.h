#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <string>

class CsgGroup;
class CztDatabase;
class CztmlCameraFrame;
class CztmlMosaic;
class CztmlShot;
struct CztLoadVersionRules;

// The shot's rotation code of a document's "vup".
int ZtShotRotationFromDocument(int code);
// The shot's image type of an image plane's "k".
int ZtShotImageTypeFromDocument(int code);
// The shot's interlace code of an image plane's "im".
int ZtShotInterlaceFromDocument(int code);

// The frame index of an image frame: a cube face by its "f", else its "t" past the plane's first
// frame; -1 when that lies beyond every frame a shot can have.
std::int32_t ZtImageFrameIndex(int face, std::uint32_t time, std::uint32_t begin);

// What a shot import needs to know about the load it runs in.
struct CztShotImportContext {
    const CztLoadVersionRules* rules = nullptr;
    std::uint32_t shotCounter = 0;
    std::uint32_t deviceCounter = 0;
    std::uint32_t locatorCounter = 0;
    CztString slashPath;                 // the document's slash path, base of the image path
    CztString documentPath;              // the document as the load was given it
    CztString rootPath;                  // the root's "path"
    const CztmlMosaic* mosaic = nullptr; // the root's, whose stitch collects the shots it lists
};

// Makes a shot of a "SHOT" element through the database's create-shot handler and adds it (under
// its moved id when numbered), with its markers, masks, equalization and EXIF values, entering it
// in the mosaic's stitch when the document has one. False, with a reason, when the shot cannot be
// made or its content cannot be carried; the shot may already be in the database then.
bool ZtImportShot(CztDatabase& database, const CztmlShot& element, bool numbered,
                  const CztShotImportContext& context, std::string& reason);

// A scene camera node made from a "CFRM" child of the root, added with a new id and, when a group is
// given, made its child. False, with a reason, when the database takes no new node.
bool ZtImportCameraNode(CztDatabase& database, const CztmlCameraFrame& element, CsgGroup* group,
                        std::string& reason);

// After the cross-references: the poses of uncalibrated shots of old documents are cleared, then
// every uncalibrated shot with a pose is marked.
void ZtApplyLoadedShotRules(CztDatabase& database, const CztLoadVersionRules& rules);
