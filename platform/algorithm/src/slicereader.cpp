/*
 * Loads a list of image files into equally sized BGR matrices, splitting the work by strips where
 * the format allows it. A first pass probes each file and allocates the slices that libtiff can
 * fill directly. A second pass decodes pieces, several of which may write to separate rows of the
 * same slice, while other files go whole through OpenCV. Files with a failed piece are then read
 * again by OpenCV, and only after that are the result codes examined.
 */
#include "slicereader.h"

#include "algorithmresult.h"
#include "fusionimage.h"

#include <opencv2/imgcodecs.hpp>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>

namespace ORVIK {
namespace ALGORITHM {

namespace {

int quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // handled: nothing reaches libtiff's global handlers
}

// unique_ptr skips its deleter for null, so a failed open never reaches TIFFClose.
struct TiffCloser
{
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

bool startsAsTiff(const std::string &path)
{
    char head[4] = {};
    std::ifstream file(path, std::ios::binary);
    // A file shorter than four bytes fails the read. Only the classic TIFF signatures match, so
    // BigTIFF files take the OpenCV route.
    return file.read(head, sizeof head)
           && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0);
}

// The file opened by libtiff with its messages silenced (a refused file goes
// to cv::imread, which reports its own way); null when it is no TIFF.
TiffHandle openTiff(const std::string &path)
{
    if (!startsAsTiff(path))
        return TiffHandle();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return TiffHandle();
    // The handlers belong to this one open call, which leaves the process-wide ones unchanged for
    // other users of libtiff.
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TiffHandle tiff(TIFFOpenExt(path.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

struct StripLayout
{
    uint32_t rowsPerStrip = 0;
    uint32_t strips = 0;

    bool operator==(const StripLayout &other) const
    {
        return rowsPerStrip == other.rowsPerStrip && strips == other.strips;
    }
};

// Whether the first image of the file is width x height 8-bit unsigned RGB,
// pixels interleaved, top row first, in strips of a lossless compression
// that decode to whole rows of 3 bytes a pixel.
bool plainRgbStrips(TIFF *tiff, int width, int height, StripLayout *layout)
{
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h))
        return false;
    if (width <= 0 || height <= 0 || w != uint32_t(width) || h != uint32_t(height) || TIFFIsTiled(tiff))
        return false;
    // The defaulted getters fill in the standard value of an absent tag, such as top-left
    // orientation. Photometric is read without a default, so a file lacking it is turned down.
    uint16_t bits = 0, samples = 0, planar = 0, format = 0, orientation = 0, compression = 0, photometric = 0;
    uint16_t extraCount = 0;
    uint16_t *extra = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)
        || !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits)
        || !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples)
        || !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar)
        || !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format)
        || !TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation)
        || !TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression))
        return false;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount != 0)
        return false;
    if (photometric != PHOTOMETRIC_RGB || bits != 8 || samples != 3 || planar != PLANARCONFIG_CONTIG
        || format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT)
        return false;
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE
        && compression != COMPRESSION_DEFLATE && compression != COMPRESSION_PACKBITS)
        return false;
    uint32_t rows = 0;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows) || rows == 0)
        return false;
    // A file stored as one strip may give a huge rows-per-strip value, hence the cap at the image
    // height. For 1000 rows in strips of 64, the count below must be 999 / 64 + 1 = 16, the last
    // strip holding 40 rows.
    rows = std::min(rows, h);
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    if (strips != (h - 1) / rows + 1 || TIFFScanlineSize64(tiff) != uint64_t(w) * 3
        || TIFFStripSize64(tiff) != uint64_t(rows) * w * 3)
        return false;
    layout->rowsPerStrip = rows;
    layout->strips = strips;
    return true;
}

