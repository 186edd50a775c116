/*
 * Writes firmware and FPGA images from an update file into a camera. RunUpdate parses the file,
 * opens the camera, and checks model, hardware version and image sizes before anything is erased.
 * It then writes the firmware followed by the FPGA image, and a failed pass is run once more
 * unless the flash-update operation was what failed. The local helpers pick a path from the header
 * flags, and the BaseImpl methods carry it out through m_usb when that is set and through m_device
 * otherwise. On the block path the order is select area, erase, write, read back and compare. One
 * UpdateProgressState travels down that path, with its scale set per image.
 */
#include "update.h"

#include "camerahandles.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "update_file.h"
#include "usb_device.h"
#include "usb_jtag.h"
#include "winapi.h"
#include "winclock.h"
#include "wintext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvikcam {

namespace {

// Returned when the bytes read back differ from those written; it is Win32 error 0x17 (data error,
// CRC) in HRESULT form.
constexpr HRESULT kDataError = HRESULT(0x80070017u);
constexpr std::int64_t kBusyLimitMs = 10000;

// Flash actions of non-USB devices (ICam::RwcFlash).
constexpr std::uint32_t kFlashBusy = 0xFF000003u;
constexpr std::uint32_t kFlashRead = 0xFF000004u;
constexpr std::uint32_t kFlashWrite = 0xFF000005u;
constexpr std::uint32_t kFlashErase = 0xFF000006u;
// Erase uses the value returned for this action as a limit in milliseconds on how long
// RPC_E_TIMEOUT may persist.
constexpr std::uint32_t kFlashEraseWait = 84;

// GigeWrite and GigeRead must get the same area, or the comparison would read something other than
// what was written.
constexpr char kGigeArea = 0x45;

// USB block addresses are 16 bits in steps of 16 per 4096-byte block: 16 MiB
// at most, or later blocks would overwrite the first ones.
constexpr std::uint64_t kUsbImageMax = 0x10000ull / 16 * 4096;
// The limit is 4096 blocks of 4096 bytes, 16777216 in all. One byte more would need block 4096,
// whose address 4096 * 16 = 65536 becomes 0 in WriteBlock's 16-bit cast. Other devices get the
// full 32-bit address, so no limit applies to them here.
bool imageFits(const BaseImpl &c, std::uint64_t length)
{
    return !c.m_usb || length <= kUsbImageMax;
}

SetupRecord setup(bool in, std::uint8_t code, std::uint16_t value, std::uint16_t index)
{
    return SetupRecord {std::uint8_t(in ? 1 : 0), code, value, index, {0, 0}};
}

// The update's camera: closed (and its handle forgotten) when the update ends.
struct UpdateCamera {
    BaseImpl *camera = nullptr;
    // Runs at every return of RunUpdate after the camera was opened, failures included. The handle
    // is read before close, and the pointer is not used afterwards.
    ~UpdateCamera()
    {
        if (camera) {
            takeHandle(camera->handle());
            camera->close();
        }
    }
};

// Adapts the caller's int callback to the unsigned percent callback of the flash update. It lives
// on the stack of BaseImpl::UsbFlashUpdate, so the pointer to it is valid only during that call.
struct FlashProgressBridge {
    BaseImpl::UpdateProgress callback;
    void *context;
    static void forward(std::uint32_t percent, void *user)
    {
        auto *b = static_cast<FlashProgressBridge *>(user);
        if (b->callback)
            b->callback(int(std::min<std::uint32_t>(percent, 100)), b->context);
    }
};

} // namespace

void BaseImpl::UpdateProgressState::add(double amount)
{
    // The fraction is kept in value and only the reported number is floored, so small steps add
    // up: 41.9 plus 0.4 reports 42. Clamping also touches just the report, since rounding in the
    // erase step can carry value past 100.
    value += amount;
    if (callback)
        callback(int(std::min(100.0, std::max(0.0, std::floor(value)))), context);
}

// ---- ZIvoduzeUpdate --------------------------------------------------------

