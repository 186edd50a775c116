/*
 * Keeps settings as text in a map of sections and keys, filled by load() or set() and written out
 * whole by save(). Loading first collects the valid entries, then groups them by section, and only
 * then adds them to the store, so a file without usable entries changes nothing. Comments and the
 * original order of a loaded file do not survive a save.
 */
#include "inifile.h"

#include "atomicfile.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <unistd.h>

namespace Orvikcamera {

namespace {

// Drops blanks inside the text as well as around it; tabs stay.
std::string withoutSpaces(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ')
            out += c;
    return out;
}

struct Entry
{
    std::string section, key, value;
};

} // namespace

int IniFile::load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return NotOpened;
    std::vector<Entry> entries;
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The bracket may stand anywhere in the line. Without a closing one the previous section
        // stays in force.
        const size_t open = line.find('[');
        if (open != std::string::npos) {
            const size_t close = line.find(']', open + 1);
            if (close != std::string::npos)
                section = line.substr(open + 1, close - open - 1);
        }
        // The first equals sign splits the line, so "a = b = c" gives key a and value b=c.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = withoutSpaces(line.substr(0, eq));
        const std::string value = withoutSpaces(line.substr(eq + 1));
        if (!section.empty() && !key.empty() && !value.empty())
            entries.push_back({section, key, value});
    }
    if (entries.empty())
        return NoEntries;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> parsed;
    for (const Entry &e : entries) {
        auto it = parsed.begin();
        while (it != parsed.end() && it->first != e.section)
            ++it;
        if (it == parsed.end()) {
            parsed.emplace_back(e.section, std::map<std::string, std::string>());
            it = parsed.end() - 1;
        }
        it->second.emplace(e.key, e.value); // the first value stays
    }
    // The choice is made per section: if the store already has it, none of the file's keys for it
    // are added, not even new ones. Loading a file again therefore does not refresh values.
    for (auto &p : parsed)
        m_sections.emplace(p.first, std::move(p.second)); // an existing section stays
    return Loaded;
}

std::string IniFile::get(const std::string &section, const std::string &key) const
{
    auto s = m_sections.find(section);
    if (s == m_sections.end())
        return std::string();
    auto k = s->second.find(key);
    return k == s->second.end() ? std::string() : k->second;
}

void IniFile::set(const std::string &section, const std::string &key, const std::string &value)
{
    m_sections[section][key] = value;
}

int IniFile::save(const std::string &path) const
{
    std::ostringstream text;
    for (const auto &s : m_sections) {
        text << '[' << s.first << "]\n";
        for (const auto &k : s.second)
            text << k.first << '=' << k.second << '\n';
    }
    if (!Win::writeFileAtomically(path, text.str()))
        return -1;
    return 1;
}

int IniFile::toInt(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at 2147483648 in each round keeps a long run of digits from overflowing int64
        // and leaves room for the lowest int. So "-3000000000" gives -2147483648, while
        // "3000000000" is cut to 2147483647 below.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int(value);
}

} // namespace Orvikcamera