// Strips [first, last) of the file decoded into their rows of slice, RGB
// turned to BGR; false when the file no longer has the layout or a strip
// does not decode whole.
bool readStrips(const std::string &path, const StripLayout &layout, uint32_t first, uint32_t last, cv::Mat &slice)
{
    // Each piece opens its own handle, because a TIFF handle keeps decoding state that threads
    // must not share. The layout is checked again since the file may have changed after the probe,
    // and the row positions below depend on it.
    const TiffHandle tiff = openTiff(path);
    StripLayout now;
    if (!tiff || !plainRgbStrips(tiff.get(), slice.cols, slice.rows, &now) || !(now == layout))
        return false;
    const size_t rowBytes = size_t(slice.cols) * 3;
    for (uint32_t s = first; s < last; ++s) {
        const int y0 = int(s * layout.rowsPerStrip);
        const int rows = std::min(int(layout.rowsPerStrip), slice.rows - y0);
        const tmsize_t bytes = tmsize_t(rows) * tmsize_t(rowBytes);
        // A strip is written as one block, which needs rows without padding between them; the
        // slice has that from cv::Mat::create. An error or a short count fails the piece.
        if (TIFFReadEncodedStrip(tiff.get(), s, slice.ptr(y0), bytes) != bytes)
            return false;
        for (int y = y0; y < y0 + rows; ++y) {
            uchar *p = slice.ptr(y);
            for (int x = 0; x < slice.cols; ++x)
                std::swap(p[3 * x], p[3 * x + 2]);
        }
    }
    return true;
}

int readWithOpenCv(const std::string &path, int width, int height, cv::Mat *slice)
{
    // Ignoring the orientation tag keeps rows and columns as stored, so the size test is not upset
    // by a rotation.
    cv::Mat image = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    if (image.empty())
        return kUnreadableInput;
    if (image.rows != height || image.cols != width)
        return kUnsupportedFormat;
    *slice = image;
    return kSuccess;
}

} // namespace

int readBgrSlices(const std::vector<std::string> &paths, int width, int height, std::vector<cv::Mat> *slices)
{
    const size_t n = paths.size();
    slices->assign(n, cv::Mat());
    std::vector<StripLayout> layouts(n);
    // char rather than bool: vector<bool> packs its elements into shared bytes, which parallel
    // tasks could not write independently.
    std::vector<char> direct(n, 0);
    forEachSlice(n, [&](size_t i) {
        const TiffHandle tiff = openTiff(paths[i]);
        // The slice is allocated here, before any piece runs, because pieces of one file write
        // into the same matrix.
        if (tiff && plainRgbStrips(tiff.get(), width, height, &layouts[i])) {
            (*slices)[i].create(height, width, CV_8UC3);
            direct[i] = 1;
        }
    });
    // A few parts of each direct file, so the last files keep every thread busy.
    const uint32_t parts = uint32_t(std::clamp(cv::getNumThreads(), 1, 4));
    struct Piece
    {
        size_t file;
        uint32_t first, last; // strips
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t strips = layouts[i].strips;
        // Ten strips in 4 parts give the ranges 0-2, 2-5, 5-7 and 7-10, end excluded. Capping the
        // count at the number of strips avoids empty ranges. A file for OpenCV gets a single
        // piece, whose range is not used.
        const uint32_t count = direct[i] ? std::min(parts, strips) : 1;
        for (uint32_t p = 0; p < count; ++p)
            pieces.push_back({i, uint32_t(uint64_t(strips) * p / count), uint32_t(uint64_t(strips) * (p + 1) / count)});
    }
    std::vector<int> codes(n, kSuccess);
    // Several pieces of a file may report failure at the same time, hence atomics. The codes can
    // be plain ints, as only a file's single OpenCV piece writes its code in this pass.
    const std::unique_ptr<std::atomic<bool>[]> failed(new std::atomic<bool>[n]);
    for (size_t i = 0; i < n; ++i)
        failed[i] = false;
    forEachSlice(pieces.size(), [&](size_t k) {
        const Piece &piece = pieces[k];
        const size_t i = piece.file;
        if (!direct[i])
            codes[i] = readWithOpenCv(paths[i], width, height, &(*slices)[i]);
        else if (!readStrips(paths[i], layouts[i], piece.first, piece.last, (*slices)[i]))
            failed[i] = true;
    });
    std::vector<size_t> again;
    for (size_t i = 0; i < n; ++i) {
        if (failed[i])
            again.push_back(i);
    }
    // Runs after the pass over the pieces, so no piece is still writing into a slice that gets
    // replaced here.
    forEachSlice(again.size(), [&](size_t k) {
        const size_t i = again[k];
        (*slices)[i] = cv::Mat();
        codes[i] = readWithOpenCv(paths[i], width, height, &(*slices)[i]);
    });
    // Scanning by index makes the reported code independent of which task finished first.
    for (const int code : codes) {
        if (code != kSuccess)
            return code;
    }
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
