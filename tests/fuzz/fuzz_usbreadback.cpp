// What a USB camera answers the SDK's read requests: the open sequence's
// replies, EEPROM size and contents, the name record, firmware, hardware and
// FPGA versions, the update version registers, sequencer, heartbeat, event,
// guide-port and UART answers, and the defect memory with the serial number
// behind it as the model object reads and expands it (PlbInitDefect).
//
// The simulated camera answers every request; the input replaces its IN
// replies one by one, in the order the SDK asks.
//
// Refused means: the call gives an error code (or 0 bytes) and writes nothing
// past the buffer it was given; a text it accepts is NUL-terminated inside
// its buffer; a defect map is loaded whole or not at all (no list kept), and
// a serial number is kept only when it is a valid record.
//
// Input: byte 0 bit 0: the replies of the open sequence are replaced too.
// Then records: u16 length L, then L reply bytes (cut to the request's
// length); L 0xFFFF: the camera's own answer; L 0xFFFE: the request stalls.

#include "fuzzkit.h"

#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "pipelinefixtures.h"
#include "replyscript.h"
#include "simusb.h"
#include "usb_device.h"

#include <bzlib.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace orvikcam;

namespace {

constexpr std::uint32_t kDefectLists = 2;

// The simulated camera, its IN replies replaced from a script or recorded.
class ScriptedCamera : public Usb::OrvikcamSimCamera
{
public:
    using OrvikcamSimCamera::OrvikcamSimCamera;

    Usb::TransferStatus control(const Usb::ControlSetup &setup, uint8_t *data, size_t &len) override
    {
        const Usb::TransferStatus status = OrvikcamSimCamera::control(setup, data, len);
        if (!setup.in())
            return status;
        switch (script.next(data, setup.length, status.ok(), len)) {
        case TvFuzz::ReplyScript::Outcome::Own:
            return status;
        case TvFuzz::ReplyScript::Outcome::Replaced:
            return Usb::TransferStatus{};
        case TvFuzz::ReplyScript::Outcome::NoReply:
            break;
        }
        len = 0;
        return Usb::TransferStatus{Usb::kNtUnsuccessful, Usb::kUsbdStall};
    }

    TvFuzz::ReplyScript script;
};

void prepareProcess()
{
    TvFuzz::useOwnSimulatedDevices();
    static const bool once = [] {
        setLogSink([](const char *) {});
        return true;
    }();
    (void)once;
}

constexpr size_t kGuard = 16;
constexpr std::uint8_t kFill = 0xA5;

bool guardHolds(const std::vector<std::uint8_t> &buffer, size_t used)
{
    for (size_t i = used; i < buffer.size(); ++i)
        if (buffer[i] != kFill)
            return false;
    return true;
}

bool textEnds(const char *text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

// The read-backs, in a fixed order; every answer checked.
void readBack(CUsbBare &device)
{
    const std::int32_t eepromSize = device.GetEepromSize();
    TV_FUZZ_CHECK(eepromSize < 0 || eepromSize <= 0xFFFF);

    std::vector<std::uint8_t> eeprom(64 + kGuard, kFill);
    const std::int32_t got = device.ReadEEPROM(0x100, eeprom.data(), 64);
    TV_FUZZ_CHECK(got <= 64);
    TV_FUZZ_CHECK(guardHolds(eeprom, 64));

    std::vector<std::uint8_t> name(64 + kGuard, kFill);
    const HRESULT named = device.QueryName(reinterpret_cast<char *>(name.data()));
    TV_FUZZ_CHECK(guardHolds(name, 64));
    if (named == S_OK)
        TV_FUZZ_CHECK(textEnds(reinterpret_cast<char *>(name.data()), 64));

    for (int hw = 0; hw < 2; ++hw) {
        std::vector<std::uint8_t> text(16 + kGuard, kFill);
        char *t = reinterpret_cast<char *>(text.data());
        const HRESULT hr = hw ? device.GetHwVersion(t) : device.GetFwVersion(t);
        TV_FUZZ_CHECK(guardHolds(text, 16));
        if (hr >= 0)
            TV_FUZZ_CHECK(textEnds(t, 16));
    }

    std::uint16_t fpga = 0;
    (void)device.bReadFPGA(&fpga);

    std::vector<std::uint8_t> update(32 + kGuard, kFill);
    const HRESULT updated = device.GetUpdateVersion(reinterpret_cast<char *>(update.data()));
    TV_FUZZ_CHECK(guardHolds(update, 32));
    if (updated == S_OK)
        TV_FUZZ_CHECK(textEnds(reinterpret_cast<char *>(update.data()), 32));

    bool on = false;
    (void)device.GetSequencerOnOff(&on);
    std::uint32_t beat = 0;
    (void)device.GetHeartbeat(&beat);
    const std::int32_t event = device.GetEventHardware(1);
    TV_FUZZ_CHECK(event < 0 || event <= 0xFF);
    const std::int32_t guide = device.ST4PlusGuideState();
    TV_FUZZ_CHECK(guide == 0 || guide == 1);

    std::vector<std::uint8_t> uart(16 + kGuard, kFill);
    const std::int32_t uartGot = device.ReadUart(uart.data(), 16);
    TV_FUZZ_CHECK(uartGot <= 16);
    TV_FUZZ_CHECK(guardHolds(uart, 16));

    std::uint16_t reg = 0;
    (void)device.ReadReg(0x3000, &reg);
}

// The defect memory through the model object that reads it.
void readDefects(CUsbBare &device)
{
    PipelineTest::FakeModel model(MF_CMOS | MF_RAW8, 8, {{640, 480}, {320, 240}});
    Implcfg store;
    PipelineTest::FakeCamera camera(&model.record, &store, 1, kDefectLists);
    camera.device = &device;
    const HRESULT hr = camera.PlbInitDefect();
    TV_FUZZ_CHECK(camera.defectLists.size() == kDefectLists);
    if (hr == S_OK) {
        for (const DefectList &list : camera.defectLists)
            TV_FUZZ_CHECK(list.entries.size() <= 32767);
    } else {
        for (const DefectList &list : camera.defectLists)
            TV_FUZZ_CHECK(list.entries.empty());
    }
    if (const char *serial = camera.GetSerial())
        TV_FUZZ_CHECK(ValidSerialRecord(reinterpret_cast<const std::uint8_t *>(serial)));
}

// A defect block as the camera stores it: u32 length, '2', u32 expanded
// length, the bzip2 data of {'2', u16 list count, lists}, the serial behind.
std::vector<std::uint8_t> defectBlock(const char *serial)
{
    std::vector<std::uint8_t> lists = {'2', std::uint8_t(kDefectLists), 0};
    const std::uint8_t one[] = {2, 0, 0, 0, /* group */ 1, 0, 2, 0, /* y */ 10, 20, /* x */ 30, 40};
    const std::uint8_t none[] = {0, 0, 0, 0};
    lists.insert(lists.end(), std::begin(one), std::end(one));
    lists.insert(lists.end(), std::begin(none), std::end(none));
    std::vector<char> packed(lists.size() * 2 + 600);
    unsigned int packedLength = unsigned(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, reinterpret_cast<char *>(lists.data()),
                                 unsigned(lists.size()), 9, 0, 0) != BZ_OK)
        return {};
    const std::uint32_t L = 9 + packedLength, U = std::uint32_t(lists.size());
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 4; ++i)
        block.push_back(std::uint8_t(L >> (8 * i)));
    block.push_back('2');
    for (int i = 0; i < 4; ++i)
        block.push_back(std::uint8_t(U >> (8 * i)));
    block.insert(block.end(), packed.begin(), packed.begin() + packedLength);
    block.insert(block.end(), serial, serial + 32);
    return block;
}

