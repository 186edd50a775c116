/*
 * Entry points of the colour stage, plus the rule that decides which kind of kernel a set of
 * picture settings needs. Each entry fixes sample type and component order as template arguments
 * and leaves the work to the templates of colour_kernels.h, which change the image in place.
 * chooseColourKernel returns just a kind; calling the entry that matches it, the sample width and
 * the component order is up to the caller.
 */
#include "kernels.h"

#include "colour_kernels.h"

namespace orvikcam {

// The second template argument is true for the Bgr entries and false for the Rgb ones, so a wrong
// entry swaps red and blue without any error. gray and lut remain run-time flags.
void ColorToGrayLut8Bgr(bool gray, bool lut, int width, int height, std::uint8_t *image, const double *wr,
                        const double *wg, const double *wb, const std::uint8_t *tone, int bits, int P)
{
    scalar::colorToGrayLut<std::uint8_t, true>(gray, lut, width, height, image, wr, wg, wb, tone, bits, P);
}

void ColorToGrayLut8Rgb(bool gray, bool lut, int width, int height, std::uint8_t *image, const double *wr,
                        const double *wg, const double *wb, const std::uint8_t *tone, int bits, int P)
{
    scalar::colorToGrayLut<std::uint8_t, false>(gray, lut, width, height, image, wr, wg, wb, tone, bits, P);
}

void ColorToGrayLut16Bgr(bool gray, bool lut, int width, int height, std::uint16_t *image, const double *wr,
                         const double *wg, const double *wb, const std::uint16_t *tone, int bits, int P)
{
    scalar::colorToGrayLut<std::uint16_t, true>(gray, lut, width, height, image, wr, wg, wb, tone, bits, P);
}

void ColorToGrayLut16Rgb(bool gray, bool lut, int width, int height, std::uint16_t *image, const double *wr,
                         const double *wg, const double *wb, const std::uint16_t *tone, int bits, int P)
{
    scalar::colorToGrayLut<std::uint16_t, false>(gray, lut, width, height, image, wr, wg, wb, tone, bits, P);
}

// Hue and saturation arrive twice, as settings and as the nine hueSat coefficients, so a caller
// has to keep the two in step.
void GrayHueSatLut8Bgr(int hue, int saturation, int width, int height, std::uint8_t *image, const double *wr,
                       const double *wg, const double *wb, const double hueSat[9], const std::uint8_t *tone,
                       int bits, int P)
{
    scalar::grayHueSatLut<std::uint8_t, true>(hue, saturation, width, height, image, wr, wg, wb, hueSat, tone, bits,
                                              P);
}

void GrayHueSatLut8Rgb(int hue, int saturation, int width, int height, std::uint8_t *image, const double *wr,
                       const double *wg, const double *wb, const double hueSat[9], const std::uint8_t *tone,
                       int bits, int P)
{
    scalar::grayHueSatLut<std::uint8_t, false>(hue, saturation, width, height, image, wr, wg, wb, hueSat, tone,
                                               bits, P);
}

void GrayHueSatLut16Bgr(int hue, int saturation, int width, int height, std::uint16_t *image, const double *wr,
                        const double *wg, const double *wb, const double hueSat[9], const std::uint16_t *tone,
                        int bits, int P)
{
    scalar::grayHueSatLut<std::uint16_t, true>(hue, saturation, width, height, image, wr, wg, wb, hueSat, tone,
                                               bits, P);
}

void GrayHueSatLut16Rgb(int hue, int saturation, int width, int height, std::uint16_t *image, const double *wr,
                        const double *wg, const double *wb, const double hueSat[9], const std::uint16_t *tone,
                        int bits, int P)
{
    scalar::grayHueSatLut<std::uint16_t, false>(hue, saturation, width, height, image, wr, wg, wb, hueSat, tone,
                                                bits, P);
}

// A null tone table leaves the image untouched; it does not fall back to the matrix alone, for
// which ColorMatrix8Bgr exists.
void ColorMatrixLut8Bgr(const std::uint8_t *tone, const std::int32_t *const T[9], int width, int height,
                        std::uint8_t *image, int bits, int P)
{
    if (tone)
        scalar::colorMatrix<std::uint8_t, true>(tone, T, width, height, image, bits, P);
}

void ColorMatrixLut8Rgb(const std::uint8_t *tone, const std::int32_t *const T[9], int width, int height,
                        std::uint8_t *image, int bits, int P)
{
    if (tone)
        scalar::colorMatrix<std::uint8_t, false>(tone, T, width, height, image, bits, P);
}

// The nine tables hold 64-bit entries here and 32-bit ones in the 8-bit forms, so a table set
// built for one width cannot serve the other.
void ColorMatrixLut16Bgr(const std::uint16_t *tone, const std::int64_t *const T[9], int width, int height,
                         std::uint16_t *image, int bits, int P)
{
    if (tone)
        scalar::colorMatrix<std::uint16_t, true>(tone, T, width, height, image, bits, P);
}

void ColorMatrixLut16Rgb(const std::uint16_t *tone, const std::int64_t *const T[9], int width, int height,
                         std::uint16_t *image, int bits, int P)
{
    if (tone)
        scalar::colorMatrix<std::uint16_t, false>(tone, T, width, height, image, bits, P);
}

// Runs the same template as the Lut form, with a null tone table in place of the one that form
// insists on.
void ColorMatrix8Bgr(const std::int32_t *const T[9], int width, int height, std::uint8_t *image, int bits, int P)
{
    scalar::colorMatrix<std::uint8_t, true, std::int32_t>(nullptr, T, width, height, image, bits, P);
}

void ColorMatrix8Rgb(const std::int32_t *const T[9], int width, int height, std::uint8_t *image, int bits, int P)
{
    scalar::colorMatrix<std::uint8_t, false, std::int32_t>(nullptr, T, width, height, image, bits, P);
}

void ColorMatrix16Bgr(const std::int64_t *const T[9], int width, int height, std::uint16_t *image, int bits, int P)
{
    scalar::colorMatrix<std::uint16_t, true, std::int64_t>(nullptr, T, width, height, image, bits, P);
}

void ColorMatrix16Rgb(const std::int64_t *const T[9], int width, int height, std::uint16_t *image, int bits, int P)
{
    scalar::colorMatrix<std::uint16_t, false, std::int64_t>(nullptr, T, width, height, image, bits, P);
}

// Finds the cheapest kernel that still applies each setting in use. The order of the tests
// matters: switched-off processing wins over everything, and the device's own processing wins over
// monochrome, so a monochrome camera with deviceIsp set gets GrayLut.
ColourKernel chooseColourKernel(const ColourChoice &c)
{
    if (!c.colourProcessing)
        return ColourKernel::None;
    if (c.deviceIsp)
        return ColourKernel::GrayLut;
    if (c.monochrome)
        return ColourKernel::GrayHueSat;
    // Hue 0 and saturation 128 are the neutral settings; any other value needs the matrix even
    // when colorMatrixFlag is off.
    const bool neutralHueSat = c.hue == 0 && c.saturation == 128;
    // These three values mean no tone change, so no lookup is needed. Saturation 140 alone gives
    // Matrix, and together with gamma 120 it gives MatrixLut.
    if (c.contrast == 0 && c.gamma == 100 && c.brightness == 0)
        return (!c.colorMatrixFlag && neutralHueSat) ? ColourKernel::None : ColourKernel::Matrix;
    if (c.colorMatrixFlag || !neutralHueSat)
        return ColourKernel::MatrixLut;
    // Reached with neutral hue and saturation, no colour matrix and some tone change, for example
    // gamma 120 alone.
    return ColourKernel::ToneOnly;
}

} // namespace orvikcam
