/*
 * Sends byte blocks on the command endpoint and reads the FPGA version from the statistics
 * endpoint. Overlapped transfers follow one order: begin, wait, finish. Once begun, each must be
 * finished before its local buffer goes out of scope, because the transfer still refers to that
 * memory.
 */
#include "commandsender.h"

#include "orvikcamdevice.h"
#include "orvikcam_packet.h"

#include <glog/logging.h>

#include <vector>

namespace Orvikcamera {

namespace {

constexpr int64_t kAsyncWaitMs = 200;
constexpr int64_t kStatsWaitMs = 200;
constexpr size_t kStatsPacketBytes = 288;
constexpr size_t kStatsPacketsPerTransfer = 32;

} // namespace

int synchSendData(OrvikcamDevice *device, const uint8_t *data, int length)
{
    if (!device || !data || length <= 0 || !device->command)
        return ORVIK_BAD_TRANSFER;
    std::vector<uint8_t> copy(data, data + length);
    long len = length;
    return device->command->xferData(copy.data(), len) ? ORVIK_OK : ORVIK_TRANSFER_FAILED;
}

int asynchSendData(OrvikcamDevice *device, const uint8_t *data, int length)
{
    // Length 0 is accepted here, unlike in synchSendData.
    if (!device || !data || length < 0 || !device->command)
        return ORVIK_BAD_TRANSFER;
    std::vector<uint8_t> copy(data, data + length);
    Usb::CyEndPoint *ep = device->command;
    Usb::OverlapContext *context = ep->beginDataXfer(copy.data(), length);
    if (!context)
        return ORVIK_TRANSFER_NOT_STARTED;
    const bool done = ep->waitForXfer(context, kAsyncWaitMs);
    long len = 0;
    const bool ok = ep->finishDataXfer(copy.data(), len, context); // aborts when unfinished
    // Both are needed: done says the wait ended in time, ok that the transfer itself succeeded.
    return done && ok ? ORVIK_OK : ORVIK_TRANSFER_FAILED;
}

int getFpga(OrvikcamDevice &device, uint16_t &versionBytes, bool &depurple)
{
    Usb::CyEndPoint *ep = device.stats;
    if (!ep)
        return -1;
    ep->setPacketSize(uint16_t(kStatsPacketBytes));
    ep->setXferSize(kStatsPacketBytes * kStatsPacketsPerTransfer);
    std::vector<uint8_t> buffer(kStatsPacketBytes * kStatsPacketsPerTransfer, 0xEF);
    Usb::OverlapContext *context = ep->beginDataXfer(buffer.data(), long(buffer.size()));
    if (!context)
        return -1;
    // A time-out keeps the same transfer pending for the next round, while an unrelated packet
    // starts a new one; either uses up a round.
    for (int round = 0; round < 5; ++round) {
        if (!ep->waitForXfer(context, kStatsWaitMs)) {
            if (round == 4) {
                LOG(INFO) << "Orvikcam_GetFpga timeout.\n";
                long len = 0;
                ep->finishDataXfer(buffer.data(), len, context);
                return -1;
            }
            continue;
        }
        long len = 0;
        const bool ok = ep->finishDataXfer(buffer.data(), len, context);
        if (ok && isVersionReply(buffer.data(), size_t(len))) {
            // Low byte first: 0x85, 0x12 gives 0x1285, and bit 7 of the low byte sets depurple
            // while staying in versionBytes.
            versionBytes = uint16_t(buffer[16] | buffer[17] << 8);
            depurple = (buffer[16] & 0x80) != 0;
            return 0;
        }
        // Refilled so that bytes of the previous packet cannot pass for part of a reply.
        std::fill(buffer.begin(), buffer.end(), 0xEF);
        context = ep->beginDataXfer(buffer.data(), long(buffer.size()));
        if (!context)
            return -1;
    }
    // Reached when the fifth round brought another packet; the transfer just restarted still has
    // to be finished.
    long len = 0;
    ep->finishDataXfer(buffer.data(), len, context);
    return -1;
}

} // namespace Orvikcamera
