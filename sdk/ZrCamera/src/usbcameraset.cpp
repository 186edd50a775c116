/*
 * Runs one USB camera: opening and closing, feature access, grabbing, frame delivery and the
 * report of a disconnect. A feature call goes from a name through the feature table to a command
 * record, then through SendRecvCommand, where m_commandMutex keeps exchanges apart, and the reply
 * is checked on the way back. Beside the caller, one thread polls exposure and gain under
 * automatic exposure, one hands frames to the image callback and one waits for a removal. Open has
 * to come before commands, since they are refused while opened is clear.
 */
#include "usbcameraset.h"

#include "devicenotifier.h"
#include "fx3capture.h"
#include "gainconversion.h"
#include "manualresetevent.h"
#include "sharedsection.h"
#include "sharetable.h"
#include "usbcommandpacket.h"
#include "usbtypes.h"
#include "winclock.h"
#include "winthread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ZrUsb::Record;

constexpr int kCommandTries = 3;
constexpr std::int64_t kReplyTimeoutMs = 1000;
constexpr std::uint32_t kTransferBytes = 0x100000;
constexpr std::uint8_t kMarkerDevice = 0xA0;
constexpr std::uint32_t kMarkerRegister = 0xE000;
constexpr std::uint16_t kMarkerMode = 0x1608;
constexpr std::uint8_t kMarkerOpen = 0xA0, kMarkerClose = 0xA1;
constexpr std::int64_t kReadbackPeriodMs = 50;
// A readback cycle is at most two exchanges of 1000 ms.
constexpr std::int64_t kReadbackJoinMs = 3 * kReplyTimeoutMs;
constexpr std::uint16_t kSelectorRegister = 0x02C8;
constexpr std::uint32_t kFactoryBank = 0x3000;
constexpr std::uint32_t kFactoryOffset = 0x2000, kUserSetOneOffset = 0x1000;
constexpr std::size_t kAddressListSize = 100;
constexpr float kFloatScale = 4096.0f;

// The bytes are joined as unsigned values, so no shift runs into a sign bit: 10 27 00 00 gives
// 10000 and FF FF FF FF gives -1.
std::int32_t le32(const std::uint8_t *p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

bool isReadReply(const std::uint8_t *reply)
{
    return reply[0] == ZrUsb::kMark && reply[1] == ZrUsb::kCmdIicRead;
}

bool named(const char *name, const char *what)
{
    return std::strcmp(name, what) == 0;
}

const char *const kRatioNames[3] = {"BalanceWhiteRatioR", "BalanceWhiteRatioG", "BalanceWhiteRatioB"};
const char *const kCcmNames[9] = {"CCM_RR", "CCM_RG", "CCM_RB", "CCM_GR", "CCM_GG",
                                  "CCM_GB", "CCM_BR", "CCM_BG", "CCM_BB"};

} // namespace

std::uint32_t usbSensorModelIndex(const char *deviceVersion)
{
    static const struct {
        const char *name;
        std::uint32_t index;
    } kSensors[] = {{"IMX273", 0}, {"IMX265", 1}, {"IMX264", 2}, {"IMX290", 3}, {"IMX178", 4},
                    {"IMX226", 5}, {"IMX183", 6}, {"IMX304", 7}, {"IMX540", 8}, {"IMX287", 10}};
    if (!deviceVersion)
        return 7;
    // The read stops at 64 bytes, so the field needs no terminator. The sensor name may stand
    // anywhere in the text and the first table row found wins; no match gives 7, the same index as
    // IMX304.
    const std::string text(deviceVersion, strnlen(deviceVersion, 64));
    for (const auto &s : kSensors)
        if (text.find(s.name) != std::string::npos)
            return s.index;
    return 7;
}

std::uint32_t ZR_USB_CameraSet::Channel::transactRetry(std::uint8_t *record, std::uint8_t *reply,
                                                       std::int64_t timeoutMs, int tries)
{
    // The I2C helpers come this way, so a closed set refuses them with the same code as
    // SendRecvCommand. The caller's time-out and number of tries pass through unchanged.
    if (!m_set.opened)
        return ZR_E_NOT_OPENED;
    return std::uint32_t(m_set.m_capture->transactRetry(record, reply, timeoutMs, tries));
}

std::uint32_t ZR_USB_CameraSet::Channel::sendRecvCommand(std::uint8_t *record, std::uint8_t *reply)
{
    return m_set.SendRecvCommand(record, reply);
}

ZR_USB_CameraSet::ZR_USB_CameraSet(const ZrDeviceInfo &info)
    : ZR_CC_CameraSet(info), m_capture(std::make_unique<Fx3::Capture>()),
      m_removalEvent(std::make_unique<Win::ManualResetEvent>(false)), m_features(FeatureTable::usb()),
      m_watchWake(std::make_unique<Win::ManualResetEvent>(false))
{
    kind = ZR_TRANSPORT_USB;
    // Raw bytes are taken at a fixed offset, so a change to the layout of ZrDeviceInfo has to be
    // matched here.
    std::memcpy(usbInfo, reinterpret_cast<const std::uint8_t *>(&deviceInfo) + 232, sizeof usbInfo);
    m_sensorIndex = usbSensorModelIndex(deviceInfo.deviceVersion);
    m_subscription = Win::DeviceNotifier::subscribe(Usb::kZrCameraClassGuid, [this](const Win::DeviceNotification &n) {
        // The exchange lets one departure through for each arming; later ones find the flag clear.
        // Which device left is not looked at here, so deviceWatchThread probes the camera before
        // it reports.
        if (!n.arrival && m_removalArmed.exchange(false))
            m_removalEvent->set();
    });
}

// Notifications end first because their lambda uses this object, then the watch thread, then the
// camera itself. Close gives the readback thread a limited time and may put it back unfinished, so
// the last stopReadback waits with no limit before the members go away.
ZR_USB_CameraSet::~ZR_USB_CameraSet()
{
    Win::DeviceNotifier::unsubscribe(m_subscription);
    stopWatchThread();
    if (opened)
        Close();
    opened = 0;
    imageCallbackOn = 0;
    stateCallbackOn = 0;
    imageCallback = nullptr;
    stateCallback = nullptr;
    m_capture->frames().wakeWaiter();
    stopImageThread();
    stopReadback(-1);
}

