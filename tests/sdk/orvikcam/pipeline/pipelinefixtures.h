/*
 * Lets pipeline code run without a camera: frames come from a queue that the test fills, and
 * settings sent to the device are kept as text in call order. A FakeCamera owns its FakeDevice and
 * hands PlBase a pointer to it, so reads and register-style writes end up in the same object,
 * where the test can inspect them. FakeModel supplies the model record that a camera or a
 * processor setup points at, so it has to outlive whatever uses it. The free helpers produce
 * repeatable input samples and a filled-in setup for creating a processor directly.
 */
#pragma once

// Test doubles of the pipeline: a device that records what it is told and
// plays back queued reads, model records built in place, and a model object
// on PlBase whose reads come from the device.

#include "icam.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "pureonlycam.h"
#include "plbase.h"
#include "plprocess.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace PipelineTest {

using namespace orvikcam;

class FakeDevice : public PureOnlyCam
{
public:
    // One scripted answer. A positive result delivers bytes and info to the caller; zero or a
    // negative value is returned as it stands and leaves the caller's record untouched, which is
    // how a test plays a timeout or a failure.
    struct Read {
        int result = 1;
        std::vector<std::uint8_t> bytes;
        FrameInfo info{};
    };
    std::deque<Read> reads;
    int readCount = 0;
    // Order matters here: entries are appended as the calls arrive, so a test can check the
    // sequence of writes as well as their values.
    std::vector<std::string> calls; // "SetBitDepth 1", "SetPixelFormat 2", ...
    bool ispAdvanced = false;
    bool ispOwnsGamma = false;
    bool expoBoth = false;
    bool sequencer = false;
    // With the defaults the minimum (1) lies above the maximum (0), so the precise range is empty
    // until a test sets it.
    std::uint32_t preciseMin = 1;
    std::uint32_t preciseMax = 0;
    HRESULT expoResult = S_OK; // what the exposure writes answer

    // One ReadFrame: the next queued read (0 when none is left).
    int nextRead(FrameRecord *record)
    {
        // Counted before the queue is looked at, so this is the number of read attempts, including
        // those that found nothing queued.
        ++readCount;
        if (reads.empty())
            return 0;
        // Moved out before the pop, because pop_front destroys the element.
        Read r = std::move(reads.front());
        reads.pop_front();
        // The buffer must have room for the queued bytes, as their count alone decides the copy
        // length. A short frame is played by queuing fewer bytes: 100 bytes give received = 100
        // whatever size the caller asked for.
        if (r.result > 0 && record && record->buffer) {
            std::memcpy(record->buffer, r.bytes.data(), r.bytes.size());
            record->received = std::uint32_t(r.bytes.size());
            record->info = r.info;
        }
        return r.result;
    }

    void note(const std::string &s) { calls.push_back(s); }

    HRESULT open(void *, void *, std::uint32_t) override { note("open"); return S_OK; }
    HRESULT SetExpoTime(std::uint32_t us, std::uint32_t) override
    {
        // Noted before the answer is given, so a write that fails through expoResult still shows
        // up in the log. The second argument is left out of the entry.
        note("SetExpoTime " + std::to_string(us));
        return expoResult;
    }
    HRESULT SetExpoGain(std::uint16_t g) override
    {
        note("SetExpoGain " + std::to_string(g));
        return expoResult;
    }
    HRESULT SetExpoTimeGain(std::uint32_t us, std::uint16_t g) override
    {
        note("SetExpoTimeGain " + std::to_string(us) + " " + std::to_string(g));
        return expoResult;
    }
    bool HasSequencer() override { return sequencer; }
    HRESULT SetSequencerExpoTime(std::uint32_t entry, std::uint32_t us) override
    {
        // Entry index first, then the value: entry 2 at 5000 us becomes "SetSequencerExpoTime 2
        // 5000". Unlike the plain exposure writes, this one succeeds whatever expoResult holds.
        note("SetSequencerExpoTime " + std::to_string(entry) + " " + std::to_string(us));
        return S_OK;
    }
    HRESULT SetSequencerExpoGain(std::uint32_t entry, std::uint16_t g) override
    {
        note("SetSequencerExpoGain " + std::to_string(entry) + " " + std::to_string(g));
        return S_OK;
    }
    std::uint32_t GetPreciseMax() override { return preciseMax; }
    std::uint32_t GetPreciseMin() override { return preciseMin; }
    HRESULT SetPrecise(std::uint32_t v) override { note("SetPrecise " + std::to_string(v)); return S_OK; }
    HRESULT SetBandwidth(std::uint32_t p, bool precise) override
    {
        note("SetBandwidth " + std::to_string(p) + (precise ? " 1" : " 0"));
        return S_OK;
    }
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t) override
    {
        note("SetFrameRate " + std::to_string(level));
        return S_OK;
    }
    using ICam::bWriteRoi;
    // Logs the width alone: left 16 and right 656 give "bWriteRoi 640". A change of height or
    // position does not alter the entry.
    void bWriteRoi(const RoiRect &r) override { note("bWriteRoi " + std::to_string(r.right - r.left)); }
    void SetBitDepth(bool high) override { note(std::string("SetBitDepth ") + (high ? "1" : "0")); }
    void SetPixelFormat(std::uint8_t f) override { note("SetPixelFormat " + std::to_string(f)); }
    HRESULT SetBlackLevel(std::uint32_t l) override { note("SetBlackLevel " + std::to_string(l)); return S_OK; }
    // The ISP writes for white balance, black balance and matrix log just their name, so a test
    // can see that they happened but not with which values.
    HRESULT IspSetWB(const std::int32_t *) override { note("IspSetWB"); return S_OK; }
    HRESULT IspSetBB(const std::uint16_t *) override { note("IspSetBB"); return S_OK; }
    HRESULT IspSetMatrix(const double *) override { note("IspSetMatrix"); return S_OK; }
    HRESULT IspSetGamma(const std::uint16_t *, std::int32_t bits) override
    {
        note("IspSetGamma " + std::to_string(bits));
        return S_OK;
    }
    bool IspAdvanced() override { return ispAdvanced; }
    bool IspOwnsGamma() override { return ispOwnsGamma; }
    bool CanSetExpoBoth() override { return expoBoth; }
};

