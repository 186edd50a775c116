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

#include "binning.h"
#include "samples.h"

#include <cstddef>
#include <cstdint>

struct IppFilterGaussianSpec;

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

// Quality demosaic kernels (methods 1 and 2), with the bilinear kernels'
// arguments and contract: border fill first, then rows and columns
// 2 .. size - 3. Own samples pass unchanged; interpolated components are
// clamped to 0..M. VNG: eight gradients over a 5 x 5 window; PPG: hue
// transit in three passes over the output image.
void Demosaic8VngBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown);
void Demosaic8VngRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown);
void Demosaic16VngBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown);
void Demosaic16VngRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown);
void Demosaic8PpgBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown);
void Demosaic8PpgRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const std::uint8_t *raw, std::uint8_t *out, int bits, int P, bool topDown);
void Demosaic16PpgBgr(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown);
void Demosaic16PpgRgb(std::uint8_t code, const std::uint8_t table[16], int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out, int bits, int P, bool topDown);

// PPG's hue transit: the colour between sites of colours v1 and v3, guided by
// the greens l1, l2, l3 (64-bit product, quotients truncated toward zero).
std::int32_t PpgHueTransit(std::int32_t l1, std::int32_t l2, std::int32_t l3, std::int32_t v1, std::int32_t v3);

// AHD (method 3), own path: the bit depth is the processor's; the scratch
// images live in the processor's ahdScratch, sized from the model's largest
// frame and grown for a larger frame. When they cannot be allocated, the own
// bilinear kernel runs instead, with a log line. Ahd.h lists the steps.
void Demosaic8AhdBgr(PlProc<std::uint8_t> *proc, std::uint8_t code, const std::uint8_t table[16], int width,
                     int height, const std::uint8_t *raw, std::uint8_t *out, int P, bool topDown);
void Demosaic8AhdRgb(PlProc<std::uint8_t> *proc, std::uint8_t code, const std::uint8_t table[16], int width,
                     int height, const std::uint8_t *raw, std::uint8_t *out, int P, bool topDown);
void Demosaic16AhdBgr(PlProc<std::uint16_t> *proc, std::uint8_t code, const std::uint8_t table[16], int width,
                      int height, const std::uint16_t *raw, std::uint16_t *out, int P, bool topDown);
void Demosaic16AhdRgb(PlProc<std::uint16_t> *proc, std::uint8_t code, const std::uint8_t table[16], int width,
                      int height, const std::uint16_t *raw, std::uint16_t *out, int P, bool topDown);

// VNG and AHD through the library, in the processor's order, row order and
// pixel size; 16-bit outputs are then clamped to the bit depth. When the
// library fails, or the frame does not fit the processor's scratch, the own
// kernel of the same method runs instead, so the output is always this frame's.
void Demosaic8VngIpp(PlProc<std::uint8_t> *proc, std::uint8_t code, int width, int height, const std::uint8_t *raw,
                     std::uint8_t *out);
void Demosaic16VngIpp(PlProc<std::uint16_t> *proc, std::uint8_t code, int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out);
void Demosaic8AhdIpp(PlProc<std::uint8_t> *proc, std::uint8_t code, int width, int height, const std::uint8_t *raw,
                     std::uint8_t *out);
void Demosaic16AhdIpp(PlProc<std::uint16_t> *proc, std::uint8_t code, int width, int height,
                      const std::uint16_t *raw, std::uint16_t *out);

// BT.601 studio-range YCbCr of samples of a bit depth (k = M / 255 in
// integers), each result clamped to 0..M and truncated. Null outputs are skipped.
void RgbToYcbcr8(std::uint8_t r, std::uint8_t g, std::uint8_t b, int bits, std::uint8_t *y, std::uint8_t *cb,
                 std::uint8_t *cr);
void RgbToYcbcr16(std::uint16_t r, std::uint16_t g, std::uint16_t b, int bits, std::uint16_t *y, std::uint16_t *cb,
                  std::uint16_t *cr);

// Every component of a 16-bit image of width x height pixels of P components
// becomes min(value, M), the fourth included; the filler word of rows of odd
// length is left alone. Same bytes from both; the AVX2 form needs the CPU's
// AVX2 (ProcessState::avx2), the other uses SSE2 only.
void ClampToBitDepth16(std::uint16_t *out, int width, int height, int P, int bits);
void ClampToBitDepth16Avx2(std::uint16_t *out, int width, int height, int P, int bits);
// The library paths' post-step: nothing at depth 16, else the AVX2 form when
// the CPU reports it, else ClampToBitDepth16.
void clampOutputToBitDepth16(std::uint16_t *out, int width, int height, int P, int bits);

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

