/*
 * Answers registry-style queries from three layers: an in-memory map, one INI file per root, and
 * machine facts read from DMI and /proc. One Registry object holds the layers and their mutex.
 * Public methods take the lock before touching it, and the helpers given a Registry or Hive expect
 * it held, since the mutex is not recursive. Reads of a file go through refresh, which reloads it
 * when its stamp has changed. Changes to a file copy the cached keys, edit the copy and hand it to
 * writeHive, which replaces the cache once the file is written.
 */
#include "regkey.h"

#include "atomicfile.h"
#include "wintext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// Key paths compare ignoring (ASCII) case, as the system's do; value names exactly.
char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Ordering for the maps keyed by path, so a lookup finds a key whatever the case of its letters.
// The spelling first inserted is the one kept.
struct PathLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return folded(x) < folded(y); });
    }
};

// Equality is derived from the ordering: neither path comes before the other. This keeps it in
// step with the maps.
bool samePath(const std::string &a, const std::string &b) { return !PathLess()(a, b) && !PathLess()(b, a); }

// Whether path is the key or one of its sub-keys.
bool atOrUnder(const std::string &path, const std::string &key)
{
    if (path.size() < key.size() || !samePath(path.substr(0, key.size()), key))
        return false;
    // The character after the shared start must be a separator: "Soft\App" is under "Soft", but
    // "Software" is not.
    return path.size() == key.size() || path[key.size()] == '\\';
}

using ValueKey = std::tuple<RegRoot, std::string, std::string>;
// Orders by root, then path without case, then name with case. It must agree with PathLess, or
// memory entries and file entries would match paths differently.
struct ValueKeyLess {
    bool operator()(const ValueKey &a, const ValueKey &b) const
    {
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a) < std::get<0>(b);
        if (PathLess()(std::get<1>(a), std::get<1>(b)))
            return true;
        // Both directions are tested, since only paths equal in the folded order may go on to the
        // name comparison.
        if (PathLess()(std::get<1>(b), std::get<1>(a)))
            return false;
        return std::get<2>(a) < std::get<2>(b);
    }
};
using Values = std::map<std::string, RegValue>;
using Keys = std::map<std::string, Values, PathLess>;

constexpr char kBiosPath[] = "HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr char kCpuPath[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Cached contents of one INI file, with the name, time and size it had when read. Those three tell
// refresh whether the cache still holds.
struct Hive {
    std::string file;
    bool loaded = false;
    struct timespec mtime {};
    // -1 stands for a file that does not exist, which differs from an empty file of size 0.
    off_t size = -1;
    Keys keys;
    bool damaged = false; // the file holds lines that do not parse
};

// State shared by all RegKey handles; a handle itself holds just a root and a path.
struct Registry {
    std::mutex mutex;
    std::map<ValueKey, RegValue, ValueKeyLess> memory;
    Hive hives[2];
    std::string dmiFolder;
    std::string procFolder;
    bool systemRead = false;
    Keys system; // HKEY_LOCAL_MACHINE's machine description
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
Registry &registry()
{
    static Registry r;
    return r;
}

Hive &hiveOf(Registry &r, RegRoot root)
{
    return r.hives[root == RegRoot::CurrentUser ? 1 : 0];
}

// A variable that is set but empty counts as unset. With neither variable the result is relative
// to the working directory.
std::string configHome()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return xdg;
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config";
    return ".config";
}

std::string hexBytes(const std::vector<std::uint8_t> &data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ',';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keeps a text on one line of the file. Backslash is escaped too, so that a literal backslash
// followed by n does not read back as a line break.
std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept. An unknown escape yields
        // its second character, which also turns a doubled backslash into one.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Picks the most readable form that decodeValue can turn back into the same type and size, and
// falls back to hex where dword or sz would lose bytes.
std::string encodeValue(const RegValue &v)
{
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", unsigned(*v.dword()));
        return text;
    }
    // The sz form stores no terminator, so it fits only data that is the text plus one zero unit:
    // "ab" must have 2 * (2 + 1) = 6 bytes. A REG_SZ with a missing terminator or data after it is
    // written as hex(1).
    if (v.type == REG_SZ && v.text() && (v.data.size() == 2 * (v.text()->size() + 1)))
        return "sz:" + escaped(Win::toUtf8(*v.text()));
    // REG_BINARY, and values of other types or sizes, byte for byte.
    if (v.type == REG_BINARY)
        return "hex:" + hexBytes(v.data);
    return "hex(" + std::to_string(v.type) + "):" + hexBytes(v.data);
}