const char kSerial[32] = "AB230101120000ABCDEFGHIJ1234567";

// The replies the simulated camera gives the read-backs, as a script.
QByteArray recordedScript(const std::vector<std::uint8_t> &defects, bool withOpen)
{
    auto camera = std::make_shared<ScriptedCamera>(0x3723, 7);
    if (!defects.empty())
        camera->setDefectMemory(defects);
    const int id = Usb::Sim::plug(camera);
    ModelRecord record{};
    {
        CUsbBare device(u"0-3723", &record, 0x80000, 1, 4, 0);
        if (withOpen)
            camera->script.record();
        if (device.bOpenUSB(true, true) == S_OK) {
            camera->script.record();
            readBack(device);
            readDefects(device);
        }
    }
    Usb::Sim::unplug(id);
    return camera->script.recorded(QByteArray(1, withOpen ? '\x01' : '\x00'));
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    prepareProcess();
    TvFuzz::writeSeed(seeds, "plain", recordedScript({}, false));
    TvFuzz::writeSeed(seeds, "open", recordedScript({}, true));
    TvFuzz::writeSeed(seeds, "defects", recordedScript(defectBlock(kSerial), false));
    char badSerial[32];
    std::memcpy(badSerial, kSerial, 32);
    badSerial[4] = '9'; // month 91
    TvFuzz::writeSeed(seeds, "defects-badserial", recordedScript(defectBlock(badSerial), false));
    TvFuzz::writeSeed(seeds, "stalls", QByteArray("\x00\xfe\xff\xfe\xff\x00\x00\xfe\xff", 9));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    prepareProcess();
    if (size < 1)
        return;
    const bool withOpen = data[0] & 1;
    auto camera = std::make_shared<ScriptedCamera>(0x3723, 7);
    const int id = Usb::Sim::plug(camera);
    ModelRecord record{};
    {
        CUsbBare device(u"0-3723", &record, 0x80000, 1, 4, 0);
        if (withOpen)
            camera->script.arm(data + 1, size - 1);
        const HRESULT opened = device.bOpenUSB(true, true);
        if (opened == S_OK) {
            if (!withOpen)
                camera->script.arm(data + 1, size - 1);
            readBack(device);
            readDefects(device);
        }
    }
    Usb::Sim::unplug(id);
}

TV_FUZZ_TARGET
