// model: one USB camera model in process on the simulated camera.
//   ocprobe model <name> [--res N] [--usb3|--usb2] [--fpga V] [--protocol B] [--sim-pattern P] [--no-start]
//                 [--set key=value] [--grab N] [--inject what] [--transcript] [--last-bulk] ...
// The camera is opened and started at resolution N before the first action;
// the request log is cleared after the start. Actions run in the order given:
//   --set expo=us | gain=percent | speed=level | roi=l,t,r,b | still=r | video=r | bandwidth=b
//   --grab N        reads N frames, one line each with the model's and the
//                   simulated camera's checksums
//   --inject what   a fault of the next frame (see kInjections)
// --fpga: the FPGA version the camera answers; --protocol: its 0x10 answer;
// --no-status: the status word 0x230B never comes.
//   --precise N     the precise frame rate the next writes use
//   --transcript    the requests since the start (or the last --transcript), decoded:
//                   S sensor, T timing (0x0D), H hardware (0x0B), C CCD (0x08), V other vendor
//   --last-bulk     the pairs of the last 0xDA request, or of the last 0x22
//                   triples when those came later
// Models are rows of kModels; a family adds its rows and, where its
// sensor writes travel another way, its request codes.

#include "ocprobe.h"

#include "ccdpair.h"
#include "epidote.h"
#include "feldspar.h"
#include "galena.h"
#include "hematite.h"
#include "implcfg.h"
#include "modelregistry.h"
#include "orvikcamgeometry.h"
#include "plbase.h"
#include "processstate.h"
#include "simusb.h"
#include "winclock.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {

// One model object behind the probe, whatever its class.
struct ProbeRun {
    virtual ~ProbeRun() = default;
    virtual ICam &device() = 0;
    virtual PlBase &pipeline() = 0;
    virtual HRESULT start(std::uint8_t resolution) = 0;
    virtual void stop() = 0;
    virtual void switchTo(std::uint8_t resolution, bool still) = 0;
    RoiRect region {}; // the last --set roi, given to the frame reads
};

template <typename M>
struct ProbeRunOf final : ProbeRun {
    std::unique_ptr<M> m;
    ICam &device() override { return *m; }
    PlBase &pipeline() override { return *m; }
    HRESULT start(std::uint8_t r) override { return m->StartCamera(r); }
    void stop() override { m->StopCamera(); }
    void switchTo(std::uint8_t r, bool still) override { m->SwitchStill(r, still); }
};

template <typename M>
std::unique_ptr<ProbeRun> make(const ModelRecord *record, Implcfg *store, const char16_t *path)
{
    auto run = std::make_unique<ProbeRunOf<M>>();
    run->m = std::make_unique<M>(record, store, path);
    return run;
}

struct ProbeModel {
    const char *name;
    std::uint16_t pid;     // the registry's record; the USB 2 record is pid2
    std::uint16_t pid2;
    std::uint8_t sensorCode; // request code of sensor writes
    std::unique_ptr<ProbeRun> (*build)(const ModelRecord *, Implcfg *, const char16_t *);
    Usb::OrvikcamSimCamera::GeometryRule geometry;
    bool sony = false; // the Sony-sensor camera script and geometry
};

