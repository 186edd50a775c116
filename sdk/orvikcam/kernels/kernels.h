#pragma once

// Pixel kernels of the camera SDK's host pipeline. They run on the pipeline
// thread of the processor that owns their tables and scratch buffers, report
// no errors, allocate nothing per frame and clamp their results to 0..M, the
// maximum sample value of the bit depth (samples.h).
//
// Images: width x height pixels of P components (1, 3 or 4), rows padded to 4
// bytes (samples.h: rowStride). The fourth component of a 4-component pixel
// is never written. Raw Bayer input: width samples a row, rows back to back.
// Twins ending in Bgr and Rgb serve the two output orders; in Bgr order red
// is component 2, in Rgb order component 0; green is always component 1.

#include "samples.h"

#include <cstddef>
#include <cstdint>

namespace orvikcam {

template <typename Sample>
struct PlProc;

// Inclusive pixel coordinates.
struct PixelRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// BayerChannelTable[code * 4 + (column & 1) * 2 + (row & 1)] is the output
// component of the colour sampled at a site of that parity, for Bayer codes
// 0 (G R / B G), 1 (R G / G B), 2 (B G / G R), 3 (G B / R G).
void fillBayerChannelTable(std::uint8_t table[16], bool bgr);

// FourCC a user demosaic callback receives for a code (first letter in the
// lowest byte); codes 0 and 3 spell their cell column by column.
std::uint32_t bayerFourCC(std::uint8_t code);

// Demosaic. Frames with min(width, height) < 4 are left untouched; below 5
// only the border fill runs.
void DemosaicBorderFill8(std::uint8_t code, const std::uint8_t table[16], const std::uint8_t *raw,
                         std::uint8_t *out, int width, int height, int bits, int P, bool topDown);
void DemosaicBorderFill16(std::uint8_t code, const std::uint8_t table[16], const std::uint16_t *raw,
                          std::uint16_t *out, int width, int height, int bits, int P, bool topDown);
void Demosaic8BilinearBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                          const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown);
void Demosaic8BilinearRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                          const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown);
void Demosaic16BilinearBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                           const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown);
void Demosaic16BilinearRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                           const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown);

enum class DemosaicKernel { Bilinear, VngIpp, Vng, Ppg, AhdIpp, Ahd, CfaToRgbIpp };

// The kernel a method byte picks (user callbacks are tested by the caller).
DemosaicKernel chooseDemosaicKernel(std::uint8_t method, bool ippAllowed);

// Runs the chosen kernel on a processor's frame: code 4 stands for the
// processor's own code. The IPP path falls back to the own bilinear when the
// frame does not fit the processor's scratch or the library fails, so the
// output is always written.
void RunDemosaicKernel(PlProc<std::uint8_t> *proc, std::uint8_t code, std::uint8_t method, int width, int height,
                       const std::uint8_t *raw, std::uint8_t *out);
void RunDemosaicKernel(PlProc<std::uint16_t> *proc, std::uint8_t code, std::uint8_t method, int width,
                       int height, const std::uint16_t *raw, std::uint16_t *out);

// Tone table of 2^bits entries from contrast (-100..100), brightness
// (-64..64), gamma (hundredths, 100 neutral) and an optional curve of the
// same size. An allocation failure leaves the table as it was.
void CalcToneCurveLut(std::uint16_t *lut, std::uint8_t bits, int contrast, int brightness, int gamma,
                      const std::uint16_t *curve);
void CalcToneCurveLut(std::uint8_t *lut, std::uint8_t bits, int contrast, int brightness, int gamma,
                      const std::uint8_t *curve);

// Colour kernels, in place. Weight tables Wr, Wg, Wb and the tone table have
// M + 1 entries; product tables T[3 * row + column][i] = i * q(row, column),
// q in Q14, rows and columns red, green, blue.
void ColorToGrayLut8Bgr(bool gray, bool lut, int width, int height, std::uint8_t *image, const double *wr,
                        const double *wg, const double *wb, const std::uint8_t *tone, int bits, int P);
void ColorToGrayLut8Rgb(bool gray, bool lut, int width, int height, std::uint8_t *image, const double *wr,
                        const double *wg, const double *wb, const std::uint8_t *tone, int bits, int P);
void ColorToGrayLut16Bgr(bool gray, bool lut, int width, int height, std::uint16_t *image, const double *wr,
                         const double *wg, const double *wb, const std::uint16_t *tone, int bits, int P);
void ColorToGrayLut16Rgb(bool gray, bool lut, int width, int height, std::uint16_t *image, const double *wr,
                         const double *wg, const double *wb, const std::uint16_t *tone, int bits, int P);

void GrayHueSatLut8Bgr(int hue, int saturation, int width, int height, std::uint8_t *image, const double *wr,
                       const double *wg, const double *wb, const double hueSat[9], const std::uint8_t *tone,
                       int bits, int P);
