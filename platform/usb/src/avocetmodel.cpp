/*
 * Simulates a USB camera at the level of its bulk endpoints. bulkOut() logs each message, then
 * decodes it into register maps, firmware and flash images, or replies queued per endpoint;
 * bulkIn() hands those replies out and makes frame packets (0x86) and statistics blocks (0x88) on
 * demand. Writing 1 to register 0x18 starts the stream, and Win::Clock time divided by the frame
 * period decides how many frames exist. The public methods, slowIn() apart, take m_mutex where
 * they touch shared state; the private helpers expect it held and must not call back into the
 * public ones, as the mutex is not recursive.
 */
#include "avocetmodel.h"

#include "avocetstats.h"
#include "mapvalue.h"

#include "winclock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Usb {

namespace {

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The order endpoints() lists them in, which is not numeric: 0x88 comes before 0x86.
constexpr uint8_t kEndpointOrder[] = {0x02, 0x04, 0x84, 0x88, 0x86};
constexpr uint32_t kSensorBase = 0x340000;
constexpr size_t kVersionReplyBytes = 288;
constexpr size_t kIspWords = 24;
// Every stream packet starts with a 16-byte header; the rest carries picture bytes, so packet n
// starts at picture byte (n - 1) * kPayloadBytes.
constexpr size_t kPayloadBytes = AvocetModel::kPacketBytes - 16;
constexpr uint32_t kRegSizeMode = 0x0;
constexpr uint32_t kRegWidth = 0x10;
constexpr uint32_t kRegHeight = 0x14;
constexpr uint32_t kRegStream = 0x18;
constexpr uint32_t kBalanceFrameCommand = 0x44332211;
// Above 512, the highest packet number packetsPerFrame() allows, so a host can tell it is out of
// range.
constexpr uint16_t kOverRangeNumber = 700;
constexpr size_t kStatsBlockBytes = 9216;
constexpr uint32_t kDefaultVmax = 7415;       // lines of a 4K frame
// About 0.00384 ms a line. Frame time scales with VMAX: twice the default, 14830 lines, gives 57
// ms.
constexpr double kLineMs = 28.5 / kDefaultVmax; // 28.5 ms a 4K frame on USB 3
constexpr size_t kFirmwareBlockBytes = 512;
constexpr size_t kFlashPageBytes = 256;

} // namespace

AvocetModel::AvocetModel() : m_name("Avocet USB3 Camera"), m_ispWords(kIspWords, 0) {}

void AvocetModel::setFrameSource(std::shared_ptr<SimFrameSource> source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames = std::move(source);
    // A copy of the source's kind for slowIn(), which must answer without the lock and so cannot
    // ask m_frames.
    m_pictureSource = m_frames && m_frames->isPicture();
}

void AvocetModel::setFramePeriodMs(double ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero or less goes back to the period derived from the sensor's VMAX. The floor of 0.1 ms
    // keeps the divisor in frameClock() away from zero.
    m_periodMs = ms > 0 ? std::max(0.1, ms) : 0;
    retime();
}

void AvocetModel::injectStreamFault(StreamFault fault, int packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Faults wait in order and are used up at frame starts. The number is a packet number for
    // MidGroupStart, DuplicatePacket and MissingPacket; the other two kinds ignore it.
    m_faults.emplace_back(fault, packet);
}

void AvocetModel::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

void AvocetModel::setTemperatureBytes(uint8_t byte12, uint8_t byte13)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_temperature[0] = byte12;
    m_temperature[1] = byte13;
}

void AvocetModel::setFrameLimit(uint64_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The limit counts from now: with 10 frames done, n = 5 stops the stream at 15. It is stored
    // as a total because m_framesDone runs on across stream restarts. 0 lifts the limit.
    m_frameLimit = n ? m_framesDone + n : 0;
}

void AvocetModel::requestBalanceFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_balancePending = true;
}

void AvocetModel::setFirmwareStatuses(const std::vector<int> &statuses)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One status is used per firmware block; once the list is empty, blocks are answered with 0. A
    // negative status gives an empty reply.
    m_firmwareStatuses.assign(statuses.begin(), statuses.end());
}

void AvocetModel::setFlashPageFailures(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flashFailures = n;
}

std::vector<uint8_t> AvocetModel::firmwareImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firmware;
}

std::vector<uint8_t> AvocetModel::flashImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash;
}

