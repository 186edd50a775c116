#pragma once

// Registry keys and values as the SDKs use them: a key under
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER named by its path, values typed
// REG_DWORD (4 bytes, little-endian), REG_SZ (UTF-16 code units with a
// terminating zero) or REG_BINARY. Paths and names compare exactly.
//
// Three layers, looked up in this order:
// - process memory, filled by the caller (tests, simulated set-ups);
// - one INI file per hive, "$XDG_CONFIG_HOME/winregistry/<hive>.ini"
//   ("~/.config" without XDG_CONFIG_HOME): a section per key path, values
//   "name=dword:0000002a", "name=sz:<UTF-8 text>" (backslash, CR and LF
//   escaped as \\, \r, \n), "name=hex:00,ab"; every change rewrites the file
//   through a temporary file renamed over it; with TV_SYSROOT set (a test's
//   system root), the files are "$TV_SYSROOT/registry/<hive>.ini";
// - for HKEY_LOCAL_MACHINE, the machine's own description:
//   "HARDWARE\DESCRIPTION\System\BIOS" (SystemManufacturer,
//   SystemProductName, SystemFamily from the kernel's DMI strings) and
//   "HARDWARE\DESCRIPTION\System\CentralProcessor\0" (ProcessorNameString
//   from /proc/cpuinfo).
// Writes go to the file. Everything is thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class RegRoot { LocalMachine, CurrentUser };

constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

struct RegValue {
    std::uint32_t type = REG_BINARY;
    std::vector<std::uint8_t> data;

    static RegValue fromDword(std::uint32_t value);
    static RegValue fromString(const std::u16string &text);
    static RegValue fromBinary(std::vector<std::uint8_t> bytes);

    // The DWORD of a REG_DWORD of exactly 4 bytes; the text of a REG_SZ up to
    // its first zero unit.
    std::optional<std::uint32_t> dword() const;
    std::optional<std::u16string> text() const;
    bool operator==(const RegValue &other) const { return type == other.type && data == other.data; }
};

class RegKey
{
public:
    // A handle on the path, whether the key exists or not (queries then find nothing).
    RegKey(RegRoot root, std::string path);

    // The key when it holds a value or a sub-key in any layer, else nothing.
    static std::optional<RegKey> open(RegRoot root, const std::string &path);
    // Opens the key, creating it in the file when missing; nothing when the
    // path cannot be stored (empty, or holding ']', CR or LF) or the file
    // cannot be written.
    static std::optional<RegKey> create(RegRoot root, const std::string &path);

    RegRoot root() const { return m_root; }
    const std::string &path() const { return m_path; }

    // The value of that name, or nothing when the key or the value is absent.
    std::optional<RegValue> query(const std::string &name) const;
    // Writes the value into the file; false when the name cannot be stored
    // (holding '=', CR or LF, or starting with '[' or ';') or the write fails.
    bool set(const std::string &name, const RegValue &value);
    // Several values in one rewrite of the file; none is written when one name cannot be stored.
    bool set(const std::vector<std::pair<std::string, RegValue>> &values);
    bool remove(const std::string &name);
    // Deletes the key and its sub-keys from the file; false when the file holds none of them.
    static bool removeTree(RegRoot root, const std::string &path);
    // Value names and the names of the direct sub-keys, each sorted, over all layers.
    std::vector<std::string> valueNames() const;
    std::vector<std::string> subKeyNames() const;

    // The hive's file.
    static std::string hiveFile(RegRoot root);

    // In-memory layer.
    static void setValue(RegRoot root, const std::string &path, const std::string &name, RegValue value);
    static void removeValue(RegRoot root, const std::string &path, const std::string &name);
    static void clearAll();

    // The machine description's source folders ("/sys/class/dmi/id" and
    // "/proc"); tests point them elsewhere, an empty text restores the default.
    static void setSystemSources(const std::string &dmiFolder, const std::string &procFolder);

private:
    RegRoot m_root;
    std::string m_path;
};
