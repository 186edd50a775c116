// The lane forms of the demosaic interiors one instruction set defines
// (bilinear_rows_p.h, vng_rows_p.h, ppg_rows_p.h), declared inside that set's namespace by the
// entry.

template <typename Sample>
void vngInteriorRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                     Sample *out, int bits, int P, bool topDown, int rowBegin, int rowEnd, std::int32_t *scratch);

template <typename Sample>
void ppgInteriorRows(bool later, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const Sample *raw, Sample *out, int bits, int P, bool topDown, int rowBegin, int rowEnd,
                     std::int32_t *scratch);

template <typename Sample>
void bilinearInteriorRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                          Sample *out, int P, bool topDown, int rowBegin, int rowEnd);
