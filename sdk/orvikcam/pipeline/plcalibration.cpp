/*
 * Captures, applies, saves and loads two per-pixel corrections, flat field (a gain) and dark field
 * (a subtraction), and repairs defective pixels after the dark step. FlatDarkSteps and
 * FlatDarkStepsRgb run on each frame; they feed a running capture first and then apply the
 * correction if it is enabled and ready. A capture is armed by once(), adds frames into sums, and
 * on the last one turns them into tables. FlatSide and DarkSide map the shared capture, status and
 * file templates onto the fields of one correction. Each side has its own mutex for its flags,
 * sums and tables, and hooks are called after it is released.
 */
#include "plcalibration.h"

#include "frameutils.h"
#include "kernels.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "processstart.h"
#include "wintext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvikcam {

namespace {

// The first 16 bytes of a calibration file. The two kinds use different values, so import refuses
// a dark file offered as a flat one and the reverse.
constexpr std::uint8_t kFlatMagic[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                         0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
constexpr std::uint8_t kDarkMagic[16] = {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E,
                                         0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F};
// 16 magic bytes, width and height as 4 bytes each, and 1 byte of bit depth.
constexpr std::size_t kHeaderBytes = 25;

template <typename Sample>
bool monoModel(const PlProc<Sample> *p)
{
    return (p->modelFlags & MF_MONO) != 0;
}

// Negative sizes count as 0; cast directly to size_t they would turn into huge values and let any
// frame pass the size checks.
template <typename Sample>
std::size_t procPixels(const PlProc<Sample> *p)
{
    return std::size_t(std::max(p->procWidth, 0)) * std::size_t(std::max(p->procHeight, 0));
}

// Pixels of one colour plane: the model's largest frame, as the gain and
// average kernels lay their planes out.
template <typename Sample>
std::size_t planePixels(const PlProc<Sample> *p)
{
    const std::size_t full = p->modelMaxWidth > 0 && p->modelMaxHeight > 0
                                 ? std::size_t(p->modelMaxWidth) * std::size_t(p->modelMaxHeight)
                                 : 0;
    return std::max(full, procPixels(p));
}

// Sum array of `bytes`, allocated and zeroed on first use.
bool ensureSums(AlignedBuffer &sums, std::size_t bytes)
{
    // A buffer that is large enough keeps its contents, since a capture adds to it over many
    // frames. Clearing it for a new capture is the job of once().
    if (sums.size() >= bytes)
        return true;
    if (!sums.allocate(bytes))
        return false;
    // Growing replaces the buffer, so the new one has to start from zero before samples are added.
    std::memset(sums.data(), 0, bytes);
    return true;
}

template <typename Sample>
void notify(void (*hook)(void *, int, int, int), PlProc<Sample> *p, std::uint32_t count, std::uint32_t frames)
{
    if (hook)
        hook(p->hooks.context, int(count), int(frames), 0);
}

// Rebuilds the defect list from nothing, choosing the kernel by sample size and colour order.
// Callers hold the dark field mutex, which also covers the repair that walks the list.
template <typename Sample>
void findDefects(PlProc<Sample> *p, int w, int h)
{
    p->defects.clear();
    if constexpr (sizeof(Sample) == 1) {
        if (p->bgr)
            DetectDefectPixels8Bgr(p, w, h);
        else
            DetectDefectPixels8Rgb(p, w, h);
    } else {
        if (p->bgr)
            DetectDefectPixels16Bgr(p, w, h);
        else
            DetectDefectPixels16Rgb(p, w, h);
    }
}

// The two corrections side by side, so the status, capture and file code is written once.
struct FlatSide {
    template <typename Sample> static std::mutex &mutex(PlProc<Sample> *p) { return p->flatFieldMutex; }
    template <typename Sample> static bool &enabled(PlProc<Sample> *p) { return p->flatFieldEnabled; }
    template <typename Sample> static bool &capturing(PlProc<Sample> *p) { return p->flatFieldCapturing; }
    template <typename Sample> static bool &ready(PlProc<Sample> *p) { return p->flatFieldReady; }
    template <typename Sample> static std::uint32_t &frames(PlProc<Sample> *p) { return p->flatFrames; }
    template <typename Sample> static std::uint32_t &count(PlProc<Sample> *p) { return p->flatCount; }
    template <typename Sample> static AlignedBuffer &sums(PlProc<Sample> *p) { return p->flatSums; }
    template <typename Sample> static auto hook(PlProc<Sample> *p) { return p->hooks.flatFieldHook; }
    static constexpr const char *statusName = "PL_SetFfcStatus";
    static constexpr const char *importName = "PL_FfcImport";
    static constexpr const char *exportName = "PL_FfcExport";
    static constexpr const char *againLine = "%s: false";
    static constexpr const std::uint8_t *magic = kFlatMagic;
    // Bytes of one item of the file's data.
    template <typename Sample> static std::size_t itemBytes() { return 4; }
};

// The same set of accessors for the dark field, so both types must offer the same names. Its frame
// counters are the calibrationFrames and calibrationCount fields, and its file items are as wide
// as one sample instead of 4 bytes.
struct DarkSide {
    template <typename Sample> static std::mutex &mutex(PlProc<Sample> *p) { return p->darkFieldMutex; }
    template <typename Sample> static bool &enabled(PlProc<Sample> *p) { return p->darkFieldEnabled; }
    template <typename Sample> static bool &capturing(PlProc<Sample> *p) { return p->darkFieldCapturing; }
    template <typename Sample> static bool &ready(PlProc<Sample> *p) { return p->darkFieldReady; }
    template <typename Sample> static std::uint32_t &frames(PlProc<Sample> *p) { return p->calibrationFrames; }
    template <typename Sample> static std::uint32_t &count(PlProc<Sample> *p) { return p->calibrationCount; }
    template <typename Sample> static AlignedBuffer &sums(PlProc<Sample> *p) { return p->darkSums; }
    template <typename Sample> static auto hook(PlProc<Sample> *p) { return p->hooks.darkFieldHook; }
    static constexpr const char *statusName = "PL_SetDfcStatus";
    static constexpr const char *importName = "PL_DfcImport";
    static constexpr const char *exportName = "PL_DfcExport";
    static constexpr const char *againLine = "%s: sfalse";
    static constexpr const std::uint8_t *magic = kDarkMagic;
    template <typename Sample> static std::size_t itemBytes() { return sizeof(Sample); }
};

// Adds one frame into the correction's sums (sumsPerPixel a pixel) under its
// mutex; the N-th frame completes the capture. The hook follows, unlocked.
template <typename Side, typename Sample, typename Add, typename Complete>
void captureOne(PlProc<Sample> *p, std::size_t sumsPerPixel, Add add, Complete complete)
{
    std::uint32_t count, frames;
    {
        // FlatDarkSteps tests the capturing flag without the lock, so it is tested again here,
        // where another thread can no longer end the capture in between.
        std::lock_guard<std::mutex> lock(Side::mutex(p));
        AlignedBuffer &sums = Side::sums(p);
        if (!Side::capturing(p) || !ensureSums(sums, procPixels(p) * sumsPerPixel * sizeof(std::uint32_t)))
            return;
        add(sums.template as<std::uint32_t>());
        // A frame count of 0 is raised to 1, which also keeps the averaging from dividing by zero.
        Side::frames(p) = frames = std::max<std::uint32_t>(Side::frames(p), 1);
        count = ++Side::count(p);
        // With 4 frames requested, calls 1 to 3 only add and count, and the 4th builds the tables
        // and ends the capture. `complete` runs with the mutex held, so it must not lock it again.
        // It also has to see to the ready flag, which is not touched here.
        if (count >= frames) {
            complete(sums.template as<std::uint32_t>(), frames);
            Side::capturing(p) = false;
        }
    }
    // The mutex is not recursive: a hook that asks for the status from inside the lock would block
    // on itself. The local copies of count and frames keep the report consistent after unlocking.
    notify(Side::hook(p), p, count, frames);
}

// Raw frames of at most the processing size, or colour images of 3 or 4 samples.
template <typename Sample>
bool capturable(const PlProc<Sample> *p, const void *frame, int w, int h, bool colour)
{
    return p && frame && w > 0 && h > 0 && std::size_t(w) * std::size_t(h) <= procPixels(p)
           && (!colour || p->samplesPerPixel >= 3);
}

// The 32-bit sums cannot overflow with the frame counts setStatus accepts: 255 frames of 65535 add
// up to 16711425.
template <typename Sample>
void addRaw(const Sample *raw, std::size_t n, std::uint32_t *sums)
{
    for (std::size_t i = 0; i < n; ++i)
        sums[i] += raw[i];
}

template <typename Sample>
void captureDark(PlProc<Sample> *p, const Sample *raw, int w, int h)
{
    if (!capturable(p, raw, w, h, false))
        return;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    captureOne<DarkSide>(
        p, 1, [&](std::uint32_t *sums) { addRaw(raw, n, sums); },
        [&](const std::uint32_t *sums, std::uint32_t frames) {
            // Room for the whole processing size, even if this frame is smaller. When the
            // allocation fails the ready flag stays as it was, although the capture still ends.
            const std::size_t bytes = procPixels(p) * sizeof(Sample);
            if (p->darkFrame.size() < bytes && !p->darkFrame.allocate(bytes))
                return;
            Sample *dark = p->darkFrame.template as<Sample>();
            // The average is rounded down, so a sum of 10 over 4 frames gives 2, and it is limited
            // to the largest index of the sample tables.
            for (std::size_t i = 0; i < n; ++i)
                dark[i] = Sample(std::min<std::uint32_t>(sums[i] / frames, PlProc<Sample>::kTableSize - 1));
            p->darkFieldReady = true;
            // Defects are searched in the new dark frame, so this has to follow the averaging
            // loop.
            findDefects(p, w, h);
        });
}

// Adds the first three samples of each pixel into three interleaved sums.
void addRgbSums(const PlProc8 *p, const std::uint8_t *image, int w, int h, std::uint32_t *sums)
{
    const int P = p->samplesPerPixel;
    const std::size_t stride = rowStride<std::uint8_t>(std::size_t(w), std::size_t(P));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = image + std::size_t(y) * stride;
        std::uint32_t *s = sums + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x, row += P, s += 3) {
            s[0] += row[0];
            s[1] += row[1];
            s[2] += row[2];
        }
    }
}

