#pragma once

// Model of the Avocet USB3 camera's FX3 side for the simulated registry: its
// endpoints, a register file fed by 12-byte record groups on 0x02, the 4-byte
// commands, the FPGA version and register replies on 0x88 and the ISP
// parameter block behind the framed commands on 0x04 / 0x84, and, once a
// frame source is set, the image stream on 0x86 while register 0x18 is 1: 16384-byte packets (B8 B8 00 00,
// number at bytes 8-9, temperature at 12-13), 512 a frame (128 when register
// 0x0 is 1), frame n ready (n + 1) frame periods (VMAX lines) of Win::Clock
// after the stream started (a new period applies from the frame under way); with each frame one 9216-byte statistics block on 0x88
// measured on that frame (src/avocetstats.h; the AE window from 0x9004-0x9010),
// behind any reply waiting there, whole or split in two packets. A picture
// source's rows go out split: even columns, then odd ones. Writing
// 0x124 := 1 (a black balance) makes the FPGA report status 0x9C = 1 and hold
// its black levels at 0x80, 0x84 and 0x88. Knobs may be turned from any thread at any time.

#include "simframes.h"
#include "simusb.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace Usb {

class USB_EXPORT AvocetModel : public SimModel
{
public:
    enum class IspBlock { Programmed, Erased, Silent };
    // Stream faults, each applied once. MidGroupStart: the next frame begins
    // at the given packet; OverRange: the next transfer is one packet numbered
    // 700 followed by bytes without markers; ShortTransfer: the next transfer
    // ends one packet early; DuplicatePacket / MissingPacket: the given packet
    // of the next frame comes twice / not at all (the frame's last packet then
    // not at all / twice, so that the frame keeps its 512 packets).
    enum class StreamFault { MidGroupStart, OverRange, ShortTransfer, DuplicatePacket, MissingPacket };
    static constexpr size_t kPacketBytes = 16384;

    // One transfer the host sent, as it arrived.
    struct Message
    {
        uint8_t ep;
        std::vector<uint8_t> bytes;
    };

    AvocetModel();

    // Knobs.
    void setIds(uint16_t vendor, uint16_t product);
    void setUsbKind(int kind); // 3 (SuperSpeed, default) or 2
    void removeEndpoint(uint8_t address);
    void setName(const std::string &name);
    void setProduct(const std::u16string &product); // string descriptor 2
    void setVersionBytes(uint8_t byte16, uint8_t byte17); // default 0x80, 0x01
    // The next n version requests get no reply (-1: none ever again).
    void setSilentVersionReplies(int n);
    // Programmed: words (24, missing ones 0); Erased: all 0xFFFFFFFF; Silent: no reply.
    void setIspBlock(IspBlock mode, const std::vector<uint32_t> &words = {});
    void setIspReplyLength(size_t bytes); // default 164
    void setSaveStatus(uint8_t status); // byte 7 of a save reply, default 0
    // Turns the image stream on (null: off, the default: 0x86 stays silent).
    void setFrameSource(std::shared_ptr<SimFrameSource> source);
    // Frame period; 0 (the default): VMAX lines of 28.5 / 7415 ms each, 28.5 ms
    // at the sensor's 4K VMAX. Frames get brighter with the exposure lines
    // (VMAX - SHR) and the analogue gain (sensor 0x30E8).
    void setFramePeriodMs(double ms);
    void injectStreamFault(StreamFault fault, int packet = 0);
    // No image data at all while set.
    void setSilent(bool silent);
    void setTemperatureBytes(uint8_t byte12, uint8_t byte13);
    // The stream goes silent after n more frames (0: no limit).
    void setFrameLimit(uint64_t n);
    // The next frame is a balance frame (its first sample is 1), as after 44 33 22 11.
    void requestBalanceFrame();
    // Firmware blocks (command 3 on 0x04) are answered on 0x84 with 16 bytes
    // whose byte 7 is the next of statuses (then 0); -1 answers an empty read.
    void setFirmwareStatuses(const std::vector<int> &statuses);
    // The next n flash pages (B9 B9 A7 A7 + 256 bytes on 0x02) fail.
    void setFlashPageFailures(int n);
    // Split count of the statistics blocks from now on: 0 whole (default);
    // 1..8 two packets, the block's first n KiB ending the first; above 8 one
    // packet that only says so.
    void setStatsSplit(uint32_t n);
    // Statistics packets of this many bytes (default 9216; shorter ones are cut).
    void setStatsLength(size_t bytes);
    // After a black balance the status 0x9C reads 0 for the first n
    // replies (the first one unasked), then 1.
    void setBlackStatusDelay(int n);
    // Levels reported after a black balance (default 16, 17, 18).
    void setBlackLevels(uint32_t red, uint32_t green, uint32_t blue);

