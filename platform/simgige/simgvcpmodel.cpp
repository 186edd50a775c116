/*
 * Holds the state of a simulated GigE Vision camera and turns one command datagram into the
 * acknowledge datagrams to send back, without a socket of its own. handle() decodes the command
 * and takes the mutex, answer() carries it out on the register memory or vendor registers, and
 * vendor() and spi() simulate the buses and the flash behind the camera's own command. The knobs
 * then spoil the finished answer or, deeper down, the operation itself. The public getters and
 * setters of changing state lock the same mutex, so the helpers that run under handle() must not
 * call them.
 */
#include "simgvcpmodel.h"

#include "zrcameraconstants.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simgige {

namespace {

using Gvcp::readBe16;
using Gvcp::readBe32;
using Gvcp::writeBe16;
using Gvcp::writeBe32;

// Writable bootstrap and memory: everything from the heartbeat time-out on;
// the identity below it is read-only.
constexpr std::uint32_t kFirstWritable = 0x0900;
// A writable bootstrap area below it (the parameter files' bootstrap section).
constexpr std::uint32_t kUserBootstrap = 0x0100, kUserBootstrapEnd = 0x0200;
// The user-defined name, 16 bytes.
constexpr std::uint32_t kUserName = 0x00E8, kUserNameEnd = 0x00F8;
// The sensor block opens with an 8-byte header whose second word gives the number of bytes that
// follow; the vendor memory write uses it to count what it wrote.
constexpr std::uint32_t kSensorBlock = 0x2000;
// Registers the parameter files' mapping and user-defined sections write.
constexpr std::uint32_t kUserRegisters = 0x10000, kUserRegistersEnd = 0x10100;

// The whole range must fit inside one area. Four bytes at 0x00F4 end at 0x00F8 and pass as part of
// the user name; eight bytes there reach 0x00FC and are refused. The 64-bit count keeps the sum
// from wrapping.
bool writableMemory(std::uint32_t address, std::uint64_t count)
{
    if (address >= kUserBootstrap && address + count <= kUserBootstrapEnd)
        return true;
    if (address >= kUserName && address + count <= kUserNameEnd)
        return true;
    return address >= kFirstWritable && address + count <= SimGvcpModel::kMemoryBytes;
}

// Handed out by registerDescription() and not placed in register memory. The width, height and
// acquisition addresses have to match the vendor registers the constructor creates.
const char kRegisterDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription VendorName="ORVIK" VersionGuid="7C41D2E8-5B3A-4F09-A6E1-2D8C9B0F4A17">
  <Group Comment="RegAddr">
    <Group Comment="Inq RegAddr">
      <Integer Name="Width_RegAddr"><Value>0x14010</Value></Integer>
      <Integer Name="Height_RegAddr"><Value>0x14014</Value></Integer>
      <Integer Name="ExposureTime_RegAddr"><Value>0x34024</Value></Integer>
      <Integer Name="PixelFormat_RegAddr"><Value>0x4448</Value></Integer>
      <Integer Name="Acquisition_RegAddr"><Value>0x14020</Value></Integer>
    </Group>
    <Group Comment="Map Inq RegAddr">
      <Integer Name="Width"><Value>0x1100</Value></Integer>
      <Integer Name="Height"><Value>0x1104</Value></Integer>
    </Group>
  </Group>
</RegisterDescription>
)";