// Replaces each listed pixel by the mean of its four neighbours, in place. It uses p->height for
// the lower border, so the caller sets that to the current frame's height first.
template <typename Sample>
void repairRaw(int w, Sample *raw, PlProc<Sample> *p)
{
    if (!p || !raw || w <= 0 || p->defects.empty())
        return;
    if (!loadSwitches().defectCorrection || !(p->settings.flags & kProcDefectCorrection))
        return;
    const int h = p->height;
    // In a Bayer mosaic the nearest pixels of the same colour are two steps away; on a mono sensor
    // the direct neighbours serve.
    const int d = monoModel(p) ? 1 : 2;
    const std::size_t W = std::size_t(w);
    for (const auto &px : p->defects) {
        const int x = px.x, y = px.y;
        // Defects closer to the border than d lack one of the four neighbours and are left
        // unrepaired.
        if (x < d || y < d || x + d >= w || y + d >= h)
            continue;
        Sample *c = raw + std::size_t(y) * W + std::size_t(x);
        // The sum is taken in 32 bits, so four 16-bit samples fit. Neighbours of 10, 12, 14 and 16
        // add up to 52 and give 13.
        const std::uint32_t sum = std::uint32_t(c[-std::ptrdiff_t(d * W)]) + c[d * W] + c[-d] + c[d];
        *c = Sample(sum >> 2);
    }
}