HRESULT BaseImpl::WriteBlock(const std::uint8_t *data, std::uint32_t length, std::uint32_t address)
{
    // On USB the address advances by 16 per 4096-byte block; elsewhere it is a byte offset. The
    // const_cast is there because both calls take one non-const buffer type for reads and writes.
    if (m_usb)
        return m_usb->VenReq(setup(false, 0x31, 0, std::uint16_t(address)), const_cast<std::uint8_t *>(data), length,
                             nullptr, true);
    if (!m_device)
        return E_UNEXPECTED;
    const std::int32_t r = m_device->RwcFlash(kFlashWrite, address, length, const_cast<std::uint8_t *>(data));
    return r < 0 ? HRESULT(r) : S_OK;
}

HRESULT BaseImpl::IsBusy()
{
    if (m_usb) {
        // Starts as busy, so a request that succeeds without filling the byte is not mistaken for
        // a ready flash.
        std::uint8_t busy = 0xFF;
        const HRESULT hr = m_usb->VenReq(setup(true, 0x34, 0, 0), &busy, 1, nullptr, true);
        if (hr < 0)
            return hr;
        return busy ? E_PENDING : S_OK;
    }
    if (!m_device)
        return E_UNEXPECTED;
    // The raw status goes back unchanged: 0 is ready, and WaitFlashReady takes RPC_E_TIMEOUT as
    // still busy.
    return HRESULT(m_device->RwcFlash(kFlashBusy, 0, 0, nullptr));
}

HRESULT BaseImpl::SelectArea(std::uint32_t area)
{
    // E_NOTIMPL means there are no areas to choose from; the selectArea helper turns it into
    // success so that both device kinds share one sequence.
    if (!m_usb)
        return E_NOTIMPL;
    return m_usb->VenReq(setup(false, 0x35, 0, std::uint16_t(area & 0xFF)), nullptr, 0, nullptr, true);
}

HRESULT BaseImpl::ResetDevice()
{
    return m_device ? m_device->DeviceReset() : E_UNEXPECTED;
}

HRESULT BaseImpl::Commit()
{
    // As with SelectArea, writeFpga accepts E_NOTIMPL here as nothing to do.
    if (!m_usb)
        return E_NOTIMPL;
    Win::Sleep(30);
    return m_usb->VenReq(setup(false, 0xFE, 0, 0), nullptr, 0, nullptr, true);
}

// Returns the number of bytes read. On USB a failed request, or a count above length, yields 0,
// which WriteBlockImage then reports as a short read with E_FAIL; elsewhere a negative status is
// passed through.
std::int32_t BaseImpl::ReadBlock(std::uint8_t *buffer, std::uint32_t length, std::uint32_t address)
{
    if (m_usb) {
        std::uint32_t n = 0;
        if (m_usb->VenReq(setup(true, 0x32, 0, std::uint16_t(address)), buffer, length, &n, true) < 0)
            return 0;
        return n <= length ? std::int32_t(n) : 0;
    }
    if (!m_device)
        return E_UNEXPECTED;
    return m_device->RwcFlash(kFlashRead, address, length, buffer);
}

HRESULT BaseImpl::Erase(std::uint32_t sector)
{
    if (m_usb) {
        std::uint8_t reply = 0;
        const HRESULT hr = m_usb->VenReq(setup(true, 0x33, 0, std::uint16_t(sector & 0xFF)), &reply, 1, nullptr, true);
        // The reply byte is not examined; completion is judged by polling the busy state.
        return hr < 0 ? hr : WaitFlashReady();
    }
    if (!m_device)
        return E_UNEXPECTED;
    std::int32_t r = m_device->RwcFlash(kFlashErase, sector, 0, nullptr);
    if (r < 0)
        return HRESULT(r);
    std::int32_t wait = m_device->RwcFlash(kFlashEraseWait, 0, 0, nullptr);
    std::int32_t status = m_device->RwcFlash(kFlashBusy, 0, 0, nullptr);
    std::int64_t timeoutSince = -1;
    const std::int64_t started = Win::Clock::nowMs();
    // Status 0 is the only way out with success. The wait limit is fetched again on each round, so
    // the device may change it while the erase runs.
    while (status != 0) {
        const std::int64_t now = Win::Clock::nowMs();
        if (status == RPC_E_TIMEOUT) {
            // The first RPC_E_TIMEOUT starts this clock and later ones are measured from it. With
            // a wait of 3000 the loop gives up at the first poll more than 3000 ms later; a
            // negative wait ends it at once.
            if (timeoutSince < 0)
                timeoutSince = now;
            if (now - timeoutSince > wait)
                return RPC_E_TIMEOUT;
        } else if (now - started > kBusyLimitMs) {
            return RPC_E_TIMEOUT; // bounded as the USB busy wait
        }
        Win::Sleep(100);
        wait = m_device->RwcFlash(kFlashEraseWait, 0, 0, nullptr);
        status = m_device->RwcFlash(kFlashBusy, 0, 0, nullptr);
    }
    return S_OK;
}

