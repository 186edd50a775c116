/*
 * Keeps a text table of process and device pairs in a shared section, so that one process can
 * learn which devices others have entered. An operation on the table builds an Access, which takes
 * the process mutex, opens the section if needed and takes the section's named lock. The text is
 * then parsed into entries, the entries are edited in a vector, and the whole text is written back
 * before the Access leaves scope. When no section can be opened, adding and removing do nothing
 * and a check answers 0.
 */
#include "sharetable.h"

#include "sdklog.h"
#include "sharedsection.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace Zr {

namespace {

// Never destroyed: camera sets close (and leave the table) while the
// library unloads.
struct State
{
    std::mutex mutex;
    std::string name;
    std::unique_ptr<Win::SharedSection> section;
};
State &state()
{
    static State *s = new State;
    return *s;
}

bool parseNumber(const std::string &s, std::uint32_t &out)
{
    // Ten digits are the most a u32 needs (4294967295), and the cap keeps strtoull far from its
    // own overflow. "4294967296" has ten digits too and is refused by the comparison below.
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull)
        return false;
    out = std::uint32_t(v);
    return true;
}

// Kept open from the first use on, so the table lives while this process does.
Win::SharedSection *section()
{
    State &st = state();
    // A section that failed to open is built again at the next call, so a failure is not
    // remembered. The caller must hold the state's mutex, because name and section are read and
    // replaced here.
    if (!st.section || !st.section->isValid()) {
        const std::string name = st.name.empty() ? defaultShareSectionName() : st.name;
        st.section = std::make_unique<Win::SharedSection>(name, kShareSectionBytes);
    }
    return st.section->isValid() ? st.section.get() : nullptr;
}

std::string readText(const Win::SharedSection &s)
{
    const char *p = reinterpret_cast<const char *>(s.data());
    // strnlen ends the read even when the section holds no terminator.
    return std::string(p, strnlen(p, s.size() - 1));
}

bool writeText(Win::SharedSection &s, const std::string &text)
{
    // The extra byte is the terminator, which cuts off what is left of a longer earlier text.
    return s.write(0, text.c_str(), text.size() + 1);
}

std::vector<ShareEntry> livingOnly(const std::vector<ShareEntry> &entries)
{
    std::vector<ShareEntry> kept;
    for (const ShareEntry &e : entries)
        if (IsProcessAlive(e.pid))
            kept.push_back(e);
    return kept;
}

// The process's lock and the section's lock between processes, around one
// read, change and write-back. A section that cannot be locked is used
// without (as a table without a lock would be).
class Access
{
public:
    Access() : m_lock(state().mutex), m_section(section())
    {
        if (m_section)
            m_named.emplace(*m_section);
    }
    Win::SharedSection &operator*() const { return *m_section; }
    explicit operator bool() const { return m_section != nullptr; }

private:
    // The order of the members matters: the mutex is held before section() touches the shared
    // state, and m_named is destroyed first, so the section's lock is released before the mutex.
    std::lock_guard<std::mutex> m_lock;
    Win::SharedSection *m_section;
    std::optional<Win::NamedLock> m_named;
};

} // namespace

std::vector<ShareEntry> parseShareTable(const std::string &text)
{
    std::vector<ShareEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        // With "12,3;7,1" the first end is 4 and start becomes 5. The last piece has no ';', ends
        // at 8 and moves start to 9, which ends the loop.
        start = end + 1;
        const std::size_t comma = piece.find(',');
        if (piece.empty() || comma == std::string::npos)
            continue;
        ShareEntry e;
        if (parseNumber(piece.substr(0, comma), e.pid) && parseNumber(piece.substr(comma + 1), e.device))
            entries.push_back(e);
    }
    return entries;
}

std::string formatShareTable(const std::vector<ShareEntry> &entries)
{
    std::string text;
    for (const ShareEntry &e : entries)
        text += std::to_string(e.pid) + ',' + std::to_string(e.device) + ';';
    return text;
}

std::string defaultShareSectionName()
{
    if (const char *env = std::getenv("TV_ZR_SHARE_MEMORY"); env && *env)
        return env[0] == '/' ? std::string(env) : '/' + std::string(env);
    return "/ZRCamShareMemory-" + std::to_string(::getuid());
}

void setShareSectionName(const std::string &name)
{
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.name = name;
    // The next access opens the section under the new name; entries in the old one are not carried
    // over.
    st.section.reset();
}

void ShareMemAddDevice(std::uint32_t pid, std::uint32_t device)
{
    Access s;
    if (!s)
        return;
    std::vector<ShareEntry> entries = parseShareTable(readText(*s));
    const ShareEntry e{pid, device};
    for (const ShareEntry &x : entries)
        if (x == e)
            return;
    entries.push_back(e);
    if (writeText(*s, formatShareTable(entries)))
        return;
    // The new entry comes off before the filter and goes back on after it, so only older entries
    // are tested for a living process.
    entries.pop_back();
    entries = livingOnly(entries);
    entries.push_back(e);
    if (writeText(*s, formatShareTable(entries)))
        return;
    // The filtered list is stored even though the new entry was refused, so the room freed is
    // there for the next add.
    entries.pop_back();
    writeText(*s, formatShareTable(entries));
    const std::string text = "Share Memory Full: device " + std::to_string(device) + " of process " +
                             std::to_string(pid) + " not entered";
    logError(text.c_str(), __LINE__);
}

void ShareMemRemoveDevice(std::uint32_t pid, std::uint32_t device)
{
    Access s;
    if (!s)
        return;
    std::vector<ShareEntry> kept;
    for (const ShareEntry &x : parseShareTable(readText(*s)))
        if (!(x == ShareEntry{pid, device}))
            kept.push_back(x);
    writeText(*s, formatShareTable(kept));
}

std::uint32_t ShareMemCheckDevice(std::uint32_t device)
{
    Access s;
    if (!s)
        return 0;
    // Filtering before the search keeps an entry left by an ended process from reporting its
    // device as held.
    const std::vector<ShareEntry> kept = livingOnly(parseShareTable(readText(*s)));
    writeText(*s, formatShareTable(kept));
    for (const ShareEntry &x : kept)
        if (x.device == device)
            return 1;
    return 0;
}

std::uint32_t IsProcessAlive(std::uint32_t pid)
{
    return Win::processAlive(pid) ? 1 : 0;
}

std::string shareTableText()
{
    Access s;
    return s ? readText(*s) : std::string();
}

} // namespace Zr
