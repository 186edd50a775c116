/*
 * Turns the display settings into one byte table per channel and runs pixels through them,
 * followed by an integer hue and saturation step and an optional gray weighting. The image and row
 * functions prepare an Rgb24Step once, which then picks a path: plain lookup when only the tables
 * matter, otherwise the vector kernel for whole groups of 16 pixels and the scalar loop for the
 * rest. Both paths have to give the same bytes, so a change to the scalar arithmetic needs its
 * counterpart in the kernel. Shared between calls are only the reciprocal table and the kernel
 * pointer chosen on first use.
 */
#include "colortransfer.h"
#include "colortransfer_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ORVIK {
namespace UI {

ColorTables ColorTables::identity()
{
    ColorTables t;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            t.channel[c][i] = uint8_t(i);
    return t;
}

bool ColorTables::isIdentity() const
{
    return *this == identity();
}

bool ColorTables::operator==(const ColorTables &other) const
{
    // The struct is plain bytes without padding, so comparing memory compares the values.
    return std::memcmp(channel, other.channel, sizeof(channel)) == 0;
}

bool IdentityFlags::all() const
{
    return pseudoColor && invertOrGray && contrast && offsets && hueSaturation && brightness
        && levels;
}

namespace ColorTransfer {

namespace {

float clampByte(float v)
{
    if (!(v >= 0.0f)) // also NaN
        return 0.0f;
    return v > 255.0f ? 255.0f : v;
}

bool levelsSelect(int histogramChannel, int c)
{
    switch (histogramChannel) {
    case 0:
    case 4:
        return true;
    case 1:
        return c == 0;
    case 2:
        return c == 1;
    case 3:
        return c == 2;
    default:
        return false;
    }
}

// Division by 1..510 as a multiply: exact for numerators 0..130050 (checked
// exhaustively), which covers every quotient of the hue and saturation step.
struct Reciprocals
{
    Reciprocals()
    {
        // Placeholder that keeps d usable as the index; hueSaturation returns on gray pixels
        // before it could divide by 0.
        factor[0] = 0;
        for (int d = 1; d <= 510; ++d)
            factor[d] = (uint64_t(1) << 40) / uint64_t(d) + 1;
    }
    uint64_t factor[511];
};

const Reciprocals kReciprocals;

inline int divide(int n, int d)
{
    return int((uint64_t(n) * kReciprocals.factor[d]) >> 40);
}

// Toward zero, as C++ divides.
inline int divideSigned(int n, int d)
{
    // With sign = -1, (n ^ sign) - sign negates, which gives |n| here and restores the sign after
    // the division: -7 / 2 goes through 7 / 2 = 3 to -3.
    const int sign = n >> 31; // 0 or -1
    return (divide((n ^ sign) - sign, d) ^ sign) - sign;
}

inline int clampInt(int v)
{
    return std::min(std::max(v, 0), 255);
}

// The factor s' of the saturation step for a pixel of saturation S; s != 0.
inline int saturationFactor(int s, int S)
{
    // The divisor is the larger of S and 255 - s. For s = 100, S = 50 gives 65025 / 155 - 255 =
    // 164 and S = 200 gives 65025 / 200 - 255 = 70, so strongly coloured pixels are pushed less.
    if (s > 0)
        return divide(65025, s >= 255 - S ? S : 255 - s) - 255;
    // Below -65025 every channel off the lightness clamps anyway.
    return std::max(s, -65025);
}

// The hue and saturation step on ints; h and s not both 0.
inline void hueSaturation(int &R, int &G, int &B, int h, int s)
{
    const int mx = std::max(R, std::max(G, B));
    const int mn = std::min(R, std::min(G, B));
    // Gray has no hue to turn and no colour to scale. Leaving here also keeps the divisors below
    // at 1 or more, since sum is then neither 0 nor 510.
    if (mx == mn)
        return;
    const int d = mx - mn;
    const int sum = mx + mn;
    const int L = sum >> 1;
    // (200, 100, 50) has d = 150, sum = 250 and L = 125, so S = 150 * 255 / 250 = 153. S lies in
    // 1..255 for any pixel that gets here.
    const int S = divide(d * 255, L < 128 ? sum : 510 - sum);
    if (h != 0) {
        // Red wins a tie for the maximum, then green; the kernel has to break ties the same way.
        const bool isR = mx == R;
        const bool isG = !isR && mx == G;
        const int numerator = isR ? G - B : (isG ? B - R : R - G);
        const int offset = isR ? 0 : (isG ? 120 : 240);
        // 64-bit so that any hue parameter is defined; beyond one turn the
        // sector is out of range and the pixel stays.
        long long turned = (long long)divideSigned(numerator * 60, d) + offset + h;
        // One correction by 360 at most. Both 0 and 360 stay valid, which is why there is a sector
        // 6 with the order of sector 0.
        turned += turned < 0 ? 360 : (turned > 360 ? -360 : 0);
        // Leaves the whole function, so such a pixel skips the saturation step too.
        if (turned < 0 || turned > 360)
            return;
        const int a = int(turned);
        const int sector = a / 60;
        int v = a - sector * 60;
        v = (sector & 1) ? 60 - v : v;
        // (200, 100, 50) with h = 60: the angle is 20 + 60 = 80, so sector 1 and v = 20, mirrored
        // to 40 in the odd sector. M is 10230 / 60 = 170, then 170 - 102 * 42 / 255 = 154, and
        // darkened for L = 125 it is 154 - 462 / 128 = 151. The result is (151, 200, 50).
        int M = (v * 255 + 30) / 60;
        M = M - (255 - S) * (M - 128) / 255;
        const int lighter = M + ((255 - M) * (L - 128) + 64) / 128;
        const int darker = M + (L - 128) * M / 128;
        M = clampInt(L > 128 ? lighter : (L < 128 ? darker : M));
        // Per sector, R, G, B as indices into {max, M, min}.
        static const uint8_t kPick[7][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0},
                                            {1, 2, 0}, {0, 2, 1}, {0, 1, 2}};
        const int values[3] = {mx, M, mn};
        R = values[kPick[sector][0]];
        G = values[kPick[sector][1]];
        B = values[kPick[sector][2]];
    }
    if (s != 0) {
        // L and S are still those of the pixel before the turn. For (200, 100, 50) and s = 50 the
        // factor is 65025 / 205 - 255 = 62, so the channels move by 18, -6 and -18 to (218, 94,
        // 32).
        s = saturationFactor(s, S);
        R = clampInt(R + (R - L) * s / 255);
        G = clampInt(G + (G - L) * s / 255);
        B = clampInt(B + (B - L) * s / 255);
    }
}

template <int Stride>
void adjustRun(const uint8_t *__restrict src, uint8_t *dst, size_t pixels, const ColorTables &t,
               int hue, int saturation, bool gray)
{
    const uint8_t *tr = t.channel[0];
    const uint8_t *tg = t.channel[1];
    const uint8_t *tb = t.channel[2];
    const bool hs = hue != 0 || saturation != 0;
    for (size_t i = 0; i < pixels; ++i, src += Stride, dst += 3) {
        int R = tr[src[0]], G = tg[src[1]], B = tb[src[2]];
        if (hs)
            hueSaturation(R, G, B, hue, saturation);
        // Weighted last, so hue and saturation changes still influence the gray value.
        if (gray)
            R = G = B = grayWeight(unsigned(R), unsigned(G), unsigned(B));
        dst[0] = uint8_t(R);
        dst[1] = uint8_t(G);
        dst[2] = uint8_t(B);
    }
}

// Tables only: one lookup per byte.
void lookupRgb24(const uint8_t *src, uint8_t *dst, size_t pixels, const ColorTables &t)
{
    // The restrict promise is that dst overlaps none of the tables, so they need no reloading
    // after each write.
    const uint8_t *__restrict tr = t.channel[0];
    const uint8_t *__restrict tg = t.channel[1];
    const uint8_t *__restrict tb = t.channel[2];
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        // All three bytes are read before the first write, which lets dst be src.
        const uint8_t r = tr[src[0]], g = tg[src[1]], b = tb[src[2]];
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
    }
}

namespace Kernels = ColorTransferKernels;

using VectorKernel = size_t (*)(const uint8_t *, uint8_t *, size_t,
                                const Kernels::HueSaturationSetup &);

// The processor's vector step, or null; chosen on first use.
VectorKernel vectorKernel()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const VectorKernel kernel = []() -> VectorKernel {
#ifdef TV_COLORTRANSFER_AVX2
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return Kernels::hueSaturationAvx2;
#endif
        return nullptr;
    }();
    return kernel;
}

