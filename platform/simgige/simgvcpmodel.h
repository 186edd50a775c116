#pragma once

// A GigE Vision camera's register model, apart from any front: bootstrap
// registers and device memory 0x0000-0xFFFF (vendor registers 0x4400..,
// feature limits 0x7000-0x7FFC, the GenICam description behind the first
// URL at 0x0200), vendor registers 0x14000-0x14030 and 0x34024, MAC and IP,
// an SPI flash behind VENDOR_CMD (1 MiB, erased 0xFF, write-enable latch,
// busy for n status reads after an erase or program, 256-byte pages, 4/32
// KiB erases) and the vendor memory write 0x8086 (its answer counts the
// bytes without padding: a sensor block at 0x2000 ends where its header
// says). handle() answers one GVCP command. Thread-safe.

#include "gvcp_packet.h"
#include "simgvsp.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace simgige {

struct GvcpKnobs {
    std::uint32_t staleAcks = 0;    // before each answer, this many with the previous id (65535 before 1)
    std::uint16_t badStatus = 0;    // non-zero: every answer carries this status
    bool badCode = false;           // answers carry the acknowledge code + 2
    bool badLength = false;         // answers carry 4 more payload bytes than the command's form
    bool silent = false;            // nothing is answered
    std::uint32_t answerTwice = 0;  // discovery: this many extra copies (as from other adapters)
    std::uint32_t blankFailures = 0;// the next n flash reads find one byte 0x00
    std::uint32_t busyReads = 0;    // status reads that show busy after each erase or program
    bool newerId = false;           // answers carry the request id + 1 (65535 -> 1)
    bool zeroCount = false;         // WRITEREG/WRITEMEM answers report 0 written
    bool wrongEcho = false;         // READMEM answers echo the address + 4
    bool distinctCopies = false;    // discovery's extra copies carry MACs + 1, + 2, ... (as more cameras)
    bool keepAddress = false;       // FORCEIP is answered but the address stays (answers from the old one)
    std::uint32_t truncatedAcks = 0;// before each answer, this many copies cut 4 bytes short of their length
    std::vector<GvspFault> gvspFaults{}; // stream faults, each on the frames whose block id it names
    std::uint32_t gvspLossPerMille = 0; // payload packets lost at first send (seeded; resends go whole)
    std::uint32_t gvspLossSeed = 1;
    bool ignoreResends = false;     // PACKETRESEND requests are counted, not served
    bool writableLowMemory = false; // WRITEMEM also writes the read-only bootstrap below 0x0900
    bool refuseStatus = false;      // flash status reads are answered 0x8006
    std::uint32_t refuseWrite = 0;  // the n-th write (WRITEREG, WRITEMEM, vendor write) is refused (0x8006)
    std::uint32_t blankPage = kNoFlashAddress;  // the first program of this page is lost (it stays blank once)
    std::uint32_t wrongByte = kNoFlashAddress;  // this flash byte programs with bit 0 inverted
    std::uint32_t stuckBlock = kNoFlashAddress; // the erase holding this address leaves its last 256 bytes 0x00
    static constexpr std::uint32_t kNoFlashAddress = 0xFFFFFFFFu;
    std::vector<std::uint32_t> unansweredReads{}; // a READREG naming one of these goes unanswered
};

struct SpiTransfer {
    std::uint8_t opcode = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;       // data bytes of a program, read-back bytes of a read
};

class SimGvcpModel
{
public:
    static constexpr std::uint32_t kXmlAddress = 0x8000;
    static constexpr std::uint32_t kMemoryBytes = 0x10000;

    SimGvcpModel(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip);

    // Answers to one command (UDP payload), in sending order: stale copies
    // first; none for a silent camera, a malformed command or one without
    // the acknowledge flag.
    std::vector<std::vector<std::uint8_t>> handle(const std::uint8_t *udp, std::size_t size);

    Gvcp::Mac mac() const;
    Gvcp::Ip4 ip() const;
    void setIp(const Gvcp::Ip4 &ip);
    std::string xml() const;

    void setKnobs(const GvcpKnobs &knobs);
    GvcpKnobs knobs() const;

    // Register or memory word; false outside the model.
    bool readRegister(std::uint32_t address, std::uint32_t &value) const;
    void setRegister(std::uint32_t address, std::uint32_t value);
    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t length) const;
    // The erases, programs and reads the flash received, in order.
    std::vector<SpiTransfer> spiLog() const;
    void clearSpiLog();
    // The control library's register description (root RegisterDescription,
    // vendor ORVIK): its "Inq RegAddr" entries name Width, Height,
    // ExposureTime, PixelFormat, Acquisition; "Map Inq RegAddr" slots for
    // Width and Height at 0x1100 and 0x1104.
    static std::string registerDescription();
    // Commands received: code and request id.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> commands() const;
    // The vendor command's camera sub-commands (beside the flash's SPI):
    // 0x03 reads the status block (firmware bytes at 1 and 3, white-balance
    // ratios blue, green, red at 8-13, big-endian u16 x 4096), 0x04 keeps a
    // gamma table, 0x20/0x21 write and read I2C device registers, 0x26/0x27
    // with bytes 1-3 01 00 01 the SPI registers; registers of one byte, data
    // at consecutive addresses in the order on the wire.
    void setFirmwareBytes(std::uint8_t major, std::uint8_t minor); // default 01 05
    void setWhiteBalanceRatios(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    std::vector<std::uint8_t> gammaTable() const; // last uploaded (empty: none)
    // target: the I2C device's write address or the SPI chip number.
    enum class Bus { Iic, Spi };
    void setBusRegister(Bus bus, std::uint8_t target, std::uint32_t reg, std::uint8_t value);
    std::uint8_t busRegister(Bus bus, std::uint8_t target, std::uint32_t reg) const;

private:
    std::vector<std::uint8_t> answer(const Gvcp::CommandView &command, std::uint16_t &ackCode,
                                     std::uint16_t &status, bool &silent);
    std::vector<std::uint8_t> spi(const std::uint8_t *payload, std::size_t size, std::uint16_t &status);
    std::vector<std::uint8_t> vendor(const std::uint8_t *payload, std::size_t size, std::uint16_t &status);
    bool writeRegisterLocked(std::uint32_t address, std::uint32_t value);
    void writeMemory(std::uint32_t address, const std::string &text, std::size_t field);

    mutable std::mutex m_mutex;
    Gvcp::Mac m_mac;
    GvcpKnobs m_knobs;
    std::vector<std::uint8_t> m_memory;
    std::map<std::uint32_t, std::uint32_t> m_vendor;
    std::vector<std::uint8_t> m_flash;
    bool m_writeEnabled = false;
    std::uint32_t m_busy = 0;
    std::vector<SpiTransfer> m_spiLog;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_commands;
    std::uint32_t m_writes = 0;
    std::uint8_t m_status[32] = {};
    std::vector<std::uint8_t> m_gamma;
    std::map<std::uint32_t, std::uint8_t> m_iic; // device << 24 | register
    std::map<std::uint32_t, std::uint8_t> m_spiRegisters; // chip << 24 | register
    std::string m_xml;
};

} // namespace simgige