// Copied unchanged into register memory, where a host fetches it with READMEM. The addresses must
// match registers that exist in the model. PayloadSize takes the bits per pixel from bits 16 to 23
// of the pixel format: 1280 x 1024 in 0x01080009 has 8 bits and gives 1310720 bytes, while
// 0x010C0006 has 12 and gives 1966080.
const char kXmlTemplate[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TV-GV10" VendorName="Tessaview" ToolTip="Simulated GigE Vision camera"
  StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="0" SchemaSubMinorVersion="1"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="5B1C2A34-0E66-4C0B-9D2E-7A1F3C8E2A10" VersionGuid="9E4D6B12-3F0A-4E57-8C21-6D5A0B7C3E91"
  xmlns="http://www.genicam.org/GenApi/Version_1_0">
  <Category Name="Root" NameSpace="Standard"><pFeature>DeviceControl</pFeature><pFeature>ImageFormatControl</pFeature><pFeature>AcquisitionControl</pFeature></Category>
  <Category Name="DeviceControl" NameSpace="Standard"><pFeature>DeviceVendorName</pFeature><pFeature>DeviceModelName</pFeature></Category>
  <Category Name="ImageFormatControl" NameSpace="Standard"><pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>PixelFormat</pFeature><pFeature>PayloadSize</pFeature><pFeature>ExposureTime</pFeature></Category>
  <Category Name="AcquisitionControl" NameSpace="Standard"><pFeature>AcquisitionMode</pFeature><pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature></Category>
  <StringReg Name="DeviceVendorName" NameSpace="Standard"><Address>0x48</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <StringReg Name="DeviceModelName" NameSpace="Standard"><Address>0x68</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <Integer Name="Width" NameSpace="Standard"><pValue>WidthReg</pValue><Min>64</Min><Max>2592</Max></Integer>
  <IntReg Name="WidthReg"><Address>0x14010</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="Height" NameSpace="Standard"><pValue>HeightReg</pValue><Min>64</Min><Max>1944</Max></Integer>
  <IntReg Name="HeightReg"><Address>0x14014</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Enumeration Name="PixelFormat" NameSpace="Standard"><EnumEntry Name="Mono8" NameSpace="Standard"><Value>0x01080001</Value></EnumEntry><EnumEntry Name="BayerRG8" NameSpace="Standard"><Value>0x01080009</Value></EnumEntry><EnumEntry Name="Mono10Packed" NameSpace="Standard"><Value>0x010C0004</Value></EnumEntry><EnumEntry Name="Mono12Packed" NameSpace="Standard"><Value>0x010C0006</Value></EnumEntry><EnumEntry Name="Mono10" NameSpace="Standard"><Value>0x01100003</Value></EnumEntry><EnumEntry Name="Mono12" NameSpace="Standard"><Value>0x01100005</Value></EnumEntry><EnumEntry Name="Mono16" NameSpace="Standard"><Value>0x01100007</Value></EnumEntry><EnumEntry Name="BayerRG12" NameSpace="Standard"><Value>0x01100011</Value></EnumEntry><EnumEntry Name="RGB8" NameSpace="Standard"><Value>0x02180014</Value></EnumEntry><EnumEntry Name="BGR8" NameSpace="Standard"><Value>0x02180015</Value></EnumEntry><EnumEntry Name="BGRa8" NameSpace="Standard"><Value>0x02200017</Value></EnumEntry><EnumEntry Name="YUV422_8_UYVY" NameSpace="Standard"><Value>0x0210001F</Value></EnumEntry><pValue>PixelFormatReg</pValue></Enumeration>
  <IntReg Name="PixelFormatReg"><Address>0x4448</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="PayloadSize" NameSpace="Standard"><pVariable Name="W">WidthReg</pVariable><pVariable Name="H">HeightReg</pVariable><pVariable Name="P">PixelFormatReg</pVariable><Formula>W*H*((P&gt;&gt;16)&amp;255)/8</Formula></IntSwissKnife>
  <Enumeration Name="AcquisitionMode" NameSpace="Standard"><EnumEntry Name="Continuous" NameSpace="Standard"><Value>0</Value></EnumEntry><pValue>AcquisitionModeReg</pValue></Enumeration>
  <IntReg Name="AcquisitionModeReg"><Address>0x1401C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Command Name="AcquisitionStart" NameSpace="Standard"><pValue>AcquisitionReg</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop" NameSpace="Standard"><pValue>AcquisitionStopReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="AcquisitionReg"><Address>0x14020</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="AcquisitionStopReg"><Address>0x14030</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="ExposureTime" NameSpace="Standard"><pValue>ExposureReg</pValue><Min>1</Min><Max>1000000</Max></Integer>
  <IntReg Name="ExposureReg"><Address>0x34024</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";

} // namespace

