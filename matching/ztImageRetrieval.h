#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Which photos of a large capture are worth matching with each other: each photo is described by
// the local gradient histograms at its corners, the histograms are quantised on a small vocabulary
// learnt from the capture's own photos, and each photo becomes one vector of the residuals to its
// words (VLAD). Photos whose vectors point the same way show the same things.
using CztRetrievalDescriptor = std::array<float, 128>;

// The local descriptors of an 8-bit gray picture (row-major, stride bytes per row): corners of the
// picture and of its half, each with a 4 x 4 x 8 histogram of gradient orientations, normalised.
std::vector<CztRetrievalDescriptor> ZtRetrievalDescriptors(const std::uint8_t* gray, int width, int height,
                                                           int stride, int maxCorners = 800);

class CztRetrievalIndex {
public:
    explicit CztRetrievalIndex(int words = 64) : m_nWords(words) {}

    // Adds a photo by its descriptors; the photo's number (0, 1, ...). A photo without any still
    // counts: it is nobody's neighbour.
    int Add(std::vector<CztRetrievalDescriptor> descriptors);
    int Count() const { return static_cast<int>(m_photos.size()); }

    // Learns the vocabulary from a sample of every photo's descriptors and makes the photos' vectors;
    // false when there are fewer descriptors than words.
    bool Build(std::uint32_t seed = 1);

    // Cosine of two photos' vectors (0 for a photo without descriptors).
    double Similarity(int a, int b) const;
    // Up to k other photos of each photo, the most similar first (none for photos without vectors).
    std::vector<std::vector<int>> Neighbours(int k) const;

private:
    int m_nWords;
    int m_nDimension = 0;
    std::vector<std::vector<CztRetrievalDescriptor>> m_photos;
    std::vector<CztRetrievalDescriptor> m_words;
    std::vector<std::vector<float>> m_vectors;
};

// The pairs to match in a capture of count photos, each once with first < second, in ascending
// order: every photo with its retrieved neighbours, and with the next `window` photos of the same
// device in capture order (photos of a walk or a video frame by frame).
std::vector<std::pair<int, int>> ZtPlanMatchPairs(const std::vector<std::vector<int>>& retrieved,
                                                  const std::vector<int>& device, int window);
