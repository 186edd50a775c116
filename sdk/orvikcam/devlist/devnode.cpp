/*
 * Finds the device-tree nodes behind a camera id and uses them to restart the device or to
 * describe its driver stack. Replug and DriverStack clean the id and pass it to LookupDevNodes,
 * which walks the present devices and compares the ids that readText fetches. They share one table
 * of CfgMgr32 entry points, filled under a mutex and unchanged afterwards. Replug also uses the
 * functions given to SetReplugSeam and depends on its order: disable, wait, enable, wait, reopen.
 */
#include "devnode.h"

#include "cameraid.h"
#include "orvikcamlog.h"
#include "st4port.h"
#include "winclock.h"
#include "winlibrary.h"
#include "wintext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvikcam {

namespace {

using namespace Setup;

struct CfgMgr32 {
    decltype(&CM_Get_Device_ID_List_SizeW) listSize = nullptr;
    decltype(&CM_Get_Device_ID_ListW) list = nullptr;
    decltype(&CM_Locate_DevNodeW) locate = nullptr;
    decltype(&CM_Get_DevNode_PropertyW) property = nullptr;
    decltype(&CM_Disable_DevNode) disable = nullptr;
    decltype(&CM_Enable_DevNode) enable = nullptr;
    decltype(&CM_Get_Parent) parent = nullptr;
    bool complete() const { return listSize && list && locate && property && disable && enable && parent; }
};

// Resolved by name on first use and kept; null when the library or an entry is missing.
const CfgMgr32 *cfgmgr32()
{
    static std::mutex mutex;
    static CfgMgr32 table;
    static bool loaded = false;
    std::lock_guard<std::mutex> lock(mutex);
    // A failed attempt leaves loaded false, so the next call tries again. After a success the
    // table is not written any more, and the returned pointer can be used without the mutex.
    if (!loaded) {
        registerCfgMgr32();
        if (Win::ModuleHandle m = Win::loadLibrary(u"CfgMgr32.dll")) {
            CfgMgr32 t;
            Win::getProcAddress(m, "CM_Get_Device_ID_List_SizeW", t.listSize);
            Win::getProcAddress(m, "CM_Get_Device_ID_ListW", t.list);
            Win::getProcAddress(m, "CM_Locate_DevNodeW", t.locate);
            Win::getProcAddress(m, "CM_Get_DevNode_PropertyW", t.property);
            Win::getProcAddress(m, "CM_Disable_DevNode", t.disable);
            Win::getProcAddress(m, "CM_Enable_DevNode", t.enable);
            Win::getProcAddress(m, "CM_Get_Parent", t.parent);
            if (t.complete()) {
                table = t;
                loaded = true;
            }
        }
    }
    return loaded ? &table : nullptr;
}

std::string narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// A text or text-list property (its first entry), cut to chars - 1
// characters and terminated whatever the device gave; empty when absent.
CONFIGRET readText(const CfgMgr32 &cm, DEVINST node, const DEVPROPKEY &key, std::size_t chars,
                   std::u16string &out)
{
    out.clear();
    std::vector<char16_t> buffer(chars, 0);
    DEVPROPTYPE type = 0;
    std::uint32_t size = std::uint32_t(chars * 2);
    CONFIGRET cr = cm.property(node, &key, &type, reinterpret_cast<std::uint8_t *>(buffer.data()), &size, 0);
    // The needed size is now known in bytes; one more attempt is made with it, up to 64 KiB. With
    // chars 256 and a size of 700, the buffer gets 351 units, the last one a spare zero, and the
    // result is still cut to 255 characters.
    if (cr == CR_BUFFER_SMALL && size > chars * 2 && size <= 65536) {
        buffer.assign(size / 2 + 1, 0);
        cr = cm.property(node, &key, &type, reinterpret_cast<std::uint8_t *>(buffer.data()), &size, 0);
    }
    if (cr != CR_SUCCESS)
        return cr;
    // Bounded by what was reported, what was allocated and chars - 1, so chars must be at least 1.
    // The scan below stops at the first NUL, which in a text list ends the first entry.
    const std::size_t n = std::min<std::size_t>({size / 2, buffer.size(), chars - 1});
    std::size_t end = 0;
    while (end < n && buffer[end])
        ++end;
    out.assign(buffer.data(), end);
    return CR_SUCCESS;
}

// sscanf compares the literal parts by case, hence one pattern per spelling. vid and pid count
// only when true is returned: a text that matches just the vendor part can leave vid set.
bool parseUsbInstance(const std::u16string &text, const char *lower, const char *upper, unsigned &vid,
                      unsigned &pid)
{
    const std::string s = narrow(text);
    vid = pid = 0;
    return std::sscanf(s.c_str(), upper, &vid, &pid) == 2 || std::sscanf(s.c_str(), lower, &vid, &pid) == 2;
}

struct Dates {
    int year, month, day;
};

bool dateOf(std::uint64_t fileTime, Dates &d)
{
    // A file time counts 100 ns steps from 1601-01-01, 864000000000 a day, and 134774 days lie
    // between that date and 1970-01-01. The upper bound below is 9999-12-31.
    const std::int64_t days = std::int64_t(fileTime / 864000000000ull) - 134774; // since 1970-01-01
    if (days < -719468 || days > 2932896)
        return false;
    // Civil from days.
    const std::int64_t z = days + 719468;
    // Years run from 1 March in eras of 400 years or 146097 days, so a leap day falls at the end
    // of a year. For file time 0, z is 584694: era 4, day 306 of it, year 0, month index 10, hence
    // 1601-01-01.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d.day = int(doy - (153 * mp + 2) / 5 + 1);
    d.month = int(mp < 10 ? mp + 3 : mp - 9);
    d.year = int(std::int64_t(yoe) + era * 400 + (d.month <= 2));
    return d.year >= 1601 && d.year <= 9999;
}

std::mutex g_seamMutex;
ReplugSeam g_seam;

// Works on a copy, so a SetReplugSeam during a running replug does not change it, and the
// functions are called without the mutex.
ReplugSeam currentSeam()
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    ReplugSeam s = g_seam;
    const ReplugSeam d = DefaultReplugSeam();
    if (!s.sleep)
        s.sleep = d.sleep;
    if (!s.open)
        s.open = d.open;
    if (!s.putOption)
        s.putOption = d.putOption;
    if (!s.close)
        s.close = d.close;
    return s;
}