const ProbeModel kModels[] = {
    {"galena", 0x1107, 0, 0x0B, make<CGalena>, Usb::galenaGeometry},
    {"galenav2", 0x1381, 0, 0x0B, make<CGalenaV2>, Usb::galenaGeometry},
    {"dolomite", 0x1345, 0, 0x0B, make<CDolomite>, Usb::galenaGeometry},
    {"epidote", 0x1217, 0x1218, 0x26, make<CEpidote>, Usb::epidoteGeometry},
    {"epidotev2", 0x134B, 0x134C, 0x26, make<CEpidoteV2>, Usb::epidoteGeometry},
    {"agate", 0x8146, 0, 0, make<CAgate>, nullptr},
    {"agatev2", 0x8148, 0, 0, make<CAgateV2>, nullptr},
    {"beryl", 0x8311, 0, 0, make<CBeryl>, [](auto &v) { return Usb::ccdPairGeometry(v, false, false); }},
    {"berylv2", 0x8316, 0, 0, make<CBerylV2>, [](auto &v) { return Usb::ccdPairGeometry(v, false, true); }},
    {"cinnabar", 0x8500, 0, 0, make<CCinnabar>, [](auto &v) { return Usb::ccdPairGeometry(v, true, false); }},
    {"cinnabarv2", 0x8506, 0, 0, make<CCinnabarV2>, [](auto &v) { return Usb::ccdPairGeometry(v, true, true); }},
    {"feldspar", 0x1332, 0x1333, 0, make<CFeldspar>, nullptr, true},
    {"hematitev4", 0x1493, 0x1494, 0, make<CHematiteV4>, nullptr, true},
};

// The (register, value) entries of a bulk: 0xDA pairs, or 0x22 triples whose
// first word (0x02BA, or 0xFFFF in a pause) is left out.
void printBulk(const Usb::OrvikcamSimCamera::Request &r)
{
    const std::size_t step = r.code == 0x22 ? 6 : 4, skip = step - 4;
    for (std::size_t k = 0; k + step <= r.data.size(); k += step)
        std::printf("0x%04X=0x%04X\n", r.data[k + skip] | r.data[k + skip + 1] << 8,
                    r.data[k + skip + 2] | r.data[k + skip + 3] << 8);
}

// Faults of the next frame: a block 16 bytes short, the last read one byte
// short (a field stream's extra byte), one block more than the frame has.
const char *const kInjections[] = {"short-block", "drop-extra-byte", "extra-block"};

