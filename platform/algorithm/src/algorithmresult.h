#pragma once

// Result codes of OrvikAlogrithmLiteProcess and OrvikLiteExport. Callers of
// the library only test for kSuccess; the others tell failures apart in tests
// and logs. README.md lists them.

namespace ORVIK {
namespace ALGORITHM {

enum Result : int {
    kSuccess = 1,
    kFailed = 0,              // internal error (unexpected exception)
    kBadArguments = -1,       // record missing, or a field the operation reads is unusable
    kUnknownId = -2,          // no operation with that id
    kOutOfMemory = -3,        // an allocation failed; nothing was kept
    kUnreadableInput = -4,    // an input file is missing or does not decode
    kUnsupportedFormat = -5,  // the input decodes to a layout the operation cannot give
};

// OrvikLiteExport answers 0 on success (the record's 1 is not used there).
constexpr int kExportSuccess = 0;

} // namespace ALGORITHM
} // namespace ORVIK