Kernels::HueSaturationSetup vectorSetup(int hue, int saturation, bool gray)
{
    Kernels::HueSaturationSetup setup;
    setup.turnHue = hue != 0;
    // Before the turn an angle lies in -60..300. With 1000 added and 360 taken off it is at least
    // 580, with -1000 and 360 added at most -340, so such pixels stay unchanged as with any larger
    // hue, and the sums fit 16 bits.
    setup.hue = std::min(std::max(hue, -1000), 1000);
    setup.saturate = saturation != 0;
    setup.negativeFactor = saturation < 0;
    if (saturation < 0) {
        // The S passed in has no effect, because negative factors do not depend on it.
        const int size = -saturationFactor(saturation, 1);
        setup.whole[0] = uint8_t(size / 255);
        setup.part[0] = uint8_t(size % 255);
    } else if (saturation > 0) {
        // Every S below 255 - saturation has the factor of S = 255 - saturation.
        setup.firstS = std::max(255 - saturation, 1);
        // A saturation of 100 gives firstS = 155 and lastIndex = 100, so entry 0 serves every S up
        // to 155 and entry 100 serves S = 255.
        setup.lastIndex = 255 - setup.firstS;
        for (int u = 0; u <= setup.lastIndex; ++u) {
            const int size = saturationFactor(saturation, setup.firstS + u);
            setup.whole[u] = uint8_t(size / 255);
            setup.part[u] = uint8_t(size % 255);
        }
    }
    setup.gray = gray;
    return setup;
}

