#pragma once

// INI store of Setting.ini: sections and keys ordered byte-wise, values kept as
// text. The file is untrusted: any bytes parse; lines end at a line feed (a CR
// before it is dropped); every space is removed from keys and values; the
// first of duplicate keys wins and blocks of one section merge.

#include <map>
#include <string>

namespace Orvikcamera {

class IniFile
{
public:
    enum LoadResult { NotOpened = 0, Loaded = 1, NoEntries = 2 };

    // Replaces nothing already stored: sections merge into the store.
    int load(const std::string &path);
    std::string get(const std::string &section, const std::string &key) const;
    void set(const std::string &section, const std::string &key, const std::string &value);
    // Whole store through a temporary file renamed over path: 1 written, -1 not.
    int save(const std::string &path) const;
    bool isEmpty() const { return m_sections.empty(); }

    // Decimal conversion: leading white space, sign, digits up to the first
    // non-digit; no digits give 0; values beyond int32 clamp.
    static int toInt(const std::string &text);

private:
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

} // namespace Orvikcamera
