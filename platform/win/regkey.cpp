#include "regkey.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {

using ValueKey = std::tuple<RegRoot, std::string, std::string>;

std::mutex &storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<ValueKey, RegValue> &store()
{
    static std::map<ValueKey, RegValue> values;
    return values;
}

} // namespace

RegValue RegValue::fromDword(std::uint32_t value)
{
    RegValue v;
    v.type = REG_DWORD;
    v.data = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
    return v;
}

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

RegKey::RegKey(RegRoot root, std::string path)
    : m_root(root)
    , m_path(std::move(path))
{
}

std::optional<RegValue> RegKey::query(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(storeMutex());
    const auto it = store().find(ValueKey(m_root, m_path, name));
    if (it == store().end())
        return std::nullopt;
    return it->second;
}

void RegKey::setValue(RegRoot root, const std::string &path, const std::string &name, RegValue value)
{
    std::lock_guard<std::mutex> lock(storeMutex());
    store()[ValueKey(root, path, name)] = std::move(value);
}

void RegKey::removeValue(RegRoot root, const std::string &path, const std::string &name)
{
    std::lock_guard<std::mutex> lock(storeMutex());
    store().erase(ValueKey(root, path, name));
}

void RegKey::clearAll()
{
    std::lock_guard<std::mutex> lock(storeMutex());
    store().clear();
}
