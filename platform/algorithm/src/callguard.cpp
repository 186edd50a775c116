/*
 * Runs a callable and maps what it throws to result codes.
 */
#include "callguard.h"

#include "algorithmresult.h"

#include <opencv2/core.hpp>

#include <new>

namespace ORVIK {
namespace ALGORITHM {

int runGuarded(const std::function<int()> &body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return kOutOfMemory;
    } catch (const cv::Exception &e) {
        // OpenCV can report a failed allocation as its own exception type, so the code has to be
        // checked too.
        return e.code == cv::Error::StsNoMem ? kOutOfMemory : kFailed;
    } catch (...) {
        return kFailed;
    }
}

} // namespace ALGORITHM
} // namespace ORVIK
