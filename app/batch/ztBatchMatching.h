#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Which photos of a capture COLMAP matches with each other. Every pair costs time growing with the
// square of the photo count; above a few dozen photos each photo is matched only with the photos
// that the capture's own retrieval index finds most like it, and with the next photos of its
// device in capture order.
struct CztMatchPhoto {
    QString file;
    // The name COLMAP knows the photo by.
    QString name;
    std::int32_t device = 0;
};

// Up to this many photos every pair is matched: there that is the cheapest.
constexpr int kZtMatchEveryPairUpTo = 80;

// Writes the pairs as COLMAP's matches_importer reads them ("<name> <name>" lines) to path; false with
// the reason when the index cannot be built (too few photos readable or too little texture), in
// which case every pair should be matched.
bool ZtWriteMatchPairs(const std::vector<CztMatchPhoto>& photos, const QString& path, int& pairs,
                       QString& error);
