/*
 * Offers Windows-style file, I/O control and WinUSB calls on top of the library's own USB links. A
 * path is parsed into a Target, matched against the devices present and opened as a File, which a
 * process-wide table keeps under its handle. Both the kernel-driver calls and the WinUSB entries
 * look up that File and go through the same control, submit and overlappedResult helpers, so they
 * share error codes and the lost flag. Reads started by submit are asynchronous: it returns at
 * once, and the outcome is collected through the OVERLAPPED. Failures return false or an invalid
 * value, mostly with the reason in the last error.
 */
#include "vyracam.h"

#include "link.h"
#include "manualresetevent.h"
#include "winapi.h"
#include "winlibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace Usb {
namespace Vyra {

namespace {

// Bit 0x80 marks an IN endpoint. ReadFile names no pipe, so its reads go here.
constexpr uint8_t kGrabEndpoint = 0x81;

// Shared by the table and by calls in progress, so a call that has looked it up can finish after
// CloseHandle.
struct File
{
    std::shared_ptr<Impl::Link> link;
    std::string key; // product id and serial: one device
    // Set by whichever thread sees the device vanish, hence atomic. It stays set for this File;
    // opening again makes a new one.
    std::atomic<bool> lost{false};
    uint32_t interfaceSelected = 0;
    // Entry 0 is the control pipe, whose timeout control() uses.
    std::map<uint8_t, uint32_t> timeouts; // pipe policy PIPE_TRANSFER_TIMEOUT
};

// State shared by all handles. The mutex guards every field and is not recursive, so helpers that
// lock it must not be called while it is held.
struct Files
{
    std::mutex mutex;
    // Handles are counted up from 0x100 and not reused after closing.
    HANDLE next = 0x100;
    std::map<HANDLE, std::shared_ptr<File>> open;
    // Keys of the open devices, which make an open exclusive.
    std::set<std::string> held;
    bool capitals = false;
    std::map<std::string, Driver> drivers; // keyOf(pid, serial)
};

Files &files()
{
    // Created on first use, so it works during static initialization, and not destroyed at exit,
    // so late calls still find it.
    static Files *f = new Files;
    return *f;
}

std::shared_ptr<File> fileOf(HANDLE h)
{
    // Returns a shared reference, so the lock need not be held during I/O.
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.open.find(h);
    return it == f.open.end() ? nullptr : it->second;
}

// Returns false so that callers can set the error and leave in one statement.
bool fail(uint32_t error)
{
    Win::SetLastError(error);
    return false;
}

std::string lowerAscii(const std::u16string &s)
{
    std::string out;
    // Each UTF-16 unit outside ASCII becomes one '?', so the length stays the same.
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(std::tolower(int(c))) : '?');
    return out;
}

std::string serialOf(Impl::Link &link)
{
    const DeviceDescriptor d = link.descriptor();
    // In USB, string index 0 means there is no string, so none is requested.
    return d.iSerialNumber ? toUtf8(link.stringDescriptor(d.iSerialNumber)) : std::string();
}

std::string keyOf(uint16_t pid, const std::string &serial)
{
    char buf[16];
    // Product 0x12AB with serial "S1" gives "12ab/S1". The serial keeps its case.
    std::snprintf(buf, sizeof buf, "%04x/", pid);
    return buf + serial;
}

Driver driverOf(uint16_t pid, const std::string &serial)
{
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    const auto it = f.drivers.find(keyOf(pid, serial));
    // A device without an entry counts as having both drivers.
    return it == f.drivers.end() ? Driver::Both : it->second;
}

bool onKernelDriver(Impl::Link &link)
{
    // Both passes as well; just a device set to WinUsb alone is excluded.
    return driverOf(link.descriptor().idProduct, serialOf(link)) != Driver::WinUsb;
}

// The device a path names: kernel-driver "\\.\vyracam-<n>-<pid>" or
// interface "\\?\usb#vid_<vid>&pid_<pid>#<serial>[#{guid}]".
struct Target
{
    // True for a kernel-driver path, which identifies by index and pid; otherwise vid, pid and
    // serial do.
    bool kernel = false;
    unsigned index = 0;
    uint16_t vid = 0, pid = 0;
    std::string serial;
};

bool parse(const std::u16string &path, Target &t)
{
    const std::string p = lowerAscii(path);
    unsigned n = 0, pid = 0, vid = 0;
    int used = 0;
    // %n stores how much was read and isn't counted in the result. Comparing it with the length
    // refuses trailing text: for "\\.\vyracam-0-12345", %4x stops after 1234 and the 5 is left
    // over.
    if (std::sscanf(p.c_str(), "\\\\.\\vyracam-%u-%4x%n", &n, &pid, &used) == 2 && size_t(used) == p.size()) {
        t.kernel = true;
        t.index = n;
        t.pid = uint16_t(pid);
        return true;
    }
    if (std::sscanf(p.c_str(), "\\\\?\\usb#vid_%4x&pid_%4x#%n", &vid, &pid, &used) == 2 && used > 0) {
        std::string rest = p.substr(size_t(used));
        // The serial ends at the next '#'. Without one, find gives npos and the rest of the path
        // is taken. An empty serial is refused.
        const size_t hash = rest.find('#');
        t.serial = rest.substr(0, hash);
        t.vid = uint16_t(vid);
        t.pid = uint16_t(pid);
        return !t.serial.empty();
    }
    return false;
}

// Opens the device of t; error set on failure.
std::shared_ptr<Impl::Link> find(const Target &t, std::string &key)
{
    Impl::Backend &b = Impl::backend();
    const int count = b.count(kOrvikcamClassGuid);
    unsigned seen = 0;
    bool unopenable = false;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Impl::Link> link = b.open(kOrvikcamClassGuid, i);
        if (!link) {
            // Remembered so that a failed search reports access denied when a device was present
            // but couldn't be opened.
            unopenable = true;
            continue;
        }
        const DeviceDescriptor d = link->descriptor();
        if (d.idProduct != t.pid)
            continue;
        const std::string serial = serialOf(*link);
        if (t.kernel && !onKernelDriver(*link))
            continue;
        // For kernel paths, index counts the devices that passed the tests above, so index 1 is
        // the second of them. For interface paths the serial is lowered before comparing, because
        // parse() lowered the whole path.
        if (t.kernel ? seen++ != t.index : (d.idVendor != t.vid || lowerAscii(std::u16string(serial.begin(), serial.end())) != t.serial))
            continue;
        key = keyOf(d.idProduct, serial);
        return std::shared_ptr<Impl::Link>(std::move(link));
    }
    Win::SetLastError(unopenable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// Turns a transfer status into a return value and last error. A vanished device also sets lost,
// which kIoctlDeviceLost reports later.
bool finish(const std::shared_ptr<File> &f, const TransferStatus &status)
{
    if (status.ok())
        return true;
    const uint32_t e = errorOf(status);
    if (status.usbd == kUsbdDeviceGone)
        f->lost = true;
    return fail(e);
}

bool control(const std::shared_ptr<File> &f, const ControlSetup &setup, uint8_t *data, uint32_t length,
             uint32_t *returned)
{
    size_t len = length;
    // len goes in as the buffer size and comes back as the count, which is passed on even when the
    // transfer fails. count(0) is tested first because operator[] would insert a timeout of 0.
    const TransferStatus s = f->link->control(setup, data, len, f->timeouts.count(0) ? f->timeouts[0] : 5000);
    if (returned)
        *returned = uint32_t(len);
    return finish(f, s);
}

struct Read
{
    std::shared_ptr<Impl::Pending> pending;
    std::shared_ptr<void> owner;
};

// Returns false even when the read has started. As on Windows, the caller must tell
// ERROR_IO_PENDING from a real failure.
bool submit(const std::shared_ptr<File> &f, uint8_t ep, void *buffer, uint32_t length, OVERLAPPED *ov)
{
    if (!ov || !ov->hEvent)
        return fail(87);
    // Reset before submitting; otherwise a read that completes at once could have its signal wiped
    // out.
    ov->hEvent->reset();
    auto read = std::make_shared<Read>();
    // Without a timeout, the read waits until data, an error or an abort ends it.
    read->pending = f->link->submit(ep, static_cast<uint8_t *>(buffer), length, Impl::kNoTimeout);
    ov->internal = read;
    Win::ManualResetEvent *event = ov->hEvent;
    // The read keeps itself (and its buffer's owner) until it completes.
    auto self = std::make_shared<std::shared_ptr<Read>>(read);
    // Resetting self lets go of the read even if the callback object lives on. The event is a
    // plain pointer and must stay valid until completion.
    read->pending->whenDone([event, self]() mutable {
        event->set();
        self->reset();
    });
    return fail(ERROR_IO_PENDING);
}

bool overlappedResult(const std::shared_ptr<File> &f, OVERLAPPED *ov, uint32_t *transferred, bool wait)
{
    if (!ov || !ov->internal)
        return fail(87);
    // A reference of its own keeps the read alive during the wait, even if the OVERLAPPED is used
    // again meanwhile.
    auto read = std::static_pointer_cast<Read>(ov->internal);
    Impl::Pending &p = *read->pending;
    std::unique_lock<std::mutex> lock(p.mutex);
    if (!p.done) {
        if (!wait)
            return fail(996); // ERROR_IO_INCOMPLETE
        // The predicate covers spurious wakeups. Waiting releases the mutex, so the completing
        // thread can set done.
        p.cv.wait(lock, [&] { return p.done; });
    }
    if (transferred)
        *transferred = uint32_t(p.transferred);
    // Copied under the lock, which is released before finish() uses the status. The byte count is
    // reported for failed reads too.
    const TransferStatus s = p.status;
    lock.unlock();
    return finish(f, s);
}

void abortAll(const std::shared_ptr<File> &f)
{
    // Bit 0x80 selects the IN endpoints; OUT transfers are left to run.
    for (const EndpointInfo &e : f->link->endpoints(0))
        if (e.address & 0x80)
            f->link->abort(e.address);
}

// WinUSB entries: the interface handle is the File.
std::shared_ptr<File> fileOfInterface(WINUSB_INTERFACE_HANDLE h)
{
    Files &fs = files();
    std::lock_guard<std::mutex> lock(fs.mutex);
    // The handle is the File's address and is compared without being dereferenced, so a value not
    // in the table fails with error 6.
    for (const auto &e : fs.open)
        if (e.second.get() == h)
            return e.second;
    return nullptr;
}

bool wuInitialize(HANDLE file, WINUSB_INTERFACE_HANDLE *out)
{
    // The interface handle is a borrowed pointer that adds no reference, so it is valid as long as
    // the file handle stays open.
    auto f = fileOf(file);
    if (!f || !out)
        return fail(6); // ERROR_INVALID_HANDLE
    *out = f.get();
    return true;
}

bool wuFree(WINUSB_INTERFACE_HANDLE h)
{
    // Checks the handle but releases nothing, because the File belongs to the file handle.
    return fileOfInterface(h) ? true : fail(6);
}

bool wuOverlapped(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, uint32_t *n, bool wait)
{
    auto f = fileOfInterface(h);
    return f ? overlappedResult(f, ov, n, wait) : fail(6);
}

bool wuAbort(WINUSB_INTERFACE_HANDLE h, uint8_t pipe)
{
    auto f = fileOfInterface(h);
    if (!f)
        return fail(6);
    // Aborts just the named pipe, while CloseHandle stops every IN endpoint.
    f->link->abort(pipe);
    return true;
}

bool wuReset(WINUSB_INTERFACE_HANDLE h, uint8_t)
{
    return fileOfInterface(h) ? true : fail(6);
}

bool wuControl(WINUSB_INTERFACE_HANDLE h, WINUSB_SETUP_PACKET sp, uint8_t *buffer, uint32_t length,
               uint32_t *transferred, OVERLAPPED *)
{
    auto f = fileOfInterface(h);
    if (!f)
        return fail(6);
    ControlSetup s;
    s.requestType = sp.RequestType;
    s.request = sp.Request;
    s.value = sp.Value;
    s.index = sp.Index;
    // The smaller length wins, so the transfer can't run past the buffer: 64 bytes with a setup
    // length of 18 transfers 18.
    s.length = uint16_t(std::min<uint32_t>(length, sp.Length));
    return control(f, s, buffer, s.length, transferred);
}

bool wuRead(WINUSB_INTERFACE_HANDLE h, uint8_t pipe, uint8_t *buffer, uint32_t length, uint32_t *, OVERLAPPED *ov)
{
    auto f = fileOfInterface(h);
    return f ? submit(f, pipe, buffer, length, ov) : fail(6);
}

bool wuWrite(WINUSB_INTERFACE_HANDLE h, uint8_t pipe, const uint8_t *buffer, uint32_t length, uint32_t *n,
             OVERLAPPED *)
{
    auto f = fileOfInterface(h);
    if (!f)
        return fail(6);
    size_t len = length;
    // The link takes one non-const buffer type for both directions, hence the cast. The call
    // blocks until the write ends.
    const TransferStatus s = f->link->transfer(pipe, const_cast<uint8_t *>(buffer), len, 5000);
    if (n)
        *n = uint32_t(len);
    return finish(f, s);
}

bool wuPolicy(WINUSB_INTERFACE_HANDLE h, uint8_t pipe, uint32_t policy, uint32_t length, const void *value)
{
    auto f = fileOfInterface(h);
    if (!f)
        return fail(6);
    if (!value || length == 0)
        return fail(87);
    // Other policies are accepted without effect, so callers that set them carry on.
    if (policy == PIPE_TRANSFER_TIMEOUT && length == 4)
        std::memcpy(&f->timeouts[pipe], value, 4);
    return true;
}

void descriptorBytes(Impl::Link &link, uint8_t out[18])
{
    const DeviceDescriptor d = link.descriptor();
    // Rebuilds the standard 18-byte device descriptor, 16-bit fields low byte first: a bcdUSB of
    // 0x0310 becomes 10 03. Class, subclass and protocol are 0, with one configuration.
    const uint8_t b[18] = {18, 1, uint8_t(d.bcdUSB), uint8_t(d.bcdUSB >> 8), 0, 0, 0, d.bMaxPacketSize0,
                           uint8_t(d.idVendor), uint8_t(d.idVendor >> 8), uint8_t(d.idProduct),
                           uint8_t(d.idProduct >> 8), uint8_t(d.bcdDevice), uint8_t(d.bcdDevice >> 8),
                           d.iManufacturer, d.iProduct, d.iSerialNumber, 1};
    std::memcpy(out, b, 18);
}

bool wuDescriptor(WINUSB_INTERFACE_HANDLE h, uint8_t type, uint8_t index, uint16_t, uint8_t *buffer, uint32_t length,
                  uint32_t *n)
{
    auto f = fileOfInterface(h);
    if (!f)
        return fail(6);
    // Type 1 is the device descriptor; no other type is served.
    if (type != 1 || index != 0 || !buffer)
        return fail(87);
    uint8_t d[18];
    descriptorBytes(*f->link, d);
    // A short buffer gets the start of the descriptor: 8 bytes asked for, 8 copied and reported.
    const uint32_t k = std::min<uint32_t>(length, 18);
    std::memcpy(buffer, d, k);
    if (n)
        *n = k;
    return true;
}

// Naming the function type at the call makes the compiler check the signature before the cast
// erases it.
template <typename F>
Win::ProcAddress entry(F f)
{
    return reinterpret_cast<Win::ProcAddress>(f);
}

struct AtLoad
{
    // Runs during static initialization, so the WinUSB entries are registered without an explicit
    // call.
    AtLoad() { registerWinUsb(); }
} atLoad;

} // namespace

uint32_t errorOf(const TransferStatus &s)
{
    if (s.ok())
        return 0;
    // Either field can show the cause, so both are tested. Whatever matches no case becomes
    // ERROR_GEN_FAILURE.
    if (s.nt == kNtTimeout || s.usbd == kUsbdTimeout)
        return ERROR_SEM_TIMEOUT;
    if (s.nt == kNtAccessViolation)
        return ERROR_NOACCESS;
    if (s.nt == kNtCancelled || s.usbd == kUsbdCanceled)
        return ERROR_OPERATION_ABORTED;
    return ERROR_GEN_FAILURE;
}

HANDLE CreateFileW(const char16_t *path)
{
    Target t;
    if (!path || !parse(path, t)) {
        fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string key;
    // Must run before the table is locked, since find() reaches driverOf(), which takes the same
    // mutex.
    auto link = find(t, key);
    if (!link)
        return INVALID_HANDLE_VALUE;
    Files &fs = files();
    std::lock_guard<std::mutex> lock(fs.mutex);
    // A device can be open once at a time. On refusal the link just opened is dropped with its
    // pointer.
    if (fs.held.count(key)) {
        fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto f = std::make_shared<File>();
    f->link = std::move(link);
    f->key = key;
    fs.held.insert(key);
    const HANDLE h = fs.next++;
    fs.open[h] = f;
    Win::SetLastError(0);
    return h;
}

bool CloseHandle(HANDLE file)
{
    std::shared_ptr<File> f;
    {
        Files &fs = files();
        std::lock_guard<std::mutex> lock(fs.mutex);
        auto it = fs.open.find(file);
        if (it == fs.open.end())
            return fail(6);
        f = it->second;
        // Handle and key go together under the lock, so the device can be opened again as soon as
        // the table entry is gone.
        fs.held.erase(f->key);
        fs.open.erase(it);
    }
    // Ends reads still in flight. Done after the lock is released, so other handles aren't held
    // up.
    abortAll(f);
    return true;
}

// Parameters come through in, while out carries the data in both directions, also for pipe writes.
bool DeviceIoControl(HANDLE file, uint32_t code, const void *in, uint32_t inLength, void *out, uint32_t outLength,
                     uint32_t *returned)
{
    auto f = fileOf(file);
    if (!f)
        return fail(6);
    if (returned)
        *returned = 0;
    const uint8_t *i = static_cast<const uint8_t *>(in);
    // Copies the leading 32-bit argument with memcpy, because the buffer may not be aligned. False
    // if fewer than 4 bytes came.
    auto u32 = [&](uint32_t &v) {
        if (!i || inLength < 4)
            return false;
        std::memcpy(&v, i, 4);
        return true;
    };
    uint32_t v = 0;
    switch (code) {
    case kIoctlVendorRequest: {
        if (!i || inLength < 10)
            return fail(87);
        ControlSetup s;
        // 0x40 is a vendor request to the device and 0x80 the IN direction, so a nonzero first
        // byte gives 0xC0. Request is at byte 4, value at 6 and index at 8, both low byte first.
        s.requestType = uint8_t((i[0] ? 0x80 : 0x00) | 0x40);
        s.request = i[4];
        s.value = uint16_t(i[6] | (i[7] << 8));
        s.index = uint16_t(i[8] | (i[9] << 8));
        s.length = uint16_t(outLength);
        return control(f, s, static_cast<uint8_t *>(out), outLength, returned);
    }
    case kIoctlReadPipe: {
        if (!u32(v))
            return fail(87);
        size_t len = outLength;
        // Read pipes are counted from 0: 0 becomes endpoint 0x81 and 1 becomes 0x82. The call
        // blocks without a timeout until data, an error or an abort ends it.
        const TransferStatus s = f->link->transfer(uint8_t((v + 1) | 0x80), static_cast<uint8_t *>(out), len,
                                                   Impl::kNoTimeout);
        if (returned)
            *returned = uint32_t(len);
        return finish(f, s);
    }
    case kIoctlWritePipe: {
        if (!u32(v))
            return fail(87);
        size_t len = outLength;
        // Here the number is the endpoint itself with the IN bit cleared, without the +1 used for
        // reads.
        const TransferStatus s = f->link->transfer(uint8_t(v & 0x7F), static_cast<uint8_t *>(out), len, 5000);
        if (returned)
            *returned = uint32_t(len);
        return finish(f, s);
    }
    case kIoctlAbortPipe:
        // Stops every IN endpoint, whichever pipe the caller names.
        abortAll(f);
        return true;
    case kIoctlResetPipe:
        return true;
    case kIoctlResetPort:
        return f->link->reset() ? true : fail(ERROR_GEN_FAILURE);
    case kIoctlDeviceLost:
        if (!out || outLength < 1)
            return fail(87);
        *static_cast<uint8_t *>(out) = f->lost ? 1 : 0;
        if (returned)
            *returned = 1;
        return true;
    case kIoctlGetDescriptor:
        // The whole descriptor or nothing: unlike wuDescriptor, a buffer under 18 bytes is
        // refused.
        if (!out || outLength < 18)
            return fail(ERROR_MORE_DATA);
        descriptorBytes(*f->link, static_cast<uint8_t *>(out));
        if (returned)
            *returned = 18;
        return true;
    case kIoctlQueryInterface:
        if (!out || outLength < 4)
            return fail(87);
        std::memcpy(out, &f->interfaceSelected, 4);
        if (returned)
            *returned = 4;
        return true;
    case kIoctlSetInterface:
        // Checks that two bytes came; the alternate setting is not changed.
        return i && inLength >= 2 ? true : fail(87);
    case kIoctlInterfaceSelected:
        if (!u32(v))
            return fail(87);
        // Merely remembered, for kIoctlQueryInterface to return.
        f->interfaceSelected = v;
        return true;
    default:
        return fail(1); // ERROR_INVALID_FUNCTION
    }
}

// The byte count comes through GetOverlappedResult, as the read is still pending on return.
bool ReadFile(HANDLE file, void *buffer, uint32_t length, uint32_t *, OVERLAPPED *overlapped)
{
    auto f = fileOf(file);
    return f ? submit(f, kGrabEndpoint, buffer, length, overlapped) : fail(6);
}

bool GetOverlappedResult(HANDLE file, OVERLAPPED *overlapped, uint32_t *transferred, bool wait)
{
    auto f = fileOf(file);
    return f ? overlappedResult(f, overlapped, transferred, wait) : fail(6);
}

void releaseOnCompletion(OVERLAPPED *overlapped, std::shared_ptr<void> owner)
{
    // internal is set by submit(), so call this after starting the read. Without one, owner is
    // released on return.
    if (!overlapped || !overlapped->internal)
        return;
    auto read = std::static_pointer_cast<Read>(overlapped->internal);
    auto keep = std::make_shared<std::shared_ptr<void>>(std::move(owner));
    // Resetting through the shared pointer drops the owner at completion, however many copies of
    // the callback exist.
    read->pending->whenDone([keep] { keep->reset(); });
}

uint32_t QueryDosDeviceW(const char16_t *name, char16_t *target, uint32_t max)
{
    if (!name)
        return 0;
    Target t;
    const std::u16string full = u"\\\\.\\" + std::u16string(name);
    if (!parse(full, t) || !t.kernel)
        return 0;
    Impl::Backend &b = Impl::backend();
    const int count = b.count(kOrvikcamClassGuid);
    unsigned seen = 0;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        auto link = b.open(kOrvikcamClassGuid, i);
        // The order of the tests matters: seen rises just for kernel-driver devices with this
        // product id, which keeps the index in step with find().
        if (link && link->descriptor().idProduct == t.pid && onKernelDriver(*link) && seen++ == t.index)
            found = true;
    }
    if (!found)
        return 0;
    const std::u16string dev = u"\\Device\\" + std::u16string(name);
    // The result ends in two zeros. For "vyracam-0-1234" the device name has 22 characters, so max
    // must be at least 24, which is also the value returned. Both arms give 0; fail() is called to
    // set error 122.
    if (!target || max <= dev.size() + 1)
        return fail(122) ? 0 : 0;
    std::copy(dev.begin(), dev.end(), target);
    target[dev.size()] = 0;
    target[dev.size() + 1] = 0;
    return uint32_t(dev.size() + 2);
}

void registerWinUsb()
{
    Win::registerModule("WinUsb.dll", {
        {"WinUsb_Initialize", entry<WinUsb_Initialize_t>(wuInitialize)},
        {"WinUsb_Free", entry<WinUsb_Free_t>(wuFree)},
        {"WinUsb_GetOverlappedResult", entry<WinUsb_GetOverlappedResult_t>(wuOverlapped)},
        {"WinUsb_AbortPipe", entry<WinUsb_AbortPipe_t>(wuAbort)},
        {"WinUsb_ResetPipe", entry<WinUsb_ResetPipe_t>(wuReset)},
        {"WinUsb_ControlTransfer", entry<WinUsb_ControlTransfer_t>(wuControl)},
        {"WinUsb_ReadPipe", entry<WinUsb_ReadPipe_t>(wuRead)},
        {"WinUsb_WritePipe", entry<WinUsb_WritePipe_t>(wuWrite)},
        {"WinUsb_SetPipePolicy", entry<WinUsb_SetPipePolicy_t>(wuPolicy)},
        {"WinUsb_GetDescriptor", entry<WinUsb_GetDescriptor_t>(wuDescriptor)},
    });
}

std::vector<std::u16string> presentInterfaces(const Guid &classGuid)
{
    std::vector<std::u16string> out;
    Impl::Backend &b = Impl::backend();
    const int count = b.count(classGuid);
    bool caps;
    {
        std::lock_guard<std::mutex> lock(files().mutex);
        // Copied so that the lock is gone before the loop, where driverOf() takes it again.
        caps = files().capitals;
    }
    for (int i = 0; i < count; ++i) {
        auto link = b.open(classGuid, i);
        if (!link)
            continue;
        const DeviceDescriptor d = link->descriptor();
        // A device on the kernel driver alone has no interface path.
        if (driverOf(d.idProduct, serialOf(*link)) == Driver::Kernel)
            continue;
        char buf[160];
        // The layout parse() reads back: ids, serial, then the class GUID, whose Data4 is split
        // after two bytes as in the usual text form.
        std::snprintf(buf, sizeof buf, caps ? "\\\\?\\USB#VID_%04X&PID_%04X#%s#{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                                            : "\\\\?\\usb#vid_%04x&pid_%04x#%s#{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                      d.idVendor, d.idProduct, serialOf(*link).c_str(), classGuid.Data1, classGuid.Data2,
                      classGuid.Data3, classGuid.Data4[0], classGuid.Data4[1], classGuid.Data4[2], classGuid.Data4[3],
                      classGuid.Data4[4], classGuid.Data4[5], classGuid.Data4[6], classGuid.Data4[7]);
        out.emplace_back(buf, buf + std::strlen(buf));
    }
    return out;
}

// Affects the fixed text and hex digits, not the serial. parse() lowers the path, so both forms
// open.
void setCapitalPaths(bool on)
{
    std::lock_guard<std::mutex> lock(files().mutex);
    files().capitals = on;
}

void setDriver(uint16_t productId, const std::string &serial, Driver driver)
{
    std::lock_guard<std::mutex> lock(files().mutex);
    // Replaces an earlier choice. It counts from the next search or listing; open files carry on.
    files().drivers[keyOf(productId, serial)] = driver;
}

// Every device falls back to Driver::Both.
void clearDrivers()
{
    std::lock_guard<std::mutex> lock(files().mutex);
    files().drivers.clear();
}

} // namespace Vyra
} // namespace Usb