// Fills in the state after power-up: zeroed memory, an erased flash (0xFF), then identity, limits
// and defaults. The direct writes need no lock because no other thread can know the object yet;
// the setters called further down lock for themselves.
SimGvcpModel::SimGvcpModel(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip)
    : m_mac(mac), m_memory(kMemoryBytes, 0), m_flash(ZrCamera::kFlashBytes, 0xFF), m_xml(kXmlTemplate)
{
    std::uint8_t *m = m_memory.data();
    writeBe32(m + 0x0000, 0x00010002);              // version 1.2
    writeBe32(m + 0x0004, 0x80000000);              // big-endian device
    // The six bytes fill 0x000A to 0x000F: the lower half of the MAC high register and the whole
    // of the low one.
    std::copy(mac.begin(), mac.end(), m + 0x000A);
    writeBe32(m + 0x0010, 0x80000007);              // LLA, DHCP, persistent IP
    writeBe32(m + 0x0014, 0x00000005);              // LLA in use
    // This is the one place the address is kept; ip(), setIp(), FORCEIP and the discovery answer
    // all work on these four bytes.
    std::copy(ip.begin(), ip.end(), m + 0x0024);
    const std::uint8_t mask[4] = {255, 0, 0, 0};
    std::copy(mask, mask + 4, m + 0x0034);
    writeMemory(0x0048, "Tessaview", 32);
    writeMemory(0x0068, "TV-GV10", 32);
    writeMemory(0x0088, "1.0.0", 32);
    writeMemory(0x00A8, "simulated", 48);
    char serial[16];
    // The serial number comes from the last three MAC bytes, so cameras that differ there can be
    // told apart: 02:00:00:00:01:0A gives TV00010A.
    std::snprintf(serial, sizeof serial, "TV%02X%02X%02X", mac[3], mac[4], mac[5]);
    writeMemory(0x00D8, serial, 16);
    writeMemory(0x00E8, "", 16);
    char url[64];
    // The URL names the file, then its address and length, both in hexadecimal without a prefix.
    // The length is taken from the XML itself, so editing the template needs no change here.
    std::snprintf(url, sizeof url, "Local:tessaview-gv10.xml;%x;%zx", unsigned(kXmlAddress), m_xml.size());
    writeMemory(ZrCamera::kRegFirstUrl, url, 512);
    std::memcpy(m + kXmlAddress, m_xml.data(), std::min<std::size_t>(m_xml.size(), kMemoryBytes - kXmlAddress));
    writeBe32(m + 0x0600, 1);                       // network interfaces
    writeBe32(m + 0x0904, 1);                       // stream channels
    writeBe32(m + ZrCamera::kRegHeartbeatTimeout, 3000);
    writeBe32(m + ZrCamera::kRegGvcpCapability, 0x00000004); // PACKETRESEND served
    writeBe32(m + 0x0D04, 1500);                    // packet size
    writeBe32(m + ZrCamera::kRegPixelFormat, 0x01080009); // BayerRG8
    writeBe32(m + ZrCamera::kRegPayloadType, 0x0001);
    writeBe32(m + 0x4434, 2592);                    // WidthMax, HeightMax
    writeBe32(m + 0x4438, 1944);
    writeBe32(m + 0x4490, 1);                       // BinningH, BinningV
    writeBe32(m + 0x4494, 1);
    setFirmwareBytes(0x01, 0x05);
    setWhiteBalanceRatios(0x1800, 0x1000, 0x2000); // 1.5, 1.0, 2.0
    // Limits: OffsetX, OffsetY, Width, Height, ExposureTime, Gain.
    const std::uint32_t limits[][3] = {{0x7018, 0, 2528}, {0x7024, 0, 1880}, {0x7030, 64, 2592},
                                       {0x703C, 64, 1944}, {0x7048, 1, 1000000}, {0x7060, 0, 480}};
    // Each limit takes two neighbouring registers, minimum first: width has 64 at 0x7030 and 2592
    // at 0x7034.
    for (const auto &l : limits) {
        writeBe32(m + l[0], l[1]);
        writeBe32(m + l[0] + 4, l[2]);
    }
    // Listing a register here is what makes it exist for a host: reads and writes over the network
    // fail for a vendor address the map does not hold. A new one needs an entry even if its value
    // is 0.
    const std::pair<std::uint32_t, std::uint32_t> vendor[] = {
        {0x14000, 0}, {0x14004, 0}, {0x14008, 0}, {0x1400C, 0}, {0x14010, 1280}, {0x14014, 1024},
        {0x14018, 0}, {0x1401C, 0}, {0x14020, 0}, {0x14024, 0}, {0x14028, 0}, {0x1402C, 0},
        {0x14030, 0}, {ZrCamera::kRegExposure, 10000},
        // Software trigger, user-set load and save.
        {0x0010440C, 0}, {0x00107C00, 0}, {0x00107C04, 0}};
    m_vendor.insert(std::begin(vendor), std::end(vendor));
    // Adds 64 registers, 0x10000 to 0x100FC in steps of 4.
    for (std::uint32_t a = kUserRegisters; a < kUserRegistersEnd; a += 4)
        m_vendor[a] = 0;
}

// Clears the field first so that nothing of a longer earlier text remains, and copies at most
// field - 1 characters so that a zero ends it: a 32-byte field holds 31. The caller must pass a
// field that lies inside the memory.
void SimGvcpModel::writeMemory(std::uint32_t address, const std::string &text, std::size_t field)
{
    std::fill_n(m_memory.begin() + address, field, 0);
    std::memcpy(&m_memory[address], text.data(), std::min(text.size(), field - 1));
}

// Needs no lock, as the MAC is set in the constructor and only read afterwards.
Gvcp::Mac SimGvcpModel::mac() const
{
    return m_mac;
}

Gvcp::Ip4 SimGvcpModel::ip() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Gvcp::Ip4 a;
    std::copy_n(&m_memory[0x0024], 4, a.begin());
    return a;
}

// Replaces the address alone; the subnet mask at 0x0034 and the gateway at 0x0044 stay as they
// are, unlike with FORCEIP.
void SimGvcpModel::setIp(const Gvcp::Ip4 &ip)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::copy(ip.begin(), ip.end(), &m_memory[0x0024]);
}

std::string SimGvcpModel::xml() const
{
    return m_xml;
}

void SimGvcpModel::setKnobs(const GvcpKnobs &knobs)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_knobs = knobs;
}

// The copy can differ from what setKnobs() stored: spi() clears blankPage once it has struck and
// counts blankFailures down.
GvcpKnobs SimGvcpModel::knobs() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_knobs;
}

