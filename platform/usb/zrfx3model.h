#pragma once

// Model of an FX3 camera of the control SDK for the simulated registry: bulk
// OUT 0x01 takes 1023-byte command blocks sealed with CRC-16/ARC; answers are
// 1024-byte response packets on bulk IN 0x81 echoing the block's check bytes
// at packet bytes 1022-1023. Code 0 answers the DSN (answer bytes 5-12) and
// firmware version (13-14). Behind the I2C commands (5 write, 6 read;
// status at answer byte 5, read data from 12) sit the parameter EEPROM at A0
// (0x0000-0x33FF: bootstrap values and 64-byte texts, user sets 0 and 1 at
// 0x1000 and 0x2000, factory defaults at 0x3000, each bank feature a 16-byte
// record of value, write descriptor, minimum and maximum) and small register
// maps at D2 (1-byte registers) and 20 (2-byte registers); other devices NACK.
// Feature writes (0x80nn) store the value in the user set EEPROM 0x02C8
// selects and echo byte 0; readbacks answer from that set; gamma table
// (0x32) and value (0x4D), SPI registers (0x35, 0x36) and the temperature
// (0x08, answer bytes 5-6) are kept. Stream prepare B (0x01) starts
// acquisition, a pulse (0x02) stops it; while ExposureAuto is on the
// exposure and gain readbacks answer the camera's own automatic values;
// Width, Height and PixelFormat writes shape the stream; under TriggerMode 1
// each software trigger (0x0E) sends one frame. Every answer starts 0x80 and the code.
// Blocks with a bad check go unanswered. Each block is decoded into one line
// of the command log. While acquiring, bulk IN also carries the image stream:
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
    // The parameter EEPROM: the defaults (at construction), blank (0xFF), or
    // a JSON description over the defaults (see zrfx3model.cpp); a refused
    // description changes nothing.
    void blankEeprom();
    bool loadEepromJson(const std::string &json, std::string *error = nullptr);
    bool loadEepromFile(const std::string &path, std::string *error = nullptr);
    std::vector<uint8_t> eeprom(uint32_t address, size_t count) const;
    // Register maps of the I2C devices D2 and 20; SPI registers by chip.
    void setIicRegister(uint8_t device, uint32_t reg, uint8_t value);
    uint8_t iicRegister(uint8_t device, uint32_t reg) const;
    uint8_t spiRegister(uint8_t chip, uint32_t reg) const;
    void setTemperatureRaw(uint16_t raw); // default 0x9A00
    std::vector<uint8_t> gammaTable() const; // last table sent (empty: none)
    uint16_t gammaValue() const;
    // One line per block received; also appended to path when set.
    std::vector<std::string> commandLog() const;
    void setCommandLogPath(const std::string &path);
    // 64 bytes at an EEPROM address of device A0 (shorter text: zero-padded).
    void setIicText(uint32_t reg, const std::string &text);
    void setIicBytes(uint32_t reg, const std::vector<uint8_t> &bytes);
    void setUserId(const std::string &text); // the text at 0x0280
    // I2C reads and writes are answered without acknowledgement (byte 5 = 0).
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
    // The last byte written at A0 register E000 (the host's open marker).
    uint8_t openMarker() const;
    // The DSN and firmware read goes unanswered while set.
    void setFirmwareSilent(bool on);
    // The next n answers start 0x00 instead of the mark.
    void setBadMarkAnswers(int n);
    void removeEndpoint(uint8_t address);
    void setUsbAddress(uint8_t address); // default 5

    // Stream knobs.
    void setAcquiring(bool on);
    bool acquiring() const;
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
    void logLine(const std::string &line);
    // Handles a sealed block; false: no answer. reply starts 0x80, code.
    bool handleLocked(const uint8_t *data, std::vector<uint8_t> &reply);
    bool iicWriteLocked(const uint8_t *data, size_t payload, std::string &line);
    bool iicReadLocked(const uint8_t *data, std::vector<uint8_t> &reply, std::string &line);
    // Address of the selected user set's record of a bank feature.
    uint32_t bankRecordLocked(uint32_t address) const;
    int32_t recordValueLocked(uint32_t address) const;
    // While ExposureAuto is on, each exposure readback moves exposure (and,
    // under ExposureAuto 2 or GainAuto 1, each gain readback moves gain)
    // toward TargetBrightness; otherwise the stored values.
    int32_t autoExposureLocked();
    int32_t autoGainLocked();
    // Width, Height and PixelFormat writes shape the stream from the next frame.
    void applyFeatureLocked(uint32_t address, int32_t value);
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
    std::vector<uint8_t> m_eeprom;
    std::map<uint32_t, uint8_t> m_iicRegs; // device << 24 | register
    std::map<uint32_t, uint8_t> m_spi;     // chip << 16 | register
    uint16_t m_temperature = 0x9A00;
    std::vector<uint8_t> m_gammaTable;
    uint16_t m_gammaValue = 0;
    int32_t m_autoExposure = 0, m_autoGain = 0;
    uint64_t m_triggers = 0; // software triggers not yet answered by a frame
    std::vector<std::string> m_log;
    std::string m_logPath;
    bool m_noAck = false;
    bool m_firmwareSilent = false;
    uint8_t m_openMarker = 0;
    int m_badMarks = 0;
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
