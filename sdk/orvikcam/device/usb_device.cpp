/*
 * Takes a camera from a device path to a running session and back. NewHandle gets the carrier,
 * through the process-wide WinUSB list or the kernel driver, and reads the revision; bOpenUSB then
 * allocates the grab buffers, picks the session key, runs the two device checks and starts the
 * camera. The revision's high byte chooses between the newer and the legacy start and stop
 * requests, so it must be read before either. CloseUSB stops the camera and frees the buffers but
 * keeps the handle; DelHandle gives that up and has to come after it.
 */
#include "usb_device.h"

#include "manualresetevent.h"
#include "modelrecord.h"
#include "orvikcamconstants.h"
#include "orvikcamlog.h"
#include "winapi.h"
#include "wintext.h"
#include "winversion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace orvikcam {

using namespace Usb::Vyra;

namespace {

constexpr char16_t kInterfaceGuid[] = u"{05476310-0000-0000-0000-000000000000}";
constexpr std::uint64_t kFlagCooler = 0x20000;
constexpr std::uint64_t kFlagFan = 0x10000;
constexpr std::uint64_t kFlagPipeRead = 0x40000000000ull;
constexpr std::uint64_t kFlagNoInterfaceSelect = 0x40;

// aligned_alloc wants a size that is a multiple of the alignment, so bytes is rounded up: 1000
// becomes 1024, and 0 becomes 256 rather than an empty block. Null means out of memory.
std::shared_ptr<std::uint8_t> alignedBlock(std::uint32_t bytes)
{
    void *p = std::aligned_alloc(256, (std::max<std::uint32_t>(bytes, 1) + 255) / 256 * 256);
    return p ? std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t *>(p), std::free) : nullptr;
}

std::string narrow(const char16_t *s)
{
    return Win::toUtf8(s ? std::u16string(s) : std::u16string());
}

} // namespace

UsbConnectionList &usbConnections()
{
    static UsbConnectionList *list = new UsbConnectionList; // lives to the process's end
    return *list;
}

// Opens nothing yet. A block count over 26 is cut to the size of the grab arrays, and the retry
// budget is one more than the result: 4 gives 5, 40 gives 27. m_blockCount must stay declared
// before m_retryBudget, which is computed from it.
CUsb::CUsb(std::uint8_t *resolutionIndex, std::uint32_t blockSize, std::uint8_t endpoint, const ModelRecord *model,
           Implcfg *settings, const char16_t *devicePath, std::uint32_t blockCount, std::uint8_t framing2630)
    : ICam(resolutionIndex, model, settings)
    , m_blockSize(blockSize)
    , m_blockCount(std::min<std::uint32_t>(blockCount, kMaxGrabBuffers))
    , m_endpoint(endpoint)
    , m_framing2630(framing2630)
    , m_retryBudget(std::int32_t(m_blockCount) + 1)
{
    if (devicePath) {
        std::size_t i = 0;
        for (; devicePath[i] && i + 1 < 260; ++i)
            m_devicePath[i] = devicePath[i];
        m_devicePath[i] = 0;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s", "CUsb", narrow(m_devicePath).c_str());
}

CUsb::~CUsb()
{
    // The stop requests need the handle, so CloseUSB comes first. A virtual call in a destructor
    // runs this class's version, so a model's own CloseUSB has to be called before this point.
    CloseUSB();
    DelHandle();
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: vid = 0x%04hx, pid = 0x%04hx, packet = %u, nopackettimeout = %d", "~CUsb",
                    m_vendorId, m_productId, m_packetCounter, m_noPacketTimeout);
}

std::uint64_t CUsb::modelFlags() const
{
    return m_model ? m_model->flags : 0;
}

bool CUsb::IsOpen()
{
    return m_carrier.open() && m_hrOpen >= 0;
}