int AvocetModel::inTransfersWhilePaging() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inWhilePaging;
}

void AvocetModel::setStatsSplit(uint32_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statsSplit = n;
}

void AvocetModel::setStatsLength(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // nextStats() copies this many bytes out of a 9216-byte second packet, so a larger length
    // would read past its end.
    m_statsLength = std::min(bytes, kStatsBlockBytes);
}

void AvocetModel::setBlackStatusDelay(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blackStatusDelay = std::max(n, 0);
}

void AvocetModel::setBlackLevels(uint32_t red, uint32_t green, uint32_t blue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blackLevels[0] = red;
    m_blackLevels[1] = green;
    m_blackLevels[2] = blue;
}

std::vector<uint8_t> AvocetModel::lastStatsBlock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statsBlock;
}

uint64_t AvocetModel::statsBlocksSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statsSent;
}

uint64_t AvocetModel::framesStreamed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framesDone;
}

void AvocetModel::setIds(uint16_t vendor, uint16_t product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vendor = vendor;
    m_product = product;
}

void AvocetModel::setUsbKind(int kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_usbKind = kind == 2 ? 2 : 3;
}

void AvocetModel::removeEndpoint(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Affects just the list from endpoints(); bulkOut() and bulkIn() go on serving the address.
    m_removed.push_back(address);
}

void AvocetModel::setName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
}

void AvocetModel::setProduct(const std::u16string &product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_productText = product;
}

void AvocetModel::setVersionBytes(uint8_t byte16, uint8_t byte17)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version[0] = byte16;
    m_version[1] = byte17;
}

void AvocetModel::setSilentVersionReplies(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silentVersions = n;
}

void AvocetModel::setIspBlock(IspBlock mode, const std::vector<uint32_t> &words)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ispMode = mode;
    // The block is refilled first, so a programmed list shorter than 24 words leaves zeros behind
    // it and words beyond the 24th are dropped.
    m_ispWords.assign(kIspWords, mode == IspBlock::Erased ? 0xFFFFFFFFu : 0u);
    if (mode == IspBlock::Programmed)
        std::copy_n(words.begin(), std::min(words.size(), kIspWords), m_ispWords.begin());
}

void AvocetModel::setIspReplyLength(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ispReplyLength = bytes;
}

void AvocetModel::setSaveStatus(uint8_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_saveStatus = status;
}

std::vector<AvocetModel::Message> AvocetModel::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

void AvocetModel::clearMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

uint32_t AvocetModel::fpgaRegister(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueOf(m_fpga, address);
}

bool AvocetModel::fpgaWritten(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tells a register holding 0 from one that was never set. It also answers true for registers
    // the model sets itself, such as 0x80 to 0x88 after a black balance or 0x18 after reset().
    return m_fpga.count(address) != 0;
}

uint32_t AvocetModel::sensorRegister(uint32_t reg) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueOf(m_sensor, reg);
}

int AvocetModel::commandCount(uint32_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueOf(m_commands, command);
}

std::vector<uint32_t> AvocetModel::savedIspWords() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_savedWords;
}

DeviceDescriptor AvocetModel::descriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DeviceDescriptor d;
    d.idVendor = m_vendor;
    d.idProduct = m_product;
    d.bcdDevice = 0x0100;
    d.bcdUSB = m_usbKind == 3 ? 0x0300 : 0x0210;
    // USB 3 gives this field as a power of two, so 9 means 512 bytes; USB 2 gives the size itself.
    d.bMaxPacketSize0 = m_usbKind == 3 ? 9 : 64;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    return d;
}

bool AvocetModel::hasUsb3Capability() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usbKind == 3;
}

Speed AvocetModel::speed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usbKind == 3 ? Speed::Super : Speed::High;
}

std::string AvocetModel::name() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

std::u16string AvocetModel::stringDescriptor(uint8_t index) const
{
    // The indexes match iManufacturer, iProduct and iSerialNumber in descriptor(). Only the
    // product text can change, so only that case locks.
    switch (index) {
    case 1: return u"Orvik";
    case 2: {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_productText;
    }
    case 3: return u"AV0001";
    default: return std::u16string();
    }
}

