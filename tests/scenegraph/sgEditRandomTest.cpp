/*
 * Runs random scene edits and checks that undoing them all gives back the starting scene and
 * redoing them all gives back the final one. Each seed builds a fresh world of textured grids,
 * then draws up to 60 edits from selection, mapping groups, UV splitting and merging, deletion and
 * duplication. The scene is copied into plain values before and after the edits, and these copies
 * are compared once the history has been walked back and forward. The meshes' structure is also
 * checked after each single step, so damage shows at the step that caused it.
 */
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "tests/scenegraph/editTestSupport.h"
#include "tests/scenegraph/meshTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace edittest;

namespace {

// A grid of quads cut into triangles whose corners share one UV record per vertex.
CsgMesh* MakeTexturedGrid(int nx, int ny) {
    CztmlMesh doc;
    meshnodetest::FillGrid(doc, nx, ny);
    // Records are added row by row, so the one at (i, j) has index j * (nx + 1) + i. On a 3 by 2
    // grid, (1, 1) is record 5 with the coordinates 1/3 and 0.5.
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            CztmlTextureCoordinate* t = doc.AddTextureCoordinate();
            t->SetU(static_cast<double>(i) / nx);
            t->SetV(static_cast<double>(j) / ny);
        }
    }
    for (int f = 0; f < doc.GetFaceCount(); ++f) {
        CztmlFace* face = doc.GetFace(f);
        for (const int k : face->GetVertices()) {
            // The vertex index doubles as the UV index, so this order and the grid's vertex order
            // must match. Faces that meet at a vertex thereby share a record, which gives
            // splitting something to split.
            face->AddTextureCoordinate(k);
        }
    }
    auto* mesh = new CsgMesh;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_TRUE(mesh->BuildFromLists(&doc));
    return mesh;
}

// What the edits may change, in a form that survives records being replaced: ids, flags,
// groups by value, and per mesh the face groups, face selection and the UV sharing as numbers.
struct Snapshot {
    std::map<std::int32_t, bool> entities;
    std::map<std::int32_t, std::tuple<std::int32_t, std::int32_t, int, float, float, bool, std::string>>
        groups;
    std::map<std::int32_t, std::vector<std::int32_t>> faceGroups;
    std::map<std::int32_t, std::vector<int>> selectedFaces;
    // One number per face corner, equal where corners share a record, with -1 for a corner that
    // has none.
    std::map<std::int32_t, std::vector<int>> uvSharing;
    std::map<std::int32_t, std::vector<double>> uvCoordinates;
};

Snapshot Take(CztDatabase& db) {
    Snapshot s;
    for (CztMapIterator<CztEntity*> it = db.GetEntities(); !it.IsDone(); it.Next()) {
        s.entities[it.CurrentId()] = it.Current()->IsSelected();
        auto* mesh = dynamic_cast<CsgMesh*>(it.Current());
        if (!mesh) {
            continue;
        }
        // Numbering starts again at 0 for each mesh, so a change in one mesh does not shift the
        // numbers of the next.
        std::unordered_map<const CztUV*, int> numbers;
        for (int f = 0; f < mesh->GetFaceCount(); ++f) {
            CztFace* face = mesh->GetFace(f);
            s.faceGroups[mesh->m_nId].push_back(face->m_nMappingGroup);
            if (face->m_bSelected) {
                s.selectedFaces[mesh->m_nId].push_back(f);
            }
            face->ForEachHalfEdge([&](CztHalfEdge* h) {
                // A record gets the next number when first met and keeps it afterwards. Two
                // triangles with the records A B C and A C D give 0 1 2 0 2 3, whatever the
                // addresses are, so records rebuilt by an undo compare equal when they are shared
                // in the same way.
                const int n =
                    h->m_pUV ? numbers.emplace(h->m_pUV, static_cast<int>(numbers.size())).first->second : -1;
                s.uvSharing[mesh->m_nId].push_back(n);
                if (h->m_pUV) {
                    for (int k = 0; k < 3; ++k) {
                        s.uvCoordinates[mesh->m_nId].push_back(h->m_pUV->GetCoordinates()[k]);
                    }
                }
            });
        }
    }
    for (CztMapIterator<CztMappingGroup*> it = db.GetMappingGroups(); !it.IsDone(); it.Next()) {
        const CztMappingGroup& g = *it.Current();
        s.groups[it.CurrentId()] = {g.GetEntityId(), g.GetMaterialId(), g.GetMode(),       g.GetScale(),
                                    g.GetRatio(),    g.IsSelected(),    g.m_sName.ToUtf8()};
    }
    return s;
}

std::vector<CsgMesh*> Meshes(CztDatabase& db) {
    std::vector<CsgMesh*> meshes;
    for (CztMapIterator<CztEntity*> it = db.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgMesh*>(it.Current())) {
            meshes.push_back(mesh);
        }
    }
    return meshes;
}

// Coordinates are compared exactly and without a tolerance: undo has to bring back the stored
// values, not work them out again.
void ExpectSame(const Snapshot& a, const Snapshot& b, const std::string& when) {
    EXPECT_EQ(a.entities, b.entities) << when;
    EXPECT_EQ(a.groups, b.groups) << when;
    EXPECT_EQ(a.faceGroups, b.faceGroups) << when;
    EXPECT_EQ(a.selectedFaces, b.selectedFaces) << when;
    EXPECT_EQ(a.uvSharing, b.uvSharing) << when;
    EXPECT_EQ(a.uvCoordinates, b.uvCoordinates) << when;
}

