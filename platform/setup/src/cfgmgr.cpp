/*
 * Answers device-tree queries in the style of the Windows Configuration Manager, from a simulated
 * tree or from Linux sysfs, as an environment variable decides. A query takes the one mutex,
 * builds a fresh snapshot of the tree and looks its node up there by instance id, so results
 * follow plugging and unplugging. Handles are numbers mapped to instance ids in the shared state,
 * not pointers into a snapshot. Disabling works on simulated cameras alone: the model is unplugged
 * and kept aside, and enabling plugs it in again. The Sim and Sysfs setters change the shared
 * state that the next snapshot reads.
 */
#include "cfgmgr.h"

#include "simusb.h"
#include "winclock.h"
#include "winlibrary.h"
#include "wintext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

namespace Setup {

const DEVPROPKEY DEVPKEY_Device_InstanceId = {{0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
const DEVPROPKEY DEVPKEY_Device_DeviceDesc = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
// Copies the GUID of the key above, so DEVPKEY_Device_DeviceDesc must stay defined first. Keys
// that share a GUID differ only in their pid.
const DEVPROPKEY DEVPKEY_Device_HardwareIds = {DEVPKEY_Device_DeviceDesc.fmtid, 3};
const DEVPROPKEY DEVPKEY_Device_Manufacturer = {DEVPKEY_Device_DeviceDesc.fmtid, 13};
const DEVPROPKEY DEVPKEY_Device_FriendlyName = {DEVPKEY_Device_DeviceDesc.fmtid, 14};
const DEVPROPKEY DEVPKEY_Device_DriverDate = {{0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}}, 2};
const DEVPROPKEY DEVPKEY_Device_DriverVersion = {DEVPKEY_Device_DriverDate.fmtid, 3};
const DEVPROPKEY DEVPKEY_Device_DriverProvider = {DEVPKEY_Device_DriverDate.fmtid, 9};

namespace {

// One node of a snapshot of the tree; absent texts are std::nullopt.
struct Node {
    // Lookups compare this text exactly, case included.
    std::u16string id;
    std::u16string parent; // empty: the root
    std::vector<std::u16string> hardwareIds;
    // A missing value here reaches the caller as CR_NO_SUCH_VALUE, not as an empty text.
    std::optional<std::u16string> description, friendlyName, manufacturer, provider, version;
    std::optional<std::uint64_t> date; // FILETIME
    // On a camera node, 0 means it is disabled; CM_Disable_DevNode relies on this.
    int simId = 0;                    // the plugged simulated device, 0: none
    bool camera = false;
};

using Tree = std::vector<Node>;

// A camera taken out of the simulation by CM_Disable_DevNode. The shared pointer keeps the model
// alive while it is unplugged, and the node copy keeps it visible in snapshots.
struct Disabled {
    std::shared_ptr<Usb::SimModel> model;
    Node node;
};

// The state behind the API and the test setters; hold the mutex while using it. handles and ids
// are inverses of each other and gain their entries together in handleOf.
struct State {
    std::mutex mutex;
    std::map<std::u16string, DEVINST> handles;
    std::map<DEVINST, std::u16string> ids;
    // Starts at 1, which leaves 0 to mean no node: the calls that return a handle store 0 before
    // they can fail.
    DEVINST next = 1;
    Sim::CameraDriver driver;
    CONFIGRET disableResult = CR_SUCCESS;
    CONFIGRET enableResult = CR_SUCCESS;
    bool noFriendlyName = false;
    // Number of hubs chained between the root hub and the cameras; setHubDepth keeps it from going
    // negative.
    int hubDepth = 0;
    // Keyed by the instance id the camera had when it was disabled.
    std::map<std::u16string, Disabled> disabled;
    std::vector<Sim::Call> calls;
    std::string sysfsRoot = "/sys";
};

// Allocated once and deliberately not freed, so calls made while static objects are being
// destroyed still find it.
State &state()
{
    static State *s = new State;
    return *s;
}

// Reads the environment at each call; a value other than exactly "1" selects sysfs.
bool simulated()
{
    const char *v = std::getenv("TV_SIMULATED_DEVICES");
    return v && std::strcmp(v, "1") == 0;
}

std::u16string u16(const std::string &s) { return Win::toUtf16(s); }

// The format may use at most the two unsigned arguments, and a result longer than 63 characters is
// cut.
std::u16string format(const char *fmt, unsigned a, unsigned b)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return u16(buf);
}

// FILETIME of a calendar date (100 ns since 1601-01-01).
std::uint64_t fileTimeOf(int year, int month, int day)
{
    // Days from civil (proleptic Gregorian).
    const int y = year - (month <= 2);
    // Division truncates toward zero, so the 399 is subtracted to round negative years down to the
    // right 400-year era.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Months are counted from March, which puts a leap day at the end of the year. For 2006-06-21,
    // June is month 3, (153 * 3 + 2) / 5 gives 92, and adding 21 - 1 makes day 112.
    const unsigned doy = unsigned((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 2006-06-21 the era is 5 and doe is 2303, so 730485 + 2303 -
    // 719468 gives 13320 days since 1970-01-01.
    const std::int64_t days1970 = std::int64_t(era) * 146097 + std::int64_t(doe) - 719468;
    // 134774 days lie between 1601-01-01 and 1970-01-01, and a day has 864000000000 units of 100
    // ns. The result is midnight of the date.
    return std::uint64_t(days1970 + 134774) * 864000000000ull;
}

// --- The simulated tree ---

const char16_t *kRoot = u"HTREE\\ROOT\\0";
const char16_t *kAcpi = u"ACPI\\PNP0A08\\0";
const char16_t *kController = u"PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&A0";
const char16_t *kRootHub = u"USB\\ROOT_HUB30\\4&2B4B3F5E&0&0";

// The level at the end keeps the chained hubs apart: level 2 gives USB\VID_05E3&PID_0610\5&1&0&2.
std::u16string hubId(int level) { return format("USB\\VID_05E3&PID_0610\\5&%u&0&%u", 1u, unsigned(level)); }

// A node driven by an in-box system driver.
Node systemNode(const char16_t *id, const char16_t *parent, std::vector<std::u16string> hardwareIds,
                const char16_t *description, const char16_t *manufacturer)
{
    Node n;
    n.id = id;
    n.parent = parent;
    n.hardwareIds = std::move(hardwareIds);
    n.description = description;
    n.manufacturer = manufacturer;
    n.provider = u"Microsoft";
    n.version = u"10.0.19041.1";
    n.date = fileTimeOf(2006, 6, 21);
    return n;
}

// Builds the chain from the root through the ACPI node and the PCI controller to the root hub,
// then hangs the extra hubs below one another. With a hubDepth of 2, hub 1 sits under the root hub
// and hub 2 under hub 1.
void addFixedNodes(Tree &t, int hubDepth)
{
    // The parent stays empty, which is how CM_Get_Parent recognises the top of the tree.
    Node root;
    root.id = kRoot;
    root.hardwareIds = {u"HTREE\\ROOT\\0"};
    root.description = u"Computer";
    t.push_back(root);
    t.push_back(systemNode(kAcpi, kRoot, {u"ACPI\\PNP0A08", u"*PNP0A08"}, u"PCI Express Root Complex",
                           u"(Standard system devices)"));
    t.push_back(systemNode(kController, kAcpi,
                           {u"PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10", u"PCI\\VEN_8086&DEV_A36D"},
                           u"USB xHCI Compliant Host Controller", u"Generic USB xHCI Host Controller"));
    const Node hub = systemNode(kRootHub, kController, {u"USB\\ROOT_HUB30"}, u"USB Root Hub (USB 3.0)",
                                u"(Standard USB HUBs)");
    t.push_back(hub);
    for (int level = 1; level <= hubDepth; ++level) {
        // Starts from the root hub so that manufacturer, provider, version and date carry over;
        // the fields set below replace the rest.
        Node h = hub;
        h.id = hubId(level);
        h.parent = level == 1 ? std::u16string(kRootHub) : hubId(level - 1);
        h.hardwareIds = {u"USB\\VID_05E3&PID_0610", u"USB\\VID_05E3&PID_0610&REV_9226"};
        h.description = u"Generic USB Hub";
        t.push_back(h);
    }
}

// Builds the node of a plugged camera from its USB descriptor and the driver settings in the
// state. The id must not occur in taken, since handles and lookups go by id alone.
Node cameraNode(const Usb::SimModel &model, int simId, const State &s, const std::set<std::u16string> &taken)
{
    const Usb::DeviceDescriptor d = model.descriptor();
    std::u16string serial = d.iSerialNumber ? model.stringDescriptor(d.iSerialNumber) : std::u16string();
    // A backslash would look like another part of the instance id, and a zero character would end
    // the id early in the zero-separated device list.
    for (char16_t &c : serial)
        if (c == u'\\' || c < 0x20)
            c = u'_';
    Node n;
    const std::u16string base = format("USB\\VID_%04X&PID_%04X\\", d.idVendor, d.idProduct);
    // A camera without a serial number gets a tail made from its simulation id, so id 3 gives
    // 6&1A2B&0&3.
    n.id = base + (serial.empty() ? format("6&%X&0&%u", 0x1A2Bu, unsigned(simId)) : serial);
    // Two cameras of the same model with the same serial would share an id; the later one gets its
    // simulation id appended, for example &3.
    if (taken.count(n.id))
        n.id += u"&" + u16(std::to_string(simId));
    // Cameras hang from the deepest hub, or straight from the root hub when there are no extra
    // hubs.
    n.parent = s.hubDepth > 0 ? hubId(s.hubDepth) : std::u16string(kRootHub);
    char rev[64];
    std::snprintf(rev, sizeof rev, "USB\\VID_%04X&PID_%04X&REV_%04X", d.idVendor, d.idProduct, d.bcdDevice);
    n.hardwareIds = {format("USB\\VID_%04X&PID_%04X", d.idVendor, d.idProduct), u16(rev)};
    n.description = u"USB Camera";
    if (!s.noFriendlyName)
        n.friendlyName = u16(model.name());
    // An empty driver text counts as absent, so that the property query reports no value instead
    // of an empty string.
    auto text = [](const std::u16string &v) { return v.empty() ? std::nullopt : std::optional<std::u16string>(v); };
    n.manufacturer = text(s.driver.manufacturer);
    n.provider = text(s.driver.provider);
    n.version = text(s.driver.version);
    // A year of 0 or less means the driver has no date.
    if (s.driver.year > 0)
        n.date = fileTimeOf(s.driver.year, s.driver.month, s.driver.day);
    n.simId = simId;
    n.camera = true;
    return n;
}

// Lists the fixed nodes first, then the plugged cameras, then the disabled ones.
Tree simTree(const State &s)
{
    Tree t;
    addFixedNodes(t, s.hubDepth);
    // Seeded with the ids of disabled cameras, so a twin plugged in meanwhile cannot take over the
    // id of a disabled one.
    std::set<std::u16string> taken;
    for (const auto &[id, d] : s.disabled)
        taken.insert(id);
    for (int id : Usb::Sim::plugged()) {
        const std::shared_ptr<Usb::SimModel> model = Usb::Sim::model(id);
        if (!model)
            continue; // went while listing
        Node n = cameraNode(*model, id, s, taken);
        taken.insert(n.id);
        t.push_back(std::move(n));
    }
    // These are the copies stored at disabling, so changes to the driver or hub settings since
    // then do not show in them. Listing them lets a caller still locate a camera in order to
    // enable it.
    for (const auto &[id, d] : s.disabled)
        t.push_back(d.node);
    return t;
}

// --- The sysfs view ---

// At most 255 characters of a one-line file, without its line end; nothing
// when the file is missing or empty.
std::optional<std::string> readLine(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads one byte less than the buffer holds, which gives the limit of 255 characters.
    char buf[256] = {};
    in.read(buf, sizeof buf - 1);
    std::string s(buf, std::size_t(in.gcount()));
    const std::size_t end = s.find_first_of("\r\n");
    if (end != std::string::npos)
        s.resize(end);
    // Cuts the text at an embedded zero byte, if there is one.
    s.resize(std::strlen(s.c_str()));
    if (s.empty())
        return std::nullopt;
    return s;
}

// Accepts digits with or without a 0x prefix, so "0x8086" and "8086" give the same number. A
// missing file or text that is not hexadecimal gives 0.
unsigned hexOf(const std::optional<std::string> &s)
{
    return s ? unsigned(std::strtoul(s->c_str(), nullptr, 16)) : 0;
}

// Resolves symbolic links to an absolute path; a path that cannot be resolved gives an empty
// string.
std::string realPath(const std::string &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sysfs expresses relations as links, and the last part of the target is the name wanted: a
// subsystem link to /sys/bus/usb gives "usb".
std::string linkName(const std::string &path)
{
    const std::string target = realPath(path);
    return target.empty() ? std::string() : baseName(target);
}

// Turns sysfs directories into nodes by climbing from a device toward the root. byPath remembers
// finished directories, so devices behind the same hub or controller share one node for it.
struct SysfsBuilder {
    std::string root;
    std::map<std::string, std::u16string> byPath; // device directory -> instance id
    Tree tree;

    // The instance id of the node of dir (added with its ancestors); empty: the root.
    std::u16string add(const std::string &dir)
    {
        // The climb ends at the resolved devices directory. The root node itself is not added
        // here; sysfsTree puts it in beforehand.
        const std::string devices = realPath(root + "/devices");
        if (dir.empty() || dir == devices || dir.size() <= devices.size())
            return kRoot;
        if (auto it = byPath.find(dir); it != byPath.end())
            return it->second;
        // One step up per call. This needs an absolute path as realPath returns it, since the
        // recursion works by cutting at the last slash.
        const std::string parentDir = dir.substr(0, dir.rfind('/'));
        const std::string subsystem = linkName(dir + "/subsystem");
        const std::string name = baseName(dir);
        Node n;
        // USB interfaces also belong to the usb subsystem but have no idVendor file; the test
        // sends them on to the last branch, which uses their parent.
        if (subsystem == "usb" && readLine(dir + "/idVendor")) {
            const unsigned vid = hexOf(readLine(dir + "/idVendor")), pid = hexOf(readLine(dir + "/idProduct"));
            const unsigned rev = hexOf(readLine(dir + "/bcdDevice"));
            // Linux names root hubs usb1, usb2 and so on, while other devices are named after
            // their port, such as 1-4.
            const bool rootHub = name.rfind("usb", 0) == 0;
            const std::optional<std::string> serial = readLine(dir + "/serial");
            char id[128], hw[64];
            if (rootHub) {
                std::snprintf(id, sizeof id, "USB\\ROOT_HUB30\\%s", name.c_str());
                std::snprintf(hw, sizeof hw, "USB\\ROOT_HUB30");
            } else {
                // Without a serial number the port name takes its place, so the id then depends on
                // where the device is plugged in.
                std::string tail = serial ? *serial : name;
                for (char &c : tail)
                    if (c == '\\' || c < 0x20)
                        c = '_';
                // The tail is limited to 80 characters; with 22 characters before it, the id takes
                // 102 and fits the buffer.
                std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\%.80s", vid, pid, tail.c_str());
                std::snprintf(hw, sizeof hw, "USB\\VID_%04X&PID_%04X&REV_%04X", vid, pid, rev);
            }
            n.id = u16(id);
            n.hardwareIds = {u16(hw)};
            // The id without the revision goes to the front, where the fallback for a missing
            // product name picks it up.
            if (!rootHub)
                n.hardwareIds.insert(n.hardwareIds.begin(), format("USB\\VID_%04X&PID_%04X", vid, pid));
            if (auto p = readLine(dir + "/product"))
                n.description = u16(*p);
            if (auto m = readLine(dir + "/manufacturer"))
                n.manufacturer = u16(*m);
        } else if (subsystem == "pci") {
            const unsigned vid = hexOf(readLine(dir + "/vendor")), did = hexOf(readLine(dir + "/device"));
            char id[128], hw[64];
            std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X\\%.60s", vid, did, name.c_str());
            std::snprintf(hw, sizeof hw, "PCI\\VEN_%04X&DEV_%04X", vid, did);
            n.id = u16(id);
            n.hardwareIds = {u16(hw)};
        } else if (name.rfind("pci", 0) == 0) {
            char id[128];
            // A host bridge directory such as pci0000:00 becomes ACPI\PNP0A08\pci0000:00.
            std::snprintf(id, sizeof id, "ACPI\\PNP0A08\\%.60s", name.c_str());
            n.id = u16(id);
            n.hardwareIds = {u"ACPI\\PNP0A08"};
            n.description = u"PCI Express Root Complex";
        } else {
            // Not a node of its own (interfaces, platform glue): the parent's.
            return add(parentDir);
        }
        // The kernel driver's name stands in for the provider. Version and date stay absent for
        // sysfs nodes.
        if (const std::string driver = linkName(dir + "/driver"); !driver.empty())
            n.provider = u16(driver);
        // The branches that get this far have filled hardwareIds, so front() is valid.
        if (!n.description)
            n.description = n.hardwareIds.front();
        // A host bridge hangs directly from the root. For other nodes the recursion adds the
        // ancestors first, so parents come before their children in the tree.
        n.parent = n.id.rfind(u"ACPI\\", 0) == 0 ? std::u16string(kRoot) : add(parentDir);
        byPath[dir] = n.id;
        tree.push_back(n);
        return n.id;
    }
};

// Walks the USB device list and adds each device with its ancestors. If the list cannot be opened,
// the tree holds just the root.
Tree sysfsTree(const State &s)
{
    SysfsBuilder b;
    b.root = s.sysfsRoot;
    Node root;
    root.id = kRoot;
    root.hardwareIds = {u"HTREE\\ROOT\\0"};
    root.description = u"Computer";
    b.tree.push_back(root);
    const std::string usb = s.sysfsRoot + "/bus/usb/devices";
    if (DIR *d = ::opendir(usb.c_str())) {
        std::vector<std::string> names;
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(d);
        // readdir promises no order; sorting keeps the node order the same from one snapshot to
        // the next.
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            const std::string dir = realPath(usb + "/" + name);
            // Skips interfaces, which have no idVendor file, and links that no longer resolve.
            if (!dir.empty() && readLine(dir + "/idVendor"))
                b.add(dir);
        }
    }
    return b.tree;
}

// Reads the shared state, so the caller must hold the mutex.
Tree snapshot(const State &s) { return simulated() ? simTree(s) : sysfsTree(s); }

// Returns the handle already given to an id or assigns the next number. Entries are not removed,
// so a device that goes and comes back under the same id keeps its handle.
DEVINST handleOf(State &s, const std::u16string &id)
{
    auto it = s.handles.find(id);
    if (it != s.handles.end())
        return it->second;
    const DEVINST h = s.next++;
    s.handles[id] = h;
    s.ids[h] = id;
    return h;
}

// The pointer refers into t and is valid only as long as that tree exists unchanged. Callers
// therefore keep the snapshot in a local variable.
const Node *findNode(const Tree &t, const std::u16string &id)
{
    for (const Node &n : t)
        if (n.id == id)
            return &n;
    return nullptr;
}

// The node of a handle in a fresh snapshot; null when it is gone.
const Node *nodeOf(State &s, const Tree &t, DEVINST h)
{
    // A handle that was not given out and one whose device has gone both end in null.
    auto it = s.ids.find(h);
    return it == s.ids.end() ? nullptr : findNode(t, it->second);
}

bool sameKey(const DEVPROPKEY &a, const DEVPROPKEY &b)
{
    return a.pid == b.pid && Win::guidBytes(a.fmtid) == Win::guidBytes(b.fmtid);
}

// Implements the usual two-step query: a call without a buffer, or with one too small, returns
// CR_BUFFER_SMALL together with the type and the size needed. Nothing is written to the buffer
// unless the whole value fits.
CONFIGRET putBytes(const void *data, std::uint32_t bytes, DEVPROPTYPE kind, DEVPROPTYPE *type, std::uint8_t *buffer,
                   std::uint32_t *size)
{
    if (!size || !type)
        return CR_INVALID_POINTER;
    // The caller's capacity has to be read before the same variable is overwritten with the needed
    // size.
    const std::uint32_t room = *size;
    *size = bytes;
    *type = kind;
    if (!buffer || room < bytes)
        return CR_BUFFER_SMALL;
    std::memcpy(buffer, data, bytes);
    return CR_SUCCESS;
}

CONFIGRET putText(const std::optional<std::u16string> &text, DEVPROPTYPE *type, std::uint8_t *buffer,
                  std::uint32_t *size)
{
    if (!text)
        return CR_NO_SUCH_VALUE;
    // The size is in bytes and includes the closing zero: "USB Camera" has 10 characters and takes
    // 22 bytes.
    return putBytes(text->c_str(), std::uint32_t((text->size() + 1) * 2), DEVPROP_TYPE_STRING, type, buffer, size);
}

} // namespace

// Reports the length CM_Get_Device_ID_ListW needs, in UTF-16 units, not bytes. The unnamed
// arguments have no effect; the whole tree is counted.
CONFIGRET CM_Get_Device_ID_List_SizeW(std::uint32_t *length, const char16_t *, std::uint32_t)
{
    if (!length)
        return CR_INVALID_POINTER;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Starts at 1 for the extra zero that ends the list. A tree with just the root, whose id has
    // 12 characters, gives 1 + 12 + 1 = 14.
    std::size_t n = 1;
    for (const Node &node : snapshot(s))
        n += node.id.size() + 1;
    *length = std::uint32_t(n);
    return CR_SUCCESS;
}

// Writes the ids one after another, each closed by a zero, with one more zero at the end.
CONFIGRET CM_Get_Device_ID_ListW(const char16_t *, char16_t *buffer, std::uint32_t length, std::uint32_t)
{
    if (!buffer)
        return CR_INVALID_POINTER;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::u16string all;
    for (const Node &node : snapshot(s)) {
        all += node.id;
        all.push_back(0);
    }
    all.push_back(0);
    // The snapshot is newer than the one behind the size query, so a device plugged in between can
    // make the list too long. The buffer is then left untouched and the caller has to ask for the
    // size again.
    if (all.size() > length)
        return CR_BUFFER_SMALL;
    std::copy(all.begin(), all.end(), buffer);
    return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeW(DEVINST *node, const char16_t *instanceId, std::uint32_t)
{
    if (!node)
        return CR_INVALID_POINTER;
    *node = 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Tree t = snapshot(s);
    // A null or empty id selects the root of the tree.
    const std::u16string id = instanceId && *instanceId ? std::u16string(instanceId) : std::u16string(kRoot);
    // The error separates an id too long to be valid, over 200 characters, from one that is merely
    // not present.
    if (!findNode(t, id))
        return id.size() > 200 ? CR_INVALID_DEVICE_ID : CR_NO_SUCH_DEVNODE;
    *node = handleOf(s, id);
    return CR_SUCCESS;
}

// Finds the node in a fresh snapshot and copies out the property the key selects. Size and type
// follow the rules of putBytes, so a caller can ask for the size first.
CONFIGRET CM_Get_DevNode_PropertyW(DEVINST h, const DEVPROPKEY *key, DEVPROPTYPE *type, std::uint8_t *buffer,
                                   std::uint32_t *size, std::uint32_t flags)
{
    if (!key || !type || !size)
        return CR_INVALID_POINTER;
    if (flags)
        return CR_INVALID_FLAG;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Tree t = snapshot(s);
    const Node *n = nodeOf(s, t, h);
    if (!n)
        return CR_NO_SUCH_DEVNODE;
    if (sameKey(*key, DEVPKEY_Device_InstanceId))
        return putText(n->id, type, buffer, size);
    if (sameKey(*key, DEVPKEY_Device_HardwareIds)) {
        if (n->hardwareIds.empty())
            return CR_NO_SUCH_VALUE;
        // Builds a zero-separated list with an extra zero at its end. The single id USB\ROOT_HUB30
        // has 14 characters, so the list takes 16 units or 32 bytes.
        std::u16string list;
        for (const std::u16string &id : n->hardwareIds) {
            list += id;
            list.push_back(0);
        }
        list.push_back(0);
        return putBytes(list.data(), std::uint32_t(list.size() * 2), DEVPROP_TYPE_STRING_LIST, type, buffer, size);
    }
    if (sameKey(*key, DEVPKEY_Device_DeviceDesc))
        return putText(n->description, type, buffer, size);
    if (sameKey(*key, DEVPKEY_Device_FriendlyName))
        return putText(n->friendlyName, type, buffer, size);
    if (sameKey(*key, DEVPKEY_Device_Manufacturer))
        return putText(n->manufacturer, type, buffer, size);
    if (sameKey(*key, DEVPKEY_Device_DriverProvider))
        return putText(n->provider, type, buffer, size);
    if (sameKey(*key, DEVPKEY_Device_DriverVersion))
        return putText(n->version, type, buffer, size);
    if (sameKey(*key, DEVPKEY_Device_DriverDate)) {
        if (!n->date)
            return CR_NO_SUCH_VALUE;
        const std::uint64_t v = *n->date;
        return putBytes(&v, 8, DEVPROP_TYPE_FILETIME, type, buffer, size);
    }
    // An unknown key gets the same answer as a known property the node lacks.
    return CR_NO_SUCH_VALUE;
}

// Unplugs a simulated camera and keeps its node in the tree. The mutex is held throughout and is
// not recursive, so nothing called from here may call back into this API.
CONFIGRET CM_Disable_DevNode(DEVINST h, std::uint32_t)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!simulated())
        return CR_ACCESS_DENIED; // never a device of this machine
    const Tree t = snapshot(s);
    const Node *n = nodeOf(s, t, h);
    if (!n)
        return CR_NO_SUCH_DEVNODE;
    // Recorded before the forced result is looked at, so that attempts made to fail also appear in
    // calls().
    s.calls.push_back({"disable", n->id, Win::Clock::nowMs()});
    if (s.disableResult != CR_SUCCESS)
        return s.disableResult;
    if (!n->camera)
        return CR_NOT_DISABLEABLE;
    if (n->simId == 0)
        return CR_SUCCESS; // already disabled
    // The model has to be fetched while it is still plugged in; the stored pointer is what
    // CM_Enable_DevNode plugs in later.
    const std::shared_ptr<Usb::SimModel> model = Usb::Sim::model(n->simId);
    if (!model)
        return CR_DEVICE_NOT_THERE;
    Disabled d{model, *n};
    // Marks the copy as disabled, so a second disable finds simId 0 and succeeds without doing
    // anything.
    d.node.simId = 0;
    s.disabled[n->id] = d;
    Usb::Sim::unplug(n->simId);
    return CR_SUCCESS;
}

// Plugs a disabled camera in again. It resolves the handle through the id map and needs a snapshot
// only when the id is not among the disabled ones.
CONFIGRET CM_Enable_DevNode(DEVINST h, std::uint32_t)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!simulated())
        return CR_ACCESS_DENIED; // never a device of this machine
    auto idIt = s.ids.find(h);
    if (idIt == s.ids.end())
        return CR_NO_SUCH_DEVNODE;
    const std::u16string id = idIt->second;
    s.calls.push_back({"enable", id, Win::Clock::nowMs()});
    if (s.enableResult != CR_SUCCESS)
        return s.enableResult;
    auto it = s.disabled.find(id);
    // A node that is present but not disabled counts as enabled already; one that has vanished is
    // an error.
    if (it == s.disabled.end())
        return findNode(snapshot(s), id) ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
    // Copied out first, because erasing the entry destroys its pointer.
    const std::shared_ptr<Usb::SimModel> model = it->second.model;
    // The stored copy has to go, or later snapshots would list it beside the newly plugged camera.
    s.disabled.erase(it);
    Usb::Sim::plug(model);
    return CR_SUCCESS;
}

