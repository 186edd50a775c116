/*
 * Implements the backend on libusb. The backend lists the devices whose ids belong to a class and
 * wraps an opened handle in a LibusbLink. Submitted transfers are tracked by the link until their
 * callback completes the shared Pending and forgets them. A process-wide context supplies the
 * thread that handles events as long as a link exists. Results of both blocking and submitted
 * transfers are translated into NT and USBD status pairs.
 */
#include "link.h"

#include "devicenotifier.h"

#include <libusb.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace Usb {
namespace Impl {

namespace {

struct ClassIds
{
    Guid guid;
    uint16_t vendor;
    uint16_t product;
};

// Which devices the driver of each device-interface class binds.
const ClassIds kClasses[] = {
    {kCyUsb3ClassGuid, 0x04B4, 0x00F1},
    {kZrCameraClassGuid, 0x04B4, 0x00F3},
    {kOrvikcamClassGuid, 0x0547, 0}, // product 0: any
};

bool inClass(const Guid &guid, const libusb_device_descriptor &d)
{
    for (const ClassIds &c : kClasses)
        if (c.guid == guid && c.vendor == d.idVendor && (c.product == 0 || c.product == d.idProduct))
            return true;
    return false;
}

// Maps the return codes of libusb calls; codes not listed become a general transaction error.
TransferStatus statusOf(int code)
{
    switch (code) {
    case LIBUSB_SUCCESS:
        return {};
    case LIBUSB_ERROR_TIMEOUT:
        return {kNtTimeout, kUsbdTimeout};
    case LIBUSB_ERROR_PIPE:
        return {kNtUnsuccessful, kUsbdStall};
    case LIBUSB_ERROR_NO_DEVICE:
        return {kNtDeviceNotConnected, kUsbdDeviceGone};
    default:
        return {kNtUnsuccessful, kUsbdXactError};
    }
}

// Maps the final state of a submitted transfer, which libusb reports with a separate enum and
// which, unlike a return code, can be a cancellation.
TransferStatus transferStatusOf(libusb_transfer_status s)
{
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return {};
    case LIBUSB_TRANSFER_TIMED_OUT:
        return {kNtTimeout, kUsbdTimeout};
    case LIBUSB_TRANSFER_CANCELLED:
        return {kNtCancelled, kUsbdCanceled};
    case LIBUSB_TRANSFER_STALL:
        return {kNtUnsuccessful, kUsbdStall};
    case LIBUSB_TRANSFER_NO_DEVICE:
        return {kNtDeviceNotConnected, kUsbdDeviceGone};
    default:
        return {kNtUnsuccessful, kUsbdXactError};
    }
}

// One libusb context per process, with an event thread while handles are open.
class Context
{
public:
    ~Context()
    {
        // The event thread uses m_ctx, so it has to be joined before libusb_exit.
        stopEvents();
        if (m_ctx)
            libusb_exit(m_ctx);
    }
    libusb_context *get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Initialisation is tried once; after a failure every later call returns null, which
        // classDevices turns into an empty list.
        if (!m_tried) {
            m_tried = true;
            if (libusb_init(&m_ctx) != 0)
                m_ctx = nullptr;
        }
        return m_ctx;
    }
    void handleOpened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first open handle starts the thread; later ones just raise the count.
        if (m_open++ == 0 && m_ctx) {
            m_run = true;
            m_thread = std::thread([this] {
                while (m_run) {
                    // The 100 ms limit makes the loop look at m_run again even when no event
                    // arrives.
                    timeval tv{0, 100000};
                    libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
                }
            });
        }
    }
    // Called after libusb_close, which wakes the event thread.
    void handleClosed()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (--m_open == 0) {
            lock.unlock();
            stopEvents();
        }
    }

private:
    void stopEvents()
    {
        m_run = false;
        // The joinable check lets the destructor call this after the last handle has already ended
        // the thread, or when none was started.
        if (m_thread.joinable())
            m_thread.join();
    }
    std::mutex m_mutex;
    bool m_tried = false;
    libusb_context *m_ctx = nullptr;
    int m_open = 0;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

Context &context()
{
    static Context c;
    return c;
}

// The returned pointers are borrowed from *list, so the caller must finish with them before
// freeing the list. A negative count from libusb skips the loop and yields no devices.
std::vector<libusb_device *> classDevices(libusb_context *ctx, const Guid &guid, libusb_device ***list)
{
    std::vector<libusb_device *> out;
    *list = nullptr;
    if (!ctx)
        return out;
    const ssize_t n = libusb_get_device_list(ctx, list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor((*list)[i], &d) == 0 && inClass(guid, d))
            out.push_back((*list)[i]);
    }
    return out;
}

