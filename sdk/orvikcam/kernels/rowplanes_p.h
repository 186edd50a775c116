// Column-parity planes of a site's window rows for the demosaic lane forms,
// included inside the namespace of one instruction set before its row loop
// (vng_rows_p.h, ppg_rows_p.h). Needs <cstddef> and <cstdint>.

namespace {

// Entries of one plane: the even (or odd) columns of a row, and one spare.
inline std::ptrdiff_t planeLength(int width)
{
    return std::ptrdiff_t(width + 1) / 2 + 1;
}

// Interior columns c0, c0 + 2, ... up to width - 3.
inline int interiorSites(int width, int c0)
{
    return c0 > width - 3 ? 0 : ((width - 3 - c0) >> 1) + 1;
}

// Every step-th value of a row from `row`: even columns to `even`, odd ones to `odd`.
template <typename Sample>
inline void splitRowOf(const Sample *row, std::ptrdiff_t step, int width, std::int32_t *even, std::int32_t *odd)
{
    for (int j = 0; 2 * j < width; ++j)
        even[j] = row[2 * j * step];
    for (int j = 0; 2 * j + 1 < width; ++j)
        odd[j] = row[(2 * j + 1) * step];
}

// Raw rows r - 2 .. r + 2 into planes[0 .. 9]: row r + dr even, then odd.
template <typename Sample>
inline void splitWindowRows(const Sample *raw, int width, int r, std::ptrdiff_t plane, std::int32_t *planes)
{
    for (int dr = -2; dr <= 2; ++dr) {
        std::int32_t *even = planes + (dr + 2) * 2 * plane;
        splitRowOf(raw + std::ptrdiff_t(r + dr) * width, 1, width, even, even + plane);
    }
}

} // namespace
