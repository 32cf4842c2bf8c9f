#pragma once

// One file in memory for the fuzz targets whose parsers read by path: rewritten for every input and
// opened by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kilvo_fuzz {

class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("kilvo-fuzz", 0)) {
        if (m_fd < 0) {
            std::abort();
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }

    const std::string& Write(const void* data, std::size_t size) {
        if (::ftruncate(m_fd, 0) != 0 ||
            (size > 0 && ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size))) {
            std::abort();
        }
        return m_path;
    }

private:
    int m_fd;
    std::string m_path;
};

} // namespace kilvo_fuzz
