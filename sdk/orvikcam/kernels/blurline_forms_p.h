// The forms of the blur lines one instruction set defines (blurline_p.h),
// declared inside that set's namespace by the entry.

void fixedTapLines(const std::uint8_t *const *lines, const std::int32_t *w, int n, int shift, std::size_t count,
                   std::uint8_t *out);
void fixedTapLines(const std::uint16_t *const *lines, const std::int32_t *w, int n, int shift, std::size_t count,
                   std::uint16_t *out);
void floatTapLines(const std::uint8_t *const *lines, const float *w, int n, std::size_t count, float *out);
void floatTapLines(const std::uint16_t *const *lines, const float *w, int n, std::size_t count, float *out);
void floatTapLines(const float *const *lines, const float *w, int n, std::size_t count, std::uint8_t *out);
void floatTapLines(const float *const *lines, const float *w, int n, std::size_t count, std::uint16_t *out);
