#pragma once

// The algorithm-library records the processing plug-ins send, one builder per
// request. Frame records declare the buffer's real channels and bits and the
// byte length of every buffer, so the library refuses what does not fit.

#include "orvikalgorithm.h"

#include <QStringList>

#include <cstdint>

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

// Channels and bits of a frame the library can read: GRAY8 1/8, GRAY16 1/16,
// RGB24 3/8. False for other types (callers convert RGBA32 and RGB48 to RGB24
// and skip JPEG).
bool libraryLayout(const GENERAL::KxData &frame, int *channels, int *bits);

// 631: [frame, kept] of one size and type, flag 1, {1, 0}.
OrvikSignal similarityRequest(GENERAL::KxData &frame, GENERAL::KxData &kept);
// 10 live: [result, candidate], output the result, {shift, second, 0}.
OrvikSignal liveFusionRequest(GENERAL::KxData &result, GENERAL::KxData &candidate, bool shift,
                              int second);
// 642 live: [candidate], output the result, {10, first step, 0, 0}.
OrvikSignal liveFluorescenceRequest(GENERAL::KxData &result, GENERAL::KxData &candidate,
                                    bool firstStep);
// 8 on a frame in place: {11, amount}.
OrvikSignal sharpenFrameRequest(GENERAL::KxData &frame, int amount);
// 8 on a w x h RGB buffer in place: {11, amount}.
OrvikSignal sharpenBufferRequest(unsigned char *rgb, int width, int height, int amount);
// 10 files: paths (local 8-bit), output w x h x 3, {shift, method x 4, 1}.
OrvikSignal filesFusionRequest(const QStringList &paths, unsigned char *out, int width, int height,
                               bool shift, int method);
// 642 files: paths, output w x h x 3, {10, 1, 0, 1}.
OrvikSignal filesFluorescenceRequest(const QStringList &paths, unsigned char *out, int width,
                                     int height);

} // namespace PLUGIN
} // namespace ORVIK
