#pragma once

// The host pipeline part of every camera model object: pixel-format state,
// the one frame processor (PlProc8 or PlProc16), exposure state, defect
// lists and the grab-side steps. The camera object drives it; the model's
// device class sets `device` after construction.

#include "frameinfo.h"
#include "icam.h"
#include "plproc.h"
#include "preset.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class Implcfg;

namespace Win {
class AutoResetEvent;
class ManualResetEvent;
}

namespace orvikcam {

struct ModelRecord;

// One frame on its way from the device: the buffer, its format and regions,
// and what the read left in it.
struct FrameRecord {
    void *buffer = nullptr;
    std::uint32_t received = 0; // bytes the read delivered (0: unknown)
    std::uint8_t pixelFormat = 12;
    RoiRect region{};
    RoiRect readout{};
    bool cropped = false;
    bool readoutDiffers = false;
    FrameInfo info{};
};

struct GrabResult {
    std::int32_t status = -1; // 1 frame, 0 stopped without frame, < 0 the read's error
    std::uint8_t pixelFormat = 12;
    FrameInfo info{};
};

// One camera defect: {x, y, interior flag}, 6 bytes as in the camera's map.
struct DefectEntry {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t interior;
};
static_assert(sizeof(DefectEntry) == 6);

struct DefectList {
    std::vector<DefectEntry> entries;
    bool marked = false;
};

// A 32-byte serial record: two capitals, yymmddhhmmss (year 11..99), 17
// digits or capitals, a zero byte.
bool ValidSerialRecord(const std::uint8_t record[32]);

// Pixel formats 0..11 and their table.
constexpr int kPixelFormatCount = 12;
struct PixelFormatInfo {
    std::uint64_t flag;
    std::uint8_t bitDepth;
    std::uint8_t bytesPerPixel;
    bool wide; // handled by PlProc16
};
extern const PixelFormatInfo kPixelFormats[kPixelFormatCount];
constexpr bool isWideFormat(std::uint8_t f) { return (f >= 1 && f <= 4) || f == 10; }
// Bytes per pixel of a format; 1 for 12 and above.
int formatBytesPerPixel(std::uint8_t format);

// Pixel format a model starts with.
std::uint8_t PixelFormatFromFlags(const ModelRecord &model);

// Row normalisation of a colour matrix: a row whose sum is off 1 by more
// than 0.01 is divided by its sum.
void normaliseMatrixRows(double m[9]);

class PlBase : public Preset
{
public:
    using Hook = std::function<void()>;
    using EventHook = std::function<void(const std::uint32_t *code)>;
    using FieldHook = std::function<void(int, int, int)>;

    PlBase(const ModelRecord *model, Implcfg *store, const std::uint32_t (*exposureTable)[3], std::uint8_t bayerCode,
           std::uint32_t defectListCount, std::uint32_t frameBytes);
    PlBase(const PlBase &) = delete;
    PlBase &operator=(const PlBase &) = delete;

    // Slots, in this order.
    virtual ~PlBase();
    virtual HRESULT SetFrameRate(std::uint32_t level, bool force, std::uint32_t extra);
    virtual HRESULT EnsureOpen(void *frameHook, void *eventHook);
    // 1 a frame, 0 none yet, < 0 an error.
    virtual int ReadFrame(FrameRecord *record, int width, int height, const RoiRect *region,
                          Win::AutoResetEvent *stopEvent);
    virtual void EnableIsp();
    virtual bool IsDefectMapOnDevice();
    virtual void SetLightFrequency(std::uint32_t mode);
    virtual void OnDefectBlock(const void *data, std::uint32_t length);
    virtual int GetFrameInfo(FrameInfo *record);
    virtual void GetTriggerWaitParameters(int *percent, int *extraMs, int *third) = 0;
    virtual void FillPresetDefaults(PresetRecord *record) = 0;
    virtual std::uint32_t GetOption84() = 0;
    virtual const char *GetSerial();
    virtual HRESULT CopySerial(char out[32]);

    bool IsHighBitDepth() const;
    int modelBitDepth() const;
    bool isMono() const;