    // What the host did.
    std::vector<Message> messages() const;
    void clearMessages();
    uint32_t fpgaRegister(uint32_t address) const; // 0 when never written
    uint32_t sensorRegister(uint32_t reg) const;
    bool fpgaWritten(uint32_t address) const;
    int commandCount(uint32_t bigEndianCommand) const;
    std::vector<uint32_t> savedIspWords() const;
    uint64_t framesStreamed() const; // frames whose last packet was sent
    // Firmware bytes by block index, as the blocks arrived.
    std::vector<uint8_t> firmwareImage() const;
    // Flash bytes of the pages accepted since the last B9 B9 A8 A8.
    std::vector<uint8_t> flashImage() const;
    // IN transfers served on 0x86 and 0x88 from the first accepted flash page
    // until B9 B9 A9 A9.
    int inTransfersWhilePaging() const;
    std::vector<uint8_t> lastStatsBlock() const; // empty before the first
    uint64_t statsBlocksSent() const;

    // SimModel
    Guid classGuid() const override { return kCyUsb3ClassGuid; }
    DeviceDescriptor descriptor() const override;
    bool hasUsb3Capability() const override;
    Speed speed() const override;
    std::string name() const override;
    std::u16string stringDescriptor(uint8_t index) const override;
    std::vector<EndpointInfo> endpoints() const override;
    TransferStatus bulkOut(uint8_t ep, const uint8_t *data, size_t len) override;
    bool bulkIn(uint8_t ep, uint8_t *data, size_t &len) override;
    void reset() override;
    int64_t readyInMs(uint8_t ep) const override;
    bool slowIn(uint8_t ep) const override; // a picture's packets and statistics

private:
    void updateStream();
    bool streamReady() const;
    size_t streamIn(uint8_t *data, size_t len);
    void writePacket(uint8_t *dst, size_t len);
    void splitRows(size_t offset, uint8_t *dst, size_t len, uint32_t width, size_t frameBytes);
    uint32_t packetsPerFrame() const;
    uint32_t vmax() const;
    double framePeriodMs() const;
    double exposureFactor() const;
    uint64_t framesAvailable() const;
    double frameClock() const;
    // Starts a stretch of the frame clock when the frame period changed.
    void retime();
    double frameDueMs(uint64_t frame) const; // when frame is read out
    void takeRecords(const uint8_t *data, size_t len);
    void takeIspFrame(const uint8_t *data, size_t len);
    void takeFirmwareBlock(const uint8_t *data, size_t len, size_t payload);
    // A flash command or page on 0x02: taken, and the transfer's status.
    TransferStatus takeFlash(const uint8_t *data, size_t len, bool &taken);
    void queue(uint8_t ep, std::vector<uint8_t> bytes);
    void queueRegisterReply(uint32_t offset);
    size_t nextStats(std::unique_lock<std::mutex> &lock, uint8_t *data, size_t len);

    mutable std::mutex m_mutex;
    uint16_t m_vendor = 0x04B4;
    uint16_t m_product = 0x00F1;
    int m_usbKind = 3;
    std::string m_name;
    std::u16string m_productText = u"Avocet \u00B5Cam";
    std::vector<uint8_t> m_removed;
    uint8_t m_version[2] = {0x80, 0x01};
    int m_silentVersions = 0;
    IspBlock m_ispMode = IspBlock::Programmed;
    std::vector<uint32_t> m_ispWords;
    size_t m_ispReplyLength = 164;
    uint8_t m_saveStatus = 0;
    std::vector<uint32_t> m_savedWords;
    std::vector<Message> m_messages;
    std::map<uint32_t, uint32_t> m_fpga;
    std::map<uint32_t, uint32_t> m_sensor;
    std::map<uint32_t, int> m_commands;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> m_replies;

    std::shared_ptr<SimFrameSource> m_frames;
    std::atomic<bool> m_pictureSource{false};
    double m_periodMs = 0;
    bool m_streaming = false;
    bool m_silent = false;
    int64_t m_clockMs = 0;         // start of the frame clock's stretch
    double m_clockFrames = 0;      // frames read out before it
    double m_clockPeriodMs = 28.5; // its frame period
    uint64_t m_frame = 0;      // frame the next packet belongs to
    uint32_t m_packet = 1;     // its number
    uint64_t m_framesDone = 0;
    uint64_t m_frameLimit = 0; // in frames done, counted from the start
    uint64_t m_statsSent = 0;  // blocks made since the stream started
    uint64_t m_statsFrame = 0; // frame the next block measures
    uint32_t m_statsSplit = 0;
    std::vector<uint8_t> m_statsBlock;  // the last block made
    std::vector<uint8_t> m_statsSecond; // second packet of a split block
    uint32_t m_blackLevels[3] = {16, 17, 18};
    size_t m_statsLength = 9216;
    int m_blackStatusDelay = 0;
    int m_blackStatusZeros = 0; // zero replies still to give

    bool m_balancePending = false;
    bool m_balanceFrame = false; // the frame being sent is a balance frame
    uint8_t m_temperature[2] = {0xA0, 0x01};
    std::deque<int> m_firmwareStatuses;
    std::vector<uint8_t> m_firmware;
    std::vector<uint8_t> m_flash;
    int m_flashFailures = 0;
    bool m_paging = false;
    int m_inWhilePaging = 0;
    std::deque<std::pair<StreamFault, int>> m_faults;
    int m_duplicate = 0, m_missing = 0; // packet numbers of the current frame
    bool m_duplicateSent = false;
    bool m_dropLast = false, m_extraLast = false;
};

} // namespace Usb
