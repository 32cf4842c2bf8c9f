#include "platform/ztPlatformFiles.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool IsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// TMPDIR when it is an absolute path that our text type can hold, otherwise /tmp; no trailing "/".
std::string SystemTempFolder() {
    std::string base;
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && env[0] == '/' && IsValidUtf8(env)) {
        base = env;
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    if (base.empty() || base == "/") {
        base = "/tmp";
    }
    return base;
}

// A folder that only this user can enter: owned by us, a real folder (not a link), no access for
// group or others. A folder of ours with a looser mode is closed.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

} // namespace

std::string ZtUserTempFolder() {
    const std::string base = SystemTempFolder();
    const std::string folder = base + "/kilvo-" + std::to_string(::geteuid());
    if ((::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateFolder(folder)) {
        return folder + "/";
    }
    // Someone else holds the name: fall back to a folder of this process alone.
    static std::mutex lock;
    static std::string own;
    const std::lock_guard<std::mutex> guard(lock);
    if (own.empty() || !IsPrivateFolder(own)) {
        std::string pattern = base + "/kilvo-XXXXXX";
        own = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    return (own.empty() ? base : own) + "/";
}

std::string ZtExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool ZtFreeDiskBytes(const std::string& path, std::uint64_t& bytes) {
    std::string probe = path.empty() ? std::string(".") : path;
    for (;;) {
        struct statvfs st {};
        if (::statvfs(probe.c_str(), &st) == 0) {
            bytes = static_cast<std::uint64_t>(st.f_bfree) * static_cast<std::uint64_t>(st.f_frsize);
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            return false;
        }
        // Walk up to the nearest parent that exists.
        while (probe.size() > 1 && probe.back() == '/') {
            probe.pop_back();
        }
        const auto slash = probe.rfind('/');
        if (slash == std::string::npos) {
            if (probe == ".") {
                return false;
            }
            probe = ".";
        } else if (slash == 0) {
            if (probe == "/") {
                return false;
            }
            probe = "/";
        } else {
            probe.resize(slash);
        }
    }
}