// A path starting with a backslash is a device interface path and goes to WinUSB; anything else is
// read as a number and product id for the kernel driver. On an object that is already open it
// changes nothing but m_openMarker. On failure the carrier stays closed.
HRESULT CUsb::NewHandle()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "NewHandle");
    m_openMarker = 0;
    if (m_carrier.open())
        return S_OK;
    if (!m_devicePath[0])
        return E_FAIL;
    const std::string path = narrow(m_devicePath);
    if (m_devicePath[0] == u'\\') {
        unsigned vid = 0, pid = 0;
        if ((std::sscanf(path.c_str(), "\\\\?\\usb#vid_%04x&pid_%04x", &vid, &pid) != 2 &&
             std::sscanf(path.c_str(), "\\\\?\\USB#VID_%04x&PID_%04x", &vid, &pid) != 2) ||
            vid == 0 || pid == 0) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: failed to parse path", "NewHandle");
            DelHandle();
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        m_vendorId = std::uint16_t(vid);
        m_productId = std::uint16_t(pid);
        const std::u16string key = std::u16string(m_devicePath) + u"#" + kInterfaceGuid;
        UsbConnection got;
        {
            UsbConnectionList &list = usbConnections();
            // The lock is held across the file open and Initialize; otherwise two threads could
            // both miss the entry and both try to open the device.
            std::lock_guard<std::mutex> lock(list.mutex);
            const bool temporary = m_model == nullptr;
            auto it = list.entries.find(key);
            if (it != list.entries.end()) {
                // An entry can be joined when either side is temporary. Two objects with model
                // records cannot share: the second gets ERROR_BUSY.
                if (temporary || it->second.temporary) {
                    if (!temporary)
                        it->second.temporary = 0; // a camera takes the entry over
                    ++it->second.users;
                    got = it->second;
                } else {
                    got.error = ERROR_BUSY;
                }
            } else {
                const HANDLE file = CreateFileW(key.c_str());
                if (file == INVALID_HANDLE_VALUE) {
                    got.error = Win::GetLastError();
                } else {
                    WINUSB_INTERFACE_HANDLE w = nullptr;
                    const WinUsbApi *api = winUsb();
                    if (!api->Initialize || !api->Initialize(file, &w)) {
                        got.error = api->Initialize ? Win::GetLastError() : 126; // ERROR_MOD_NOT_FOUND
                        CloseHandle(file);
                    } else {
                        UsbConnection c;
                        c.device = file;
                        c.winusb = w;
                        c.temporary = temporary ? 1 : 0;
                        c.users = 1;
                        list.entries[key] = c;
                        got = c;
                    }
                }
            }
        }
        // Each error branch leaves the copy's device at its initial INVALID_HANDLE_VALUE, so this
        // one test covers them.
        if (got.device == INVALID_HANDLE_VALUE) {
            HRESULT hr;
            if (got.error == ERROR_ACCESS_DENIED || got.error == ERROR_BUSY) {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: busy", "NewHandle");
                hr = HR_DEVICE_BUSY;
            } else {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: errno = %u", "NewHandle", got.error);
                // A last error of 0 would turn into S_OK, so it is replaced by ERROR_GEN_FAILURE.
                hr = HRESULT_FROM_WIN32(got.error ? got.error : ERROR_GEN_FAILURE);
            }
            DelHandle();
            return hr;
        }
        m_carrier.device = got.device;
        m_carrier.winusb = got.winusb;
        m_carrier.kernel = false;
        m_kernelDriver = 0;
        const WinUsbApi *api = winUsb();
        if (api->SetPipePolicy) {
            const std::uint32_t timeout = 1000;
            api->SetPipePolicy(m_carrier.winusb, 0, PIPE_TRANSFER_TIMEOUT, 4, &timeout);
            if (m_endpoint) {
                const std::uint8_t on = 1;
                // Bit 0x80 marks the IN direction, so endpoint 2 becomes pipe 0x82. With RAW_IO
                // on, WinUSB requires read lengths that are multiples of the maximum packet size.
                api->SetPipePolicy(m_carrier.winusb, std::uint8_t(m_endpoint | 0x80), RAW_IO, 1, &on);
            }
        }
    } else {
        unsigned number = 0, pid = 0;
        int used = 0;
        // %n gives the number of characters used, which must be the whole path: "3-1a2b" uses all
        // 6 and passes, while "3-1a2bx" uses 6 of 7 and is refused.
        if (std::sscanf(path.c_str(), "%u-%4x%n", &number, &pid, &used) != 2 || std::size_t(used) != path.size()) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: failed to parse path", "NewHandle");
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        m_productId = std::uint16_t(pid);
        const std::u16string file = u"\\\\.\\vyracam-" + std::u16string(m_devicePath);
        const HANDLE h = CreateFileW(file.c_str());
        if (h == INVALID_HANDLE_VALUE) {
            const std::uint32_t e = Win::GetLastError();
            if (e == ERROR_ACCESS_DENIED) {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: busy", "NewHandle");
                return HR_DEVICE_BUSY;
            }
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: errno = %u", "NewHandle", e);
            return HRESULT_FROM_WIN32(e ? e : ERROR_GEN_FAILURE);
        }
        m_carrier.device = h;
        m_carrier.winusb = nullptr;
        m_carrier.kernel = true;
        m_kernelDriver = 1;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "PostNewHandle");
    GetRevision();
    return S_OK;
}