// 0 means no tables, 1 tables in use, 2 tables present but switched off.
template <typename Sample>
std::uint8_t statusMode(bool ready, bool enabled)
{
    return ready ? (enabled ? 1 : 2) : 0;
}

// Arms a capture: the count and the old sums are cleared, and a frame count set earlier through
// setStatus is kept, with 1 as the default. Tables that are ready stay in use until the new
// capture replaces them.
template <typename Side, typename Sample>
HRESULT once(PlProc<Sample> *p)
{
    if (!p)
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> lock(Side::mutex(p));
    if (Side::frames(p) == 0)
        Side::frames(p) = 1;
    Side::count(p) = 0;
    AlignedBuffer &sums = Side::sums(p);
    if (!sums.isEmpty())
        std::memset(sums.data(), 0, sums.size());
    Side::capturing(p) = true;
    return S_OK;
}

// One word carries four commands: 0xFFFFFFFF discards the correction, 1 and 0 switch it on and
// off, and 0xFF0000nn sets the number of frames to average, so 0xFF000010 asks for 16. A count of
// 0 is refused.
template <typename Side, typename Sample>
HRESULT setStatus(PlProc<Sample> *p, std::uint32_t v)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%08x", Side::statusName, v);
    if (!p)
        return E_UNEXPECTED;
    bool cleared = false;
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::mutex> lock(Side::mutex(p));
        if (v == 0xFFFFFFFFu) {
            // Discarding drops the flags only; the table memory stays allocated. With nothing to
            // discard the answer is S_FALSE and the hook stays silent.
            if (Side::ready(p)) {
                Side::enabled(p) = Side::ready(p) = false;
                Side::frames(p) = 0;
                cleared = true;
            } else {
                hr = S_FALSE;
            }
        } else if (v == 1) {
            // Switching on needs finished tables, so a capture or an import has to come first.
            if (Side::ready(p))
                Side::enabled(p) = true;
            else
                hr = E_UNEXPECTED;
        } else if (v == 0) {
            Side::enabled(p) = false;
        } else if ((v & 0xFFFFFF00u) == 0xFF000000u && (v & 0xFF) != 0) {
            Side::frames(p) = v & 0xFF;
        } else {
            hr = E_INVALIDARG;
        }
    }
    // Reported after the block above has released the mutex; a count and frame number of 0 tell it
    // apart from capture progress.
    if (cleared)
        notify(Side::hook(p), p, 0, 0);
    return hr;
}