    // Processor life.
    void PlbNew(const PipelineSettings *carryOver);
    bool PlbInit(std::uint8_t newFormat, bool presetLoad);
    void PlbSwitchPipeline(std::uint8_t newFormat, bool presetLoad, bool started);
    void SetPixelFormat(std::uint8_t newFormat, bool presetLoad, bool started);
    void DeleteProcessor();
    bool hasProcessor() const { return proc8 || proc16; }

    // Pipeline start and stop.
    HRESULT First(std::uint8_t resolution);
    HRESULT InitPipeLineStep1(std::uint8_t resolution);
    HRESULT InitPipeLineStep2();
    HRESULT IspInit();
    void FlushCfg();
    // The processor's processing threads end (they start again with the stream).
    void StopProcessor();

    // Device settings (plsettings.cpp). Feature not offered: E_NOTIMPL; out
    // of range: E_INVALIDARG, nothing changed; device not open: S_FALSE with
    // the value kept for InitPipeLineStep2.
    HRESULT SetFan(std::uint32_t level);
    HRESULT SetTec(std::uint32_t on);
    HRESULT SetTecTarget(std::int32_t tenthsCelsius);
    HRESULT SetHeat(std::uint32_t level);
    HRESULT SetLightSource(std::uint32_t index);
    HRESULT SetBlackLevel(std::uint32_t level);
    HRESULT GetBlackLevel(std::uint32_t *out) const;
    std::uint16_t BlackLevelMax() const;
    HRESULT PL_SetCG(std::uint32_t mode);
    std::uint32_t GetCG() const;
    HRESULT PL_SetLowNoise(bool on);
    bool GetLowNoise() const;
    HRESULT SetDenoise(std::uint32_t level);
    // Strength in bits 0..15 (at most 500), radius 16..23 (0 means 2, else
    // 1..10), threshold 24..31.
    HRESULT PL_SetUSM(std::uint32_t packed);
    HRESULT SetSkip(std::uint32_t on);
    HRESULT SetAutoExposurePercent(std::uint32_t percent);
    HRESULT SetAntiShutterEffect(std::uint32_t value);
    HRESULT PlbSetHdrKb(std::uint32_t k, std::uint32_t b);
    HRESULT PlbSetHdrThreshold(std::uint32_t threshold);
    HRESULT SetGigeTimeout(std::uint32_t mode);
    HRESULT SetOverclock(std::uint32_t level);
    HRESULT PL_SetRotate(std::uint32_t degrees);
    bool IsRotatedQuarter() const;
    std::uint32_t GetCurveMode() const;
    HRESULT GetTemperature(std::int16_t *out);
    // Windows in output pixels, right and bottom exclusive.
    HRESULT SetAeWindow(const RoiRect &rect);
    HRESULT SetAwbWindow(const RoiRect &rect);
    HRESULT SetAbbWindow(const RoiRect &rect);
    HRESULT SetAllWindows(const RoiRect &rect);
    HRESULT SendAeWindow();
    HRESULT SendAwbWindow();
    HRESULT SendAbbWindow();
    HRESULT SendAllWindows();
    // Flat and dark field: one-push capture, status words (0xFFFFFFFF clear,
    // 1 on, 0 off, 0xFF0000nn average nn frames) and files.
    HRESULT FfcOnce();
    HRESULT DfcOnce();
    HRESULT PL_SetFfcStatus(std::uint32_t value);
    HRESULT PL_SetDfcStatus(std::uint32_t value);
    // The processor's status words (0 without a processor).
    std::uint32_t GetFfcStatus() const;
    std::uint32_t GetDfcStatus() const;
    // Files at the current frame size (region, binning); E_UNEXPECTED
    // without a processor.
    HRESULT FfcExport(const char16_t *path);
    HRESULT FfcImport(const char16_t *path);
    HRESULT DfcExport(const char16_t *path);
    HRESULT DfcImport(const char16_t *path);
    // The processor's vignetting switch; E_UNEXPECTED without a processor.
    HRESULT SetVignetEnable(bool on);
    std::uint32_t ffcAverageFrames = 0;
    std::uint32_t dfcAverageFrames = 0;
    std::uint32_t ffcFrameCount = 0;
    std::uint32_t dfcFrameCount = 0;