std::uint32_t ZR_USB_CameraSet::Open()
{
    // An earlier session is ended first, even when the open is then refused for an unbound table
    // index. The result of this Close is not used.
    Close();
    if (tableIndex == kUnboundTableIndex)
        return ZR_E_NOT_BOUND;
    const int rc = m_capture->open(int(deviceInfo.usbIndex));
    if (rc != 0)
        return std::uint32_t(rc);
    m_capture->setRequestLength(kTransferBytes);
    opened = 1;
    armRemovalWatch();
    // The set must already count as opened here, since the channel refuses I2C traffic otherwise.
    // A failed marker write does not stop the opening.
    WriteIIC(kMarkerDevice, kMarkerRegister, kMarkerOpen, kMarkerMode);
    Win::Clock::sleepMs(5);
    Record request{}, reply{};
    ZrUsb::buildFirmwareRead(request.data());
    // This status becomes Open's result, but a failure does not undo the opening: the set stays
    // opened and the device is still entered in the share table. The reply then remains zeroed and
    // the version reads "00.00"; bytes 0x01 and 0x1A would give "01.1A".
    const std::uint32_t status = SendRecvCommand(request.data(), reply.data());
    char version[8];
    std::snprintf(version, sizeof version, "%02X.%02X", reply[13], reply[14]);
    SetStringFeature("DeviceFirmwareVersion", version);
    Zr::ShareMemAddDevice(Win::currentProcessId(), deviceInfo.usbIndex);
    return status;
}

std::uint32_t ZR_USB_CameraSet::Close()
{
    // Polling is stopped before the marker and the capture's close, so that its exchanges do not
    // run into them. A thread that outlasts the limit is kept by stopReadback.
    stopReadback(kReadbackJoinMs);
    if (opened) {
        WriteIIC(kMarkerDevice, kMarkerRegister, kMarkerClose, kMarkerMode);
        Win::Clock::sleepMs(5);
    }
    const int rc = m_capture->close();
    // If the capture object fails to close, opened stays set and a later Close can try again. The
    // watch is disarmed and the share entry removed in both cases.
    if (rc == 0)
        opened = 0;
    disarmRemovalWatch();
    Zr::ShareMemRemoveDevice(Win::currentProcessId(), deviceInfo.usbIndex);
    return std::uint32_t(rc);
}

bool ZR_USB_CameraSet::IsOpened()
{
    return opened && m_capture->isOpen();
}

bool ZR_USB_CameraSet::IsConnected()
{
    return opened && m_capture->probeConnection();
}

bool ZR_USB_CameraSet::IsGrabbing()
{
    return opened && m_capture->grabbing();
}

bool ZR_USB_CameraSet::IsUsedByOtherProcess()
{
    // The table check also counts entries of this process, so a set that is open itself has to be
    // ruled out first.
    return !IsOpened() && Zr::ShareMemCheckDevice(deviceInfo.usbIndex) != 0;
}

std::uint32_t ZR_USB_CameraSet::SendCommand(std::uint8_t *record)
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    if (!record)
        return ZrUsb::kNullRecord;
    // The exchange works on a private copy, so the caller's record stays as it was. A full Record
    // is copied however short the command is, so the caller's buffer must be that long.
    Record own;
    std::memcpy(own.data(), record, own.size());
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return std::uint32_t(m_capture->sendCommandRetry(own.data(), kCommandTries));
}

std::uint32_t ZR_USB_CameraSet::SendRecvCommand(std::uint8_t *record, std::uint8_t *reply)
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    if (!record || !reply)
        return ZrUsb::kNullRecord;
    Record own, answer{};
    std::memcpy(own.data(), record, own.size());
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const int rc = m_capture->transactRetry(own.data(), answer.data(), kReplyTimeoutMs, 1);
    // On failure reply is left untouched, so callers zero it beforehand when they read it without
    // looking at the status. Both directions are copied, which also allows record and reply to be
    // the same buffer.
    if (rc == 0)
        std::memcpy(reply, answer.data(), answer.size());
    return std::uint32_t(rc);
}

std::uint32_t ZR_USB_CameraSet::HaltStream()
{
    if (!m_capture->isOpen())
        return ZR_E_NOT_OPENED;
    // The readback thread is not joined here; it ends by itself at its next look at the flag.
    // Unlike StopGrab, this path does not write the automatic exposure and gain back as features.
    m_autoReadback = false;
    m_capture->setGrabbing(false);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::ConfigureStream(std::uint32_t t, std::uint32_t w, std::uint32_t h)
{
    const std::uint64_t bytes = bytesPerPixel(t);
    if (bytes == 0)
        return kFeatureUnknown;
    const std::uint64_t size = std::uint64_t(w) * h * bytes;
    if (size > 0xFFFFFFFFu)
        return kFeatureUnknown;
    // The frame size goes first: if it is refused, the pixel format and pixelType keep their old
    // values.
    const int rc = m_capture->frames().setFrameSize(std::uint32_t(size));
    if (rc != 0)
        return std::uint32_t(rc);
    m_capture->frames().setPixelFormat(t);
    pixelType = t;
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::StartGrab()
{
    if (!IsOpened())
        return ZR_E_NOT_OPENED;
    m_capture->frames().setDeliverIncomplete(true);
    m_capture->setGrabbing(true);
    // The mode is asked from the camera, and a failed read counts as automatic exposure off. The
    // thread is requested in either case; with the flag clear it ends at its first check.
    ZrEnumValue mode{};
    m_autoReadback = GetEnumFeature("ExposureAuto", &mode) == 0 && mode.current != 0;
    return ensureReadbackThread();
}

std::uint32_t ZR_USB_CameraSet::StopGrab()
{
    m_autoReadback = false;
    if (!m_capture->isOpen())
        return ZR_E_NOT_OPENED;
    ZrEnumValue mode{};
    // Under automatic exposure the values the camera has reached are read back and written as the
    // ExposureTime and Gain features before the stream stops. A failed readback returns its code
    // before setGrabbing(false) is reached.
    if (GetEnumFeature("ExposureAuto", &mode) == 0 && mode.current != 0) {
        Record reply{};
        std::uint32_t rc = sendOneByte(ZrUsb::kCmdExposureReadback, 0, reply.data());
        if (rc != 0)
            return rc;
        SetIntFeatureWide("ExposureTime", std::int32_t(ZrUsb::exposureReadback(reply.data())));
        rc = sendOneByte(ZrUsb::kCmdGainReadback, 0, reply.data());
        if (rc != 0)
            return rc;
        WriteGainRaw(ZrUsb::gainReadback(reply.data()));
    }
    m_capture->setGrabbing(false);
    return ZR_OK;
}

// Callers set m_autoReadback first. The thread tests that flag and clears m_threadRunning in one
// step under m_threadMutex, so a start either finds a thread that will still see the flag or
// creates a new one.
std::uint32_t ZR_USB_CameraSet::ensureReadbackThread()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_threadRunning)
        return ZR_OK; // it sees the flag at its next cycle
    m_readbackThread.reset(); // ended, or about to: it cleared m_threadRunning
    auto thread = Win::Thread::createSuspended([this] { autoReadbackThread(); });
    if (!thread)
        return ZR_E_THREAD;
    if (Fx3::Capture::timeCriticalThreads())
        thread->setPriority(Win::ThreadPriority::TimeCritical);
    // The bookkeeping is finished while the thread is still suspended, so its loop cannot clear
    // m_threadRunning before it has been set.
    m_threadRunning = true;
    ++m_readbackStarts;
    m_readbackThread = std::move(thread);
    m_readbackThread->resume();
    return ZR_OK;
}