// adjustRgb24 with its preparation done once, for many rows.
class Rgb24Step
{
public:
    Rgb24Step(const ColorTables &tables, int hue, int saturation, bool gray)
        : m_tables(tables), m_hue(hue), m_saturation(saturation), m_gray(gray),
          m_lookupOnly(hue == 0 && saturation == 0 && !gray),
          m_kernel(m_lookupOnly ? nullptr : vectorKernel()),
          m_identityTables(m_kernel && tables.isIdentity())
    {
        if (m_kernel)
            m_setup = vectorSetup(hue, saturation, gray);
    }

    void operator()(const uint8_t *src, uint8_t *dst, size_t pixels) const
    {
        if (m_lookupOnly) {
            lookupRgb24(src, dst, pixels, m_tables);
            return;
        }
        size_t done = 0;
        if (m_kernel && m_identityTables) {
            // The kernel returns a multiple of 16 pixels, so at most 15 are left for the scalar
            // loop.
            done = m_kernel(src, dst, pixels, m_setup);
        } else if (m_kernel) {
            // The kernel takes looked-up pixels; a block at a time keeps them in cache.
            constexpr size_t kBlockPixels = 1024;
            uint8_t block[3 * kBlockPixels];
            while (pixels - done >= 16) {
                // For 1050 pixels the blocks are 1024 and 16, leaving 10 to the scalar loop. As n
                // is a multiple of 16, the kernel finishes each block and its return value is not
                // needed.
                const size_t n = std::min(pixels - done, kBlockPixels) & ~size_t(15);
                lookupRgb24(src + 3 * done, block, n, m_tables);
                m_kernel(block, dst + 3 * done, n, m_setup);
                done += n;
            }
        }
        // Untouched so far, also when src is dst.
        adjustRun<3>(src + 3 * done, dst + 3 * done, pixels - done, m_tables, m_hue,
                     m_saturation, m_gray);
    }

private:
    // Held by reference: the tables must outlive the step and keep their contents while it is
    // used.
    const ColorTables &m_tables;
    int m_hue;
    int m_saturation;
    bool m_gray;
    // The next three members are initialised from one another in declaration order, so this order
    // must stay.
    bool m_lookupOnly;
    VectorKernel m_kernel;
    bool m_identityTables;
    Kernels::HueSaturationSetup m_setup;
};

