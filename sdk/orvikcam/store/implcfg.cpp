/*
 * Holds one camera's settings in a property tree, with an optional registry key as second source,
 * and parses the text that selects the store. Integer reads other than GetByte go through
 * storedInteger, which asks the tree first, then the registry, and tells which one answered; a
 * registry value is then put into the tree, so later reads find it there. Without a tree, reads
 * give their fallback or an empty result even when a registry key is set, and writes are dropped.
 * Exceptions from the tree are swallowed, so a caller does not learn of a failed write.
 */
#include "implcfg.h"

#include "orvikcamconstants.h"
#include "orvikcamlog.h"
#include "processstate.h"

// GCC 12 flags boost::optional's storage as maybe uninitialised in optimised
// sanitizer builds; a known false positive inside the tree's translator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <limits>
#include <vector>

Implcfg::Implcfg() = default;
// Defined here because the header only forward-declares ptree, and unique_ptr needs the complete
// type to delete it.
Implcfg::~Implcfg() = default;

namespace {

// Gives at least one part, so parts[0] exists even for an empty text; "a;;b" gives "a", "" and
// "b".
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

Implcfg::SplitIdentifier Implcfg::splitIdentifier(const std::string &id)
{
    SplitIdentifier out;
    std::string rest = id;
    if (!rest.empty() && rest[0] == '$') {
        out.options = "wb=rgb;ae=false";
        rest.erase(0, 1);
    } else if (!rest.empty() && rest[0] == '@') {
        out.options = "wb=rgb;ae=true";
        rest.erase(0, 1);
    } else {
        out.options = "wb=temptint;ae=true";
    }
    const std::size_t semicolon = rest.find(';');
    if (semicolon != std::string::npos) {
        // The text keeps its leading ';', so it joins on as further tokens: "$cam;json=a.json"
        // gives the identifier "cam" and the options "wb=rgb;ae=false;json=a.json". Tokens are
        // parsed in order, so a later "wb=temptint" overrides the "wb=rgb" of the mark.
        out.options += rest.substr(semicolon);
        rest.erase(semicolon);
    }
    out.identifier = rest;
    return out;
}

void Implcfg::ParseSpec(const std::string &options)
{
    for (const std::string &token : split(options, ';')) {
        const std::vector<std::string> parts = split(token, '=');
        // A value cannot contain '=' itself: "ini=a=b" has three parts and is skipped whole.
        if (parts.size() > 2)
            continue;
        const std::string &name = parts[0];
        if (name == "eeprom" || name == "ini" || name == "json" || name == "registry") {
            // The first letter serves as the kind, so the names of the back ends must differ in
            // it. A name without a value keeps the argument set before.
            m_kind = name[0];
            if (parts.size() == 2)
                m_argument = parts[1];
            ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %c, %s", "parse", m_kind, m_argument.c_str());
            continue;
        }
        if (parts.size() != 2)
            continue;
        const std::string &value = parts[1];
        if (name == "wb" && (value == "temptint" || value == "rgb")) {
            m_temptint = value == "temptint";
            ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: temptint = %s", "parse", m_temptint ? "true" : "false");
        } else if (name == "ae" && value == "false") {
            m_ae = false;
        } else if (name == "updatefw") {
            // The value is not looked at: "updatefw=0" sets the switch too, and so does any value
            // of "god".
            m_updatefw = true;
        } else if (name == "god") {
            m_god = true;
        }
    }
}

std::string Implcfg::registryPath(const std::string &cameraName) const
{
    if (!m_argument.empty())
        return m_argument;
    std::string app = orvikcam::appName();
    if (app.empty())
        app = orvikcam::kDefaultAppName;
    return std::string("Software\\") + orvikcam::kCompanyName + "\\" + app + "\\" + cameraName;
}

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
    return value ? value->dword() : std::nullopt;
}

std::uint8_t Implcfg::GetByte(const std::string &key)
{
    if (!m_tree)
        return 0;
    try {
        if (const auto stored = m_tree->get_optional<char>(key))
            return std::uint8_t(*stored);
        if (const auto dword = registryDword(key)) {
            const std::uint8_t low = std::uint8_t(*dword);
            // Stored as a char, so the tree holds one character rather than a number, which is the
            // form the read above expects.
            m_tree->put(key, char(low));
            return low;
        }
    } catch (...) {
    }
    return 0;
}

