#pragma once

// One GVCP command and its acknowledgement through the packet service: the
// command leaves channel k's port 55910 + k for the camera's port 3956 and
// the answer is awaited on that port, polling every 10 ms of Win::Clock.
// Answers to earlier ids (judged across the wrap) are skipped; datagrams too
// short for their own header and payload are no answer. The first other
// answer ends the exchange: 0 when its status is 0, its id the awaited one
// and the command's check accepts it, else the bad-acknowledgement code.

#include "gvcp_packet.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace GigeControl {

class COrvikGigeCameraControlApp;

constexpr int kOk = 0;
constexpr int kNotStarted = 0x100001;
constexpr int kSendRefused = 0x100002;
constexpr int kFilterRefused = 0x100003;
constexpr int kBadAck = 0x100004;
constexpr int kTimeout = 0x100005;
constexpr int kBadArgument = 0x100006;
constexpr int kNotSupported = 0x100007;
constexpr int kNoStreamSlot = 0x100008;
constexpr int kNoStream = 0x100009;

// Builds the command for the channel's request id.
using CommandBuilder = std::function<std::vector<std::uint8_t>(std::uint16_t id)>;
// The command's own check of an answer (code, length, payload); copies out on success.
using AckCheck = std::function<bool(const Gvcp::Ack &ack)>;

struct ExchangeTarget {
    const std::uint8_t *device = nullptr;     // channel and device of this address; the command goes here
    const std::uint8_t *answerFrom = nullptr; // the answer's source; null: the device
    const std::uint8_t *admitFirst = nullptr; // admitted as receive filter before the send (result not checked)
};

constexpr int kPollPauseMs = 10;

// pauseMs: the pause after an empty poll (0: poll again at once).
int runExchange(COrvikGigeCameraControlApp &app, const ExchangeTarget &target, const CommandBuilder &build,
                const AckCheck &check, int timeoutMs, int pauseMs = kPollPauseMs);

} // namespace GigeControl