namespace {

// The firmware byte channel in chunks of at most 64 bytes: a failure is
// returned, a short chunk ends the transfer with 0, else the length.
std::int32_t byteChannel(CUsb &usb, bool in, std::uint32_t length, std::uint8_t *buffer)
{
    std::uint32_t done = 0;
    while (done < length) {
        // A length of 150 goes out as 64, 64 and 22 bytes.
        const std::uint32_t chunk = std::min<std::uint32_t>(64, length - done);
        std::uint32_t n = 0;
        // A read splits its offset over two fields: done = 0x12340 gives value 0x2340 and index 1.
        const SetupRecord s = in ? setup(true, 0x28, std::uint16_t(done), std::uint16_t(done >> 16))
                                 : setup(false, 0x29, std::uint16_t(done), 0);
        const HRESULT hr = usb.VenReq(s, buffer + done, chunk, &n, true);
        if (hr < 0)
            return hr;
        // Zero differs from any non-zero length, so callers detect the short transfer by comparing
        // the result with the length they asked for.
        if (n != chunk)
            return 0;
        done += chunk;
    }
    return std::int32_t(length);
}

} // namespace

std::int32_t BaseImpl::FwWrite(std::uint32_t length, const std::uint8_t *data)
{
    if (!m_usb)
        return E_NOTIMPL;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "bFWWrite", length);
    return byteChannel(*m_usb, false, length, const_cast<std::uint8_t *>(data));
}

std::int32_t BaseImpl::FwRead(std::uint32_t length, std::uint8_t *buffer)
{
    if (!m_usb)
        return E_NOTIMPL;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "bFWRead", length);
    return byteChannel(*m_usb, true, length, buffer);
}

HRESULT BaseImpl::UsbFlashUpdate(std::uint8_t kind, const std::uint8_t *data, std::size_t length,
                                 UpdateProgress callback, void *context)
{
    if (!m_usb)
        return E_NOTIMPL;
    FlashProgressBridge bridge {callback, context};
    // The qualifier is needed because the member function of the same name hides the free one.
    return orvikcam::UsbFlashUpdate(*m_usb, kind, data, length, &FlashProgressBridge::forward, &bridge);
}

// ---- image writers -----------------------------------------------------------

HRESULT BaseImpl::WaitFlashReady()
{
    // The status is polled before the time is checked, so a ready flash succeeds even if the first
    // poll was slow. Failures other than the two busy codes return immediately.
    const std::int64_t started = Win::Clock::nowMs();
    for (;;) {
        const HRESULT hr = IsBusy(); // GigE flash status: RPC_E_TIMEOUT while busy
        if (hr != E_PENDING && hr != RPC_E_TIMEOUT)
            return hr < 0 ? hr : S_OK;
        if (Win::Clock::nowMs() - started >= kBusyLimitMs) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: busy for 10 s", "WaitFlashReady");
            return RPC_E_TIMEOUT;
        }
        Win::Sleep(10);
    }
}