void CUsb::DelHandle()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "DelHandle");
    if (m_carrier.open()) {
        UsbConnectionList &list = usbConnections();
        std::lock_guard<std::mutex> lock(list.mutex);
        bool shared = false;
        for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
            // Entries are matched by handle, so a kernel-driver handle, which is not in the list,
            // falls through to the plain CloseHandle below.
            if (it->second.device != m_carrier.device)
                continue;
            shared = true;
            if (it->second.users < 2) {
                if (const WinUsbApi *api = winUsb(); api->Free)
                    api->Free(it->second.winusb);
                CloseHandle(it->second.device);
                list.entries.erase(it);
            } else {
                --it->second.users;
                if (m_model)
                    it->second.temporary = 0;
            }
            break;
        }
        if (!shared)
            CloseHandle(m_carrier.device);
    }
    m_carrier.winusb = nullptr;
    m_carrier.device = INVALID_HANDLE_VALUE;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "DelHandle");
}

// Reads the 18-byte USB device descriptor; bytes 12 and 13 hold the release number, low byte
// first, so 0x02, 0x01 gives 0x0102. If the read fails or returns under 14 bytes, m_revision keeps
// its earlier value, 0 on a new object.
std::uint16_t CUsb::GetRevision()
{
    std::uint8_t d[18] = {};
    std::uint32_t n = 0;
    bool ok = false;
    if (m_carrier.kernel) {
        ok = m_carrier.open() && m_carrier.ioctl(kIoctlGetDescriptor, nullptr, 0, d, 18, &n) == 0 && n >= 14;
        if (ok)
            m_vendorId = std::uint16_t(d[8] | (d[9] << 8));
    } else if (const WinUsbApi *api = winUsb(); m_carrier.winusb && api->GetDescriptor) {
        ok = api->GetDescriptor(m_carrier.winusb, 1, 0, 0, d, 18, &n) && n >= 14;
    }
    if (ok)
        m_revision = std::uint16_t(d[12] | (d[13] << 8));
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "GetRevision", m_revision);
    return m_revision;
}

// A failure after the buffers are allocated returns with the handle still held; DelHandle or the
// destructor releases it. m_hrOpen, which IsOpen depends on, is not written here, so storing the
// result falls to the caller.
HRESULT CUsb::bOpenUSB(bool legacyStart, bool selectInterface)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "bOpenUSB");
    m_retryBudget = std::int32_t(m_blockCount) + 1;
    HRESULT hr = NewHandle();
    if (!m_carrier.open())
        return hr < 0 ? hr : E_FAIL;
    if (modelFlags() & kFlagPipeRead)
        m_pipeReadEvent = std::make_unique<Win::ManualResetEvent>();
    for (std::uint32_t i = 0; i < m_blockCount; ++i) {
        m_grabEvents[i] = std::make_shared<Win::ManualResetEvent>();
        m_grabBuffers[i] = alignedBlock(m_blockSize);
        if (!m_grabBuffers[i]) {
            DelHandle();
            return E_OUTOFMEMORY;
        }
    }
    m_deviceLost = false;
    m_sessionKey = 0;
    // With kFlagTrace set the key stays 0; otherwise it is a random 16-bit value. It has to be
    // settled before bCheckSelf, which sends it to the camera.
    if (!(processState().flags.load() & kFlagTrace)) {
        std::mt19937 rng(Win::GetTickCount());
        m_sessionKey = std::uint16_t(rng() & 0xFFFF);
    }
    if ((hr = bCheckSelf()) < 0 || (hr = bCheckCRC()) < 0)
        return hr;
    if (m_framing2630) {
        const Win::OsVersion os = Win::osVersion();
        const std::uint16_t v = std::uint16_t((os.major << 8) | (os.minor & 0xFF));
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %04hx, %04x", "bOSVer", v, 0x5749u);
        simpleRequest(false, 0x23, 0x5749, v, nullptr, 0, nullptr);
    }
    // This step applies to the kernel driver alone. A negative answer fails the open, a positive
    // one skips the switch, and 0 leads to the set call, a 30 ms wait and then the notice to the
    // driver.
    if (selectInterface && (!m_model || !(m_model->flags & kFlagNoInterfaceSelect)) && m_carrier.kernel) {
        std::int32_t selected = 0;
        std::uint32_t n = 0;
        if (m_carrier.ioctl(kIoctlQueryInterface, nullptr, 0, &selected, 4, &n) != 0 || selected < 0)
            return E_FAIL;
        if (selected == 0) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hhu", "SetInterface", std::uint8_t(1));
            const std::uint8_t alt[2] = {0, 1};
            m_carrier.ioctl(kIoctlSetInterface, alt, 2, nullptr, 0, nullptr);
            Win::Sleep(30);
            const std::uint32_t one = 1;
            m_carrier.ioctl(kIoctlInterfaceSelected, &one, 4, nullptr, 0, nullptr);
        }
    }
    // Revision 0x0102 shifts to 1 and takes the single 0x87 request, ignoring legacyStart; 0x0004
    // shifts to 0 and takes the legacy steps if they are asked for.
    if (m_revision >> 8) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "bNewOpen");
        return simpleRequest(false, 0x87, 0, 0, nullptr, 0, nullptr);
    }
    if (!legacyStart)
        return S_OK;
    for (std::uint8_t step : {1, 0, 1})
        if ((hr = bLegacyInit(step)) < 0)
            return hr;
    return S_OK;
}

