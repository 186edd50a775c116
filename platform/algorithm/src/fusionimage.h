#pragma once

// Image helpers of the focus operations (8, 10, 631, 642): the frame layout a
// record gives, luminance, focus measures and the alignment of one slice to
// another.

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct OrvikSignal;

namespace ORVIK {
namespace ALGORITHM {

struct FrameLayout8or16
{
    int32_t height = 0;
    int32_t width = 0;
    int32_t channels = 0; // 1 or 3
    int32_t bits = 8;     // 8 or 16
    size_t bytes = 0;     // of one buffer

    int cvType() const { return CV_MAKETYPE(bits == 16 ? CV_16U : CV_8U, channels); }
};

// The layout of the record's buffers (inChannels, bitsPerSample, height,
// width); false when one is unusable.
bool readFrameLayout(const OrvikSignal &record, FrameLayout8or16 *layout);

// Whether inputs [0, inNeeded) and outputs [0, outNeeded) are present, non-null
// and, where the record gives byte lengths, long enough for layout.bytes.
bool buffersFit(const OrvikSignal &record, const FrameLayout8or16 &layout, size_t inNeeded,
                size_t outNeeded);

cv::Mat wrapFrame(const FrameLayout8or16 &layout, unsigned char *data);

// Luminance as CV_32F on the 8-bit scale (16-bit samples divided by 257).
// Three channels are weighted alike for RGB and BGR order.
cv::Mat luminance(const cv::Mat &image);

// luminance of an 8-bit BGR image into out (CV_32F, the image's size).
void luminanceInto(const cv::Mat &image, cv::Mat &out);

// Smoothed Laplacian energy of a luminance image (CV_32F, same size).
cv::Mat laplacianFocus(const cv::Mat &lum);

// laplacianFocus into energy through smooth and lap (all CV_32F of lum's
// size): the same values without allocating.
void laplacianFocusInto(const cv::Mat &lum, cv::Mat &smooth, cv::Mat &lap, cv::Mat &energy);

// Buffers for work on stripes of rows: a stripe borrows a set (made when none
// is free, so there are at most as many as stripes run at once) and gives it
// back when the lease ends; the sets go with the pool.
class ScratchPool
{
    struct Buffers
    {
        std::vector<unsigned char> slots[8];
    };

public:
    class Lease
    {
    public:
        Lease(ScratchPool &pool, std::unique_ptr<Buffers> buffers);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        // A rows x cols image of the type over buffer slot (0 to 7), grown as
        // needed; valid until the slot is asked for again. It has no parent,
        // so filters see no pixels around it.
        cv::Mat image(int slot, int rows, int cols, int type);

    private:
        ScratchPool &m_pool;
        std::unique_ptr<Buffers> m_buffers;
    };

    Lease borrow();

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Buffers>> m_free;
};

// Local variance of a luminance image over a window of about window pixels.
cv::Mat localVariance(const cv::Mat &lum, int window);

// The 2 x 3 map taking the reference's pixels to the moving image's (both
// luminance CV_32F of one size; for warpToReference): a translation by phase
// correlation at a quarter size (at least 256 pixels across) refined by an
// affine ECC at that size and at half size, the translation alone when ECC
// fails or strays from it. The identity when nothing reliable is found or
// the map moves no corner by half a pixel.
cv::Mat estimateAlignment(const cv::Mat &referenceLum, const cv::Mat &movingLum);

class EccTemplate;

// estimateAlignment against one reference for any number of moving images:
// the reference's sizes and ECC templates are made once.
class SliceAligner
{
public:
    explicit SliceAligner(const cv::Mat &referenceLum);

    cv::Mat mapFor(const cv::Mat &movingLum) const;

private:
    // map as alignmentMap gives it, or the identity unless it matches the
    // reference better by gain than no move (coarseMoving: the moving image
    // resized).
    cv::Mat checkedMap(const cv::Matx23d &map, const cv::Mat &coarseMoving, double gain) const;

    cv::Size m_full;
    double m_coarse = 1.0;
    bool m_usable = false;
    cv::Mat m_coarseRef;
    cv::Mat m_hann;
    cv::Mat m_windowedRef; // m_coarseRef times m_hann
    std::shared_ptr<const EccTemplate> m_coarseEcc;
    std::shared_ptr<const EccTemplate> m_fineEcc; // half size, when coarser than that
};

// image warped by the map onto the reference's grid (edges replicated); valid,
// when given, is CV_8U 255 where the warped pixel came from inside the image.
cv::Mat warpToReference(const cv::Mat &image, const cv::Mat &map, cv::Mat *valid);

// Per-slice work of the files runs: body(i) for every i in [0, n) on OpenCV's
// pool (at most its thread count at once, each index on one thread), or in
// order on the calling thread when TV_ALG_SEQUENTIAL is set (tests compare the
// two). An exception of a body is rethrown after all have ended, the one of
// the lowest index when several throw.
void forEachSlice(size_t n, const std::function<void(size_t)> &body);

// body(begin, end) over stripes of rows [0, rows), as forEachSlice runs them:
// a few a thread, or of about stripeRows rows when given; one stripe of all
// rows when sequential.
void forEachRowStripe(int rows, const std::function<void(int, int)> &body, int stripeRows = 0);

} // namespace ALGORITHM
} // namespace ORVIK