std::vector<EndpointInfo> AvocetModel::endpoints() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EndpointInfo> out;
    const uint16_t size = m_usbKind == 3 ? 1024 : 512;
    for (uint8_t a : kEndpointOrder) {
        if (std::find(m_removed.begin(), m_removed.end(), a) != m_removed.end())
            continue;
        EndpointInfo info;
        info.address = a;
        info.maxPacketSize = size;
        info.burst = m_usbKind == 3 ? 15 : 0;
        out.push_back(info);
    }
    return out;
}

void AvocetModel::queue(uint8_t ep, std::vector<uint8_t> bytes)
{
    // Replies leave in the order they were queued, one per IN transfer. An empty one still counts
    // as a reply and completes a transfer with zero bytes.
    m_replies[ep].push_back(std::move(bytes));
}

void AvocetModel::takeRecords(const uint8_t *data, size_t len)
{
    // A message may hold several 12-byte records: two 0xB9 bytes, a tag twice, then address and
    // value, both little-endian. A record with a wrong start is skipped without ending the loop,
    // and a tail shorter than 12 bytes is ignored.
    for (size_t off = 0; off + 12 <= len; off += 12) {
        const uint8_t *r = data + off;
        if (r[0] != 0xB9 || r[1] != 0xB9)
            continue;
        const uint32_t address = le32(r + 4);
        const uint32_t value = le32(r + 8);
        if (r[2] == 0xA6 && r[3] == 0xA6) {
            // The top bit marks a read and is not part of the address: 0x8000009C asks for
            // register 0x9C. The record's value is ignored.
            if (address & 0x80000000u) {
                // Register read request: answered on the statistics endpoint.
                queueRegisterReply(address & 0x7FFFFFFFu);
            } else {
                m_fpga[address] = value;
                if (address == 0x124 && value == 1) {
                    // A black balance: the levels are measured and reported.
                    m_fpga[0x80] = m_blackLevels[0];
                    m_fpga[0x84] = m_blackLevels[1];
                    m_fpga[0x88] = m_blackLevels[2];
                    // Must be set before the reply below, which already uses up one of the zeros.
                    // A delay of 2 makes the replies for 0x9C read 0, 0, 1.
                    m_blackStatusZeros = m_blackStatusDelay;
                    queueRegisterReply(0x9C);
                }
            }
        } else if (r[2] == 0xA5 && r[3] == 0xA5 && (address & 0xFF0000u) == kSensorBase) {
            // Sensor registers are kept by their low 16 bits: address 0x343030 is stored as
            // 0x3030.
            m_sensor[address & 0xFFFFu] = value;
        }
    }
}

void AvocetModel::queueRegisterReply(uint32_t offset)
{
    // The status is worked out at the moment of reading, and only once 0x124 has been written;
    // before that 0x9C answers like any other register.
    if (offset == 0x9C && m_fpga.count(0x124)) {
        m_fpga[0x9C] = m_blackStatusZeros > 0 ? 0 : 1;
        if (m_blackStatusZeros > 0)
            --m_blackStatusZeros;
    }
    std::vector<uint8_t> reply(16, 0);
    reply[0] = reply[1] = 0xB9;
    reply[4] = 3;
    // The reply echoes just the low byte of the offset, so 0x9004 comes back as 0x04.
    reply[8] = uint8_t(offset);
    putLe32(reply.data() + 12, valueOf(m_fpga, offset));
    queue(0x88, std::move(reply));
}

