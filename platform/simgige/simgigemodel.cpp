/*
 * Keeps a simulated camera's state in memory and answers its read and write commands from it. The
 * constructor fills flash, EEPROM and parameters from the description; handle() then picks the
 * store by command code, and later reads see what earlier writes left. The public methods that
 * touch changeable state take one mutex that is not recursive, so handle() and the private helpers
 * must not call them. Image bytes are not stored but computed from seed, frame and offset, so a
 * receiver can work out the same bytes.
 */
#include "simgigemodel.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

namespace simgige {

namespace {

// Overwrites four bytes low byte first; the buffer must already reach at + 4.
void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Gives exactly length bytes, with zeros where the memory ends. From a 2048-byte EEPROM, address
// 1536 and length 1280 yield 512 stored bytes and 768 zeros.
Bytes slice(const Bytes &memory, std::size_t address, std::size_t length)
{
    Bytes out(length, 0);
    if (address < memory.size())
        std::copy_n(memory.begin() + long(address), std::min(length, memory.size() - address), out.begin());
    return out;
}

} // namespace

SimGigeModel::SimGigeModel(SimDescription description, std::uint32_t seed)
    : m_description(std::move(description)), m_seed(seed)
{
    // Memories start as 0xFF, the same value an erase leaves. The caps, 16 MiB per region and 1
    // MiB for the EEPROM, bound what a description can make this allocate.
    for (std::uint32_t length : m_description.flashRegions)
        m_flash.emplace_back(std::min<std::uint32_t>(length, 1u << 24), 0xFF);
    m_eeprom.assign(std::min<std::uint32_t>(m_description.eepromSize, 1u << 20), 0xFF);
    // emplace keeps the first entry when an id occurs twice.
    for (const SimParameter &p : m_description.parameters)
        m_parameters.emplace(p.id, std::uint32_t(p.defaultValue));
    if (!m_description.defects.empty() && m_flash.size() > 1) {
        const std::size_t n = m_description.resolutions.size();
        // Two resolutions give 2 lists, or 2 * 2 - 1 = 3 with flag 0x20. The test of n keeps the
        // subtraction from wrapping when there are no resolutions.
        const std::size_t lists = (m_description.flags & 0x20) && n ? 2 * n - 1 : n;
        const Bytes table = encodeDefectTable(m_description.defects, std::uint16_t(lists));
        // A table larger than the bank is not stored at all, as a cut one could not be unpacked;
        // the bank then stays 0xFF.
        if (table.size() <= m_flash[1].size())
            std::copy(table.begin(), table.end(), m_flash[1].begin());
    }
}

Bytes SimGigeModel::encodeDefectTable(const std::vector<std::pair<std::uint16_t, std::uint16_t>> &defects,
                                      std::uint16_t listCount)
{
    // Unpacked: '2', u16 list count; per list u32 count, then one group per
    // defect {x / 255, y / 255, u16 1, y % 255, x % 255}.
    Bytes plain{'2', std::uint8_t(listCount), std::uint8_t(listCount >> 8)};
    for (std::uint16_t l = 0; l < listCount; ++l) {
        plain.resize(plain.size() + 4);
        put32(plain, plain.size() - 4, std::uint32_t(defects.size()));
        for (const auto &[x, y] : defects) {
            // Coordinates are split by 255, not 256: x = 600 gives 2 and 90, since 2 * 255 + 90 =
            // 600. The quotient must fit one byte, so coordinates may go up to 65279.
            const Bytes group{std::uint8_t(x / 255), std::uint8_t(y / 255), 1, 0, std::uint8_t(y % 255),
                              std::uint8_t(x % 255)};
            plain.insert(plain.end(), group.begin(), group.end());
        }
    }
    // bzip2 asks for room of the input plus 1% plus 600 bytes to be sure the result fits. The
    // variable is the capacity going in and the packed size coming out, which is why the table is
    // resized again afterwards.
    unsigned packedLength = unsigned(plain.size() + plain.size() / 100 + 600);
    Bytes table(9 + packedLength);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(table.data() + 9), &packedLength,
                                 reinterpret_cast<char *>(plain.data()), unsigned(plain.size()), 9, 0, 0) != BZ_OK)
        return {};
    table.resize(9 + packedLength);
    // The first length counts the nine head bytes too; the second is the size of the lists before
    // packing.
    put32(table, 0, std::uint32_t(table.size()));
    table[4] = '2';
    put32(table, 5, std::uint32_t(plain.size()));
    return table;
}

SimDescription SimGigeModel::description() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_description;
}

Bytes SimGigeModel::discoveryReply() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_description.discoveryReply();
}

void SimGigeModel::rename(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_description.name = name;
}

void SimGigeModel::setCommandPort(std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_description.commandPort = port;
}

void SimGigeModel::setStreamPort(std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_description.streamPort = port;
}

// An unknown code reads as 0, just like a parameter stored as 0.
std::uint32_t SimGigeModel::parameter(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_parameters.find(code);
    return it == m_parameters.end() ? 0 : it->second;
}

void SimGigeModel::setParameter(std::uint32_t code, std::uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parameters[code] = value;
}