// QImage::pixel of a Grayscale16 sample, 8 bits per channel.
inline int gray16To8(unsigned v)
{
    return int((v + 128u - (v >> 8)) >> 8);
}

} // namespace

bool levelsAreIdentity(int left, int right, double gamma)
{
    // Widened to 64 bits because the difference of two extreme ints would overflow.
    return int64_t(right) - int64_t(left) == 255 && std::fabs(gamma - 1.0) <= 1e-4;
}

IdentityFlags identityFlags(const ColorParameters &p)
{
    IdentityFlags f;
    f.pseudoColor = !p.pseudoColorActive;
    f.invertOrGray = !p.invert && !p.grayScale;
    f.contrast = p.contrast == 0.0f;
    f.offsets = p.redOffset == 0.0f && p.greenOffset == 0.0f && p.blueOffset == 0.0f;
    // Compared before truncation, so a hue of 0.4 counts as active even though the integer step
    // would get 0.
    f.hueSaturation = p.hue == 0.0f && p.saturation == 0.0f;
    f.brightness = p.brightness == 0.0f;
    f.levels = levelsAreIdentity(p.leftLevel, p.rightLevel, p.levelGamma);
    return f;
}

ColorTables buildTransferTables(const ColorParameters &p, const ColorTables &pseudo,
                                bool withLevels)
{
    ColorTables out;
    const float offsets[3] = {p.redOffset, p.greenOffset, p.blueOffset};
    const float k = p.contrast;
    const float left = float(p.leftLevel);
    const float right = float(p.rightLevel);
    for (int c = 0; c < 3; ++c) {
        const bool levels = withLevels && levelsSelect(p.histogramChannel, c);
        for (int i = 0; i < 256; ++i) {
            float x = p.pseudoColorActive ? float(pseudo.channel[c][i]) : float(i);
            if (p.invert)
                x = 255.0f - x;
            // Clamped before the contrast but not after it, so the levels may see values outside
            // 0..255.
            float v = clampByte(p.brightness + offsets[c] + x);
            if (k < 0.0f)
                v = v + k * (v - 127.5f) / 255.0f;
            else
                v = v + (1.0f / (1.0f - k / 255.0f) - 1.0f) * (v - 127.5f);
            if (levels) {
                // Testing right first settles left >= right as a plain threshold at right, with no
                // division by zero. Otherwise left 55, right 205 and gamma 2 take 130 to 255 *
                // 0.25 = 63.75, stored as 63.
                if (v >= right)
                    v = 255.0f;
                else if (v <= left)
                    v = 0.0f;
                else // left < v < right, so right > left
                    v = float(255.0 * std::pow(double((v - left) / (right - left)), p.levelGamma));
            }
            out.channel[c][i] = uint8_t(clampByte(v));
        }
    }
    return out;
}

bool buildPseudoColorTables(int type, ColorTables *tables)
{
    if (type < 0 || type > 6)
        return false;
    // Per type: red, green, blue as 0 zero, 1 identity, 2 half (i * 128 / 255).
    static const int kKinds[7][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                     {1, 2, 0}, {1, 0, 1}, {0, 1, 1}};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            // The half kind ends at 128 for i = 255; i = 100 gives 12800 / 255 = 50.
            const int kind = kKinds[type][c];
            tables->channel[c][i] = uint8_t(kind == 0 ? 0 : (kind == 1 ? i : i * 128 / 255));
        }
    return true;
}

