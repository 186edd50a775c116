/*
 * Keeps two kinds of handle-based objects: sets of all known devices, and parsed INF files. Each
 * kind has a registry of live pointers under its own mutex, and a call looks its handle up there
 * before using it. Device sets are filled from the Enum registry tree plus optional simulated
 * nodes, and removal needs its parameters set before the installer call. INF files are parsed
 * whole when opened, then searched by section and key, with %key% text replaced only on reading.
 * The remaining functions stage and delete oem*.inf files, locate device nodes and read service
 * settings.
 */
#include "setupinf.h"

#include "regkey.h"
#include "services.h"
#include "winapi.h"
#include "winfiles.h"
#include "wintext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace Setup {

namespace {

constexpr const char *kEnumKey = "SYSTEM\\CurrentControlSet\\Enum";
constexpr const char *kInfFolder = "C:\\Windows\\INF";
// 16 shifted left by 20 is 16777216 bytes, or 16 MiB; readWhole refuses anything larger.
constexpr std::size_t kMaxInfBytes = 16u << 20;

std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// ---- device sets ----

struct Device {
    std::string instanceId;
    std::string keyPath; // Enum key; empty for a simulated node
    bool present = false;
};

struct AllClassSet {
    std::vector<Device> devices;
    // Keyed by the device's index in devices, the same number that SP_DEVINFO_DATA carries in
    // Reserved.
    std::map<std::uintptr_t, SP_REMOVEDEVICE_PARAMS> removeParams;
};

// Guards g_sets, the contents of the sets in it, and g_removedSimulated. The helpers below take no
// lock themselves, so their callers must hold it.
std::mutex g_mutex;
std::set<AllClassSet *> g_sets;
std::set<std::string> g_removedSimulated; // upper-case ids

// The pointer is only compared until it is found in g_sets, so a null, foreign or destroyed handle
// gives null instead of being dereferenced.
AllClassSet *setOf(HDEVINFO handle)
{
    auto *set = static_cast<AllClassSet *>(handle);
    return g_sets.count(set) ? set : nullptr;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Walks the three levels below Enum (enumerator, device, instance) and joins their names into the
// instance id, then adds simulated nodes that the registry does not already hold. Call it with
// g_mutex held, since it reads g_removedSimulated.
std::vector<Device> knownDevices()
{
    std::vector<Device> devices;
    const RegKey enumKey(RegRoot::LocalMachine, kEnumKey);
    for (const std::string &enumerator : enumKey.subKeyNames()) {
        const std::string e = std::string(kEnumKey) + "\\" + enumerator;
        for (const std::string &device : RegKey(RegRoot::LocalMachine, e).subKeyNames()) {
            const std::string d = e + "\\" + device;
            for (const std::string &instance : RegKey(RegRoot::LocalMachine, d).subKeyNames()) {
                const std::string path = d + "\\" + instance;
                // A key without a usable Present number counts as a device that is not present.
                const auto present = RegKey(RegRoot::LocalMachine, path).query("Present");
                devices.push_back({enumerator + "\\" + device + "\\" + instance, path,
                                   present && present->dword().value_or(0) != 0});
            }
        }
    }
    // The simulated tree only: this machine's own devices are no part of the stand-in.
    const char *simulated = std::getenv("TV_SIMULATED_DEVICES");
    // Only the exact value "1" turns the simulated nodes on; otherwise the registry devices are
    // the whole result.
    if (!simulated || std::strcmp(simulated, "1") != 0)
        return devices;
    std::uint32_t length = 0;
    if (CM_Get_Device_ID_List_SizeW(&length, nullptr, CM_GETIDLIST_FILTER_PRESENT) == CR_SUCCESS && length) {
        std::u16string list(length, u'\0');
        if (CM_Get_Device_ID_ListW(nullptr, list.data(), length, CM_GETIDLIST_FILTER_PRESENT) == CR_SUCCESS) {
            std::size_t at = 0;
            // The list holds ids that each end in a NUL, with an empty one as the end mark. For
            // "A\0B\0\0" the loop reads A at 0 and B at 2, then stops at 4.
            while (at < list.size() && list[at]) {
                const std::size_t end = list.find(u'\0', at);
                const std::string id = Win::toUtf8(list.substr(at, end - at));
                // Ids are compared without regard to case. A device found in the registry keeps
                // its keyPath this way and is not listed a second time as a simulated one.
                const bool known = std::any_of(devices.begin(), devices.end(), [&](const Device &d) {
                    return upper(d.instanceId) == upper(id);
                });
                if (!known && !g_removedSimulated.count(upper(id)))
                    devices.push_back({id, std::string(), true});
                if (end == std::u16string::npos)
                    break;
                at = end + 1;
            }
        }
    }
    return devices;
}

// Turns the caller's data back into a device by the index that SetupDiEnumDeviceInfo left in
// Reserved. The range check matters because that structure is the caller's memory. The result
// points into the set, so use it only while g_mutex is held.
Device *memberOf(AllClassSet *set, SP_DEVINFO_DATA *data)
{
    if (!set || !data || data->Reserved >= set->devices.size())
        return nullptr;
    return &set->devices[data->Reserved];
}

// ---- INF files ----

struct InfLine {
    // parseInf puts a key field into each line, empty or not, so fields[0] can be read without a
    // check.
    std::vector<std::string> fields; // [0] the key (empty without one)
};

struct InfFile {
    // The sorted order is part of the lookup: INFCONTEXT stores a section as its position in this
    // map. Nothing may be added or removed after parsing, or contexts already handed out would
    // point at other sections.
    std::map<std::string, std::vector<InfLine>> sections; // lower-case names
    std::map<std::string, std::string> strings;          // lower-case keys
};

// Guards g_infs and the files in it. It is separate from g_mutex, and no function here takes both.
std::mutex g_infMutex;
std::set<InfFile *> g_infs;

InfFile *infOf(HINF handle)
{
    auto *inf = static_cast<InfFile *>(handle);
    return g_infs.count(inf) ? inf : nullptr;
}

// Splits at separators outside double quotes; quotes are removed, "" is one quote.
std::vector<std::string> splitFields(const std::string &text)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Inside quotes a doubled quote is text, so the input "a ""b""", c gives the two
            // fields a "b" and c.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            // Trimming comes after the quotes are gone, so blanks at the ends of a quoted field
            // are dropped too.
            fields.push_back(trimmed(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it and is added here. Empty text therefore still gives one
    // empty field, which lets parseInf call front() on the result.
    fields.push_back(trimmed(field));
    return fields;
}

// The first c outside double quotes, or npos.
std::size_t findUnquoted(const std::string &line, char c)
{
    // A doubled quote flips this twice and leaves it as it was, so it needs no case of its own.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == c && !quoted)
            return i;
    }
    return std::string::npos;
}

// Reads line by line: cut the comment, join continued lines, then treat the result as a section
// header or as an entry of the current section. Text that fits no rule is kept as a keyless line
// or skipped, so parsing never reports an error.
InfFile parseInf(const std::string &bytes)
{
    InfFile inf;
    std::string text = bytes;
    // The UTF-8 byte order mark has to go, or a header on the first line would not begin with '['.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::istringstream in(text);
    std::string raw;
    std::vector<InfLine> *section = nullptr;
    std::string pending;
    while (std::getline(in, raw)) {
        // The comment is cut before the check for a backslash, so a continued line may carry a
        // comment after it. Without a comment findUnquoted gives npos, and substr then keeps the
        // whole line.
        std::string line = trimmed(raw.substr(0, findUnquoted(raw, ';')));
        if (!line.empty() && line.back() == '\\') { // continued on the next line
            line.pop_back();
            // Gathers the pieces until a line does not end in a backslash: "a = 1, \" followed by
            // "2" is handled as "a = 1, 2".
            pending += line;
            continue;
        }
        line = trimmed(pending + line);
        pending.clear();
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            const std::string name = lower(trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // A section name that comes up again finds the same entry, so its lines are appended
            // to the earlier ones. The pointer stays valid while other sections are added, because
            // std::map does not move its elements.
            section = &inf.sections[name];
            continue;
        }
        // Lines before the first header belong to no section and are dropped.
        if (!section)
            continue;
        InfLine entry;
        const std::size_t eq = findUnquoted(line, '=');
        if (eq == std::string::npos) {
            // The empty key keeps values at index 1 and up for both kinds of line: "a = b, c"
            // gives a, b, c, while "b, c" gives an empty field, b, c.
            entry.fields.push_back(std::string());
            for (std::string &field : splitFields(line))
                entry.fields.push_back(std::move(field));
        } else {
            // splitFields is used here to strip quotes and blanks from the key; only the part
            // before a comma would remain.
            entry.fields.push_back(splitFields(line.substr(0, eq)).front());
            for (std::string &field : splitFields(line.substr(eq + 1)))
                entry.fields.push_back(std::move(field));
        }
        section->push_back(std::move(entry));
    }
    // Runs after the loop, so [Strings] may stand anywhere in the file. emplace does not
    // overwrite, so the first definition of a repeated key wins.
    if (const auto it = inf.sections.find("strings"); it != inf.sections.end())
        for (const InfLine &line : it->second)
            if (line.fields.size() > 1 && !line.fields[0].empty())
                inf.strings.emplace(lower(line.fields[0]), line.fields[1]);
    return inf;
}

// %key% replaced from [Strings]; "%%" is one '%'; an unknown key stays.
std::string substituted(const InfFile &inf, const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // With Name set to Cam, "%Name% 5%%" becomes "Cam 5%": the first pair holds a key, the
        // second is empty and gives one percent sign. Replaced text is not scanned again, so a
        // string that contains its own key cannot loop.
        const std::size_t end = text.find('%', i + 1);
        // A percent sign without a partner is ordinary text, so the rest is copied unchanged.
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const std::string key = text.substr(i + 1, end - i - 1);
        if (key.empty())
            out += '%';
        else if (const auto it = inf.strings.find(lower(key)); it != inf.strings.end())
            out += it->second;
        else
            out += text.substr(i, end - i + 1);
        i = end;
    }
    return out;
}

// Refuses separators, colons and the two dot names, so an accepted name joined to the INF folder
// is an entry directly in that folder.
bool bareName(const std::string &name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// A name with a path in it is returned as given; only a bare name is looked up in the INF folder.
std::string infPathOf(const std::string &name)
{
    return bareName(name) ? std::string(kInfFolder) + "\\" + name : name;
}

// Returns an empty string for a failure and for an empty file alike, so callers must look at *ok.
// Missing files, folders and other non-regular files, and files over the size limit all fail
// before anything is read.
std::string readWhole(const std::string &hostPath, bool *ok)
{
    struct stat st;
    *ok = false;
    if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || std::size_t(st.st_size) > kMaxInfBytes)
        return std::string();
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *ok = bool(in) || in.eof();
    return bytes.str();
}

// The needed size includes the terminator and is stored before any check. A null buffer is a size
// query and succeeds. "abc" needs 4 bytes, so a size of 3 fails with the buffer untouched.
bool copyText(const std::string &text, char *buffer, std::uint32_t size, std::uint32_t *required)
{
    if (required)
        *required = std::uint32_t(text.size() + 1);
    if (!buffer)
        return true;
    if (size <= text.size()) {
        Win::SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The length test asks for at least one character before the extension, so ".inf" alone does not
// count.
bool isInfName(const std::string &name)
{
    return name.size() > 4 && lower(name.substr(name.size() - 4)) == ".inf";
}

} // namespace

// ---- device sets ----

HDEVINFO SetupDiGetClassDevsA(const GUID *, const char *, void *, std::uint32_t flags)
{
    // The class and enumerator arguments are ignored, so a request limited to one class is refused
    // rather than answered with all devices.
    if (!(flags & DIGCF_ALLCLASSES)) {
        Win::SetLastError(kErrorInvalidParameter);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto *set = new AllClassSet;
    for (Device &device : knownDevices())
        if (device.present || !(flags & DIGCF_PRESENT))
            set->devices.push_back(std::move(device));
    // Registering the pointer is what makes the handle valid for setOf. Sets from
    // SetupDiGetClassDevsW are not in g_sets, so the device calls below refuse them.
    g_sets.insert(set);
    return set;
}

bool SetupDiEnumDeviceInfo(HDEVINFO handle, std::uint32_t index, SP_DEVINFO_DATA *data)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    AllClassSet *set = setOf(handle);
    if (!set || !data) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (index >= set->devices.size()) {
        Win::SetLastError(kErrorNoMoreItems);
        return false;
    }
    data->ClassGuid = GUID{};
    // One more than the index, so the first device does not get 0.
    data->DevInst = index + 1;
    data->Reserved = index;
    return true;
}

bool SetupDiGetDeviceInstanceIdA(HDEVINFO handle, SP_DEVINFO_DATA *data, char *buffer, std::uint32_t size,
                                 std::uint32_t *required)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device *device = memberOf(setOf(handle), data);
    if (!device) {
        Win::SetLastError(ERROR_NO_SUCH_DEVINST);
        return false;
    }
    return copyText(device->instanceId, buffer, size, required);
}

bool SetupDiSetClassInstallParamsA(HDEVINFO handle, SP_DEVINFO_DATA *data, SP_CLASSINSTALL_HEADER *params,
                                   std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    AllClassSet *set = setOf(handle);
    // The size is checked before params is read, as the whole SP_REMOVEDEVICE_PARAMS is copied
    // below and not just its header. A found member also means that set is not null.
    if (!memberOf(set, data) || !params || size < sizeof(SP_REMOVEDEVICE_PARAMS)
        || params->InstallFunction != DIF_REMOVE) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    set->removeParams[data->Reserved] = *reinterpret_cast<SP_REMOVEDEVICE_PARAMS *>(params);
    return true;
}

// Removes a device for which SetupDiSetClassInstallParamsA has stored parameters in the same set.
// Only their presence is checked here; their contents are not used. The device stays in this set
// after removal, so the indexes of the others do not shift.
bool SetupDiCallClassInstaller(std::uint32_t function, HDEVINFO handle, SP_DEVINFO_DATA *data)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    AllClassSet *set = setOf(handle);
    Device *device = memberOf(set, data);
    if (!device || function != DIF_REMOVE || !set->removeParams.count(data->Reserved)) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    // A simulated node has no key to delete, so its id is remembered and knownDevices leaves it
    // out of later sets. The record lasts as long as the process.
    if (device->keyPath.empty())
        g_removedSimulated.insert(upper(device->instanceId));
    else if (!RegKey::removeTree(RegRoot::LocalMachine, device->keyPath)) {
        Win::SetLastError(ERROR_NO_SUCH_DEVINST);
        return false;
    }
    Win::logAction("remove-device " + device->instanceId);
    return true;
}

