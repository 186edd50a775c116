#pragma once

#include <QString>

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace GLOBAL {

// The headless "-tempname" mode: opens the camera used last, waits for one
// live frame and writes it to the output path as int32 width, int32 height
// (little-endian) and RGB display pixels, 3 bytes each, bottom row first.
//
// The whole run's wait for frames is bounded: kDefaultTimeoutMs, or the
// environment variable TV_SNAPSHOT_TIMEOUT_MS (milliseconds, 1 or more).
class SnapshotMode
{
public:
    static const int kDefaultTimeoutMs = 10000;

    // The whole mode, run from main once the application object exists.
    // Answers the process exit code: 0 when a frame was written, else 1
    // after a warning line (stderr) that says why.
    static int run(const QString &outputPath);

    // Loads the camera plug-ins of the application folder's "Plugins" that
    // see at least one device, in file-name order ignoring case; a later
    // plug-in with the same family name replaces an earlier one.
    static bool LoadPlugins();
    // Opens the last camera name with each loaded plug-in in family-name
    // order; each one that opens it writes the file in turn, so the last one
    // decides. A push-mode camera is waited for, a pull-mode one (data mode
    // 0) is asked with Trigger every 50 ms. A camera is closed and its
    // plug-in object deleted after its first frame or when the bound ends;
    // families not yet asked then are skipped. Answers whether a frame was
    // written.
    static bool RunSnapshot();
    // The live-frame callback (camera thread): writes the opened camera's
    // first frame and wakes the waiting main thread; later frames and null
    // frames are ignored. The frame stays the plug-in's.
    static bool SnapshotFrameCallback(void *context, ORVIK::GENERAL::KxData *frame);

    static void setOutputPath(const QString &path);
    static int timeoutMs();
};

} // namespace GLOBAL
} // namespace ORVIK
