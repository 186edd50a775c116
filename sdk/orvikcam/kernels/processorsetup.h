#pragma once

// The creation record of a frame processor: zeroed, then filled by the
// pipeline base. The forwarders get `base` back as their context.

#include <cstdint>

class Implcfg;

namespace orvikcam {

struct ModelRecord;
struct PipelineSettings;

struct ProcessorSetup {
    void (*event)(void *context, std::uint32_t code);
    void (*exposure)(void *context, std::uint16_t gain);
    void (*tempTintDone)(void *context, int temperature, int tint);
    void (*wbGainsDone)(void *context, const int gains[3]);
    void (*blackBalanceDone)(void *context, const std::uint16_t levels[3]);
    void (*flatFieldHook)(void *context, int a, int b, int c);
    void (*darkFieldHook)(void *context, int a, int b, int c);
    void (*deviceColorMatrix)(void *context, const double matrix[9]);
    void (*deviceWhiteBalance)(void *context, const int gains[3]);
    void (*deviceBlackBalance)(void *context, const std::uint16_t levels[3]);
    void (*deviceGamma)(void *context, const void *table, std::uint8_t bits);
    void *base;

    std::uint8_t pixelFormat;
    std::uint32_t rgbMode; // 0 RGB24, 1 RGB48, 2 RGB32, 3 grey 8, 4 grey 16, 5 RGB64
    std::uint8_t threaded;
    std::uint8_t upsideDown;
    std::uint8_t resolution;

    std::int32_t videoWidth;
    std::int32_t videoHeight;
    std::int32_t readoutWidth;
    std::int32_t readoutHeight;

    std::uint8_t hasExposureTable;
    std::uint8_t modelFlag40;
    std::uint8_t ispBlackBalance;
    std::uint8_t ispGamma;
    std::uint8_t one;
    std::uint8_t canSetExpoBoth;
    std::uint8_t antiShutterEffect;
    std::uint8_t bgr;
    std::uint8_t bayerCode;

    std::int32_t initWbGain[3]; // 256 = 1.0
    double colorMatrix[9];      // rows red, green, blue

    const std::uint32_t *exposureLimits; // minimum, maximum, default; microseconds
    const PipelineSettings *carryOver;   // null for a fresh processor
    const bool *formatAvailable;         // 12 entries

    // Copied by the new processor (256 and 65536 entries); null: none.
    const std::uint8_t *linearTable8;
    const std::uint16_t *linearTable16;

    const ModelRecord *model;
    Implcfg *store;
};

} // namespace orvikcam
