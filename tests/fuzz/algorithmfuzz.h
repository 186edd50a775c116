#pragma once

// The algorithm library of the build, loaded once for a fuzz target.

#include "fuzzkit.h"

#include "algorithmlibrary.h"
#include "orvikalgorithm.h"

#include <memory>

inline COrvikAlgorithmDllLite &fuzzedAlgorithm()
{
    static std::unique_ptr<COrvikAlgorithmDllLite> object = [] {
        // Far below OpenCV's own bound, so a header claiming a huge picture is
        // refused instead of filling the fuzzer's memory limit.
        qputenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4194304");
        // The library is in the build's application folder.
        ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BIN_DIR));
        return ORVIK::GENERAL::AlgorithmLibrary::create();
    }();
    TV_FUZZ_CHECK(object != nullptr);
    return *object;
}