bool SetupDiGetDeviceInstallParamsA(HDEVINFO handle, SP_DEVINFO_DATA *data, SP_DEVINSTALL_PARAMS_A *params)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!memberOf(setOf(handle), data) || !params) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    params->Flags = 0;
    params->FlagsEx = 0;
    return true;
}

// Returns false for a handle it does not own, which tells SetupDiDestroyDeviceInfoList to treat it
// as an interface set. Lookup and erase share one lock, so two calls at once cannot both delete
// the set.
bool destroyAllClassSet(HDEVINFO handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    AllClassSet *set = setOf(handle);
    if (!set)
        return false;
    g_sets.erase(set);
    delete set;
    return true;
}

// ---- INF files ----

HINF SetupOpenInfFileA(const char *fileName, const char *, std::uint32_t, std::uint32_t *errorLine)
{
    if (errorLine)
        *errorLine = 0;
    bool ok = false;
    const std::string bytes = fileName ? readWhole(Win::mapPath(infPathOf(fileName)), &ok) : std::string();
    if (!ok) {
        Win::SetLastError(kErrorFileNotFound);
        return INVALID_HINF;
    }
    // Parsing happens before the lock is taken, as no other thread can see the new object until it
    // is in g_infs.
    auto *inf = new InfFile(parseInf(bytes));
    std::lock_guard<std::mutex> lock(g_infMutex);
    g_infs.insert(inf);
    return inf;
}