void adjustHueSaturation(unsigned char &red, unsigned char &green, unsigned char &blue, int hue,
                         int saturation)
{
    if (hue == 0 && saturation == 0)
        return;
    int R = red, G = green, B = blue;
    hueSaturation(R, G, B, hue, saturation);
    red = uint8_t(R);
    green = uint8_t(G);
    blue = uint8_t(B);
}

void adjustPixel(unsigned char &red, unsigned char &green, unsigned char &blue,
                 const ColorTables &tables, int hue, int saturation, bool gray)
{
    const uint8_t in[3] = {red, green, blue};
    uint8_t out[3];
    // A run of one pixel through the same loop as the images, so a single value matches what the
    // image shows.
    adjustRun<3>(in, out, 1, tables, hue, saturation, gray);
    red = out[0];
    green = out[1];
    blue = out[2];
}

void adjustRgb24(const uint8_t *src, uint8_t *dst, size_t pixels, const ColorTables &tables,
                 int hue, int saturation, bool gray)
{
    Rgb24Step(tables, hue, saturation, gray)(src, dst, pixels);
}

void adjustRgb24Scalar(const uint8_t *src, uint8_t *dst, size_t pixels,
                       const ColorTables &tables, int hue, int saturation, bool gray)
{
    if (hue == 0 && saturation == 0 && !gray)
        lookupRgb24(src, dst, pixels, tables);
    else
        adjustRun<3>(src, dst, pixels, tables, hue, saturation, gray);
}

bool hasVectorStep()
{
    return vectorKernel() != nullptr;
}

bool adjustImage(const QImage &source, uint8_t *dst, const ColorTables &tables, int hue,
                 int saturation, bool gray)
{
    if (source.isNull())
        return false;
    const QImage::Format format = source.format();
    if (format != QImage::Format_RGB888 && format != QImage::Format_RGBA8888
        && format != QImage::Format_Grayscale8 && format != QImage::Format_Grayscale16)
        return false;
    const size_t width = size_t(source.width());
    const size_t rowBytes = width * 3;
    const Rgb24Step step(tables, hue, saturation, gray);
    // Without row padding the image is one long run, and only its last few pixels miss the vector
    // step. A QImage that allocates its own rows aligns them to 4 bytes, so a width of 5 has
    // 16-byte rows for 15 bytes of pixels and goes row by row.
    if (format == QImage::Format_RGB888 && size_t(source.bytesPerLine()) == rowBytes) {
        step(source.constBits(), dst, width * size_t(source.height()));
        return true;
    }
    uint8_t *row = nullptr;
    QByteArray widened;
    // One row buffer is reused for all lines; RGB888 rows are read in place and need none.
    if (format != QImage::Format_RGB888) {
        widened.resize(int(rowBytes));
        row = reinterpret_cast<uint8_t *>(widened.data());
    }
    for (int y = 0; y < source.height(); ++y) {
        const uchar *line = source.constScanLine(y);
        uint8_t *out = dst + size_t(y) * rowBytes;
        switch (format) {
        case QImage::Format_RGB888:
            step(line, out, width);
            break;
        case QImage::Format_RGBA8888:
            for (size_t x = 0; x < width; ++x) {
                // Alpha, the fourth byte, is dropped and does not scale the colours.
                row[3 * x] = line[4 * x];
                row[3 * x + 1] = line[4 * x + 1];
                row[3 * x + 2] = line[4 * x + 2];
            }
            step(row, out, width);
            break;
        case QImage::Format_Grayscale8:
            for (size_t x = 0; x < width; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = line[x];
            step(row, out, width);
            break;
        default: { // Grayscale16, host order
            const uint16_t *samples = reinterpret_cast<const uint16_t *>(line);
            for (size_t x = 0; x < width; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(gray16To8(samples[x]));
            step(row, out, width);
            break;
        }
        }
    }
    return true;
}

} // namespace ColorTransfer
} // namespace UI
} // namespace ORVIK
