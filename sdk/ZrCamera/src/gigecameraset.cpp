/*
 * Implements a camera set for one GigE camera: open and close, grabbing, frame callbacks, named
 * features and the I2C and SPI passthrough. Commands take two paths, either the shared GVCP
 * client's register and memory calls or ExchangeCommand, which sends a hand-built packet through
 * the packet service and polls for its acknowledgement. Named features go through m_features,
 * which supplies register addresses and limits. With a registered callback StartGrab runs two
 * loops: imagePass fills the single frame buffer and callbackPass hands it to the user, taking
 * turns through frameEvent and m_frameFree. Grabbing must stop before the set is closed or
 * destroyed.
 */
#include "gigecameraset.h"

#include "demosaic.h"
#include "gainconversion.h"
#include "gigeaddress.h"
#include "gvcp_transport.h"
#include "gvspchannel.h"
#include "packetservice.h"
#include "usbcommandpacket.h"
#include "winclock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kRegOpen = 0x4424;
constexpr std::uint32_t kRegTriggerMode = 0x14028;
constexpr std::uint32_t kRegSoftTrigger = 0x0010440C;
constexpr std::uint32_t kRegUserSetLoad = 0x00107C00;
constexpr std::uint32_t kRegUserSetSave = 0x00107C04;
constexpr std::uint32_t kRegStreamHostPort = 0x0D00;
constexpr std::uint32_t kRegHeartbeat = 0x0938;
constexpr std::uint32_t kFactoryBlock = 0x8000;
constexpr std::uint32_t kFactoryPiece = 256;
constexpr std::uint32_t kReadTimeoutMs = 300;
constexpr std::uint32_t kMemoryTimeoutMs = 3000;
constexpr std::uint32_t kStreamOpenTimeoutMs = 3000;
constexpr std::uint32_t kStreamCloseTimeoutMs = 2000;
// With a 10 ms sleep per poll this bounds the wait for an acknowledgement at about one second.
constexpr int kExchangePolls = 100;
constexpr std::uint32_t kNothingQueued = 6;

struct PixelFormatCode {
    std::uint32_t pixelType;
    std::uint32_t gige;
};
// Used in both directions, by GetEnumFeature and SetEnumFeature. A pixel type missing here cannot
// be set.
constexpr PixelFormatCode kPixelFormats[] = {{0, 0x01080009}, {1, 0x0110000D}, {2, 0x01100011},
                                             {3, 0x01080001}, {6, 0x02180014}, {7, 0x02180015}};

// Bytes per pixel of a ZrPixelType for the frame buffer: 0 for none.
std::uint32_t bytesPerPixel(std::uint32_t pixelType)
{
    switch (pixelType) {
    case 0: case 3: case 10: return 1;
    case 1: case 2: case 4: case 5: return 2;
    case 6: case 7: return 3;
    default: return 0;
    }
}

// A zeroed command of 8 + bytes bytes with its header: acknowledgement
// asked, request id 0xFFFF.
std::vector<std::uint8_t> commandPacket(std::uint16_t code, std::size_t bytes, std::uint16_t lengthField)
{
    std::vector<std::uint8_t> packet(8 + bytes, 0);
    packet[0] = Gvcp::kKey;
    packet[1] = Gvcp::kFlagAckRequired;
    Gvcp::writeBe16(&packet[2], code);
    Gvcp::writeBe16(&packet[4], lengthField);
    Gvcp::writeBe16(&packet[6], 0xFFFF);
    return packet;
}

// Words go out big-endian after the header. A register write has two, address and value, which
// makes a 16-byte packet with a length field of 8.
std::vector<std::uint8_t> command(std::uint16_t code, const std::vector<std::uint32_t> &words)
{
    std::vector<std::uint8_t> packet = commandPacket(code, 4 * words.size(), std::uint16_t(4 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i)
        Gvcp::writeBe32(&packet[8 + 4 * i], words[i]);
    return packet;
}

} // namespace

// The position in kSensors is the index that the gain conversion switches on (3 for IMX290, 9 for
// SC132), so entries must keep their places. The first name found anywhere in the version text
// wins, and a text without a known name counts as 7. strnlen allows for a field filled to its end
// without a terminator.
std::uint32_t GigeSensorModelIndex(const char *version, std::size_t size)
{
    static const char *const kSensors[] = {"IMX273", "IMX265", "IMX264", "IMX290", "IMX178", "IMX226",
                                           "IMX183", "IMX304", "IMX540", "SC132",  "IMX287"};
    const std::string text(version, strnlen(version, size));
    for (std::uint32_t i = 0; i < sizeof kSensors / sizeof kSensors[0]; ++i)
        if (text.find(kSensors[i]) != std::string::npos)
            return i;
    return 7;
}

// A null client selects the shared default one. The set builds its own feature table because
// LoadEepParams later writes this camera's limits into it.
ZR_GIGE_CameraSet::ZR_GIGE_CameraSet(const ZrDeviceInfo &info, GvcpClient *client)
    : ZrCameraSetWithoutStream(info), m_client(client ? *client : defaultGvcpClient()),
      m_features([] {
          std::size_t count = 0;
          const FeatureRow *rows = gigeFeatureRows(&count);
          return FeatureTable(rows, count);
      }())
{
    kind = ZR_TRANSPORT_GIGE;
    for (int i = 0; i < 4; ++i)
        m_cameraIp[std::size_t(i)] = std::uint8_t(info.currentIp >> (24 - 8 * i));
    // Rejoins the two 24-bit halves that EnumGigeDevices split: macHigh 0x001122 gives the bytes
    // 00 11 22.
    for (int i = 0; i < 3; ++i) {
        m_cameraMac[std::size_t(i)] = std::uint8_t(info.macHigh >> (16 - 8 * i));
        m_cameraMac[std::size_t(i + 3)] = std::uint8_t(info.macLow >> (16 - 8 * i));
    }
    m_sensorModelIndex = GigeSensorModelIndex(info.gigeDeviceVersion, sizeof info.gigeDeviceVersion);
}