template <typename Side, typename Sample>
std::uint32_t getStatus(PlProc<Sample> *p)
{
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(Side::mutex(p));
    std::uint32_t word = statusMode<Sample>(Side::ready(p), Side::enabled(p));
    // While capturing, bits 16 to 23 hold the frames wanted and bits 8 to 15 the frames done.
    // Three of 10 frames with no tables yet reads as 0x000A0300.
    if (Side::capturing(p))
        word |= (Side::frames(p) & 0xFF) << 16 | (Side::count(p) & 0xFF) << 8;
    return word;
}

// ---- files ----

struct FileCloser {
    void operator()(std::FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string utf8Path(const char16_t *path)
{
    return path ? Win::toUtf8(std::u16string(path)) : std::string();
}

// Lowest byte first whatever the host's byte order, so files can move between machines: 640 is
// written as 80 02 00 00 in hex. getI32 is the inverse.
void putI32(std::uint8_t *at, std::int32_t v)
{
    const auto u = std::uint32_t(v);
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(u >> (8 * i));
}

std::int32_t getI32(const std::uint8_t *at)
{
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(at[i]) << (8 * i);
    return std::int32_t(u);
}

// The source blocks of one correction: one for raw formats, three
// (red, green, blue) for colour input. Empty when not all exist.
template <typename Side, typename Sample>
std::vector<const std::uint8_t *> blocksOf(PlProc<Sample> *p, bool colour, std::size_t items)
{
    std::vector<const std::uint8_t *> blocks;
    const std::size_t itemBytes = Side::template itemBytes<Sample>();
    if constexpr (std::is_same_v<Side, FlatSide>) {
        const AlignedBuffer &g = p->flatGains;
        // Colour gains keep their planes planePixels apart, however small the exported frame is.
        // Raw gains are one block, so its plane is just the items asked for.
        const std::size_t plane = colour ? planePixels(p) : items;
        if (g.size() < plane * itemBytes * (colour ? 3 : 1) || items > plane)
            return blocks;
        for (int c = 0; c < (colour ? 3 : 1); ++c)
            blocks.push_back(g.data() + std::size_t(c) * plane * itemBytes);
    } else if (colour) {
        // Dark colour planes are separate buffers, and one that is too small makes the whole
        // result empty, so a file never gets fewer than three planes.
        for (const AlignedBuffer &b : p->darkPlanes) {
            if (b.size() < items * itemBytes)
                return {};
            blocks.push_back(b.data());
        }
    } else {
        if (p->darkFrame.size() < items * itemBytes)
            return blocks;
        blocks.push_back(p->darkFrame.data());
    }
    return blocks;
}

// Writes the file beside its final name and renames it into place.
bool writeAtomically(const std::string &path, const std::uint8_t header[kHeaderBytes],
                     const std::vector<const std::uint8_t *> &blocks, std::size_t blockBytes, bool *opened)
{
    *opened = false;
    // The temporary file lies in the same directory, because rename can only replace a file within
    // one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    *opened = true;
    ::fchmod(fd, 0644);
    // From here the stream owns the descriptor; if fdopen fails it is still ours and has to be
    // closed by hand.
    File f(fdopen(fd, "wb"));
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    std::size_t written = std::fwrite(header, 1, kHeaderBytes, f.get());
    for (const std::uint8_t *b : blocks)
        written += std::fwrite(b, 1, blockBytes, f.get());
    // The data is flushed and synced before the rename, so that the final name does not come to
    // stand for a half-written file after a crash. A raw flat field of 1920 x 1080 must count 25 +
    // 2073600 * 4 = 8294425 bytes.
    bool ok = written == kHeaderBytes + blocks.size() * blockBytes && std::fflush(f.get()) == 0
              && ::fsync(fileno(f.get())) == 0;
    // release() hands the stream over so that it is closed once only, and fclose can still report
    // a late write error.
    ok = std::fclose(f.release()) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    // On failure the file that already had the final name is untouched, and only the temporary one
    // is removed.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

template <typename Side, typename Sample>
HRESULT exportFile(PlProc<Sample> *p, const char16_t *path, int width, int height)
{
    if (!p)
        return E_UNEXPECTED;
    if (p->pixelFormat >= 12)
        return E_UNEXPECTED;
    const bool colour = isColourInputFormat(p->pixelFormat);
    // Held until the file is written, since the blocks point into the tables. Frames that need
    // this correction's mutex wait for that long.
    std::lock_guard<std::mutex> lock(Side::mutex(p));
    if (!Side::ready(p))
        return E_UNEXPECTED;
    if (width <= 0 || height <= 0 || std::size_t(width) * std::size_t(height) > procPixels(p)) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: size %d x %d outside the tables", Side::exportName, width, height);
        return E_INVALIDARG;
    }
    const std::size_t items = std::size_t(width) * std::size_t(height);
    const auto blocks = blocksOf<Side>(p, colour, items);
    if (blocks.empty())
        return E_UNEXPECTED;
    std::uint8_t header[kHeaderBytes];
    std::memcpy(header, Side::magic, 16);
    putI32(header + 16, width);
    putI32(header + 20, height);
    header[24] = p->bitDepth;
    bool opened = false;
    const std::string file = utf8Path(path);
    if (file.empty())
        return E_INVALIDARG;
    // Blocks go out packed, items * itemBytes each, without the spacing the planes have in memory.
    if (writeAtomically(file, header, blocks, items * Side::template itemBytes<Sample>(), &opened))
        return S_OK;
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: write file failed", Side::exportName);
    // E_INVALIDARG means the path could not be created at all, E_FAIL that writing or renaming
    // failed later.
    return opened ? E_FAIL : E_INVALIDARG;
}

// Replaces `target` by a block of at least `bytes` bytes that starts with `data`.
bool installBlock(AlignedBuffer &target, std::size_t bytes, const std::uint8_t *data, std::size_t dataBytes)
{
    AlignedBuffer fresh;
    // Filled apart from the target and swapped in at the end, so a failed allocation leaves the
    // old table whole.
    if (!fresh.allocate(std::max(bytes, dataBytes)))
        return false;
    std::memcpy(fresh.data(), data, dataBytes);
    if (fresh.size() > dataBytes)
        std::memset(fresh.data() + dataBytes, 0, fresh.size() - dataBytes);
    target.swap(fresh);
    return true;
}

template <typename Side, typename Sample>
bool installTables(PlProc<Sample> *p, bool colour, const std::vector<std::uint8_t> &data, std::size_t items)
{
    const std::size_t itemBytes = Side::template itemBytes<Sample>();
    const std::size_t blockBytes = items * itemBytes;
    // Raw gains are one block with room for the whole processing size. For colour, the packed
    // planes of the file are spread out to planePixels apart, the layout FlatDarkStepsRgb indexes.
    if constexpr (std::is_same_v<Side, FlatSide>) {
        if (!colour)
            return installBlock(p->flatGains, procPixels(p) * itemBytes, data.data(), blockBytes);
        const std::size_t plane = planePixels(p);
        AlignedBuffer fresh;
        if (!fresh.allocate(plane * 3 * itemBytes))
            return false;
        std::memset(fresh.data(), 0, fresh.size());
        for (int c = 0; c < 3; ++c)
            std::memcpy(fresh.data() + std::size_t(c) * plane * itemBytes, data.data() + std::size_t(c) * blockBytes,
                        blockBytes);
        p->flatGains.swap(fresh);
        return true;
    } else {
        if (!colour)
            return installBlock(p->darkFrame, procPixels(p) * itemBytes, data.data(), blockBytes);
        AlignedBuffer fresh[3];
        for (int c = 0; c < 3; ++c) {
            if (!fresh[c].allocate(planePixels(p) * itemBytes))
                return false;
            std::memset(fresh[c].data(), 0, fresh[c].size());
            std::memcpy(fresh[c].data(), data.data() + std::size_t(c) * blockBytes, blockBytes);
        }
        // Swapped only when all three planes are filled; a failure on the third must not leave a
        // mixture of old and new planes.
        for (int c = 0; c < 3; ++c)
            p->darkPlanes[c].swap(fresh[c]);
        return true;
    }
}

// Checks the header against the caller's size, the processor's bit depth and this side's magic,
// reads the data, and only then locks and swaps the tables in. Import does not enable the
// correction; that takes setStatus with 1.
template <typename Side, typename Sample>
HRESULT importFile(PlProc<Sample> *p, const char16_t *path, int width, int height)
{
    const char *name = Side::importName;
    if (!p)
        return E_UNEXPECTED;
    const std::uint8_t f = p->pixelFormat;
    if (f >= 12)
        return E_UNEXPECTED;
    const bool colour = isColourInputFormat(f);
    // Colour tables are handled for 8-bit samples only.
    if (colour && sizeof(Sample) != 1)
        return E_UNEXPECTED;
    File file(path ? std::fopen(utf8Path(path).c_str(), "rb") : nullptr);
    if (!file) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: failed to open file", name);
        return E_INVALIDARG;
    }
    std::uint8_t header[kHeaderBytes];
    if (std::fread(header, 1, kHeaderBytes, file.get()) != kHeaderBytes) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad file format", name);
        return E_INVALIDARG;
    }
    const std::int32_t fw = getI32(header + 16), fh = getI32(header + 20);
    const std::uint8_t depth = header[24];
    // Beyond the caller's size: refused as well when the file's size does not
    // fit the processor's tables.
    const bool fits = fw > 0 && fh > 0 && std::size_t(fw) * std::size_t(fh) <= procPixels(p);
    // A wrong magic ends here too, in which case the logged sizes and depths may well agree.
    if (fw != width || fh != height || depth != p->bitDepth || std::memcmp(header, Side::magic, 16) != 0 || !fits) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: mismatch, width(%d, %d), height(%d, %d), bitdepth(%hhu, %hhu)", name,
                        fw, width, fh, height, depth, p->bitDepth);
        return E_INVALIDARG;
    }
    const std::size_t items = std::size_t(fw) * std::size_t(fh);
    const std::size_t bytes = items * Side::template itemBytes<Sample>() * (colour ? 3 : 1);
    std::vector<std::uint8_t> data;
    // The size comes from a file, so running out of memory is turned into an error code instead of
    // an exception leaving the function.
    try {
        data.resize(bytes);
    } catch (const std::bad_alloc &) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: read file failed", name);
        return E_INVALIDARG;
    }
    if (std::fread(data.data(), 1, bytes, file.get()) != bytes) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: read file failed", name);
        return E_INVALIDARG;
    }
    // The reading is done before the mutex is taken, so a slow disk does not hold up frames.
    file.reset();
    HRESULT hr;
    {
        std::lock_guard<std::mutex> lock(Side::mutex(p));
        if (!installTables<Side>(p, colour, data, items)) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: read file failed", name);
            return E_INVALIDARG;
        }
        // S_FALSE tells that tables were already in place and have been replaced; the hook then
        // gets no call, as the correction was ready before.
        if (Side::ready(p)) {
            ORVIKCAM_LOG_IF(kLogNormalMask, Side::againLine, name);
            hr = S_FALSE;
        } else {
            Side::ready(p) = true;
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: ok", name);
            hr = S_OK;
        }
        // The defect list belongs to the dark frame, so a new raw dark frame needs a new list,
        // built under the same lock.
        if constexpr (std::is_same_v<Side, DarkSide>)
            if (!colour)
                findDefects(p, fw, fh);
    }
    if (hr == S_OK)
        notify(Side::hook(p), p, 0, 0);
    return hr;
}

} // namespace