// Leaves value untouched when it returns false, so a caller can preset a default, as the camera's
// stream code does with 0.
bool SimGvcpModel::readRegister(std::uint32_t address, std::uint32_t &value) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (address % 4 != 0)
        return false;
    if (address + 4 <= kMemoryBytes) {
        value = readBe32(&m_memory[address]);
        return true;
    }
    const auto it = m_vendor.find(address);
    if (it == m_vendor.end())
        return false;
    value = it->second;
    return true;
}

// The simulator's own way in, apart from the rules for a host: it writes read-only memory as well,
// and creates a vendor register that was not there, which a host can then use too.
void SimGvcpModel::setRegister(std::uint32_t address, std::uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (address + 4 <= kMemoryBytes)
        writeBe32(&m_memory[address], value);
    else
        m_vendor[address] = value;
}

// The write as a host sees it: read-only memory, an unaligned address and an unknown vendor
// register are refused with nothing changed. The caller holds the mutex.
bool SimGvcpModel::writeRegisterLocked(std::uint32_t address, std::uint32_t value)
{
    if (address % 4 != 0)
        return false;
    if (address + 4 <= kMemoryBytes) {
        if (!writableMemory(address, 4))
            return false;
        writeBe32(&m_memory[address], value);
        return true;
    }
    const auto it = m_vendor.find(address);
    if (it == m_vendor.end())
        return false;
    it->second = value;
    return true;
}

// Returns what lies inside the flash: a range over the end is shortened, one starting past it
// comes back empty. The first check also keeps the subtraction below from wrapping.
std::vector<std::uint8_t> SimGvcpModel::flash(std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (address >= m_flash.size())
        return {};
    length = std::min(length, m_flash.size() - address);
    return {m_flash.begin() + address, m_flash.begin() + address + length};
}

std::vector<SpiTransfer> SimGvcpModel::spiLog() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_spiLog;
}

void SimGvcpModel::clearSpiLog()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_spiLog.clear();
}

std::string SimGvcpModel::registerDescription()
{
    return kRegisterDescription;
}

// Command code and request id of each decoded command in order of arrival, including those that
// got no answer.
std::vector<std::pair<std::uint16_t, std::uint16_t>> SimGvcpModel::commands() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_commands;
}

