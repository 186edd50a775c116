#include "plstages.h"

#include <algorithm>

namespace orvikcam {

namespace stages {

template <typename Sample> void resetSettings(PlProc<Sample> *proc) { proc->settings = PipelineSettings{}; }
template <typename Sample> void loadSettings(PlProc<Sample> *) {}
template <typename Sample> void recompute(PlProc<Sample> *, bool) {}
template <typename Sample> void computeToneCurves(PlProc<Sample> *) {}
template <typename Sample> void darkFieldCapture(PlProc<Sample> *, Sample *, int, int) {}
template <typename Sample> void blackBalanceInit(PlProc<Sample> *, const Sample *, int, int) {}
template <typename Sample> void subtractBlackBayer(PlProc<Sample> *, Sample *, int, int, std::uint8_t) {}
template <typename Sample> void whiteBalanceInit(PlProc<Sample> *, const Sample *, int, int) {}
template <typename Sample> void applyWbTablesBayer(PlProc<Sample> *, Sample *, int, int, std::uint8_t) {}
template <typename Sample> void vignette(PlProc<Sample> *, Sample *, int, int, int) {}
template <typename Sample> void colourStep(PlProc<Sample> *, Sample *, int, int, bool) {}
template <typename Sample> void levelRange(PlProc<Sample> *, Sample *, int, int, bool) {}
template <typename Sample> void toneCurve(PlProc<Sample> *, Sample *, int, int) {}
template <typename Sample> void monoTone(PlProc<Sample> *, Sample *, int, int) {}
template <typename Sample> void fullDepthHistogram(PlProc<Sample> *, const Sample *, int, int) {}
template <typename Sample> void dynamicDefect(PlProc<Sample> *, Sample *, int, int) {}
template <typename Sample> void showAeRegion(PlProc<Sample> *, Sample *, int, int) {}

#define ORVIKCAM_STAGES(S)                                                                                  \
    template void resetSettings(PlProc<S> *);                                                              \
    template void loadSettings(PlProc<S> *);                                                               \
    template void recompute(PlProc<S> *, bool);                                                            \
    template void computeToneCurves(PlProc<S> *);                                                          \
    template void darkFieldCapture(PlProc<S> *, S *, int, int);                                            \
    template void blackBalanceInit(PlProc<S> *, const S *, int, int);                                      \
    template void subtractBlackBayer(PlProc<S> *, S *, int, int, std::uint8_t);                            \
    template void whiteBalanceInit(PlProc<S> *, const S *, int, int);                                      \
    template void applyWbTablesBayer(PlProc<S> *, S *, int, int, std::uint8_t);                            \
    template void vignette(PlProc<S> *, S *, int, int, int);                                               \
    template void colourStep(PlProc<S> *, S *, int, int, bool);                                            \
    template void levelRange(PlProc<S> *, S *, int, int, bool);                                            \
    template void toneCurve(PlProc<S> *, S *, int, int);                                                   \
    template void monoTone(PlProc<S> *, S *, int, int);                                                    \
    template void fullDepthHistogram(PlProc<S> *, const S *, int, int);                                    \
    template void dynamicDefect(PlProc<S> *, S *, int, int);                                               \
    template void showAeRegion(PlProc<S> *, S *, int, int);
ORVIKCAM_STAGES(std::uint8_t)
ORVIKCAM_STAGES(std::uint16_t)
#undef ORVIKCAM_STAGES

} // namespace stages

template <typename Sample>
void countHistogram(const PlProc<Sample> *proc, const Sample *rows, int w, int count, bool mono,
                    std::int32_t bank[4][256])
{
    if (!proc || !rows || w <= 0 || count <= 0)
        return;
    const int P = proc->samplesPerPixel;
    const int shift = std::max(0, int(proc->bitDepth) - 8);
    const std::size_t stride = rowStride<Sample>(std::size_t(w), std::size_t(P));
    const int ri = proc->bgr ? 2 : 0, bi = proc->bgr ? 0 : 2;
    for (int r = 0; r < count; ++r) {
        const Sample *row = rows + std::size_t(r) * stride;
        for (int x = 0; x < w; ++x) {
            const Sample *px = row + std::size_t(x) * std::size_t(P);
            if (mono || P == 1) {
                ++bank[0][std::min(255, int(px[0]) >> shift)];
                continue;
            }
            const int R = std::min(255, int(px[ri]) >> shift);
            const int G = std::min(255, int(px[1]) >> shift);
            const int B = std::min(255, int(px[bi]) >> shift);
            const int Y = std::min(255, int(0.299 * R + 0.587 * G + 0.114 * B));
            ++bank[0][Y];
            ++bank[1][R];
            ++bank[2][G];
            ++bank[3][B];
        }
    }
}

template void countHistogram(const PlProc8 *, const std::uint8_t *, int, int, bool, std::int32_t[4][256]);
template void countHistogram(const PlProc16 *, const std::uint16_t *, int, int, bool, std::int32_t[4][256]);

} // namespace orvikcam