// Formats that are corrected as colour images, with three tables instead of one. Export and import
// both ask here, so a file is read with the same number of planes it was written with.
bool isColourInputFormat(std::uint8_t f)
{
    return (f >= 5 && f <= 8) || f == 11;
}

// One sum per raw sample. The last frame builds the gains, for a mosaic from the sums handed over;
// the mono builder gets only the processor and the size.
template <typename Sample>
void CaptureFlatField(PlProc<Sample> *p, const Sample *raw, int w, int h)
{
    if (!capturable(p, raw, w, h, false))
        return;
    captureOne<FlatSide>(
        p, 1, [&](std::uint32_t *sums) { addRaw(raw, std::size_t(w) * std::size_t(h), sums); },
        [&](const std::uint32_t *sums, std::uint32_t) {
            if (monoModel(p))
                BuildFlatFieldGains(p, w, h);
            else
                BuildFlatFieldGainBayer(p, w, h, sums);
        });
}

void CaptureDarkField8(PlProc8 *p, const std::uint8_t *raw, int w, int h) { captureDark(p, raw, w, h); }
void CaptureDarkField16(PlProc16 *p, const std::uint16_t *raw, int w, int h) { captureDark(p, raw, w, h); }

// Three sums per pixel in the image's own sample order, so the builder is chosen by p->bgr to
// match.
void CaptureFlatFieldRgb(PlProc8 *p, const std::uint8_t *image, int w, int h)
{
    if (!capturable(p, image, w, h, true))
        return;
    captureOne<FlatSide>(
        p, 3, [&](std::uint32_t *sums) { addRgbSums(p, image, w, h, sums); },
        [&](const std::uint32_t *sums, std::uint32_t) {
            if (p->bgr)
                BuildFlatFieldGainRgbB(p, w, h, sums);
            else
                BuildFlatFieldGainRgb(p, w, h, sums);
        });
}