// The next statistics packet: the second half of a split block, else the
// block of the next frame.
// Measures outside the lock: a full-frame block takes long enough to starve
// the image pipe's reads at a fast clock.
size_t AvocetModel::nextStats(std::unique_lock<std::mutex> &lock, uint8_t *data, size_t len)
{
    len = std::min(len, m_statsLength);
    // The held half goes out before any new block is measured, so the two packets of a split block
    // stay together and in order.
    if (!m_statsSecond.empty()) {
        std::copy_n(m_statsSecond.begin(), len, data);
        m_statsSecond.clear();
        return len;
    }
    // A size register that is unset or zero falls back to 3840 x 2160, the same rule writePacket()
    // uses, so blocks and packets describe the same frame size.
    const uint32_t w = valueOf(m_fpga, kRegWidth) ? valueOf(m_fpga, kRegWidth) : 3840;
    const uint32_t h = valueOf(m_fpga, kRegHeight) ? valueOf(m_fpga, kRegHeight) : 2160;
    const StatsWindow window{valueOf(m_fpga, 0x9004), valueOf(m_fpga, 0x9008), valueOf(m_fpga, 0x900C),
                             valueOf(m_fpga, 0x9010)};
    // Like the camera, which measures the frame it has just made, a reader
    // that fell behind gets the newest frame's block: the ones it missed are
    // gone, never queued.
    const uint64_t available = framesAvailable();
    // With 10 frames available and m_statsFrame at 4, the block measures frame 9. The counter then
    // stands at 10 and bulkIn() reports nothing ready until an eleventh frame exists.
    if (available > m_statsFrame + 1)
        m_statsFrame = available - 1;
    uint64_t frame = m_statsFrame++;
    // A picture is made when its packets go out: the block measures the
    // newest one made rather than make one that is never sent.
    if (m_frames->isPicture())
        frame = std::min(frame, m_frame);
    // Counts blocks, not packets: the second half of a split block returns earlier and is not
    // counted.
    ++m_statsSent;
    const uint32_t n = m_statsSplit;
    const double exposure = exposureFactor();
    // Holding a reference keeps the source alive while the lock is released, as setFrameSource()
    // may replace m_frames meanwhile. The other inputs are copied before the unlock for the same
    // reason.
    const std::shared_ptr<SimFrameSource> frames = m_frames;
    lock.unlock();
    std::vector<uint8_t> block = avocetStatsBlock(*frames, frame, w, h, exposure, window, n);
    std::vector<uint8_t> packet = block, second;
    if (n >= 1 && n <= 8) {
        // First packet: the block's first n KiB at its end; second: the rest at its start.
        const size_t head = size_t(n) * 1024;
        // For n = 2 and a 9216-byte block, this packet holds the block's first 16 bytes, zeros,
        // then block bytes 0 to 2047 at 7168. The second packet holds bytes 2048 to 9215 at its
        // start and 2048 zeros after them.
        std::fill(packet.begin(), packet.end(), 0);
        std::copy_n(block.begin(), 16, packet.begin());
        std::copy_n(block.begin(), head, packet.end() - std::ptrdiff_t(head));
        second.assign(kStatsBlockBytes, 0);
        std::copy(block.begin() + std::ptrdiff_t(head), block.end(), second.begin());
    }
    lock.lock();
    m_statsBlock = std::move(block);
    m_statsSecond = std::move(second);
    len = std::min(len, packet.size());
    std::copy_n(packet.begin(), len, data);
    return len;
}

void AvocetModel::takeIspFrame(const uint8_t *data, size_t len)
{
    if (len < 9 || data[0] != 0xB8 || data[1] != 0xB8 || data[2] != 0xA7 || data[3] != 0xA7)
        return;
    // The payload length is big-endian, unlike the words inside the payload. 24 words give 0x00
    // 0x60, and the whole frame needs 7 + 96 + 2 = 105 bytes; the last two are required but not
    // checked.
    const size_t payload = size_t(data[5]) << 8 | data[6];
    if (7 + payload + 2 > len)
        return;
    const uint8_t command = data[4];
    if (command == 3) {
        takeFirmwareBlock(data, len, payload);
    } else if (command == 0 && payload == kIspWords * 4) {
        m_savedWords.assign(kIspWords, 0);
        for (size_t i = 0; i < kIspWords; ++i)
            m_savedWords[i] = le32(data + 7 + 4 * i);
        // The reply is as long as the request, with the status in byte 7.
        std::vector<uint8_t> reply(len, 0);
        reply[0] = reply[1] = 0xB8;
        reply[2] = reply[3] = 0xA8;
        reply[7] = m_saveStatus;
        queue(0x84, std::move(reply));
    } else if (command == 1 && m_ispMode != IspBlock::Silent) {
        std::vector<uint8_t> reply(m_ispReplyLength, 0);
        const uint8_t head[] = {0xB8, 0xB8, 0xA8, 0xA8, 0x01, 0x00, 0x60, 0x00};
        std::copy_n(head, std::min(reply.size(), sizeof head), reply.begin());
        // Only words that fit whole are written, so a shortened reply stays in bounds: 20 bytes
        // hold the 8-byte head and 3 words.
        for (size_t i = 0; i < kIspWords && 8 + 4 * i + 4 <= reply.size(); ++i)
            putLe32(reply.data() + 8 + 4 * i, m_ispWords[i]);
        queue(0x84, std::move(reply));
    }
}