// Per-sample corrections of the raw frame and the finished image. Vector
// paths are chosen inside by the process's feature bytes and give the bytes
// of the plain loops; they write nothing outside the samples given (row
// padding included). Raw frames are width x height samples with no padding;
// images have rows of width x components samples padded to 4 bytes.
void Negative8Sse(std::uint8_t *image, int width, int height, int bytesPerPixel);
// The 256-bit form; runs the 128-bit one on a processor without AVX2.
void Negative8Avx2(std::uint8_t *image, int width, int height, int bytesPerPixel);
// x -> (M - x) mod 2^16, M of the bit depth.
void Negative16Sse(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits);
void Negative16Avx2(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits);
// x -> x - L when x > L, else 0; the 8-bit form uses the level's low byte.
void SubtractBlackLevel8(int width, int height, std::uint8_t *raw, std::uint16_t level);
void SubtractBlackLevel16(int width, int height, std::uint16_t *raw, std::uint16_t level);
// x -> x - d when x > d, else 0. False, touching nothing, when the two
// buffers lie at different distances from the vector width's boundary (32
// bytes with AVX2, else 16; the 16-bit form ignores the distances' low bit).
bool SubtractDarkFrame8(int width, int height, std::uint8_t *raw, const std::uint8_t *dark);
bool SubtractDarkFrame16(int width, int height, std::uint16_t *raw, const std::uint16_t *dark);
// Low byte of (x >> (bits - 8)), bits 8..16; dst may be src. False, touching
// nothing, without AVX2 and SSSE3 or for other bit depths.
bool Convert16To8(const std::uint16_t *src, std::uint8_t *dst, int width, int height, int samplesPerPixel, int bits);
// x -> min((x * g mod 2^32) >> 12, C) with the Q12 gain of each sample; C is
// 255, or M of the bit depth. False, touching nothing, without AVX2 or
// SSSE3 + SSE4.1.
bool ApplyFlatField8(int width, int height, std::uint8_t *raw, const std::uint32_t *gains);
bool ApplyFlatField16(int width, int height, std::uint16_t *raw, int bits, const std::uint32_t *gains);

// The processor's steps over those kernels: with simd set they call them and
// fall back to their own loops (the reference) where a kernel answers false.
void ApplyFlatField8Frame(int width, int height, std::uint8_t *raw, int bits, const std::uint32_t *gains, bool simd);
void ApplyFlatField16Frame(int width, int height, std::uint16_t *raw, int bits, const std::uint32_t *gains, bool simd);
void SubtractDarkField8(int width, int height, std::uint8_t *raw, const std::uint8_t *dark, bool simd);
void SubtractDarkField16(int width, int height, std::uint16_t *raw, const std::uint16_t *dark, bool simd);
// The earlier names of the four steps above.
inline void FlatFieldCorrect8(int width, int height, std::uint8_t *raw, int bits, const std::uint32_t *gains, bool simd)
{
    ApplyFlatField8Frame(width, height, raw, bits, gains, simd);
}
inline void FlatFieldCorrect16(int width, int height, std::uint16_t *raw, int bits, const std::uint32_t *gains,
                               bool simd)
{
    ApplyFlatField16Frame(width, height, raw, bits, gains, simd);
}
inline void DarkFieldCorrect8(int width, int height, std::uint8_t *raw, const std::uint8_t *dark, bool simd)
{
    SubtractDarkField8(width, height, raw, dark, simd);
}
inline void DarkFieldCorrect16(int width, int height, std::uint16_t *raw, const std::uint16_t *dark, bool simd)
{
    SubtractDarkField16(width, height, raw, dark, simd);
}
void BlackLevelCorrect8(int width, int height, std::uint8_t *raw, std::uint16_t level, bool simd);
void BlackLevelCorrect16(int width, int height, std::uint16_t *raw, std::uint16_t level, bool simd);
void Negative8(std::uint8_t *image, int width, int height, int bytesPerPixel, bool simd);
void Negative16(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits, bool simd);
// bits is limited to 8..16.
void ConvertTo8Bit(const std::uint16_t *src, std::uint8_t *dst, int width, int height, int samplesPerPixel, int bits,
                   bool simd);

// Sharpening: unsharp mask over a Gaussian blur of size n = 2 * radius + 1,
// out = o + ((k * (o - b)) >> 7) where |o - b| > threshold, clamped to 0..M;
// k = (128 * level) / 100, 0..654. Components 0 (P = 1) or 0..2 (P = 3, 4);
// the fourth component and the row filler are never written.
constexpr int kMaxSharpenRadius = 255;

// k = (128 * level) / 100 for a level of 0..511 (limited to that range).
int sharpenStrength(int level);
// Sigma of the library's Gaussian for a radius: ((n - 1) / 2 - 1) * 0.3 + 0.8, n = 2 * radius + 1, in single precision.
float sharpenSigma(int radius);

