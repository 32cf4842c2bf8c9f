/*
 * Builds mesh elements for tests, either from literal lists or as a flat triangulated grid. Both
 * builders only append to the element they are given, so the order of the lists fixes the numbers
 * that faces and sharp edges refer to. Those numbers are passed on unchecked.
 */
#pragma once

#include "ztml/elements/ztmlMesh.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace meshnodetest {

// One "F" child: 1-based vertex, texture-coordinate and normal numbers.
struct Face {
    std::vector<int> v;
    // Left empty, the face gets no texture-coordinate numbers at all, rather than zeros.
    std::vector<int> t = {};
    std::vector<int> n = {};
};

// A project mesh element from plain lists.
inline void Fill(CztmlMesh& mesh, std::initializer_list<std::array<double, 3>> vertices,
                 std::initializer_list<Face> faces, std::initializer_list<std::array<double, 2>> uvs = {},
                 std::initializer_list<std::vector<int>> sharp = {}) {
    for (const auto& p : vertices) {
        CztmlVertex* v = mesh.AddVertex();
        v->SetX(p[0]);
        v->SetY(p[1]);
        v->SetZ(p[2]);
    }
    for (const auto& uv : uvs) {
        CztmlTextureCoordinate* t = mesh.AddTextureCoordinate();
        t->SetU(uv[0]);
        t->SetV(uv[1]);
    }
    for (const Face& f : faces) {
        CztmlFace* face = mesh.AddFace();
        for (const int k : f.v) {
            face->AddVertex(k);
        }
        for (const int k : f.t) {
            face->AddTextureCoordinate(k);
        }
        for (const int k : f.n) {
            face->AddNormal(k);
        }
    }
    for (const auto& chain : sharp) {
        CztmlSharpEdge* se = mesh.AddSharpEdge();
        for (const int k : chain) {
            se->AddVertex(k);
        }
    }
}

// A grid of nx by ny quads over [0, nx] x [0, ny] at z = 0, facing +z, each cut into two triangles.
inline void FillGrid(CztmlMesh& mesh, int nx, int ny) {
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            CztmlVertex* v = mesh.AddVertex();
            v->SetX(i);
            v->SetY(j);
        }
    }
    auto at = [nx](int i, int j) {
        // Vertices were added row by row, nx + 1 to a row, and numbers start at 1: with nx = 2,
        // at(1, 1) is 1 * 3 + 1 + 1 = 5.
        return j * (nx + 1) + i + 1;
    };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            CztmlFace* a = mesh.AddFace();
            // Both triangles run counter-clockwise seen from +z and share the diagonal from (i, j)
            // to (i + 1, j + 1).
            for (const int k : {at(i, j), at(i + 1, j), at(i + 1, j + 1)}) {
                a->AddVertex(k);
            }
            CztmlFace* b = mesh.AddFace();
            for (const int k : {at(i, j), at(i + 1, j + 1), at(i, j + 1)}) {
                b->AddVertex(k);
            }
        }
    }
}

} // namespace meshnodetest
