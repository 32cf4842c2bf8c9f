/*
 * Moves nodes in and out of the scene database, and answers smaller questions about textures,
 * length units and neighbouring shots for the scene-graph sub-kernel. Insertion walks a group's
 * tree first and sends one notification for all the ids that went in, while removal announces each
 * node separately, before and after it leaves. Attach has to run with a kernel before file
 * textures can be looked up and before the project's databases get the mesh factory. The unit
 * conversions and texture paths read the preferences on each call and have fallbacks for when
 * there are none.
 */
#include "scenegraph/sgKernel.h"

#include "database/core/ztDatabase.h"
#include "database/core/ztProject.h"
#include "database/kernels/ztKernel.h"
#include "image/ztImage.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgNotifier.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgTransformed.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Metres to the distance units 0 to 6 and back; the inch and foot factors are each other's
// reciprocals as the document units have always used them.
constexpr double kMetersToUnit[] = {1000.0, 100.0, 1.0, 0.001, 39.3701, 3.28084, 0.0006213727366498068};
constexpr double kUnitToMeters[] = {0.001,  0.01, 1.0, 1000.0, 0.025399986284007407, 0.3047999902464003,
                                    1609.34};

// One file-name component made of a name from a document: folder separators and control
// characters become "_", an empty name "_"; "." and ".." cannot remain as the extension follows.
std::string FileComponent(const CztString& name) {
    std::string component = name.ToUtf8();
    for (char& c : component) {
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative, count as below 0x20 and turn into "_". With it "a/b" becomes "a_b" and
        // accented letters stay.
        if (c == '/' || c == '\\' || (static_cast<unsigned char>(c) < 0x20)) {
            c = '_';
        }
    }
    return component.empty() ? std::string("_") : component;
}

} // namespace

CsgKernel::CsgKernel() = default;

CsgKernel::~CsgKernel() = default;

void CsgKernel::Attach(CztKernel* kernel, CztDataServer* server, CztPreferences_Itf* preferences) {
    CztSubKernel::Attach(kernel, server, preferences);
    if (kernel) {
        kernel->SetFileTextureLookup(&CsgKernel::FindFileTexturePath);
        // Covers the databases the project holds at the time of the call; with a null kernel
        // neither the lookup nor the factory is installed.
        for (const auto& [index, database] : kernel->GetProject().GetDatabases()) {
            CsgInstallMeshFactory(*database);
        }
    }
}

void CsgKernel::RegisterCommands() {
    RegisterIds(kFirstId, 15000003, kFirstId - 1, kLastDataId + 1, 15000646, 15000647);
}

void CsgKernel::UpdateCommand(CztDataControl& request) {
    request.SetUnhandled(false);
    request.SetEnabled(true);
}

void CsgKernel::ApplyEdit(int id) {
    if (id == kTextureExtractionEditId || id == kTextureExtractionEditId2) {
        // Both edit ids share this single saved copy, so applying under one id and loading under
        // the other restores the same options.
        m_savedTextureExtraction = m_textureExtraction;
    }
}

void CsgKernel::LoadEdit(int id) {
    if (id == kTextureExtractionEditId || id == kTextureExtractionEditId2) {
        m_textureExtraction = m_savedTextureExtraction;
    }
}

bool CsgKernel::FindFileTexturePath(CztMaterial& material, CztString& imagePath) {
    auto* coloured = dynamic_cast<CsgTexturableColorMaterial*>(&material);
    auto* file = coloured != nullptr
                     ? dynamic_cast<CsgFileTexture*>(coloured->GetTexturableColor().GetTexture())
                     : nullptr;
    // A file texture without a file name counts as none, and imagePath is left as it was on every
    // false return.
    if (file == nullptr || file->GetFileName().IsEmpty()) {
        return false;
    }
    imagePath = file->GetFileName();
    return true;
}

CztString CsgKernel::GetTextureFilePath(const CsgMaterial& material) const {
    const CztPreferences_Itf* preferences = GetPreferences();
    // Without preferences the folder is empty and the result is a bare relative file name.
    const std::filesystem::path folder(preferences ? preferences->GetWorkingDir().ToUtf8() : std::string());
    // A float image goes to a Radiance file, under the name SaveImage writes it.
    const char* extension = ".png";
    if (const auto* coloured = dynamic_cast<const CsgTexturableColorMaterial*>(&material)) {
        auto* file = dynamic_cast<CsgFileTexture*>(coloured->GetTexturableColor().GetTexture());
        // An image that is not there yet also fails this cast, so the name then ends in ".png".
        if (file != nullptr && dynamic_cast<CztImageT<CztRGBA32>*>(file->GetImage()) != nullptr) {
            extension = ".hdr";
        }
    }
    // The extension is appended, not substituted, so a material named "wood.v2" gives
    // "wood.v2.png".
    const std::filesystem::path file = folder / (FileComponent(material.m_sName) + extension);
    return CztString(file.string());
}