void SetupCloseInfFile(HINF handle)
{
    std::lock_guard<std::mutex> lock(g_infMutex);
    // An unknown or already closed handle, INVALID_HINF included, is not in g_infs and is ignored.
    if (InfFile *inf = infOf(handle)) {
        g_infs.erase(inf);
        delete inf;
    }
}

// Finds the first line of a section whose key matches, ignoring case, or simply its first line
// when key is null. The context receives positions, not pointers, which SetupGetStringFieldA later
// resolves. An empty section gives ERROR_LINE_NOT_FOUND, a missing one ERROR_INVALID_SECTION.
bool SetupFindFirstLineA(HINF handle, const char *section, const char *key, INFCONTEXT *context)
{
    std::lock_guard<std::mutex> lock(g_infMutex);
    InfFile *inf = infOf(handle);
    if (!inf || !section || !context) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    const auto it = inf->sections.find(lower(section));
    if (it == inf->sections.end()) {
        Win::SetLastError(ERROR_INVALID_SECTION);
        return false;
    }
    for (std::size_t i = 0; i < it->second.size(); ++i) {
        const std::string &lineKey = it->second[i].fields[0];
        // The key in the file may itself be a %key% reference, so it is replaced before the
        // comparison.
        if (!key || lower(substituted(*inf, lineKey)) == lower(key)) {
            context->Inf = inf;
            context->CurrentInf = inf;
            context->Section = std::uint32_t(std::distance(inf->sections.begin(), it));
            context->Line = std::uint32_t(i);
            return true;
        }
    }
    Win::SetLastError(ERROR_LINE_NOT_FOUND);
    return false;
}

