/*
 * Turns one packet from the statistics queue into either a step of the black-level read-back or a
 * new exposure. Register replies are tried first, so the read-back works even with auto exposure
 * off; what is not taken as a reply is joined into a statistics block and run through the core.
 * The time and gain it returns go out through the exposure controls. The read-back keeps its place
 * in device.ae between packets, because each reply sets off the next request.
 */
#include "aesender.h"

#include "aestep.h"
#include "commandsender.h"
#include "exposurecontrols.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"
#include "saturate.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace Orvikcamera {

namespace {

constexpr uint8_t kBlackStatus = 0x9C;
constexpr uint8_t kBlackLevelRegs[3] = {0x80, 0x84, 0x88};
// Also stands in for a time from the core that is not finite.
constexpr double kMaxLoopTimeUs = 300000.0;

bool sendReadRequest(OrvikcamDevice &device, uint32_t reg)
{
    // A read is an ordinary register record with bit 31 of the address set and value 0, so 0x9C
    // goes out as 0x8000009C. Its answer arrives later as a packet of the statistics queue.
    const RegisterRecord r = fpgaRecord(reg | 0x80000000u, 0);
    return synchSendData(&device, r.data(), int(r.size())) == 0;
}

const char *const kReadLogs[3] = {"read bbl r rigerster...", "read bbl g rigerster...", "read bbl b rigerster..."};

// Asks for the level of channel; the next one is asked for when its reply is
// in, so the three replies never overrun the two-record statistics queue.
void readBlackLevel(OrvikcamDevice &device, int channel)
{
    if (sendReadRequest(device, kBlackLevelRegs[channel]))
        LOG(INFO) << kReadLogs[channel];
}

// A zero status only asks again, so the polling is paced by the replies. A nonzero one starts the
// read-back at red, and restarts it if one was under way.
void blackStatus(OrvikcamDevice &device, uint32_t value)
{
    AeDeviceState &s = device.ae;
    if (value == 0) {
        if (sendReadRequest(device, kBlackStatus))
            LOG(INFO) << "read bbl status again...";
        return;
    }
    s.blackLevelPending = true;
    s.blackLevelReplies = 0;
    LOG(WARNING) << "bbl_Valid=" << s.blackLevelPending;
    readBlackLevel(device, 0);
}

void blackLevel(OrvikcamDevice &device, int channel, uint32_t value)
{
    AeDeviceState &s = device.ae;
    // The reply count doubles as the channel expected next: once red is in it is 1, so a repeated
    // red reply (channel 0) is dropped and cannot shift the order.
    if (channel != s.blackLevelReplies)
        return; // not the level asked for
    // The limit keeps a register value above INT32_MAX from turning negative in the int.
    s.blackLevels[channel] = int(std::min<uint32_t>(value, INT32_MAX));
    if (++s.blackLevelReplies < 3) {
        readBlackLevel(device, s.blackLevelReplies);
        return;
    }
    s.blackLevelReplies = 0;
    s.blackLevelPending = false;
    // The callback gets pointers to copies, so whatever it writes there leaves the stored levels,
    // logged below, unchanged.
    int r = s.blackLevels[0], g = s.blackLevels[1], b = s.blackLevels[2];
    const OrvikcamDevice::Callbacks cb = device.callbacks();
    if (cb.bbl)
        cb.bbl(&r, &g, &b, cb.context);
    LOG(WARNING) << "red_black_level_reg=" << s.blackLevels[0];
    LOG(WARNING) << "green_black_level_reg=" << s.blackLevels[1];
    LOG(WARNING) << "blue_black_level_reg=" << s.blackLevels[2];
}

// True when the reply was handled here; false: it is treated as statistics.
bool handleReply(OrvikcamDevice &device, const RegisterReply &reply)
{
    if (reply.reg == kBlackStatus) {
        blackStatus(device, reply.value);
        return true;
    }
    // Outside a read-back, a packet that merely parses as a reply goes on as statistics. During
    // one, replies from other registers are swallowed too.
    if (!device.ae.blackLevelPending)
        return false;
    const uint8_t *end = kBlackLevelRegs + 3;
    const uint8_t *hit = std::find(kBlackLevelRegs, end, reply.reg);
    if (hit != end)
        blackLevel(device, int(hit - kBlackLevelRegs), reply.value);
    return true;
}

void statistics(OrvikcamInstance &in, OrvikcamDevice &device, const uint8_t *packet, uint32_t length,
                StatsPiece piece)
{
    if (length < kStatsBlockBytes) {
        LOG(WARNING) << "short statistics packet dropped:" << length;
        return;
    }
    uint32_t n = 0;
    switch (device.ae.block.add(packet, n, piece)) {
    case StatsBlockAssembler::WrongSplit:
        LOG(WARNING) << "wrong datapacknum:" << n;
        return;
    case StatsBlockAssembler::Unpaired:
        LOG(INFO) << "statistics half without its first half dropped";
        return;
    case StatsBlockAssembler::Waiting:
        return;
    case StatsBlockAssembler::Complete:
        break;
    }
    double timeMs = 0;
    int32_t coreGain = 0;
    if (!runAeCore(in.ae, in.coreMutex(), in.aeHandleSlot(), device.ae.block.block(), in.aeWindowOn,
                   in.aeWindowArea, timeMs, coreGain))
        return;
    AeLoopState &ae = in.ae;
    const uint16_t gain = uint16_t(std::clamp<int32_t>(coreGain, 0, 65535));
    ae.lastExposureTime = float(timeMs);
    ae.currentGain = gain;
    if (coreGain > 240)
        LOG(WARNING) << "iAecGain=" << coreGain;
    // Milliseconds become microseconds held to 0..300000: 12.5 ms gives 12500, 500 ms gives
    // 300000.
    double us = std::isfinite(timeMs) ? std::max(0.0, timeMs * 1000.0) : kMaxLoopTimeUs;
    us = std::min(us, kMaxLoopTimeUs);
    uint32_t shutter = 5, vmax = ae.currentVmax;
    exposureToShutterVmax(us, in.usbVersion, in.currentWidth, vmax, shutter);
    ae.currentVmax = vmax;
    const OrvikcamHandle h = device.handle;
    if (h) {
        if (putExpoTime(in, h, shutter) != 0) {
            LOG(WARNING) << "put_exptime fail";
            return;
        }
        // A failed frame length is only logged and the gain still goes out, unlike a failed
        // shutter write, which ends the step.
        if (in.usbVersion == 3 && putExpoVmax(in, h, vmax) != 0)
            LOG(WARNING) << "put_exp_vmax fail";
        putExpoAGain(in, h, gain);
    }
    device.ae.block.clearBlock();
}

} // namespace

void processStatsPacket(OrvikcamInstance &in, OrvikcamDevice &device, const uint8_t *packet, uint32_t length,
                        StatsPiece piece)
{
    RegisterReply reply;
    if (parseRegisterReply(packet, length, reply) && handleReply(device, reply))
        return;
    if (in.ae.autoExposureOn != 1)
        return;
    statistics(in, device, packet, length, piece);
}

} // namespace Orvikcamera