    // Exposure control (plexposure.cpp): the processor holds the requested
    // time and gain; these round, clamp and de-duplicate what reaches the
    // device (told only while started) and raise exposureHook on a change.
    HRESULT ExpoProcTime(bool force);
    HRESULT ExpoProcGain(std::uint16_t percent, bool force);
    HRESULT ExpoProcBoth(std::uint16_t percent); // the auto-exposure result
    HRESULT PlbSetExpoTime(std::uint32_t microseconds);
    HRESULT PL_SetExpoTime(std::uint32_t microseconds);
    HRESULT PL_SetExpoGain(std::uint16_t percent);
    HRESULT ReapplyExposure();
    HRESULT PL_SetAutoExpoEnable(std::uint32_t mode);
    HRESULT SetMaxAutoExpoTimeGain(std::uint32_t microseconds, std::uint32_t percent);
    HRESULT SetMinAutoExpoTimeGain(std::uint32_t microseconds, std::uint32_t percent);
    void ApplyModeExposure();
    HRESULT PL_SetLightFrquency(std::uint32_t mode);
    HRESULT SetBandwidthLoose(std::uint32_t percent);
    void PlbSetBandwidth(std::uint32_t percent, bool precise);
    void SetPrecise(std::uint32_t value);
    std::uint32_t FixPrecise(std::uint32_t value);
    std::uint32_t PreciseMaxEffective();
    // The processor's time after light-frequency rounding (unchanged without one).
    std::uint32_t antiFlickerTime(std::uint32_t microseconds) const;

    // Defect lists (pldefect.cpp). The camera's block is read once into a
    // buffer of kDefectBufferBytes.
    static constexpr std::uint32_t kDefectBufferBytes = 131072;
    int defectListIndex(std::uint8_t resolution) const;
    HRESULT PlbInitDefect();
    // block: the whole buffer; memoryLength: the camera memory it may occupy.
    bool PlbOnReadDefect(const std::uint8_t *block, std::uint32_t memoryLength);
    // p: the block's version byte (offset 4); L: the block length.
    bool PlbOnReadDefectV2(const std::uint8_t *p, std::uint32_t L, std::uint32_t memoryLength);
    void ClearDefects();
    // Checks lists[index] against a frame size, once.
    static void MarkDefects(std::vector<DefectList> &lists, int index, int width, int height);
    void SelectDefectList();
    void BuildOffsetList(std::uint8_t resolution);
    void UpdateFrameGeometry();

    // Grab thread.
    void PrepareFrame(FrameRecord *record);
    int ReadFrameLogged(FrameRecord *record, int width, int height, const RoiRect *region,
                        Win::AutoResetEvent *stopEvent);
    void AfterFrameRead(FrameRecord *record);
    // The auto-exposure step of a read frame: the processor's search, its
    // new time and gain to the device, its event to eventHook.
    void AutoExposureStep(FrameRecord *record);
    void PlbGrabFrame(GrabResult *result, void *image, void *rawCopy, int outputBits, Win::AutoResetEvent *stopEvent,
                      std::uint8_t resolution, int bayerOverride); // bayerOverride 0..3, 4: own

    // Pipeline thread.
    void ProcessFrame8(std::uint8_t *raw, std::uint8_t *out, const RoiRect *region, std::uint8_t binning,
                       std::uint8_t mode, std::uint32_t received = 0);
    void ProcessFrame16(std::uint16_t *raw, std::uint8_t *out8, std::uint16_t *out16, const RoiRect *region,
                        std::uint8_t binning, std::uint8_t mode, std::uint32_t received = 0);

    // Level range (plbaselevelrange.cpp). low and high: four values of which
    // the low byte is used; roi may be null.
    HRESULT SetLevelRangeV2(std::int16_t mode, const RoiRect *roi, const std::uint16_t *low,
                            const std::uint16_t *high);
    void LevelRangeAuto();
    HRESULT ApplyLevelRange(const std::uint8_t low[4], const std::uint8_t high[4]);
    void SaveLevelRange(const std::uint8_t low[4], const std::uint8_t high[4]);
    // The camera's range behind a monochrome frame of a camera-side model;
    // read only when `received` covers it.
    void LevelRangeTrailer(const void *raw, const RoiRect *region, std::uint32_t received);
    // The stored range at pipeline start (camera-side models with a store).
    void RestoreLevelRange();

    // Caller's tables, copied when handed over (null clears).
    void putLinear(const std::uint8_t *table8, const std::uint16_t *table16);
    void putCurve(const std::uint8_t *table8, const std::uint16_t *table16);

