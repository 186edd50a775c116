// The bilinear interior by rows in lanes, included inside the namespace of
// one instruction set (orvikcam::sse2, sse41, avx2) by that set's file after
// its target pragma. Needs <algorithm>, <cstddef>, <cstdint>, <type_traits>,
// bayersite_p.h and samples.h included before, and the set's
// bilinearLaneCells<Sample, P, EvenGreen, Colour>(up, mid, down, cells, o):
// the cells from column 2 it computes itself (returns how many; the loop
// below does the rest).
//
// A row alternates two site kinds; with both fixed as template parameters
// every output component of a 2 x 1 cell sits at a constant offset, so the
// compiler turns the cell loop into lanes. Arithmetic as
// scalar::bilinearInterior.

namespace {

// Cells at columns x, x + 1 for x = 2, 4, ...: `green` says which of the two
// is green; `colour` is the component of the other's own colour (0 or 2).
template <typename Sample, int P, bool EvenGreen, int Colour>
inline void bilinearCells(const Sample *__restrict up, const Sample *__restrict mid, const Sample *__restrict down,
                          int cells, Sample *__restrict o)
{
    constexpr int other = 2 - Colour;
    // Sums of four bytes fit 16 bits: twice the lanes of 32-bit sums.
    using Acc = std::conditional_t<sizeof(Sample) == 1, std::uint16_t, std::uint32_t>;
    // At a green site the right-hand neighbour has the row's colour, the one below the other colour.
    for (int i = 0; i < cells; ++i) {
        const std::ptrdiff_t x = 2 + 2 * std::ptrdiff_t(i);
        const std::ptrdiff_t g = EvenGreen ? x : x + 1, c = EvenGreen ? x + 1 : x;
        Sample *pg = o + g * P, *pc = o + c * P;
        pg[1] = Sample(Acc(Acc(mid[g]) + Acc(up[g - 1])) >> 1);
        pg[Colour] = Sample(Acc(Acc(mid[g - 1]) + Acc(mid[g + 1])) >> 1);
        pg[other] = Sample(Acc(Acc(up[g]) + Acc(down[g])) >> 1);
        pc[Colour] = mid[c];
        pc[1] = Sample(Acc(Acc(up[c]) + Acc(down[c]) + Acc(mid[c - 1]) + Acc(mid[c + 1])) >> 2);
        pc[other] = Sample(Acc(Acc(up[c - 1]) + Acc(up[c + 1]) + Acc(down[c - 1]) + Acc(down[c + 1])) >> 2);
    }
}

// One row's cells: the set's own lanes first, the cell loop for the rest
// (blocks end on a cell, so the rest starts on an even column again).
template <typename Sample, int P, bool EvenGreen, int Colour>
void rowCells(const Sample *up, const Sample *mid, const Sample *down, int cells, Sample *o)
{
    const int done = bilinearLaneCells<Sample, P, EvenGreen, Colour>(up, mid, down, cells, o);
    const std::ptrdiff_t skip = 2 * std::ptrdiff_t(done);
    bilinearCells<Sample, P, EvenGreen, Colour>(up + skip, mid + skip, down + skip, cells - done, o + skip * P);
}

template <typename Sample, int P>
void bilinearRowsOf(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                    Sample *out, bool topDown, int first, int last)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    const int cells = ((width - 5) >> 1) + 1;
    for (int r = first; r <= last; ++r) {
        const Sample *mid = raw + std::ptrdiff_t(r) * width;
        Sample *o = scalar::outputRowOf(out, stride, r, height, topDown);
        const std::uint8_t even = scalar::siteComponent(table, code, 2, r);
        const std::uint8_t colour = even == 1 ? scalar::siteComponent(table, code, 3, r) : even;
        if (even == 1)
            (colour == 0 ? rowCells<Sample, P, true, 0> : rowCells<Sample, P, true, 2>)(mid - width, mid, mid + width,
                                                                                        cells, o);
        else
            (colour == 0 ? rowCells<Sample, P, false, 0> : rowCells<Sample, P, false, 2>)(mid - width, mid,
                                                                                          mid + width, cells, o);
    }
}

} // namespace

// Interior rows rowBegin .. rowEnd - 1 (clipped) of scalar::bilinearInterior.
template <typename Sample>
void bilinearInteriorRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                          Sample *out, int P, bool topDown, int rowBegin, int rowEnd)
{
    if (height - 2 <= 2 || width - 2 <= 2)
        return;
    const int rowPairs = ((height - 5) >> 1) + 1;
    const int first = std::max(2, rowBegin), last = std::min(1 + 2 * rowPairs, rowEnd - 1);
    if (P == 4)
        bilinearRowsOf<Sample, 4>(code, table, width, height, raw, out, topDown, first, last);
    else
        bilinearRowsOf<Sample, 3>(code, table, width, height, raw, out, topDown, first, last);
}

template void bilinearInteriorRows<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                                 std::uint8_t *, int, bool, int, int);
template void bilinearInteriorRows<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int,
                                                  const std::uint16_t *, std::uint16_t *, int, bool, int, int);