Bytes SimGigeModel::data(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_data.find(code);
    return it == m_data.end() ? Bytes{} : it->second;
}

// Clips at the end of the memory and drops the rest, in contrast to setFlash(), which refuses.
// Takes no lock, since handle() calls it with the mutex held.
void SimGigeModel::write(Bytes &memory, std::size_t address, const std::uint8_t *data, std::size_t length)
{
    if (address >= memory.size())
        return;
    std::copy_n(data, std::min(length, memory.size() - address), memory.begin() + long(address));
}

Bytes SimGigeModel::readFlash(std::uint32_t bank, std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return bank < m_flash.size() ? slice(m_flash[bank], address, length) : Bytes(length, 0);
}

bool SimGigeModel::setFlash(std::uint32_t bank, std::uint32_t address, const Bytes &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The address is compared first, so the subtraction after it cannot wrap. Either the whole
    // block fits or nothing is written.
    if (bank >= m_flash.size() || address > m_flash[bank].size() || bytes.size() > m_flash[bank].size() - address)
        return false;
    std::copy(bytes.begin(), bytes.end(), m_flash[bank].begin() + address);
    return true;
}

void SimGigeModel::setEepromBytes(std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Shrinking discards the tail, and growing again fills it with 0xFF. The size in the
    // description stays as it is.
    m_eeprom.resize(size, 0xFF);
}

Bytes SimGigeModel::readEeprom(std::uint32_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return slice(m_eeprom, address, length);
}

std::array<std::uint8_t, 16> SimGigeModel::ipConfig() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ipConfig;
}

void SimGigeModel::setIpConfig(const std::array<std::uint8_t, 16> &record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ipConfig = record;
}

namespace {

// IO-control commands that take {line, value}; the others, and the UART's 8303
// and 8304, are one value for the whole camera.
bool lineBoundIo(std::uint32_t code)
{
    if (code < 8280 || code > 8308 || code == 8303 || code == 8304)
        return false;
    switch (code) {
    case 8284: case 8288: case 8289: case 8290: case 8294: case 8299: case 8305: case 8307: case 8308:
        return false;
    default:
        return true;
    }
}

} // namespace