// StopGrab goes first: it ends the delivery loops, whose passes use this object's members, and
// needs the camera still open for its register write.
ZR_GIGE_CameraSet::~ZR_GIGE_CameraSet()
{
    if (grabbing)
        StopGrab();
    if (opened)
        Close();
    opened = 0;
}

// Sends one raw command and waits for its acknowledgement; 0 means that it arrived, and judging
// its content is left to the caller. response must hold kGigeExchangeBytes bytes and is cleared
// even when the arguments are refused. The packet needs at least 4 bytes because the command code
// is read from it.
std::uint32_t ZR_GIGE_CameraSet::ExchangeCommand(std::uint32_t length, const std::uint8_t *packet,
                                                 std::uint8_t *response)
{
    std::memset(response, 0, kGigeExchangeBytes);
    PacketService *service = m_client.service();
    if (!service || !packet || length < 4)
        return kNothingQueued;
    service->sendData(m_cameraIp.data(), Gvcp::kPort, kGigeCommandPort, length, packet);
    Win::Clock::sleepMs(20);
    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes, 0);
    // An acknowledgement's code is the command's plus one, and comparing the low byte is enough
    // here: vendor command 0x8088 waits for 0x89. The request id cannot tell answers apart, as
    // most packets built here carry the same 0xFFFF.
    const std::uint8_t wanted = std::uint8_t(packet[3] + 1);
    // The service's queue answers at once: an empty poll waits as long as a
    // foreign frame does, so the acknowledgement gets its whole bound of the
    // clock however fast the polls run.
    for (int poll = 0; poll < kExchangePolls; ++poll) {
        if (service->receiveDataByIpPort(m_cameraIp.data(), kGigeCommandPort, frame.data()) != 0) {
            Win::Clock::sleepMs(10);
            continue;
        }
        std::memcpy(response, frame.data() + Gvcp::kFrameUdpOffset, kGigeExchangeBytes);
        Gvcp::FrameView view;
        // Only the command's own acknowledgement from the camera's GVCP port ends the wait.
        if (Gvcp::decodeFrame(frame.data(), frame.size(), view) && view.sourcePort == Gvcp::kPort &&
            view.udpBytes >= 4 && view.udp[3] == wanted)
            return 0;
        Win::Clock::sleepMs(10);
    }
    return kNothingQueued;
}

std::uint32_t ZR_GIGE_CameraSet::exchangeWriteReg(std::uint32_t reg, std::uint32_t value)
{
    const auto packet = command(Gvcp::kWriteRegCmd, {reg, value});
    std::uint8_t response[kGigeExchangeBytes];
    return ExchangeCommand(std::uint32_t(packet.size()), packet.data(), response);
}

std::uint32_t ZR_GIGE_CameraSet::exchangeReadRegs(std::initializer_list<std::uint32_t> regs)
{
    const auto packet = command(Gvcp::kReadRegCmd, std::vector<std::uint32_t>(regs));
    std::uint8_t response[kGigeExchangeBytes];
    return ExchangeCommand(std::uint32_t(packet.size()), packet.data(), response);
}

// Closes first, so that opening an open set starts afresh, and the result of that is ignored. The
// set counts as opened only after the open register was acknowledged and the probe reads were
// answered.
std::uint32_t ZR_GIGE_CameraSet::Open()
{
    Close();
    if (tableIndex == kUnboundTableIndex)
        return ZR_E_NOT_BOUND;
    if (exchangeWriteReg(kRegOpen, 1) != 0)
        return kGigeOpenProbeFailed;
    Win::Clock::sleepMs(50);
    // Either of two register pairs will do: if 0x14010 brings no answer, the same probe is made
    // with 0x4010 before the open is given up.
    if (exchangeReadRegs({0x14010, 0x14014}) != 0) {
        const std::uint32_t second = exchangeReadRegs({0x4010, 0x14014});
        Win::Clock::sleepMs(50);
        if (second != 0)
            return kGigeOpenProbeFailed;
    }
    if (exchangeReadRegs({0x442C, 0x4430, 0x4434, 0x4438}) != 0)
        return kGigeOpenProbeFailed;
    opened = 1;
    std::uint32_t value = 0;
    std::uint32_t rc = m_client.ReadReg(m_cameraIp, kRegHeartbeat, &value, kReadTimeoutMs);
    if (rc != 0)
        rc = m_client.ReadReg(m_cameraIp, kRegHeartbeat, &value, kReadTimeoutMs);
    return rc;
}

// opened is cleared only on an acknowledged write, so after a failure the set still counts as open
// and Close can be called again.
std::uint32_t ZR_GIGE_CameraSet::Close()
{
    if (exchangeWriteReg(kRegOpen, 0) != 0)
        return 2;
    opened = 0;
    return ZR_OK;
}

bool ZR_GIGE_CameraSet::IsOpened()
{
    return opened != 0;
}

bool ZR_GIGE_CameraSet::IsConnected()
{
    return opened != 0;
}

bool ZR_GIGE_CameraSet::IsGrabbing()
{
    return opened != 0 && grabbing != 0;
}

// Two tries 20 ms apart; the client's own error code is replaced by 2.
std::uint32_t ZR_GIGE_CameraSet::readRetry(std::uint32_t reg, std::uint32_t *value)
{
    if (m_client.ReadReg(m_cameraIp, reg, value, kReadTimeoutMs) == 0)
        return 0;
    Win::Clock::sleepMs(20);
    return m_client.ReadReg(m_cameraIp, reg, value, kReadTimeoutMs) == 0 ? 0 : 2;
}