// A model record of one resolution (or more) built in place.
struct FakeModel {
    ModelRecord record{};
    std::vector<ResolutionEntry> table;

    // Sizes are given as width and height pairs, and the order counts, since the first one also
    // becomes the sensor size.
    FakeModel(std::uint64_t flags, std::uint8_t bitDepth, std::vector<std::pair<int, int>> sizes, std::uint8_t native = 0)
    {
        record.flags = flags;
        record.bitDepth = bitDepth;
        record.preferHighDepth = native;
        for (auto [w, h] : sizes)
            table.push_back(ResolutionEntry{std::uint32_t(w), std::uint32_t(h), 0, 1, 1});
        // Taken after the last push_back, since a growing vector moves its storage and would leave
        // this pointer dangling.
        record.resTable = table.data();
        record.videoResCount = std::uint32_t(table.size());
        // The record's own size array is filled for at most 16 entries, while the table and
        // videoResCount cover the full list.
        for (std::size_t i = 0; i < table.size() && i < 16; ++i)
            record.sizes[i] = OrvikcamSize{table[i].width, table[i].height};
        // Sizes {1920, 1080}, {960, 540} give a 1920 x 1080 sensor; an empty list gives 0 x 0
        // instead of reading past the table.
        record.sensorWidth = table.empty() ? 0 : table[0].width;
        record.sensorHeight = table.empty() ? 0 : table[0].height;
        record.gainMin = 100;
        record.gainMax = 500;
        record.gainDefault = 100;
        for (auto &g : record.wbGain)
            g = 256;
        // The identity matrix, so colour correction leaves the samples as they are unless a test
        // changes it.
        const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(record.colorMatrix, id, sizeof id);
    }
    // A copied record would keep pointing into the table of the object it came from.
    FakeModel(const FakeModel &) = delete;
};

// A model object: PlBase whose reads come from the fake device.
class FakeCamera : public PlBase
{
public:
    FakeCamera(const ModelRecord *model, Implcfg *store, std::uint8_t bayer, std::uint32_t lists = 1,
               std::uint32_t frameBytes = 0)
        : PlBase(model, store, nullptr, bayer, lists, frameBytes)
    {
        // Set in the body because fake is a member and is constructed after PlBase; the base
        // constructor must not expect a device.
        device = &fake;
        exposureMin = 100;
        exposureMax = 1000000;
        exposureDefault = 10000;
    }
    // The processor goes while fake is still alive; by the time PlBase's own destructor runs, that
    // member is already destroyed.
    ~FakeCamera() override { DeleteProcessor(); }

    // The requested size, the region and the event are ignored, so a read returns at once and an
    // empty queue answers 0 without waiting.
    int ReadFrame(FrameRecord *record, int, int, const RoiRect *, Win::AutoResetEvent *) override
    {
        return fake.nextRead(record);
    }
    void GetTriggerWaitParameters(int *a, int *b, int *c) override
    {
        *a = 102;
        *b = 4000;
        *c = 8000;
    }
    void FillPresetDefaults(PresetRecord *) override {}
    std::uint32_t GetOption84() override { return 0; }

    FakeDevice fake;
};

// The same seed gives the same samples on each run, so a failing comparison can be repeated.
// Samples lie in 0 to 2^bits - 1, tightly packed with no row padding.
template <typename Sample>
std::vector<Sample> randomFrame(int w, int h, int bits, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Sample> v(std::size_t(w) * std::size_t(h));
    // For 12 bits this is 0xFFF. bits must stay below 32, as a wider shift of a 32-bit value is
    // undefined.
    const std::uint32_t m = (1u << bits) - 1u;
    for (auto &s : v)
        s = Sample(rng() & m);
    return v;
}

// Processors owned by a test.
struct ProcDeleter {
    // Processors are released through PL_Delete, so the smart pointers need this in place of the
    // default delete.
    void operator()(PlProc8 *p) const { PL_Delete(p); }
    void operator()(PlProc16 *p) const { PL_Delete(p); }
};
using Proc8 = std::unique_ptr<PlProc8, ProcDeleter>;
using Proc16 = std::unique_ptr<PlProc16, ProcDeleter>;

// A processor of a model through PlBase's creation path.
inline ProcessorSetup setupFor(const ModelRecord &m, int w, int h, std::uint32_t rgbMode = 0, bool bgr = true,
                               bool bottomUp = true, std::uint8_t code = 1)
{
    ProcessorSetup s;
    // Has to come before the assignments; fields not set below stay zero, including the
    // off-diagonal matrix entries.
    std::memset(&s, 0, sizeof s);
    s.videoWidth = s.readoutWidth = w;
    s.videoHeight = s.readoutHeight = h;
    s.rgbMode = rgbMode;
    s.bgr = bgr;
    s.upsideDown = bottomUp;
    s.threaded = 1;
    s.bayerCode = code;
    // Keeps a pointer to the caller's record, so a temporary must not be passed for m.
    s.model = &m;
    for (int i = 0; i < 3; ++i)
        s.initWbGain[i] = 256;
    // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix, which with the cleared rest makes
    // the identity.
    s.colorMatrix[0] = s.colorMatrix[4] = s.colorMatrix[8] = 1;
    return s;
}

} // namespace PipelineTest