void ZR_USB_CameraSet::stopReadback(std::int64_t ms)
{
    std::unique_ptr<Win::Thread> thread;
    {
        // The thread is moved out under the lock and joined without it. It needs m_threadMutex
        // itself to see the cleared flag, so a join with the lock held would keep it from ending.
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_autoReadback = false;
        m_threadWake.notify_all();
        thread = std::move(m_readbackThread);
    }
    if (!thread)
        return;
    if (thread->join(ms))
        return;
    // Still in an exchange: kept for the next start or the destructor.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // A filled slot means that a start ran during the wait, which is possible only after the old
    // thread cleared m_threadRunning. That thread is then past its last use of the mutex, so it
    // can be joined under the lock.
    if (!m_readbackThread)
        m_readbackThread = std::move(thread);
    else
        thread->join(-1);
}

void ZR_USB_CameraSet::autoReadbackThread()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            if (!m_autoReadback) {
                m_threadRunning = false;
                return;
            }
        }
        Record reply{};
        if (sendOneByte(ZrUsb::kCmdExposureReadback, 0, reply.data()) == 0) {
            m_polledExposure = ZrUsb::exposureReadback(reply.data());
            // Gain is asked for only after exposure was answered, so a camera that does not reply
            // costs one time-out in a cycle instead of two.
            if (sendOneByte(ZrUsb::kCmdGainReadback, 0, reply.data()) == 0)
                m_polledGain = ZrUsb::gainReadback(reply.data());
        }
        // Failed cycles wait too: a closed set answers at once.
        std::unique_lock<std::mutex> lock(m_threadMutex);
        // The predicate lets stopReadback cut the pause short; without it a stop would wait out
        // the period.
        Win::Clock::waitFor(m_threadWake, lock, kReadbackPeriodMs, [this] { return !m_autoReadback; });
    }
}

void ZR_USB_CameraSet::armRemovalWatch()
{
    // Reset comes before arming. In the other order, a removal arriving between the two lines
    // would be wiped out and never reported.
    m_removalEvent->reset();
    m_removalArmed = true;
}

void ZR_USB_CameraSet::disarmRemovalWatch()
{
    m_removalArmed = false;
}

std::uint32_t ZR_USB_CameraSet::WriteIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t value,
                                         std::uint16_t mode, std::uint8_t *reply)
{
    return ZrUsb::WriteIIC(m_channel, device, reg, value, mode, reply);
}

std::uint32_t ZR_USB_CameraSet::ReadIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t *value,
                                        std::uint16_t mode)
{
    return ZrUsb::ReadIIC(m_channel, device, reg, value, mode);
}

std::uint32_t ZR_USB_CameraSet::WriteSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t value)
{
    return ZrUsb::WriteSPI(m_channel, chip, reg, value);
}

std::uint32_t ZR_USB_CameraSet::ReadSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t *value)
{
    return ZrUsb::ReadSPI(m_channel, chip, reg, value);
}

std::uint32_t ZR_USB_CameraSet::sendOneByte(std::uint8_t code, std::uint8_t value, std::uint8_t *reply)
{
    Record request{};
    ZrUsb::buildOneByte(request.data(), code, value);
    return SendRecvCommand(request.data(), reply);
}

// ---- stored parameters and the integer write ----