double CsgKernel::MetersToUnit(double length) const {
    // Without preferences the unit is 2, whose factor is 1. A unit outside 0 to 6 also returns the
    // length unchanged. With unit 1, 2.5 becomes 250, and UnitToMeters takes it back as 250 * 0.01
    // = 2.5.
    const int unit = GetPreferences() ? GetPreferences()->GetDistMeasurementUnits() : 2;
    return unit >= 0 && unit <= 6 ? length * kMetersToUnit[unit] : length;
}

double CsgKernel::UnitToMeters(double length) const {
    const int unit = GetPreferences() ? GetPreferences()->GetDistMeasurementUnits() : 2;
    return unit >= 0 && unit <= 6 ? length * kUnitToMeters[unit] : length;
}

void CsgKernel::CollectNeighbourShots(std::set<std::int32_t>& shots, std::int32_t shotId, int mode) {
    CztDatabase* database = GetDatabase();
    if (!database) {
        return;
    }
    if (mode == 3) {
        std::vector<std::int32_t> ids;
        for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
            ids.push_back(it.Current()->m_nId);
        }
        // Neighbours go by position, not by id: with shots 4, 7, 9 in that order, asking for 7
        // inserts 7, 9 and 4. Calibration is not checked here, and an unknown shot adds nothing.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == shotId) {
                shots.insert(shotId);
                if (i + 1 < ids.size()) {
                    shots.insert(ids[i + 1]);
                }
                if (i > 0) {
                    shots.insert(ids[i - 1]);
                }
                break;
            }
        }
        return;
    }
    // Offset 0 is part of the range, so mode 5 tries five ids and the others seven, the shot
    // itself included; it too is inserted only if calibrated.
    const int reach = mode == 5 ? 2 : 3;
    for (int offset = -reach; offset <= reach; ++offset) {
        // Only shot ids are looked up: an offset never leaves the kind (nor wraps).
        const std::int64_t id = static_cast<std::int64_t>(shotId) + offset;
        if (id < 0 || id > INT32_MAX || ZtElementKind(static_cast<std::int32_t>(id)) != kKindShot) {
            continue;
        }
        CztShot* shot = database->GetShot(static_cast<std::int32_t>(id));
        // Ids may have gaps, so a missing shot is skipped.
        if (shot && shot->m_camera.IsCalibrated()) {
            shots.insert(static_cast<std::int32_t>(id));
        }
    }
}

std::int32_t CsgKernel::InsertEntityTree(CztEntity* entity, bool recurse, std::int32_t id,
                                         CsgAddEntityNotifier& added) {
    CztDatabase* database = GetDatabase();
    if (!entity || !database) {
        return -1;
    }
    if (id == -1 || id == kNoElementId) {
        id = database->AddEntity(entity, true);
        if (id != -1) {
            added.Insert(id);
        }
    } else if (!database->GetEntity(id) && database->AddEntityWithId(entity, id, true)) {
        added.Insert(id);
    }
    if (auto* group = dynamic_cast<CsgGroup*>(entity); recurse && group) {
        for (int i = 0; i < group->ChildCount(); ++i) {
            CsgTransformed* child = group->GetChild(i);
            // Each child goes in under its own id: one that was in the database before returns
            // under its former id, one that never was gets a new id.
            InsertEntityTree(child, recurse, child->m_nId, added);
        }
    }
    // A refused explicit id is still returned here, so the result alone does not prove the
    // insertion; AddEntity looks the node up again for that reason.
    return id;
}

std::int32_t CsgKernel::AddEntity(CztEntity* entity, bool select, bool recurse, std::int32_t id) {
    CsgAddEntityNotifier added;
    id = InsertEntityTree(entity, recurse, id, added);
    // Sent once the whole tree is in, so listeners can already find every announced id.
    if (!added.GetIds().empty()) {
        CztNotify(added);
    }
    // A node that did not go in is not selected: an id held by another node would select that one.
    if (id == -1 || GetDatabase()->GetEntity(id) != entity) {
        return -1;
    }
    if (select && m_pScene) {
        CztCollection<CztEntity*> selected;
        m_pScene->CollectSelectedEntities(selected);
        m_pScene->DeselectEntities(selected, false);
        m_pScene->SelectEntity(entity, true);
    }
    return id;
}

CztEntity* CsgKernel::RemoveEntity(std::int32_t id, bool recurse) {
    CztDatabase* database = GetDatabase();
    // The pointer is taken before the removal, as the id no longer finds the node afterwards.
    CztEntity* entity = database ? database->GetEntity(id) : nullptr;
    if (!entity) {
        return nullptr;
    }
    CsgBeforeRemoveEntityNotifier before;
    before.Insert(id);
    // Sent while the id still resolves, so listeners can look the node up one last time.
    CztNotify(before);
    database->RemoveEntity(id, true);
    CsgRemoveEntityNotifier removed;
    removed.Insert(id);
    CztNotify(removed);
    if (auto* group = dynamic_cast<CsgGroup*>(entity); recurse && group) {
        for (int i = 0; i < group->ChildCount(); ++i) {
            // The returned child is not needed: it stays attached to its group, through which the
            // caller who receives the top node reaches all descendants.
            RemoveEntity(group->GetChild(i)->m_nId, recurse);
        }
    }
    return entity;
}
