#pragma once

// The USB camera's I2C and SPI buses through command records. The I2C
// operations go to the transport's exchange directly with their bus-time
// time-out and three attempts; the SPI ones through the camera set's
// command exchange. Both roads are one small interface the set binds.

#include <cstdint>

namespace Fx3 {
class Capture;
}

namespace ZrUsb {

class CommandChannel
{
public:
    virtual ~CommandChannel() = default;
    // The transport's exchange: reply gets the camera's answer (1024 bytes).
    virtual std::uint32_t transactRetry(std::uint8_t *record, std::uint8_t *reply, std::int64_t timeoutMs,
                                        int tries) = 0;
    // The camera set's exchange (its command lock, 1000 ms, one attempt).
    virtual std::uint32_t sendRecvCommand(std::uint8_t *record, std::uint8_t *reply) = 0;
};

// Both roads straight on an FX3 capture object.
class CaptureChannel : public CommandChannel
{
public:
    explicit CaptureChannel(Fx3::Capture &capture) : m_capture(capture) {}
    std::uint32_t transactRetry(std::uint8_t *record, std::uint8_t *reply, std::int64_t timeoutMs,
                                int tries) override;
    std::uint32_t sendRecvCommand(std::uint8_t *record, std::uint8_t *reply) override;

private:
    Fx3::Capture &m_capture;
};

constexpr std::uint32_t kBusFailed = 4;

// 0; 2 mode outside the table; 4 the camera reports a failed transfer; the
// exchange's codes. reply (1024 bytes, may be null) gets the camera's reply.
std::uint32_t WriteIIC(CommandChannel &channel, std::uint8_t device, std::uint32_t reg, std::uint64_t value,
                       std::uint16_t mode, std::uint8_t *reply);
// *value is 0 unless the read succeeds; 3 for a null value.
std::uint32_t ReadIIC(CommandChannel &channel, std::uint8_t device, std::uint32_t reg, std::uint64_t *value,
                      std::uint16_t mode);
std::uint32_t WriteSPI(CommandChannel &channel, std::uint8_t chip, std::uint32_t reg, std::uint64_t value);
// *value written only from a reply echoing 80 36; the exchange's status.
std::uint32_t ReadSPI(CommandChannel &channel, std::uint8_t chip, std::uint32_t reg, std::uint64_t *value);

} // namespace ZrUsb
