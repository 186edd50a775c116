#pragma once

// The processor's image settings and the stage they drive: white balance by
// temperature and tint or by gains, the stored settings block, the derived
// tables (white balance, tone, level range, hue/saturation by colour matrix
// in Q14), the colour step, levels, tone-mapping curves, histograms and the
// auto-exposure region display. Both sample widths; the 16-bit forms read the
// processor's bit depth.

#include "hresult.h"
#include "plproc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvikcam {

// --- Colour temperature and tint --------------------------------------------

constexpr int kTempDefault = 6503, kTempMin = 2000, kTempMax = 15000;
constexpr int kTintDefault = 1000, kTintMin = 200, kTintMax = 2500;

// Daylight of temperature T (kelvin) as linear red, green, blue, the largest 1.
void TemperatureToRgb(double T, double rgb[3]);
// Gains on a 256 scale; 6503 / 1000 gives 256, 256, 256 without computing.
// T and tint are clamped to their ranges.
void TempTint2Gain(int temperature, int tint, int gains[3]);
// Bisection over 2000..15000 K (about eleven evaluations, counted into
// *evaluations when given). Writes both; true when both are in range.
bool Gain2TempTint(const int gains[3], int *temperature, int *tint, int *evaluations = nullptr);

// The store's white-balance mode: temperature/tint unless the store says gains.
template <typename Sample>
bool tempTintMode(const PlProc<Sample> *proc);

// Stores measured gains in the processor's mode (see the definition), rebuilds
// the white-balance tables and writes the store's keys. A processor without a
// store takes the gains as measured.
template <typename Sample>
void storeWhiteBalanceGains(PlProc<Sample> *proc, const int gains[3]);

// The temperature/tint setter: E_INVALIDARG outside 2000..15000 or 200..2500,
// E_UNEXPECTED without a processor.
template <typename Sample>
HRESULT PL_SetWhiteBalanceTempTint(PlProc<Sample> *proc, int temperature, int tint);

// --- Settings block ----------------------------------------------------------

template <typename Sample>
void ResetSettings(PlProc<Sample> *proc);
template <typename Sample>
void LoadSettings(PlProc<Sample> *proc);
template <typename Sample>
void SaveSettings(PlProc<Sample> *proc);
// Takes a carried-over block with its checks, then recomputes with gain unpacking.
template <typename Sample>
void CarryOverSettings(PlProc<Sample> *proc, const PipelineSettings &carried);
template <typename Sample>
void Recompute(PlProc<Sample> *proc, bool unpackGains);
template <typename Sample>
void RebuildWbTables(PlProc<Sample> *proc);
template <typename Sample>
void RebuildToneTable(PlProc<Sample> *proc);
// {hue, saturation, brightness}
template <typename Sample>
bool PL_SetHSB(PlProc<Sample> *proc, const int hsb[3]);
template <typename Sample>
void PL_SetAutoExpoRange(PlProc<Sample> *proc, std::uint32_t maxTime, std::uint32_t minTime, std::uint16_t maxGain,
                         std::uint16_t minGain);

// A pixel coordinate of a frame of size s in 1/10,000,000 of s, rounded; 0 when
// s is 0 or the result does not fit 32 bits.
std::int32_t pixelsToStored(std::int32_t v, std::int32_t s);

// --- Tone curves -------------------------------------------------------------

// The computed curve (tone mapping 2): 256 bytes, or 2^bits words.
void BuildToneCurve8(std::uint8_t table[256]);
void BuildToneCurve16(int bits, std::uint16_t *table);

// The fixed curve (tone mapping 1). One monotone (Fritsch-Carlson) cubic on a
// 16-bit master scale through 0, 65535, the 12-bit sample points at 16 v
// exactly and the other 8-bit sample points at 256 v + 128 (the middle of
// their step); a depth's table is the master sampled at i << (16 - depth) and
// shifted right by 16 - depth. So every listed point holds at every depth
// where it is sampled. Tables of 10, 12, 14 and 16 bits; other depths get 16.
const std::uint8_t *fixedToneCurve8();
const std::uint16_t *fixedToneCurve16(int bits);

