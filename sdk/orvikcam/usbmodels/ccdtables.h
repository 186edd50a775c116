#pragma once

// Register tables of the CCD models on the CCcd base and how they are
// played. A row is {register, value}; register 0xFFFF waits value ms.
//
// Only the rows that name the camera's protocol (page selects, resets, the
// speed and placeholder rows, the timing parameters and the waits) carry
// real values; every other row is a project-made placeholder (value 0) at
// its place and count. A real camera needs its maker's values there.

#include "sensorfamilies.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvikcam {

struct CcdRow {
    std::uint32_t reg;
    std::uint32_t value;
};
using CcdTable = std::vector<CcdRow>;

constexpr std::uint32_t kCcdPause = 0xFFFF;

// 1.4-megapixel models.
const CcdTable &StromaOldTable(); // 112 rows, old protocol
const CcdTable &StromaNewTable(); // 189 rows, new protocol
// The V2 timing table (184 rows) with its timing parameters: line length L,
// frame length VD, A, B and S (defaults 1834, 1054, 474, 30, 392).
struct CcdTiming {
    std::uint32_t a = 474, l = 1834, b = 30, vd = 1054, s = 392;
};
CcdTable StromaV2Table(const CcdTiming &timing = {});
// The V2 FPGA list of a timing (12 rows at the defaults; the 12-bit model
// adds the sample width row before the enable).
std::vector<std::uint16_t> StromaV2FpgaList(const CcdTiming &timing, int sampleWidthRow);

// 5.2-megapixel model: full and binned tables in both protocols.
const CcdTable &FetlarFullNewTable();   // 247 rows; placeholders 0xFF05, 0xFF63
const CcdTable &FetlarFullOldTable();   // 108 rows; placeholders 0xFF01, 0xFF62
const CcdTable &FetlarBinnedNewTable(); // 367 rows
const CcdTable &FetlarBinnedOldTable(); // 171 rows

// Replaces or takes over one row while a table plays: may change value (the
// player then writes it), or write itself and set done; its result ends the
// table when negative.
using CcdSubstitute = std::function<HRESULT(std::uint32_t reg, std::uint32_t &value, bool &done)>;

// Plays a table in order with the new-protocol write, or the old one with the
// register masked to 8 bits; the first failed write ends it.
HRESULT PlayCcdTable(CCcd &device, const CcdTable &table, bool newProtocol, const CcdSubstitute &substitute);

} // namespace orvikcam