// Plays the SPI flash behind the bridge. The request is a header with the transfer kind in byte 0
// and a count in bytes 5 and 6, followed by the flash command. The answer echoes the header, and
// data read is added after it. An empty request is turned away by the first check, before p is
// read.
std::vector<std::uint8_t> SimGvcpModel::spi(const std::uint8_t *p, std::size_t size, std::uint16_t &status)
{
    if (size < Gvcp::kSpiHeaderBytes + 1) {
        status = Gvcp::kStatusInvalidParameter;
        return std::vector<std::uint8_t>(Gvcp::kSpiHeaderBytes, 0);
    }
    std::vector<std::uint8_t> out(p, p + Gvcp::kSpiHeaderBytes);
    // Bytes 6 and 7 of the echo become a result word: 0 unless a write or the wake command sets it
    // to 1.
    writeBe16(&out[6], 0);
    const std::uint8_t kind = p[0];
    const std::uint16_t count = readBe16(p + 5);
    const std::uint8_t *command = p + Gvcp::kSpiHeaderBytes;
    const std::size_t commandBytes = size - Gvcp::kSpiHeaderBytes;
    const std::uint8_t opcode = command[0];
    // The flash address is the three bytes after the opcode, highest first: 12 34 56 is 0x123456.
    // A command too short to have one yields 0.
    const auto address24 = [&] {
        return commandBytes >= 4 ? std::uint32_t(command[1]) << 16 | std::uint32_t(command[2]) << 8 | command[3] : 0u;
    };
    using namespace ZrCamera;
    if (kind == Gvcp::kSpiWrite) {
        // For a write the count must equal the command bytes that really came, opcode included.
        if (count != commandBytes) {
            status = Gvcp::kStatusInvalidParameter;
            return out;
        }
        // The latch is cleared by the next erase or page program, so each of them needs a write
        // enable of its own. Without it they are logged and answered but leave the flash alone.
        if (opcode == kFlashWriteEnable) {
            m_writeEnabled = true;
        } else if ((opcode == kFlashErase4K || opcode == kFlashErase32K) && commandBytes == 4) {
            const std::uint32_t block = opcode == kFlashErase4K ? 4096 : 32768;
            // Any address within a block erases the whole block: 0x012345 with a 4K erase starts
            // at 0x012000. The log keeps the address as it was sent.
            const std::uint32_t start = address24() & ~(block - 1);
            m_spiLog.push_back({opcode, address24(), block});
            // The subtraction is made only once stuckBlock is known not to lie below start, so it
            // cannot wrap. Any address inside the block selects it.
            const bool stuck = m_knobs.stuckBlock >= start && m_knobs.stuckBlock - start < block;
            if (m_writeEnabled && start < m_flash.size()) {
                const std::size_t bytes = std::min<std::size_t>(block, m_flash.size() - start);
                std::fill_n(m_flash.begin() + start, bytes, 0xFF);
                // A stuck block ends with its last 256 bytes at 0x00 instead of 0xFF, so a blank
                // check that reads just the beginning will not notice.
                if (stuck && bytes >= 256)
                    std::fill_n(m_flash.begin() + start + bytes - 256, 256, 0x00);
            }
            m_writeEnabled = false;
            // The number of status reads that will report busy from now on; time plays no part.
            m_busy = m_knobs.busyReads;
        } else if (opcode == kFlashPageProgram && commandBytes >= 4) {
            const std::uint32_t at = address24();
            const std::size_t n = commandBytes - 4;
            m_spiLog.push_back({opcode, at, std::uint32_t(n)});
            // Compared by 256-byte page, so blankPage may be any address in it. The knob is used
            // up at once: the first program of that page is lost and a second attempt goes
            // through.
            const bool lost = m_knobs.blankPage != GvcpKnobs::kNoFlashAddress && (at & ~0xFFu) == (m_knobs.blankPage & ~0xFFu);
            if (lost)
                m_knobs.blankPage = GvcpKnobs::kNoFlashAddress;
            // For example, four bytes sent to 0x12FE land at 0x12FE, 0x12FF, 0x1200 and 0x1201.
            if (m_writeEnabled && !lost)
                for (std::size_t i = 0; i < n; ++i) {
                    // Programming within the page wraps at its end; bits only go to 0.
                    const std::uint32_t a = (at & ~0xFFu) | ((at + i) & 0xFFu);
                    // The wrong byte has its lowest bit flipped before it is combined with the old
                    // content: 0x41 on an erased byte is stored as 0x40.
                    const std::uint8_t v = a == m_knobs.wrongByte ? std::uint8_t(command[4 + i] ^ 0x01) : command[4 + i];
                    if (a < m_flash.size())
                        m_flash[a] &= v;
                }
            m_writeEnabled = false;
            m_busy = m_knobs.busyReads;
        } else {
            status = Gvcp::kStatusNotImplemented;
            return out;
        }
        // Also reached when the write enable was missing or the page was lost. The 1 confirms the
        // transfer, not the flash contents, so a host finds out by reading back.
        writeBe16(&out[6], 1);
        return out;
    }
    // In a write-and-read transfer byte 4 holds the length of the command, and the count says how
    // many bytes to read back.
    if (kind != Gvcp::kSpiWriteRead || p[4] != commandBytes) {
        status = Gvcp::kStatusInvalidParameter;
        return out;
    }
    if (opcode == kFlashWake && count == 0) {
        writeBe16(&out[6], 1);
    } else if (opcode == kFlashReadStatus && count == 1 && m_knobs.refuseStatus) {
        // The refusal still carries one zero byte, so the answer is as long as a normal status
        // answer.
        status = Gvcp::kStatusAccessDenied;
        out.push_back(0);
    } else if (opcode == kFlashReadStatus && count == 1) {
        std::uint8_t s = m_writeEnabled ? kFlashStatusWriteEnabled : 0;
        // Each status read uses up one busy report: with busyReads at 2, two reads say busy and
        // the third says ready.
        if (m_busy) {
            s |= kFlashStatusBusy;
            --m_busy;
        }
        out.push_back(s);
    } else if (opcode == kFlashRead && commandBytes == 4 && count > 0) {
        const std::uint32_t at = address24();
        m_spiLog.push_back({opcode, at, count});
        // Reading past the end of the flash gives 0xFF, like erased cells.
        for (std::uint32_t i = 0; i < count; ++i)
            out.push_back(at + i < m_flash.size() ? m_flash[at + i] : 0xFF);
        // Spoils the last byte of the next blankFailures reads, whatever their address; the flash
        // itself is unchanged. The last byte is data, not header, because count is above 0 here.
        if (m_knobs.blankFailures) {
            --m_knobs.blankFailures;
            out.back() = 0x00;
        }
    } else {
        status = Gvcp::kStatusNotImplemented;
    }
    return out;
}

// Major and minor go to bytes 1 and 3 of the status block, which a host reads with vendor
// sub-command 0x03.
void SimGvcpModel::setFirmwareBytes(std::uint8_t major, std::uint8_t minor)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_status[1] = major;
    m_status[3] = minor;
}

// The order in the status block is blue, green, red, the reverse of the arguments. 0x1000 stands
// for 1.0, so 0x1800 is 1.5.
void SimGvcpModel::setWhiteBalanceRatios(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    writeBe16(m_status + 8, blue);
    writeBe16(m_status + 10, green);
    writeBe16(m_status + 12, red);
}

std::vector<std::uint8_t> SimGvcpModel::gammaTable() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_gamma;
}

