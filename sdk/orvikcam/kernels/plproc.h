#pragma once

// The frame processor of one open camera: PlProc8 for 8-bit samples, PlProc16
// for 10..16-bit samples in 16-bit words. One design for both widths; used by
// its camera's pipeline thread only, one frame at a time. Heap-only (its
// per-sample tables take several MiB at 16 bits).
//
// Output image: width x height pixels of samplesPerPixel components, rows
// padded to 4 bytes (rowStride<Sample>), raw row r at output row r when
// topDown is set, else at height - 1 - r; blue-green-red order when bgr.

#include "alignedbuffer.h"
#include "autoresetevent.h"
#include "bandpool.h"
#include "orvikcamlog.h"
#include "kernels.h"
#include "modelrecord.h"
#include "pipelinesettings.h"
#include "processorsetup.h"
#include "processstate.h"
#include "tableset.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class Implcfg;

namespace orvikcam {

template <typename Sample>
struct PlProc {
    static_assert(std::is_same_v<Sample, std::uint8_t> || std::is_same_v<Sample, std::uint16_t>);
    static constexpr std::size_t kTableSize = std::size_t(1) << kSampleBits<Sample>;
    // i x q with q in Q14; 64 bits at 16-bit samples, where |q| >= 2.0 passes 2^31.
    using ProductEntry = std::conditional_t<sizeof(Sample) == 1, std::int32_t, std::int64_t>;
    using Table = std::array<Sample, kTableSize>;

    struct Hooks {
        decltype(ProcessorSetup::event) event = nullptr;
        decltype(ProcessorSetup::exposure) exposure = nullptr;
        decltype(ProcessorSetup::tempTintDone) tempTintDone = nullptr;
        decltype(ProcessorSetup::wbGainsDone) wbGainsDone = nullptr;
        decltype(ProcessorSetup::blackBalanceDone) blackBalanceDone = nullptr;
        decltype(ProcessorSetup::flatFieldHook) flatFieldHook = nullptr;
        decltype(ProcessorSetup::darkFieldHook) darkFieldHook = nullptr;
        decltype(ProcessorSetup::deviceColorMatrix) deviceColorMatrix = nullptr;
        decltype(ProcessorSetup::deviceWhiteBalance) deviceWhiteBalance = nullptr;
        decltype(ProcessorSetup::deviceBlackBalance) deviceBlackBalance = nullptr;
        decltype(ProcessorSetup::deviceGamma) deviceGamma = nullptr;
        void *context = nullptr;
    };

    struct DefectPixel {
        std::uint16_t x;
        std::uint16_t y;
    };

    // Settings block; its first byte is the switch byte.
    PipelineSettings settings;

    // Identity, fixed at creation.
    std::uint8_t bitDepth = kSampleBits<Sample>;
    std::uint8_t pixelFormat = 0;
    std::uint8_t bayerCode = 0;          // 0..3
    std::uint32_t rgbMode = 0;           // 0 RGB24, 1 RGB48, 2 RGB32, 3 grey 8, 4 grey 16, 5 RGB64
    std::uint8_t samplesPerPixel = 3;    // P: 1, 3 or 4
    std::uint8_t bytesPerPixel = 3 * sizeof(Sample);
    bool bgr = true;
    bool topDown = false;
    bool multithread = true;
    std::uint8_t resolution = 0;
    std::int32_t videoWidth = 0;
    std::int32_t videoHeight = 0;
    std::int32_t procWidth = 0; // working raw size
    std::int32_t procHeight = 0;
    const ModelRecord *model = nullptr;
    std::int32_t modelMaxWidth = 0; // the model's largest frame
    std::int32_t modelMaxHeight = 0;
    std::uint64_t modelFlags = 0;
    Implcfg *store = nullptr;
    Hooks hooks;
    std::uint32_t exposureMin = 0; // microseconds
    std::uint32_t exposureMax = 0;
    std::uint32_t exposureDefault = 0;
    std::int32_t baseWbGain[3] = {256, 256, 256};
    double colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool matrixActive = false;
    bool perResolutionExposureKey = false;
    bool deviceBlackBalance = false;
    bool hostToneCurve = false;
    bool deviceStatistics = false;
    bool antiShutterSupported = false;

    // Process switches copied at creation.
    bool ippAllowed = (processState().flags.load() & kFlagIppAllowed) != 0;
    bool simdAllowed = (processState().flags.load() & kFlagSimdAllowed) != 0;