// Averages three sums per pixel, with the kernel again chosen by the sample order.
void CaptureDarkFieldRgb(PlProc8 *p, const std::uint8_t *image, int w, int h)
{
    if (!capturable(p, image, w, h, true))
        return;
    captureOne<DarkSide>(
        p, 3, [&](std::uint32_t *sums) { addRgbSums(p, image, w, h, sums); },
        [&](const std::uint32_t *sums, std::uint32_t) {
            if (p->bgr)
                AverageCalibrationFramesRgbB(p, w, h, sums);
            else
                AverageCalibrationFramesRgb(p, w, h, sums);
        });
}

void InterpolateDefects8(int width, std::uint8_t *raw, PlProc8 *proc) { repairRaw(width, raw, proc); }
void InterpolateDefects16(int width, std::uint16_t *raw, PlProc16 *proc) { repairRaw(width, raw, proc); }

// Each pixel of a colour image has all its components, so the direct neighbours serve. Components
// are averaged one by one, and a fourth sample stays as it is.
void InterpolateDefectsRgb(int width, std::uint8_t *image, PlProc8 *p)
{
    if (!p || !image || width <= 0 || p->defects.empty() || p->samplesPerPixel < 3)
        return;
    if (!loadSwitches().defectCorrection || !(p->settings.flags & kProcDefectCorrection))
        return;
    const int P = p->samplesPerPixel, h = p->height;
    const std::size_t stride = rowStride<std::uint8_t>(std::size_t(width), std::size_t(P));
    for (const auto &px : p->defects) {
        const int x = px.x, y = px.y;
        if (x < 1 || y < 1 || x + 1 >= width || y + 1 >= h)
            continue;
        // k reaches the rows above and below through the padded stride, and the pixels left and
        // right through P samples.
        std::uint8_t *c = image + std::size_t(y) * stride + std::size_t(x) * std::size_t(P);
        for (int k = 0; k < 3; ++k)
            c[k] = std::uint8_t((unsigned(c[k - std::ptrdiff_t(stride)]) + c[k + stride] + c[k - P] + c[k + P]) >> 2);
    }
}

