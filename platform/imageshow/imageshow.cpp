// The display library's stand-in: no window here; every call is recorded,
// and with TV_IMAGESHOW_DIR set each shown frame is written there as
// "frame-<n>.pgm" (Mono8) or "frame-<n>.ppm" (RGB8).

#include "orvikmfcimageshow.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Largest accepted width or height; a larger frame is still recorded, with result 1.
constexpr int kMaxSide = 65535;

struct Record
{
    std::mutex mutex;
    std::vector<OrvikImageShowCall> calls;
};

Record &record()
{
    // Allocated once and not freed, so calls made during process exit still find it alive.
    static Record *r = new Record;
    return *r;
}

void writeNetpbm(const char *folder, std::size_t n, const void *data, int width, int height, int mode)
{
    const bool colour = mode == ORVIK_IMAGESHOW_RGB8;
    const std::string path = std::string(folder) + "/frame-" + std::to_string(n) + (colour ? ".ppm" : ".pgm");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "%s\n%d %d\n255\n", colour ? "P6" : "P5", width, height);
    // One item is one row, packed without padding: a 640 pixel row is 1920 bytes in colour and 640
    // in grey.
    std::fwrite(data, std::size_t(width) * (colour ? 3 : 1), std::size_t(height), f);
    std::fclose(f);
}

} // namespace

extern "C" {

ORVIK_IMAGESHOW_API int iOrvikMfcImageShow(uint64_t window, void *data, int width, int height, int mode)
{
    const bool valid = data && width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
                       (mode == ORVIK_IMAGESHOW_MONO8 || mode == ORVIK_IMAGESHOW_RGB8);
    const int result = valid ? 0 : 1;
    std::size_t n;
    {
        Record &r = record();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.calls.push_back({window, data, width, height, mode, result});
        // Taken under the lock, so concurrent calls get different numbers. Rejected calls count
        // too: if the second of three is invalid, the files are frame-1 and frame-3.
        n = r.calls.size();
    }
    const char *folder = std::getenv("TV_IMAGESHOW_DIR");
    // Written after the lock is released, so a slow disk does not block other callers; a file that
    // cannot be opened leaves the result at 0.
    if (valid && folder && *folder)
        writeNetpbm(folder, n, data, width, height, mode);
    return result;
}

ORVIK_IMAGESHOW_API int iOrvikMfcImageShowCallCount(void)
{
    Record &r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    return int(r.calls.size());
}

ORVIK_IMAGESHOW_API int iOrvikMfcImageShowCall(int i, OrvikImageShowCall *out)
{
    Record &r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Indexes start at 0. A bad index or null out gives 0 and writes nothing.
    if (!out || i < 0 || std::size_t(i) >= r.calls.size())
        return 0;
    *out = r.calls[std::size_t(i)];
    return 1;
}

ORVIK_IMAGESHOW_API void iOrvikMfcImageShowClear(void)
{
    Record &r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Numbering starts again at 1, so later frames overwrite earlier files of the same name.
    r.calls.clear();
}

} // extern "C"
