#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <map>
#include <string>

class CztDatabase;
class CztEntity;
class CztMappingGroup;
class CztMaterial;
class CztmlCameraFrame;
class CztmlElement;
class CztmlMappingGroup;
class CztmlMaterial;
class CztmlProject;
class CztmlReferenceSystem;
class CztmlRuler;
class CztmlSceneObject;

// Where and how the texture files of a save go.
struct CztTextureExport {
    CztString documentPath; // the root's "path"
    int imageFormat = 2;    // 1 JPEG, 2 PNG, 3 PNM, 4 TGA, 5 TIFF, 6 PICT
    bool plainCopy = false; // the textures keep their paths in memory
};

// The texture folder of a document: its folder joined with its file title + "_TX".
CztString ZtTextureFolder(const CztTextureExport& textures);

// Writes the texture's image as folder/name plus the format's extension (".hdr" for float RGBA);
// the folder is made when missing. The file's path; empty when nothing was written.
CztString writeTextureFile(const CztString& folder, const CztString& name, CztEntity& texture,
                           int imageFormat);

// The point id a document gives a locator, named by its point or by its scene node; -1 when no node
// holds it.
std::int32_t ZtLocatorPointId(CztDatabase& database, std::int32_t locatorId);

// The "RSYS" of a world space (the root's "wrs" becomes its id). A locator without scene node stops
// the element part-way; null only when an element cannot be made.
CztmlReferenceSystem* exportWorldSpace(CztmlProject& root, CztEntity& space, CztDatabase& database);

// The "MTL" of a material, its texture file written first. Null, with a reason, when it cannot be
// written.
CztmlMaterial* exportMaterial(CztmlProject& root, CztMaterial& material, const CztTextureExport& textures,
                              std::string& reason);

// The mesh nodes that mapping groups name, entity id to the serial written as "FG" "o".
std::map<std::int32_t, std::uint32_t> ZtMappedMeshSerials(CztDatabase& database);

// The "MGRP" of a mapping group with the faces it holds; null when it holds none (written nothing)
// or an element cannot be made (reason set).
CztmlMappingGroup* exportMappingGroup(CztmlProject& root, CztMappingGroup& group, CztDatabase& database,
                                      const std::map<std::int32_t, std::uint32_t>& serials,
                                      std::string& reason);

// The element of a top-level scene node: "RULER", free camera "CFRM", "SOBJ" with "LINE", "CMESH" or
// "MESH" and its children. True with nothing written for a node that documents do not hold (a
// camera of a shot, a texture); false, with a reason, when it cannot be written.
bool exportSceneNode(CztmlProject& root, CztEntity& node, CztDatabase& database, int exportMask,
                     std::string& reason);

// The node's own transform as an "XF" child of the element ("SOBJ" or "RULER").
bool exportNodeTransform(CztmlElement& element, const CztEntity& node);

// The world spaces, materials, mapping groups and scene nodes of the database, in the document's
// order: world spaces always; materials and mapping groups, then scene nodes, as the mask asks.
// exportDatabaseToDocument calls the first part before and the second after the shots.
bool ZtExportWorldSpaces(CztmlProject& root, CztDatabase& database, std::string& reason);
bool ZtExportSceneContent(CztmlProject& root, CztDatabase& database, int exportMask,
                          const CztTextureExport& textures, std::string& reason);
