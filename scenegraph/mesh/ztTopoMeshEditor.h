#pragma once

#include "scenegraph/mesh/ztTopoMeshCreator.h"

// Reworks an existing mesh as a whole: connected groups of faces, merging and splitting texture
// coordinates, and reversing face orientation. Uses the face tags as working labels: -44 for the
// faces being worked on, -51, -52, ... for the groups, the visit stamp + 1 for the faces to invert;
// afterwards they are back at the visit stamp, except after MergeUVs, which leaves its faces at -44.
// Faces are connected when they share an edge; the fills keep their own work list, so their depth
// does not grow with the mesh.
class CztTopoMeshEditor : public CztTopoMeshAPI {
public:
    using CztTopoMeshAPI::CztTopoMeshAPI;
    ~CztTopoMeshEditor() override = default;

    void ResetFaceTags(const CztCollection<CztFace*>& faces);
    // Labels every face connected to start (which the caller has labelled).
    void FloodFaceTag(CztFace* start, std::int32_t label);
    // The same through faces carrying oldLabel only.
    void FloodReplaceFaceTag(CztFace* start, std::int32_t label, std::int32_t oldLabel);
    // Labels start and the faces reached from it through oldLabel, and appends those of faces that
    // carry the label to out, in list order.
    void CollectConnectedFaces(CztFace* start, const CztCollection<CztFace*>& faces,
                               CztCollection<CztFace*>& out, std::int32_t label, std::int32_t oldLabel);
    // The faces of the list in groups connected through faces of the list, in the order of their first
    // faces.
    bool SplitIntoConnectedGroups(const CztCollection<CztFace*>& faces,
                                  CztCollection<CztCollection<CztFace*>>& out);
    // Gives every corner at h's vertex that uses h's UV the new one, and deletes the old.
    void ReplaceCornerUV(CztHalfEdge* h, CztUV* uv);
    // Joins the UVs of the two faces' corners at shared vertices that lie within 1e-10 of each other.
    void MergeFaceUVs(CztFace* a, CztFace* b);
    void MergeUVs(const CztCollection<CztFace*>& faces);
    // Afterwards every corner of the faces has a UV record of its own.
    void SplitUVs(const CztCollection<CztFace*>& faces);
    // Rebuilds the mesh with every face running the other way, each corner keeping its UV.
    void InvertAll();
    // Reverses in place every face connected to a selected face.
    void InvertSelectedComponents();
};
