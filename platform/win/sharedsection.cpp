/*
 * Maps a named POSIX shared memory object and offers an advisory lock on it. The constructor sets
 * descriptor, pointer and size only once the mapping has succeeded, and the other members test
 * them first. write does not take the lock itself; callers do.
 */
#include "sharedsection.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win {

SharedSection::SharedSection(const std::string &name, std::size_t size)
{
    if (name.empty() || size == 0)
        return;
    // O_EXCL lets one process alone create the name, which is how m_created tells the creator from
    // later openers.
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        m_created = true;
        if (::ftruncate(fd, off_t(size)) != 0) {
            ::close(fd);
            ::shm_unlink(name.c_str());
            m_created = false;
            return;
        }
    } else if (errno == EEXIST) {
        fd = ::shm_open(name.c_str(), O_RDWR, 0600);
        if (fd < 0)
            return;
        // A section another process is still sizing, or one made smaller:
        // mapping past its end would fault on access.
        struct stat st {};
        // A larger section keeps its size; just the first size bytes are mapped.
        if (::fstat(fd, &st) != 0 || std::size_t(st.st_size) < size) {
            if (::ftruncate(fd, off_t(size)) != 0) {
                ::close(fd);
                return;
            }
        }
    } else {
        return;
    }
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_data = static_cast<std::uint8_t *>(p);
    m_size = size;
}

SharedSection::~SharedSection()
{
    if (m_data)
        ::munmap(m_data, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SharedSection::write(std::size_t offset, const void *bytes, std::size_t count)
{
    // A subtraction, because offset + count could wrap. Offset 10 with count 6 just fits 16 bytes.
    if (!m_data || offset > m_size || count > m_size - offset)
        return false;
    if (count)
        std::memcpy(m_data + offset, bytes, count);
    return true;
}

bool SharedSection::lock()
{
    if (m_fd < 0)
        return false;
    int rc;
    // A signal can interrupt the blocking wait, so it is retried.
    do
        rc = ::flock(m_fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void SharedSection::unlock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

bool SharedSection::unlink(const std::string &name)
{
    return ::shm_unlink(name.c_str()) == 0;
}

bool processAlive(std::uint32_t pid)
{
    // kill takes 0 and negative ids as process groups, so ids that would become these are refused.
    if (pid == 0 || pid > std::uint32_t(INT_MAX))
        return false;
    if (::kill(pid_t(pid), 0) == 0)
        return true;
    // EPERM means the process exists but may not be signalled.
    return errno == EPERM;
}

std::uint32_t currentProcessId()
{
    return std::uint32_t(::getpid());
}

} // namespace Win