namespace {

// Packs device and register into one map key: device 0x36 with register 0x3012 becomes 0x36003012.
// The register is cut to 24 bits so that it cannot spill into the device byte.
std::uint32_t busKey(std::uint8_t target, std::uint32_t reg)
{
    return std::uint32_t(target) << 24 | (reg & 0xFFFFFF);
}

// A register nobody has written reads as 0, and looking it up does not create it.
std::uint8_t busByte(const std::map<std::uint32_t, std::uint8_t> &registers, std::uint32_t key)
{
    const auto it = registers.find(key);
    return it == registers.end() ? 0 : it->second;
}

} // namespace

// Writes the map that the bus read commands answer from, so a value set here is what a host reads
// from that device.
void SimGvcpModel::setBusRegister(Bus bus, std::uint8_t target, std::uint32_t reg, std::uint8_t value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    (bus == Bus::Iic ? m_iic : m_spiRegisters)[busKey(target, reg)] = value;
}

std::uint8_t SimGvcpModel::busRegister(Bus bus, std::uint8_t target, std::uint32_t reg) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return busByte(bus == Bus::Iic ? m_iic : m_spiRegisters, busKey(target, reg));
}

// The camera's own sub-commands; the answer echoes the first 8 payload bytes,
// reads add their bytes after them. The rest goes to the flash.
std::vector<std::uint8_t> SimGvcpModel::vendor(const std::uint8_t *p, std::size_t size, std::uint16_t &status)
{
    constexpr std::uint8_t kSpiRegisters[3] = {0x01, 0x00, 0x01};
    // Sub-commands 0x26 and 0x27 serve both the flash and the SPI registers. Bytes 1 to 3 and a
    // length of at least 11 mark a register access; otherwise the request goes to spi().
    const bool spiRegisters = size >= 11 && (p[0] == 0x26 || p[0] == 0x27) && std::equal(p + 1, p + 4, kSpiRegisters);
    if (size == 0 || ((p[0] == 0x26 || p[0] == 0x27) && !spiRegisters))
        return spi(p, size, status);
    // Checks the length before a case reads further into the payload. A request that is too short
    // gets an error status but still its echo.
    const auto need = [&](std::size_t bytes) {
        if (size >= bytes)
            return true;
        status = Gvcp::kStatusInvalidParameter;
        return false;
    };
    std::vector<std::uint8_t> out(p, p + std::min<std::size_t>(size, 8));
    // A request under 8 bytes is padded with zeros, so read data begins at byte 8 whatever the
    // request length.
    out.resize(8, 0);
    const auto read = [&](const std::map<std::uint32_t, std::uint8_t> &registers, std::uint8_t target,
                          std::uint32_t reg, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(busByte(registers, busKey(target, reg + std::uint32_t(i))));
    };
    switch (p[0]) {
    case 0x03: // status block: byte 2 bytes of it
        // The requested number is capped at the size of the status block, so asking for 255 bytes
        // returns the block and no more.
        if (need(4))
            out.insert(out.end(), m_status, m_status + std::min<std::size_t>(p[2], sizeof m_status));
        return out;
    case 0x04: // gamma table: 256 bytes from payload byte 8
        if (need(8 + 256))
            m_gamma.assign(p + 8, p + 8 + 256);
        return out;
    case 0x20: { // I2C write: device, data count at 5, register at 8-9, data from 10
        if (!need(10))
            return out;
        // Takes no more data than arrived: a count of 8 in a 14-byte payload writes four
        // registers. They are consecutive, starting from the one at bytes 8 and 9.
        const std::size_t count = std::min<std::size_t>(p[5], size - 10);
        for (std::size_t i = 0; i < count; ++i)
            m_iic[busKey(p[1], readBe16(p + 8) + std::uint32_t(i))] = p[10 + i];
        return out;
    }
    case 0x21: // I2C read: device + 1, count at 5, register at 10-11
        // An I2C read address is the write address plus one, so taking 1 off brings both to the
        // same key: what was written to 0x6C is read back through 0x6D.
        if (need(12))
            read(m_iic, std::uint8_t(p[1] - 1), readBe16(p + 10), p[5]);
        return out;
    case 0x26: // SPI register write: chip at 8, register at 9-10, one data byte at 11
        if (need(12))
            m_spiRegisters[busKey(p[8], readBe16(p + 9))] = p[11];
        return out;
    case 0x27: // SPI register read: chip - 1 at 8, count at 6, register at 9-10
        // Here the read form is one below the write form: a chip written as 3 is read as 2. No
        // length check is needed, as 11 bytes were required above and byte 10 is the last one
        // used.
        read(m_spiRegisters, std::uint8_t(p[8] + 1), readBe16(p + 9), p[6]);
        return out;
    default:
        status = Gvcp::kStatusNotImplemented;
        return out;
    }
}