// Normalised smoothing weights of size n (nothing for n < 1): the binomial
// rows up to 7 taps (sizes 2, 4, 6 take the first n taps of the next row),
// above that a Gaussian with sigma = ((n - 1) / 2 - 1) * 0.3 + 0.8.
void MakeBinomialKernel(double *weights, int n);

// Prepares the library's Gaussian for the processor's radius and this frame
// size, unless that is the last set-up. A failed size query changes nothing;
// a failed initialisation leaves no filter state. The work buffer
// (sharpenIntermediate) is made large enough for a frame of
// max(width, maxWidth) x max(height, maxHeight) too, so the own blur can
// always use it. P = 4 also gets the two scratch images.
void InitSharpenIpp8(PlProc<std::uint8_t> *proc, int width, int height, int maxWidth, int maxHeight);
void InitSharpenIpp16(PlProc<std::uint16_t> *proc, int width, int height, int maxWidth, int maxHeight);
// copy -> blur through the library (P = 4 through the two scratch images);
// false when it did not blur.
bool GaussianBlurIpp8(const std::uint8_t *copy, std::uint8_t *blur, std::uint8_t *work, IppFilterGaussianSpec *gauss,
                      std::uint8_t *scratch4, std::uint8_t *scratch3, int P, int width, int height);
bool GaussianBlurIpp16(const std::uint16_t *copy, std::uint16_t *blur, std::uint16_t *work,
                       IppFilterGaussianSpec *gauss, std::uint16_t *scratch4, std::uint16_t *scratch3, int P, int width,
                       int height);
// Own blur, source -> intermediate (rows) -> blur (columns), taps outside the
// frame dropped and the rest renormalised. radius 0..kMaxSharpenRadius.
void SeparableBlur8(const std::uint8_t *source, std::uint8_t *intermediate, std::uint8_t *blur, int width, int height,
                    int radius);
void SeparableBlur8Rgb(const std::uint8_t *source, std::uint8_t *intermediate, std::uint8_t *blur, int width,
                       int height, int P, int radius);
void SeparableBlur16(const std::uint16_t *source, std::uint16_t *intermediate, std::uint16_t *blur, int width,
                     int height, int radius);
void SeparableBlur16Rgb(const std::uint16_t *source, std::uint16_t *intermediate, std::uint16_t *blur, int width,
                        int height, int P, int radius);
// The whole step: blur (the library with ipp and a filter state, else, or
// when the library fails, the own blur into `work`), then the mask from copy
// into out. `work` is the intermediate or the library's work buffer and must
// hold a frame; blur and work have the same type, so name them at the call.
// Without any blur of this frame nothing is written. UnsharpMask8/16 take
// P = 1 only, the Rgb forms P = 3 or 4. The 8-bit forms use the threshold's
// low byte.
void UnsharpMask8(const std::uint8_t *copy, std::uint8_t *out, std::uint8_t *blur, std::uint8_t *work,
                  IppFilterGaussianSpec *gauss, std::uint8_t *scratch4, std::uint8_t *scratch3, int P, int bits,
                  int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd);
void UnsharpMask16(const std::uint16_t *copy, std::uint16_t *out, std::uint16_t *blur, std::uint16_t *work,
                   IppFilterGaussianSpec *gauss, std::uint16_t *scratch4, std::uint16_t *scratch3, int P, int bits,
                   int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd);
void UnsharpMask8Rgb(const std::uint8_t *copy, std::uint8_t *out, std::uint8_t *blur, std::uint8_t *work,
                     IppFilterGaussianSpec *gauss, std::uint8_t *scratch4, std::uint8_t *scratch3, int P, int bits,
                     int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd);
void UnsharpMask16Rgb(const std::uint16_t *copy, std::uint16_t *out, std::uint16_t *blur, std::uint16_t *work,
                      IppFilterGaussianSpec *gauss, std::uint16_t *scratch4, std::uint16_t *scratch3, int P, int bits,
                      int width, int height, int k, int radius, std::uint16_t threshold, bool ipp, bool simd);
// The mask step alone on the 256-bit path, same components and bytes as the
// plain step; false (nothing written) without AVX2.
bool UnsharpMaskAvx2_8(const std::uint8_t *copy, std::uint8_t *out, const std::uint8_t *blur, int P, int bits,
                       int width, int height, int k, std::uint16_t threshold);
bool UnsharpMaskAvx2_16(const std::uint16_t *copy, std::uint16_t *out, const std::uint16_t *blur, int P, int bits,
                        int width, int height, int k, std::uint16_t threshold);
