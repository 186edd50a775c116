/*
 * Answers reads from the property tree first and a registry DWORD second, writing the registry
 * result back so that the next read finds it in the tree. Without a tree the reads return their
 * default and do not ask the registry. An exception on the way also ends in the default.
 */
#include "implcfg.h"

// GCC 12 flags boost::optional's storage as maybe uninitialised in optimised
// sanitizer builds; a known false positive inside the tree's translator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <algorithm>

namespace {

constexpr int kRegionUnits = 10000000;

} // namespace

// Defined here, where ptree is complete, as destroying the unique_ptr member requires.
Implcfg::Implcfg() = default;
Implcfg::~Implcfg() = default;

// Deletes the previous tree along with the registry values cached in it; pointers obtained from
// tree() then dangle.
void Implcfg::setTree(std::unique_ptr<boost::property_tree::ptree> tree)
{
    m_tree = std::move(tree);
}

void Implcfg::setRegistryKey(std::optional<RegKey> key)
{
    m_key = std::move(key);
}

std::optional<std::uint32_t> Implcfg::registryDword(const std::string &name) const
{
    if (!m_key)
        return std::nullopt;
    const std::optional<RegValue> value = m_key->query(name);
    if (!value || value->type != REG_DWORD || value->data.size() != 4)
        return std::nullopt;
    const auto &d = value->data;
    // Lowest byte first: hex 10 27 00 00 gives 10000.
    return std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 | std::uint32_t(d[3]) << 24;
}

std::uint8_t Implcfg::GetByte(const std::string &key)
{
    if (!m_tree)
        return 0;
    try {
        if (const auto stored = m_tree->get_optional<char>(key))
            return std::uint8_t(*stored);
        if (const auto dword = registryDword(key)) {
            // 0x131 is cut to 0x31 and stored as the character 1, which reads back as 49.
            const std::uint8_t low = std::uint8_t(*dword);
            m_tree->put(key, char(low));
            return low;
        }
    } catch (...) {
    }
    return 0;
}

int Implcfg::GetInt(const std::string &key, int fallback)
{
    if (!m_tree)
        return fallback;
    try {
        if (const auto child = m_tree->get_child_optional(key)) {
            if (const auto stored = child->get_value_optional<int>())
                return std::clamp(*stored, 0, kRegionUnits);
        }
        if (const auto dword = registryDword(key)) {
            // Taken as signed, so 0xFFFFFFFF is -1 and clamps to 0, not to the maximum. fallback
            // is returned unclamped.
            const int value = std::clamp(std::int32_t(*dword), 0, kRegionUnits);
            m_tree->put(key, unsigned(value));
            return value;
        }
    } catch (...) {
    }
    return fallback;
}
