#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CztDatabase;
class CztEntity;
class CztmlMaterial;
class CztmlProject;
class CztmlReferenceSystem;
class CztmlTransform;
struct CztLoadVersionRules;
struct CztSceneTransformParts;

// What the scene imports of one load share: its counters, its id maps and the textures waiting for
// their ids.
struct CztSceneImportContext {
    CztSceneImportContext();
    ~CztSceneImportContext();
    CztSceneImportContext(const CztSceneImportContext&) = delete;
    CztSceneImportContext& operator=(const CztSceneImportContext&) = delete;

    const CztLoadVersionRules* rules = nullptr;
    const CztmlProject* project = nullptr;
    int scope = -1;
    CztEntity* group = nullptr; // the load's target group, may be null
    std::uint32_t shotCounter = 0;
    std::uint32_t locatorCounter = 0;
    std::uint32_t manipulatorCounter = 0;
    CztString documentPath; // the path the document was loaded from
    CztString slashPath;    // the document's slash path, first base of the files it names
    CztString rootPath;     // the root's "path"
    // Document "MTL" "i" to material id; "SOBJ" "i" (or mesh ordinal for old documents) to node id.
    std::map<std::uint32_t, std::int32_t> materialIds;
    std::map<std::uint32_t, std::int32_t> objectIds;
    // Textures of loaded materials; they become entities after the cross-references.
    std::vector<std::unique_ptr<CztEntity>> textures;
};

// The eight transform parts that an "XF" element holds, angles in radians. Non-finite values leave
// their part unset.
CztSceneTransformParts ZtTransformPartsFromDocument(const CztmlTransform& element);

// A material (and its texture) of an "MTL" element, added with a new id; in the numbered pass its
// "i" is mapped to that id. False, with a reason, when the material or its texture cannot be made.
bool ZtImportMaterial(CztDatabase& database, const CztmlMaterial& element, bool numbered,
                      CztSceneImportContext& context, std::string& reason);

// The textures of the loaded materials become entities with new ids.
bool ZtAddLoadedTextures(CztDatabase& database, CztSceneImportContext& context, std::string& reason);

// The world space (first element only), the mono-calibration manipulator and the calibration
// triedron of an "RSYS" element. False, with a reason, when one of them cannot be made or added.
bool ZtImportReferenceSystem(CztDatabase& database, const CztmlReferenceSystem& element, bool first,
                             bool numbered, CztSceneImportContext& context, std::string& reason);

// The scene objects ("SOBJ": meshes with their children, polylines, compact meshes) and rulers of
// the document. False, with a reason, when one of them fails.
bool ZtImportSceneObjects(CztDatabase& database, CztSceneImportContext& context, std::string& reason);

// Documents older than 1.3.3 name meshes by their ordinal among the database's mesh nodes.
void ZtNumberOldMeshes(CztDatabase& database, CztSceneImportContext& context);

// The mapping groups ("MGRP") of the document. False, with a reason, when one cannot be made.
bool ZtImportMappingGroups(CztDatabase& database, CztSceneImportContext& context, std::string& reason);

// Coloured materials named like "default material" are artefacts of other programs: they leave the
// database, and the mapping groups that named one keep no material.
void ZtRemoveDefaultMaterials(CztDatabase& database);
