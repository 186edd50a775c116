#pragma once

// Per-camera settings store: a property tree (keys are paths with '.') and
// an optional registry key behind it. Registry values read once are cached
// in the tree. Either part may be absent; reads never throw.

#include "regkey.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Implcfg
{
public:
    Implcfg();
    ~Implcfg();
    Implcfg(const Implcfg &) = delete;
    Implcfg &operator=(const Implcfg &) = delete;

    void setTree(std::unique_ptr<boost::property_tree::ptree> tree);
    boost::property_tree::ptree *tree() const { return m_tree.get(); }
    void setRegistryKey(std::optional<RegKey> key);

    // The tree's value as one character ("1" reads as 49), else the low byte of a
    // 4-byte REG_DWORD (then kept in the tree), else 0.
    std::uint8_t GetByte(const std::string &key);
    // Typed reads: the tree's value, else a 4-byte REG_DWORD of the registry key
    // (the result then kept in the tree), else the default. Text that does not
    // convert to the width counts as absent; reads never throw.
    std::uint32_t GetU32Clamped(const std::string &key, std::uint32_t fallback, std::uint32_t min, std::uint32_t max);
    std::uint16_t GetU16Clamped(const std::string &key, std::uint16_t fallback, std::uint16_t min, std::uint16_t max);
    std::uint8_t GetU8Clamped(const std::string &key, std::uint8_t fallback, std::uint8_t min, std::uint8_t max);
    std::int32_t GetIntClamped(const std::string &key, std::int32_t fallback, std::int32_t min, std::int32_t max);
    std::int32_t GetInt(const std::string &key, std::int32_t fallback);
    // True and out = value when it exists within [min, max]; out unchanged otherwise.
    bool TryGetU32InRange(const std::string &key, std::uint32_t &out, std::uint32_t min, std::uint32_t max);
    // "AeMaxGain" within 100 .. 5000.
    bool GetAeMaxGain(std::uint16_t &out);
    // "Heat": negative as a 16-bit signed value gives 0, else at most max.
    std::uint16_t GetHeat(std::uint16_t fallback, std::uint16_t max);

    // Writes into the tree only; dropped without a tree.
    void PutU32(const std::string &key, std::uint32_t value);
    void PutU16(const std::string &key, std::uint16_t value);
    void PutU8(const std::string &key, std::uint8_t value);
    void PutI32(const std::string &key, std::int32_t value);

private:
    std::optional<std::uint32_t> registryDword(const std::string &name) const;
    // The tree's integer, else the registry's DWORD (as signed when asSigned),
    // with a flag telling which; nothing when absent or not convertible.
    std::optional<long long> storedInteger(const std::string &key, bool asSigned, bool *fromRegistry);
    template <typename T>
    void put(const std::string &key, T value);
    template <typename T>
    T getClamped(const std::string &key, T fallback, T min, T max);

    std::unique_ptr<boost::property_tree::ptree> m_tree;
    std::optional<RegKey> m_key;
};
