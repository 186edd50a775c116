/*
 * Turns register accesses on the camera's I2C and SPI buses into command records and sends them
 * through a CommandChannel. The I2C calls decode the mode into address and data widths, exchange a
 * record with a time-out computed from the transfer length, and then test the status byte of the
 * answer. The SPI calls use the channel's plain command exchange and pass on its status.
 */
#include "usbbus.h"

#include "fx3capture.h"
#include "usbcommandpacket.h"

#include <cstring>

namespace ZrUsb {

namespace {

constexpr std::int64_t kSendRecvTimeoutMs = 1000;

} // namespace

std::uint32_t CaptureChannel::transactRetry(std::uint8_t *record, std::uint8_t *reply, std::int64_t timeoutMs,
                                            int tries)
{
    return std::uint32_t(m_capture.transactRetry(record, reply, timeoutMs, tries));
}

std::uint32_t CaptureChannel::sendRecvCommand(std::uint8_t *record, std::uint8_t *reply)
{
    return std::uint32_t(m_capture.transactRetry(record, reply, kSendRecvTimeoutMs, 1));
}

std::uint32_t WriteIIC(CommandChannel &channel, std::uint8_t device, std::uint32_t reg, std::uint64_t value,
                       std::uint16_t mode, std::uint8_t *reply)
{
    const IicMode m = decodeIicMode(mode);
    // Refused before a record is built, so nothing is sent. A write may carry zero data bytes,
    // whereas ReadIIC needs at least one.
    if (m.addressBytes < 0 || m.addressBytes > 4 || m.dataBytes < 0)
        return kWrongType;
    Record request{}, answer{};
    const std::uint16_t length = buildIicWrite(request.data(), device, reg, value, m.addressBytes, m.dataBytes);
    const std::uint32_t rc =
        channel.transactRetry(request.data(), answer.data(), iicWriteTimeoutMs(length), kIicAttempts);
    // Copied before the result is tested, so the caller also gets the answer that came with a
    // failure.
    if (reply)
        std::memcpy(reply, answer.data(), kRecordBytes);
    if (rc != 0)
        return rc;
    return answer[5] == 1 ? 0 : kBusFailed;
}

std::uint32_t ReadIIC(CommandChannel &channel, std::uint8_t device, std::uint32_t reg, std::uint64_t *value,
                      std::uint16_t mode)
{
    if (!value)
        return kNullRecord;
    *value = 0;
    const IicMode m = decodeIicMode(mode);
    if (m.addressBytes < 0 || m.addressBytes > 4 || m.dataBytes < 1)
        return kWrongType;
    Record request{}, answer{};
    const auto count = std::uint16_t(m.dataBytes);
    buildIicRead(request.data(), device, reg, m.addressBytes, count);
    const std::uint32_t rc =
        channel.transactRetry(request.data(), answer.data(), iicReadTimeoutMs(count), kIicAttempts);
    if (rc != 0)
        return rc;
    if (answer[5] != 1)
        return kBusFailed;
    std::uint64_t v = 0;
    // The first data byte is the most significant: 0x12 followed by 0x34 gives 0x1234.
    for (int i = 0; i < m.dataBytes; ++i)
        v = v << 8 | answer[12 + std::size_t(i)];
    *value = v;
    return 0;
}

std::uint32_t WriteSPI(CommandChannel &channel, std::uint8_t chip, std::uint32_t reg, std::uint64_t value)
{
    Record request{}, answer{};
    buildSpiWrite(request.data(), chip, reg, value);
    return channel.sendRecvCommand(request.data(), answer.data());
}

std::uint32_t ReadSPI(CommandChannel &channel, std::uint8_t chip, std::uint32_t reg, std::uint64_t *value)
{
    Record request{}, answer{};
    buildSpiRead(request.data(), chip, reg);
    const std::uint32_t rc = channel.sendRecvCommand(request.data(), answer.data());
    // The echo alone decides, not rc; the answer starts zeroed, so one that was never filled
    // cannot match.
    if (value && answer[0] == kMark && answer[1] == kCmdSpiRead)
        *value = answer[4];
    return rc;
}

} // namespace ZrUsb