void ExpectMeshesSound(CztDatabase& db, const char* when) {
    for (CsgMesh* mesh : Meshes(db)) {
        // An empty text means that the check found nothing wrong; otherwise the text itself
        // appears in the failure.
        EXPECT_EQ(meshtest::CheckMesh(mesh->GetTopoMesh(), true), "") << when << ", mesh " << mesh->m_nId;
    }
}

TEST(EditRandomRun, UndoAllAndRedoAllGiveBackTheSameScene) {
    for (unsigned seed : {1u, 7u, 2024u}) {
        World w;
        // The limit has to exceed the 60 possible steps. If old steps fell out of the history,
        // undoing all would stop short of the start.
        w.Actions().SetLimit(1000);
        for (int i = 0; i < 3; ++i) {
            CsgMesh* mesh = MakeTexturedGrid(3, 2);
            mesh->m_sName = CztString("M");
            w.Sg().AddEntity(mesh, false, false, -1);
        }
        auto* material = new CsgTexturableColorMaterial;
        w.Db().AddMaterial(material, false);

        std::mt19937 random(seed);
        // The generator's sequence is fixed by the standard, while that of the library's
        // distributions is not, so the remainder is taken by hand. n must be above zero.
        auto pick = [&](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(n));
        };
        // Each face is taken with an even chance, so the result may also be empty, which the edits
        // have to cope with.
        auto someFaces = [&](CsgMesh& mesh) {
            CztCollection<CztFace*> faces;
            for (int f = 0; f < mesh.GetFaceCount(); ++f) {
                if (pick(2) == 0) {
                    faces.Append(mesh.GetFace(f));
                }
            }
            return faces;
        };

        // Taken after the setup, which must leave no undo step of its own; otherwise undoing all
        // would go back past this scene.
        const Snapshot start = Take(w.Db());
        int steps = 0;
        for (int step = 0; step < 60; ++step) {
            // Collected anew each time, since the previous edit may have deleted or added meshes
            // and old pointers could be stale.
            std::vector<CsgMesh*> meshes = Meshes(w.Db());
            if (meshes.empty()) {
                break;
            }
            CsgMesh* mesh = meshes[static_cast<std::size_t>(pick(static_cast<int>(meshes.size())))];
            const int before = w.Actions().GetUndoCount();
            switch (pick(10)) {
            case 0:
                w.Sg().SelectObjects(Items<CztEntity>({mesh}));
                break;
            case 1:
                w.Sg().AddToObjectsSelection(mesh);
                break;
            case 2: {
                CztCollection<CsgMesh*> owners;
                CztCollection<int> indexes;
                for (int k = 0; k < 3; ++k) {
                    owners.Append(mesh);
                    // With 12 faces the draw runs from 0 to 13, so 12 and 13 lie past the end. The
                    // same index may also come up twice.
                    indexes.Append(pick(mesh->GetFaceCount() + 2)); // now and then a stale index
                }
                w.Sg().NewFacesSelection(owners, indexes);
                break;
            }
            case 3:
                w.Sg().ResetFacesSelection();
                break;
            case 4:
                w.Sg().CreateMappingGroup(mesh, pick(2) ? material : nullptr, someFaces(*mesh), 1.0f, 2.0f);
                break;
            case 5:
                w.Sg().SplitUV(mesh, someFaces(*mesh));
                break;
            case 6:
                w.Sg().MergeUV(mesh, someFaces(*mesh));
                break;
            case 7:
                w.Sg().CheckMappingGroupExistence(mesh->m_nId);
                break;
            case 8: {
                // The erase command deletes the selection, which the undo selects again.
                CztCollection<CztEntity*> selected;
                for (CsgMesh* m : meshes) {
                    if (m->IsSelected()) {
                        selected.Append(m);
                    }
                }
                // At least one mesh must stay unselected, so that later steps have something to
                // work on. With three meshes, all selected, 3 < 3 fails and nothing is deleted.
                if (selected.GetCount() < static_cast<int>(meshes.size())) {
                    w.Sg().DeleteEntities(selected);
                }
                break;
            }
            default:
                // The cap on the number of meshes keeps duplication from making each snapshot and
                // check larger and larger.
                if (meshes.size() < 6) {
                    w.Sg().DuplicateSelection(Items<CztEntity>({mesh}), {1, 0, 0});
                }
                break;
            }
            // Some draws change nothing and post no step, so only a grown undo count is counted.
            steps += w.Actions().GetUndoCount() > before ? 1 : 0;
            ExpectMeshesSound(w.Db(), "after an edit");
        }
        // Without enough recorded steps the comparisons below would pass on an almost untouched
        // scene.
        ASSERT_GT(steps, 20) << seed;
        const Snapshot end = Take(w.Db());

        while (w.Actions().GetUndoCount() > 0) {
            w.Actions().UndoGroup(0, false);
            ExpectMeshesSound(w.Db(), "undoing");
        }
        ExpectSame(Take(w.Db()), start, "undo all, seed " + std::to_string(seed));
        while (w.Actions().GetRedoCount() > 0) {
            w.Actions().Redo();
            ExpectMeshesSound(w.Db(), "redoing");
        }
        ExpectSame(Take(w.Db()), end, "redo all, seed " + std::to_string(seed));
    }
}

} // namespace
