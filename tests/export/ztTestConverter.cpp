// A stand-in for the converters "Obj2VKP" and "Obj2Las": checks that it got the argument count it was
// built for (KILVO_CONVERTER_ARGS) with the product name last when there are four, and copies its
// input to its output. ZT_TEST_CONVERTER_MODE "fail" exits with 3 and "silent" with 0, both without
// writing; ZT_TEST_CONVERTER_LOG names a file that receives the arguments, each followed by a zero byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool WriteLog(const char* path, int argc, char** argv) {
    std::FILE* log = std::fopen(path, "wb");
    if (log == nullptr) {
        return false;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        ok = ok && std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, log) == std::strlen(argv[i]) + 1;
    }
    return std::fclose(log) == 0 && ok;
}

bool Copy(const char* from, const char* to) {
    std::FILE* in = std::fopen(from, "rb");
    if (in == nullptr) {
        return false;
    }
    std::FILE* out = std::fopen(to, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    char buffer[4096];
    bool ok = true;
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        ok = std::fwrite(buffer, 1, n, out) == n;
    }
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("ZT_TEST_CONVERTER_LOG");
        log != nullptr && !WriteLog(log, argc, argv)) {
        return 2;
    }
    const char* mode = std::getenv("ZT_TEST_CONVERTER_MODE");
    if (mode != nullptr && std::strcmp(mode, "fail") == 0) {
        return 3;
    }
    if (mode != nullptr && std::strcmp(mode, "silent") == 0) {
        return 0;
    }
    if (argc != KILVO_CONVERTER_ARGS + 1) {
        return 1;
    }
    if (KILVO_CONVERTER_ARGS == 4 && std::strcmp(argv[4], "Orvex Kilvo") != 0) {
        return 1;
    }
    return Copy(argv[1], argv[2]) ? 0 : 1;
}
