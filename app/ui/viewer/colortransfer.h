#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace ORVIK {
namespace UI {

// Three 256-entry byte tables, one per channel (0 red, 1 green, 2 blue).
struct ColorTables
{
    uint8_t channel[3][256];

    static ColorTables identity();
    bool isIdentity() const;
    bool operator==(const ColorTables &other) const;
};

// The display adjustments of one viewer. Offsets are added to the channel
// value; hue and saturation are used truncated to int.
struct ColorParameters
{
    float hue = 0.0f;
    float saturation = 0.0f;
    float redOffset = 0.0f;
    float greenOffset = 0.0f;
    float blueOffset = 0.0f;
    float brightness = 0.0f;
    float contrast = 0.0f;
    bool invert = false;
    bool grayScale = false;
    int leftLevel = 0;
    int rightLevel = 255;
    double levelGamma = 1.0;
    int histogramChannel = 0; // levels apply to: 0 and 4 all, 1 red, 2 green, 3 blue
    bool pseudoColorActive = false;
};

// Which adjustments are neutral; all true for default parameters.
struct IdentityFlags
{
    bool pseudoColor = true;
    bool invertOrGray = true;
    bool contrast = true;
    bool offsets = true;
    bool hueSaturation = true;
    bool brightness = true;
    bool levels = true;

    bool all() const;
};

// Widget-free table builders and the integer pixel step of the viewer.
namespace ColorTransfer {

// right - left = 255 and |gamma - 1| <= 1e-4.
bool levelsAreIdentity(int left, int right, double gamma);
IdentityFlags identityFlags(const ColorParameters &p);

// The transfer tables for every input value: pseudo input (while active),
// invert, brightness plus offset, contrast, then with withLevels the levels on
// the channels histogramChannel selects; single precision except the gamma
// power, clamped to 0..255 (NaN gives 0) and truncated.
ColorTables buildTransferTables(const ColorParameters &p, const ColorTables &pseudo,
                                bool withLevels);

// Pseudo-colour tables of types 0-6 (0 neutral, 1 red, 2 green, 3 blue,
// 4 orange, 5 magenta, 6 cyan). false, tables untouched, for any other type.
bool buildPseudoColorTables(int type, ColorTables *tables);

// In-place integer hue and saturation step of one pixel.
void adjustHueSaturation(unsigned char &red, unsigned char &green, unsigned char &blue, int hue,
                         int saturation);

inline uint8_t grayWeight(unsigned red, unsigned green, unsigned blue)
{
    return uint8_t((9618u * green + 4898u * red + 1868u * blue) >> 14);
}

// One pixel through the tables, the hue and saturation step and, with gray,
// the gray weighting.
void adjustPixel(unsigned char &red, unsigned char &green, unsigned char &blue,
                 const ColorTables &tables, int hue, int saturation, bool gray);

// The pixel adjustment over tightly packed RGB triples; src may equal dst.
void adjustRgb24(const uint8_t *src, uint8_t *dst, size_t pixels, const ColorTables &tables,
                 int hue, int saturation, bool gray);

// adjustRgb24 by the scalar step alone: the reference of the vector step.
void adjustRgb24Scalar(const uint8_t *src, uint8_t *dst, size_t pixels,
                       const ColorTables &tables, int hue, int saturation, bool gray);

// Whether adjustRgb24 and adjustImage use a vector step (AVX2) on this
// processor; the result is the same either way.
bool hasVectorStep();

// The pixel adjustment of an image read by its own format (RGB888, RGBA8888,
// Grayscale8, Grayscale16 as QImage::pixel gives them) into a tightly packed
// RGB24 buffer of at least width * height * 3 bytes. false, nothing written,
// for a null image or another format.
bool adjustImage(const QImage &source, uint8_t *dst, const ColorTables &tables, int hue,
                 int saturation, bool gray);

} // namespace ColorTransfer
} // namespace UI
} // namespace ORVIK
