/*
 * Keeps a process-wide table of modules and their entries, so that callers can look up function
 * pointers by name at run time. A handle is the address of the module's map node. It stays valid
 * because nothing here erases a module and std::map does not move its nodes. Every access takes
 * the table's mutex, and names are folded to lower case before both storing and searching.
 */
#include "winlibrary.h"

#include <cctype>
#include <mutex>
#include <set>

namespace Win {

namespace {

std::string folded(const std::string &s)
{
    std::string out(s);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Module
{
    std::map<std::string, ProcAddress> entries; // folded names
    std::set<std::string> hidden;
    bool moduleHidden = false;
};

struct Table
{
    std::mutex mutex;
    std::map<std::string, Module> modules; // folded names; nodes never move
};

// Allocated once and not freed, so lookups made while static objects are being destroyed still
// find a live table.
Table &table()
{
    static Table *t = new Table;
    return *t;
}

} // namespace

void registerModule(const std::string &name, const std::map<std::string, ProcAddress> &entries)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Module &m = t.modules[folded(name)];
    // Merges into the module: entries from an earlier registration stay unless replaced, and
    // hidden marks are untouched.
    for (const auto &e : entries)
        m.entries[folded(e.first)] = e.second;
}

ModuleHandle loadLibrary(const std::u16string &name)
{
    std::string narrow;
    for (char16_t c : name) {
        if (c > 0x7F)
            return nullptr;
        narrow.push_back(char(c));
    }
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.modules.find(folded(narrow));
    if (it == t.modules.end() || it->second.moduleHidden)
        return nullptr;
    return &it->second;
}

ProcAddress getProcAddress(ModuleHandle module, const char *entry)
{
    if (!module || !entry)
        return nullptr;
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The handle is compared with known node addresses before any use, so an unknown pointer gives
    // null instead of being dereferenced.
    for (const auto &m : t.modules) {
        if (&m.second != module)
            continue;
        const std::string key = folded(entry);
        if (m.second.moduleHidden || m.second.hidden.count(key))
            return nullptr;
        auto e = m.second.entries.find(key);
        return e == m.second.entries.end() ? nullptr : e->second;
    }
    return nullptr;
}

void hideEntry(const std::string &module, const std::string &entry, bool hidden)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Module &m = t.modules[folded(module)];
    if (entry.empty()) {
        m.moduleHidden = hidden;
        return;
    }
    if (hidden)
        m.hidden.insert(folded(entry));
    else
        m.hidden.erase(folded(entry));
}

} // namespace Win