// Runs on each raw frame, flat field before dark field. Each capture comes before its own
// correction, so it does not add up samples that correction has already changed; a dark capture
// does see the gains if the flat field is on.
template <typename Sample>
void FlatDarkSteps(PlProc<Sample> *p, Sample *raw, int w, int h)
{
    if (!p || !raw || w <= 0 || h <= 0)
        return;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (n > procPixels(p))
        return;
    if (p->flatFieldCapturing)
        CaptureFlatField(p, raw, w, h);
    // The first test spares the mutex while the correction is off. The second is needed because
    // status calls or an import may change flags and tables before the lock is taken.
    if (p->flatFieldEnabled) {
        std::lock_guard<std::mutex> lock(p->flatFieldMutex);
        if (p->flatFieldEnabled && p->flatFieldReady && p->flatGains.size() >= n * sizeof(std::uint32_t)) {
            if constexpr (sizeof(Sample) == 1)
                ApplyFlatField8Frame(w, h, raw, p->bitDepth, p->flatGains.template as<std::uint32_t>(), p->simdAllowed);
            else
                ApplyFlatField16Frame(w, h, raw, p->bitDepth, p->flatGains.template as<std::uint32_t>(),
                                      p->simdAllowed);
        }
    }
    if (p->darkFieldCapturing) {
        if constexpr (sizeof(Sample) == 1)
            CaptureDarkField8(p, raw, w, h);
        else
            CaptureDarkField16(p, raw, w, h);
    }
    if (p->darkFieldEnabled) {
        std::lock_guard<std::mutex> lock(p->darkFieldMutex);
        if (p->darkFieldEnabled && p->darkFieldReady && p->darkFrame.size() >= n * sizeof(Sample)) {
            // The repair finds the lower border through p->height, so it has to be set before the
            // call.
            p->height = h;
            if constexpr (sizeof(Sample) == 1) {
                // Subtraction comes first, so the repair averages neighbours that are already
                // corrected.
                SubtractDarkField8(w, h, raw, p->darkFrame.template as<std::uint8_t>(), p->simdAllowed);
                InterpolateDefects8(w, raw, p);
            } else {
                SubtractDarkField16(w, h, raw, p->darkFrame.template as<std::uint16_t>(), p->simdAllowed);
                InterpolateDefects16(w, raw, p);
            }
        }
    }
}

// The same order of steps for interleaved colour images with 3 or 4 samples a pixel. Tables are in
// red, green, blue order whatever the image's order is, hence the mapping through colourOf.
void FlatDarkStepsRgb(PlProc8 *p, std::uint8_t *image, int w, int h)
{
    if (!p || !image || w <= 0 || h <= 0 || p->samplesPerPixel < 3)
        return;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (n > procPixels(p))
        return;
    if (p->flatFieldCapturing)
        CaptureFlatFieldRgb(p, image, w, h);
    const int P = p->samplesPerPixel;
    const std::size_t stride = rowStride<std::uint8_t>(std::size_t(w), std::size_t(P));
    // Component k of a pixel is colour colourOf[k] (0 red, 1 green, 2 blue).
    const int colourOf[3] = {p->bgr ? 2 : 0, 1, p->bgr ? 0 : 2};
    if (p->flatFieldEnabled) {
        std::lock_guard<std::mutex> lock(p->flatFieldMutex);
        const std::size_t plane = planePixels(p);
        if (p->flatFieldEnabled && p->flatFieldReady && p->flatGains.size() >= plane * 3 * sizeof(std::uint32_t)) {
            const std::uint32_t *g = p->flatGains.as<std::uint32_t>();
            for (int y = 0; y < h; ++y) {
                std::uint8_t *row = image + std::size_t(y) * stride;
                // Tables are packed by frame width without the row padding, so they hold for the
                // width they were made with.
                const std::size_t base = std::size_t(y) * std::size_t(w);
                for (int x = 0; x < w; ++x, row += P)
                    for (int k = 0; k < 3; ++k) {
                        // Gains are fixed point with 12 fraction bits, 4096 being 1.0. A sample of
                        // 200 with a gain of 6144 (1.5) gives 300 and is limited to 255.
                        const std::uint32_t v = (std::uint32_t(row[k]) * g[std::size_t(colourOf[k]) * plane + base + x]) >> 12;
                        row[k] = std::uint8_t(std::min<std::uint32_t>(v, 255));
                    }
            }
        }
    }
    if (p->darkFieldCapturing)
        CaptureDarkFieldRgb(p, image, w, h);
    if (p->darkFieldEnabled) {
        std::lock_guard<std::mutex> lock(p->darkFieldMutex);
        // All three planes must cover the frame, since the loop below reads them without further
        // checks.
        bool planes = p->darkFieldEnabled && p->darkFieldReady;
        for (const AlignedBuffer &b : p->darkPlanes)
            planes = planes && b.size() >= n;
        if (planes) {
            for (int y = 0; y < h; ++y) {
                std::uint8_t *row = image + std::size_t(y) * stride;
                const std::size_t base = std::size_t(y) * std::size_t(w);
                for (int x = 0; x < w; ++x, row += P)
                    for (int k = 0; k < 3; ++k) {
                        const std::uint8_t d = p->darkPlanes[colourOf[k]].data()[base + x];
                        // Limited at 0: a sample of 10 with a dark value of 12 would otherwise
                        // wrap round to 254.
                        row[k] = row[k] > d ? std::uint8_t(row[k] - d) : 0;
                    }
            }
            p->height = h;
            InterpolateDefectsRgb(w, image, p);
        }
    }
}

