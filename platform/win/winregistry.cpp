/*
 * Translates handle-based registry calls into operations on RegKey, which holds the data. A call
 * on a key and sub-key first goes through resolve, which joins the paths and picks the 32-bit or
 * 64-bit view; the resulting root and path are what a new handle stores. Value and enumeration
 * calls then use the handle's stored path as it is, so the view is fixed when the key is opened or
 * created. Handles made by RegCreateKeyExA and RegOpenKeyExA must be given back through
 * RegCloseKey.
 */
#include "winregistry.h"

#include "winfiles.h"
#include "wintext.h"

#include <cctype>
#include <cstring>

namespace Win {

// The three predefined handles are static objects; the others are heap objects owned by the caller
// until RegCloseKey. The path has no leading backslash and is empty for the root itself.
struct RegHandle {
    RegRoot root;
    std::string path;
    bool predefined;
};

namespace {

RegHandle g_classesRoot{RegRoot::LocalMachine, "Software\\Classes", true};
RegHandle g_currentUser{RegRoot::CurrentUser, std::string(), true};
RegHandle g_localMachine{RegRoot::LocalMachine, std::string(), true};

// Matches whole path components, ignoring ASCII case: "software\Classes" lies in "Software", while
// "SoftwareX" does not, because the character after the prefix must be a backslash or the end.
bool startsWithFolder(const std::string &path, const std::string &folder)
{
    if (path.size() < folder.size() || (path.size() > folder.size() && path[folder.size()] != '\\'))
        return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(folder[i])))
            return false;
    return true;
}

// Strips backslashes at both ends of the sub-key, so "\A\B\" under "Software" gives
// "Software\A\B". A null or empty sub-key names the base key itself.
std::string joined(const std::string &base, const char *subKey)
{
    std::string sub = subKey ? subKey : "";
    while (!sub.empty() && sub.front() == '\\')
        sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\')
        sub.pop_back();
    if (base.empty())
        return sub;
    return sub.empty() ? base : base + "\\" + sub;
}

bool validHandle(HKEY key) { return key != nullptr; }

// The sandbox's "[registry] refuse=HKLM\<path>" (or HKCU): the key and its
// sub-keys cannot be created or opened for writing.
bool refused(const RegLocation &location)
{
    const std::string full = std::string(location.root == RegRoot::CurrentUser ? "HKCU\\" : "HKLM\\") + location.path;
    for (const std::string &path : sandboxValues("registry", "refuse"))
        if (!path.empty() && startsWithFolder(full, path))
            return true;
    return false;
}

// The stored location of a sub-key of key in the view the access asks for.
RegLocation resolve(HKEY key, const char *subKey, std::uint32_t access)
{
    RegLocation location{key->root, joined(key->path, subKey)};
    // The view is applied just once, on the way in from a predefined machine key. A handle opened
    // earlier already holds its stored path, and mapping it again would move a key opened in the
    // 64-bit view into the 32-bit one. HKEY_CLASSES_ROOT passes here too, as its root is
    // LocalMachine.
    if (key->predefined && key->root == RegRoot::LocalMachine)
        location.path = machinePathInView(location.path, access);
    return location;
}

} // namespace

const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;
const HKEY HKEY_CURRENT_USER = &g_currentUser;
const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

std::string machinePathInView(const std::string &path, std::uint32_t access)
{
    // Without either flag the 32-bit view is taken, and KEY_WOW64_32KEY wins when both are set.
    const bool view32 = (access & KEY_WOW64_32KEY) || !(access & KEY_WOW64_64KEY);
    // A path already under WOW6432Node is returned unchanged, so the node is not inserted twice.
    if (!runsUnderWow64() || !view32 || !startsWithFolder(path, "Software")
        || startsWithFolder(path, "Software\\WOW6432Node"))
        return path;
    // 8 is the length of "Software": "Software\Classes\X" becomes
    // "Software\WOW6432Node\Classes\X". The caller's spelling of "Software" is replaced by this
    // one.
    return "Software\\WOW6432Node" + path.substr(8);
}

RegLocation locationOf(HKEY key) { return key ? RegLocation{key->root, key->path} : RegLocation{}; }

