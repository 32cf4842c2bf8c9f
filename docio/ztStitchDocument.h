#pragma once

#include <cstdint>
#include <string>

class CztDatabase;
class CztLoomaryRenderParams;
class CztShot;
class CztStitch;
class CztmlCameraInfo;
class CztmlMosaic;
class CztmlPanorama;
class CztmlProject;

// The name of the stitch that a load makes while it enters a mosaic's shots.
inline constexpr const char16_t* kTemporaryStitchName = u"dummy_stitch_for_load";

// During the shot import of a document with a mosaic: the stitch that collects the mosaic's shots
// (the selected one, or a temporary one made from the mosaic's first camera and the first camera
// device) takes the shot when the mosaic lists it. False, with a reason, when the temporary stitch
// cannot be made.
bool ZtEnterMosaicShot(CztDatabase& database, const CztmlMosaic& mosaic, CztShot& shot,
                       std::uint32_t shotCounter, std::string& reason);

// At the end of a load: the one stitch that the load used is checked (the temporary one is
// removed), then, for a whole-document load, the mosaic's stitch is built with its shots, links,
// cameras, render settings, horizon, hot spots and render area. False, with a reason, when the
// database does not hold exactly one stitch, lacks a camera device or a listed shot.
bool ZtImportMosaic(CztDatabase& database, const CztmlProject& project, const CztmlMosaic& mosaic, int scope,
                    std::uint32_t shotCounter, std::string& reason);

// The "MOSAIC" element of a stitch under the root; null when an element cannot be made.
CztmlMosaic* exportStitch(CztmlProject& root, CztStitch& stitch, CztDatabase& database);

// Fills a "PAN" element from the panorama render parameters.
void exportRenderParameters(const CztLoomaryRenderParams& parameters, CztmlPanorama& element,
                            const CztmlProject& root);

// The lens values of the first stitch written over a "CINF" (its size from the first shot).
void ZtOverwriteDeviceFromStitch(CztmlCameraInfo& element, CztStitch& stitch, CztShot* firstShot);
