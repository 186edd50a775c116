/*
 * Builds one frame's statistics block from a simulated source. The sampling loop reads pairs of
 * rows and adds each quad to its grid cell, the frame histogram and, where it applies, the
 * window's totals. The totals are then scaled into one flat array of words, which is finally cut
 * into numbered sub-blocks. Nothing is kept between calls, so the result depends only on the
 * arguments and the source.
 */
#include "avocetstats.h"

#include <algorithm>
#include <array>

namespace Usb {

namespace {

constexpr size_t kBlockBytes = 9216;
constexpr size_t kSubBytes = 1024;
constexpr int kWordsPerSub = 252;
constexpr int kWords = 2081;
constexpr uint32_t kStep = 8;
constexpr uint32_t kPixelsPerQuad = kStep * kStep;
constexpr uint8_t kOverExposed = 250;

void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

std::vector<uint8_t> avocetStatsBlock(const SimFrameSource &source, uint64_t frame, uint32_t width, uint32_t height,
                                      double exposure, const StatsWindow &window, uint32_t split)
{
    std::array<uint64_t, 1024> sumA{}, sumB{}, sumC{}, quads{}, over{};
    std::array<uint32_t, 16> hist{}, windowHist{};
    uint64_t windowSum = 0;
    std::vector<uint8_t> row0(width), row1(width);
    // Stopping at y + 1 < height guarantees that the quad's second row exists; the x loop does the
    // same for its second column.
    for (uint32_t y = 0; y + 1 < height; y += kStep) {
        source.fillRows(frame, size_t(y) * width, row0.data(), width, exposure, width, size_t(width) * height);
        source.fillRows(frame, size_t(y + 1) * width, row1.data(), width, exposure, width, size_t(width) * height);
        const size_t cy = size_t(y) * 32 / height;
        const bool rowInWindow = y >= window.y0 && y < window.y1;
        for (uint32_t x = 0; x + 1 < width; x += kStep) {
            // Since x < width and y < height, both grid indices stay below 32: at width 640, x =
            // 320 falls in column 16.
            const size_t cell = cy * 32 + size_t(x) * 32 / width;
            const uint8_t p00 = row0[x], p01 = row0[x + 1], p10 = row1[x], p11 = row1[x + 1];
            sumA[cell] += p00;
            sumB[cell] += uint32_t(p01) + p10;
            sumC[cell] += p11;
            ++quads[cell];
            // Each sample stands for 16 pixels, so a quad with all four over the limit adds 64.
            for (uint8_t p : {p00, p01, p10, p11})
                over[cell] += p >= kOverExposed ? kPixelsPerQuad / 4 : 0;
            // The weights equal a + b + c at 10-bit scale. Full white gives 3060 * 85 >> 10 = 254,
            // so luma >> 4 stays within the 16 bins.
            const uint32_t luma = (4u * p00 + 2u * (uint32_t(p01) + p10) + 4u * p11) * 85u >> 10;
            hist[luma >> 4] += kPixelsPerQuad;
            if (rowInWindow && x >= window.x0 && x < window.x1) {
                windowSum += uint64_t(luma) * kPixelsPerQuad;
                windowHist[luma >> 4] += kPixelsPerQuad;
            }
        }
    }
    std::vector<uint32_t> words(kWords, 0);
    for (size_t i = 0; i < 1024; ++i) {
        // A small frame can leave cells without a quad; their words stay 0 and the division is
        // avoided.
        if (!quads[i])
            continue;
        // sumB holds two samples per quad, hence 2 instead of 4. A mean of 255 becomes 1020, which
        // fits its 10 bits.
        const uint32_t a = uint32_t(sumA[i] * 4 / quads[i]), b = uint32_t(sumB[i] * 2 / quads[i]),
                       c = uint32_t(sumC[i] * 4 / quads[i]);
        words[i] = a << 20 | b << 10 | c;
        words[1024 + i] = uint32_t(std::min<uint64_t>(over[i], UINT32_MAX));
    }
    std::copy(hist.begin(), hist.end(), words.begin() + 2048);
    words[2064] = uint32_t(std::min<uint64_t>(windowSum, UINT32_MAX));
    std::copy(windowHist.begin(), windowHist.end(), words.begin() + 2065);

    std::vector<uint8_t> block(kBlockBytes, 0);
    for (size_t sub = 0; sub < 9; ++sub) {
        uint8_t *h = block.data() + sub * kSubBytes;
        h[0] = h[1] = 0xB7;
        h[4] = 1;
        h[5] = uint8_t(sub);
        putLe32(h + 8, split);
        for (int k = 0; k < kWordsPerSub; ++k) {
            const int i = int(sub) * kWordsPerSub + k;
            // Sub-block 8 starts at word 2016 and runs out after word 2080; the rest of it stays
            // zero.
            if (i < kWords)
                putLe32(h + 16 + 4 * k, words[size_t(i)]);
        }
    }
    return block;
}

} // namespace Usb
