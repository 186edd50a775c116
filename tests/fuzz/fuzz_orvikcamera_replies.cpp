// What the USB3 camera answers the SDK's commands and what its update files
// hold: the ISP block's load and save replies and the firmware statuses on
// the auxiliary endpoint (0x84), the FPGA version reply on the statistics
// endpoint (0x88), FX3 firmware files and FPGA token files.
//
// The simulated camera answers; the input replaces its IN transfers on 0x84
// and 0x88 one by one.
//
// Refused means: the call gives its documented code and the caller's block
// stays as it was; a block is taken only from a reply the camera marked as
// one (B8 B8 A8 A8, status 0, 104 bytes or more); a version only from a
// version reply; progress stays within 0..100 and never goes back; an FPGA
// token file gives one byte per token or is refused for a one-character token.
//
// Input: byte 0 picks the call. Replies: records of u16 length L and L bytes
// (cut to the transfer); L 0xFFFF: the camera's own answer; 0xFFFE: nothing
// comes. Firmware: u16 file size (below 8 KiB, bytes i * 7) before the
// records. Tokens: the file itself.

#include "fuzzkit.h"

#include "avocetmodel.h"
#include "commandsender.h"
#include "firmwareupdate.h"
#include "ispparam.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "replyscript.h"
#include "simusb.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvikcamera;

namespace {

enum Call : uint8_t { IspLoad, IspSave, Firmware, FpgaVersion, FpgaTokens, Calls };


// The simulated camera, its replies on 0x84 and 0x88 replaced or recorded.
class ScriptedAvocet : public Usb::AvocetModel
{
public:
    bool bulkIn(uint8_t ep, uint8_t *data, size_t &len) override
    {
        const size_t room = len;
        const bool own = AvocetModel::bulkIn(ep, data, len);
        if (ep != 0x84 && ep != 0x88)
            return own;
        switch (script.next(data, room, own, len, false)) {
        case TvFuzz::ReplyScript::Outcome::Own:
            return own;
        case TvFuzz::ReplyScript::Outcome::Replaced:
            return true;
        case TvFuzz::ReplyScript::Outcome::NoReply:
            break;
        }
        return false;
    }

