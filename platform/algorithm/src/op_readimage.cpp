// Operation 18: read an image file into one of four pixel layouts.

#include "algorithmresult.h"
#include "operations.h"
#include "orvikalgorithm.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace ORVIK {
namespace ALGORITHM {

namespace {

// intResults[3] as callers read it.
enum PixelType : int { kGray8 = 0, kGray16 = 2, kBgr = 16, kBgra = 24 };

// Brings a decoded image to a served layout: 8-bit gray, BGR and BGRA and
// 16-bit gray stay as they are; 16-bit colour is scaled to 8 bits (v / 257,
// rounded); gray with alpha becomes BGRA. False for any other depth or
// channel count.
bool toServedLayout(cv::Mat &image, int *type)
{
    const int channels = image.channels();
    if (channels < 1 || channels > 4)
        return false;
    if (image.depth() == CV_16U && channels == 1) {
        *type = kGray16;
        return true;
    }
    if (image.depth() == CV_16U) {
        cv::Mat scaled;
        image.convertTo(scaled, CV_8U, 1.0 / 257.0);
        image = scaled;
    } else if (image.depth() != CV_8U) {
        return false;
    }
    if (channels == 2) {
        cv::Mat planes[2];
        cv::split(image, planes);
        cv::Mat bgra;
        cv::merge(std::vector<cv::Mat>{planes[0], planes[0], planes[0], planes[1]}, bgra);
        image = bgra;
    }
    switch (image.channels()) {
    case 1: *type = kGray8; return true;
    case 3: *type = kBgr; return true;
    case 4: *type = kBgra; return true;
    default: return false;
    }
}

// Whether the file starts as one of the formats the program reads: BMP, JPEG,
// PNG or TIFF. OpenCV would also hand other signatures (DICOM, EXR, …) to
// decoders that size their buffers from the header before reading it.
bool hasServedSignature(const std::string &path)
{
    char head[8] = {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(head, sizeof head))
        return false;
    const auto starts = [&head](const char *magic, std::size_t n) { return std::memcmp(head, magic, n) == 0; };
    return starts("BM", 2) || starts("\xFF\xD8\xFF", 3) || starts("\x89PNG\r\n\x1A\n", 8)
           || starts("II*\0", 4) || starts("MM\0*", 4);
}

} // namespace

int readImageFile(OrvikSignal &record, AlgorithmState &)
{
    if (!record.outputs.empty())
        record.outputs[0] = nullptr;
    record.intResults.clear();

    if (record.filePaths.empty())
        return kBadArguments;
    const std::string &path = record.filePaths[0];
    if (path.empty() || path.find('\0') != std::string::npos)
        return kBadArguments;

    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || !hasServedSignature(path))
        return kUnreadableInput;

    cv::Mat image;
    try {
        image = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception &e) {
        // A header whose size OpenCV refuses (beyond its pixel bound) throws
        // outside the decoders' own error handling.
        if (e.code == cv::Error::StsNoMem)
            return kOutOfMemory;
        return kUnreadableInput;
    }
    if (image.empty())
        return kUnreadableInput;
    int type = 0;
    if (!toServedLayout(image, &type))
        return kUnsupportedFormat;
    if (!image.isContinuous())
        image = image.clone();

    // The completion owns the pixels; releasing through any copy of it frees
    // them once, and further calls do nothing.
    auto pixels = std::make_shared<cv::Mat>(std::move(image));
    if (record.outputs.empty())
        record.outputs.resize(1);
    record.intResults = {pixels->rows, pixels->cols, pixels->channels(), type};
    record.outputs[0] = pixels->data;
    record.completion = [pixels](int) { pixels->release(); };
    return kSuccess;
}

} // namespace ALGORITHM
} // namespace ORVIK
