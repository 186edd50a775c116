#pragma once

// Registry values as the SDKs read them: a key under HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER named by its path, values typed REG_DWORD (4 bytes,
// little-endian), REG_SZ (UTF-16 code units with a terminating zero) or
// REG_BINARY. The back end is process memory, filled by the caller (tests,
// simulated set-ups); it is thread-safe. Paths and names compare exactly.

#include <cstdint>
#include <optional>
#include <string>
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
};

class RegKey
{
public:
    RegKey(RegRoot root, std::string path);

    RegRoot root() const { return m_root; }
    const std::string &path() const { return m_path; }

    // The value of that name, or nothing when the key or the value is absent.
    std::optional<RegValue> query(const std::string &name) const;

    // In-memory back end.
    static void setValue(RegRoot root, const std::string &path, const std::string &name, RegValue value);
    static void removeValue(RegRoot root, const std::string &path, const std::string &name);
    static void clearAll();

private:
    RegRoot m_root;
    std::string m_path;
};