    TvFuzz::ReplyScript script;
};

void prepareProcess()
{
    TvFuzz::useOwnSimulatedDevices();
}

struct Progress {
    std::vector<std::pair<int, float>> reports;
};

void onUpgrade(int stage, float percent, void *context)
{
    static_cast<Progress *>(context)->reports.emplace_back(stage, percent);
}

bool sameBlock(const OrvikISPParam &a, const OrvikISPParam &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One call against the camera; every answer checked.
void runCall(uint8_t call, ScriptedAvocet &camera, OrvikcamDevice &device, const uint8_t *rest, size_t size)
{
    switch (call) {
    case IspLoad: {
        camera.script.arm(rest, size);
        OrvikISPParam block{};
        for (int i = 0; i < 24; ++i)
            block.words[i] = 0x5A5A0000u + uint32_t(i);
        const OrvikISPParam before = block;
        bool accepted = true;
        const int r = loadIspParam(&device, block, accepted);
        TV_FUZZ_CHECK(r == ORVIK_OK || r == ORVIK_TRANSFER_FAILED);
        if (!accepted) {
            TV_FUZZ_CHECK(sameBlock(block, before));
        } else {
            const std::vector<uint8_t> reply = camera.script.last();
            if (!reply.empty()) { // a scripted reply, not the camera's own
                TV_FUZZ_CHECK(reply.size() >= 104 && reply[0] == 0xB8 && reply[1] == 0xB8 && reply[2] == 0xA8
                              && reply[3] == 0xA8 && reply[7] == 0);
                TV_FUZZ_CHECK(std::memcmp(&block.words[0], reply.data() + 8, 4) == 0);
            }
        }
        break;
    }
    case IspSave: {
        camera.script.arm(rest, size);
        const int r = saveIspParam(&device, defaultIspParam());
        TV_FUZZ_CHECK(r == ORVIK_OK || r == ORVIK_TRANSFER_FAILED || (r >= 8 && r <= 12));
        break;
    }
    case Firmware: {
        if (size < 2)
            return;
        const size_t fileSize = size_t(rest[0] | rest[1] << 8) % 8192;
        std::string bytes(fileSize, '\0');
        for (size_t i = 0; i < fileSize; ++i)
            bytes[i] = char(i * 7);
        const QString path = TvFuzz::writeInput("fw.bin", reinterpret_cast<const uint8_t *>(bytes.data()), fileSize);
        camera.script.arm(rest + 2, size - 2);
        Progress progress;
        device.setCallback([](OrvikcamDevice::Callbacks &c) { c.upgrade = onUpgrade; }, &progress);
        OrvikUpgradeFx3 upgrade(device);
        const int r = upgrade.Upgrade(path.toLocal8Bit().constData());
        TV_FUZZ_CHECK(r == ORVIK_OK || r == ORVIK_BAD_ARGUMENT || r == ORVIK_TRANSFER_FAILED || r == 6
                      || (r >= 8 && r <= 12));
        if (fileSize == 0)
            TV_FUZZ_CHECK(r == ORVIK_BAD_ARGUMENT && progress.reports.empty());
        float previous = 0;
        for (const auto &[stage, percent] : progress.reports) {
            TV_FUZZ_CHECK(stage >= kUpgradeStarted && stage <= kUpgradeDone);
            TV_FUZZ_CHECK(percent >= previous && percent <= 100.0f);
            previous = percent;
        }
        break;
    }
    case FpgaVersion: {
        const Command request = kFpgaVersionRequest;
        camera.script.arm(rest, size);
        if (synchSendData(&device, request.data(), int(request.size())) != ORVIK_OK)
            return;
        uint16_t version = 0xABCD;
        bool depurple = false;
        const int r = getFpga(device, version, depurple);
        TV_FUZZ_CHECK(r == 0 || r == -1);
        if (r == -1)
            TV_FUZZ_CHECK(version == 0xABCD);
        const std::vector<uint8_t> reply = camera.script.last();
        if (r == 0 && !reply.empty()) {
            TV_FUZZ_CHECK(isVersionReply(reply.data(), reply.size()));
            TV_FUZZ_CHECK(version == uint16_t(reply[16] | reply[17] << 8));
        }
        break;
    }
    default:
        break;
    }
}

void checkTokens(const uint8_t *data, size_t size)
{
    const QString path = TvFuzz::writeInput("fpga.txt", data, size);
    std::string bytes = "kept";
    const bool ok = readFpgaTokens(path.toLocal8Bit().constData(), bytes);
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<std::string> tokens;
    for (std::string t; in >> t;)
        tokens.push_back(t);
    bool single = false;
    for (const std::string &t : tokens)
        single = single || t.size() < 2;
    TV_FUZZ_CHECK(ok == !single);
    if (ok)
        TV_FUZZ_CHECK(bytes.size() == tokens.size());
}

// The camera's own replies to one call, as a script.
QByteArray recordedScript(uint8_t call, const QByteArray &head = QByteArray())
{
    auto camera = std::make_shared<ScriptedAvocet>();
    if (call == Firmware)
        camera->setFirmwareStatuses({0, 0, 3});
    const int id = Usb::Sim::plug(camera);
    {
        OrvikcamDevice device;
        device.findEndpoints();
        camera->script.record();
        runCall(call, *camera, device, reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()));
    }
    Usb::Sim::unplug(id);
    return camera->script.recorded(QByteArray(1, char(call)) + head);
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    prepareProcess();
    TvFuzz::writeSeed(seeds, "isp-load", recordedScript(IspLoad));
    TvFuzz::writeSeed(seeds, "isp-save", recordedScript(IspSave));
    TvFuzz::writeSeed(seeds, "firmware", recordedScript(Firmware, QByteArray("\xe8\x03", 2))); // 1000 bytes
    TvFuzz::writeSeed(seeds, "fpga-version", recordedScript(FpgaVersion));
    TvFuzz::writeSeed(seeds, "tokens", QByteArray(1, char(FpgaTokens)) + "FF 00 1A\r\n2b 9C\t00\n");
    TvFuzz::writeSeed(seeds, "tokens-single", QByteArray(1, char(FpgaTokens)) + "FF 0 1A\n");
}

void fuzzOne(const uint8_t *data, size_t size)
{
    prepareProcess();
    if (size < 1)
        return;
    const uint8_t call = data[0] % Calls;
    if (call == FpgaTokens) {
        checkTokens(data + 1, size - 1);
        return;
    }
    auto camera = std::make_shared<ScriptedAvocet>();
    const int id = Usb::Sim::plug(camera);
    {
        OrvikcamDevice device;
        device.findEndpoints();
        runCall(call, *camera, device, data + 1, size - 1);
    }
    Usb::Sim::unplug(id);
}

TV_FUZZ_TARGET