// Entry points that bind the shared templates to one side. A null processor gives E_UNEXPECTED, or
// 0 from the two status getters.
template <typename Sample> HRESULT PL_FfcOnce(PlProc<Sample> *p) { return once<FlatSide>(p); }
template <typename Sample> HRESULT PL_DfcOnce(PlProc<Sample> *p) { return once<DarkSide>(p); }
template <typename Sample> HRESULT PL_SetFfcStatus(PlProc<Sample> *p, std::uint32_t v) { return setStatus<FlatSide>(p, v); }
template <typename Sample> HRESULT PL_SetDfcStatus(PlProc<Sample> *p, std::uint32_t v) { return setStatus<DarkSide>(p, v); }
template <typename Sample> std::uint32_t PL_GetFfcStatus(PlProc<Sample> *p) { return getStatus<FlatSide>(p); }
template <typename Sample> std::uint32_t PL_GetDfcStatus(PlProc<Sample> *p) { return getStatus<DarkSide>(p); }

template <typename Sample>
HRESULT PL_FfcExport(PlProc<Sample> *p, const char16_t *path, int w, int h)
{
    return exportFile<FlatSide>(p, path, w, h);
}
template <typename Sample>
HRESULT PL_FfcImport(PlProc<Sample> *p, const char16_t *path, int w, int h)
{
    return importFile<FlatSide>(p, path, w, h);
}
template <typename Sample>
HRESULT PL_DfcExport(PlProc<Sample> *p, const char16_t *path, int w, int h)
{
    return exportFile<DarkSide>(p, path, w, h);
}
template <typename Sample>
HRESULT PL_DfcImport(PlProc<Sample> *p, const char16_t *path, int w, int h)
{
    return importFile<DarkSide>(p, path, w, h);
}

// The templates are defined in a .cpp, so other sources can link only to what is instantiated
// here. A new public template needs a line in this list, or its callers fail at link time.
#define ORVIKCAM_CALIBRATION(S)                                                                                 \
    template void CaptureFlatField(PlProc<S> *, const S *, int, int);                                          \
    template void FlatDarkSteps(PlProc<S> *, S *, int, int);                                                   \
    template HRESULT PL_FfcOnce(PlProc<S> *);                                                                  \
    template HRESULT PL_DfcOnce(PlProc<S> *);                                                                  \
    template HRESULT PL_SetFfcStatus(PlProc<S> *, std::uint32_t);                                              \
    template HRESULT PL_SetDfcStatus(PlProc<S> *, std::uint32_t);                                              \
    template std::uint32_t PL_GetFfcStatus(PlProc<S> *);                                                       \
    template std::uint32_t PL_GetDfcStatus(PlProc<S> *);                                                       \
    template HRESULT PL_FfcExport(PlProc<S> *, const char16_t *, int, int);                                    \
    template HRESULT PL_FfcImport(PlProc<S> *, const char16_t *, int, int);                                    \
    template HRESULT PL_DfcExport(PlProc<S> *, const char16_t *, int, int);                                    \
    template HRESULT PL_DfcImport(PlProc<S> *, const char16_t *, int, int);
ORVIKCAM_CALIBRATION(std::uint8_t)
ORVIKCAM_CALIBRATION(std::uint16_t)
#undef ORVIKCAM_CALIBRATION

} // namespace orvikcam