std::uint32_t ZR_GIGE_CameraSet::ReadFeatureRegister(const char *name, std::uint32_t *value)
{
    std::uint32_t reg = 0;
    if (m_features.RegisterOf(name, &reg) != 0)
        return 2;
    return readRetry(reg, value);
}

// Returns the raw register value, except that Width and Height are corrected for binning. The
// inner calls ask for the binning features, which skip that branch, so the recursion ends one
// level down.
std::uint32_t ZR_GIGE_CameraSet::GetIntFeature(const char *name, std::int64_t *current)
{
    std::uint32_t value = 0;
    if (const std::uint32_t rc = ReadFeatureRegister(name, &value))
        return rc;
    const std::string feature(name);
    if (feature == "Width" || feature == "Height") {
        std::int64_t h = 0, v = 0;
        if (GetIntFeature("BinningH", &h) != 0)
            h = 0;
        if (GetIntFeature("BinningV", &v) != 0)
            v = 0;
        std::uint32_t maximum = 0;
        // Binning of 0/0 or 1/1 leaves the register value as it is. Any other pair takes half the
        // sensor maximum, so a WidthMax of 1920 gives 960; if the maximum cannot be read, the
        // register value stands.
        if (!((h == 0 && v == 0) || (h == 1 && v == 1)) &&
            ReadFeatureRegister(feature == "Width" ? "WidthMax" : "HeightMax", &maximum) == 0)
            value = maximum / 2;
    }
    *current = value;
    return 0;
}

// Translates camera codes to API values for two features. An unknown pixel format code is returned
// unchanged.
std::uint32_t ZR_GIGE_CameraSet::GetEnumFeature(const char *name, std::uint32_t *current)
{
    std::uint32_t value = 0;
    if (const std::uint32_t rc = ReadFeatureRegister(name, &value))
        return rc;
    const std::string feature(name);
    if (feature == "PixelFormat") {
        for (const PixelFormatCode &code : kPixelFormats)
            if (code.gige == value) {
                value = code.pixelType;
                break;
            }
    } else if (feature == "BalanceWhiteAuto" && value <= 1) {
        // The camera stores this switch inverted: register 0 reads as 1 and 1 as 0, while larger
        // values pass through. SetEnumFeature flips it back in the same way.
        value ^= 1;
    }
    *current = value;
    return 0;
}

// Prepares the camera and the frame buffer, then starts the delivery loops if a callback is
// registered; otherwise the caller fetches frames with GrabOneFrame. The stream must be open
// before the buffer is sized, because the channel's frame size comes from it.
std::uint32_t ZR_GIGE_CameraSet::StartGrab()
{
    stopDelivery(); // the buffer is about to be replaced
    blockIdWraps = 0;
    std::uint32_t triggerMode = 0;
    if (m_client.ReadReg(m_cameraIp, kRegTriggerMode, &triggerMode, kReadTimeoutMs) != 0 &&
        m_client.ReadReg(m_cameraIp, kRegTriggerMode, &triggerMode, kReadTimeoutMs) != 0)
        triggerMode = 0;
    exchangeWriteReg(kRegTriggerMode, triggerMode & 0xFF);
    std::int64_t w = 0, h = 0;
    if (GetIntFeature("Width", &w) != 0)
        w = 0;
    if (GetIntFeature("Height", &h) != 0)
        h = 0;
    if (m_client.OpenStream(m_cameraIp, kGigeStreamPort, kStreamOpenTimeoutMs) != 0)
        return ZR_E_DEVICE_IN_USE;
    m_client.SetResend(m_cameraIp, triggerMode);
    Win::Clock::sleepMs(20);
    // Releases the old buffer before the new one is allocated, so that two full frames need not be
    // held at once.
    m_frameBuffer.clear();
    m_frameBuffer.shrink_to_fit();
    std::uint32_t type = 0;
    if (GetEnumFeature("PixelFormat", &type) != 0 || bytesPerPixel(type) == 0)
        return 2;
    // The receiver writes the channel's whole frame, which the Width and Height
    // features (halved under binning) may not cover: the larger of the two.
    const std::uint64_t featureBytes = std::uint64_t(w) * std::uint64_t(h) * bytesPerPixel(type);
    // For 1920 x 1080 at 3 bytes per pixel the features give 6,220,800 bytes and the buffer
    // 6,220,801. The extra byte also keeps the buffer from being empty, which GrabOneFrame would
    // turn into a null pointer. The product is formed in 64 bits so the limit test below sees the
    // true size.
    const std::uint64_t bytes = std::max<std::uint64_t>(featureBytes, m_client.StreamFrameSize(m_cameraIp)) + 1;
    if (bytes > 0xFFFFFFFFull)
        return 2;
    m_frameBuffer.assign(std::size_t(bytes), 0);
    lastBlockId = 0;
    grabbing = 1;
    if (imageCallbackRegistered)
        return startDelivery();
    return ZR_OK;
}

// Setting the stream's host port to 0 tells the camera to stop sending. The delivery loops end
// before the stream closes, so that no pass is still grabbing from it. Failures along the way are
// not reported.
std::uint32_t ZR_GIGE_CameraSet::StopGrab()
{
    exchangeWriteReg(kRegStreamHostPort, 0);
    Win::Clock::sleepMs(20);
    stopDelivery();
    m_client.CloseStream(m_cameraIp, kStreamCloseTimeoutMs);
    Win::Clock::sleepMs(20);
    grabbing = 0;
    return ZR_OK;
}