// Payload: u16 big-endian block index, then the block's bytes (512 a full block).
void AvocetModel::takeFirmwareBlock(const uint8_t *data, size_t len, size_t payload)
{
    (void)len;
    if (payload >= 2) {
        const size_t index = size_t(data[7]) << 8 | data[8];
        const size_t offset = index * kFirmwareBlockBytes;
        // Blocks may come in any order or repeat. Block 3 with 512 bytes lands at 1536 and grows
        // the image to 2048; a gap before it reads as zeros, and a repeated block overwrites the
        // earlier one.
        if (m_firmware.size() < offset + payload - 2)
            m_firmware.resize(offset + payload - 2);
        std::copy_n(data + 9, payload - 2, m_firmware.begin() + std::ptrdiff_t(offset));
    }
    int status = 0;
    if (!m_firmwareStatuses.empty()) {
        status = m_firmwareStatuses.front();
        m_firmwareStatuses.pop_front();
    }
    std::vector<uint8_t> reply;
    if (status >= 0) {
        reply.assign(16, 0);
        reply[0] = reply[1] = 0xB8;
        reply[2] = reply[3] = 0xA8;
        reply[4] = 3;
        reply[7] = uint8_t(status);
    }
    // With a negative status this queues an empty reply, so the host's read succeeds with zero
    // bytes instead of waiting.
    queue(0x84, std::move(reply));
}

TransferStatus AvocetModel::takeFlash(const uint8_t *data, size_t len, bool &taken)
{
    // While this stays false, bulkOut() goes on to read the message as a command or as register
    // records.
    taken = false;
    if (len < 4 || data[0] != 0xB9 || data[1] != 0xB9 || data[2] != data[3])
        return {};
    if (len == 4 && data[2] == 0xA8) {
        // The start message drops the image of an earlier run along with the paging count.
        m_flash.clear();
        m_paging = false;
        m_inWhilePaging = 0;
        taken = true;
    } else if (len == 4 && data[2] == 0xA9) {
        m_paging = false;
        taken = true;
    } else if (len == 4 + kFlashPageBytes && data[2] == 0xA7) {
        taken = true;
        if (m_flashFailures > 0) {
            // A failed page is not stored, so sending it again leaves the image whole.
            --m_flashFailures;
            return {kNtUnsuccessful, kUsbdXactError};
        }
        m_paging = true;
        // Pages carry no address: the image is simply their order of arrival. m_paging holds from
        // the first stored page until the start or end message.
        m_flash.insert(m_flash.end(), data + 4, data + len);
    }
    return {};
}

TransferStatus AvocetModel::bulkOut(uint8_t ep, const uint8_t *data, size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before decoding, so messages() also shows those that are malformed, ignored or made
    // to fail.
    m_messages.push_back({ep, std::vector<uint8_t>(data, data + len)});
    if (ep == 0x04) {
        takeIspFrame(data, len);
        return {};
    }
    if (ep != 0x02)
        return {};
    // Flash messages are tried first because the 4-byte start and end would otherwise be counted
    // as commands below.
    bool flash = false;
    const TransferStatus flashStatus = takeFlash(data, len, flash);
    if (flash)
        return flashStatus;
    if (len == 4) {
        // Commands are read big-endian, unlike the records: bytes 44 33 22 11 make 0x44332211.
        const uint32_t command = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16
                                 | uint32_t(data[2]) << 8 | data[3];
        ++m_commands[command];
        if (command == kBalanceFrameCommand)
            m_balancePending = true;
        if (command == 0x55443322) {
            // A positive count swallows that many version requests, a negative one swallows them
            // without end, and 0 answers.
            if (m_silentVersions != 0) {
                if (m_silentVersions > 0)
                    --m_silentVersions;
            } else {
                std::vector<uint8_t> reply(kVersionReplyBytes, 0);
                const uint8_t head[] = {0xB9, 0xB9, 0x00, 0x00, 0x02};
                std::copy_n(head, sizeof head, reply.begin());
                reply[16] = m_version[0];
                reply[17] = m_version[1];
                queue(0x88, std::move(reply));
            }
        }
        return {};
    }
    takeRecords(data, len);
    // Follows the whole batch of records, so a stream started by it already uses the frame length
    // set in the same message. retime() then handles a new length for a stream that was already
    // running.
    updateStream();
    retime();
    return {};
}

