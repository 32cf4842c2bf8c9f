#pragma once

// The benchmarks' 24-megapixel photo: written once as a JPEG (quality 85, our saver) into the
// temporary folder and removed at exit.
#include "image/ztImage.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

inline constexpr int kKilvoBenchPhotoWidth = 6000;
inline constexpr int kKilvoBenchPhotoHeight = 4000;

// A photo-like picture: smooth shading with edges and some grain, so that the file has the size and
// the entropy-coded share of a real photo.
inline std::unique_ptr<CztImageT<CztColor>> KilvoBenchMakePhoto() {
    auto image = std::make_unique<CztImageT<CztColor>>(kKilvoBenchPhotoWidth, kKilvoBenchPhotoHeight);
    std::uint32_t seed = 1;
    for (int r = 0; r < kKilvoBenchPhotoHeight; ++r) {
        CztColor* row = image->GetRow(r);
        for (int c = 0; c < kKilvoBenchPhotoWidth; ++c) {
            seed = seed * 1664525U + 1013904223U;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const double shade = 0.5 + 0.5 * std::sin(c * 0.004) * std::cos(r * 0.003);
            const int edge = ((c / 150) + (r / 110)) % 3 * 30;
            const auto channel = [&](double weight, int offset) {
                const int v = static_cast<int>(shade * weight) + edge + offset + grain;
                return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            };
            row[c] = CztColor{channel(150, 20), channel(180, 10), channel(200, 0)};
        }
    }
    return image;
}

// The benchmark's photo, written once into the temporary folder and removed at exit.
inline const std::string& KilvoBenchPhotoPath() {
    struct Photo {
        Photo() {
            path = (std::filesystem::temp_directory_path() /
                    ("kilvo-bench-" + std::to_string(::getpid()) + ".jpg"))
                       .string();
            CztJPGSaver saver;
            if (!saver.Save(KilvoBenchMakePhoto().get(), CztString(path))) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(1);
            }
        }
        ~Photo() { std::filesystem::remove(path); }
        std::string path;
    };
    static const Photo photo;
    return photo.path;
}