bool SetupGetStringFieldA(INFCONTEXT *context, std::uint32_t index, char *buffer, std::uint32_t size,
                          std::uint32_t *required)
{
    std::lock_guard<std::mutex> lock(g_infMutex);
    InfFile *inf = context ? infOf(context->Inf) : nullptr;
    // The context is the caller's memory and may be stale, so the handle, section, line and field
    // are each checked again before use.
    if (!inf || context->Section >= inf->sections.size()) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    const auto &lines = std::next(inf->sections.begin(), context->Section)->second;
    if (context->Line >= lines.size() || index >= lines[context->Line].fields.size()) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    // Index 0 is the key and values start at 1. The size reported is that of the replaced text,
    // not of the text in the file.
    return copyText(substituted(*inf, lines[context->Line].fields[index]), buffer, size, required);
}

bool SetupGetInfFileListA(const char *folder, std::uint32_t, char *buffer, std::uint32_t size,
                          std::uint32_t *required)
{
    std::string list;
    for (const std::string &name : Win::listFolder(folder ? folder : kInfFolder))
        if (isInfName(name))
            list += name + '\0';
    // A further NUL ends the list: a.inf and b.inf take 6 + 6 + 1 = 13 bytes, and an empty list
    // takes 1.
    list += '\0';
    if (required)
        *required = std::uint32_t(list.size());
    // Unlike copyText, a null buffer fails here with the insufficient-buffer code, though required
    // has been filled in.
    if (!buffer || size < list.size()) {
        Win::SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, list.data(), list.size());
    return true;
}

