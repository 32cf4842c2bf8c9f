// Fuzzes the text of image file lists. The list lies in a folder of its own beside two small
// pictures; inputs naming other folders are left out, so that the run never opens devices.
#include "image/ztImage.h"
#include "imagefile/movies/ztIFLLoader.h"
#include "imagefile/savers/ztPNGSaver.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string MakeFolder() {
    char folder[] = "/tmp/kilvo-ifl-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::abort();
    }
    const std::string path(folder);
    CztPNGSaver saver;
    const CztImageT<CztColor> picture(3, 2, true);
    if (!saver.Save(&picture, CztString(path + "/a")) || !saver.Save(&picture, CztString(path + "/b.png"))) {
        std::abort();
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = MakeFolder();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos || text.find("..") != std::string::npos) {
        return 0;
    }
    const std::string list = folder + "/list.ifl";
    {
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::abort();
        }
    }
    CztIFLLoader loader;
    const bool probed = loader.Probe(CztString(list));
    if (loader.Open(CztString(list)) != 0) {
        return 0;
    }
    if (!probed || loader.GetFrameCount() <= 0) {
        std::abort();
    }
    for (const int frame : {0, loader.GetFrameCount() - 1, loader.GetFrameCount()}) {
        const std::unique_ptr<CztImage> image(loader.LoadFrame(frame));
        if (image && frame == loader.GetFrameCount()) {
            std::abort();
        }
    }
    return 0;
}