    // Run-time state.
    std::int32_t width = 0; // current frame
    std::int32_t height = 0;
    std::uint16_t currentGain = 0;
    std::uint32_t aeMinTime = 0;
    std::uint32_t aeMaxTime = 0;
    std::uint16_t aeMinGain = 0;
    std::uint16_t aeMaxGain = 0;
    // Time and gain last handed to PlBase, and the auto-exposure search.
    std::uint32_t lastTime = 0;
    std::uint16_t lastGain = 0;
    std::int32_t aeStatus = 0;       // search position 0..4
    std::int32_t aeFrameCounter = 0; // frames with a stale time or gain
    std::int32_t aeStable = 0;
    std::int32_t aeRefBri[4] = {};
    std::int32_t aeRefExpoTime[4] = {};
    std::int32_t aeRefGain[4] = {};
    std::int32_t aeLastBri = 0;
    std::vector<std::uint32_t> aeHistogram; // percentile metering, sized once
    std::int32_t wbGain[3] = {256, 256, 256};
    PixelRect aeRegion{};
    PixelRect awbRegion{};
    PixelRect abbRegion{};
    std::uint8_t sharpenRadius = 2;
    std::uint16_t sharpenThreshold = 0;
    std::uint8_t sharpenPixelMode = 0;
    std::uint8_t BayerChannelTable[16] = {};
    std::uint16_t blackLevel = 0; // PlProc8 uses the low byte
    bool wbOnceRequested = false;
    bool bbOnceRequested = false;
    std::atomic<bool> showAeRegion{false};          // written by callers, read per frame
    std::uint32_t aeRegionFrame = 0; // frames seen by the region display
    bool softwareWbActive = false;
    bool histogramThisFrame = false;
    bool flatFieldEnabled = false;
    bool flatFieldCapturing = false;
    bool flatFieldReady = false;
    bool darkFieldEnabled = false;
    bool darkFieldCapturing = false;
    bool darkFieldReady = false;
    bool forceHostTone = false; // tone table on the host for device-ISP models
    bool negative = false;
    std::atomic<std::uint32_t> histogramRequest{0}; // bit 0 one frame, bit 1 every frame
    void (*histogramCallback)(const float *tables, void *context) = nullptr;
    void *histogramContext = nullptr;
    void (*histogramV2Callback)(const void *counts, void *context) = nullptr;
    void *histogramV2Context = nullptr;
    void (*demosaicCallback)(std::uint32_t fourCC, int width, int height, const void *raw, void *out,
                             std::uint8_t bits, void *context) = nullptr;
    void *demosaicContext = nullptr;
    // The processor's own copies of the caller's tables (empty: none).
    std::vector<std::uint8_t> userTone8;
    std::vector<std::uint16_t> userTone16;
    std::vector<std::uint8_t> userLinear8;
    std::vector<std::uint16_t> userLinear16;
    PixelRect frameRegion{};
    bool hasFrameRegion = false;
    std::uint8_t binning = 0;
    std::uint32_t calibrationFrames = 0; // frames to average
    std::uint32_t calibrationCount = 0;
    double calibrationSums[3] = {0, 0, 0};
    std::uint32_t calibrationCounts[3] = {0, 0, 0};
    std::atomic<bool> calibrationDone{false};
    std::vector<DefectPixel> defects;

    // Tables, one entry per sample value.
    std::array<Table, 3> wbTables{};
    Table toneTable{};
    std::array<Table, 4> levelTables{};
    std::array<std::array<double, kTableSize>, 3> grayWeights{}; // 0.299 i, 0.587 i, 0.114 i
    double hueSatMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<std::array<ProductEntry, kTableSize>, 9> productTables{};
    bool colorMatrixFlag = false;
    std::array<std::uint8_t, 256> toneCurve8{};
    AlignedBuffer toneCurve16; // 2^depth words, deep models only
    std::array<std::uint8_t, 256> lumaTable{};
    // What frames read: the tables above as last published (colourstage.h).
    // Only through std::atomic_load / std::atomic_store.
    std::shared_ptr<const TableSet<Sample>> published;
    std::shared_ptr<const TableSet<Sample>> frameSet; // the set of the frame being processed