bool isDevicePath(const std::u16string &id)
{
    return id.find(u"\\\\?\\usb#vid") != std::u16string::npos || id.find(u"\\\\?\\USB#VID") != std::u16string::npos;
}

} // namespace

HRESULT MapConfigRet(CONFIGRET code)
{
    switch (code) {
    case CR_SUCCESS:
        return S_OK;
    case CR_OUT_OF_MEMORY:
        return E_OUTOFMEMORY;
    case CR_INVALID_POINTER:
        return E_POINTER;
    case CR_NO_SUCH_DEVNODE:
    case CR_INVALID_DEVICE_ID:
    case CR_DEVICE_NOT_THERE:
        return E_INVALIDARG;
    case CR_NOT_DISABLEABLE:
    case CR_ACCESS_DENIED:
        return E_ACCESSDENIED;
    case CR_BUSY:
        return HRESULT(0x800700AA);
    default:
        return E_FAIL;
    }
}

HRESULT LookupDevNodes(const std::u16string &cleanId, std::vector<DEVINST> &nodes)
{
    nodes.clear();
    const CfgMgr32 *cm = cfgmgr32();
    if (!cm) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: InitCfgmgr32 failed", "GetDevInst");
        return E_NOTIMPL;
    }
    const std::string id = narrow(cleanId);
    std::uint16_t vid16 = 0, pid16 = 0;
    unsigned vid = 0, pid = 0, index = 0;
    // Text that ParseUsbIds does not accept must look like "3-1a2b", read as index 3 and product
    // id 0x1a2b. The index is required but plays no part in the comparison below.
    const bool path = ParseUsbIds(cleanId.c_str(), &vid16, &pid16);
    if (path) {
        vid = vid16;
        pid = pid16;
    } else if (std::sscanf(id.c_str(), "%u-%4x", &index, &pid) != 2) {
        return E_INVALIDARG;
    }
    std::uint32_t length = 0;
    CONFIGRET cr = cm->listSize(&length, nullptr, CM_GETIDLIST_FILTER_PRESENT);
    if (cr != CR_SUCCESS)
        return MapConfigRet(cr);
    if (length == 0 || length > (1u << 24))
        return E_FAIL;
    // One unit more than reported, zeroed again after the call, ends the last string whatever came
    // back. A device added between the two calls can make the list outgrow the buffer; that error
    // falls to E_FAIL in MapConfigRet.
    std::vector<char16_t> list(length + 1, 0);
    cr = cm->list(nullptr, list.data(), length, CM_GETIDLIST_FILTER_PRESENT);
    if (cr != CR_SUCCESS)
        return MapConfigRet(cr);
    list[length] = 0;
    for (std::size_t at = 0; at < length && list[at]; at += std::char_traits<char16_t>::length(&list[at]) + 1) {
        DEVINST node = 0;
        if (cm->locate(&node, &list[at], CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
            continue; // vanished
        if (path) {
            std::u16string instance;
            if (readText(*cm, node, DEVPKEY_Device_InstanceId, 256, instance) != CR_SUCCESS)
                continue;
            unsigned v = 0, p = 0;
            if ((instance.rfind(u"USB\\VID_", 0) == 0 || instance.rfind(u"usb\\vid_", 0) == 0) &&
                parseUsbInstance(instance, "usb\\vid_%4x&pid_%4x", "USB\\VID_%4x&PID_%4x", v, p) && v == vid &&
                p == pid) {
                // For a path the first match ends the walk; the index branch goes on and can
                // therefore give several nodes.
                nodes.push_back(node);
                break;
            }
        } else {
            std::u16string hardware;
            if (readText(*cm, node, DEVPKEY_Device_HardwareIds, 256, hardware) != CR_SUCCESS)
                continue;
            unsigned v = 0, p = 0;
            if (parseUsbInstance(hardware, "usb\\vid_%4x&pid_%4x", "USB\\VID_%4x&PID_%4x", v, p) && v == 0x0547 &&
                p == pid)
                nodes.push_back(node);
        }
    }
    return nodes.empty() ? E_INVALIDARG : S_OK;
}

ReplugSeam DefaultReplugSeam()
{
    ReplugSeam s;
    s.sleep = [](std::int64_t ms) { Win::Clock::sleepMs(ms); };
    s.open = [](const char16_t *) -> void * { return nullptr; };
    s.putOption = [](void *, unsigned, int) { return E_NOTIMPL; };
    s.close = [](void *) {};
    return s;
}

void SetReplugSeam(const ReplugSeam &seam)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_seam = seam;
}