// One opened device, working on its interface 0. m_mutex guards m_inFlight, which is touched by
// callers and by the completion callback.
class LibusbLink : public Link
{
public:
    // Takes over the open handle. Failing to claim the interface does not stop construction;
    // m_claimed records it so that the destructor releases only what was claimed.
    LibusbLink(libusb_device_handle *handle) : m_handle(handle)
    {
        libusb_get_device_descriptor(libusb_get_device(handle), &m_desc);
        libusb_set_auto_detach_kernel_driver(handle, 1);
        m_claimed = libusb_claim_interface(handle, 0) == 0;
        context().handleOpened();
    }
    ~LibusbLink() override
    {
        std::set<libusb_transfer *> left;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            left = m_inFlight;
        }
        for (libusb_transfer *t : left)
            libusb_cancel_transfer(t);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Cancellation is asynchronous: the set empties as done calls forget for each
            // transfer. The wait lasts at most three seconds.
            m_cv.wait_for(lock, std::chrono::seconds(3), [&] { return m_inFlight.empty(); });
        }
        if (m_claimed)
            libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
        context().handleClosed();
    }

    DeviceDescriptor descriptor() override
    {
        DeviceDescriptor d;
        d.bcdUSB = m_desc.bcdUSB;
        d.idVendor = m_desc.idVendor;
        d.idProduct = m_desc.idProduct;
        d.bcdDevice = m_desc.bcdDevice;
        d.bMaxPacketSize0 = m_desc.bMaxPacketSize0;
        d.iManufacturer = m_desc.iManufacturer;
        d.iProduct = m_desc.iProduct;
        d.iSerialNumber = m_desc.iSerialNumber;
        return d;
    }
    bool hasUsb3Capability() override
    {
        libusb_bos_descriptor *bos = nullptr;
        if (libusb_get_bos_descriptor(m_handle, &bos) != 0)
            return false;
        bool found = false;
        for (uint8_t i = 0; i < bos->bNumDeviceCaps; ++i)
            found = found || bos->dev_capability[i]->bDevCapabilityType == LIBUSB_BT_SS_USB_DEVICE_CAPABILITY;
        libusb_free_bos_descriptor(bos);
        return found;
    }
    Speed speed() override
    {
        switch (libusb_get_device_speed(libusb_get_device(m_handle))) {
        case LIBUSB_SPEED_LOW: return Speed::Low;
        case LIBUSB_SPEED_FULL: return Speed::Full;
        case LIBUSB_SPEED_HIGH: return Speed::High;
        case LIBUSB_SPEED_SUPER:
        case LIBUSB_SPEED_SUPER_PLUS: return Speed::Super;
        default: return Speed::Unknown;
        }
    }
    uint8_t usbAddress() override { return libusb_get_device_address(libusb_get_device(m_handle)); }
    std::string name() override
    {
        libusb_device *dev = libusb_get_device(m_handle);
        return "usb:" + std::to_string(libusb_get_bus_number(dev)) + "-"
               + std::to_string(libusb_get_device_address(dev));
    }
    std::u16string stringDescriptor(uint8_t index) override
    {
        if (index == 0)
            return std::u16string();
        unsigned char buf[256];
        // 0x0409 asks for the US English string.
        const int n = libusb_get_string_descriptor(m_handle, index, 0x0409, buf, sizeof buf);
        std::u16string out;
        if (n < 2 || buf[1] != LIBUSB_DT_STRING)
            return out;
        // The first two bytes are length and type, and the text is UTF-16 little endian. A length
        // byte of 10 gives four characters from bytes 2 to 9; an odd last byte is dropped.
        const int end = std::min<int>(n, buf[0]);
        for (int i = 2; i + 1 < end; i += 2)
            out += char16_t(buf[i] | (buf[i + 1] << 8));
        return out;
    }
    int altSettingCount() override
    {
        libusb_config_descriptor *cfg = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(m_handle), &cfg) != 0)
            return 0;
        const int n = cfg->bNumInterfaces ? cfg->interface[0].num_altsetting : 0;
        libusb_free_config_descriptor(cfg);
        return n;
    }
    bool setAltSetting(int alt) override
    {
        return libusb_set_interface_alt_setting(m_handle, 0, alt) == 0;
    }
    std::vector<EndpointInfo> endpoints(int alt) override
    {
        std::vector<EndpointInfo> out;
        libusb_device *dev = libusb_get_device(m_handle);
        libusb_config_descriptor *cfg = nullptr;
        if (libusb_get_active_config_descriptor(dev, &cfg) != 0)
            return out;
        if (cfg->bNumInterfaces && alt < cfg->interface[0].num_altsetting) {
            const libusb_interface_descriptor &id = cfg->interface[0].altsetting[alt];
            for (uint8_t i = 0; i < id.bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor &ed = id.endpoint[i];
                EndpointInfo info;
                info.address = ed.bEndpointAddress;
                // The low two bits of bmAttributes are the USB transfer type and are cast
                // directly, so EndpointType must keep USB's numbering.
                info.type = EndpointType(ed.bmAttributes & 3);
                info.maxPacketSize = ed.wMaxPacketSize;
                libusb_ss_endpoint_companion_descriptor *comp = nullptr;
                // Endpoints without a SuperSpeed companion descriptor keep the default burst.
                if (libusb_get_ss_endpoint_companion_descriptor(context().get(), &ed, &comp) == 0) {
                    info.burst = comp->bMaxBurst;
                    libusb_free_ss_endpoint_companion_descriptor(comp);
                }
                out.push_back(info);
            }
        }
        libusb_free_config_descriptor(cfg);
        return out;
    }
    bool reset() override { return libusb_reset_device(m_handle) == 0; }
    // libusb has no port cycle; a reset re-enumerates where the device changed.
    bool cyclePort() override { return reset(); }

    TransferStatus transfer(uint8_t ep, uint8_t *data, size_t &len, uint32_t timeoutMs) override
    {
        int done = 0;
        const int rc = libusb_bulk_transfer(m_handle, ep, data, int(len), &done, timeoutMs);
        // A transfer that times out may have moved some data, so the count is passed on even with
        // an error status.
        len = size_t(done < 0 ? 0 : done);
        return statusOf(rc);
    }

    TransferStatus control(const ControlSetup &setup, uint8_t *data, size_t &len, uint32_t timeoutMs) override
    {
        const int rc = libusb_control_transfer(m_handle, setup.requestType, setup.request, setup.value,
                                               setup.index, data, uint16_t(len), timeoutMs);
        len = size_t(rc < 0 ? 0 : rc);
        // libusb returns either a byte count or a negative error here; any count, zero included,
        // is mapped to success.
        return statusOf(rc < 0 ? rc : 0);
    }

    // The Pending is shared between the caller and the Job, so it survives whichever lets go
    // first. Null means that the transfer was never started.
    std::shared_ptr<Pending> submit(uint8_t ep, uint8_t *data, size_t len, uint32_t timeoutMs) override
    {
        libusb_transfer *t = libusb_alloc_transfer(0);
        if (!t)
            return nullptr;
        auto pending = std::make_shared<Pending>();
        auto *job = new Job{this, pending};
        // libusb takes a timeout of 0 as unlimited, so kNoTimeout is translated to it.
        libusb_fill_bulk_transfer(t, m_handle, ep, data, int(len), &LibusbLink::done, job,
                                  timeoutMs == kNoTimeout ? 0 : timeoutMs);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Inserted before submission because the callback can run before
            // libusb_submit_transfer returns; a later insert would leave a finished transfer in
            // the set.
            m_inFlight.insert(t);
        }
        if (libusb_submit_transfer(t) != 0) {
            // No callback follows a refused submission, so everything it would have released is
            // released here.
            forget(t);
            delete job;
            libusb_free_transfer(t);
            return nullptr;
        }
        return pending;
    }

    void abort(uint8_t ep) override
    {
        // Holding the mutex keeps the listed transfers valid: done frees one only after forget has
        // removed it under the same mutex. The cancelled Pendings complete later, through done.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (libusb_transfer *t : m_inFlight)
            if (t->endpoint == ep)
                libusb_cancel_transfer(t);
    }