// Writes the image to flash that must already be erased, then reads everything back and compares.
// For 10000 bytes on USB that is two whole blocks at addresses 0 and 16, and a padded one at 32
// holding the last 1808 bytes.
HRESULT BaseImpl::WriteBlockImage(const std::uint8_t *data, std::uint32_t n, UpdateProgressState &progress)
{
    if (!imageFits(*this, n))
        return E_INVALIDARG;
    const std::uint32_t block = m_usb ? 4096 : 1024;
    const std::uint32_t step = m_usb ? 16 : 1024;
    const std::uint32_t whole = n / block, rest = n % block;
    // Pads the last block with 0xFF, the usual value of erased flash, because WriteBlock is given
    // whole blocks only.
    std::vector<std::uint8_t> pad(block, 0xFF);
    std::uint32_t address = 0;
    for (std::uint32_t i = 0; i < whole; ++i, address += step) {
        HRESULT hr = WriteBlock(data + std::size_t(i) * block, block, address);
        if (hr < 0)
            return hr;
        Win::Sleep(10);
        if ((hr = WaitFlashReady()) < 0)
            return hr;
        progress.add(block * progress.scale);
    }
    if (rest) {
        std::memcpy(pad.data(), data + std::size_t(whole) * block, rest);
        HRESULT hr = WriteBlock(pad.data(), block, address);
        if (hr < 0)
            return hr;
        Win::Sleep(10);
        progress.add(rest * progress.scale);
        if ((hr = WaitFlashReady()) < 0)
            return hr;
    }
    // Rounded up to whole blocks because ReadBlock fills a full block each time; the comparison at
    // the end covers just the n image bytes and ignores the padding.
    std::vector<std::uint8_t> back(std::size_t(whole + (rest ? 1 : 0)) * block, 0);
    address = 0;
    for (std::uint32_t i = 0; i < whole + (rest ? 1 : 0); ++i, address += step) {
        const std::int32_t r = ReadBlock(back.data() + std::size_t(i) * block, block, address);
        if (r < 0)
            return HRESULT(r);
        if (std::uint32_t(r) < block)
            return E_FAIL; // a short read-back
        Win::Sleep(10);
        // The last block counts as rest, not block, so writing and reading add exactly n each.
        progress.add((i < whole ? block : rest) * progress.scale);
    }
    return std::memcmp(back.data(), data, n) == 0 ? S_OK : kDataError;
}

namespace {

// Read back and compare after a written image (progress n x scale when read).
template <typename Read>
HRESULT verifyImage(const std::uint8_t *data, std::uint32_t n, BaseImpl::UpdateProgressState &progress, Read read)
{
    // The image moves in one call each way, so progress comes in two jumps. With the scale set by
    // writeFirmware they report 47 and 94.
    progress.add(n * progress.scale);
    std::vector<std::uint8_t> back(n, 0);
    const std::int32_t r = read(back.data());
    if (r < 0)
        return HRESULT(r);
    if (std::uint32_t(r) < n)
        return E_FAIL;
    progress.add(n * progress.scale);
    return std::memcmp(back.data(), data, n) == 0 ? S_OK : kDataError;
}

} // namespace

HRESULT BaseImpl::WriteGigeImage(const std::uint8_t *data, std::uint32_t n, UpdateProgressState &progress)
{
    if (!m_device)
        return E_UNEXPECTED;
    const HRESULT hr = m_device->GigeWrite(kGigeArea, n, data);
    if (hr < 0)
        return hr;
    return verifyImage(data, n, progress, [&](std::uint8_t *back) { return m_device->GigeRead(kGigeArea, n, back); });
}

HRESULT BaseImpl::WriteIicImage(const std::uint8_t *data, std::uint32_t n, UpdateProgressState &progress)
{
    const std::int32_t r = FwWrite(n, data);
    if (r < 0)
        return HRESULT(r);
    if (std::uint32_t(r) < n)
        return E_FAIL; // a chunk went short
    return verifyImage(data, n, progress, [&](std::uint8_t *back) { return FwRead(n, back); });
}

