#pragma once

// Model of the Avocet USB3 camera's FX3 side for the simulated registry: its
// endpoints, a register file fed by 12-byte record groups on 0x02, the 4-byte
// commands, the FPGA version and register replies on 0x88 and the ISP
// parameter block behind the framed commands on 0x04 / 0x84. Frames and
// statistics streams are not modelled here. Knobs may be turned from any
// thread at any time.

#include "simusb.h"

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
    void setVersionBytes(uint8_t byte16, uint8_t byte17); // default 0x80, 0x01
    // The next n version requests get no reply (-1: none ever again).
    void setSilentVersionReplies(int n);
    // Programmed: words (24, missing ones 0); Erased: all 0xFFFFFFFF; Silent: no reply.
    void setIspBlock(IspBlock mode, const std::vector<uint32_t> &words = {});
    void setIspReplyLength(size_t bytes); // default 164
    void setSaveStatus(uint8_t status); // byte 7 of a save reply, default 0

    // What the host did.
    std::vector<Message> messages() const;
    void clearMessages();
    uint32_t fpgaRegister(uint32_t address) const; // 0 when never written
    uint32_t sensorRegister(uint32_t reg) const;
    bool fpgaWritten(uint32_t address) const;
    int commandCount(uint32_t bigEndianCommand) const;
    std::vector<uint32_t> savedIspWords() const;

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

private:
    void takeRecords(const uint8_t *data, size_t len);
    void takeIspFrame(const uint8_t *data, size_t len);
    void queue(uint8_t ep, std::vector<uint8_t> bytes);

    mutable std::mutex m_mutex;
    uint16_t m_vendor = 0x04B4;
    uint16_t m_product = 0x00F1;
    int m_usbKind = 3;
    std::string m_name;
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
};

} // namespace Usb
