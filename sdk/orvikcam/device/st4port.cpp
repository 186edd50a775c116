/*
 * Opens and drives a single guide port for the whole process: the first ST4 camera that opens, or
 * failing that the HID adapter. St4Connect fills or empties the shared Port, and the two guide
 * calls then go to whichever half is set, answering 0 when neither is. Each of the three holds the
 * port's mutex for its whole length, so a disconnect cannot pull the device from under a running
 * guide call. SetSt4CameraList has to run before a connect can find cameras; without a list just
 * the adapter is tried.
 */
#include "st4port.h"

#include "hid.h"
#include "setupapi.h"
#include "usb_device.h"
#include "winlibrary.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace orvikcam {

namespace {

constexpr std::uint16_t kAdapterVendor = 0x10C4, kAdapterProduct = 0x82CD;
constexpr int kListSize = 128;
constexpr std::uint32_t kDetailBytes = 1032;

// The device is handed the address of resolution, so resolution must stay declared first: members
// are destroyed in reverse order, and the device goes before the byte it points to.
struct St4CameraPort {
    std::uint8_t resolution = 0; // owned for the device's life
    std::unique_ptr<CUsbBare> device;
};

// Nothing here closes file on destruction; St4Connect must close it before it drops the object.
struct St4HidPort {
    Hid::HidD_SetOutputReport_t setOutput = nullptr;
    Hid::HidD_GetInputReport_t getInput = nullptr;
    std::u16string path;
    Hid::HANDLE file = Hid::INVALID_HANDLE_VALUE;
};

// camera and hid are not both set, because St4Connect tries the adapter just when no camera
// opened.
struct Port {
    std::mutex mutex;
    std::unique_ptr<St4CameraPort> camera;
    std::unique_ptr<St4HidPort> hid;
};

// Never destroyed: the port is not closed automatically, not even at exit,
// when the connection list it would release may already be gone.
Port &port()
{
    static Port *p = new Port;
    return *p;
}

std::atomic<St4CameraList> g_list {nullptr};

// Up to four hex digits; at least one.
const char16_t *hex4(const char16_t *p, std::uint16_t *out)
{
    std::uint32_t v = 0;
    int n = 0;
    for (; n < 4 && p[n]; ++n) {
        const char16_t c = p[n];
        const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (d < 0)
            break;
        // For "10C4&" v runs 1, 16, 268, 4292 (0x10C4), and the returned pointer is at the '&'.
        v = v * 16 + std::uint32_t(d);
    }
    if (!n)
        return nullptr;
    *out = std::uint16_t(v);
    return p + n;
}

bool parseWith(const char16_t *path, const std::u16string &prefix, const std::u16string &middle,
               std::uint16_t *vendor, std::uint16_t *product)
{
    const std::u16string s(path);
    if (s.compare(0, prefix.size(), prefix) != 0)
        return false;
    // path + prefix.size() stays inside the string because the compare above has matched the whole
    // prefix.
    const char16_t *p = hex4(path + prefix.size(), vendor);
    if (!p || std::u16string(p).compare(0, middle.size(), middle) != 0)
        return false;
    return hex4(p + middle.size(), product) != nullptr;
}

bool connectCamera(Port &p)
{
    const St4CameraList list = g_list.load();
    if (!list)
        return false;
    auto entries = std::make_unique<DeviceEntry[]>(kListSize);
    int n = list(entries.get(), kListSize);
    n = n < 0 ? 0 : n > kListSize ? kListSize : n;
    for (int i = 0; i < n; ++i) {
        const DeviceEntry &e = entries[i];
        if (!e.model || !(e.model->flags & MF_ST4))
            continue;
        char16_t id[65] = {};
        std::copy(e.id, e.id + 64, id);
        auto cam = std::make_unique<St4CameraPort>();
        // With no model record NewHandle treats this object as a temporary user, so it can join a
        // connection that a camera object in this process already holds.
        cam->device = std::make_unique<CUsbBare>(id, nullptr, 0, 0, 4, 0, &cam->resolution);
        if (cam->device->NewHandle() >= 0) {
            p.camera = std::move(cam);
            return true;
        }
    }
    return false;
}

int connectHidGuide(Port &p)
{
    const GUID guid = Usb::kOrvikcamClassGuid;
    Setup::HDEVINFO set =
        Setup::SetupDiGetClassDevsW(&guid, nullptr, nullptr, Setup::DIGCF_PRESENT | Setup::DIGCF_DEVICEINTERFACE);
    if (set == Setup::INVALID_HANDLE_VALUE)
        return 0;
    alignas(8) std::uint8_t buffer[kDetailBytes];
    for (std::uint32_t index = 0;; ++index) {
        Setup::SP_DEVICE_INTERFACE_DATA data {};
        data.cbSize = sizeof data;
        if (!Setup::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data))
            break;
        auto *detail = reinterpret_cast<Setup::SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer);
        detail->cbSize = 8;
        if (!Setup::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, kDetailBytes, nullptr, nullptr))
            continue;
        std::uint16_t vendor = 0, product = 0;
        if (!ParseUsbIds(detail->DevicePath, &vendor, &product) || vendor != kAdapterVendor ||
            product != kAdapterProduct)
            continue;
        auto hid = std::make_unique<St4HidPort>();
        hid->path = detail->DevicePath;
        hid->file = Hid::CreateFileW(hid->path.c_str());
        if (hid->file != Hid::INVALID_HANDLE_VALUE) {
            // Stays loaded for the process; a module without both entries keeps no port.
            if (Win::ModuleHandle m = Win::loadLibrary(u"hid.dll")) {
                Win::getProcAddress(m, "HidD_SetOutputReport", hid->setOutput);
                Win::getProcAddress(m, "HidD_GetInputReport", hid->getInput);
            }
        }
        if (hid->setOutput && hid->getInput) {
            p.hid = std::move(hid);
        } else if (hid->file != Hid::INVALID_HANDLE_VALUE) {
            Hid::CloseHandle(hid->file);
        }
        // The first interface with the adapter's ids ends the search, whether or not it could be
        // opened.
        break;
    }
    Setup::SetupDiDestroyDeviceInfoList(set);
    return p.hid ? 1 : 0;
}

} // namespace

