#pragma once

#include <string>
#include <vector>

// Declares that benchmark `ours` does the same job as benchmark `peer`. The main runs the two in
// turns, each warmed up first, at least five times, and prints the median ratio ours/peer of their
// real times and, where neither works on other threads or processes, of their CPU times (below 1: we
// are faster). A pair whose runs take minutes gives its own number of repetitions and goes without
// warm-up.
void KilvoBenchPair(const std::string& ours, const std::string& peer, int repetitions = 0);

// Declares that benchmark `whole` does all that benchmark `part` does and more (our load beside our
// own parse). The main runs the two as a pair and prints the median of (whole - part) / part: what
// the rest costs against the part.
void KilvoBenchShare(const std::string& whole, const std::string& part);

// The median of the values (of the middle two for an even count); they must not be empty.
double KilvoBenchMedian(std::vector<double> values);

// Registers a pair from a static initialiser in a benchmark file.
struct KilvoBenchPairRegistration {
    KilvoBenchPairRegistration(const std::string& ours, const std::string& peer, int repetitions = 0) {
        KilvoBenchPair(ours, peer, repetitions);
    }
};

// Registers a share from a static initialiser in a benchmark file.
struct KilvoBenchShareRegistration {
    KilvoBenchShareRegistration(const std::string& whole, const std::string& part) {
        KilvoBenchShare(whole, part);
    }
};