// Reverse of encodeValue. Returns nothing for malformed text, which refresh counts as damage.
std::optional<RegValue> decodeValue(const std::string &text)
{
    if (text.rfind("dword:", 0) == 0) {
        const std::string digits = text.substr(6);
        // Eight hex digits fill 32 bits, so the shifts below cannot push a digit out.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t v = 0;
        for (char c : digits) {
            const int n = nibble(c);
            if (n < 0)
                return std::nullopt;
            // "2a" goes 0, 2, then 2 * 16 + 10 = 42.
            v = v << 4 | std::uint32_t(n);
        }
        return RegValue::fromDword(v);
    }
    if (text.rfind("sz:", 0) == 0)
        return RegValue::fromString(Win::toUtf16(unescaped(text.substr(3))));
    std::uint32_t type = REG_BINARY;
    std::string digits;
    if (text.rfind("hex:", 0) == 0) {
        digits = text.substr(4);
    } else if (text.rfind("hex(", 0) == 0) {
        const std::size_t close = text.find("):");
        // The type digits start at index 4, so close == 4 means there are none, and close == 14
        // allows ten, the length of the largest 32-bit number.
        if (close == std::string::npos || close == 4 || close > 14)
            return std::nullopt;
        type = 0;
        for (std::size_t i = 4; i < close; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            type = type * 10 + std::uint32_t(text[i] - '0');
        }
        digits = text.substr(close + 2);
    } else {
        return std::nullopt;
    }
    RegValue v;
    v.type = type;
    // Each round takes two digits and then a comma if text remains. "00,ab" gives two bytes and
    // empty text gives none; "0" and "00ab" are refused, while one trailing comma is accepted.
    for (std::size_t i = 0; i < digits.size();) {
        if (i + 1 >= digits.size())
            return std::nullopt;
        const int hi = nibble(digits[i]);
        const int lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        v.data.push_back(std::uint8_t(hi << 4 | lo));
        i += 2;
        if (i < digits.size() && digits[i++] != ',')
            return std::nullopt;
    }
    return v;
}

// The path is written between brackets on a line of its own, so a line break would split the
// header.
bool storablePath(const std::string &path)
{
    return !path.empty() && path.find_first_of("]\r\n") == std::string::npos;
}

// Refuses names that would read back as something else: '=' ends the name, '[' may open a section
// and ';' starts a comment. An empty name is allowed and is stored as a line beginning with '='.
bool storableName(const std::string &name)
{
    return name.find_first_of("=\r\n") == std::string::npos && (name.empty() || (name[0] != '[' && name[0] != ';'));
}

// (Re)reads the hive's file when its name, time or size changed. Lines that
// do not parse are skipped.
void refresh(Hive &hive, RegRoot root)
{
    const std::string file = RegKey::hiveFile(root);
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    const off_t size = exists ? st.st_size : -1;
    // For a missing file st stays zeroed, so the size of -1 and zero time match on later calls
    // until the file appears.
    if (hive.loaded && hive.file == file && hive.size == size && hive.mtime.tv_sec == st.st_mtim.tv_sec &&
        hive.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return;
    // Starting from a fresh Hive drops the old keys and the damaged flag before the new file is
    // read.
    hive = Hive{};
    hive.file = file;
    hive.loaded = true;
    hive.size = size;
    hive.mtime = st.st_mtim;
    if (!exists)
        return;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    Values *section = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // The section is created even when no values follow, so an empty key survives a
            // reload. The pointer stays valid while other sections are added, because std::map
            // does not move its elements.
            section = &hive.keys[line.substr(1, line.size() - 2)];
            continue;
        }
        if (line.empty() || line[0] == ';')
            continue;
        const std::size_t eq = line.find('=');
        // Splits at the first '=', so a value may contain more of them. A value line before any
        // section header counts as damage.
        auto v = section && eq != std::string::npos ? decodeValue(line.substr(eq + 1)) : std::nullopt;
        // When a name occurs twice in a section, the later line wins.
        if (v)
            (*section)[line.substr(0, eq)] = std::move(*v);
        else
            hive.damaged = true;
    }
}