// Carries out one command with the mutex already held and returns the acknowledge payload. The
// acknowledge code is the command code plus one, 0x0080 giving 0x0081. Setting silent means that
// nothing is sent back at all, which differs from an error status.
std::vector<std::uint8_t> SimGvcpModel::answer(const Gvcp::CommandView &c, std::uint16_t &ackCode,
                                               std::uint16_t &status, bool &silent)
{
    std::vector<std::uint8_t> out;
    ackCode = std::uint16_t(c.command + 1);
    status = Gvcp::kStatusSuccess;
    if (c.command == Gvcp::kWriteRegCmd || c.command == Gvcp::kWriteMemCmd || c.command == Gvcp::kVendorWriteMemCmd) {
        // The count goes up before the comparison, so refuseWrite = 3 refuses the third write
        // command. A WRITEREG with several registers counts as one, and a refused command changes
        // no register.
        if (++m_writes == m_knobs.refuseWrite) {
            status = Gvcp::kStatusAccessDenied;
            return std::vector<std::uint8_t>(4, 0);
        }
    }
    switch (c.command) {
    case Gvcp::kDiscoveryCmd:
        // The discovery payload is the start of the register memory itself, so an address changed
        // by FORCEIP shows in the next answer.
        return {m_memory.begin(), m_memory.begin() + Gvcp::kDiscoveryPayloadBytes};
    case Gvcp::kForceIpCmd:
        // FORCEIP is broadcast and reaches every camera, so only the one whose MAC stands at
        // payload bytes 2 to 7 may react.
        if (c.length < 56 || !std::equal(m_mac.begin(), m_mac.end(), c.payload + 2)) {
            silent = true; // another camera's
            return out;
        }
        // Acknowledges as if the address had been taken over, while the old one stays in use.
        if (m_knobs.keepAddress)
            return out;
        // Address, mask and gateway sit in the last four bytes of 16-byte payload fields. Storing
        // the address here is what the camera's control thread notices in order to bind its socket
        // anew.
        std::copy_n(c.payload + 20, 4, &m_memory[0x0024]);
        std::copy_n(c.payload + 36, 4, &m_memory[0x0034]);
        std::copy_n(c.payload + 52, 4, &m_memory[0x0044]);
        return out;
    case Gvcp::kReadRegCmd:
        for (std::size_t i = 0; i + 4 <= c.length; i += 4) {
            const std::uint32_t address = readBe32(c.payload + i);
            // One listed address silences the whole command, even if the other registers in it
            // could be read.
            if (std::find(m_knobs.unansweredReads.begin(), m_knobs.unansweredReads.end(), address) !=
                m_knobs.unansweredReads.end()) {
                silent = true;
                return out;
            }
            std::uint32_t value = 0;
            bool found = address % 4 == 0;
            if (found && address + 4 <= kMemoryBytes)
                value = readBe32(&m_memory[address]);
            else if (found) {
                const auto it = m_vendor.find(address);
                found = it != m_vendor.end();
                value = found ? it->second : 0;
            }
            if (!found) {
                // Values read before the bad address stay in the answer: with the second of three
                // unknown, the host gets an error status and one value.
                status = Gvcp::kStatusInvalidAddress;
                return out;
            }
            out.resize(out.size() + 4);
            writeBe32(&out[out.size() - 4], value);
        }
        return out;
    case Gvcp::kWriteRegCmd: {
        std::uint16_t written = 0;
        // Stops at the first refused register and keeps the earlier writes. The count then equals
        // the index of the failed one: if the third of four is refused, the answer says 2.
        for (std::size_t i = 0; i + 8 <= c.length; i += 8, ++written)
            if (!writeRegisterLocked(readBe32(c.payload + i), readBe32(c.payload + i + 4))) {
                status = Gvcp::kStatusInvalidAddress;
                break;
            }
        out.assign(4, 0);
        writeBe16(&out[2], written);
        return out;
    }
    case Gvcp::kReadMemCmd: {
        if (c.length < 8)
            break;
        const std::uint32_t address = readBe32(c.payload);
        const std::uint16_t count = readBe16(c.payload + 6);
        out.assign(c.payload, c.payload + 4);
        // The sum is made in 64 bits so that a high address cannot wrap into range. A refused read
        // returns just the echoed address without data.
        if (address + std::uint64_t(count) > kMemoryBytes || count > 536) {
            status = Gvcp::kStatusInvalidAddress;
            return out;
        }
        out.insert(out.end(), m_memory.begin() + address, m_memory.begin() + address + count);
        return out;
    }
    case Gvcp::kWriteMemCmd:
    case Gvcp::kVendorWriteMemCmd: {
        if (c.length < 4)
            break;
        const std::uint32_t address = readBe32(c.payload);
        const std::size_t count = c.length - 4u;
        out.assign(4, 0);
        // The knob opens the read-only areas to memory writes, but the end of the memory still
        // holds.
        const bool lowMemory = m_knobs.writableLowMemory && std::uint64_t(address) + count <= kMemoryBytes;
        if (!writableMemory(address, count) && !lowMemory) {
            status = Gvcp::kStatusWriteProtect;
            return out;
        }
        std::memcpy(&m_memory[address], c.payload + 4, count);
        std::size_t written = count;
        if (c.command == Gvcp::kVendorWriteMemCmd) {
            // Inside a sensor block the padding is not counted: the block ends where its header says.
            const std::uint64_t end = kSensorBlock + 8 + std::uint64_t(readBe32(&m_memory[kSensorBlock + 4]));
            // All bytes are stored, but only those before the end count. With a length word of
            // 0x14 the block ends at 0x2000 + 8 + 20 = 0x201C, so 8 bytes written at 0x2018 are
            // reported as 4. The length is read after the copy, so a write that includes the
            // header is measured by its new value.
            if (address >= kSensorBlock && address < end)
                written = std::size_t(std::min<std::uint64_t>(count, end - address));
        }
        writeBe16(&out[2], std::uint16_t(written));
        return out;
    }
    case Gvcp::kVendorCmd:
        return vendor(c.payload, c.length, status);
    default:
        break;
    }
    // Unknown commands end up here, and so do memory commands too short to hold their address
    // fields.
    status = Gvcp::kStatusNotImplemented;
    ackCode = std::uint16_t(c.command + 1);
    return out;
}