// Sends the session key and polls until the first answer byte is the acknowledgement. A failed
// request ends it at once; a camera that keeps answering something else is asked again every 200
// ms, and the result is E_ACCESSDENIED once 2000 ms have passed.
HRESULT CUsb::bCheckSelf()
{
    const std::int64_t start = Win::GetTickCount();
    for (;;) {
        std::uint8_t answer[2] = {};
        const HRESULT hr = simpleRequest(true, 0x16, m_sessionKey, 0, answer, 2, nullptr);
        if (hr < 0)
            return hr;
        if (answer[0] == usbproto::kAckByte) {
            Win::Sleep(10);
            return S_OK;
        }
        // The difference is taken in 32 bits, so it survives the tick counter wrapping: from
        // 0xFFFFFF00 to 0x00000100 is 512 ms.
        if (std::int64_t(std::uint32_t(Win::GetTickCount() - std::uint32_t(start))) >= 2000) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: fail", "bCheckSelf");
            return E_ACCESSDENIED;
        }
        Win::Sleep(200);
    }
}

HRESULT CUsb::SendChallenge(const std::uint8_t *buffer, std::uint32_t length)
{
    std::uint8_t code = usbproto::kChallengeFixed;
    if (!(processState().flags.load() & kFlagLogVerbose)) {
        std::mt19937 rng(Win::GetTickCount() ^ 0x5EED);
        code = std::uint8_t(usbproto::kChallengeFirst + rng() % (usbproto::kChallengeLast - usbproto::kChallengeFirst + 1));
    }
    return simpleRequest(false, code, 0, 0, const_cast<std::uint8_t *>(buffer), length, nullptr);
}

HRESULT CUsb::bCheckCRC()
{
    return checkChallenge(usbproto::deriveChallenge, usbproto::challengeAnswer);
}

// Sixteen random bytes pass through derive to make the challenge; the camera's answer must equal
// what answerOf computes from that same challenge. The mixing comes in as functions, so a model
// can override bCheckCRC and pass its own pair.
HRESULT CUsb::checkChallenge(void (*derive)(const std::uint8_t *, std::uint8_t *),
                             void (*answerOf)(const std::uint8_t *, std::uint8_t *))
{
    std::mt19937 rng(Win::GetTickCount());
    std::uint8_t random[16], challenge[16], expected[16], answer[16] = {};
    for (std::uint8_t &b : random)
        b = std::uint8_t(rng());
    derive(random, challenge);
    HRESULT hr = SendChallenge(challenge, 16);
    if (hr < 0)
        return hr;
    std::uint8_t code = usbproto::kAnswerFixed;
    if (!(processState().flags.load() & kFlagLogVerbose))
        code = std::uint8_t(usbproto::kAnswerFirst + rng() % (usbproto::kAnswerLast - usbproto::kAnswerFirst + 1));
    std::uint32_t n = 0;
    hr = simpleRequest(true, code, 0, 0, answer, 16, &n);
    if (hr < 0)
        return hr;
    answerOf(challenge, expected);
    if (n != 16 || std::memcmp(answer, expected, 16) != 0) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: fail", "bCheckCRC");
        return HRESULT_FROM_WIN32(0x17u);
    }
    return S_OK;
}