// Gives different errors for a handle whose node is gone, CR_INVALID_DEVNODE, and for the root,
// CR_NO_SUCH_DEVNODE. A caller climbing the tree can thus tell its end from a lost device.
CONFIGRET CM_Get_Parent(DEVINST *parent, DEVINST h, std::uint32_t)
{
    if (!parent)
        return CR_INVALID_POINTER;
    *parent = 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Tree t = snapshot(s);
    const Node *n = nodeOf(s, t, h);
    if (!n)
        return CR_INVALID_DEVNODE;
    if (n->parent.empty() || !findNode(t, n->parent))
        return CR_NO_SUCH_DEVNODE;
    *parent = handleOf(s, n->parent);
    return CR_SUCCESS;
}

// Makes the functions available under their Windows export names for lookup at run time. Repeated
// and concurrent calls register them once.
void registerCfgMgr32()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The casts erase the signatures, so whoever looks a function up must cast it back to its
        // exact type before calling it.
        Win::registerModule("CfgMgr32.dll", {
            {"CM_Get_Device_ID_List_SizeW", reinterpret_cast<Win::ProcAddress>(&CM_Get_Device_ID_List_SizeW)},
            {"CM_Get_Device_ID_ListW", reinterpret_cast<Win::ProcAddress>(&CM_Get_Device_ID_ListW)},
            {"CM_Locate_DevNodeW", reinterpret_cast<Win::ProcAddress>(&CM_Locate_DevNodeW)},
            {"CM_Get_DevNode_PropertyW", reinterpret_cast<Win::ProcAddress>(&CM_Get_DevNode_PropertyW)},
            {"CM_Disable_DevNode", reinterpret_cast<Win::ProcAddress>(&CM_Disable_DevNode)},
            {"CM_Enable_DevNode", reinterpret_cast<Win::ProcAddress>(&CM_Enable_DevNode)},
            {"CM_Get_Parent", reinterpret_cast<Win::ProcAddress>(&CM_Get_Parent)},
        });
    });
}