// Replaces the feature table's limits with those the camera holds, for features that have both
// limit registers. Limits are kept in register units, which is what CheckRange and GetRange then
// work with. A register that fails twice ends the load with 2, and limits set before that stay.
std::uint32_t ZR_GIGE_CameraSet::LoadEepParams()
{
    for (const std::uint32_t key : m_features.keys()) {
        const std::array<std::string, 5> *row = m_features.row(key);
        if (!row)
            continue;
        const char *name = (*row)[0].c_str();
        std::uint32_t lower = 0, upper = 0;
        if (m_features.MinRegisterOf(name, &lower) != 0 || lower == kNoLimitRegister ||
            m_features.MaxRegisterOf(name, &upper) != 0)
            continue;
        std::uint32_t minimum = 0, maximum = 0;
        if (readRetry(lower, &minimum) != 0 || readRetry(upper, &maximum) != 0)
            return 2;
        m_features.SetRange(name, std::int32_t(minimum), std::int32_t(maximum));
    }
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::ReadEepParam(std::uint8_t *)
{
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::SoftTrigger()
{
    // The reset comes before the trigger so that it cannot hit the frame which the trigger starts.
    m_client.ResetStream(m_cameraIp);
    return exchangeWriteReg(kRegSoftTrigger, 0);
}

// Unlike writeRetry, the second try follows without a pause.
std::uint32_t ZR_GIGE_CameraSet::writeTwice(std::uint32_t reg, std::uint32_t value)
{
    return m_client.WriteReg(m_cameraIp, reg, value, kReadTimeoutMs) == 0 ||
                   m_client.WriteReg(m_cameraIp, reg, value, kReadTimeoutMs) == 0
               ? 0
               : 2;
}

std::uint32_t ZR_GIGE_CameraSet::UserSetLoad()
{
    return writeTwice(kRegUserSetLoad, 1);
}

std::uint32_t ZR_GIGE_CameraSet::UserSetSave()
{
    return writeTwice(kRegUserSetSave, 1);
}

// Copies the factory block down to the working area 0x8000 below it, then has the camera load it.
// A piece that cannot be read or written in two tries ends the copy with 2, with the earlier
// pieces already in place.
std::uint32_t ZR_GIGE_CameraSet::RestoreFactoryParameters()
{
    std::uint8_t piece[kFactoryPiece] = {};
    m_client.ReadMem(m_cameraIp, kFactoryBlock, kFactoryPiece, piece, kMemoryTimeoutMs);
    // Erased memory reads as 0xFF, so a first piece of nothing else means that no factory set was
    // stored, and the working area is left alone.
    if (std::all_of(piece, piece + kFactoryPiece, [](std::uint8_t b) { return b == 0xFF; }))
        return kGigeNoFactorySet;
    // 128 pieces of 256 bytes: 0x8000 is copied to 0x0000 and the last one, 0xFF00, to 0x7F00.
    for (std::uint32_t at = kFactoryBlock; at <= 0xFF00; at += kFactoryPiece) {
        if (m_client.ReadMem(m_cameraIp, at, kFactoryPiece, piece, kMemoryTimeoutMs) != 0) {
            Win::Clock::sleepMs(20);
            if (m_client.ReadMem(m_cameraIp, at, kFactoryPiece, piece, kMemoryTimeoutMs) != 0)
                return 2;
        }
        if (m_client.WriteMem(m_cameraIp, at - kFactoryBlock, kFactoryPiece, piece, kMemoryTimeoutMs) != 0) {
            Win::Clock::sleepMs(20);
            if (m_client.WriteMem(m_cameraIp, at - kFactoryBlock, kFactoryPiece, piece, kMemoryTimeoutMs) != 0)
                return 2;
        }
        Win::Clock::sleepMs(5);
    }
    Win::Clock::sleepMs(5);
    UserSetLoad();
    return ZR_OK;
}

// Only the address is used; the mask and gateway arguments have no effect, since GigeForceIpByMac
// sends fixed ones. The camera is addressed by its MAC, so the call does not depend on its present
// IP. m_cameraIp is not changed here.
std::uint32_t ZR_GIGE_CameraSet::ForceIp(std::uint32_t address, std::uint32_t, std::uint32_t)
{
    const Gvcp::Ip4 ip{std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
                       std::uint8_t(address)};
    return GigeForceIpByMac(m_client, m_cameraMac, ip);
}

// ---- frame delivery ----

std::uint32_t GigeFrameNumber(std::uint16_t blockId, std::uint32_t *wraps, std::uint32_t *lastBlockId)
{
    // Extends the 16-bit block id to a running number. The lap is counted when block 65535
    // arrives, but extra is taken before that count: 65535 still returns 65535, and the following
    // block 1 returns 65535 + 1 = 65536.
    const std::uint32_t extra = *wraps > 0 ? *wraps * 65535u : 0;
    // A last id of 65535 is exempt because its lap was counted on its own arrival; the drop back
    // to 1 must not count again.
    if (!(blockId < 65535 && *lastBlockId <= blockId) && *lastBlockId != 65535)
        ++*wraps;
    *lastBlockId = blockId;
    return *wraps > 0 ? blockId + extra : blockId;
}

namespace {

// GigE Vision pixel formats the frame information names; others keep the
// previous type.
constexpr PixelFormatCode kLeaderFormats[] = {
    {3, 0x01080001}, {0, 0x01080009}, {1, 0x0110000D}, {2, 0x01100011}, {6, 0x02180014}};

} // namespace

// Fetches one frame into the shared buffer and describes it in both info and frameRecord, from
// which callbackPass fills the user's record. ZR_OK does not promise a new image: incomplete
// frames and other payload types also return it, with the previous description left standing.
// *data points to the set's own buffer, which the next frame overwrites and StartGrab replaces.
std::uint32_t ZR_GIGE_CameraSet::GrabOneFrame(std::uint8_t **data, std::uint32_t, std::uint32_t, ZrFrameInfo *info)
{
    if (!data || !info)
        return kFeatureNullOutput;
    GvspLeaderInfo leader;
    std::uint8_t lost = 0;
    std::uint8_t *buffer = m_frameBuffer.empty() ? nullptr : m_frameBuffer.data();
    const std::uint32_t rc = m_client.GrabFrame(m_cameraIp, &leader, buffer, frameBufferCapacity(), 0, &lost,
                                                kGigeGrabWaitMs);
    *data = buffer;
    if (rc != 0)
        return kGigeGrabFailed;
    if (lost) {
        // Counts on from the caller's own record, so the same info has to be passed on each call
        // for a running total.
        ++info->incompleteFrames;
        frameRecord.incompleteFrames = info->incompleteFrames;
        return ZR_OK; // nothing new written: the previous frame's values stand
    }
    if (!GvspIsImagePayload(leader.payloadType))
        return ZR_OK;
    const Gvsp::Leader &image = leader.image;
    const std::uint32_t number = GigeFrameNumber(image.blockId, &blockIdWraps, &lastBlockId);
    info->width = frameRecord.width = std::uint16_t(image.width);
    info->height = frameRecord.height = std::uint16_t(image.height);
    info->frameNumber = frameRecord.frameNumber = number;
    // The type goes to frameRecord first and to info afterwards, so an unlisted format reports the
    // last known type in both.
    for (const PixelFormatCode &code : kLeaderFormats)
        if (code.gige == image.pixelFormat)
            frameRecord.pixelType = code.pixelType;
    info->pixelType = frameRecord.pixelType;
    info->offsetX = frameRecord.offsetX = std::uint16_t(image.offsetX);
    info->offsetY = frameRecord.offsetY = std::uint16_t(image.offsetY);
    return ZR_OK;
}

// Stores the callback but starts no loop; that happens in StartGrab. A callback replaced during
// delivery is picked up by the next callbackPass.
std::uint32_t ZR_GIGE_CameraSet::RegisterImageCallback(ZrImageCallback callback, void *user)
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    imageCallback = callback;
    imageCallbackOn = 1;
    imageCallbackRegistered = 1;
    imageUser = user;
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::DeregisterImageCallback()
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        imageCallback = nullptr;
        imageUser = nullptr;
        imageCallbackRegistered = 0;
    }
    // Called after the lock is released: a callbackPass under way needs the same mutex to finish.
    stopDelivery();
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::RegisterStateCallback(ZrStateCallback callback, void *user)
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    stateCallback = callback;
    stateUser = user;
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::DeregisterStateCallback()
{
    if (!opened)
        return ZR_E_NOT_OPENED;
    stateCallback = nullptr;
    stateUser = nullptr;
    return ZR_OK;
}

// Sets the opening state of the handover, no frame waiting and the buffer free, so imagePass has
// the first turn. If either loop fails to start, both are stopped.
std::uint32_t ZR_GIGE_CameraSet::startDelivery()
{
    imageCallbackOn = 1;
    m_imageRecord = ZrFrameInfo{};
    m_imageThreadWaited = false;
    frameEvent.reset();
    m_frameFree.set();
    if (m_callbackLoop.start([this] { callbackPass(); }, true) != 0 ||
        m_imageLoop.start([this] { imagePass(); }, true) != 0) {
        stopDelivery();
        return ZR_E_THREAD;
    }
    return ZR_OK;
}

void ZR_GIGE_CameraSet::stopDelivery()
{
    imageCallbackOn = 0;
    // Setting both events releases a pass that sits in its 2000 ms wait, so that stopping need not
    // wait for the timeout; the pass then finds its loop off and returns.
    const auto wake = [this] {
        frameEvent.set();
        m_frameFree.set();
    };
    m_callbackLoop.stop(wake);
    m_imageLoop.stop(wake);
}

// Producer half of the handover: waits until the buffer is free, grabs into it and signals
// callbackPass. A failed grab leaves the buffer free, so the next pass tries again at once.
void ZR_GIGE_CameraSet::imagePass()
{
    if (!m_imageThreadWaited) {
        Win::Clock::sleepMs(20);
        m_imageThreadWaited = true;
    }
    // The callback still reads the buffer until it sets m_frameFree.
    if (!m_frameFree.wait(2000) || !m_imageLoop.on())
        return;
    // GrabOneFrame also returns 0 for an incomplete frame, so the user's callback runs then too
    // and sees the raised incompleteFrames count.
    if (GrabOneFrame(&imagePointer, kGigeGrabWaitMs, 0, &m_imageRecord) == 0) {
        // Must precede frameEvent.set(): once signalled, callbackPass could finish and set
        // m_frameFree before this reset, which would wipe out its signal and stall the next pass
        // until its wait times out.
        m_frameFree.reset();
        frameEvent.set();
    }
}

// Consumer half of the handover. Without a callback the frame is dropped, but the events are still
// turned over so that imagePass can go on.
void ZR_GIGE_CameraSet::callbackPass()
{
    if (!frameEvent.wait(2000) || !m_callbackLoop.on())
        return;
    ZrImageCallback callback;
    void *user;
    {
        // The pair is copied under the lock so callback and user belong together, and the call is
        // made outside it, so a callback may call RegisterImageCallback without blocking on the
        // mutex.
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = imageCallback;
        user = imageUser;
    }
    if (callback) {
        frameInfo->pixelType = frameRecord.pixelType;
        frameInfo->width = frameRecord.width;
        frameInfo->height = frameRecord.height;
        frameInfo->frameNumber = frameRecord.frameNumber;
        frameInfo->frameTotal = frameRecord.frameNumber;
        frameInfo->incompleteFrames = frameRecord.incompleteFrames;
        frameInfo->offsetX = frameRecord.offsetX;
        frameInfo->offsetY = frameRecord.offsetY;
        callback(imagePointer, frameInfo, user);
    }
    // Reset before the buffer is released: in the other order imagePass could signal a new frame
    // in between, and this reset would lose it.
    frameEvent.reset();
    m_frameFree.set();
}

// ---- typed feature access ----

namespace {

constexpr std::uint16_t kVendorCommand = 0x8088;
constexpr std::uint32_t kRegReverseYMirror = 0x4450;
constexpr std::uint32_t kRegReverseYCondition = 0x4498;

// Text length in 32-bit registers of four characters each, so 8 stands for 32 bytes.
struct StringLength {
    const char *name;
    std::uint32_t registers;
};
constexpr StringLength kStringLengths[] = {{"DeviceModelName", 8}, {"DeviceVersion", 8}, {"DeviceVendorName", 8},
                                           {"DeviceSerialNumber", 4}, {"DeviceUserID", 4}};

bool is(const char *name, const char *wanted)
{
    return std::strcmp(name, wanted) == 0;
}

// Fixed point with 12 fraction bits, the rest cut off: 1.5 becomes 6144. fromFixed is the reverse.
std::int32_t toFixed(float value)
{
    return Zr::truncateSaturating(value * 4096.0f);
}

float fromFixed(std::uint32_t reg)
{
    return float(double(reg) / 4096.0);
}

} // namespace

std::uint32_t ZR_GIGE_CameraSet::writeRetry(std::uint32_t reg, std::uint32_t value)
{
    if (m_client.WriteReg(m_cameraIp, reg, value, kReadTimeoutMs) == 0)
        return 0;
    Win::Clock::sleepMs(20);
    return m_client.WriteReg(m_cameraIp, reg, value, kReadTimeoutMs) == 0 ? 0 : 2;
}

// The range is checked before anything is sent, and CheckRange's own code is passed on; an unknown
// name or a failed write gives 2. value and the limits are both in register units.
std::uint32_t ZR_GIGE_CameraSet::writeFeature(const char *name, std::int32_t value)
{
    if (const std::uint32_t rc = m_features.CheckRange(name, value))
        return rc;
    std::uint32_t reg = 0;
    if (m_features.RegisterOf(name, &reg) != 0)
        return 2;
    return writeRetry(reg, std::uint32_t(value));
}

std::uint32_t ZR_GIGE_CameraSet::vendorExchange(std::uint16_t length, const std::vector<std::uint8_t> &payload,
                                                std::uint8_t *response)
{
    std::vector<std::uint8_t> packet = commandPacket(kVendorCommand, payload.size(), length);
    std::copy(payload.begin(), payload.end(), packet.begin() + 8);
    return ExchangeCommand(std::uint32_t(packet.size()), packet.data(), response);
}

// Adds the limits to the current value. For Gain the current value and both limits are converted
// from register to API units, so the three can be compared with each other.
std::uint32_t ZR_GIGE_CameraSet::GetIntFeature(const char *name, ZrIntValue *value)
{
    if (!name || !value)
        return kFeatureNullOutput;
    std::int64_t current = 0;
    if (const std::uint32_t rc = GetIntFeature(name, &current))
        return rc;
    std::int32_t minimum = 0, maximum = 0;
    m_features.GetRange(name, &minimum, &maximum);
    std::int32_t now = std::int32_t(std::uint32_t(current));
    if (is(name, "Gain")) {
        now = Zr::gainRegisterToValue(m_sensorModelIndex, now);
        minimum = Zr::gainRegisterToValue(m_sensorModelIndex, minimum);
        maximum = Zr::gainRegisterToValue(m_sensorModelIndex, maximum);
    }
    value->current = now;
    value->maximum = maximum;
    value->minimum = minimum;
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::SetIntFeature(const char *name, std::int32_t value)
{
    if (!name)
        return kFeatureNullOutput;
    std::int32_t reg = value;
    // Gain is converted before the range check because the stored limits are register values. A
    // gain without a finite register gives 5 and nothing is written.
    if (is(name, "Gain") && !Zr::gainValueToRegister(m_sensorModelIndex, double(value), &reg))
        return 5;
    if (const std::uint32_t rc = writeFeature(name, reg))
        return rc;
    if (is(name, "ReverseY")) {
        // Starts at 1 so that a failed read counts as condition not met and the second register is
        // left alone.
        std::uint32_t condition = 1;
        if (readRetry(kRegReverseYCondition, &condition) == 0 && condition == 0) {
            writeRetry(kRegReverseYMirror, std::uint32_t(reg));
            Win::Clock::sleepMs(10);
        }
    }
    Win::Clock::sleepMs(5);
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::GetEnumFeature(const char *name, ZrEnumValue *value)
{
    if (!name || !value)
        return kFeatureNullOutput;
    std::uint32_t current = 0;
    if (const std::uint32_t rc = GetEnumFeature(name, &current))
        return rc;
    value->current = current;
    return ZR_OK;
}

// Counterpart of GetEnumFeature: turns the API value into the camera's code, writes it, and
// carries out what follows from a changed trigger mode or white balance.
std::uint32_t ZR_GIGE_CameraSet::SetEnumFeature(const char *name, std::uint32_t value)
{
    if (!name)
        return kFeatureNullOutput;
    std::uint32_t reg = value;
    if (is(name, "PixelFormat")) {
        const PixelFormatCode *found = nullptr;
        for (const PixelFormatCode &code : kPixelFormats)
            if (code.pixelType == value)
                found = &code;
        if (!found)
            return 2;
        reg = found->gige;
    } else if (is(name, "BalanceWhiteAuto") && value <= 1) {
        reg = value ^ 1;
    }
    // The pixel-format codes lie past the default bounds: the range applies
    // to the pixel type there.
    if (is(name, "PixelFormat")) {
        if (const std::uint32_t rc = m_features.CheckRange(name, std::int32_t(value)))
            return rc;
        std::uint32_t address = 0;
        if (m_features.RegisterOf(name, &address) != 0)
            return 2;
        return writeRetry(address, reg);
    }
    if (const std::uint32_t rc = writeFeature(name, std::int32_t(reg)))
        return rc;
    if (is(name, "TriggerMode"))
        m_client.SetResend(m_cameraIp, reg);
    // reg is already inverted, so 0 here means the caller passed 1. The camera's ratios are then
    // read back and stored as the manual ratio features.
    if (is(name, "BalanceWhiteAuto") && reg == 0) {
        std::vector<std::uint8_t> payload(16, 0);
        payload[0] = 0x03;
        payload[2] = 0x18;
        std::uint8_t response[kGigeExchangeBytes];
        const std::uint32_t rc = vendorExchange(0x0010, payload, response);
        // A read-back that did not come leaves the manual ratios as they are.
        if (rc != 0)
            return rc;
        // 16-bit values with 12 fraction bits: 0x1800 is 6144 and gives 1.5. A float holds them
        // exactly, so SetFloatFeature arrives at the same register value again.
        const auto ratio = [&](int at) { return float(Gvcp::readBe16(response + at) / 4096.0); };
        Win::Clock::sleepMs(10);
        SetFloatFeature("BalanceWhiteRatioR", ratio(28));
        SetFloatFeature("BalanceWhiteRatioG", ratio(26));
        SetFloatFeature("BalanceWhiteRatioB", ratio(24));
        return rc;
    }
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::GetBoolFeature(const char *name, std::uint8_t *value)
{
    if (!name || !value)
        return kFeatureNullOutput;
    std::uint32_t reg = 0;
    if (const std::uint32_t rc = ReadFeatureRegister(name, &reg))
        return rc;
    *value = reg == 1 ? 1 : 0;
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::SetBoolFeature(const char *name, std::uint8_t value)
{
    if (!name)
        return kFeatureNullOutput;
    // Any nonzero value is written as 1, the one register value that GetBoolFeature reports as
    // true.
    return writeFeature(name, value ? 1 : 0);
}

std::uint32_t ZR_GIGE_CameraSet::GetFloatFeature(const char *name, ZrFloatValue *value)
{
    if (!name || !value)
        return kFeatureNullOutput;
    std::uint32_t reg = 0;
    if (const std::uint32_t rc = ReadFeatureRegister(name, &reg))
        return rc;
    std::int32_t minimum = 0, maximum = 0;
    m_features.GetRange(name, &minimum, &maximum);
    value->current = fromFixed(reg);
    value->maximum = float(double(maximum) / 4096.0);
    value->minimum = float(double(minimum) / 4096.0);
    return ZR_OK;
}

// Writes the value as fixed point and, for Gamma, uploads a matching 256-entry table as well. The
// return value for Gamma is that of the upload.
std::uint32_t ZR_GIGE_CameraSet::SetFloatFeature(const char *name, float value)
{
    if (!name)
        return kFeatureNullOutput;
    const std::int32_t reg = toFixed(value);
    if (const std::uint32_t rc = writeFeature(name, reg))
        return rc;
    if (!is(name, "Gamma"))
        return ZR_OK;
    Win::Clock::sleepMs(100);
    std::uint32_t table[256] = {};
    // Built from the register value, not from the argument, so the table matches what the camera
    // holds after the cut to 1/4096 steps.
    BuildGammaTable(double(reg) / 4096.0, table); // outside (0, 5]: all zero
    std::vector<std::uint8_t> payload(8 + 256, 0);
    payload[0] = 0x04;
    payload[1] = 0x01;
    for (int i = 0; i < 256; ++i)
        payload[std::size_t(8 + i)] = std::uint8_t(table[i]);
    std::uint8_t response[kGigeExchangeBytes];
    // 0x0108 is 264, the 8 leading bytes plus 256 table entries.
    return vendorExchange(0x0108, payload, response);
}

// Reads text registers one by one, or asks for the firmware version with a vendor command. For
// register texts 64 bytes are written to value256 whatever the text's length.
std::uint32_t ZR_GIGE_CameraSet::GetStringFeature(const char *name, char *value256)
{
    if (!name || !value256)
        return kFeatureNullOutput;
    if (is(name, "DeviceFirmwareVersion")) {
        std::vector<std::uint8_t> payload(16, 0);
        payload[0] = 0x03;
        payload[2] = 0x08;
        std::uint8_t response[kGigeExchangeBytes];
        const std::uint32_t rc = vendorExchange(0x0010, payload, response);
        // Two response bytes as four hex digits: 0x01 and 0x2A give "012A".
        std::snprintf(value256, 6, "%02X%02X", response[17], response[19]);
        value256[5] = 0;
        return rc;
    }
    std::uint32_t address = 0;
    if (m_features.RegisterOf(name, &address) != 0)
        return 2;
    std::uint32_t count = 0;
    for (const StringLength &entry : kStringLengths)
        if (is(name, entry.name))
            count = entry.registers;
    std::uint8_t bytes[64] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t reg = 0;
        if (readRetry(address + 4 * i, &reg) != 0)
            return 2;
        // Big-endian storage keeps the characters in reading order. The longest text fills 32 of
        // the 64 zeroed bytes, so a terminator follows.
        Gvcp::writeBe32(bytes + 4 * i, reg);
    }
    std::memcpy(value256, bytes, sizeof bytes);
    return ZR_OK;
}

std::uint32_t ZR_GIGE_CameraSet::SetStringFeature(const char *name, const char *text)
{
    if (!name || !text)
        return kFeatureNullOutput;
    std::uint32_t address = 0;
    if (m_features.RegisterOf(name, &address) != 0)
        return 2;
    // Looking one character past the maximum is enough to tell a text that just fits from one that
    // is too long, without scanning on.
    const std::size_t length = strnlen(text, kGigeStringWriteMax + 1);
    if (length > kGigeStringWriteMax)
        return 5; // the packet has no room for it
    // Text plus terminator, rounded up to whole 32-bit words as a GVCP memory write needs: 3
    // characters take 4 bytes, 4 or 5 take 8. The length field adds 4 for the address.
    const std::size_t data = (length + 1 + 3) / 4 * 4;
    std::vector<std::uint8_t> packet = commandPacket(Gvcp::kWriteMemCmd, 4 + data, std::uint16_t(data + 4));
    Gvcp::writeBe32(&packet[8], address & 0xFFFF);
    std::memcpy(&packet[12], text, length);
    std::uint8_t response[kGigeExchangeBytes];
    const std::uint32_t rc = ExchangeCommand(std::uint32_t(packet.size()), packet.data(), response);
    Win::Clock::sleepMs(10);
    return rc;
}

// ---- I2C and SPI ----

namespace {

constexpr std::size_t kBusPacketBytes = 24;
constexpr int kIicWriteMax = 6;
constexpr int kSpiWriteMax = 5;

// The mode word's address width code and data bytes; false outside the table.
bool busWidths(std::uint16_t mode, int *addressCode, int *dataBytes)
{
    const ZrUsb::IicMode m = ZrUsb::decodeIicMode(mode);
    if (m.addressBytes < 0 || m.addressBytes > 4 || m.dataBytes < 1)
        return false;
    *addressCode = m.addressBytes;
    *dataBytes = m.dataBytes;
    return true;
}

// Response data starts at byte 16, highest byte first: 12 34 gives 0x1234.
std::uint64_t assemble(const std::uint8_t *response, int dataBytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < dataBytes; ++i)
        value = (value << 8) | response[16 + i];
    return value;
}

} // namespace

// Sends a 24-byte vendor packet, the header and the 16 bytes of body16, under the given request
// id. The 10 ms pause follows failed exchanges too. response needs kGigeExchangeBytes bytes, and
// so does a reply passed to WriteIIC or WriteSPI.
std::uint32_t ZR_GIGE_CameraSet::busExchange(std::uint16_t lengthField, std::uint16_t requestId,
                                             const std::uint8_t *body16, std::uint8_t *response)
{
    std::vector<std::uint8_t> packet = commandPacket(kVendorCommand, kBusPacketBytes - 8, lengthField);
    Gvcp::writeBe16(&packet[6], requestId);
    std::copy(body16, body16 + 16, packet.begin() + 8);
    const std::uint32_t rc = ExchangeCommand(std::uint32_t(packet.size()), packet.data(), response);
    Win::Clock::sleepMs(10);
    return rc;
}

std::uint32_t ZR_GIGE_CameraSet::busRead(std::uint16_t lengthField, std::uint16_t requestId, const std::uint8_t *body16,
                                          int count, std::uint64_t *value)
{
    std::uint8_t response[kGigeExchangeBytes];
    const std::uint32_t rc = busExchange(lengthField, requestId, body16, response);
    *value = assemble(response, count); // zero when nothing came
    return rc;
}

std::uint32_t ZR_GIGE_CameraSet::WriteIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t value,
                                          std::uint16_t mode, std::uint8_t *reply)
{
    int code = 0, count = 0;
    if (!busWidths(mode, &code, &count))
        return 2;
    std::uint8_t body[16] = {0x20, device, 0, std::uint8_t(code), 0, std::uint8_t(count), 0, 0,
                             std::uint8_t(reg >> 8), std::uint8_t(reg)};
    // Lowest byte first: 0x1234 with two data bytes is stored as 34 12. The cap of 6 ends the loop
    // at body[15], the last byte.
    for (int i = 0; i < std::min(count, kIicWriteMax); ++i)
        body[10 + i] = std::uint8_t(value >> (8 * i));
    std::uint8_t own[kGigeExchangeBytes];
    return busExchange(0x0010, 0xFFFF, body, reply ? reply : own);
}

std::uint32_t ZR_GIGE_CameraSet::ReadIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t *value,
                                         std::uint16_t mode)
{
    int code = 0, count = 0;
    if (!busWidths(mode, &code, &count))
        return 2;
    if (!value)
        return kFeatureNullOutput;
    // I2C marks a read by bit 0 of the address byte, so callers pass the even write address for
    // both directions. The register number sits at bytes 10 and 11 here, against 8 and 9 in the
    // write.
    const std::uint8_t body[16] = {0x21, std::uint8_t(device + 1), 0, std::uint8_t(code), 0, std::uint8_t(count),
                                   0, 0, 0, 0, std::uint8_t(reg >> 8), std::uint8_t(reg)};
    return busRead(0x0010, 0x0000, body, count, value);
}

std::uint32_t ZR_GIGE_CameraSet::WriteSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t value,
                                          std::uint16_t mode, std::uint8_t *reply)
{
    int code = 0, count = 0;
    if (!busWidths(mode, &code, &count))
        return 2;
    std::uint8_t body[16] = {0x26, 0x01, 0, 0x01, 0, 0, 0x04, 0, chip, std::uint8_t(reg >> 8), std::uint8_t(reg)};
    // Data starts one byte later than in WriteIIC because the chip byte precedes the register,
    // hence the cap of 5 to stay within the 16 bytes.
    for (int i = 0; i < std::min(count, kSpiWriteMax); ++i)
        body[11 + i] = std::uint8_t(value >> (8 * i));
    std::uint8_t own[kGigeExchangeBytes];
    return busExchange(0x000C, 0xFFFF, body, reply ? reply : own);
}

// The mode is checked before the pointer, so a bad mode returns 2 even when value is null. Of the
// decoded mode only the data width goes into the packet, which carries chip - 1 as its chip byte.
std::uint32_t ZR_GIGE_CameraSet::ReadSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t *value,
                                         std::uint16_t mode)
{
    int code = 0, count = 0;
    if (!busWidths(mode, &code, &count))
        return 2;
    if (!value)
        return kFeatureNullOutput;
    const std::uint8_t body[16] = {0x27, 0x01, 0, 0x01, 0x03, 0, std::uint8_t(count), 0,
                                   std::uint8_t(chip - 1), std::uint8_t(reg >> 8), std::uint8_t(reg)};
    return busRead(0x000B, 0xFFFF, body, count, value);
}
