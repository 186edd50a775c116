#pragma once

// CreateFileMapping / OpenFileMapping of a named section backed by the paging
// file, with MapViewOfFile of all of it, over POSIX shared memory; and the
// process-alive check of a process id.

#include "winsync_export.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Win {

class WIN_SYNC_EXPORT SharedSection
{
public:
    // Opens the section name ("/name", shm_open rules), or creates it
    // (mode 0600, zero-filled) with size bytes; maps size bytes read/write.
    SharedSection(const std::string &name, std::size_t size);
    ~SharedSection();
    SharedSection(const SharedSection &) = delete;
    SharedSection &operator=(const SharedSection &) = delete;

    bool isValid() const { return m_data != nullptr; }
    // True when this object made the section (it did not exist before).
    bool created() const { return m_created; }
    std::uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Copies bytes into the section at offset; false (nothing written) when
    // they would pass its end.
    bool write(std::size_t offset, const void *bytes, std::size_t count);

    // Exclusive lock between processes (flock on the section), for a read,
    // change and write-back; false when it could not be taken. NamedLock
    // holds it for a scope.
    bool lock();
    void unlock();

    // Removes the name; mappings stay valid until unmapped.
    static bool unlink(const std::string &name);

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
    bool m_created = false;
    int m_fd = -1;
};

// A named mutex between processes over a section: held from construction
// to destruction when locked() is true.
class WIN_SYNC_EXPORT NamedLock
{
public:
    explicit NamedLock(SharedSection &section) : m_section(section), m_locked(section.lock()) {}
    ~NamedLock()
    {
        if (m_locked)
            m_section.unlock();
    }
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;
    bool locked() const { return m_locked; }

private:
    SharedSection &m_section;
    bool m_locked;
};

// True while a process with this id exists (kill(pid, 0); EPERM counts as
// alive: it exists under another user). Ids 0 and above INT_MAX are never alive.
WIN_SYNC_EXPORT bool processAlive(std::uint32_t pid);
// GetCurrentProcessId.
WIN_SYNC_EXPORT std::uint32_t currentProcessId();

} // namespace Win