bool AvocetModel::bulkIn(uint8_t ep, uint8_t *data, size_t &len)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ep == 0x86) {
        if (!streamReady())
            return false;
        len = streamIn(data, len);
        m_inWhilePaging += m_paging;
        return true;
    }
    auto it = m_replies.find(ep);
    if (it == m_replies.end() || it->second.empty()) {
        // Queued replies go first on 0x88; statistics fill in when none wait. No other endpoint
        // reaching this point makes data by itself.
        if (ep != 0x88 || !m_streaming || !m_frames)
            return false;
        if (m_statsSecond.empty() && m_statsFrame >= framesAvailable())
            return false;
        // nextStats() releases the lock while it measures, so the reply iterator found above may
        // be stale afterwards and must not be used again.
        len = nextStats(lock, data, len);
        m_inWhilePaging += m_paging;
        return true;
    }
    m_inWhilePaging += ep == 0x88 && m_paging;
    const std::vector<uint8_t> &reply = it->second.front();
    // A reply longer than the host's buffer is cut, and its rest is dropped with the pop below.
    len = std::min(len, reply.size());
    std::copy_n(reply.begin(), len, data);
    it->second.pop_front();
    return true;
}

void AvocetModel::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.clear();
    // Clearing the register is what stops the stream, through updateStream(). The other registers,
    // the images and the message log survive a reset.
    m_fpga[kRegStream] = 0;
    updateStream();
}

int64_t AvocetModel::readyInMs(uint8_t ep) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The silent flag and the frame limit hold back only 0x86; statistics keep coming, just as in
    // bulkIn().
    if (ep == 0x88 && m_streaming && m_frames) {
        if (!m_statsSecond.empty())
            return 1;
        const double due = frameDueMs(m_statsFrame);
        // Rounded up and at least 1, so a waiting transfer neither polls before the frame is due
        // nor spins: 28.5 ms left gives 29.
        return std::max<int64_t>(1, int64_t(std::ceil(due - double(Win::Clock::nowMs()))));
    }
    if (ep != 0x86 || !m_streaming || !m_frames || m_silent || (m_frameLimit && m_framesDone >= m_frameLimit))
        return -1;
    const double due = frameDueMs(m_frame);
    return std::max<int64_t>(1, int64_t(std::ceil(due - double(Win::Clock::nowMs()))));
}

// Without the lock, which a frame being made holds.
bool AvocetModel::slowIn(uint8_t ep) const
{
    return (ep == 0x86 || ep == 0x88) && m_pictureSource;
}

// Stream state follows register 0x18; a new stream starts at frame 0, packet 1.
void AvocetModel::updateStream()
{
    const bool on = valueOf(m_fpga, kRegStream) == 1;
    // Only the change to 1 starts a stream; writing 1 again while it runs restarts nothing.
    // m_framesDone is left alone, as the frame limit is measured against it.
    if (on && !m_streaming) {
        m_clockMs = Win::Clock::nowMs();
        m_clockFrames = 0;
        m_clockPeriodMs = framePeriodMs();
        m_frame = 0;
        m_packet = 1;
        m_statsSent = m_statsFrame = 0;
        m_statsSecond.clear();
        m_duplicate = m_missing = 0;
    }
    m_streaming = on;
}

uint32_t AvocetModel::vmax() const
{
    // VMAX is spread over three byte-wide registers, lowest first: F7, 1C, 00 make 0x1CF7, which
    // is 7415.
    const uint32_t v = valueOf(m_sensor, 0x3030) | valueOf(m_sensor, 0x3031) << 8 | valueOf(m_sensor, 0x3032) << 16;
    return v ? v : kDefaultVmax;
}

double AvocetModel::framePeriodMs() const
{
    return m_periodMs > 0 ? m_periodMs : vmax() * kLineMs;
}

// Exposure lines (VMAX - SHR) and the analogue gain: 1 at the sensor's
// power-up values, doubling every 60 gain steps.
double AvocetModel::exposureFactor() const
{
    const uint32_t shr = valueOf(m_sensor, 0x3058) | valueOf(m_sensor, 0x3059) << 8;
    const uint32_t v = vmax();
    // An SHR at or beyond VMAX counts as one line, which also keeps the unsigned subtraction from
    // wrapping.
    const double lines = shr < v ? double(v - shr) : 1.0;
    // Divided by the default frame length, not the current one, so a longer frame exposes longer.
    // VMAX 7415, SHR 0 and gain 60 give 2.0.
    return lines / kDefaultVmax * std::pow(2.0, double(valueOf(m_sensor, 0x30E8)) / 60.0);
}

