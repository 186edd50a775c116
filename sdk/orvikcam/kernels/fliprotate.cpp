/*
 * Mirrors and turns images in place, with 8- and 16-bit entry points over shared templates.
 * Mirroring can use the library for left-right flips and otherwise runs the scalar loops. Half
 * turns need no second buffer, while quarter turns do; allocRotateBuffer sizes it from the frame
 * size stored in the processor, so rotateByFlags stores that size first. A quarter turn exchanges
 * width and height, and only RotateByFlags passes this back, so callers of the Rotate90 and
 * Rotate270 functions must swap the values themselves.
 */
#include "orvikcamlog.h"
#include "kernels.h"

#include "fliprotate_kernels.h"
#include "plproc.h"

#include "ipp.h"

#include <algorithm>
#include <climits>

namespace orvikcam {

namespace {

bool usable(const void *image, int W, int H, int P)
{
    return image && W > 0 && H > 0 && (P == 1 || P == 3 || P == 4);
}

// The default arm means four components, as usable has already refused other counts.
IppStatus mirrorIpp(std::uint8_t *image, int step, IppiSize roi, int P, IppiAxis axis)
{
    switch (P) {
    case 1: return ippiMirror_8u_C1IR(image, step, roi, axis);
    case 3: return ippiMirror_8u_C3IR(image, step, roi, axis);
    default: return ippiMirror_8u_C4IR(image, step, roi, axis);
    }
}

IppStatus mirrorIpp(std::uint16_t *image, int step, IppiSize roi, int P, IppiAxis axis)
{
    switch (P) {
    case 1: return ippiMirror_16u_C1IR(image, step, roi, axis);
    case 3: return ippiMirror_16u_C3IR(image, step, roi, axis);
    default: return ippiMirror_16u_C4IR(image, step, roi, axis);
    }
}

template <typename Sample>
void flip(int mirror, int W, int H, Sample *image, int P, bool ipp)
{
    if (!usable(image, W, H, P))
        return;
    // Bit 0 mirrors left-right and bit 1 top-bottom. Higher bits are dropped, so 5 acts as 1.
    mirror &= 3;
    if (mirror == 0)
        return;
    const std::size_t step = rowStride<Sample>(std::size_t(W), std::size_t(P)) * sizeof(Sample);
    // A rows-only flip, 2, goes to the scalar loop even when the library is allowed. The step must
    // fit the library's int.
    if (ipp && (mirror & 1) && step <= INT_MAX) {
        // Left-right through the library ends the call: bit 1 rides along only as "both".
        const IppiAxis axis = mirror == 3 ? ippAxsBoth : ippAxsVertical;
        if (mirrorIpp(image, int(step), IppiSize{W, H}, P, axis) >= 0)
            return;
    }
    // Also reached when the library reports an error. With both bits set the two loops run in
    // turn, which together make a half turn.
    if (mirror & 1)
        scalar::flipColumns(W, H, image, P);
    if (mirror & 2)
        scalar::flipRows(W, H, image, P);
}

// Makes the rotation buffer large enough for the frame in either orientation, because the row
// stride depends on which side is the width. False means that no quarter turn may run.
template <typename Sample>
bool allocRotateBuffer(PlProc<Sample> *proc)
{
    if (!proc)
        return false;
    const std::size_t P = proc->samplesPerPixel;
    std::size_t need = 0;
    auto consider = [&](std::int64_t w, std::int64_t h) {
        // An unset size is skipped and counts as success; false is kept for a byte count that
        // overflows.
        if (w <= 0 || h <= 0)
            return true;
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(rowStride<Sample>(std::size_t(w), P), std::size_t(h) * sizeof(Sample), &bytes))
            return false;
        need = std::max(need, bytes);
        return true;
    };
    // Counting the model's largest size lets later, larger frames reuse the same buffer.
    const bool sizesFit = consider(proc->modelMaxWidth, proc->modelMaxHeight)
                          && consider(proc->modelMaxHeight, proc->modelMaxWidth)
                          && consider(proc->width, proc->height) && consider(proc->height, proc->width);
    // No size is known at all, so this fails without a log line.
    if (sizesFit && need == 0)
        return false;
    if (sizesFit && proc->rotationBuffer.size() >= need)
        return true;
    if (!sizesFit || !proc->rotationBuffer.allocate(need)) {
        ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, "%s: %zu bytes not available, rotation skipped", "AllocRotateBuffer", need);
        return false;
    }
    return true;
}

