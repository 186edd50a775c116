#pragma once

// Register tables of the Sony CMOS models: {address, value} rows written in
// order, address 0xFFFF a pause of value ms. Rows that address a sensor
// behind the camera's bridge carry the sensor address 0xBBRR (bank BB,
// register RR); bridgeRow turns one into the device row the bridge decodes
// (device 0x10BB = RR << 8 | data), so lists that mix sensor and device
// rows are written as device rows. Speed tables give the line length of a
// speed level.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace orvikcam {

constexpr std::uint16_t kTablePause = 0xFFFF;

// A table as the writers take it: entries counts u16 words, two a row.
struct RegTable {
    const std::uint16_t *pairs;
    std::uint32_t entries;
    constexpr std::uint32_t rows() const { return entries / 2; }
    constexpr std::uint16_t address(std::uint32_t row) const { return pairs[2 * row]; }
    constexpr std::uint16_t value(std::uint32_t row) const { return pairs[2 * row + 1]; }
};

template <std::size_t N>
constexpr RegTable regTable(const std::uint16_t (&pairs)[N])
{
    static_assert(N % 2 == 0, "rows of two words");
    return {pairs, std::uint32_t(N)};
}
template <std::size_t N>
constexpr RegTable regTable(const std::array<std::uint16_t, N> &pairs)
{
    static_assert(N % 2 == 0, "rows of two words");
    return {pairs.data(), std::uint32_t(N)};
}

// The device row that writes data into sensor address 0xBBRR.
struct DeviceRow {
    std::uint16_t address, value;
};
constexpr DeviceRow bridgeRow(std::uint16_t sensor, std::uint16_t data)
{
    return {std::uint16_t(0x1000 | sensor >> 8), std::uint16_t((sensor & 0xFF) << 8 | (data & 0xFF))};
}

// Builds a table of Rows rows at compile time from telling rows and
// placeholder runs. A placeholder run stands for sensor values the camera
// maker supplies: count rows of value 0 at addresses spread evenly from
// first to last. Real cameras need the maker's rows in their place.
template <std::size_t Rows>
class TableBuilder
{
public:
    constexpr TableBuilder &rows(std::initializer_list<std::uint16_t> words)
    {
        for (std::uint16_t w : words)
            m_table[m_used++] = w;
        return *this;
    }
    constexpr TableBuilder &placeholders(std::size_t count, std::uint16_t first, std::uint16_t last)
    {
        for (std::size_t i = 0; i < count; ++i) {
            m_table[m_used++] = std::uint16_t(first + (count > 1 ? i * (last - first) / (count - 1) : 0));
            m_table[m_used++] = 0x00;
        }
        return *this;
    }
    // value into every address from first to last, ascending.
    constexpr TableBuilder &run(std::uint16_t first, std::uint16_t last, std::uint16_t value)
    {
        for (std::uint32_t a = first; a <= last; ++a)
            rows({std::uint16_t(a), value});
        return *this;
    }
    constexpr TableBuilder &pause(std::uint16_t ms) { return rows({kTablePause, ms}); }
    // The table; rows that miss the count do not compile.
    constexpr std::array<std::uint16_t, 2 * Rows> build() const
    {
        return m_used == 2 * Rows ? m_table : throw "the rows miss the table's count";
    }

private:
    std::array<std::uint16_t, 2 * Rows> m_table{};
    std::size_t m_used = 0;
};

// Line lengths by speed level. cells: levels rows of
// [USB3, USB2][resolution][full depth, 8-bit]. Levels past the table take
// the fallback; a resolution the table does not have takes index 0's
// column. With doubleUsb2Full the value is doubled on a USB2 row while
// full-depth output is on.
struct SpeedTable {
    const std::uint32_t *cells;
    std::uint32_t levels;
    std::uint32_t resolutions;
    std::uint32_t fallback;
    bool doubleUsb2Full;
};
std::uint32_t SpeedLineLength(const SpeedTable &table, std::uint32_t level, bool usb3, std::uint8_t resolution,
                              bool fullDepth);

} // namespace orvikcam