// Copies an INF file into the INF folder under an oem<n>.inf name and returns its Windows path.
// Staging the same bytes again gives back the name already in use.
bool SetupCopyOEMInfA(const char *source, const char *, std::uint32_t, std::uint32_t, char *destName,
                      std::uint32_t destSize, std::uint32_t *required, char **component)
{
    if (component)
        *component = nullptr;
    bool ok = false;
    const std::string sourcePath = source ? Win::fullPathName(source, std::string()) : std::string();
    const std::string bytes = readWhole(Win::mapPath(sourcePath), &ok);
    const std::string folder = Win::mapPath(kInfFolder);
    // Beyond this check the folders are made from the top down, because mkdir does not create
    // missing parents. Its results are ignored, since the folders may already exist.
    if (!ok || folder.empty()) {
        Win::SetLastError(kErrorFileNotFound);
        return false;
    }
    ::mkdir((Win::systemRoot() + "/c").c_str(), 0755);
    ::mkdir(Win::mapPath("C:\\Windows").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    std::string staged;
    const std::vector<std::string> names = Win::listFolder(kInfFolder);
    // A file counts as the same only if it could be read, or an unreadable one would match an
    // empty source. The loop runs to the end, so the last match in the listing is taken.
    for (const std::string &name : names) {
        bool same = false;
        if (lower(name).rfind("oem", 0) == 0 && isInfName(name)
            && readWhole(Win::mapPath(infPathOf(name)), &same) == bytes && same)
            staged = name;
    }
    if (staged.empty()) {
        // Takes the lowest free number: with oem0.inf and oem2.inf in the folder the new file is
        // oem1.inf.
        for (int n = 0; staged.empty(); ++n) {
            const std::string name = "oem" + std::to_string(n) + ".inf";
            const bool taken = std::any_of(names.begin(), names.end(),
                                           [&](const std::string &other) { return lower(other) == name; });
            if (!taken)
                staged = name;
        }
        std::ofstream out(folder + "/" + staged, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) {
            Win::SetLastError(5);
            return false;
        }
    }
    Win::logAction("stage " + sourcePath + " " + staged);
    // A destName that is too small fails only now, with the file already staged. A second call
    // with a larger buffer finds the same bytes and returns the same name.
    return copyText(std::string(kInfFolder) + "\\" + staged, destName, destSize, required);
}

bool SetupUninstallOEMInfA(const char *name, std::uint32_t, void *)
{
    const std::string bare = name ? name : "";
    // Only a bare name beginning with "oem" is accepted, so other INF files and paths outside the
    // folder are refused.
    if (!bareName(bare) || lower(bare).rfind("oem", 0) != 0) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    const std::string path = Win::mapPath(infPathOf(bare));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Win::SetLastError(kErrorFileNotFound);
        return false;
    }
    // Names listed as in use are refused whatever the caller passes as flags, since that argument
    // is not read.
    for (const std::string &inUse : Win::sandboxValues("setup", "inuse"))
        if (lower(inUse) == lower(bare)) {
            Win::SetLastError(ERROR_INF_IN_USE_BY_DEVICES);
            return false;
        }
    ::unlink(path.c_str());
    ::unlink((path.substr(0, path.size() - 4) + ".PNF").c_str());
    Win::logAction("uninstall-inf " + bare);
    return true;
}

