// The loop of the separable blurs and its entry points, included inside the
// namespace of one instruction set (orvikcam::scalar, orvikcam::avx2) by
// that set's file, after its target pragma, as the forms of
// blurline_kernels.h. Needs <algorithm>, <cstddef>, <cstdint> and
// blurline_kernels.h included before.

namespace {

// out[i] = finish(w[0] x lines[0][i] + ... + w[n-1] x lines[n-1][i]), summed
// in tap order in Acc, for i < count. Kernels of 1, 3, 5 and 7 taps keep the
// sum in registers; longer ones go through blocks of a few hundred sums.
template <int N, typename Acc, typename In, typename Out, typename Finish>
inline void weightedLinesOf(const In *const *lines, const Acc *w, std::size_t count, Out *out, Finish finish)
{
    const In *l[N];
    Acc c[N];
    for (int j = 0; j < N; ++j) {
        l[j] = lines[j];
        c[j] = w[j];
    }
    for (std::size_t i = 0; i < count; ++i) {
        Acc sum = Acc(c[0] * Acc(l[0][i]));
        for (int j = 1; j < N; ++j)
            sum = Acc(sum + c[j] * Acc(l[j][i]));
        out[i] = finish(sum);
    }
}

template <typename Acc, typename In, typename Out, typename Finish>
inline void weightedLines(const In *const *lines, const Acc *w, int n, std::size_t count, Out *out, Finish finish)
{
    switch (n) {
    case 1:
        return weightedLinesOf<1>(lines, w, count, out, finish);
    case 3:
        return weightedLinesOf<3>(lines, w, count, out, finish);
    case 5:
        return weightedLinesOf<5>(lines, w, count, out, finish);
    case 7:
        return weightedLinesOf<7>(lines, w, count, out, finish);
    default:
        break;
    }
    constexpr std::size_t kBlock = 256;
    Acc acc[kBlock];
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t m = std::min(kBlock, count - start);
        const In *first = lines[0] + start;
        for (std::size_t i = 0; i < m; ++i)
            acc[i] = Acc(w[0] * Acc(first[i]));
        for (int j = 1; j < n; ++j) {
            const In *line = lines[j] + start;
            const Acc wj = w[j];
            for (std::size_t i = 0; i < m; ++i)
                acc[i] = Acc(acc[i] + wj * Acc(line[i]));
        }
        Out *o = out + start;
        for (std::size_t i = 0; i < m; ++i)
            o[i] = finish(acc[i]);
    }
}

// Fixed-point taps: (sum + 2^(shift-1)) >> shift, the sum never negative.
// Bytes whose sums stay below 2^16 are summed in 16-bit lanes, twice as many
// a vector as 32-bit ones; the result is the same.
template <typename Sample>
inline void fixedLines(const Sample *const *lines, const std::int32_t *w, int n, int shift, std::size_t count,
                       Sample *out)
{
    const std::int32_t half = shift > 0 ? std::int32_t(1) << (shift - 1) : 0;
    if constexpr (sizeof(Sample) == 1) {
        std::int64_t total = 0;
        for (int j = 0; j < n; ++j)
            total += w[j];
        if (n <= 7 && total * 255 + half < 65536) {
            std::uint16_t narrow[7];
            for (int j = 0; j < n; ++j)
                narrow[j] = std::uint16_t(w[j]);
            const std::uint16_t h = std::uint16_t(half);
            weightedLines(lines, narrow, n, count, out,
                          [h, shift](std::uint16_t s) { return Sample(std::uint16_t(s + h) >> shift); });
            return;
        }
    }
    weightedLines(lines, w, n, count, out, [half, shift](std::int32_t s) { return Sample((s + half) >> shift); });
}

// Float taps; to samples with + 0.5, truncation and saturation to the type.
template <typename Sample>
inline void floatLines(const float *const *lines, const float *w, int n, std::size_t count, Sample *out)
{
    constexpr float top = float(Sample(~Sample(0)));
    weightedLines(lines, w, n, count, out, [](float s) {
        const float v = s + 0.5f;
        return v <= 0.f ? Sample(0) : (v >= top ? Sample(top) : Sample(v));
    });
}

template <typename Sample>
inline void floatSums(const Sample *const *lines, const float *w, int n, std::size_t count, float *out)
{
    weightedLines(lines, w, n, count, out, [](float s) { return s; });
}

} // namespace

void fixedTapLines(const std::uint8_t *const *lines, const std::int32_t *w, int n, int shift, std::size_t count,
                   std::uint8_t *out)
{
    fixedLines(lines, w, n, shift, count, out);
}

void fixedTapLines(const std::uint16_t *const *lines, const std::int32_t *w, int n, int shift, std::size_t count,
                   std::uint16_t *out)
{
    fixedLines(lines, w, n, shift, count, out);
}

void floatTapLines(const std::uint8_t *const *lines, const float *w, int n, std::size_t count, float *out)
{
    floatSums(lines, w, n, count, out);
}

void floatTapLines(const std::uint16_t *const *lines, const float *w, int n, std::size_t count, float *out)
{
    floatSums(lines, w, n, count, out);
}

void floatTapLines(const float *const *lines, const float *w, int n, std::size_t count, std::uint8_t *out)
{
    floatLines(lines, w, n, count, out);
}

void floatTapLines(const float *const *lines, const float *w, int n, std::size_t count, std::uint16_t *out)
{
    floatLines(lines, w, n, count, out);
}
