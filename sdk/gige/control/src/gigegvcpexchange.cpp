/*
 * Sends one command on an acquired channel and polls until an answer decides the result or time
 * runs out. The device lock is held from before the send until the return, so exchanges with one
 * device take turns, while the shared service lock lets other devices proceed in parallel.
 */
#include "gigegvcpexchange.h"

#include "OrvikGigeServiceCall.h"
#include "orvikgigecameracontrolapp.h"
#include "winclock.h"

#include <algorithm>
#include <shared_mutex>

namespace GigeControl {

int runExchange(COrvikGigeCameraControlApp &app, const ExchangeTarget &target, const CommandBuilder &build,
                const AckCheck &check, int timeoutMs, int pauseMs)
{
    const Channel channel = app.AcquireChannel(target.device, kGvcpPort);
    std::mutex *deviceLock = app.deviceLock(channel.deviceIndex);
    if (channel.index < 0 || !deviceLock)
        return kBadArgument;
    const std::vector<std::uint8_t> command = build(channel.requestId);
    if (command.empty())
        return kBadArgument;
    const std::uint8_t *answerFrom = target.answerFrom ? target.answerFrom : target.device;
    const std::uint16_t port = channel.localPort();
    const std::int64_t timeout = std::max(timeoutMs, 0);

    std::shared_lock<std::shared_mutex> service(app.serviceLock());
    std::lock_guard<std::mutex> device(*deviceLock);
    if (target.admitFirst)
        iOrvikGigeServiceAddFiterIp(target.admitFirst);
    if (iOrvikGigeServiceSendData(target.device, kGvcpPort, port, int(command.size()), command.data()) != 0)
        return kSendRefused;
    const std::int64_t start = Win::Clock::nowMs();
    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes);
    for (;;) {
        // Tested before each poll, so a time-out of zero or less still sends the command but
        // returns kTimeout without asking for an answer.
        if (Win::Clock::nowMs() - start >= timeout)
            return kTimeout;
        if (iOrvikGigeServiceReceiveDataByIPPort(answerFrom, port, frame.data()) != 0) {
            if (pauseMs > 0)
                Win::Clock::sleepMs(pauseMs);
            continue;
        }
        Gvcp::FrameView view;
        Gvcp::Ack ack;
        if (!Gvcp::decodeFrame(frame.data(), frame.size(), view) || !Gvcp::decodeAck(view.udp, view.udpBytes, ack))
            continue; // too short for what it claims: no answer
        // A late answer to an earlier command may still be waiting on this port; without the skip
        // it would end this exchange as kBadAck.
        if (isEarlierId(ack.id, channel.requestId)) {
            Win::Clock::sleepMs(kPollPauseMs);
            continue;
        }
        // The check comes last, so it copies data out only for the awaited id. It runs with the
        // device lock held and must not take that lock itself.
        const bool fits = ack.status == Gvcp::kStatusSuccess && ack.id == channel.requestId && check(ack);
        return fits ? kOk : kBadAck;
    }
}

} // namespace GigeControl