Bytes SimGigeModel::handle(std::uint8_t kind, std::uint32_t code, const std::array<std::uint32_t, 4> &p,
                           const Bytes &data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (lineBoundIo(code)) {
        Bytes out(16, 0);
        if (kind == 'P')
            m_ioValues[{code, p[0]}] = p[1];
        else if (const auto it = m_ioValues.find({code, p[0]}); it != m_ioValues.end())
            put32(out, 0, it->second);
        return out;
    }
    // The bank number sits in bits 16 to 23 and the mask ignores it: 0x00024005 is command 0x4005
    // for bank 2.
    const bool banked = (code & 0xFF00FFFFu) == 0x4005 || (code & 0xFF00FFFFu) == 0x4004;
    const std::uint32_t bank = (code >> 16) & 0xFF;
    if (kind == 'P') {
        if (code == 5 || (banked && (code & 0xFFFF) == 0x4005)) {
            // Whole device (regions back to back) or one bank.
            std::size_t region = bank;
            // For code 5 the address counts over the whole device, and locate() replaces both
            // region and address. A banked address is already relative to its bank. Past the last
            // region the write is dropped.
            std::uint32_t address = p[0];
            if (!banked)
                locate(region, address);
            if (region < m_flash.size())
                write(m_flash[region], address, data.data(), data.size());
        } else if (code == 6) {
            // Firmware flash erase: every region.
            for (Bytes &region : m_flash)
                std::fill(region.begin(), region.end(), std::uint8_t(0xFF));
        } else if ((code & 0xFF00FFFFu) == 0x4006) {
            // Bank erase {address, length}, clipped to the bank.
            if (bank < m_flash.size() && p[0] < m_flash[bank].size()) {
                // Widened before adding, so with a 64-bit size_t a huge length means up to the end
                // instead of wrapping. In a bank of 8192 bytes, address 8000 and length 1000 erase
                // the last 192 bytes.
                const std::size_t end = std::min<std::size_t>(m_flash[bank].size(), std::size_t(p[0]) + p[1]);
                std::fill(m_flash[bank].begin() + p[0], m_flash[bank].begin() + std::ptrdiff_t(end), std::uint8_t(0xFF));
            }
        } else if (code == 0x4008) {
            write(m_eeprom, p[0], data.data(), data.size());
        } else if (code == 0x4011) {
            // One EEPROM block {length, address}.
            write(m_eeprom, p[1], data.data(), std::min<std::size_t>(data.size(), p[0]));
        } else if (code == 2 || code == 58 || code == 59) {
            const std::string text(data.begin(), data.end());
            // The name lives in the description, so a new one also shows in later discovery
            // replies.
            if (code == 2)
                m_description.name = text;
            m_data[code] = data;
        } else if (p[1] != 0 && !data.empty()) {
            // Chunk p0 of p1: assembled in order, kept whole at the last one.
            Bytes &chunks = m_chunks[code];
            // Chunk 0 drops what an unfinished transfer left behind, and also makes the buffer
            // usable again after the move below. Until the last chunk arrives, data() still
            // returns the previous block. Chunks are appended as they come, so the sender must
            // keep their order.
            if (p[0] == 0)
                chunks.clear();
            chunks.insert(chunks.end(), data.begin(), data.end());
            if (p[0] + 1 == p[1])
                m_data[code] = std::move(chunks);
        } else if (!data.empty()) {
            m_data[code] = data;
        } else {
            // With no data the command is a plain parameter write, and p[0] is its value.
            m_parameters[code] = p[0];
        }
        return Bytes(16, 0);
    }
    // From here on commands read. The zero bytes in front of the data differ by command: 4 for the
    // whole device, 8 for a bank or the EEPROM.
    if (code == 4) {
        Bytes out(4, 0);
        const Bytes d = readDevice(p[0], 1024);
        out.insert(out.end(), d.begin(), d.end());
        return out;
    }
    if (banked) {
        Bytes out(8, 0);
        const Bytes d = bank < m_flash.size() ? slice(m_flash[bank], p[0], 1024) : Bytes(1024, 0);
        out.insert(out.end(), d.begin(), d.end());
        return out;
    }
    if (code == 0x4009) {
        Bytes out(8, 0);
        const Bytes d = slice(m_eeprom, p[0], 1280);
        out.insert(out.end(), d.begin(), d.end());
        return out;
    }
    if (code == 0x4010) {
        // One EEPROM block {length, address}: short where the memory ends.
        Bytes out(1288, 0);
        // The length is clipped before slice() sees it, so no padding is counted. With 2048 bytes
        // of EEPROM, a request for 1000 at address 1500 reports 548; the answer itself stays 1288
        // bytes long.
        const std::size_t left = p[1] < m_eeprom.size() ? m_eeprom.size() - p[1] : 0;
        const Bytes d = slice(m_eeprom, p[1], std::min<std::size_t>({p[0], 1280, left}));
        put32(out, 0, std::uint32_t(d.size()));
        std::copy(d.begin(), d.end(), out.begin() + 8);
        return out;
    }
    if (code == 8304) {
        // The UART echoes what was last written.
        const auto it = m_data.find(8303);
        return it == m_data.end() ? Bytes{} : it->second;
    }
    if (code == 2 || code == 58 || code == 59) {
        Bytes out(1288, 0);
        const auto it = m_data.find(code);
        // Code 2 reads the description, so it also sees a name set through rename(). Codes 58 and
        // 59 answer with the model name until they have been written.
        const std::string text = code == 2 ? m_description.name
                               : it != m_data.end() ? std::string(it->second.begin(), it->second.end())
                                                    : m_description.model;
        // The length goes in byte 8 and the text follows from byte 9, cut at 127 characters; the
        // rest of the answer stays zero.
        const std::size_t n = std::min<std::size_t>(text.size(), 127);
        out[8] = std::uint8_t(n);
        std::memcpy(&out[9], text.data(), n);
        return out;
    }
    Bytes out(16, 0);
    const auto it = m_parameters.find(code);
    put32(out, 0, it == m_parameters.end() ? 0 : it->second);
    return out;
}

// Walks the regions, subtracting each size passed. With regions of 65536, 16384 and 8192 bytes,
// address 70000 becomes region 1, address 4464. An address past the device leaves region equal to
// the number of regions, which callers must test before indexing.
void SimGigeModel::locate(std::size_t &region, std::uint32_t &address) const
{
    region = 0;
    while (region < m_flash.size() && address >= m_flash[region].size())
        address -= std::uint32_t(m_flash[region++].size());
}

// Reads within one region only: bytes asked for beyond its end are zeros, not the start of the
// next region.
Bytes SimGigeModel::readDevice(std::uint32_t address, std::size_t length) const
{
    std::size_t region = 0;
    locate(region, address);
    return region < m_flash.size() ? slice(m_flash[region], address, length) : Bytes(length, 0);
}

// 1920 x 1080 at high depth with a trailer of 32 bytes gives 1920 * 1080 * 2 + 32 = 4147232.
std::size_t SimGigeModel::frameBytes(std::uint32_t width, std::uint32_t height, bool highDepth) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::size_t(width) * height * (highDepth ? 2 : 1) + m_description.trailerLength;
}

// Each byte depends on its absolute offset, so slices agree however a frame is cut: byte 5 of a
// slice at 100 equals byte 0 of one at 105. No lock is needed because the seed is not changed
// after construction.
Bytes SimGigeModel::frameSlice(std::uint32_t frame, std::size_t offset, std::size_t length) const
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t x = m_seed * 0x9E3779B1u ^ frame * 0x85EBCA77u ^ std::uint32_t(offset + i) * 0xC2B2AE3Du;
        // The shifts bring high bits down into the byte that is kept. Without them that byte would
        // depend only on the low eight bits of the offset, and the pattern would repeat every 256
        // bytes.
        x ^= x >> 15;
        x *= 0x2C1B3C6Du;
        x ^= x >> 12;
        out[i] = std::uint8_t(x);
    }
    return out;
}

std::uint32_t SimGigeModel::checksum(const std::uint8_t *data, std::size_t length)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace simgige