// S_OK means that the node was disabled and enabled again. Whether the camera could be reopened
// and reset shows up only in the log.
HRESULT Replug(const char16_t *id)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s", "Videvor_Ezezuz", id ? Win::toUtf8(id).c_str() : "(null)");
    if (!id || !*id)
        return E_INVALIDARG;
    const std::u16string clean = cleanCameraId(id);
    if (clean.empty())
        return E_INVALIDARG;
    std::vector<DEVINST> nodes;
    const HRESULT found = LookupDevNodes(clean, nodes);
    if (found < 0)
        return found;
    if (nodes.size() != 1)
        return E_INVALIDARG; // an index id of several cameras
    // Not null here: LookupDevNodes has just succeeded with the same table, and a loaded table is
    // kept.
    const CfgMgr32 *cm = cfgmgr32();
    const ReplugSeam seam = currentSeam();
    const bool path = isDevicePath(clean);
    if (!path)
        seam.sleep(200);
    const CONFIGRET disabled = cm->disable(nodes[0], CM_DISABLE_UI_NOT_OK);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: disable = %u", "replug", unsigned(disabled));
    if (disabled != CR_SUCCESS)
        return MapConfigRet(disabled);
    seam.sleep(1200);
    const CONFIGRET enabled = cm->enable(nodes[0], 0);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: enable = %u", "replug", unsigned(enabled));
    if (enabled != CR_SUCCESS)
        return MapConfigRet(enabled);
    // Gives the device time to come back before it is reopened. The waits add up to 1200 + 1800 =
    // 3000 ms for a device path and 200 + 1200 + 2000 = 3400 ms for an index id.
    seam.sleep(path ? 1800 : 2000);
    const std::u16string reopen = clean + u";updatefw";
    if (void *camera = seam.open(reopen.c_str())) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: device reset", "replug");
        const HRESULT hr = seam.putOption(camera, 34, 1);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: device reset, hr = 0x%08x", "replug", unsigned(hr));
        seam.close(camera);
    }
    return S_OK;
}

