// Operations 910 and 911: a translation-only stabiliser. 910 keeps a gray
// window of the frame as reference; 911 finds the frame's integer shift
// against it by phase correlation, limits it to the reference's maximum and
// moves the frame back in place. Border pixels uncovered by the move repeat
// the nearest frame pixel (edge replication).

#include "algorithmresult.h"
#include "algorithmstate.h"
#include "operations.h"
#include "orvikalgorithm.h"
#include "signalcheck.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// The correlation window: centred, at most this many pixels a side, so the
// cost stays bounded at large frames.
constexpr int kMaxWindow = 512;
// Below this a window carries too little to correlate.
constexpr int kMinWindow = 8;

struct FrameLayout
{
    int32_t height = 0;
    int32_t width = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    size_t bytesPerPixel = 0;
};

bool readLayout(const OrvikSignal &record, FrameLayout *layout)
{
    if (!hasBuffers(record.inputs, record.inCount, 1))
        return false;
    if (!record.outputs.empty() && record.outputs[0] && record.outputs[0] != record.inputs[0])
        return false; // in place only
    const int32_t channels = record.inChannels;
    const int32_t bits = record.bitsPerSample;
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    if (bits != 8 && bits != 16)
        return false;
    size_t bytes = 0;
    if (!imageBytes(record.height, record.width, channels, size_t(bits / 8), &bytes))
        return false;
    layout->height = record.height;
    layout->width = record.width;
    layout->channels = channels;
    layout->bits = bits;
    layout->bytesPerPixel = size_t(channels) * size_t(bits / 8);
    return true;
}

cv::Mat wrapFrame(const FrameLayout &layout, unsigned char *data)
{
    const int depth = layout.bits == 16 ? CV_16U : CV_8U;
    return cv::Mat(layout.height, layout.width, CV_MAKETYPE(depth, layout.channels), data);
}

// Gray CV_32F copy of the window; RGB and RGBA weighted as usual.
cv::Mat grayWindow(const cv::Mat &frame, const cv::Rect &window)
{
    const cv::Mat part = frame(window);
    cv::Mat gray;
    if (part.channels() == 3)
        cv::cvtColor(part, gray, cv::COLOR_RGB2GRAY);
    else if (part.channels() == 4)
        cv::cvtColor(part, gray, cv::COLOR_RGBA2GRAY);
    else
        gray = part;
    cv::Mat result;
    gray.convertTo(result, CV_32F);
    return result;
}

int maxShift(double value, int extent)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return int(std::min<double>(std::floor(value), extent - 1));
}

// out(x, y) = in(clamp(x + dx), clamp(y + dy)), in place. Rows are visited
// in the direction that reads each source row before it is overwritten.
void shiftInPlace(unsigned char *data, const FrameLayout &layout, int dx, int dy)
{
    const size_t bpp = layout.bytesPerPixel;
    const int w = layout.width;
    const int h = layout.height;
    const size_t rowBytes = size_t(w) * bpp;
    // Output columns [left, right) come from source columns [left + dx, right + dx).
    const int left = std::max(0, -dx);
    const int right = std::min(w, w - dx);
    auto shiftRow = [&](int y) {
        const int sy = std::clamp(y + dy, 0, h - 1);
        unsigned char *out = data + size_t(y) * rowBytes;
        const unsigned char *in = data + size_t(sy) * rowBytes;
        if (left < right) {
            std::memmove(out + size_t(left) * bpp, in + size_t(left + dx) * bpp,
                         size_t(right - left) * bpp);
        } else {
            return;
        }
        for (int x = 0; x < left; ++x)
            std::memcpy(out + size_t(x) * bpp, out + size_t(left) * bpp, bpp);
        for (int x = right; x < w; ++x)
            std::memcpy(out + size_t(x) * bpp, out + size_t(right - 1) * bpp, bpp);
    };
    if (dy >= 0) {
        for (int y = 0; y < h; ++y)
            shiftRow(y);
    } else {
        for (int y = h - 1; y >= 0; --y)
            shiftRow(y);
    }
}

} // namespace

int stabiliseReference(OrvikSignal &record, AlgorithmState &state)
{
    FrameLayout layout;
    if (!readLayout(record, &layout))
        return kBadArguments;
    const auto &params = record.doubleParams;
    const double fallback = std::trunc(0.02 * std::min(layout.width, layout.height));
    const double mx = params.size() > 0 ? params[0] : fallback;
    const double my = params.size() > 1 ? params[1] : mx;
    if (!std::isfinite(mx) || !std::isfinite(my) || mx < 0 || my < 0)
        return kBadArguments;

    StabiliserReference ref;
    ref.height = layout.height;
    ref.width = layout.width;
    ref.channels = layout.channels;
    ref.bitsPerSample = layout.bits;
    ref.maxShiftX = maxShift(mx, layout.width);
    ref.maxShiftY = maxShift(my, layout.height);
    const int ww = std::min(layout.width, kMaxWindow);
    const int wh = std::min(layout.height, kMaxWindow);
    ref.window = cv::Rect((layout.width - ww) / 2, (layout.height - wh) / 2, ww, wh);
    if (ww >= kMinWindow && wh >= kMinWindow) {
        const cv::Mat frame = wrapFrame(layout, record.inputs[0]);
        cv::createHanningWindow(ref.hann, ref.window.size(), CV_32F);
        ref.gray = grayWindow(frame, ref.window).mul(ref.hann);
    }
    ref.valid = true;
    state.stabiliser = std::move(ref);
    return kSuccess;
}

int stabilise(OrvikSignal &record, AlgorithmState &state)
{
    FrameLayout layout;
    if (!readLayout(record, &layout))
        return kBadArguments;
    const StabiliserReference &ref = state.stabiliser;
    if (!ref.valid || ref.height != layout.height || ref.width != layout.width
        || ref.channels != layout.channels || ref.bitsPerSample != layout.bits)
        return kFailed;
    if (ref.gray.empty() || (ref.maxShiftX == 0 && ref.maxShiftY == 0))
        return kSuccess; // too small to move

    unsigned char *data = record.inputs[0];
    const cv::Mat frame = wrapFrame(layout, data);
    const cv::Mat gray = grayWindow(frame, ref.window);
    // Shift of this frame's content against the reference, both windowed
    // here: phaseCorrelate would multiply its window into images of a size
    // its DFT takes as they are, the reference among them.
    const cv::Point2d shift = cv::phaseCorrelate(ref.gray, gray.mul(ref.hann));
    if (!std::isfinite(shift.x) || !std::isfinite(shift.y))
        return kSuccess;
    const int dx = int(std::clamp(std::round(shift.x), -double(ref.maxShiftX), double(ref.maxShiftX)));
    const int dy = int(std::clamp(std::round(shift.y), -double(ref.maxShiftY), double(ref.maxShiftY)));
    if (dx != 0 || dy != 0)
        shiftInPlace(data, layout, dx, dy);
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