namespace Sim {

// Applies to plugged cameras from the next snapshot on; a camera already disabled shows the old
// driver until it is enabled.
void setCameraDriver(const CameraDriver &driver)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().driver = driver;
}

// A code other than CR_SUCCESS makes CM_Disable_DevNode return it for any node it finds, before
// the camera check, and leaves the device as it was.
void setDisableResult(CONFIGRET code)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().disableResult = code;
}

// While a failure code is set, a disabled camera stays disabled.
void setEnableResult(CONFIGRET code)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().enableResult = code;
}

// When on, the friendly name of a plugged camera is absent, so callers can be tested on falling
// back to another text.
void setNoFriendlyName(bool on)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().noFriendlyName = on;
}

void setHubDepth(int levels)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hubDepth = levels < 0 ? 0 : levels;
}

// Restores the simulation defaults. Handles and the sysfs root are kept, so a handle obtained
// earlier still refers to the same id.
void reset()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Disabled cameras are plugged in again before the map is cleared, since it may hold the last
    // reference to their models.
    for (auto &[id, d] : s.disabled)
        Usb::Sim::plug(d.model);
    s.disabled.clear();
    s.driver = CameraDriver();
    s.disableResult = s.enableResult = CR_SUCCESS;
    s.noFriendlyName = false;
    s.hubDepth = 0;
    s.calls.clear();
}

// Returns a copy made under the lock, which later calls do not change.
std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

} // namespace Sim

namespace Sysfs {

// An empty path goes back to the real /sys. The setting has no effect while devices are simulated.
void setRoot(const std::string &root)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sysfsRoot = root.empty() ? std::string("/sys") : root;
}

} // namespace Sysfs

} // namespace Setup