// Name "Cam", provider "P", version "1.2", date 2020-03-05, maker "(Std)" and hardware id "H" give
// "Cam[P;1.2;20200305;Std;H]". With manufacturer, provider and version all empty the result is
// "Cam[;H]"; a date alone is not shown.
std::u16string StackText(const StackNode &n)
{
    std::u16string t = n.name + u"[";
    if (!n.manufacturer.empty() || !n.provider.empty() || !n.version.empty()) {
        t += n.provider + u";" + n.version;
        if (n.year > 0) {
            char date[16];
            std::snprintf(date, sizeof date, "%04hd%02hd%02hd", short(n.year), short(n.month), short(n.day));
            t += u";" + Win::toUtf16(date);
        }
        std::u16string maker = n.manufacturer;
        if (maker.size() >= 2 && maker.front() == u'(' && maker.back() == u')')
            maker = maker.substr(1, maker.size() - 2);
        t += u";" + maker;
    }
    t += u";" + n.hardwareId + u"]";
    return t;
}

bool DriverStack(const char16_t *id, std::vector<std::u16string> &texts)
{
    texts.clear();
    if (!id || !*id)
        return false;
    std::vector<DEVINST> nodes;
    if (LookupDevNodes(cleanCameraId(id), nodes) < 0 || nodes.empty())
        return false;
    const CfgMgr32 *cm = cfgmgr32();
    DEVINST node = nodes[0];
    // Climbs from the camera towards the root. A node is read only after its parent was found, so
    // the topmost node gets no text, and a failure part way up ends the climb but keeps the texts
    // gathered so far.
    while (texts.size() < kStackLevels) {
        DEVINST parent = 0;
        if (cm->parent(&parent, node, 0) != CR_SUCCESS)
            break;
        StackNode n;
        if (readText(*cm, node, DEVPKEY_Device_HardwareIds, 256, n.hardwareId) != CR_SUCCESS)
            break;
        CONFIGRET cr = readText(*cm, node, DEVPKEY_Device_FriendlyName, 256, n.name);
        if (cr == CR_NO_SUCH_VALUE)
            cr = readText(*cm, node, DEVPKEY_Device_DeviceDesc, 256, n.name);
        if (cr != CR_SUCCESS)
            break;
        readText(*cm, node, DEVPKEY_Device_Manufacturer, 256, n.manufacturer);
        readText(*cm, node, DEVPKEY_Device_DriverProvider, 256, n.provider);
        readText(*cm, node, DEVPKEY_Device_DriverVersion, 128, n.version);
        DEVPROPTYPE type = 0;
        std::uint64_t fileTime = 0;
        std::uint32_t size = sizeof fileTime;
        Dates d{};
        // A date counts only when exactly eight bytes came back and it lies in dateOf's range;
        // otherwise year stays 0 and StackText leaves it out.
        if (cm->property(node, &DEVPKEY_Device_DriverDate, &type, reinterpret_cast<std::uint8_t *>(&fileTime),
                         &size, 0) == CR_SUCCESS &&
            size == sizeof fileTime && dateOf(fileTime, d)) {
            n.year = d.year;
            n.month = d.month;
            n.day = d.day;
        }
        std::u16string text = StackText(n);
        if (text.size() > kStackTextChars - 1)
            text.resize(kStackTextChars - 1);
        texts.push_back(text);
        if (n.hardwareId.rfind(u"ACPI", 0) == 0)
            break;
        node = parent;
    }
    return !texts.empty();
}

} // namespace orvikcam