// The curve a frame applies, or null (tone mapping off).
const std::uint8_t *ToneMapCurve8(const PlProc8 *proc);
const std::uint16_t *ToneMapCurve16(const PlProc16 *proc);
// The same with the user curve of a published set (frames use these).
const std::uint8_t *ToneMapCurve8(const PlProc8 *proc, const std::vector<std::uint8_t> &user);
const std::uint16_t *ToneMapCurve16(const PlProc16 *proc, const std::vector<std::uint16_t> &user);

// --- Colour, levels and tone --------------------------------------------------

// Rebuilds H, M = H x C, the Q14 product tables; the matrix hook on ISP models.
template <typename Sample>
void SetColorMatrixTables(PlProc<Sample> *proc);
// Rebuilds the four level tables; a pair with low >= high becomes 0 / 255.
template <typename Sample>
void BuildLevelTables(PlProc<Sample> *proc);
// Publishes the processor's tables and settings as one set.
template <typename Sample>
void publishTables(PlProc<Sample> *proc);
// The set a frame reads (built on first use).
template <typename Sample>
std::shared_ptr<const TableSet<Sample>> frameTables(PlProc<Sample> *proc);

// The colour step on a finished image of width x height (processor layout).
void ColorStep8(PlProc8 *proc, const TableSet<std::uint8_t> &t, std::uint8_t *image, int width, int height);
void ColorStep16(PlProc16 *proc, const TableSet<std::uint16_t> &t, std::uint16_t *image, int width, int height);
void ApplyLevels8(const TableSet<std::uint8_t> &t, bool monochrome, std::uint8_t *image, int width, int height,
                  int P);
void ApplyLevels16(const TableSet<std::uint16_t> &t, bool monochrome, std::uint16_t *image, int width, int height,
                   int P);
// First three samples of every pixel (the only one with P = 1) through table.
void ApplyCurve3_8(const std::uint8_t *table, std::uint8_t *image, int width, int height, int P);
void ApplyCurve3_16(const std::uint16_t *table, int bits, std::uint16_t *image, int width, int height, int P);
// P = 1: every sample; P = 3, 4: first sample looked up into the first three.
void ApplyMonoLut8(const std::uint8_t *table, std::uint8_t *image, int width, int height, int P);
void ApplyMonoLut16(const std::uint16_t *table, int bits, std::uint16_t *image, int width, int height, int P);

// --- Level range ----------------------------------------------------------------

// Low and high level of one histogram of 256 fractions.
int levelLowOf(const float h[256]);
int levelHighOf(const float h[256]);
// h1..h4 in the processor's order (luma, red, green, blue); all four channels
// get the smallest low and the largest high.
void CalcLevelRangeAuto(const float h1[256], const float h2[256], const float h3[256], const float h4[256],
                        bool bgr, std::uint8_t low[4], std::uint8_t high[4]);

// --- Histograms and the auto-exposure region ----------------------------------

// Counts (luma, red, green, blue) of the output image; publish stores fractions
// of the processing size under the histogram mutex.
void HistogramTables8(PlProc8 *proc, bool monochrome, const std::uint8_t *image, int width, int height,
                      bool publish, std::int32_t counts[4][256]);
void HistogramTables16(PlProc16 *proc, bool monochrome, const std::uint16_t *image, int width, int height,
                       bool publish, std::int32_t counts[4][256]);
// Adds the counts of image rows (width x height) to counts: luma from the
// grey-weight tables, then red, green, blue; monochrome counts table 0 only.
// Bins are samples (luma masked to the sample width) shifted down to 8 bits.
template <typename Sample>
void addHistogramCounts(const PlProc<Sample> *proc, bool monochrome, const Sample *image, int width, int height,
                        std::int32_t counts[4][256]);
using FullHistogramCallback = void (*)(const std::uint32_t *counts, std::uint32_t flags, void *context);
// Full-depth counts handed to callback once; flags = depth (+0x8000 monochrome).
void HistogramCallback8(const PlProc8 *proc, const std::uint8_t *image, int width, int height, bool monochrome,
                        FullHistogramCallback callback, void *context);
void HistogramCallback16(const PlProc16 *proc, const std::uint16_t *image, int width, int height, bool monochrome,
                         FullHistogramCallback callback, void *context);
// Inverts the auto-exposure region on three frames of four, inside the image
// actually produced (width x height).
void ShowAeRegion8(PlProc8 *proc, std::uint8_t *image, int width, int height);
void ShowAeRegion16(PlProc16 *proc, std::uint16_t *image, int width, int height);

} // namespace orvikcam