    // White- and black-balance values (plbalancevalues.cpp). Gains -127..127
    // (clamped) are stored as "WBGainR/G/B" and kept as gain + 128: E_NOTIMPL
    // in temperature/tint mode. Black levels replace the processor's three.
    // Without a processor both give E_UNEXPECTED.
    HRESULT PL_SetWhiteBalanceGain(const int gains[3]);
    HRESULT PL_SetBlackBalance(const std::uint16_t levels[3]);
    // initWbGain (or neutral 256s) and colorMatrix (rows scaled to sum 1, or
    // the identity) to the processor, with its tables rebuilt.
    void ApplyInitWbGain();
    void ApplyColorMatrix();
    // Per raw format f: "BBR%u", "BBG%u", "BBB%u" (monochrome "BBG%u" alone).
    void LoadBlackBalance(std::uint16_t out[3], std::uint8_t format);
    void StoreBlackBalance(const std::uint16_t levels[3], std::uint8_t format);

    // Output and input sizes of a resolution.
    bool resolutionSize(std::uint8_t resolution, int &width, int &height) const;
    bool readoutSize(std::uint8_t resolution, int &width, int &height) const;
    std::uint8_t currentBayerCode() const { return bayerCode; }

    // Forwarders handed to the processor (context: the PlBase).
    static void fwdEvent(void *context, std::uint32_t code);
    static void fwdExposure(void *context, std::uint16_t gain);
    static void fwdTempTint(void *context, int temperature, int tint);
    static void fwdWbGains(void *context, const int gains[3]);
    static void fwdBlackBalance(void *context, const std::uint16_t levels[3]);
    static void fwdFlatField(void *context, int a, int b, int c);
    static void fwdDarkField(void *context, int a, int b, int c);
    static void fwdDeviceMatrix(void *context, const double matrix[9]);
    static void fwdDeviceWb(void *context, const int gains[3]);
    static void fwdDeviceBb(void *context, const std::uint16_t levels[3]);
    static void fwdDeviceGamma(void *context, const void *table, std::uint8_t bits);

    // One-shot completions: the callback and its user value are taken out,
    // cleared and called once.
    struct OneShot {
        void (*callback)(int a, int b, int c, void *user) = nullptr;
        void *user = nullptr;
    };
    OneShot tempTintOnce;
    OneShot wbGainsOnce;
    OneShot blackBalanceOnce;

