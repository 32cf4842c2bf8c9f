#pragma once

#include "image/ztImage.h"
#include "image/ztImageTile.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>
#include <vector>

// Scoring of image windows against a reference window by normalised cross-correlation. A score is
// (1 − ρ)/2: 0 equal up to gain and offset, 0.5 uncorrelated or flat, 1 inverted; lower is better.

// A correlation candidate: its score and the top-left corner of its window. Also the matcher's
// observation record.
struct CztPatchCandidate {
    double score = 0.0;
    int x = 0;
    int y = 0;
};

// The result list: its first N entries (the head) are the N lowest scores inserted so far in
// ascending order, ties in insertion order; the entries after the head are unsorted. A vector, so
// that tens of thousands of entries cost no allocation each.
using CztPatchCandidateList = std::vector<CztPatchCandidate>;
// Candidate window corners (x, y).
using CztPatchPositions = std::vector<CztVect2<int>>;

using CztGrayImage = CztImageT<CztGrayT<std::uint8_t>>;
using CztColorImage = CztImageT<CztColor>;
using CztGrayTile = CztImageTile<CztGrayT<std::uint8_t>>;
using CztColorTile = CztImageTile<CztColor>;

// Fill w·h doubles in row order from the window at (x, y). A colour source gives the luma
// 0.299 R + 0.587 G + 0.114 B. A colour tile reads the parent pixel at the truncated mapped
// position, a gray tile the rounded bilinear sample there; both stay inside the tile's region.
void ExtractPatchColor(const CztColorImage& image, int x, int y, int w, int h,
                       std::vector<double>::iterator out);
void ExtractPatchColorTile(const CztColorTile& image, int x, int y, int w, int h,
                           std::vector<double>::iterator out);
void ExtractPatchGray(const CztGrayImage& image, int x, int y, int w, int h,
                      std::vector<double>::iterator out);
void ExtractPatchGrayTile(const CztGrayTile& image, int x, int y, int w, int h,
                          std::vector<double>::iterator out);

// Inserts (score, x, y) into the list after the entries of the head that score no more than it.
void InsertBestCandidate(CztPatchCandidateList& list, int head, const CztPatchCandidate& candidate);

// Scores the target windows of size w × h at the candidate corners against the reference window at
// (refX, refY) and inserts each into the list keeping a head of N. A window must lie strictly
// inside the target (x + w < width, y + h < height); others are skipped. Images of other kinds
// than 8-bit gray and RGB and their tiles, an empty window, or a reference window that leaves the
// reference image leave the list as it was.
void ScorePatchCandidatesByType(const CztPatchPositions& candidates, const CztImage& reference, int refX,
                                int refY, const CztImage& target, int w, int h, CztPatchCandidateList& list,
                                int head);

// The coarse pass over candidates in ascending row-major order: a score that rises over the
// previous candidate's is dropped when the window lies in the first two columns or rows, and the
// next window that fits is then kept whatever its score.
void ScorePatchCandidatesFallingByType(const CztPatchPositions& candidates, const CztImage& reference,
                                       int refX, int refY, const CztImage& target, int w, int h,
                                       CztPatchCandidateList& list, int head);

// The members of both families for one pair of pixel sources.
template <typename Reference, typename Target>
void scorePatchCandidates(const CztPatchPositions& candidates, const Reference& reference, int refX, int refY,
                          const Target& target, int w, int h, CztPatchCandidateList& list, int head);
template <typename Reference, typename Target>
void scorePatchCandidatesFalling(const CztPatchPositions& candidates, const Reference& reference, int refX,
                                 int refY, const Target& target, int w, int h, CztPatchCandidateList& list,
                                 int head);
