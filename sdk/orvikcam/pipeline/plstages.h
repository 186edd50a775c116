#pragma once

// The processor steps whose bodies live with their own stages (settings and
// derived tables; balance; colour, level range and tone; sharpening extras;
// flat and dark field; histogram display). The frame order calls them where
// they belong; until a stage fills its body it does nothing, as a step
// without its table does.

#include "plproc.h"

#include <cstdint>

namespace orvikcam {

namespace stages {

// Creation: defaults, stored settings with their recompute, and the carried
// settings' recompute.
template <typename Sample> void resetSettings(PlProc<Sample> *proc);
template <typename Sample> void loadSettings(PlProc<Sample> *proc);
template <typename Sample> void recompute(PlProc<Sample> *proc, bool unpackGain);
template <typename Sample> void computeToneCurves(PlProc<Sample> *proc);

// Raw frame (R, w x h samples).
template <typename Sample> void blackBalanceInit(PlProc<Sample> *proc, const Sample *raw, int w, int h);
template <typename Sample> void subtractBlackBayer(PlProc<Sample> *proc, Sample *raw, int w, int h, std::uint8_t code);
template <typename Sample> void whiteBalanceInit(PlProc<Sample> *proc, const Sample *raw, int w, int h);
template <typename Sample> void applyWbTablesBayer(PlProc<Sample> *proc, Sample *raw, int w, int h, std::uint8_t code);

// Image rows (B): rows first .. first + count - 1 of a w-pixel image.
template <typename Sample> void vignette(PlProc<Sample> *proc, Sample *rows, int w, int first, int count);
template <typename Sample> void colourStep(PlProc<Sample> *proc, Sample *rows, int w, int count, bool mono);
template <typename Sample> void levelRange(PlProc<Sample> *proc, Sample *rows, int w, int count, bool mono);
template <typename Sample> void toneCurve(PlProc<Sample> *proc, Sample *rows, int w, int count);
template <typename Sample> void monoTone(PlProc<Sample> *proc, Sample *rows, int w, int count);

// Whole image.
template <typename Sample> void fullDepthHistogram(PlProc<Sample> *proc, const Sample *image, int w, int h);
template <typename Sample> void dynamicDefect(PlProc<Sample> *proc, Sample *image, int w, int h);
template <typename Sample> void showAeRegion(PlProc<Sample> *proc, Sample *image, int w, int h);

// Takes the published tables for the frame about to run.
template <typename Sample> void beginFrameTables(PlProc<Sample> *proc);

} // namespace stages

// Histogram counts of image rows into a counter bank (addHistogramCounts):
// channel 0 luma from the grey-weight tables, 1..3 red, green, blue; mono
// counts channel 0. 16-bit samples are shifted down to 8 bits.
template <typename Sample>
void countHistogram(const PlProc<Sample> *proc, const Sample *rows, int w, int count, bool mono,
                    std::int32_t bank[4][256]);

} // namespace orvikcam