private:
    // Travels as the transfer's user_data; done deletes it, or submit when the submission fails.
    struct Job
    {
        LibusbLink *link;
        std::shared_ptr<Pending> pending;
    };

    // Runs on whichever thread is handling libusb events, and so do the actions given to whenDone.
    // The result is published before forget, so a destructor that finds the set empty knows the
    // waiters have been served. The transfer is freed only once abort can no longer find it.
    static void LIBUSB_CALL done(libusb_transfer *t)
    {
        auto *job = static_cast<Job *>(t->user_data);
        job->pending->complete(size_t(t->actual_length), transferStatusOf(t->status));
        job->link->forget(t);
        delete job;
        libusb_free_transfer(t);
    }

    void forget(libusb_transfer *t)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inFlight.erase(t);
        }
        // Wakes the destructor, which waits for the set to become empty.
        m_cv.notify_all();
    }

    libusb_device_handle *m_handle;
    libusb_device_descriptor m_desc{};
    bool m_claimed = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<libusb_transfer *> m_inFlight;
};

// An index is a position in the list as enumerated by that call, so it can shift when devices come
// or go between count and open.
class LibusbBackend : public Backend
{
public:
    int count(const Guid &guid) override
    {
        libusb_device **list = nullptr;
        const int n = int(classDevices(context().get(), guid, &list).size());
        if (list)
            libusb_free_device_list(list, 1);
        return n;
    }
    std::unique_ptr<Link> open(const Guid &guid, int index) override
    {
        libusb_device **list = nullptr;
        const auto devices = classDevices(context().get(), guid, &list);
        libusb_device_handle *handle = nullptr;
        // Opened before the list is freed, because freeing drops the list's device references
        // while the handle keeps its own.
        if (index >= 0 && index < int(devices.size()) && libusb_open(devices[size_t(index)], &handle) != 0)
            handle = nullptr;
        if (list)
            libusb_free_device_list(list, 1);
        if (!handle)
            return nullptr;
        return std::unique_ptr<Link>(new LibusbLink(handle));
    }
};

} // namespace

Backend &libusbBackend()
{
    // Removals and arrivals of the classes' devices reach the notifier's
    // subscribers through its libudev backend.
    static const bool watched = [] {
        for (const ClassIds &c : kClasses)
            Win::DeviceNotifier::watchUsbClass(c.guid, c.vendor, c.product);
        return true;
    }();
    (void)watched;
    static LibusbBackend b;
    return b;
}

} // namespace Impl
} // namespace Usb