std::optional<long long> Implcfg::storedInteger(const std::string &key, bool asSigned, bool *fromRegistry)
{
    *fromRegistry = false;
    if (!m_tree)
        return std::nullopt;
    try {
        // Text that is no integer does not end the search; the registry is asked next, and its
        // value then replaces that text when the caller caches it.
        if (const auto child = m_tree->get_child_optional(key)) {
            if (const auto stored = child->get_value_optional<long long>())
                return *stored;
        }
        if (const auto dword = registryDword(key)) {
            *fromRegistry = true;
            // The same DWORD 0xFFFFFFFF becomes -1 when signed and 4294967295 otherwise.
            return asSigned ? (long long)std::int32_t(*dword) : (long long)*dword;
        }
    } catch (...) {
    }
    return std::nullopt;
}

template <typename T>
void Implcfg::put(const std::string &key, T value)
{
    if (!m_tree)
        return;
    try {
        // Widened first because an 8-bit value would be written as a character: 65 has to become
        // "65", not "A".
        m_tree->put(key, (long long)value);
    } catch (...) {
    }
}

namespace {

// A stored integer of the width of T, clamped; nothing when it does not fit T.
template <typename T>
std::optional<T> clampedAs(std::optional<long long> v, T min, T max)
{
    // The width is tested before the cast, which would otherwise wrap. For 8 bits with a maximum
    // of 100, a stored 200 gives 100, but 300 gives nothing and so the caller's fallback.
    if (!v || *v < (long long)std::numeric_limits<T>::min() || *v > (long long)std::numeric_limits<T>::max())
        return std::nullopt;
    return std::clamp(T(*v), min, max);
}

} // namespace

// Needs min <= max, as std::clamp does. The fallback is returned as it is, neither clamped nor
// cached.
template <typename T>
T Implcfg::getClamped(const std::string &key, T fallback, T min, T max)
{
    bool reg = false;
    auto raw = storedInteger(key, std::numeric_limits<T>::is_signed, &reg);
    // For 16 bits, a DWORD of 70000 becomes 65535 and is then clamped to max, whereas 70000 in the
    // tree gives the fallback.
    if (reg && raw)
        raw = std::min<long long>(*raw, std::numeric_limits<T>::max()); // the DWORD is clamped, not refused
    const auto v = clampedAs<T>(raw, min, max);
    if (!v)
        return fallback;
    if (reg)
        put(key, *v);
    return *v;
}

std::uint32_t Implcfg::GetU32Clamped(const std::string &key, std::uint32_t fallback, std::uint32_t min,
                                     std::uint32_t max)
{
    return getClamped(key, fallback, min, max);
}

std::uint16_t Implcfg::GetU16Clamped(const std::string &key, std::uint16_t fallback, std::uint16_t min,
                                     std::uint16_t max)
{
    return getClamped(key, fallback, min, max);
}

std::uint8_t Implcfg::GetU8Clamped(const std::string &key, std::uint8_t fallback, std::uint8_t min, std::uint8_t max)
{
    return getClamped(key, fallback, min, max);
}

std::int32_t Implcfg::GetIntClamped(const std::string &key, std::int32_t fallback, std::int32_t min, std::int32_t max)
{
    return getClamped(key, fallback, min, max);
}

std::uint32_t Implcfg::GetU32(const std::string &key, std::uint32_t fallback)
{
    return getClamped(key, fallback, std::uint32_t(0), std::numeric_limits<std::uint32_t>::max());
}

std::int32_t Implcfg::GetInt(const std::string &key, std::int32_t fallback)
{
    return GetIntClamped(key, fallback, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max());
}

bool Implcfg::TryGetU32InRange(const std::string &key, std::uint32_t &out, std::uint32_t min, std::uint32_t max)
{
    bool reg = false;
    // The full range makes this a mere width test; the caller's limits come later and refuse a
    // value instead of clamping it.
    const auto v = clampedAs<std::uint32_t>(storedInteger(key, false, &reg), 0, 0xFFFFFFFFu);
    if (!v)
        return false;
    // Cached before the range test, so a registry value outside the limits is kept in the tree
    // even though the answer is false.
    if (reg)
        put(key, *v);
    if (*v < min || *v > max)
        return false;
    out = *v;
    return true;
}

bool Implcfg::GetAeMaxGain(std::uint16_t &out)
{
    bool reg = false;
    const auto raw = storedInteger("AeMaxGain", false, &reg);
    if (!raw)
        return false;
    if (reg)
        put("AeMaxGain", *raw);
    // These limits also guarantee that the cast to 16 bits below loses nothing.
    if (*raw < 100 || *raw > 5000)
        return false;
    out = std::uint16_t(*raw);
    return true;
}