    // Buffers, owned and freed with the processor.
    AlignedBuffer intermediate;
    AlignedBuffer ippOutputScratch; // (largest width + 4) x largest height x 4 samples
    AlignedBuffer ippAhdScratch;    // (largest width + 32) x 128 bytes (256 at 16 bits)
    AlignedBuffer flatSums;
    AlignedBuffer flatGains;
    AlignedBuffer darkFrame;
    AlignedBuffer darkPlanes[3];
    // Frame-time calibration (flat and dark field): the dark-field sums, the
    // flat field's own frame counts (calibrationFrames/Count count the dark
    // field), and the vignetting tables' parameters (width 0: none built).
    AlignedBuffer darkSums;
    std::uint32_t flatFrames = 0;
    std::uint32_t flatCount = 0;
    std::int32_t vignetWidth = 0;
    std::int32_t vignetHeight = 0;
    double vignetBuiltAmount = 0.0;
    double vignetBuiltMidPoint = 0.0;
    std::size_t vignetGainCount = 0;
    std::uint32_t receivedBytes = 0; // bytes of the raw frame in progress (0: unknown)
    AlignedBuffer ahdScratch;
    AlignedBuffer sharpenCopy;
    AlignedBuffer sharpenBlur;
    AlignedBuffer sharpenIntermediate;
    AlignedBuffer gaussianSpec;
    AlignedBuffer sharpenScratch4;
    AlignedBuffer sharpenScratch3;
    AlignedBuffer sharpenBandLines; // one line of the largest width x 4 samples per band
    // Radius, frame size and channels of the last Gaussian set-up (radius -1: none yet).
    int sharpenSpecRadius = -1;
    int sharpenSpecWidth = 0;
    int sharpenSpecHeight = 0;
    int sharpenSpecChannels = 0;
    AlignedBuffer vignetMap;
    AlignedBuffer vignetGains;
    AlignedBuffer rotationBuffer;
    // Bank 0 counts the calling thread's rows, bank 1 + i worker i's.
    std::int32_t histogramCounts[4][4][256] = {};
    float histogramTables[4][256] = {};

    // Row bands of the demosaic and sharpening kernels; threads start on the
    // first banded frame (or setBands). Frames lower than 2 x minBandRows
    // rows run in one band.
    BandPool bandPool;
    int minBandRows = 32;
    AlignedBuffer bandScratch; // per band: the lane kernels' row buffers, for the largest width
    AlignedBuffer rowProgress; // the AHD refinement's tiles done per tile row

    // Colour-work workers ("threadBottom", started by PL_Start): each waits
    // on its wake event for its band; the last one to finish sets workersAllDone.
    struct Worker {
        std::int32_t firstRow = 0;
        std::int32_t rowCount = 0;
        std::thread thread;
        PlProc *processor = nullptr;
        std::uint32_t index = 0;
        Win::AutoResetEvent wake;
    };
    std::atomic<bool> workersRunning{false};
    Worker workers[3];
    std::atomic<std::uint32_t> workersDone{0};
    Win::AutoResetEvent workersAllDone;
    Sample *bandImage = nullptr; // the frame the bands belong to
    std::int32_t bandWidth = 0;
    std::uint32_t workerCount = 0;
    bool bandMonochrome = false;

    std::mutex settingsMutex; // auto exposure and settings
    std::mutex histogramMutex;
    std::mutex flatFieldMutex;
    std::mutex darkFieldMutex;

    PlProc()
    {
        fillBayerChannelTable(BayerChannelTable, bgr);
        for (std::size_t i = 0; i < kTableSize; ++i) {
            grayWeights[0][i] = 0.299 * double(i);
            grayWeights[1][i] = 0.587 * double(i);
            grayWeights[2][i] = 0.114 * double(i);
            toneTable[i] = Sample(i);
            for (auto &t : wbTables)
                t[i] = Sample(i);
        }
    }
    PlProc(const PlProc &) = delete;
    PlProc &operator=(const PlProc &) = delete;

    // Stored region (1/10,000,000 units) to an inclusive pixel rectangle of the
    // processing size.
    void ClampRectToImage(PixelRect *out, const std::int32_t stored[4]) const
    {
        clampStoredRegion(out, stored, procWidth, procHeight);
    }
    // The same, for the other set-up path.
    void ClampRectToImageB(PixelRect *out, const std::int32_t stored[4]) const
    {
        clampStoredRegion(out, stored, procWidth, procHeight);
    }
};

using PlProc8 = PlProc<std::uint8_t>;
using PlProc16 = PlProc<std::uint16_t>;

// Stores the output order and rewrites BayerChannelTable.
template <typename Sample>
void PL_SetByteOrder(PlProc<Sample> *proc, bool bgr)
{
    if (!proc)
        return;
    ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, "%s: ColorBGR = %s", "PL_SetByteOrder", bgr ? "true" : "false");
    proc->bgr = bgr;
    fillBayerChannelTable(proc->BayerChannelTable, bgr);
}

} // namespace orvikcam
