#pragma once

// Call record and entry of the image-algorithm library OrvikAlgorithmDllLite
// (libOrvikAlgorithmDllLite.so beside the program). README.md beside this
// file lists every operation id and its contract.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(ORVIK_ALGORITHM_BUILD)
#define ORVIK_ALGORITHM_EXPORT __attribute__((visibility("default")))
#else
#define ORVIK_ALGORITHM_EXPORT
#endif

enum OrvikSignalID : int32_t {
    ORVIK_ALG_TONE_CURVE = 6,
    ORVIK_ALG_SHARPEN = 8,
    ORVIK_ALG_DEPTH_FUSION = 10,
    ORVIK_ALG_MIRROR_FLIP = 12,
    ORVIK_ALG_READ_IMAGE = 18,
    ORVIK_ALG_RGB48_TO_RGB24 = 21,
    ORVIK_ALG_STITCH_OFFSET = 600,
    ORVIK_ALG_EDGE_LINE = 601,
    ORVIK_ALG_SIMILARITY = 631,
    ORVIK_ALG_SHARPNESS = 632,
    ORVIK_ALG_STITCH_FILES = 633,
    ORVIK_ALG_BLEND_TILE = 635,
    ORVIK_ALG_AUTO_LEVEL = 637,
    ORVIK_ALG_FLUO_FUSION = 642,
    ORVIK_ALG_END_FUSION = 643,
    ORVIK_ALG_STABILISE_REFERENCE = 910,
    ORVIK_ALG_STABILISE = 911,
};

// A point: integer pixel coordinates, 8 reserved bytes kept zero.
struct OrvikPoint {
    int32_t x = 0;
    int32_t y = 0;
    uint8_t reserved[8] = {};
};
static_assert(sizeof(OrvikPoint) == 16, "OrvikPoint layout");

// A 32-byte result record (operation 600: values[0] = x, values[1] = y).
struct OrvikRecord {
    double values[4] = {};
};
static_assert(sizeof(OrvikRecord) == 32, "OrvikRecord layout");

struct OrvikLargeRecord {
    uint8_t bytes[160] = {};
};
static_assert(sizeof(OrvikLargeRecord) == 160, "OrvikLargeRecord layout");

// One call. Buffers are 8-bit interleaved unless an operation says otherwise;
// "in place" means outputs[0] == inputs[0]. Outputs the library allocates stay
// the library's: the caller copies them, then calls completion(id), which
// frees them.
struct OrvikSignal {
    std::vector<unsigned char *> inputs;
    std::vector<unsigned char *> outputs;
    int32_t reserved0 = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t inChannels = 0;
    int32_t inCount = 0;
    int32_t outChannels = 0;
    int32_t outCount = 0;
    int32_t bitsPerSample = 8;
    uint8_t flag = 0;
    std::string text;
    std::vector<int> intParams;
    std::vector<double> doubleParams;
    std::vector<int> intResults;
    std::vector<double> doubleResults;
    std::vector<std::vector<int>> intLists;
    std::vector<std::vector<double>> doubleLists;
    std::vector<OrvikPoint> inputPoints;
    std::vector<OrvikRecord> records;
    std::vector<OrvikPoint> outputPoints;
    std::vector<OrvikRecord> outputRecords;
    std::vector<OrvikPoint> reservedPoints;
    std::vector<OrvikRecord> reservedRecords;
    std::vector<std::vector<OrvikPoint>> pointLists;
    std::vector<std::vector<OrvikRecord>> recordLists;
    std::vector<std::string> filePaths; // local 8-bit encoding
    std::vector<OrvikLargeRecord> largeRecords;
    std::function<void(int id)> completion;
    // Optional byte lengths of inputs[i] / outputs[i]; where given, the
    // operations that read them (8, 10, 631, 642) refuse a buffer shorter
    // than the record's sizes need.
    std::vector<uint64_t> inputBytes;
    std::vector<uint64_t> outputBytes;
};

// The algorithm object. Results: 1 success; 0 or negative a failure
// (README.md lists the codes). One object may keep per-run state (fusion,
// stabiliser reference); calls on one object are serialised by its owner.
class ORVIK_ALGORITHM_EXPORT COrvikAlgorithmDllLite
{
public:
    // Inline, so callers get the vtable and type information without linking
    // the library (the sanitizer's dynamic type checks need them).
    virtual ~COrvikAlgorithmDllLite() = default;
    virtual int OrvikAlogrithmLiteProcess(OrvikSignal *signal, OrvikSignalID id) = 0;
};

extern "C" {
// Stores a new algorithm object in *algorithm (owned by the caller, deleted
// through its virtual destructor) and answers 0; non-zero on failure.
ORVIK_ALGORITHM_EXPORT int OrvikLiteExport(void **algorithm);
}