// The processor's sharpening of its finished image (level from the flag
// word, radius, threshold, samplesPerPixel, IPP and SIMD flags). Scratch is
// sized for the model's largest frame and grows for a larger one; when it
// cannot be had the frame is left unsharpened with a log line.
void SharpenStep8(PlProc<std::uint8_t> *proc, std::uint8_t *image, int width, int height);
void SharpenStep16(PlProc<std::uint16_t> *proc, std::uint16_t *image, int width, int height);

// Calibration statistics, run under the processor's calibration lock. Sum
// images: one u32 a pixel (raw) or three (colour, components 0..2), row-major
// over width x height. Twins (B, Bgr/Rgb) are one kernel: channels come from
// BayerChannelTable and the processor's output order. Tables and planes are
// allocated for the model's largest frame (or this one when larger) and kept.
//
// Raw gain table: one Q12 gain a pixel, g = S_k * 4096 / (N_k * max(a, 1))
// for channel k, capped at 0xFFFFFFFF >> bitDepth. A channel whose sum is not
// positive (or that has no pixels) writes nothing and sets no flag.
void BuildFlatFieldGainBayer(PlProc<std::uint8_t> *proc, int width, int height, const std::uint32_t *sums);
void BuildFlatFieldGainBayer(PlProc<std::uint16_t> *proc, int width, int height, const std::uint32_t *sums);
void BuildFlatFieldGainBayerB(PlProc<std::uint8_t> *proc, int width, int height, const std::uint32_t *sums);
void BuildFlatFieldGainBayerB(PlProc<std::uint16_t> *proc, int width, int height, const std::uint32_t *sums);
// Three gain planes (flatGains: red, green, blue, each of the allocated frame's pixels).
void BuildFlatFieldGainRgb(PlProc<std::uint8_t> *proc, int width, int height, const std::uint32_t *sums);
void BuildFlatFieldGainRgb(PlProc<std::uint16_t> *proc, int width, int height, const std::uint32_t *sums);
void BuildFlatFieldGainRgbB(PlProc<std::uint8_t> *proc, int width, int height, const std::uint32_t *sums);
void BuildFlatFieldGainRgbB(PlProc<std::uint16_t> *proc, int width, int height, const std::uint32_t *sums);
// darkPlanes red, green, blue = sum / calibrationFrames; no frames, no planes and no flag.
void AverageCalibrationFramesRgb(PlProc<std::uint8_t> *proc, int width, int height, const std::uint32_t *sums);
void AverageCalibrationFramesRgbB(PlProc<std::uint8_t> *proc, int width, int height, const std::uint32_t *sums);
// Appends (x, y) of every pixel of the averaged raw dark frame (darkFrame)
// inside its outer two rows and columns whose weighted value exceeds the mean
// by 16 (8-bit scale); nothing when the mean is above 64 or height <= 4.
void DetectDefectPixels8Bgr(PlProc<std::uint8_t> *proc, int width, int height);
void DetectDefectPixels8Rgb(PlProc<std::uint8_t> *proc, int width, int height);
void DetectDefectPixels16Bgr(PlProc<std::uint16_t> *proc, int width, int height);
void DetectDefectPixels16Rgb(PlProc<std::uint16_t> *proc, int width, int height);
// Black levels red, green, blue = sum / count truncated (0 for a count of 0),
// within 0..65535, into settings.blackLevel; the device hook gets them when
// the camera applies black levels itself.
void SetBlackBalanceFromSums(PlProc<std::uint8_t> *proc, const double sums[3], const std::uint32_t counts[3]);
void SetBlackBalanceFromSums16(PlProc<std::uint16_t> *proc, const double sums[3], const std::uint32_t counts[3]);
// New gains from the means and the base gains (256 = 1.0), handed to
// ApplyWhiteBalanceGain; 256, 256, 256 when red or blue cannot be had.
void SetWhiteBalanceFromSums(PlProc<std::uint8_t> *proc, const double sums[3], const std::uint32_t counts[3]);
void SetWhiteBalanceFromSums(PlProc<std::uint16_t> *proc, const double sums[3], const std::uint32_t counts[3]);
void SetWhiteBalanceFromSumsB(PlProc<std::uint8_t> *proc, const double sums[3], const std::uint32_t counts[3]);
void SetWhiteBalanceFromSumsB(PlProc<std::uint16_t> *proc, const double sums[3], const std::uint32_t counts[3]);
// Stores the gains in the store's white-balance mode (colourstage.h), rebuilds
// the tables and tells the application (wbGainsDone).
void ApplyWhiteBalanceGain(PlProc<std::uint8_t> *proc, const int gains[3]);
void ApplyWhiteBalanceGain(PlProc<std::uint16_t> *proc, const int gains[3]);

} // namespace orvikcam
