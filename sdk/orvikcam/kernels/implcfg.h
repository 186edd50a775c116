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
    // The tree's integer, else a 4-byte REG_DWORD (then kept in the tree), both
    // clamped to 0 .. 10000000; else fallback, unchanged.
    int GetInt(const std::string &key, int fallback);

private:
    std::optional<std::uint32_t> registryDword(const std::string &name) const;

    std::unique_ptr<boost::property_tree::ptree> m_tree;
    std::optional<RegKey> m_key;
};