CONFIGRET CM_Locate_DevNodeA(DEVINST *node, const char *instanceId, std::uint32_t flags)
{
    if (!node)
        return CR_INVALID_POINTER;
    if (!instanceId || !*instanceId) {
        *node = 0; // the root of the tree
        return CR_SUCCESS;
    }
    const std::u16string id = Win::toUtf16(instanceId);
    return CM_Locate_DevNodeW(node, id.c_str(), flags);
}

// Only logs the request. Each new all-class set reads the registry afresh, so there is no cached
// list to renew.
CONFIGRET CM_Reenumerate_DevNode(DEVINST, std::uint32_t)
{
    Win::logAction("rescan");
    return CR_SUCCESS;
}

// Gives nullopt only when serviceKeyPath finds no path. Values missing from the key leave the
// defaults of ServiceConfig, so a result does not prove that they were there.
std::optional<ServiceConfig> serviceConfig(const std::string &name)
{
    const std::string path = serviceKeyPath(name);
    if (path.empty())
        return std::nullopt;
    const RegKey key(RegRoot::LocalMachine, path);
    ServiceConfig config;
    if (const auto type = key.query("Type"))
        config.type = type->dword().value_or(0);
    if (const auto image = key.query("ImagePath"))
        config.imagePath = Win::toUtf8(image->text().value_or(std::u16string()));
    return config;
}

} // namespace Setup