// Erasing is worth a tenth of the image length in progress: n / 10 at once for non-USB devices,
// and 65536 / 10 = 6553.6 per sector on USB.
HRESULT BaseImpl::EraseForImage(std::uint32_t n, UpdateProgressState &progress)
{
    HRESULT hr = Erase(0);
    if (hr < 0)
        return hr;
    if (!m_usb) {
        progress.add(n / 10.0 * progress.scale);
        return S_OK;
    }
    // Rounds up, so 65537 bytes take two sectors. RunUpdate has limited USB images on this path to
    // 16 MiB, hence at most 256 sectors: the sum cannot wrap and the 0xFF mask below drops
    // nothing.
    const std::uint32_t sectors = (n + 65535u) / 65536u;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        Win::Sleep(10);
        if ((hr = Erase(i & 0xFF)) < 0)
            return hr;
        // A partly used last sector counts in full. An image of 100000 bytes adds 13107.2 instead
        // of 10000 and would end near 100.5, which the clamp in add reports as 100.
        progress.add(6553.6 * progress.scale);
    }
    return S_OK;
}

// ---- the update ------------------------------------------------------------

namespace {

HRESULT selectArea(BaseImpl &c, std::uint32_t area)
{
    const HRESULT hr = c.SelectArea(area);
    return hr == E_NOTIMPL ? S_OK : hr;
}

void led(BaseImpl &c, std::uint16_t state, std::uint16_t period)
{
    // The result is ignored, so a camera that cannot set its LED is still updated.
    if (c.m_device)
        c.m_device->SetLedState(0, state, period);
}

HRESULT writeFirmware(BaseImpl &c, const UpdateInfo &info, const std::uint8_t *image,
                      BaseImpl::UpdateProgressState &p)
{
    const std::uint32_t n = info.fwLength;
    // A tenth of n for the erase, n for writing and n for reading make 2.1 n, which this scales to
    // 99; RunUpdate reports the final 100. n must not be 0, which RunUpdate checks before calling.
    p.scale = 99.0 / (n * 2.1);
    // GigE wins if the header sets both flags. Neither this path nor the byte channel makes an
    // erase call here.
    if (info.gige) {
        led(c, 2, 500);
        return c.WriteGigeImage(image, n, p);
    }
    if (info.iic)
        return c.WriteIicImage(image, n, p);
    HRESULT hr = selectArea(c, 0);
    if (hr < 0)
        return hr;
    Win::Sleep(10);
    if ((hr = c.EraseForImage(n, p)) < 0)
        return hr;
    Win::Sleep(10);
    led(c, 2, 500);
    return c.WriteBlockImage(image, n, p);
}

HRESULT writeFpga(BaseImpl &c, const UpdateInfo &info, const std::uint8_t *image, BaseImpl::UpdateProgressState &p)
{
    const std::uint32_t m = info.fpgaLength;
    p.scale = 99.0 / (m * 2.1);
    // Area 1 must be selected before the erase, since the block requests carry no area and would
    // otherwise hit the firmware's area 0.
    HRESULT hr = selectArea(c, 1);
    if (hr < 0)
        return hr;
    led(c, 2, 1500);
    if ((hr = c.EraseForImage(m, p)) < 0)
        return hr;
    Win::Sleep(10);
    led(c, 2, 500);
    if ((hr = c.WriteBlockImage(image, m, p)) < 0)
        return hr;
    // Reached only after the read-back matched, so an image that failed its comparison is not
    // committed.
    if ((hr = selectArea(c, 0)) < 0)
        return hr;
    Win::Sleep(10);
    hr = c.Commit();
    return hr == E_NOTIMPL ? S_OK : hr;
}

} // namespace