std::uint32_t ZR_USB_CameraSet::LoadEepParams()
{
    Record request{};
    ZrUsb::buildFeatureRead(request.data(), 0);
    // One request serves the whole loop: only the address bytes at offset 8 are replaced for each
    // feature. A feature that cannot be read is passed over, so the result is ZR_OK regardless.
    for (std::uint32_t key : m_features.keys()) {
        const auto *row = m_features.row(key);
        if (row)
            m_features.LookupAddress((*row)[0].c_str(), request.data() + 8);
        ReadEepParam(request.data());
    }
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::ReadEepParam(std::uint8_t *record)
{
    if (!record)
        return 0xFFFFFFFFu;
    Record reply{};
    SendRecvCommand(record, reply.data());
    // The exchange's status needs no test of its own: after a failure the reply is still zeroed
    // and does not carry the read echo.
    if (!isReadReply(reply.data()))
        return 0xFFFFFFFFu;
    m_features.ParseFeatureReply(record, reply.data());
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetIntFeature(const char *name, std::int32_t value)
{
    return SetIntFeatureWide(name, value);
}

std::uint32_t ZR_USB_CameraSet::SetIntFeatureWide(const char *name, std::int64_t value)
{
    if (!name)
        return kFeatureUnknown;
    // Callers give the gain in user units, and the range test and the write below work on register
    // values, so it is converted first with the table of this sensor model.
    if (named(name, "Gain")) {
        std::int32_t reg = 0;
        if (!Zr::gainValueToRegister(m_sensorIndex, double(value), &reg))
            return kFeatureOutOfRange;
        value = reg;
    }
    // Takes the low 32 bits by way of unsigned types: -1 stays -1, and 4294967295 becomes -1 as
    // well before the range test.
    const auto low = std::int32_t(std::uint32_t(std::uint64_t(value)));
    if (const std::uint32_t rc = m_features.CheckRange(name, low))
        return rc;
    if (!m_features.SendsWriteCommand(name)) {
        Win::Clock::sleepMs(5);
        return ZR_OK;
    }
    // Only the value 1 goes on to the write below, after the camera's current ratios were copied
    // if it is grabbing. A 2 during grabbing is handed to SetEnumFeature as 1 with its result
    // ignored; other values that passed the range test return ZR_OK with no command sent.
    if (named(name, "BalanceWhiteAuto")) {
        if (value == 1) {
            if (IsGrabbing())
                if (const std::uint32_t rc = copyWhiteBalance(false))
                    return rc;
        } else {
            if (value == 2 && IsGrabbing())
                SetEnumFeature("BalanceWhiteAuto", 1);
            Win::Clock::sleepMs(5);
            return ZR_OK;
        }
    }
    if (const std::uint32_t rc = writeFeature(name, low))
        return rc;
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

// ---- reads ----

std::uint32_t ZR_USB_CameraSet::exchangeFeatureRead(const char *name, std::uint8_t *request, std::uint8_t *reply)
{
    std::uint8_t address[4] = {};
    // The output buffer is a local one, so a null-output code cannot concern the caller's
    // arguments and is reported as an unknown feature.
    if (const std::uint32_t rc = m_features.LookupAddress(name, address))
        return rc == kFeatureNullOutput ? kFeatureUnknown : rc;
    // The table gives the address with its most significant byte first: 00 00 20 10 becomes
    // 0x2010.
    ZrUsb::buildFeatureRead(request, std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 |
                                         std::uint32_t(address[2]) << 8 | address[3]);
    return SendRecvCommand(request, reply);
}

std::uint32_t ZR_USB_CameraSet::readFeature(const char *name, std::uint32_t type, std::uint8_t *request,
                                            std::uint8_t *reply)
{
    if (m_features.IndexOf(name) < 0)
        return kFeatureUnknown;
    const std::uint32_t status = exchangeFeatureRead(name, request, reply);
    return ZrUsb::checkReply(
        ZrUsb::ReplyKind::IicRead, status, request, reply,
        [&] { return m_features.ParseFeatureReply(request, reply); }, type);
}

// Serves Gain and ExposureTime while automatic exposure runs. The current value comes from the
// last poll, and the exchange is made only for the range. The preset limits, 0 to 20 or 1 to
// 4000000, stand when the answer is no read reply or carries no range.
std::uint32_t ZR_USB_CameraSet::readPolled(const char *name, ZrIntValue *value)
{
    const bool gain = named(name, "Gain");
    value->current = gain ? Zr::gainRegisterToValue(m_sensorIndex, std::int32_t(m_polledGain.load()))
                          : std::int32_t(m_polledExposure.load());
    value->minimum = gain ? 0 : 1;
    value->maximum = gain ? 20 : 4000000;
    Record request{}, reply{};
    if (const std::uint32_t rc = exchangeFeatureRead(name, request.data(), reply.data()))
        return rc;
    if (!isReadReply(reply.data()))
        return ZR_OK;
    if (reply[5] != 1)
        return ZrUsb::kDeviceStatus;
    if (m_features.ParseFeatureReply(request.data(), reply.data()) != kFeatureInteger)
        return kFeatureUnknown;
    if (ZrUsb::replyCarriesRange(request.data())) {
        std::int32_t minimum = le32(reply.data() + 20), maximum = le32(reply.data() + 24);
        // The limits arrive as register values and are converted like the current value, so that
        // all three share one unit.
        if (gain) {
            minimum = Zr::gainRegisterToValue(m_sensorIndex, minimum);
            maximum = Zr::gainRegisterToValue(m_sensorIndex, maximum);
        }
        value->minimum = minimum;
        value->maximum = maximum;
    }
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::GetIntFeature(const char *name, ZrIntValue *value)
{
    if (!name)
        return kFeatureUnknown;
    if (!value)
        return kFeatureNullOutput;
    if (m_autoReadback && (named(name, "Gain") || named(name, "ExposureTime")))
        return readPolled(name, value);
    Record request{}, reply{};
    if (const std::uint32_t rc = readFeature(name, kFeatureInteger, request.data(), reply.data()))
        return rc;
    const bool gain = named(name, "Gain");
    // Gain is a register value on the camera's side; the conversion returns it to the unit that
    // SetIntFeatureWide accepts. Other features pass through unchanged.
    const auto convert = [&](std::int32_t v) { return gain ? Zr::gainRegisterToValue(m_sensorIndex, v) : v; };
    value->current = convert(le32(reply.data() + 12));
    if (ZrUsb::replyCarriesRange(request.data())) {
        value->minimum = convert(le32(reply.data() + 20));
        value->maximum = convert(le32(reply.data() + 24));
    } else {
        value->minimum = value->maximum = 0;
    }
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::GetEnumFeature(const char *name, ZrEnumValue *value)
{
    if (!name)
        return kFeatureUnknown;
    if (!value)
        return kFeatureNullOutput;
    Record request{}, reply{};
    if (const std::uint32_t rc = readFeature(name, kFeatureEnumeration, request.data(), reply.data()))
        return rc;
    value->current = std::uint32_t(le32(reply.data() + 12));
    value->count = 0;
    // Without a range in the reply the list of choices is fixed: 0 and 1 for the two user set
    // names, a single 0 for the rest, whatever the current value is.
    if (!ZrUsb::replyCarriesRange(request.data())) {
        if (named(name, "UserSetSelector") || named(name, "UserSetDefault")) {
            value->entries[0] = 0;
            value->entries[1] = 1;
            value->count = 2;
        } else {
            value->entries[0] = 0;
            value->count = 1;
        }
        return ZR_OK;
    }
    // The limits are widened to 64 bits so that their difference cannot overflow. The test bounds
    // the loop below to ZR_ENUM_ENTRIES rounds: limits 0 and 3 give the four entries 0, 1, 2, 3,
    // while a reversed pair is refused.
    const std::int64_t minimum = le32(reply.data() + 20), maximum = le32(reply.data() + 24);
    if (maximum < minimum || maximum - minimum >= ZR_ENUM_ENTRIES)
        return kFeatureUnknown;
    for (std::int64_t v = minimum; v <= maximum; ++v)
        value->entries[value->count++] = std::uint32_t(v);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::GetBoolFeature(const char *name, std::uint8_t *value)
{
    if (!name)
        return kFeatureUnknown;
    if (!value)
        return kFeatureNullOutput;
    Record request{}, reply{};
    if (const std::uint32_t rc = readFeature(name, kFeatureBoolean, request.data(), reply.data()))
        return rc;
    *value = le32(reply.data() + 12) != 0 ? 1 : 0;
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::GetFloatFeature(const char *name, ZrFloatValue *value)
{
    if (!name)
        return kFeatureUnknown;
    if (!value)
        return kFeatureNullOutput;
    Record request{}, reply{};
    if (const std::uint32_t rc = readFeature(name, kFeatureFloat, request.data(), reply.data()))
        return rc;
    // Floats travel as whole numbers of 4096ths, so a raw 6144 reads as 1.5.
    value->current = float(double(le32(reply.data() + 12)) / 4096.0);
    value->minimum = float(double(le32(reply.data() + 20)) / 4096.0);
    value->maximum = float(double(le32(reply.data() + 24)) / 4096.0);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::GetStringFeature(const char *name, char *value64)
{
    if (!name)
        return kFeatureUnknown;
    if (!value64)
        return kFeatureNullOutput;
    Record request{}, reply{};
    if (const std::uint32_t rc = readFeature(name, kFeatureString, request.data(), reply.data()))
        return rc;
    // The whole field is copied, not just the text up to its terminator, so value64 must have room
    // for kStringBytes bytes.
    std::memcpy(value64, reply.data() + 12, ZrUsb::kStringBytes);
    return ZR_OK;
}

// ---- writes ----

std::uint32_t ZR_USB_CameraSet::writeFeature(const char *name, std::int32_t value)
{
    // The value must already be in the camera's form, a register value for Gain and 4096ths for
    // floats, and no range test is made here. A feature that cannot be built into a record returns
    // before anything is sent.
    Record request{}, reply{};
    if (const std::uint32_t rc = m_features.BuildFeatureWrite(request.data(), name, value))
        return rc;
    const std::uint32_t status = SendRecvCommand(request.data(), reply.data());
    return ZrUsb::checkReply(ZrUsb::ReplyKind::FeatureWrite, status, request.data(), reply.data());
}

// Turns the camera's automatic white balance into stored ratios by reading them back and writing
// each as a float feature. Dividing by 4096 is undone in SetFloatFeature, so a raw 5000 arrives as
// 5000 again. The nine matrix values follow only when asked for. A failed readback is returned,
// while the result of a single write is not looked at.
std::uint32_t ZR_USB_CameraSet::copyWhiteBalance(bool withMatrix)
{
    Record reply{};
    if (const std::uint32_t rc = sendOneByte(ZrUsb::kCmdWbReadback, 0, reply.data()))
        return rc;
    std::uint16_t rgb[3];
    ZrUsb::wbReadback(reply.data(), rgb);
    Win::Clock::sleepMs(10);
    for (int i = 0; i < 3; ++i)
        SetFloatFeature(kRatioNames[i], float(double(rgb[i]) / 4096.0));
    if (!withMatrix)
        return ZR_OK;
    if (const std::uint32_t rc = sendOneByte(ZrUsb::kCmdCcmReadback, 0, reply.data()))
        return rc;
    std::int16_t ccm[9];
    ZrUsb::ccmReadback(reply.data(), ccm);
    Win::Clock::sleepMs(10);
    for (int i = 0; i < 9; ++i)
        SetFloatFeature(kCcmNames[i], float(double(ccm[i]) / 4096.0));
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetEnumFeature(const char *name, std::int64_t value)
{
    if (!name)
        return kFeatureUnknown;
    const bool balance = named(name, "BalanceWhiteAuto");
    // From here on 2 is the same as 1, in the range test, the copy of the ratios and the write
    // alike.
    if (balance && value == 2)
        value = 1;
    const auto low = std::int32_t(std::uint32_t(std::uint64_t(value)));
    // The range test first: a refused value changes nothing.
    if (const std::uint32_t rc = m_features.CheckRange(name, low))
        return rc;

    const bool exposureAuto = named(name, "ExposureAuto"), gainAuto = named(name, "GainAuto");
    bool exposureBack = false, gainBack = false;
    std::uint32_t exposure = 0;
    std::uint16_t gain = 0;
    // gainBack stays false when the readback fails, and the write after the mode change is then
    // left out, so a made-up 0 is never sent.
    const auto readGain = [&] {
        Record reply{};
        gainBack = sendOneByte(ZrUsb::kCmdGainReadback, 0, reply.data()) == 0;
        if (gainBack)
            gain = ZrUsb::gainReadback(reply.data());
    };
    std::int64_t previous = -1; // unknown: no hand-over
    // The old mode has to be read before the new one is written, because the step between the two
    // decides which values are handed over.
    if (exposureAuto || gainAuto) {
        ZrEnumValue before{};
        if (GetEnumFeature(name, &before) == 0)
            previous = before.current;
    }
    if (exposureAuto) {
        // The flag is set before the thread is asked for, since a new thread ends at once when it
        // finds the flag clear. Setting the mode to 0 clears it and lets polling run out.
        m_autoReadback = value >= 1;
        if (value >= 1)
            if (const std::uint32_t rc = ensureReadbackThread())
                return rc;
        // The values are fetched now and written after the mode change. Going from 2 to 0 takes
        // exposure and gain, 2 to 1 takes the gain only, and 0 to 1 or 1 to 2 takes nothing.
        if (previous > 0 && value == 0) {
            Record reply{};
            exposureBack = sendOneByte(ZrUsb::kCmdExposureReadback, 0, reply.data()) == 0;
            if (exposureBack)
                exposure = ZrUsb::exposureReadback(reply.data());
            readGain();
        } else if (previous >= 2 && value == 1) {
            readGain();
        }
    }
    if (gainAuto && previous == 1 && value == 0)
        readGain();

    const bool binning = named(name, "Binning") && (value == 0 || value == 1);
    ZrIntValue widthMax{}, heightMax{}, offsetX{}, offsetY{};
    // Maxima and offsets are read before the binning command goes out, because the sizes computed
    // at the end are derived from the values that held before the change.
    if (binning) {
        GetIntFeature("WidthMax", &widthMax);
        GetIntFeature("HeightMax", &heightMax);
        GetIntFeature("OffsetX", &offsetX);
        GetIntFeature("OffsetY", &offsetY);
        // Offsets beyond the maxima would wrap the sizes.
        if (std::uint32_t(offsetX.current) > std::uint32_t(widthMax.current) ||
            std::uint32_t(offsetY.current) > std::uint32_t(heightMax.current))
            return kFeatureOutOfRange;
    }

    // The selector is remembered in the set and written straight to its register; then a prepare
    // command and a pulse of 1 and 0 follow, with pauses between them. These replies are not
    // checked, and the general write below still applies if the table gives this name a write
    // command.
    if (named(name, "UserSetSelector")) {
        setUserSetSelector(std::uint32_t(low));
        Record request{}, reply{};
        ZrUsb::buildEepromWrite(request.data(), kSelectorRegister, low);
        SendRecvCommand(request.data(), reply.data());
        Win::Clock::sleepMs(5);
        sendOneByte(ZrUsb::kCmdStreamPrepareA, 1, reply.data());
        Win::Clock::sleepMs(5);
        sendOneByte(ZrUsb::kCmdPulse, 1, reply.data());
        Win::Clock::sleepMs(10);
        sendOneByte(ZrUsb::kCmdPulse, 0, reply.data());
        Win::Clock::sleepMs(5);
    }

    if (m_features.SendsWriteCommand(name)) {
        // Done before the mode is written, so a failed readback leaves the camera's mode
        // unchanged.
        if (balance && value == 1 && IsGrabbing())
            if (const std::uint32_t rc = copyWhiteBalance(true))
                return rc;
        if (const std::uint32_t rc = writeFeature(name, low))
            return rc;
    }

    // Hands the fetched values over once the new mode is in place. The gain goes through
    // WriteGainRaw because it is already a register value; SetIntFeatureWide would convert it a
    // second time.
    if (exposureAuto && previous > 0 && value == 0) {
        if (exposureBack) {
            Win::Clock::sleepMs(4);
            SetIntFeatureWide("ExposureTime", std::int32_t(exposure));
            Win::Clock::sleepMs(4);
        }
        if (gainBack)
            WriteGainRaw(gain);
    } else if (exposureAuto && previous >= 2 && value == 1) {
        if (gainBack)
            WriteGainRaw(gain);
    } else if (gainAuto && previous == 1 && value == 0 && gainBack) {
        Win::Clock::sleepMs(4);
        WriteGainRaw(gain);
    }

    if (binning) {
        Win::Clock::sleepMs(5);
        const auto wMax = std::uint32_t(widthMax.current), hMax = std::uint32_t(heightMax.current);
        const auto x = std::uint32_t(offsetX.current), y = std::uint32_t(offsetY.current);
        std::uint32_t w = wMax - x, h = hMax - y;
        if (value == 1) {
            // The correction is taken from half the maximum, so that without an offset the width
            // stays a multiple of 8 and the height even. Maxima of 4024 and 3038 give 2012 - 4 =
            // 2008 and 1519 - 1 = 1518.
            w = w / 2 - (wMax / 2) % 8;
            h = h / 2 - (hMax / 2) % 2;
        }
        Win::Clock::sleepMs(3);
        SetIntFeatureWide("Width", std::int32_t(w));
        Win::Clock::sleepMs(3);
        SetIntFeatureWide("Height", std::int32_t(h));
        width = w;
        height = h;
    }
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetBoolFeature(const char *name, std::uint8_t value)
{
    if (!name)
        return kFeatureUnknown;
    if (const std::uint32_t rc = m_features.CheckRange(name, value))
        return rc;
    // A feature for which the table has no write command is only range-tested and still answers
    // ZR_OK.
    if (m_features.SendsWriteCommand(name))
        if (const std::uint32_t rc = writeFeature(name, value))
            return rc;
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetFloatFeature(const char *name, float value)
{
    if (!name)
        return kFeatureUnknown;
    // Scales to 4096ths, so 1.5 becomes 6144. The test on the scaled value refuses NaN and
    // infinity, and also a finite input whose product overflows a float, before the conversion to
    // an integer.
    const float scaled = value * kFloatScale;
    if (!std::isfinite(scaled))
        return kFeatureOutOfRange;
    const std::int32_t raw = Zr::truncateSaturating(scaled);
    if (const std::uint32_t rc = m_features.CheckRange(name, raw))
        return rc;
    // Gamma first goes out through a command of its own and then, if the table has a write command
    // for it, as an ordinary feature. A failure of the first exchange leaves out the second.
    if (named(name, "Gamma")) {
        Record request{}, reply{};
        ZrUsb::buildGammaValue(request.data(), std::uint16_t(raw));
        if (const std::uint32_t rc = SendRecvCommand(request.data(), reply.data()))
            return rc;
    }
    if (m_features.SendsWriteCommand(name))
        if (const std::uint32_t rc = writeFeature(name, raw))
            return rc;
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetStringFeature(const char *name, const char *text)
{
    if (!name)
        return kFeatureUnknown;
    const int index = m_features.IndexOf(name);
    if (index < 0 || m_features.nodes()[std::size_t(index)].typeName != std::string("String"))
        return kFeatureUnknown;
    std::uint8_t address[4] = {};
    if (const std::uint32_t rc = m_features.LookupAddress(name, address))
        return rc;
    Record request{}, reply{};
    // The EEPROM write takes a 16-bit address, the last two of the four table bytes: 00 00 20 10
    // gives 0x2010. A null text is stored as an empty one.
    ZrUsb::buildEepromString(request.data(), std::uint16_t(address[2] << 8 | address[3]), text ? text : "");
    if (const std::uint32_t rc = SendRecvCommand(request.data(), reply.data()))
        return rc;
    // An exchange that succeeded only shows that some reply came; the write counts when the reply
    // echoes the write command and its status byte is 1.
    if (reply[0] != ZrUsb::kMark || reply[1] != ZrUsb::kCmdIicWrite)
        return ZrUsb::kNoAck;
    if (reply[5] != 1)
        return ZrUsb::kDeviceStatus;
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

// Takes a register value as the camera reported it, so neither the unit conversion nor the range
// test of SetIntFeatureWide is applied.
std::uint32_t ZR_USB_CameraSet::WriteGainRaw(std::int32_t reg)
{
    if (m_features.SendsWriteCommand("Gain"))
        if (const std::uint32_t rc = writeFeature("Gain", reg))
            return rc;
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetFrameRate(float fps)
{
    float line = 0, frame = 0;
    // Both lengths are computed before either is written, so a rate the table refuses changes
    // nothing. The results of the two writes are not passed on.
    if (const std::uint32_t rc = m_features.ComputeLineAndFrameLength(fps, &line, &frame))
        return rc;
    SetFloatFeature("LineLength", line);
    Win::Clock::sleepMs(10);
    SetFloatFeature("FrameLength", frame);
    Win::Clock::sleepMs(10);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::RestoreFactoryParameters()
{
    Record request{}, reply{};
    // The factory bank is probed before anything is overwritten. Sixteen bytes of 0xFF from offset
    // 12 on mean that no factory set is stored, and the restore is refused.
    ZrUsb::buildFeatureRead(request.data(), kFactoryBank);
    std::uint32_t rc = SendRecvCommand(request.data(), reply.data());
    Win::Clock::sleepMs(10);
    if (rc != 0)
        return rc;
    if (!isReadReply(reply.data()))
        return kNoFactorySet;
    bool blank = true;
    for (std::size_t i = 12; i < 28; ++i)
        blank = blank && reply[i] == 0xFF;
    if (blank)
        return kNoFactorySet;

    std::uint32_t addresses[kAddressListSize];
    // The filler marks the slots that CollectBankAddresses does not fill, so the loop below can
    // skip them.
    for (auto &a : addresses)
        a = 0xFFFFFFFFu;
    m_features.CollectBankAddresses(addresses, kAddressListSize);
    for (std::uint32_t a : addresses) {
        if (a == 0xFFFFFFFFu)
            continue;
        // For address 0x0010 the factory record is read at 0x2010 and then written to 0x0010 and
        // 0x1010. An error ends the loop there, with the records copied so far left in place.
        ZrUsb::buildFeatureRead(request.data(), a + kFactoryOffset);
        reply.fill(0);
        rc = SendRecvCommand(request.data(), reply.data());
        Win::Clock::sleepMs(10);
        if (rc != 0)
            return rc;
        if (!isReadReply(reply.data()))
            return ZrUsb::kBadReply;
        std::uint8_t record[ZrUsb::kFeatureRecordBytes];
        std::memcpy(record, reply.data() + 12, sizeof record);
        for (std::uint32_t target : {a, a + kUserSetOneOffset}) {
            ZrUsb::buildRecordCopy(request.data(), std::uint16_t(target), record);
            rc = SendRecvCommand(request.data(), reply.data());
            Win::Clock::sleepMs(10);
            if (rc != 0)
                return rc;
        }
        Win::Clock::sleepMs(10);
    }
    // The selector returns to 0 only after all records were copied; an earlier error leaves it as
    // it was.
    ZrUsb::buildEepromWrite(request.data(), kSelectorRegister, 0);
    SendRecvCommand(request.data(), reply.data());
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::SetImageNodeNum(std::uint32_t count)
{
    return std::uint32_t(m_capture->frames().setRingCount(count));
}

std::uint32_t ZR_USB_CameraSet::SetGrabStrategy(std::uint32_t strategy)
{
    m_grabStrategy = strategy;
    return ZR_OK;
}

// ---- frame delivery ----

std::uint32_t ZR_USB_CameraSet::bytesPerPixel(std::uint32_t t)
{
    // The 0 at the end stands for a pixel type that is not handled; ConfigureStream and
    // GrabOneFrame refuse it.
    if (t == 0 || t == 3 || t == 16)
        return 1;
    if (t == 1 || t == 2 || t == 4 || t == 5)
        return 2;
    if (t == 6 || t == 7)
        return 3;
    return 0;
}

std::uint32_t ZR_USB_CameraSet::deliverySlot(std::uint32_t strategy, std::uint32_t writeIndex,
                                             std::uint32_t readIndex, std::uint32_t n)
{
    // Slots are numbered from 1 to n. Strategy 1 takes the slot just before the write index and
    // wraps at the start: with n = 5, a write index of 3 gives 2 and one of 1 gives 5. Other
    // strategies deliver in reading order.
    if (strategy == 1)
        return writeIndex <= 1 ? n : writeIndex - 1;
    return readIndex;
}

std::uint32_t ZR_USB_CameraSet::nextReadIndex(std::uint32_t readIndex, std::uint32_t n)
{
    // With n = 5, 4 leads to 5 and 5 back to 1. An index above n also returns to 1.
    return readIndex >= n ? 1 : readIndex + 1;
}

std::uint32_t ZR_USB_CameraSet::RegisterImageCallback(ZrImageCallback callback, void *user)
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    if (const int rc = m_capture->frames().setCallbackMode(true))
        return std::uint32_t(rc);
    {
        // Callback and user pointer change together under the lock, so imagePass cannot pair a new
        // callback with the old pointer. They are in place before the loop starts.
        std::lock_guard<std::mutex> lock(m_imageMutex);
        imageCallback = callback;
        imageUser = user;
        imageCallbackOn = 1;
    }
    // A running thread delivers to the new callback.
    if (m_imageLoop.start([this] { imagePass(); }, Fx3::Capture::timeCriticalThreads()) != 0) {
        imageCallbackOn = 0;
        return ZR_E_THREAD;
    }
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::DeregisterImageCallback()
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    // The thread goes first, because its passes still wait on the callback event while callback
    // mode is on.
    stopImageThread();
    return std::uint32_t(m_capture->frames().setCallbackMode(false));
}

void ZR_USB_CameraSet::stopImageThread()
{
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        imageCallback = nullptr;
        imageUser = nullptr;
        imageCallbackOn = 0;
    }
    // Setting the event releases a pass from its wait of up to 2000 ms, so that stopping does not
    // have to sit it out. The callback is already cleared, and a pass that has not yet copied it
    // delivers nothing.
    m_imageLoop.stop([this] {
        if (Win::ManualResetEvent *event = m_capture->frames().callbackEvent())
            event->set();
    });
}

void ZR_USB_CameraSet::imagePass()
{
    Fx3::Assembler &frames = m_capture->frames();
    Win::ManualResetEvent *event = frames.callbackEvent();
    if (!event || !event->wait(2000))
        return;
    const Fx3::LeaderFields now = frames.leaderFields();
    // The buffer is kept between passes and renewed only when the shape changes. The callback
    // receives a pointer into it, and later passes overwrite it, so a callback that needs the
    // image for longer has to copy it.
    if (m_imageBuffer.empty() || now.width != m_imageShape.width || now.height != m_imageShape.height ||
        now.pixelFormat != m_imageShape.pixelFormat) {
        m_imageShape = now;
        m_imageBuffer.assign(std::size_t(now.width) * now.height * bytesPerPixel(now.pixelFormat), 0);
    }
    std::vector<std::uint8_t> &buffer = m_imageBuffer;
    ZrImageCallback callback;
    void *user;
    {
        // The callback is copied out and called without the lock; otherwise registering or
        // deregistering would block for as long as it runs.
        std::lock_guard<std::mutex> lock(m_imageMutex);
        callback = m_imageLoop.on() ? imageCallback : nullptr;
        user = imageUser;
    }
    if (callback) {
        const Fx3::LeaderFields &shape = m_imageShape;
        std::uint32_t complete = 0, incomplete = 0, length = 0;
        std::uint64_t number = 0;
        frames.frameCounts(&complete, &incomplete);
        frames.lastFrame(&number, &length);
        frameInfo->width = std::uint16_t(shape.width);
        frameInfo->height = std::uint16_t(shape.height);
        frameInfo->pixelType = shape.pixelFormat;
        frameInfo->frameNumber = std::uint32_t(number);
        frameInfo->frameBytes = length;
        frameInfo->frameTotal = complete + incomplete;
        frameInfo->incompleteFrames = incomplete;
        const std::uint32_t n = frames.ringCount();
        const std::uint32_t read = frames.readIndex();
        const std::uint32_t slot = deliverySlot(m_grabStrategy.load(), frames.writeIndex(), read, n);
        // At most the slot's frame size and the buffer: the copy stays in both.
        frames.copyRing(slot, buffer.data(), std::uint32_t(buffer.size()));
        // The read index moves on by one whichever slot was delivered, so under strategy 1 it does
        // not follow the slot.
        frames.setReadIndex(nextReadIndex(read, n));
        callback(buffer.data(), frameInfo, user);
    }
    // The event stays set until it is reset, so without this line the next pass would run at once
    // without a new frame.
    event->reset();
}

std::uint32_t ZR_USB_CameraSet::GrabOneFrame(std::uint8_t **data, ZrFrameInfo *info)
{
    if (!info)
        return kFeatureUnknown;
    if (!opened)
        return ZR_E_NOT_OPENED;
    if (bytesPerPixel(pixelType) == 0)
        return kFeatureUnknown;
    if (!data)
        return kFeatureNullOutput;
    std::uint32_t complete = 0, incomplete = 0;
    m_capture->frames().frameCounts(&complete, &incomplete);
    Fx3::DeliveredFrame frame;
    const int rc = m_capture->waitFrame(2000, &frame);
    // An incomplete frame arrives with rc 0, so the caller gets a success code and a null pointer;
    // both have to be tested.
    if (rc != 0 || frame.incomplete) {
        *data = nullptr;
        return std::uint32_t(rc);
    }
    // The counters are read again after the wait, so the totals take in what arrived during it.
    m_capture->frames().frameCounts(&complete, &incomplete);
    *data = const_cast<std::uint8_t *>(frame.data);
    info->pixelType = frame.pixelFormat;
    info->width = std::uint16_t(frame.width);
    info->height = std::uint16_t(frame.height);
    info->frameNumber = std::uint32_t(frame.number);
    info->frameBytes = frame.length;
    info->frameTotal = complete + incomplete;
    info->incompleteFrames = incomplete;
    width = frame.width;
    height = frame.height;
    return ZR_OK;
}

// ---- disconnect report ----

std::uint32_t ZR_USB_CameraSet::RegisterStateCallback(ZrStateCallback callback, void *user)
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    std::lock_guard<std::mutex> lock(m_watchMutex);
    stateCallback = callback;
    stateUser = user;
    stateCallbackOn = 1;
    m_watchOn = true;
    // stopWatchThread leaves this event set. Without the reset a new thread would return from its
    // wait immediately, over and over.
    m_watchWake->reset();
    // The running thread clears this flag under the same mutex, so a set flag means that it will
    // still look at m_watchOn and use the callback just stored.
    if (m_watchRunning)
        return ZR_OK;
    m_watchThread.reset(); // ended: it reported, or found the flag clear
    auto thread = Win::Thread::createSuspended([this] { deviceWatchThread(); });
    if (!thread) {
        stateCallbackOn = 0;
        m_watchOn = false;
        return ZR_E_THREAD;
    }
    m_watchRunning = true;
    ++m_watchStarts;
    m_watchThread = std::move(thread);
    m_watchThread->resume();
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::DeregisterStateCallback()
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    stopWatchThread();
    return ZR_OK;
}

void ZR_USB_CameraSet::stopWatchThread()
{
    std::unique_ptr<Win::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        stateCallback = nullptr;
        stateUser = nullptr;
        stateCallbackOn = 0;
        m_watchOn = false;
        if (m_watchThread && m_watchThread->id() == Win::GetCurrentThreadId())
            return; // from the callback: the thread ends when it returns
        thread = std::move(m_watchThread);
    }
    // Wakes the thread from its wait of up to 2000 ms. It then needs m_watchMutex to see that the
    // watch is off, which is why the join happens after the lock is released.
    m_watchWake->set();
    if (thread)
        thread->join(-1); // after a probe or a callback in progress
}

void ZR_USB_CameraSet::deviceWatchThread()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            if (!m_watchOn) {
                m_watchRunning = false;
                return;
            }
        }
        Win::ManualResetEvent *events[2] = {m_removalEvent.get(), m_watchWake.get()};
        // Result 0 is the first event, the removal. The wake event and the time-out both lead back
        // to the top, where m_watchOn is tested under the lock.
        if (Win::waitForMultiple(events, 2, false, 2000) != 0 || !m_watchOn)
            continue;
        if (IsConnected()) {
            // Another device of the class left: armed again.
            m_removalEvent->reset();
            if (opened)
                m_removalArmed = true;
            continue;
        }
        // Done whether or not a callback is set, so other processes no longer find the lost camera
        // entered for this one.
        Zr::ShareMemRemoveDevice(Win::currentProcessId(), deviceInfo.usbIndex);
        ZrStateCallback callback;
        void *user;
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            // Copied under the lock and called without it, so the callback may deregister itself;
            // stopWatchThread recognises this thread by its id and does not join it.
            callback = m_watchOn ? stateCallback : nullptr;
            user = stateUser;
        }
        if (callback)
            callback(deviceInfo.usbIndex, user);
        m_removalEvent->reset();
        std::lock_guard<std::mutex> lock(m_watchMutex);
        // A disconnect is reported once and the thread ends. With the flag cleared, the next
        // RegisterStateCallback starts a new one.
        m_watchRunning = false;
        return;
    }
}
