/*
 * The constructor opens, measures and maps the file and reports failure only through Ok(), so
 * callers check that before using Data() and Size(); the pointer is valid only while the object
 * lives.
 */
#pragma once

// A whole file mapped read-only, for comparing and encoding without copies.

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updatebuild {

// The whole content of a file, mapped read-only (nothing for an empty file).
class TMappedFile {
public:
    explicit TMappedFile(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return;
        m_size = static_cast<std::size_t>(st.st_size);
        // mmap rejects a length of 0, so an empty file counts as success with Data() null and
        // Size() 0.
        if (m_size == 0) {
            m_ok = true;
            return;
        }
        void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (p == MAP_FAILED)
            return;
        m_data = static_cast<const std::uint8_t*>(p);
        m_ok = true;
    }
    ~TMappedFile() {
        // Still null after a failure or for an empty file, when there is nothing to unmap.
        if (m_data != nullptr)
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would unmap the same pages and close the same descriptor twice.
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    bool Ok() const { return m_ok; }
    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    int m_fd = -1;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_ok = false;
};

} // namespace updatebuild
