#pragma once

// The simulated GigE camera's state, apart from any front: description,
// parameters, data blocks, name, flash (the description's regions, one bank
// each), EEPROM, IP configuration record, and a seeded frame generator whose
// bytes are a function of (seed, frame, offset). Thread-safe.

#include "simgigedescription.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace simgige {

class SimGigeModel
{
public:
    explicit SimGigeModel(SimDescription description, std::uint32_t seed = 1);

    SimDescription description() const;
    Bytes discoveryReply() const;
    void rename(const std::string &name);
    void setCommandPort(std::uint16_t port);
    void setStreamPort(std::uint16_t port);

    std::uint32_t parameter(std::uint32_t code) const;
    void setParameter(std::uint32_t code, std::uint32_t value);
    Bytes data(std::uint32_t code) const;

    // A command's answer: the response data (after the 12-byte header).
    // kind 'P' stores, 'G' reads; data is what the command's form carries.
    Bytes handle(std::uint8_t kind, std::uint32_t code, const std::array<std::uint32_t, 4> &params,
                 const Bytes &data);

    Bytes readFlash(std::uint32_t bank, std::uint32_t address, std::size_t length) const;
    // Stores bytes in a flash bank as the factory would (bank 1 holds the
    // defect table, its first u32 the table's length); false past the bank.
    bool setFlash(std::uint32_t bank, std::uint32_t address, const Bytes &bytes);
    // The defect table as the camera's flash holds it: u32 length, '2',
    // u32 unpacked size, then the bzip2-packed lists.
    static Bytes encodeDefectTable(const std::vector<std::pair<std::uint16_t, std::uint16_t>> &defects,
                                   std::uint16_t listCount);
    Bytes readEeprom(std::uint32_t address, std::size_t length) const;
    // The memory behind the EEPROM, which may be smaller than the description says.
    void setEepromBytes(std::size_t size);
    std::array<std::uint8_t, 16> ipConfig() const;
    void setIpConfig(const std::array<std::uint8_t, 16> &record);

    // Bytes of one frame: width x height samples (two bytes each at high
    // depth) followed by the description's trailer.
    std::size_t frameBytes(std::uint32_t width, std::uint32_t height, bool highDepth) const;
    // Byte offset..offset+length of frame number frame.
    Bytes frameSlice(std::uint32_t frame, std::size_t offset, std::size_t length) const;
    // FNV-1a of a packet's payload: the receiving side recomputes it from
    // frameSlice to prove a packet whole and in its place.
    static std::uint32_t checksum(const std::uint8_t *data, std::size_t length);

private:
    // Whole-device flash address -> region and address within it (regions back to back).
    void locate(std::size_t &region, std::uint32_t &address) const;
    Bytes readDevice(std::uint32_t address, std::size_t length) const;
    void write(Bytes &memory, std::size_t address, const std::uint8_t *data, std::size_t length);

    mutable std::mutex m_mutex;
    SimDescription m_description;
    std::uint32_t m_seed;
    std::map<std::uint32_t, std::uint32_t> m_parameters;
    // IO-control values of the line-bound commands, by {command, line}.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> m_ioValues;
    std::map<std::uint32_t, Bytes> m_data;
    std::vector<Bytes> m_flash;
    Bytes m_eeprom;
    std::array<std::uint8_t, 16> m_ipConfig{};
    std::map<std::uint32_t, Bytes> m_chunks; // code -> chunks assembled so far
};

} // namespace simgige