std::uint32_t fnv(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

void printTranscript(const Usb::OrvikcamSimCamera &cam, const ProbeModel &model)
{
    const auto ccd = cam.ccdWrites(); // the 0x08 requests, decoded, in order
    std::size_t nextCcd = 0;
    for (const auto &r : cam.requests()) {
        if (r.in)
            continue;
        if (r.code == 0x08 && nextCcd < ccd.size()) {
            const auto &w = ccd[nextCcd++];
            std::printf("C %u=0x%06X%s\n", unsigned(w.reg), unsigned(w.value), w.fiveByte ? "" : " short");
        } else if (r.code == model.sensorCode)
            std::printf("S 0x%04X=0x%02X\n", r.index, r.value);
        else if (r.code == 0x0D)
            std::printf("T 0x%04X=0x%04X\n", r.index, r.value);
        else if (r.code == 0x0B)
            std::printf("H 0x%04X=0x%04X\n", r.index, r.value);
        else if (r.code == 0x26)
            std::printf("S 0x%04X=0x%02X\n", r.index, r.value);
        else if (r.code != 0xDA)
            std::printf("V 0x%02X value 0x%04X index 0x%04X\n", r.code, r.value, r.index);
        else
            std::printf("V 0xDA %zu pairs\n", r.data.size() / 4);
    }
}

bool parseRect(const std::string &text, RoiRect &r)
{
    long v[4];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    r = {std::int32_t(v[0]), std::int32_t(v[1]), std::int32_t(v[2]), std::int32_t(v[3])};
    return true;
}

int setValue(ProbeRun &run, const std::string &assignment)
{
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return std::fprintf(stderr, "bad --set %s\n", assignment.c_str()), 2;
    const std::string key = assignment.substr(0, eq), text = assignment.substr(eq + 1);
    if (key == "roi") {
        RoiRect r {};
        if (!parseRect(text, r))
            return std::fprintf(stderr, "bad rectangle %s\n", text.c_str()), 2;
        const RoiRect a = run.device().AlignRoi(r);
        std::printf("roi %d,%d,%d,%d\n", a.left, a.top, a.right, a.bottom);
        run.device().bWriteRoi(a);
        run.region = a;
        return 0;
    }
    unsigned long v = 0;
    if (!ocprobeNumber(text, v) || v > 0xFFFFFFFFul)
        return std::fprintf(stderr, "bad value %s\n", text.c_str()), 2;
    HRESULT hr = S_OK;
    if (key == "expo")
        hr = run.device().SetExpoTime(std::uint32_t(v), 0);
    else if (key == "gain")
        hr = v > 0xFFFF ? E_INVALIDARG : run.device().SetExpoGain(std::uint16_t(v));
    else if (key == "speed")
        hr = run.device().SetFrameRate(std::uint32_t(v), 0);
    else if (key == "bandwidth")
        hr = run.device().SetBandwidth(std::uint32_t(v), true);
    else if (key == "still" || key == "video")
        run.switchTo(std::uint8_t(v), key == "still");
    else
        return std::fprintf(stderr, "unknown key %s\n", key.c_str()), 2;
    std::printf("set %s: 0x%08x\n", key.c_str(), unsigned(hr));
    return 0;
}

int grab(ProbeRun &run, Usb::OrvikcamSimCamera &cam, unsigned long count)
{
    PlBase &p = run.pipeline();
    int w = 0, h = 0;
    p.resolutionSize(p.resolution, w, h);
    std::vector<std::uint8_t> buffer(std::size_t(p.frameBytes) + 64);
    for (unsigned long i = 0; i < count; ++i) {
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        const int r = p.ReadFrame(&record, w, h, &run.region, nullptr);
        const std::uint64_t n = cam.frameNumber();
        const std::vector<std::uint8_t> truth = cam.expectedFrame(n);
        const std::size_t bytes = record.received;
        // Samples only: a stamped frame's trailer is laid out by the camera's own rule.
        const std::size_t stamped = r == 1 && (record.info.flags & 1) ? kEpidoteTrailer : 0;
        const std::size_t hashed = std::min(truth.size(), bytes ? bytes : truth.size()) - stamped;
        std::printf("frame %lu: status %d, %zu bytes, 0x%08x, camera 0x%08x", i, r, bytes,
                    r == 1 ? fnv(buffer.data(), bytes - stamped) : 0u, fnv(truth.data(), hashed));
        if (r == 1 && (record.info.flags & 1))
            std::printf(", seq %u, ts %llu", unsigned(record.info.sequence),
                        static_cast<unsigned long long>(record.info.timestamp));
        std::printf("\n");
    }
    return 0;
}

int model(int argc, char **argv)
{
    if (argc < 1)
        return std::fprintf(stderr, "model needs a name\n"), 2;
    const ProbeModel *m = nullptr;
    for (const ProbeModel &row : kModels)
        if (std::strcmp(row.name, argv[0]) == 0)
            m = &row;
    if (!m)
        return std::fprintf(stderr, "unknown model %s\n", argv[0]), 2;
    const std::vector<std::string> args(argv + 1, argv + argc);

    unsigned long res = 0, fpga = 0x0123, protocol = 1;
    std::string pattern = "seeded";
    bool usb2 = false, noStart = false, noStatus = false, fpgaGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--usb2")
            usb2 = true;
        else if (args[i] == "--no-start")
            noStart = true;
        else if (args[i] == "--no-status")
            noStatus = true;
        else if (args[i] == "--sim-pattern" && i + 1 < args.size())
            pattern = args[++i];
        else if ((args[i] == "--res" || args[i] == "--fpga" || args[i] == "--protocol") && i + 1 < args.size()) {
            unsigned long &target = args[i] == "--res" ? res : args[i] == "--fpga" ? fpga : protocol;
            fpgaGiven = fpgaGiven || args[i] == "--fpga";
            if (!ocprobeNumber(args[++i], target) || target > 0xFFFF)
                return std::fprintf(stderr, "bad %s\n", args[i - 1].c_str()), 2;
        }
    }
    const std::uint16_t pid = usb2 && m->pid2 ? m->pid2 : m->pid;
    const ModelRecord *record = FindModelByProductId(pid);
    if (!record || res >= record->videoResCount)
        return std::fprintf(stderr, "no record or resolution for %s\n", m->name), 2;

    Win::Clock::setScale(0.01);
    setLogSink([](const char *) {});
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 1);
    if (!cam->setPattern(pattern))
        return std::fprintf(stderr, "unknown pattern %s\n", pattern.c_str()), 2;
    cam->setFpgaVersion(std::uint16_t(fpga));
    cam->setIspLevel(std::uint8_t(protocol)); // the CCD register form: 1 long
    cam->setTrailer(0, 100000); // frame n's tick: n x 100000 (1 ms in 1/100 us)
    if (m->geometry)
        cam->setGeometryRule(m->geometry);
    if (m->sony) {
        Usb::applySonySensorModel(*cam, fpgaGiven ? std::uint16_t(fpga) : std::uint16_t(0x0321));
    } else {
        if (!noStatus)
            cam->setReg(0xFFFF, 0x230B); // the status word of the cameras that wait for it
        cam->setReg(0x3016, 0x0900); // the sensor's ready answer (9, 0)
    }
    Usb::Sim::plug(cam);
    char path8[16];
    std::snprintf(path8, sizeof path8, "0-%04x", pid);
    const std::u16string path(path8, path8 + std::strlen(path8));
    Implcfg store;
    int rc = 0;
    {
        std::unique_ptr<ProbeRun> run = m->build(record, &store, path.c_str());
        HRESULT hr = run->pipeline().EnsureOpen(nullptr, nullptr);
        std::printf("open: 0x%08x\n", unsigned(hr));
        if (!noStart) {
            hr = run->start(std::uint8_t(res));
            std::printf("start %lu: 0x%08x\n", res, unsigned(hr));
        }
        cam->clearRequests();
        for (std::size_t i = 0; i < args.size() && rc == 0; ++i) {
            const std::string &o = args[i];
            if (o == "--usb2" || o == "--usb3" || o == "--no-start" || o == "--no-status")
                continue;
            if (o == "--res" || o == "--fpga" || o == "--protocol" || o == "--sim-pattern") {
                ++i;
                continue;
            }
            if (o == "--transcript") {
                printTranscript(*cam, *m);
                cam->clearRequests();
                continue;
            }
            if (o == "--last-bulk") {
                const auto log = cam->requests();
                for (auto it = log.rbegin(); it != log.rend(); ++it)
                    if (it->code == 0xDA || (it->code == 0x22 && !it->in)) {
                        printBulk(*it);
                        break;
                    }
                continue;
            }
            if (i + 1 >= args.size())
                return std::fprintf(stderr, "%s needs a value\n", o.c_str()), 2;
            const std::string &value = args[++i];
            if (o == "--set") {
                rc = setValue(*run, value);
            } else if (o == "--precise") {
                unsigned long v = 0;
                if (!ocprobeNumber(value, v) || v > 0xFFFFFFFFul)
                    return std::fprintf(stderr, "bad precise %s\n", value.c_str()), 2;
                run->pipeline().precise = std::uint32_t(v);
            } else if (o == "--grab") {
                unsigned long n = 0;
                if (!ocprobeNumber(value, n) || n > 1000)
                    return std::fprintf(stderr, "bad count %s\n", value.c_str()), 2;
                rc = grab(*run, *cam, n);
            } else if (o == "--inject") {
                bool known = false;
                for (const char *k : kInjections)
                    known = known || value == k;
                if (!known)
                    return std::fprintf(stderr, "unknown injection %s\n", value.c_str()), 2;
                if (value == "short-block")
                    cam->badBlockOnce(1);
                else if (value == "drop-extra-byte")
                    cam->dropLastByteOnce();
                else
                    cam->extraBlockOnce();
            } else {
                return std::fprintf(stderr, "unknown option %s\n", o.c_str()), 2;
            }
        }
        run->stop();
    }
    Usb::Sim::unplugAll();
    return rc;
}

const OcprobeCommands registered {
    {"model", "<name> [--res N] [--usb2] [--fpga V] [--precise N] [--set k=v] [--grab N] [--inject what] [--transcript] [--last-bulk] ...",
     model}};

} // namespace
