#pragma once

// Model of an FX3 camera of the control SDK for the simulated registry: bulk
// OUT 0x01 takes 1023-byte command blocks sealed with CRC-16/ARC; answers are
// 1024-byte response packets on bulk IN 0x81 echoing the block's check bytes
// at packet bytes 1022-1023. Code 0 answers the DSN (answer bytes 5-12) and
// firmware version (13-14); code 6 reads 64 bytes behind IIC device A0
// (acknowledgement at answer byte 5, data from 12). Blocks with a bad check
// go unanswered. While acquiring, bulk IN also carries the image stream:
// each frame (width x height 8-bit samples of the shared frame source) as a
// leader, payload packets and a trailer of up to 1000 image bytes each from
// packet byte 24; queued answers go ahead of the next stream packet and a
// read ends after a trailer, as the camera ends a transfer at a frame's end. Knobs
// may be turned from any thread at any time; after switching acquisition on,
// Sim::notify(id) wakes transfers already waiting.

#include "simusb.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Usb {

class USB_EXPORT ZrFx3Model : public SimModel
{
public:
    ZrFx3Model();

    // Knobs.
    void setIds(uint16_t vendor, uint16_t product); // default 0x04B4 / 0x00F3
    void setSpeed(Speed speed);                      // default Super
    void setDsn(uint64_t dsn);                       // default 0x0000012300ABCDEF
    void setFirmwareVersion(uint8_t major, uint8_t minor); // default 1.02
    // 64 bytes at an IIC register of device A0 (shorter text: zero-padded).
    void setIicText(uint32_t reg, const std::string &text);
    void setIicBytes(uint32_t reg, const std::vector<uint8_t> &bytes);
    void setUserId(const std::string &text); // the text at 0x0280
    // IIC reads are answered without acknowledgement (byte 5 = 0).
    void setIicNoAck(bool on);
    // No answer to anything while set.
    void setSilent(bool silent);
    // The next n answers echo other check bytes (each check + 1).
    void setWrongEchoes(int n);
    // Every answer is preceded by n answers to no command (echo FF FF).
    void setStaleAnswers(int n);
    // While set, every bulk-in read with nothing queued gets an answer to no
    // command (echo FF FF): a camera that keeps answering others.
    void setChatter(bool on);
    void removeEndpoint(uint8_t address);
    void setUsbAddress(uint8_t address); // default 5

    // Stream knobs.
    void setAcquiring(bool on);
    // Default 64 x 16, pixel format 0; applies from the next frame.
    void setFrameGeometry(uint16_t width, uint16_t height, uint8_t pixelFormat = 0);
    void setFramePattern(const std::string &pattern, uint64_t seed = 1); // default "seeded", 1
    void setFrameLimit(uint64_t frames);  // frames sent in all; 0: endless (default)
    void setFramePeriodMs(int64_t ms);    // a frame starts at most every ms of Win::Clock; 0: at once
    // Frames k with k % n == n - 1 go without their leader / trailer; 0: never.
    void setLoseLeaderEvery(int n);
    void setLoseTrailerEvery(int n);
    // Payload length written in packets carrying a full 1000 bytes (default 1000).
    void setPayloadField(uint16_t value);
    // Each read ends after at most packets whole packets (0: no limit),
    // followed by tailBytes bytes (under 1024) of a packet that is never whole.
    void setShortTransfers(int packets, int tailBytes);
    // A read returns data only ms of Win::Clock after the previous one.
    void setBulkInDelayMs(int64_t ms);

    uint64_t framesStarted() const;
    uint64_t framesSent() const;
    // The image bytes of frame n as configured now.
    std::vector<uint8_t> frame(uint64_t n) const;

    // What the host did.
    std::vector<std::vector<uint8_t>> blocks() const; // every OUT transfer, as it arrived
    int answered() const;

    // SimModel
    Guid classGuid() const override { return kZrCameraClassGuid; }
    DeviceDescriptor descriptor() const override;
    bool hasUsb3Capability() const override { return true; }
    Speed speed() const override;
    std::string name() const override { return "ZrCamera FX3"; }
    uint8_t usbAddress() const override;
    std::vector<EndpointInfo> endpoints() const override;
    TransferStatus bulkOut(uint8_t ep, const uint8_t *data, size_t len) override;
    bool bulkIn(uint8_t ep, uint8_t *data, size_t &len) override;
    void reset() override;
    int64_t readyInMs(uint8_t ep) const override;

private:
    void answer(const std::vector<uint8_t> &answer, uint8_t high, uint8_t low);
    std::vector<uint8_t> frameLocked(uint64_t n) const;
    // Writes the next stream packet to dst; false when no frame may start now.
    bool nextStreamPacket(uint8_t *dst, int64_t now);
    int64_t streamWaitMs(int64_t now) const;

    mutable std::mutex m_mutex;
    uint16_t m_vendor = 0x04B4, m_product = 0x00F3;
    Speed m_speed = Speed::Super;
    uint64_t m_dsn = 0x0000012300ABCDEFull;
    uint8_t m_version[2] = {0x01, 0x02};
    std::map<uint32_t, std::vector<uint8_t>> m_iic;
    bool m_noAck = false;
    bool m_silent = false;
    int m_wrongEchoes = 0;
    int m_stale = 0;
    bool m_chatter = false;
    uint8_t m_address = 5;
    std::vector<uint8_t> m_removed;
    std::vector<std::vector<uint8_t>> m_blocks;
    std::deque<std::vector<uint8_t>> m_in;
    int m_answered = 0;

    bool m_acquiring = false;
    uint16_t m_width = 64, m_height = 16;
    uint8_t m_pixelFormat = 0;
    std::string m_pattern = "seeded";
    uint64_t m_seed = 1;
    uint64_t m_frameLimit = 0;
    int64_t m_periodMs = 0;
    int64_t m_nextDueMs = -1;
    int m_loseLeader = 0, m_loseTrailer = 0;
    uint16_t m_payloadField = 1000;
    int m_shortPackets = 0, m_shortTail = 0;
    int64_t m_delayMs = 0;
    int64_t m_lastReadMs = -1;
    // The frame being sent: its bytes, number and next packet.
    std::vector<uint8_t> m_frame;
    uint64_t m_frameNo = 0;
    size_t m_packet = 0, m_packets = 0;
    bool m_inFrame = false;
    uint64_t m_started = 0, m_sent = 0;
};

} // namespace Usb