// Returns the datagrams to send in their order; an empty list means no answer. The mutex is held
// from the log entry to the last encoded packet, so one command sees one consistent set of knobs
// and registers.
std::vector<std::vector<std::uint8_t>> SimGvcpModel::handle(const std::uint8_t *udp, std::size_t size)
{
    Gvcp::CommandView c;
    if (!Gvcp::decodeCommand(udp, size, c))
        return {};
    std::lock_guard<std::mutex> guard(m_mutex);
    m_commands.emplace_back(c.command, c.id);
    if (m_knobs.silent || !(c.flags & Gvcp::kFlagAckRequired))
        return {};
    std::uint16_t ackCode = 0, status = 0;
    bool silent = false;
    std::vector<std::uint8_t> payload = answer(c, ackCode, status, silent);
    if (silent)
        return {};
    // From here on the knobs alter the answer alone. The command has already been carried out, so
    // a write reported as failed by badStatus has still taken effect.
    if (m_knobs.badStatus)
        status = m_knobs.badStatus;
    // Adding 2 gives the acknowledge code of another command, 0x0083 instead of 0x0081.
    if (m_knobs.badCode)
        ackCode = std::uint16_t(ackCode + 2);
    if (m_knobs.badLength)
        payload.resize(payload.size() + 4, 0);
    const bool countAnswer = c.command == Gvcp::kWriteRegCmd || c.command == Gvcp::kWriteMemCmd;
    // Both write acknowledges carry the count of what was written in bytes 2 and 3.
    if (m_knobs.zeroCount && countAnswer && payload.size() >= 4)
        writeBe16(&payload[2], 0);
    if (m_knobs.wrongEcho && c.command == Gvcp::kReadMemCmd && payload.size() >= 4)
        writeBe32(&payload[0], readBe32(&payload[0]) + 4);
    // Request id 0 is not used in GVCP, so the step up goes from 0xFFFF to 1, and the stale id
    // below goes from 1 back to 0xFFFF.
    const std::uint16_t id = !m_knobs.newerId ? c.id : c.id == 0xFFFF ? 1 : std::uint16_t(c.id + 1);
    std::vector<std::vector<std::uint8_t>> out;
    const std::uint16_t staleId = c.id <= 1 ? 0xFFFF : std::uint16_t(c.id - 1);
    // Stale acknowledges go first, with a success status, so a host that does not compare ids
    // would take one for its answer.
    for (std::uint32_t i = 0; i < m_knobs.staleAcks; ++i)
        out.push_back(Gvcp::encodeAck(0, ackCode, staleId, payload.data(), payload.size()));
    for (std::uint32_t i = 0; i < m_knobs.truncatedAcks; ++i) {
        out.push_back(Gvcp::encodeAck(status, ackCode, id, payload.data(), payload.size()));
        // Cut after encoding, so the length in the header still promises the missing bytes. An
        // acknowledge of 12 bytes shrinks to 8; one that is only the 8-byte header shrinks to 7
        // and is not even a whole header.
        out.back().resize(out.back().size() >= Gvcp::kHeaderBytes + 4 ? out.back().size() - 4 : Gvcp::kHeaderBytes - 1);
    }
    // Only discovery is repeated, and answerTwice counts the extra copies: 2 means three answers.
    const std::uint32_t copies = c.command == Gvcp::kDiscoveryCmd ? 1 + m_knobs.answerTwice : 1;
    for (std::uint32_t i = 0; i < copies; ++i) {
        std::vector<std::uint8_t> copy = payload;
        // Bytes 12 to 15 of a discovery payload are the last four of the MAC, so the copies look
        // like different cameras. The first keeps the true MAC because i is 0.
        if (m_knobs.distinctCopies && copy.size() >= 16)
            writeBe32(&copy[12], readBe32(&copy[12]) + i);
        out.push_back(Gvcp::encodeAck(status, ackCode, id, copy.data(), copy.size()));
    }
    return out;
}

} // namespace simgige