bool ParseUsbIds(const char16_t *path, std::uint16_t *vendor, std::uint16_t *product)
{
    if (!path || !vendor || !product)
        return false;
    *vendor = *product = 0;
    const bool read = parseWith(path, u"\\\\?\\usb#vid_", u"&pid_", vendor, product) ||
                      parseWith(path, u"\\\\?\\USB#VID_", u"&PID_", vendor, product);
    // On false *vendor may already hold a parsed value, so use the ids just on true.
    return read && *vendor && *product;
}

void SetSt4CameraList(St4CameraList list)
{
    g_list = list;
}

int St4Connect(int connect)
{
    Port &p = port();
    std::lock_guard<std::mutex> l(p.mutex);
    if (!connect) {
        if (p.camera) {
            // Releasing the handle first means the destructor's CloseUSB finds nothing open and
            // sends no stop requests to a camera that another object may be using.
            p.camera->device->DelHandle();
            p.camera.reset();
        }
        if (p.hid) {
            if (p.hid->file != Hid::INVALID_HANDLE_VALUE)
                Hid::CloseHandle(p.hid->file);
            p.hid.reset();
        }
        return 1;
    }
    if (p.camera || p.hid)
        return 1;
    if (connectCamera(p))
        return 1;
    return connectHidGuide(p);
}

int St4PlusGuide(unsigned direction, unsigned duration)
{
    Port &p = port();
    std::lock_guard<std::mutex> l(p.mutex);
    if (p.camera)
        return p.camera->device->ST4PlusGuide(direction, duration);
    if (p.hid) {
        const unsigned ms = duration > 0xFFFF ? 0xFFFF : duration;
        // The duration goes low byte first: 1000 ms is 0x03E8, sent as 0xE8, 0x03, and 70000 has
        // been cut to 65535 above. Direction 2 gives 0x84.
        std::uint8_t report[4] = {0x03, std::uint8_t(direction + 0x82), std::uint8_t(ms), std::uint8_t(ms >> 8)};
        return p.hid->setOutput(p.hid->file, report, 4);
    }
    return 0;
}

int St4PlusGuideState()
{
    Port &p = port();
    std::lock_guard<std::mutex> l(p.mutex);
    if (p.camera)
        return p.camera->device->ST4PlusGuideState();
    if (p.hid) {
        std::uint8_t report[2] = {0x05, 0x00};
        // Answering 1 needs both a successful read and a non-zero second byte; a failed read
        // counts as not guiding.
        return p.hid->getInput(p.hid->file, report, 2) && report[1] ? 1 : 0;
    }
    return 0;
}

} // namespace orvikcam