    // Fields, in declaration order.
    std::uint32_t frameBytes;
    std::uint32_t defectListCount;
    std::vector<std::uint8_t> linearTable8;
    std::vector<std::uint16_t> linearTable16;
    std::vector<std::uint8_t> curveTable8;
    std::vector<std::uint16_t> curveTable16;
    const ModelRecord *model;
    const std::uint32_t (*exposureTable)[3];
    std::atomic<bool> tecBusy{false};
    // Takes tecBusy, waiting in 10 ms sleeps of the clock; false (not taken) after 5 s.
    bool acquireTecBusy();
    ICam *device = nullptr;
    Implcfg *store;
    bool formatAvailable[kPixelFormatCount] = {};
    std::uint8_t formatCount = 0;
    std::uint8_t pixelFormat = 0;
    std::uint8_t aeInTrigger = 0;
    std::uint8_t explicitBandwidth = 0;
    bool defectLoaded = false;
    std::uint8_t highFullwell = 0;
    std::uint8_t globalResetMode = 0;
    bool serialValid = false;
    char serialNumber[32] = {};
    std::int32_t initWbGain[3] = {256, 256, 256};
    double colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t currentDefectCount = 0;
    std::vector<DefectList> defectLists;
    std::vector<DefectList> offsetDefectLists;
    const DefectEntry *currentDefects = nullptr;
    std::uint32_t exposureMin = 0;
    std::uint32_t exposureMax = 0;
    std::uint32_t exposureDefault = 0;
    EventHook eventHook;
    Hook exposureHook;
    Hook chromeHook;
    FieldHook ffcHook;
    FieldHook dfcHook;
    void (*histogramCallback)(const float *tables, void *context) = nullptr;
    void *histogramContext = nullptr;
    std::uint32_t histogramMode = 0;
    std::uint8_t bayerCode;
    void (*histogramV2Callback)(const void *counts, void *context) = nullptr;
    void *histogramV2Context = nullptr;
    void (*demosaicCallback)(std::uint32_t fourCC, int width, int height, const void *raw, void *out,
                             std::uint8_t bits, void *context) = nullptr;
    void *demosaicContext = nullptr;
    std::uint8_t resolution = 0;
    std::uint32_t rgbMode = 0;
    bool bgr = true;
    bool useInitWbGain = true;
    bool useColorMatrix = true;
    bool threaded = true;
    bool upsideDown = true;
    bool started = false;
    bool ispModel = false;
    std::uint16_t blackLevel = 0;
    std::uint16_t fan = 0;
    std::uint16_t frameRateLevel = 0;
    std::atomic<std::uint16_t> appliedGain{0};
    std::uint8_t denoise = 0;
    std::uint8_t bandwidth = 100;
    std::uint8_t overclock = 0;
    std::uint32_t precise = 0;
    std::uint8_t usmRadius = 2;
    std::uint8_t usmThreshold = 0;
    std::uint16_t usmStrength = 0;
    std::uint32_t tec = 0;
    std::uint32_t skip = 0;
    std::uint32_t deviceStartValue = 0;
    std::uint32_t gigeTimeout = 0;
    std::int32_t tecTarget = 0;
    std::uint32_t tecVoltageMax = 0; // the cooler's voltage limit (TEC_VOLTAGE_MAX)
    std::uint16_t heat = 0;
    std::uint16_t lightSource = 0;
    std::atomic<std::uint32_t> appliedExposure{0};
    std::uint32_t triggerModeTime = 0;
    std::uint32_t videoModeTime = 0;
    std::uint32_t aeMaxTime = 350000;
    std::uint32_t aeMinTime = 0;
    std::uint16_t aeMaxGain = 500;
    std::uint16_t aeMinGain = 0;
    std::int16_t levelRangeMode = 0;
    std::uint16_t levelRangeSaveCount = 0;
    std::int32_t levelRangeRoi[4] = {};
    std::uint32_t hdrK = 0;
    std::uint32_t hdrB = 0;
    std::uint32_t hdrThreshold = 0;
    std::vector<std::uint32_t> sequencerTimes;
    std::vector<std::uint8_t> reserved;
    AlignedBuffer frameBuffer;
    PlProc8 *proc8 = nullptr;
    PlProc16 *proc16 = nullptr;
    // Set by the camera object: a device read in progress returns once it is
    // set, and PlbGrabFrame then gives up its frame.
    Win::ManualResetEvent *grabAbort = nullptr;

private:
    void fillSetup(ProcessorSetup &setup, const PipelineSettings *carryOver);
    bool hasFlags(std::uint64_t flags) const; // every bit of flags
    bool deviceIsOpen() const;
    std::uint32_t deviceBlackLevel(std::uint32_t level) const;
    HRESULT exchangeTec(bool on);
    bool validWindow(const RoiRect &rect) const;
    HRESULT setWindow(int which, const RoiRect &rect); // 0 AE, 1 white, 2 black balance
    HRESULT sendWindow(int which);
    HRESULT setFieldStatus(bool flat, std::uint32_t value);
    bool fieldFileSize(int &width, int &height) const;
    HRESULT fieldFile(bool flat, bool write, const char16_t *path);
    std::uint32_t storedModeTime(const char *key, std::uint32_t fallback);
    void correctDefects(FrameRecord *record, const DefectList *list, int width, int height);
    bool ispForwardingOn() const;
    bool inTriggerMode() const;
    std::uint16_t clampGain(std::uint32_t percent) const;
    std::uint32_t clampTime(std::uint32_t microseconds) const;
    std::uint32_t requestedTime(); // the processor's, rounded and clamped
    HRESULT writeGain(std::uint16_t percent);
    HRESULT afterWrite(HRESULT hr); // a failed write is returned, else the hook runs
    void preciseRange(std::uint32_t &min, std::uint32_t &max);
    void layOutColour(const std::uint8_t *bgr24, std::uint8_t *out, int w, int h);

    std::uint32_t m_limits[3] = {}; // exposure limits handed to a new processor
    std::vector<std::uint8_t> m_packed; // 4:2:2 frames converted to 24-bit colour
};

} // namespace orvikcam
