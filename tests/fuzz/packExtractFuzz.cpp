// Fuzzes pack extraction: the input is the pack file; entries go into a private folder that is
// emptied after every run.
#include "database/kernels/ztPackFile.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void EmptyFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        std::abort();
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            ::unlink((folder + "/" + name).c_str());
        }
    }
    ::closedir(dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    static const std::string folder = [] {
        char path[] = "/tmp/kilvo-pack-XXXXXX";
        if (!::mkdtemp(path)) {
            std::abort();
        }
        return std::string(path);
    }();
    CztPackFile pack;
    (void)pack.Extract(CztString(file.Write(data, size)), CztString(folder), true);
    for (const CztString& path : pack.GetFiles()) {
        if (path.ToUtf8().rfind(folder + "/", 0) != 0) {
            std::abort(); // an entry outside the folder
        }
    }
    EmptyFolder(folder);
    return 0;
}