std::uint16_t Implcfg::GetHeat(std::uint16_t fallback, std::uint16_t max)
{
    bool reg = false;
    auto raw = storedInteger("Heat", false, &reg);
    if (!raw)
        return fallback;
    // Only the low 16 bits of the DWORD count: 0x0001000A reads as 10.
    if (reg)
        raw = (long long)std::uint16_t(*raw);
    // Accepts the signed and the unsigned spelling of 16 bits: -5 and 65531 are the same bits, and
    // both end as 0 below because the top bit is set.
    if (*raw < -32768 || *raw > 0xFFFF)
        return fallback;
    const std::uint16_t bits = std::uint16_t(*raw);
    const std::uint16_t v = (bits & 0x8000) ? 0 : std::min(bits, max);
    if (reg)
        put("Heat", v);
    return v;
}

void Implcfg::PutU32(const std::string &key, std::uint32_t value)
{
    put(key, value);
}

void Implcfg::PutU16(const std::string &key, std::uint16_t value)
{
    put(key, value);
}

void Implcfg::PutU8(const std::string &key, std::uint8_t value)
{
    put(key, value);
}

void Implcfg::PutI32(const std::string &key, std::int32_t value)
{
    put(key, value);
}

std::string Implcfg::encodeBinary(const std::vector<std::uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    // Filled with 'x', of which only the first survives: the bytes 0A FF give "x0aff", and no
    // bytes give "x".
    std::string text(1 + 2 * bytes.size(), 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[1 + 2 * i] = digits[bytes[i] >> 4];
        text[2 + 2 * i] = digits[bytes[i] & 15];
    }
    return text;
}

std::vector<std::uint8_t> Implcfg::decodeBinary(const std::string &text)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Odd length: 'x' and the digits; even length: digits only.
    const std::size_t start = text.size() % 2;
    if (start && text[0] != 'x')
        return {};
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = nibble(text[start + 2 * i]);
        const int lo = nibble(text[start + 1 + 2 * i]);
        // One bad digit discards the whole value, not just its byte.
        if (hi < 0 || lo < 0)
            return {};
        bytes[i] = std::uint8_t(hi << 4 | lo);
    }
    return bytes;
}

std::vector<std::uint8_t> Implcfg::GetBinary(const std::string &key)
{
    if (!m_tree)
        return {};
    try {
        // Any text found in the tree settles the read; unlike with integers, malformed text gives
        // an empty result without asking the registry.
        if (const auto stored = m_tree->get_optional<std::string>(key))
            return decodeBinary(*stored);
        if (m_key) {
            const std::optional<RegValue> v = m_key->query(key);
            if (v && v->type == REG_BINARY) {
                m_tree->put(key, encodeBinary(v->data));
                return v->data;
            }
        }
    } catch (...) {
    }
    return {};
}

void Implcfg::PutBinary(const std::string &key, const std::vector<std::uint8_t> &bytes)
{
    if (!m_tree)
        return;
    try {
        m_tree->put(key, encodeBinary(bytes));
    } catch (...) {
    }
}

void Implcfg::PutBinaryName(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    if (!m_tree)
        return;
    try {
        // With '\0' as separator, "a.b" becomes one child of that name, where PutBinary would make
        // "b" below "a". GetBinary splits at '.', so it looks elsewhere for such a name.
        m_tree->put(boost::property_tree::ptree::path_type(name, '\0'), encodeBinary(bytes));
    } catch (...) {
    }
}

void Implcfg::PutPrecise(std::uint32_t value, unsigned index, bool firstSet)
{
    PutU32(std::string("Precise") + (firstSet ? "A" : "B") + std::to_string(index), value);
}

void Implcfg::PutLevelRange(std::uint16_t mode, const std::uint8_t *low, const std::uint8_t *high)
{
    PutU16("LevelRange", mode);
    // Without both arrays only the mode is written; bounds already in the tree stay as they were.
    if (!low || !high)
        return;
    // Reads four bytes, so each array must hold at least that many: {1, 2, 3, 4} gives 0x04030201,
    // stored as 67305985. The casts come before the shifts to keep a high byte of 128 or more out
    // of the sign bit of an int.
    auto packed = [](const std::uint8_t *c) {
        return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 | std::uint32_t(c[3]) << 24;
    };
    PutU32("LevelRangeLow", packed(low));
    PutU32("LevelRangeHigh", packed(high));
}