void GrayHueSatLut8Rgb(int hue, int saturation, int width, int height, std::uint8_t *image, const double *wr,
                       const double *wg, const double *wb, const double hueSat[9], const std::uint8_t *tone,
                       int bits, int P);
void GrayHueSatLut16Bgr(int hue, int saturation, int width, int height, std::uint16_t *image, const double *wr,
                        const double *wg, const double *wb, const double hueSat[9], const std::uint16_t *tone,
                        int bits, int P);
void GrayHueSatLut16Rgb(int hue, int saturation, int width, int height, std::uint16_t *image, const double *wr,
                        const double *wg, const double *wb, const double hueSat[9], const std::uint16_t *tone,
                        int bits, int P);

void ColorMatrixLut8Bgr(const std::uint8_t *tone, const std::int32_t *const T[9], int width, int height,
                        std::uint8_t *image, int bits, int P);
void ColorMatrixLut8Rgb(const std::uint8_t *tone, const std::int32_t *const T[9], int width, int height,
                        std::uint8_t *image, int bits, int P);
void ColorMatrixLut16Bgr(const std::uint16_t *tone, const std::int64_t *const T[9], int width, int height,
                         std::uint16_t *image, int bits, int P);
void ColorMatrixLut16Rgb(const std::uint16_t *tone, const std::int64_t *const T[9], int width, int height,
                         std::uint16_t *image, int bits, int P);
void ColorMatrix8Bgr(const std::int32_t *const T[9], int width, int height, std::uint8_t *image, int bits, int P);
void ColorMatrix8Rgb(const std::int32_t *const T[9], int width, int height, std::uint8_t *image, int bits, int P);
void ColorMatrix16Bgr(const std::int64_t *const T[9], int width, int height, std::uint16_t *image, int bits, int P);
void ColorMatrix16Rgb(const std::int64_t *const T[9], int width, int height, std::uint16_t *image, int bits, int P);

enum class ColourKernel { None, GrayLut, GrayHueSat, Matrix, MatrixLut, ToneOnly };

struct ColourChoice {
    bool colourProcessing = true; // the process-wide switch
    bool deviceIsp = false;       // model flag 0x40000
    bool monochrome = false;      // MonochromeEnable
    int contrast = 0;
    int gamma = 100;
    int brightness = 0;
    bool colorMatrixFlag = false;
    int hue = 0;
    int saturation = 128;
};

// The kernel the colour step runs for a colour camera's frame.
ColourKernel chooseColourKernel(const ColourChoice &c);

// Mirror flags: bit 0 left-right, bit 1 top-bottom. W x H pixels of P
// components in the image's storage order.
void Flip8(int mirror, int W, int H, std::uint8_t *image, int P, bool ipp);
void Flip16(int mirror, int W, int H, std::uint16_t *image, int P, bool ipp);
void FlipRows8(int W, int H, std::uint8_t *image, int P);
void FlipRows16(int W, int H, std::uint16_t *image, int P);
// Quarter turns leave an image of width H and height W in place; the image
// and the rotation buffer hold max(H rows of W, W rows of H) each.
void Rotate90_8(std::uint8_t *image, std::uint8_t *buffer, int W, int H, int P);
void Rotate90_16(std::uint16_t *image, std::uint16_t *buffer, int W, int H, int P);
void Rotate180_8(std::uint8_t *image, int W, int H, int P);
void Rotate180_16(std::uint16_t *image, int W, int H, int P);
void Rotate270_8(std::uint8_t *image, std::uint8_t *buffer, int W, int H, int P);
void Rotate270_16(std::uint16_t *image, std::uint16_t *buffer, int W, int H, int P);

// Makes the processor's rotation buffer large enough for its largest and its
// current frame (width x height) in both orientations; grows, never shrinks.
// False (with a log line) when it cannot: the caller then skips the turn.
bool AllocRotateBuffer(PlProc<std::uint8_t> *proc);
bool AllocRotateBuffer16(PlProc<std::uint16_t> *proc);

// The first set rotation flag of the processor (0x08, 0x10, 0x20) on its
// finished image of W x H; quarter turns swap W and H. The image holds both
// orientations.
void RotateByFlags(PlProc<std::uint8_t> *proc, std::uint8_t *image, int &W, int &H);
void RotateByFlags(PlProc<std::uint16_t> *proc, std::uint16_t *image, int &W, int &H);

// Stored region (left, top, right, bottom in 1/10,000,000 of the size) to an
// inclusive pixel rectangle of W x H, ordered and clamped.
void clampStoredRegion(PixelRect *out, const std::int32_t stored[4], std::int32_t W, std::int32_t H);

} // namespace orvikcam