HRESULT RunUpdate(const char16_t *id, const char16_t *path, BaseImpl::UpdateProgress progress, void *context)
{
    if (!id || !path)
        return E_POINTER;
    std::vector<std::uint8_t> payload;
    HRESULT hr = ReadUpdateFile(Win::toUtf8(path), payload);
    if (hr < 0)
        return hr;
    UpdateInfo info;
    // The order matters: ParseUpdateHeader reads the text up to its 0 with no length limit, so
    // that 0 must be known to lie inside the payload first.
    if (!UpdateHeaderEnds(payload) ||
        !ParseUpdateHeader(info, reinterpret_cast<const char *>(payload.data()), payload.size())) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad header", "update");
        return E_INVALIDARG;
    }

    const std::u16string openId = std::u16string(id) + u";updatefw=";
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s", "Vyracam_Open", Win::toUtf8(openId).c_str());
    // Declared before the open so that each later return closes the camera, including the one for
    // a camera without a device.
    UpdateCamera cam;
    cam.camera = OpenInternal(openId.c_str());
    if (!cam.camera || !cam.camera->m_device)
        return E_INVALIDARG;
    BaseImpl &c = *cam.camera;
    const HRESULT status = c.m_device->m_hrOpen; // the device status
    if (status < 0) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: hr = 0x%08x", "update", unsigned(status));
        return status;
    }
    // A camera without a model record or display name can be matched only by a "*" entry.
    const char16_t *name = c.m_model ? displayNameOf(*c.m_model) : nullptr;
    if (!UpdateModelListed(name ? Win::toUtf8(name) : std::string(), info.models)) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: model not listed", "update");
        return E_INVALIDARG;
    }
    // Without bounds the version is not queried at all, so a device that cannot report one can
    // still be updated.
    if (info.hwMin[0] || info.hwMin[1] || info.hwMax[0] || info.hwMax[1]) {
        char hw[32] = {};
        if (c.m_device->GetHwVersion(hw) < 0 || !HardwareInRange(info, hw)) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: hardware %s out of range", "update", hw);
            return E_INVALIDARG;
        }
    }

    // Checked here because WriteBlockImage repeats the test only after the erase, when the old
    // image is already gone. The GigE, byte channel and flash-update paths do not use 16-bit block
    // addresses and are exempt.
    if ((!info.gige && !info.iic && !imageFits(c, info.fwLength)) || (!info.mpfspi && !imageFits(c, info.fpgaLength))) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: image too large", "update");
        return E_INVALIDARG;
    }
    // Offsets in the header count from the end of the header block, so offset 0 is payload byte
    // 1024. Parsing has already checked that both images end within the payload.
    const std::uint8_t *base = payload.data() + kUpdateHeaderBytes;
    const std::uint8_t *firmware = base + info.fwOffset;
    const std::uint8_t *fpga = base + info.fpgaOffset;
    BaseImpl::UpdateProgressState p;
    p.callback = progress;
    p.context = context;
    bool firmwareWritten = false;
    // Two passes at most, 5 s apart. A retry repeats the whole pass, so firmware that was written
    // correctly is written again when only the FPGA step failed.
    for (int attempts = 2;;) {
        p.value = 0;
        hr = S_OK;
        if (info.fwLength) {
            hr = writeFirmware(c, info, firmware, p);
            if (hr >= 0)
                firmwareWritten = true;
        }
        if (hr >= 0 && info.fpgaLength) {
            // Each image runs its own percentage from 0, so a caller updating both sees progress
            // climb twice.
            p.value = 0;
            if (info.mpfspi) {
                led(c, 2, 500);
                // The flash update reports its own percentage straight to the caller, bypassing p.
                // A failure here is final and gets no second pass.
                hr = c.UsbFlashUpdate(4, fpga, info.fpgaLength, progress, context);
                if (hr < 0) {
                    led(c, 0, 0);
                    return hr;
                }
            } else {
                hr = writeFpga(c, info, fpga, p);
            }
        }
        if (hr >= 0)
            break;
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: hr = 0x%08x, attempts = %d", "update", unsigned(hr), attempts);
        if (--attempts <= 0) {
            led(c, 0, 0);
            return hr;
        }
        Win::Sleep(5000);
    }
    Win::Sleep(2000);
    // Only new firmware calls for a reset. Its result is ignored, as the image has already been
    // written and compared.
    if (firmwareWritten) {
        Win::Sleep(10);
        c.ResetDevice();
    }
    if (progress)
        progress(100, context);
    led(c, 0, 0);
    return S_OK;
}

} // namespace orvikcam
