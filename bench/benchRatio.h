#pragma once

#include <string>

// Declares that benchmark `ours` does the same job as benchmark `peer`; after the run the main
// prints ours/peer of their real times (below 1: we are faster).
void KilvoBenchPair(const std::string& ours, const std::string& peer);

// Registers a pair from a static initialiser in a benchmark file.
struct KilvoBenchPairRegistration {
    KilvoBenchPairRegistration(const std::string& ours, const std::string& peer) {
        KilvoBenchPair(ours, peer);
    }
};