HRESULT CUsb::bLegacyInit(std::uint8_t step)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hhu", "bLegacyInit", step);
    return simpleRequest(false, 0x01, step, 0x000F, nullptr, 0, nullptr);
}

void CUsb::bLegacyFini()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "bLegacyFini");
    // Revisions below 5 get 0x17 as a two-byte read whose answer is dropped; later ones get it as
    // a write without data.
    if (m_revision < 5) {
        std::uint8_t discard[2];
        simpleRequest(true, 0x17, 0, 0, discard, 2, nullptr);
    } else {
        simpleRequest(false, 0x17, 0, 0, nullptr, 0, nullptr);
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "bLegacyFini");
}

void CUsb::CloseUSB()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "CloseUSB");
    if (m_carrier.open()) {
        // E_UNEXPECTED marks the camera as already stopped, so a second call, such as the
        // destructor's, sends no further stop requests.
        if (m_hrOpen != E_UNEXPECTED) {
            m_hrOpen = E_UNEXPECTED;
            if (m_revision >> 8) {
                if (modelFlags() & kFlagCooler)
                    SetTec(false);
                if (modelFlags() & kFlagFan)
                    SetFan(0);
                if (modelFlags() & kFlagCooler)
                    Win::Sleep(50);
                ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "bNewClose");
                simpleRequest(false, 0x88, 0, 0, nullptr, 0, nullptr);
            } else {
                bLegacyInit(0);
                bLegacyFini();
            }
        }
        // Reads still in flight write into their buffers: abort, wait for
        // each; one that never completes keeps its buffer until it does.
        bool any = false;
        for (bool r : m_reading)
            any = any || r;
        if (any)
            AbortPipe();
        for (int i = 0; i < kMaxGrabBuffers; ++i) {
            if (!m_reading[i])
                continue;
            // Each pending read gets up to 5 seconds. On a time-out the shared pointers to its
            // buffer and event pass to releaseOnCompletion, so the resets below do not free memory
            // the transfer may still write to.
            if (!m_grabEvents[i] || !m_grabEvents[i]->wait(5000)) {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: read %d still in flight", "CloseUSB", i);
                Usb::Vyra::releaseOnCompletion(&m_overlapped[i],
                                               std::make_shared<std::pair<std::shared_ptr<std::uint8_t>,
                                                                          std::shared_ptr<Win::ManualResetEvent>>>(
                                                   m_grabBuffers[i], m_grabEvents[i]));
            }
            m_reading[i] = false;
        }
    }
    m_pipeReadEvent.reset();
    for (int i = 0; i < kMaxGrabBuffers; ++i) {
        m_grabEvents[i].reset();
        m_grabBuffers[i].reset();
        m_overlapped[i] = OVERLAPPED();
    }
    m_retryCounter = m_packetCounter = m_badFrameCounter = 0;
    m_exposurePreDelay = m_exposurePostDelay = m_linePreDelay = m_linePostDelay = 0;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "CloseUSB");
}

void CUsb::ReapplyRoi(std::int32_t width, std::int32_t height)
{
    // The write is skipped just for 2630 framing with a stored region of exactly the given size:
    // left 0, right 1920, top 0, bottom 1080 against 1920 by 1080 sends nothing. Without that
    // framing the region is written on each call.
    if (!(m_framing2630 && m_storedRoi.right - m_storedRoi.left == width &&
          m_storedRoi.bottom - m_storedRoi.top == height))
        bWriteRoi(m_storedRoi);
    m_roiPending = 0;
}

// Appended operations' defaults.

void CUsb::UsbReserved() {}

std::uint8_t CUsb::GetModelByte()
{
    return m_modelByte;
}

// The argument is left untouched, so a caller must test the result before using the version.
HRESULT CUsb::GetFpgaVersion(std::uint16_t *)
{
    return E_NOTIMPL;
}

HRESULT CUsb::GetTecTarget(std::int32_t *)
{
    return E_NOTIMPL;
}

std::uint8_t CUsb::EepromWriteRequest()
{
    return 0xEE;
}

std::uint8_t CUsb::EepromReadRequest()
{
    return 0xEF;
}

// Does nothing at this level; a model with a readout window to set has to override it.
void CUsb::WriteRoiList(const RoiRect *, int, const RoiRect &) {}

void CUsb::WriteRoi(const RoiRect &) {}

} // namespace orvikcam