// Writes keys as the whole new file. Callers run refresh first, which sets hive.file, and pass a
// separate copy, so a failed write leaves the cached keys unchanged.
bool writeHive(Hive &hive, const Keys &keys)
{
    const std::string folder = hive.file.substr(0, hive.file.rfind('/'));
    ::mkdir(configHome().c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    std::ostringstream text;
    for (const auto &[path, values] : keys) {
        text << '[' << path << "]\n";
        for (const auto &[name, value] : values)
            text << name << '=' << encodeValue(value) << '\n';
        text << '\n';
    }
    // A file with lines that do not parse is kept whole before it is rewritten.
    if (hive.damaged) {
        // If the copy cannot be written the function stops here, with the original file still in
        // place.
        const auto kept = Win::readWholeFile(hive.file, std::size_t(1) << 30);
        if (kept && !Win::writeFileAtomically(hive.file + ".bak", *kept))
            return false;
        // The flag is cleared so that the next rewrite does not replace the kept copy with the
        // rewritten file.
        hive.damaged = false;
    }
    if (!Win::writeFileAtomically(hive.file, text.str()))
        return false;
    hive.keys = keys;
    // Takes the stamp of the file just written, so that the next refresh does not read it back
    // needlessly.
    struct stat st {};
    if (::stat(hive.file.c_str(), &st) == 0) {
        hive.size = st.st_size;
        hive.mtime = st.st_mtim;
    }
    return true;
}

// A file that cannot be opened gives an empty string, which readSystem treats as no value.
std::string firstLine(const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

void readSystem(Registry &r)
{
    if (r.systemRead)
        return;
    // Set before reading, so absent sources are not tried again until setSystemSources resets the
    // flag.
    r.systemRead = true;
    const std::string dmi = r.dmiFolder.empty() ? "/sys/class/dmi/id" : r.dmiFolder;
    const std::string proc = r.procFolder.empty() ? "/proc" : r.procFolder;
    auto put = [&](const char *path, const char *name, const std::string &text) {
        // Empty texts are skipped before the map is indexed; otherwise a key without values would
        // appear and be reported as existing.
        if (!text.empty())
            r.system[path][name] = RegValue::fromString(Win::toUtf16(text));
    };
    put(kBiosPath, "SystemManufacturer", firstLine(dmi + "/sys_vendor"));
    put(kBiosPath, "SystemProductName", firstLine(dmi + "/product_name"));
    put(kBiosPath, "SystemFamily", firstLine(dmi + "/product_family"));
    std::ifstream cpuinfo(proc + "/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // Only the first processor's line is used. Without such a line the processor key is left
        // out.
        if (line.rfind("model name", 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // Skips the blanks after the colon. A line with nothing else there yields an empty
            // text, which put drops.
            std::size_t start = line.find_first_not_of(" \t", colon + 1);
            put(kCpuPath, "ProcessorNameString", start == std::string::npos ? std::string() : line.substr(start));
        }
        break;
    }
}

// Values of the key in the file and, for HKEY_LOCAL_MACHINE, the machine's
// description beneath them (the file's values win). Under the lock.
Values fileAndSystemValues(Registry &r, RegRoot root, const std::string &path)
{
    Hive &hive = hiveOf(r, root);
    refresh(hive, root);
    Values values;
    if (const auto it = hive.keys.find(path); it != hive.keys.end())
        values = it->second;
    if (root == RegRoot::LocalMachine) {
        readSystem(r);
        // insert leaves names already present alone, which is what gives the file's values
        // precedence.
        if (const auto it = r.system.find(path); it != r.system.end())
            values.insert(it->second.begin(), it->second.end());
    }
    return values;
}

// A key exists if an entry lies at or below the path, so "A" exists once "A\B" does. That calls
// for a scan, as a lookup would find exact paths only. A false result also means the hive was
// refreshed, which create relies on.
bool keyExists(Registry &r, RegRoot root, const std::string &path)
{
    for (const auto &[key, value] : r.memory) {
        const auto &[keyRoot, keyPath, name] = key;
        if (keyRoot == root && atOrUnder(keyPath, path))
            return true;
    }
    Hive &hive = hiveOf(r, root);
    refresh(hive, root);
    auto within = [&](const Keys &keys) {
        for (const auto &[keyPath, values] : keys)
            if (atOrUnder(keyPath, path))
                return true;
        return false;
    };
    if (within(hive.keys))
        return true;
    if (root == RegRoot::LocalMachine) {
        readSystem(r);
        return within(r.system);
    }
    return false;
}

} // namespace

// Lowest byte first whatever the host's byte order: 42 becomes 2a 00 00 00.
RegValue RegValue::fromDword(std::uint32_t value)
{
    RegValue v;
    v.type = REG_DWORD;
    v.data = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
    return v;
}

// Two bytes per unit, low byte first, then a zero unit: "A" becomes 41 00 00 00.
RegValue RegValue::fromString(const std::u16string &text)
{
    RegValue v;
    v.type = REG_SZ;
    for (char16_t unit : text) {
        v.data.push_back(std::uint8_t(unit));
        v.data.push_back(std::uint8_t(unit >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

RegValue RegValue::fromBinary(std::vector<std::uint8_t> bytes)
{
    RegValue v;
    v.type = REG_BINARY;
    v.data = std::move(bytes);
    return v;
}

std::optional<std::uint32_t> RegValue::dword() const
{
    if (type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
           std::uint32_t(data[3]) << 24;
}

// Tolerates data without a terminator, and ignores an odd last byte because the loop needs a full
// pair.
std::optional<std::u16string> RegValue::text() const
{
    if (type != REG_SZ)
        return std::nullopt;
    std::u16string out;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        out += unit;
    }
    return out;
}

RegKey::RegKey(RegRoot root, std::string path)
    : m_root(root)
    , m_path(std::move(path))
{
}

// The environment is read on each call. If it changes, refresh sees another file name and loads
// that file.
std::string RegKey::hiveFile(RegRoot root)
{
    if (const char *sysroot = std::getenv("TV_SYSROOT"); sysroot && *sysroot)
        return std::string(sysroot) + "/registry/" +
               (root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER.ini" : "HKEY_LOCAL_MACHINE.ini");
    return configHome() + "/winregistry/" +
           (root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER.ini" : "HKEY_LOCAL_MACHINE.ini");
}

std::optional<RegKey> RegKey::open(RegRoot root, const std::string &path)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!keyExists(r, root, path))
        return std::nullopt;
    return RegKey(root, path);
}

std::optional<RegKey> RegKey::create(RegRoot root, const std::string &path)
{
    if (!storablePath(path))
        return std::nullopt;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (keyExists(r, root, path))
        return RegKey(root, path);
    Hive &hive = hiveOf(r, root);
    // keyExists has just refreshed the hive, so this copy is current.
    Keys keys = hive.keys;
    // Indexing alone inserts an empty section, which is how a key without values is stored.
    keys[path];
    if (!writeHive(hive, keys))
        return std::nullopt;
    return RegKey(root, path);
}

// The memory layer is asked first and ends the search on a match, so it hides a value of the same
// name in the file or machine description.
std::optional<RegValue> RegKey::query(const std::string &name) const
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const auto it = r.memory.find(ValueKey(m_root, m_path, name)); it != r.memory.end())
        return it->second;
    const Values values = fileAndSystemValues(r, m_root, m_path);
    if (const auto it = values.find(name); it != values.end())
        return it->second;
    return std::nullopt;
}

bool RegKey::set(const std::string &name, const RegValue &value)
{
    return set({{name, value}});
}

// All names are checked before anything changes, so one bad name stops the whole batch. When a
// name is given twice, the last value wins.
bool RegKey::set(const std::vector<std::pair<std::string, RegValue>> &values)
{
    if (!storablePath(m_path))
        return false;
    for (const auto &[name, value] : values)
        if (!storableName(name))
            return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Hive &hive = hiveOf(r, m_root);
    // Picks up changes made to the file since it was last read; without this the rewrite would
    // undo them.
    refresh(hive, m_root);
    Keys keys = hive.keys;
    for (const auto &[name, value] : values)
        keys[m_path][name] = value;
    return writeHive(hive, keys);
}

// Works on the file layer alone, so a value of the same name in another layer still answers query.
// The key's section stays even when its last value goes.
bool RegKey::remove(const std::string &name)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Hive &hive = hiveOf(r, m_root);
    refresh(hive, m_root);
    const auto key = hive.keys.find(m_path);
    if (key == hive.keys.end() || !key->second.count(name))
        return false;
    Keys keys = hive.keys;
    keys[m_path].erase(name);
    return writeHive(hive, keys);
}

bool RegKey::removeTree(RegRoot root, const std::string &path)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Hive &hive = hiveOf(r, root);
    refresh(hive, root);
    Keys keys = hive.keys;
    bool found = false;
    for (auto it = keys.begin(); it != keys.end();) {
        if (atOrUnder(it->first, path)) {
            // erase returns the next element; advancing the erased iterator would be undefined.
            it = keys.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    // With nothing found the file is not rewritten.
    return found && writeHive(hive, keys);
}

std::vector<std::string> RegKey::valueNames() const
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The set sorts the names and merges those present in more than one layer.
    std::set<std::string> names;
    for (const auto &[key, value] : r.memory) {
        const auto &[root, path, name] = key;
        if (root == m_root && samePath(path, m_path))
            names.insert(name);
    }
    for (const auto &[name, value] : fileAndSystemValues(r, m_root, m_path))
        names.insert(name);
    return {names.begin(), names.end()};
}

std::vector<std::string> RegKey::subKeyNames() const
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string prefix = m_path + "\\";
    std::set<std::string> names;
    // Cuts out the part between the prefix and the next backslash. For key "A" and path "A\B\C"
    // the prefix is 2 long and the next backslash is at 3, giving "B". Without a further backslash
    // the count is huge and substr stops at the end.
    auto add = [&](const std::string &path) {
        if (path.size() > prefix.size() && atOrUnder(path, m_path))
            names.insert(path.substr(prefix.size(), path.find('\\', prefix.size()) - prefix.size()));
    };
    for (const auto &[key, value] : r.memory)
        if (std::get<0>(key) == m_root)
            add(std::get<1>(key));
    Hive &hive = hiveOf(r, m_root);
    refresh(hive, m_root);
    for (const auto &[path, values] : hive.keys)
        add(path);
    if (m_root == RegRoot::LocalMachine) {
        readSystem(r);
        for (const auto &[path, values] : r.system)
            add(path);
    }
    return {names.begin(), names.end()};
}

void RegKey::setValue(RegRoot root, const std::string &path, const std::string &name, RegValue value)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.memory[ValueKey(root, path, name)] = std::move(value);
}

void RegKey::removeValue(RegRoot root, const std::string &path, const std::string &name)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.memory.erase(ValueKey(root, path, name));
}

void RegKey::clearAll()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.memory.clear();
}

void RegKey::setSystemSources(const std::string &dmiFolder, const std::string &procFolder)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.dmiFolder = dmiFolder;
    r.procFolder = procFolder;
    // Both resets are needed: the flag makes the next use read again, and clearing removes values
    // the new sources may not supply.
    r.systemRead = false;
    r.system.clear();
}