uint32_t AvocetModel::packetsPerFrame() const
{
    return valueOf(m_fpga, kRegSizeMode) == 1 ? 128 : 512;
}

// Frames read out since the stream started, counted in each stretch's own
// period: a new frame length applies from the frame under way.
double AvocetModel::frameClock() const
{
    const double elapsed = double(Win::Clock::nowMs() - m_clockMs);
    return m_clockFrames + (elapsed <= 0 ? 0 : elapsed / m_clockPeriodMs);
}

void AvocetModel::retime()
{
    const double period = framePeriodMs();
    if (!m_streaming || period == m_clockPeriodMs)
        return;
    // The frames so far must be counted before the start time and period change, as frameClock()
    // uses both. After 25 ms at 10 ms a frame the count is 2.5; with a new period of 20 ms, frame
    // 2 is complete 10 ms later.
    m_clockFrames = frameClock();
    m_clockMs = Win::Clock::nowMs();
    m_clockPeriodMs = period;
}

double AvocetModel::frameDueMs(uint64_t frame) const
{
    // A frame is due when its readout ends, so frame 0 comes one full period after the start. This
    // is the inverse of framesAvailable(), and the two must change together.
    return double(m_clockMs) + (double(frame + 1) - m_clockFrames) * m_clockPeriodMs;
}

uint64_t AvocetModel::framesAvailable() const
{
    return uint64_t(frameClock());
}

bool AvocetModel::streamReady() const
{
    return m_streaming && m_frames && !m_silent && (m_frameLimit == 0 || m_framesDone < m_frameLimit)
           && m_frame < framesAvailable();
}

// One packet (or its first len bytes) at the cursor; advances it.
void AvocetModel::writePacket(uint8_t *dst, size_t len)
{
    const uint32_t perFrame = packetsPerFrame();
    if (m_packet == 1) {
        // A host that fell behind meets the newest frames; the camera drops the rest.
        const uint64_t available = framesAvailable();
        // With 10 frames available and the cursor at 4, it jumps to frame 9. Skipped frames do not
        // count in m_framesDone. This happens only at packet 1, so a frame is not cut midway.
        if (available > m_frame + 3)
            m_frame = available - 1;
        // Taken over at the frame's first packet, so a request that comes in mid-frame marks the
        // next frame.
        m_balanceFrame = m_balancePending;
        m_balancePending = false;
        m_duplicate = m_missing = 0;
        m_duplicateSent = m_dropLast = m_extraLast = false;
        // Several packet faults can meet in one frame. OverRange and ShortTransfer concern a whole
        // transfer and are left for streamIn(); either one at the front also holds back the faults
        // behind it.
        while (!m_faults.empty()) {
            const auto f = m_faults.front();
            if (f.first == StreamFault::OverRange || f.first == StreamFault::ShortTransfer)
                break;
            m_faults.pop_front();
            if (f.first == StreamFault::MidGroupStart && f.second > 1 && uint32_t(f.second) <= perFrame)
                m_packet = uint32_t(f.second);
            else if (f.first == StreamFault::DuplicatePacket)
                m_duplicate = f.second;
            else if (f.first == StreamFault::MissingPacket)
                m_missing = f.second;
        }
    }
    // Missing packet 5 of 512 sends 1 to 4, then 6 to 512, then 512 once more: 512 packets in all.
    if (m_missing > 0 && m_packet == uint32_t(m_missing) && m_packet < perFrame) {
        ++m_packet;
        m_extraLast = true;
    }
    uint8_t packet[kPacketBytes] = {};
    packet[0] = packet[1] = 0xB8;
    // The packet number counts from 1 and is little-endian: 300 is sent as 2C 01.
    packet[8] = uint8_t(m_packet);
    packet[9] = uint8_t(m_packet >> 8);
    packet[12] = m_temperature[0];
    packet[13] = m_temperature[1];
    const uint32_t w = valueOf(m_fpga, kRegWidth) ? valueOf(m_fpga, kRegWidth) : 3840;
    const uint32_t h = valueOf(m_fpga, kRegHeight) ? valueOf(m_fpga, kRegHeight) : 2160;
    const size_t frameBytes = size_t(w) * h;
    const size_t offset = size_t(m_packet - 1) * kPayloadBytes;
    // Packets past the end of the picture still go out, with a zero payload, to keep the packet
    // count of the frame.
    if (offset < frameBytes) {
        const size_t len = std::min(kPayloadBytes, frameBytes - offset);
        if (m_frames->isPicture())
            splitRows(offset, packet + 16, len, w, frameBytes);
        else
            m_frames->fillRows(m_frame, offset, packet + 16, len, exposureFactor(), w, frameBytes);
        // The first picture byte carries the balance mark, overwriting the pixel there.
        if (offset == 0 && m_balanceFrame)
            packet[16] = 1;
    }
    // The packet is built in full and then cut, so a short read still moves the cursor by a whole
    // packet.
    std::memcpy(dst, packet, std::min(len, kPacketBytes));
    // A frame with a packet twice leaves out its last one, one with a packet
    // missing sends its last one twice: it keeps its packet count, so the
    // transfers stay in step.
    if (m_duplicate > 0 && m_packet == uint32_t(m_duplicate) && !m_duplicateSent) {
        m_duplicateSent = true;
        m_dropLast = true;
        // Returning without moving the cursor sends the same packet number again next time.
        return;
    }
    if (m_extraLast && m_packet == perFrame) {
        m_extraLast = false;
        return;
    }
    // Duplicate packet 5 of 512 sends 1 to 5, 5 again, then 6 to 511. Stepping over 512 here ends
    // the frame at 512 packets.
    if (++m_packet == perFrame && m_dropLast)
        ++m_packet;
    if (m_packet > perFrame) {
        m_packet = 1;
        ++m_frame;
        ++m_framesDone;
    }
}