LSTATUS RegCreateKeyExA(HKEY key, const char *subKey, std::uint32_t, char *, std::uint32_t, std::uint32_t access,
                        void *, HKEY *result, std::uint32_t *disposition)
{
    if (!validHandle(key) || !result)
        return ERROR_INVALID_PARAMETER;
    // The refusal test uses the resolved location, so under WOW64 a refuse line has to name the
    // WOW6432Node path to match the 32-bit view.
    const RegLocation location = resolve(key, subKey, access);
    if (refused(location))
        return ERROR_ACCESS_DENIED;
    // Looked up before creating, since afterwards a new key could not be told from an old one for
    // the disposition. An empty path is the root, which counts as existing.
    const bool existed = location.path.empty() || RegKey::open(location.root, location.path).has_value();
    if (!existed && !RegKey::create(location.root, location.path))
        return ERROR_ACCESS_DENIED;
    *result = new RegHandle{location.root, location.path, false};
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, const char *subKey, std::uint32_t, std::uint32_t access, HKEY *result)
{
    if (!validHandle(key) || !result)
        return ERROR_INVALID_PARAMETER;
    const RegLocation location = resolve(key, subKey, access);
    if (!location.path.empty() && !RegKey::open(location.root, location.path))
        return ERROR_FILE_NOT_FOUND;
    *result = new RegHandle{location.root, location.path, false};
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, const char *name, std::uint32_t, std::uint32_t type, const std::uint8_t *data,
                       std::uint32_t size)
{
    // A root itself takes no values, so an empty path is refused, as is a null data pointer with a
    // non-zero size.
    if (!validHandle(key) || key->path.empty() || (!data && size))
        return ERROR_INVALID_PARAMETER;
    RegValue value;
    if (type == REG_SZ) {
        std::string text = data ? std::string(reinterpret_cast<const char *>(data), size) : std::string();
        // Cuts at the first zero, which drops the terminator counted in size: "abc" with size 4 is
        // stored as three characters. Text without a terminator is taken whole.
        text = text.substr(0, text.find('\0'));
        value = RegValue::fromString(toUtf16(text));
    } else if (type == REG_DWORD && size == 4) {
        std::uint32_t dword;
        std::memcpy(&dword, data, 4);
        value = RegValue::fromDword(dword);
    } else {
        // Other types, and a REG_DWORD whose size is not 4, are kept as raw bytes; the caller's
        // type then replaces the one set by fromBinary.
        value = RegValue::fromBinary(data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>());
        value.type = type;
    }
    RegKey target(key->root, key->path);
    return target.set(name ? name : "", value) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegQueryValueExA(HKEY key, const char *name, std::uint32_t *, std::uint32_t *type, std::uint8_t *data,
                         std::uint32_t *size)
{
    if (!validHandle(key))
        return ERROR_INVALID_PARAMETER;
    const auto value = RegKey(key->root, key->path).query(name ? name : "");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    std::vector<std::uint8_t> bytes = value->data;
    // Strings go back to the caller as UTF-8 with a terminating zero, so the size reported is that
    // of the converted text, not of the stored UTF-16.
    if (value->type == REG_SZ) {
        const std::string text = toUtf8(value->text().value_or(std::u16string()));
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
    }
    if (type)
        *type = value->type;
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The capacity is read before *size is overwritten with the size needed, so a caller can query
    // with null data, allocate and call again. For "abc" the size needed is 4; a room of 3 gives
    // ERROR_MORE_DATA, leaves the buffer untouched and still reports 4.
    const std::uint32_t room = *size;
    *size = std::uint32_t(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, std::uint32_t index, char *name, std::uint32_t *size, std::uint32_t *, char *,
                      std::uint32_t *, void *)
{
    if (!validHandle(key) || !name || !size)
        return ERROR_INVALID_PARAMETER;
    // The list is read afresh at each call, so deleting or adding keys between calls shifts what
    // an index refers to.
    const std::vector<std::string> names = RegKey(key->root, key->path).subKeyNames();
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string &found = names[index];
    // Room for the terminator is required: a name of 5 characters needs *size of at least 6. On
    // this failure *size keeps its value.
    if (*size <= found.size())
        return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *size = std::uint32_t(found.size());
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteTreeA(HKEY key, const char *subKey)
{
    if (!validHandle(key))
        return ERROR_INVALID_PARAMETER;
    // Access 0 carries no view flag, so under WOW64 a delete through HKEY_LOCAL_MACHINE or
    // HKEY_CLASSES_ROOT acts on the 32-bit view.
    const RegLocation location = resolve(key, subKey, 0);
    // An empty path would mean the whole root, which is refused.
    if (location.path.empty())
        return ERROR_ACCESS_DENIED;
    if (!RegKey::removeTree(location.root, location.path))
        return ERROR_FILE_NOT_FOUND;
    logAction("delete-key " + std::string(location.root == RegRoot::CurrentUser ? "HKCU\\" : "HKLM\\")
              + location.path);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (!validHandle(key))
        return ERROR_INVALID_HANDLE;
    // Predefined handles are static and must not be deleted, so closing one succeeds without
    // effect. Any other handle is dangling after this call.
    if (!key->predefined)
        delete key;
    return ERROR_SUCCESS;
}

} // namespace Win