// W and H are updated only after a completed quarter turn: 640 x 480 comes back as 480 x 640.
template <typename Sample>
void rotateByFlags(PlProc<Sample> *proc, Sample *image, int &W, int &H)
{
    if (!proc || !usable(image, W, H, proc->samplesPerPixel))
        return;
    const std::uint32_t flags = proc->settings.flags;
    const int P = proc->samplesPerPixel;
    auto quarter = [&](bool threeQuarters) {
        // allocRotateBuffer reads the frame size from the processor, so it is stored before the
        // call. These fields keep the size from before the turn.
        proc->width = W;
        proc->height = H;
        // Without a buffer the image, W and H all stay as they were and so still agree.
        if (!allocRotateBuffer(proc))
            return;
        scalar::rotateQuarter(image, proc->rotationBuffer.template as<Sample>(), W, H, P, threeQuarters);
        std::swap(W, H);
    };
    // At most one turn runs per call: the 90 flag wins over 180, and 180 over 270.
    if (flags & kProcRotate90)
        quarter(false);
    else if (flags & kProcRotate180)
        scalar::rotateHalf(image, W, H, P);
    else if (flags & kProcRotate270)
        quarter(true);
}

} // namespace

void Flip8(int mirror, int W, int H, std::uint8_t *image, int P, bool ipp) { flip(mirror, W, H, image, P, ipp); }
void Flip16(int mirror, int W, int H, std::uint16_t *image, int P, bool ipp) { flip(mirror, W, H, image, P, ipp); }

void FlipRows8(int W, int H, std::uint8_t *image, int P)
{
    if (usable(image, W, H, P))
        scalar::flipRows(W, H, image, P);
}

void FlipRows16(int W, int H, std::uint16_t *image, int P)
{
    if (usable(image, W, H, P))
        scalar::flipRows(W, H, image, P);
}

// The caller supplies the buffer; a null one leaves the image unturned, with no report.
void Rotate90_8(std::uint8_t *image, std::uint8_t *buffer, int W, int H, int P)
{
    if (usable(image, W, H, P) && buffer)
        scalar::rotateQuarter(image, buffer, W, H, P, false);
}

void Rotate90_16(std::uint16_t *image, std::uint16_t *buffer, int W, int H, int P)
{
    if (usable(image, W, H, P) && buffer)
        scalar::rotateQuarter(image, buffer, W, H, P, false);
}

// Shares the loop of the 90 degree turn; the last argument selects three quarters.
void Rotate270_8(std::uint8_t *image, std::uint8_t *buffer, int W, int H, int P)
{
    if (usable(image, W, H, P) && buffer)
        scalar::rotateQuarter(image, buffer, W, H, P, true);
}

void Rotate270_16(std::uint16_t *image, std::uint16_t *buffer, int W, int H, int P)
{
    if (usable(image, W, H, P) && buffer)
        scalar::rotateQuarter(image, buffer, W, H, P, true);
}

void Rotate180_8(std::uint8_t *image, int W, int H, int P)
{
    if (usable(image, W, H, P))
        scalar::rotateHalf(image, W, H, P);
}

void Rotate180_16(std::uint16_t *image, int W, int H, int P)
{
    if (usable(image, W, H, P))
        scalar::rotateHalf(image, W, H, P);
}

bool AllocRotateBuffer(PlProc8 *proc) { return allocRotateBuffer(proc); }
bool AllocRotateBuffer16(PlProc16 *proc) { return allocRotateBuffer(proc); }

void RotateByFlags(PlProc8 *proc, std::uint8_t *image, int &W, int &H) { rotateByFlags(proc, image, W, H); }
void RotateByFlags(PlProc16 *proc, std::uint16_t *image, int &W, int &H) { rotateByFlags(proc, image, W, H); }

} // namespace orvikcam
