#include "foundation/ztAtomicFile.h"

#include "foundation/ztPath.h"

#include <cerrno>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string RandomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    std::string s(8, 'x');
    for (char& c : s) {
        c = kChars[pick(device)];
    }
    return s;
}

} // namespace

CztAtomicFile::CztAtomicFile(const CztString& target) {
    if (!ZtNativePath(target, m_strTarget) || m_strTarget.back() == '/') {
        return;
    }
    const auto slash = m_strTarget.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_strTarget.substr(0, slash + 1);
    const std::string name = m_strTarget.substr(slash == std::string::npos ? 0 : slash + 1);
    // A hidden name beside the target keeps the rename on one file system. O_EXCL makes the creation
    // atomic; the mode follows the umask as a plain new file's would.
    for (int attempt = 0; attempt < 100 && m_nFd < 0; ++attempt) {
        m_strTemp = folder + "." + name + ".zt" + RandomSuffix();
        m_nFd = ::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_nFd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_nFd < 0) {
        m_strTemp.clear();
        return;
    }
    // A file that is replaced keeps its permissions.
    struct stat st {};
    if (::stat(m_strTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        (void)::fchmod(m_nFd, st.st_mode & 07777);
    }
}

CztAtomicFile::~CztAtomicFile() { Discard(); }

bool CztAtomicFile::Write(const void* data, std::size_t size) {
    if (m_nFd < 0) {
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_nFd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CztAtomicFile::Commit() {
    if (m_nFd < 0) {
        return false;
    }
    const bool synced = ::fsync(m_nFd) == 0;
    const bool closed = ::close(m_nFd) == 0;
    m_nFd = -1;
    if (!synced || !closed || ::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        Discard();
        return false;
    }
    m_strTemp.clear();
    return true;
}

void CztAtomicFile::Discard() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    if (!m_strTemp.empty()) {
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

bool ZtReadBlocks(int fd, const std::function<bool(const char* data, std::size_t size)>& sink) {
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!sink(block.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}