// The sensor's rows as the camera sends a picture: each row's even columns,
// then its odd ones (the host's demosaic undoes it).
void AvocetModel::splitRows(size_t offset, uint8_t *dst, size_t len, uint32_t width, size_t frameBytes)
{
    std::vector<uint8_t> row(width);
    const double exposure = exposureFactor();
    const size_t half = width / 2;
    size_t done = 0;
    while (done < len) {
        // A packet can begin mid-row: offset 5000 at width 3840 is row 1, position 1160. The whole
        // row is fetched even then, since its split order needs columns from all across it.
        const size_t at = offset + done, y = at / width, from = at % width;
        m_frames->fillRows(m_frame, y * width, row.data(), width, exposure, width, frameBytes);
        const size_t n = std::min(len - done, size_t(width) - from);
        for (size_t j = 0; j < n; ++j) {
            const size_t x = from + j;
            // For a width of 8, positions 0 to 3 take columns 0, 2, 4, 6 and positions 4 to 7 take
            // 1, 3, 5, 7.
            dst[done + j] = row[x < half ? 2 * x : 2 * (x - half) + 1];
        }
        done += n;
    }
}

size_t AvocetModel::streamIn(uint8_t *data, size_t len)
{
    // Waits for a frame start and replaces the whole transfer by zeros and one header. The cursor
    // stays put, so the frame follows intact in the next transfer.
    if (!m_faults.empty() && m_faults.front().first == StreamFault::OverRange && m_packet == 1) {
        m_faults.pop_front();
        std::memset(data, 0, len);
        if (len >= 16) {
            data[0] = data[1] = 0xB8;
            data[8] = uint8_t(kOverRangeNumber);
            data[9] = uint8_t(kOverRangeNumber >> 8);
        }
        return len;
    }
    size_t packets = len / kPacketBytes;
    if (packets && !m_faults.empty() && m_faults.front().first == StreamFault::ShortTransfer && m_packet == 1) {
        m_faults.pop_front();
        // A transfer with room for 4 packets returns 3; the packet left out is not lost but opens
        // the next transfer.
        --packets;
    }
    size_t done = 0;
    for (size_t i = 0; i < packets; ++i) {
        // The first packet needs no check, as bulkIn() has just made it. Later ones do at a frame
        // boundary, so a transfer can end early with the last packet of a frame.
        if (i > 0 && m_packet == 1 && !streamReady())
            break; // the next frame is not read out yet
        writePacket(data + done, kPacketBytes);
        done += kPacketBytes;
    }
    // The bytes that do not fit are not sent later: the next read begins with the following
    // packet.
    if (packets == 0 && len > 0) { // a tail read of part of a packet
        writePacket(data, len);
        done = len;
    }
    return done;
}

} // namespace Usb
