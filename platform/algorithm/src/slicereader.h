#pragma once

// The files of a depth-fusion stack read as 8-bit BGR images of one size.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

// Reads paths[i] into (*slices)[i] (CV_8UC3 BGR, width x height), files in
// parallel; the code of the first failing path in list order:
// kUnreadableInput when it does not decode, kUnsupportedFormat for another
// size. 8-bit RGB TIFF strips (uncompressed, LZW, Deflate or PackBits) are
// decoded by libtiff straight into the slice, a few parts of a file at once;
// any other file, and a TIFF any part of which fails, is read by cv::imread,
// which gives the same pixels.
int readBgrSlices(const std::vector<std::string> &paths, int width, int height, std::vector<cv::Mat> *slices);

} // namespace ALGORITHM
} // namespace ORVIK
