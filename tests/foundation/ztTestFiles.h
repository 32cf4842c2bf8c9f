#pragma once

// Small file fixtures shared by the foundation's file tests: a private temporary folder, whole-file
// reads and writes, and a cap on the size of written files that makes writes fail as on a full disk.
#include "foundation/ztString.h"

#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

class ZtTestFolder {
public:
    bool IsValid() const { return m_dir.isValid(); }
    // The folder with a trailing "/".
    CztString Path() const { return CztString(m_dir.path().toStdString() + "/"); }
    CztString operator/(const CztString& name) const { return Path() + name; }
    std::string Native(const CztString& name = CztString()) const { return (Path() + name).ToUtf8(); }

private:
    QTemporaryDir m_dir;
};

inline bool ZtTestWrite(const CztString& path, const std::string& bytes) {
    std::ofstream out(path.ToUtf8(), std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
}

inline std::optional<std::string> ZtTestRead(const CztString& path) {
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool ZtTestExists(const CztString& path) {
    struct stat st {};
    return ::lstat(path.ToUtf8().c_str(), &st) == 0;
}

inline unsigned ZtTestMode(const CztString& path) {
    struct stat st {};
    return ::lstat(path.ToUtf8().c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names in a folder, hidden ones included.
inline std::set<std::string> ZtTestEntries(const CztString& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.ToUtf8().c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// Bytes that do not compress much, so that a compressed file outgrows a small size cap too.
inline std::string ZtTestNoise(std::size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return s;
}

// Runs a program found on PATH with the arguments (no shell) and returns its exit status; -1 when it
// could not be run.
inline int ZtTestRun(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// While it lives, no write may make a file of this process larger than the cap: such writes fail
// with EFBIG, as they would on a full disk (this also works for root, unlike a read-only folder).
class ZtTestFileSizeCap {
public:
    explicit ZtTestFileSizeCap(rlim_t bytes) {
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit capped = m_old;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ZtTestFileSizeCap(const ZtTestFileSizeCap&) = delete;
    ZtTestFileSizeCap& operator=(const ZtTestFileSizeCap&) = delete;
    ~ZtTestFileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
};
