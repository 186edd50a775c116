#pragma once

// The simulated microscope every simulated camera looks through: one state
// per process (this shared library), so the camera stand-ins and the stage
// plug-ins see one stage. A deterministic specimen (a seeded, endless slide
// of fibres, cells, nuclei and fine texture, with detail at every scale) is
// seen at the stage's X and Y through the objective, blurred by the distance
// of Z from the focus, lit by exposure x gain, with seeded shot and read noise.
//
// Units: micrometres. A frame's pixel column c, row r (top-down) shows the
// specimen point (x + (c - w/2) p, y + (r - h/2) p), p = pixel size /
// magnification: moving the stage by d moves the picture by d / p pixels
// towards lower columns and rows.

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(TV_SIMSCOPE_BUILD)
#define SIMSCOPE_EXPORT __attribute__((visibility("default")))
#else
#define SIMSCOPE_EXPORT
#endif

namespace SimScope {

struct Optics
{
    double x = 0;             // stage X
    double y = 0;             // stage Y
    double z = 0;             // focus drive Z
    double focusZ = 0;        // the Z at which the specimen is sharp
    double magnification = 10;
};

// The stage's and turret's positions as the simulated devices last set them
// (or as their sources report them now, see below).
SIMSCOPE_EXPORT Optics optics();
SIMSCOPE_EXPORT void setStageXY(double x, double y);
SIMSCOPE_EXPORT void setStageZ(double z);
SIMSCOPE_EXPORT void setFocusZ(double z);
// Ignored unless finite and within 0.5 .. 1000.
SIMSCOPE_EXPORT void setMagnification(double m);
// Magnification of turret position n (1-based): 4, 10, 20, 40, 100, then 10.
SIMSCOPE_EXPORT double objectiveMagnification(int position);
// Back to the defaults (stage at 0, focus 0, 10x, no sources, cache empty).
SIMSCOPE_EXPORT void reset();

// Live positions: a moving stage reports where it is when a frame is made.
// The source is called without the model's lock held; `remove*Source(ctx)`
// returns only when no call of that source runs any more.
using XYSource = bool (*)(void *ctx, double *x, double *y);
using ZSource = bool (*)(void *ctx, double *z);
SIMSCOPE_EXPORT void setXYSource(void *ctx, XYSource fn);
SIMSCOPE_EXPORT void removeXYSource(void *ctx);
SIMSCOPE_EXPORT void setZSource(void *ctx, ZSource fn);
SIMSCOPE_EXPORT void removeZSource(void *ctx);

// Numerical aperture and depth of field (micrometres) of a magnification.
SIMSCOPE_EXPORT double numericalAperture(double magnification);
SIMSCOPE_EXPORT double depthOfField(double magnification);

// The sensor's layout: one sample per pixel (monochrome or a Bayer mosaic
// named by its top-left 2 x 2 block) or three (R, G, B).
enum class Layout { Mono, RGGB, GRBG, GBRG, BGGR, RGB, BGR };

struct Frame
{
    int width = 0;
    int height = 0;
    int bits = 8;              // significant bits, 1..16; more than 8: 16-bit samples
    double pixelSizeUm = 3.0;  // sensor pixel pitch
    Layout layout = Layout::Mono;
    // Exposure x gain relative to the camera's reference: at 1 the
    // specimen's clear background reaches about half of full scale; the
    // level grows linearly with it up to saturation.
    double exposure = 1;
    double blackLevel = 0;     // added to every sample, in output units
    double readNoise = 0.5;    // standard deviation, in 8-bit units
    double shotNoise = 0.01;   // variance per 8-bit unit of signal
    uint64_t seed = 1;         // noise seed (the specimen is the same for all)
    uint64_t frameNumber = 0;  // noise changes per frame
};

// Bytes per row of a dense frame (width x samples per pixel x sample bytes).
SIMSCOPE_EXPORT size_t rowBytes(const Frame &f);

// Renders the frame at the current optics into dst (rows of `stride` bytes,
// top-down; 16-bit samples in host order). Frames of a size the cache
// cannot serve (width or height above 16384) are rendered black.
SIMSCOPE_EXPORT void render(const Frame &f, void *dst, size_t stride);
// The same at the given optics (live sources are not asked).
SIMSCOPE_EXPORT void renderAt(const Optics &o, const Frame &f, void *dst, size_t stride);

// The scene the simulated cameras show by default: true (the specimen)
// unless TV_SIM_SCENE is "pattern" (their own test patterns), read once.
// `setSpecimenScene` overrides it for the process.
SIMSCOPE_EXPORT bool specimenScene();
SIMSCOPE_EXPORT void setSpecimenScene(bool on);

// Tiles made since the start (the cache's work, for tests and benchmarks).
SIMSCOPE_EXPORT uint64_t tilesMade();

} // namespace SimScope
