// orvikcamera-simrun scripts of the exposure, AE, region and colour controls:
//   stats     open the cameras, stream statistics (no image data), run the AE
//             loop through the core (--core real, or script:t,g;...), print
//             what the core was given and what the SDK read back
//   exptime   Set_Exptime (--ms), put_ExpoAGain (--gain), put_ExpoVmax (--vmax),
//             the max and min auto-exposure getters
//   aewindow  AE window (--window), flip (--flip 1), balance regions (--wb
//             w,h,x,y; --bbl-region x0,y0,x1,y1), scene (--scene mode,target),
//             target point (--target), log switch (--log 0|1)
//   colour    colour block, getters, contrast, sharpen, LSC, flash texts
//   gamma     put_Gamma (--gamma g) and get_Gamma
// Further options: --split n (statistics split count), --ae 0|1, --blocks n
// (core calls, or blocks with AE off, to wait for), --bbl 1 (a black balance
// while streaming), --depurple 1, --pattern (default flat:100), --pattern2
// (the second camera's), --period ms (frame period, default 20), --stats-length n,
// --black-delay n (status 0x9C reads 0 n times after a black balance), --wait
// blocks (wait for blocks sent rather than core calls).
#include "simrun_scripts.h"

#include "orvikcamera.h"
#include "scriptedcore.h"
#include "simusb.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace SimRunScripts {

namespace {

const char *const kOptions[] = {"--ms", "--split", "--core", "--ae", "--blocks", "--flip", "--target", "--gamma",
                                "--depurple", "--bbl", "--wb", "--bbl-region", "--scene", "--log", "--gain",
                                "--vmax", "--pattern2", "--period", "--stats-length", "--black-delay", "--wait"};

// Reads argv from index 1 as strict key and value pairs, without checking that a key starts with
// dashes, so one stray argument shifts all later pairs. A last key without a value is dropped:
// with argc 4, argv[1] and argv[2] form a pair and argv[3] is ignored. A repeated key keeps its
// last value.
std::map<std::string, std::string> options(const Context &c)
{
    std::map<std::string, std::string> out;
    for (int i = 1; i + 1 < c.argc; i += 2)
        out[c.argv[i]] = c.argv[i + 1];
    return out;
}

// The fallback applies only when the key is absent; an option given as an empty string comes back
// empty.
std::string opt(const std::map<std::string, std::string> &o, const char *key, const char *fallback = "")
{
    auto it = o.find(key);
    return it == o.end() ? fallback : it->second;
}

// Four unsigned numbers "a,b,c,d"; false when absent or malformed.
bool four(const std::map<std::string, std::string> &o, const char *key, uint32_t v[4])
{
    // The numbers are stored as they are parsed, so "10,20,30" fills three elements and still
    // returns false. Callers must use v only after true. Text after the fourth number is ignored.
    const std::string text = opt(o, key);
    return !text.empty() && std::sscanf(text.c_str(), "%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3]) == 4;
}

// One key=value line per SDK result. The test fixture splits at the first equals sign, so the key
// itself must not contain one.
void say(const char *what, int value)
{
    std::printf("%s=%d\n", what, value);
}

// Guards g_bbl, which the SDK's callback appends to while the script polls its size from its own
// thread.
std::mutex g_bblMutex;
std::vector<std::string> g_bbl;

// Turns the three values into text during the call, so nothing depends on the pointers staying
// valid after it returns.
void onBbl(int *r, int *g, int *b, void *)
{
    std::lock_guard<std::mutex> lock(g_bblMutex);
    g_bbl.push_back(std::to_string(*r) + "," + std::to_string(*g) + "," + std::to_string(*b));
}

size_t bblCount()
{
    std::lock_guard<std::mutex> lock(g_bblMutex);
    return g_bbl.size();
}

// Reads four bytes as a little-endian number: 01 02 00 00 gives 513. A block that ends before
// offset + 4 gives 0, so an empty block is fine. Adding to the offset, rather than subtracting
// from the size, keeps the unsigned comparison from wrapping on short blocks.
uint32_t word(const std::vector<uint8_t> &block, size_t offset)
{
    return block.size() < offset + 4 ? 0
                                     : uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8
                                           | uint32_t(block[offset + 2]) << 16 | uint32_t(block[offset + 3]) << 24;
}

OrvikcamHandle openCamera(const Context &c, size_t i)
{
    const Usb::DeviceDescriptor d = c.models[i]->descriptor();
    return Orvikcam_Open(d.idVendor, d.idProduct);
}

// The configurations of all cameras share one list, in the order the core entry point received
// them; the index in the key is the position in that list, not a camera number.
void printConfigs()
{
    const std::vector<AeConfig> configs = ScriptedCore::configs();
    for (size_t i = 0; i < configs.size(); ++i) {
        const AeConfig &k = configs[i];
        std::printf("config%zu=%d,%d,%d,%d,%d,%d,%d\n", i, k.iType, k.iTargetLuma, k.iRoiX, k.iRoiY, k.iRoiWidth,
                    k.iRoiHeight, k.iLogEnable);
    }
}

// Sets up the simulated cameras before opening them, starts the streams, waits for enough core
// calls or blocks, then reads exposure back while still streaming. The records are printed only
// after stop and close, so the printing does not delay the stream.
void stats(Context &c, const std::map<std::string, std::string> &o)
{
    const std::string pattern = opt(o, "--pattern", "flat:100");
    for (auto &m : c.models) {
        // Compares addresses, so each model except the first counts as second. Those take
        // --pattern2 and fall back to the first camera's pattern when it is not given.
        const bool second = &m != &c.models.front();
        m->setFrameSource(Usb::SimFrameSource::fromPattern(second ? opt(o, "--pattern2", pattern.c_str()) : pattern));
        m->setSilent(true);
        m->setStatsSplit(uint32_t(std::atoi(opt(o, "--split", "0").c_str())));
        m->setFramePeriodMs(std::atof(opt(o, "--period", "20").c_str()));
        m->setStatsLength(size_t(std::atoi(opt(o, "--stats-length", "9216").c_str())));
        m->setBlackStatusDelay(std::atoi(opt(o, "--black-delay", "0").c_str()));
    }
    std::vector<OrvikcamHandle> handles;
    for (size_t i = 0; i < c.models.size(); ++i) {
        OrvikcamHandle h = openCamera(c, i);
        std::printf("open%zu=%s\n", i, h ? "ok" : "null");
        if (!h)
            return;
        handles.push_back(h);
        // Registered before Orvikcam_Start, so that a black balance update made during the start
        // is already counted in g_bbl.
        Orvikcam_SetBBLRegisterUpdateCallback(h, onBbl, nullptr);
    }
    if (!opt(o, "--log").empty())
        say("log", Orvikcam_Log_Enable(uint8_t(std::atoi(opt(o, "--log").c_str()))));
    uint32_t scene[4] = {0, 0, 0, 0};
    if (four(o, "--scene", scene))
        say("scene", Orvikcam_MicroscopicScene_Mode(scene[0], scene[1]));
    uint32_t window[4];
    const bool windowed = four(o, "--window", window);
    // Only the first camera gets the auto-exposure setting; the window below goes to every camera,
    // each time after its own start.
    say("ae", Orvikcam_put_AutoExpoEnable(handles[0], uint32_t(std::atoi(opt(o, "--ae", "1").c_str()))));
    for (OrvikcamHandle h : handles) {
        say("start", Orvikcam_Start(h));
        if (windowed)
            say("window", Orvikcam_AreaExposure(h, window[0], window[1], window[2], window[3]));
    }
    for (int id : c.ids)
        Usb::Sim::notify(id);
    // Done when the core had its calls, or (--wait blocks) the camera sent
    // that many blocks, for blocks that never reach the core.
    const size_t blocks = size_t(std::atoi(opt(o, "--blocks", "12").c_str()));
    // The two conditions count differently: blocks are those of the first camera alone, while core
    // calls are the total over all cameras, so two cameras reach the default 12 together. The
    // result of the wait is not checked, so after 60 seconds the script goes on and prints what it
    // has.
    if (opt(o, "--wait") == "blocks")
        waitUntil([&] { return c.models[0]->statsBlocksSent() >= blocks; }, 60000);
    else
        waitUntil([&] { return ScriptedCore::calls().size() >= blocks; }, 60000);
    if (opt(o, "--bbl") == "1") {
        // An update caused by the start may come late. Taking the count before it arrived would
        // let it satisfy the second wait in place of the one requested here. The closing 200 ms
        // leave time for further updates, which then show up in bbl-count.
        waitUntil([] { return bblCount() > 0; }, 2000); // the one from start, if any
        const size_t before = bblCount();
        std::printf("bbl-before=%zu\n", before);
        say("black-balance", Orvikcam_put_BlackBalance(handles[0], 1, 2, 3));
        waitUntil([&] { return bblCount() > before; }, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Fixes the number of calls before the getters and the stop, because the core may be called
    // again until the streams end. The record list only grows, so the resize below can only cut
    // it: with 12 counted here and 14 recorded at the end, the last two are dropped.
    const size_t calls = ScriptedCore::calls().size();
    // Start values that stay visible in the output when a getter returns without writing.
    uint16_t gain = 7;
    float time = -1;
    say("get-gain", Orvikcam_get_ExpoAGain(handles[0], &gain));
    say("get-time", Orvikcam_get_ExpoTime(handles[0], &time));
    std::printf("gain=%u\ntime=%g\n", gain, double(time));
    for (OrvikcamHandle h : handles)
        say("stop", Orvikcam_Stop(h));
    for (OrvikcamHandle h : handles)
        say("close", Orvikcam_Close(h));
    std::vector<ScriptedCore::Call> all = ScriptedCore::calls();
    all.resize(calls);
    std::printf("calls=%zu\n", all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const ScriptedCore::Call &k = all[i];
        std::printf("call%zu=%u,%u,%d,%u,%u,%g,%d,%d,%d,%g,%d\n", i, k.cell0, k.cellLast, k.cellsEqual ? 1 : 0,
                    k.cellMean, k.histogramSum, double(k.overExposureSum), k.bins, k.cells, k.mode, k.timeMs,
                    k.gain);
    }
    const std::vector<uint8_t> last = c.models[0]->lastStatsBlock();
    std::printf("blocks-sent=%llu\n", (unsigned long long)c.models[0]->statsBlocksSent());
    // The offset works out as 8192 + 16 + 4 * 48 = 8400, so the block needs at least 8404 bytes; a
    // shorter one prints 0.
    std::printf("model-window-sum=%u\n", word(last, 8 * 1024 + 16 + 4 * (2064 - 2016)));
    std::printf("model-cell0=%u\n", word(last, 16));
    // Held until the function returns. The mutex is not recursive, so bblCount() must not be
    // called from here on.
    std::lock_guard<std::mutex> lock(g_bblMutex);
    std::printf("bbl-count=%zu\n", g_bbl.size());
    for (size_t i = 0; i < g_bbl.size(); ++i)
        std::printf("bbl%zu=%s\n", i, g_bbl[i].c_str());
    printConfigs();
}

// The setters run only when their option is given, each followed by a read back where there is a
// getter for it. The range and limit getters always run, and the calls with bad arguments come
// after them, so they cannot change the values printed before.
void exptime(Context &c, const std::map<std::string, std::string> &o)
{
    OrvikcamHandle h = openCamera(c, 0);
    // A failed open is printed but does not end the script; the calls below then get the null
    // handle and their results are printed as usual.
    std::printf("open=%s\n", h ? "ok" : "null");
    if (opt(o, "--size") == "1920")
        say("size", Orvikcam_set_Size(h, 1920, 1080));
    const std::string ms = opt(o, "--ms");
    if (!ms.empty()) {
        std::printf("mark=exptime\n");
        say("exptime", Orvikcam_Set_Exptime(h, std::strtof(ms.c_str(), nullptr)));
        float t = -1;
        say("get-time", Orvikcam_get_ExpoTime(h, &t));
        std::printf("time=%g\n", double(t));
    }
    const std::string gain = opt(o, "--gain");
    if (!gain.empty()) {
        say("put-gain", Orvikcam_put_ExpoAGain(h, uint16_t(std::atoi(gain.c_str()))));
        uint16_t g = 7;
        say("get-gain", Orvikcam_get_ExpoAGain(h, &g));
        std::printf("gain=%u\n", g);
    }
    const std::string vmax = opt(o, "--vmax");
    // Base 0 lets the prefix choose the number base: 0x10 is 16, 010 is 8 and 10 is ten.
    if (!vmax.empty())
        say("put-vmax", Orvikcam_put_ExpoVmax(h, uint32_t(std::strtoul(vmax.c_str(), nullptr, 0))));
    float min = -1, max = -1, def = -7;
    say("time-range", Orvikcam_get_ExpTimeRange(h, &min, &max, &def));
    std::printf("time-range-values=%g,%g,%g\n", double(min), double(max), double(def));
    uint16_t gmin = 0, gmax = 0, gdef = 7;
    say("gain-range", Orvikcam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef));
    std::printf("gain-range-values=%u,%u,%u\n", gmin, gmax, gdef);
    uint16_t maxTime = 0, maxGain = 0;
    say("max-auto", Orvikcam_get_MaxAutoExpoTimeAGain(h, &maxTime, &maxGain));
    std::printf("max-auto-values=%u,%u\n", maxTime, maxGain);
    uint32_t minTime = 7;
    uint16_t minGain = 7;
    say("min-auto", Orvikcam_get_MinAutoExpoTimeAGain(h, &minTime, &minGain));
    std::printf("min-auto-values=%u,%u\n", minTime, minGain);
    say("max-auto-null", Orvikcam_get_MaxAutoExpoTimeAGain(h, nullptr, &maxGain));
    say("put-max-auto", Orvikcam_put_MaxAutoExpoTimeAGain(h, 1, 1));
    say("exptime-nan", Orvikcam_Set_Exptime(h, std::nanf("")));
    say("exptime-null", Orvikcam_Set_Exptime(nullptr, 10.0f));
    say("put-time-null", Orvikcam_put_ExpoTime(nullptr, 5));
    say("get-time-null", Orvikcam_get_ExpoTime(h, nullptr));
    say("close", Orvikcam_Close(h));
    // Uses the old handle value on purpose after the close, to print what the SDK returns for a
    // handle that is no longer open.
    say("gain-closed", Orvikcam_put_ExpoAGain(h, 5));
}

// Runs its steps in a fixed order, whatever the order of the options. The array v is shared
// between them and overwritten by each call of four(), so a step may read it only inside its own
// condition.
void aewindow(Context &c, const std::map<std::string, std::string> &o)
{
    OrvikcamHandle h = openCamera(c, 0);
    std::printf("open=%s\n", h ? "ok" : "null");
    uint32_t v[4];
    if (four(o, "--window", v)) {
        std::printf("mark=window\n");
        say("window", Orvikcam_AreaExposure(h, v[0], v[1], v[2], v[3]));
    }
    if (opt(o, "--flip") == "1") {
        std::printf("mark=flip\n");
        say("flip", Orvikcam_rotate_imageVertical(h, 1));
    }
    if (four(o, "--wb", v))
        say("wb", Orvikcam_Set_WhiteBalancePart(h, v[0], v[1], v[2], v[3]));
    if (four(o, "--bbl-region", v))
        say("bbl-region", Orvikcam_Set_BBL(h, v[0], v[1], v[2], v[3]));
    if (four(o, "--scene", v)) {
        // All four numbers are needed here, as two pairs set one after the other: "1,50,0,80" sets
        // 1,50 and then 0,80. The getter follows both, so it shows what is left after the second.
        // The stats script uses just the first pair.
        say("scene", Orvikcam_MicroscopicScene_Mode(v[0], v[1]));
        say("scene2", Orvikcam_MicroscopicScene_Mode(v[2], v[3]));
        uint32_t mode = 7, target = 7;
        say("scene-get", Orvikcam_Get_MicroscopicScene_Mode(&mode, &target));
        std::printf("scene-values=%u,%u\n", mode, target);
        say("scene-get-null", Orvikcam_Get_MicroscopicScene_Mode(nullptr, &target));
    }
    const std::string target = opt(o, "--target");
    if (!target.empty()) {
        say("target-point", Orvikcam_Set_TargetPoint(h, uint32_t(std::atoi(target.c_str()))));
        say("target-point-null", Orvikcam_Set_TargetPoint(nullptr, 1));
    }
    const std::string log = opt(o, "--log");
    if (!log.empty())
        say("log", Orvikcam_Log_Enable(uint8_t(std::atoi(log.c_str()))));
    say("bbl-null", Orvikcam_Set_BBL(nullptr, 0, 0, 1, 1));
    say("close", Orvikcam_Close(h));
    say("wb-closed", Orvikcam_Set_WhiteBalancePart(h, 1, 1, 0, 0));
    printConfigs();
}

void colour(Context &c, const std::map<std::string, std::string> &o)
{
    const bool depurple = opt(o, "--depurple") == "1";
    // Set before the camera is opened, so that a version read during the open already returns
    // these bytes.
    for (auto &m : c.models)
        m->setVersionBytes(depurple ? 0x80 : 0x00, 0x01);
    OrvikcamHandle h = openCamera(c, 0);
    std::printf("open=%s\n", h ? "ok" : "null");
    std::printf("mark=colour\n");
    say("hue", Orvikcam_put_Hue(h, OrvikcamColourParam{0, 180, 50, -50}));
    std::printf("mark=saturation\n");
    say("saturation", Orvikcam_put_Saturation(h, OrvikcamColourParam{1, 0, 0, 100}));
    say("brightness", Orvikcam_put_Brightness(h, OrvikcamColourParam{2, 360, 100, -100}));
    say("hue-null", Orvikcam_put_Hue(nullptr, OrvikcamColourParam{0, 0, 0, 0}));
    // Values at the edge of the int range, where scaling or adding without a check would overflow.
    say("hue-huge", Orvikcam_put_Hue(h, OrvikcamColourParam{0, 2147483647, -2147483647, -2147483647}));
    // Shared by the three getters and not reset between them: if one returns without writing, its
    // line repeats the value before it, and 7 can only remain from the start.
    uint32_t value = 7;
    say("get-hue", Orvikcam_get_Hue(h, &value));
    std::printf("hue-value=%u\n", value);
    say("get-brightness", Orvikcam_get_Brightness(h, &value));
    std::printf("brightness-value=%u\n", value);
    say("get-saturation", Orvikcam_get_Saturation(h, &value));
    std::printf("saturation-value=%u\n", value);
    say("get-hue-null", Orvikcam_get_Hue(h, nullptr));
    std::printf("mark=contrast\n");
    say("contrast", Orvikcam_put_Contrast(h, 50, 3));
    say("contrast-negative", Orvikcam_put_Contrast(h, -50, 3));
    std::printf("mark=sharpen\n");
    OrvikcamSharpenParam sp;
    std::memset(&sp, 0, sizeof sp);
    sp.enable = 1;
    sp.strength = 50;
    say("sharpen", Orvikcam_put_Sharpen(h, sp));
    say("lsc", Orvikcam_put_LSCEnable(h, 1));
    // One buffer serves both calls; the length argument alone decides how much of it is offered,
    // first all 257 bytes and then 10.
    std::vector<unsigned char> text(257, 'a');
    say("flash-long", Orvikcam_put_flash(h, text.data(), 257));
    say("flash-ten", Orvikcam_put_flash(h, text.data(), 10));
    char serial[40];
    // The filler shows which bytes the SDK left untouched. The last byte is set to zero after the
    // call, so printing ends within the 40 bytes even if no terminator was written.
    std::memset(serial, 'x', sizeof serial);
    say("serial", Orvikcam_get_SerialNumber(h, serial));
    serial[39] = 0;
    std::printf("serial-value=%s\n", serial);
    char name[256];
    say("name", Orvikcam_get_DeviceName(h, name));
    std::printf("name-value=%s\n", name);
    say("close", Orvikcam_Close(h));
    // Looks through the first camera's recorded messages after the close, so everything sent until
    // then is included. The exact size of 260 also keeps the fixed indices, up to 14, inside the
    // message.
    for (const auto &m : c.models.front()->messages())
        if (m.ep == 0x02 && m.bytes.size() == 260)
            std::printf("flash-page=%zu,%02X%02X%02X%02X,%02X,%02X\n", m.bytes.size(), m.bytes[0], m.bytes[1],
                        m.bytes[2], m.bytes[3], m.bytes[13], m.bytes[14]);
}

void gamma(Context &c, const std::map<std::string, std::string> &o)
{
    OrvikcamHandle h = openCamera(c, 0);
    std::printf("open=%s\n", h ? "ok" : "null");
    std::printf("mark=gamma\n");
    // Text that is not a number becomes 0 here, whereas a missing option gives 1.
    say("gamma", Orvikcam_put_Gamma(h, std::strtof(opt(o, "--gamma", "1").c_str(), nullptr)));
    float g = -7;
    say("gamma-get", Orvikcam_get_Gamma(h, &g));
    std::printf("gamma-value=%g\n", double(g));
    say("close", Orvikcam_Close(h));
}

} // namespace

bool isExposureOption(const std::string &key)
{
    for (const char *k : kOptions)
        if (key == k)
            return true;
    return false;
}

// False means a malformed core script or an unknown script name. Failed SDK calls still give true,
// since their results appear only in the output.
bool runExposureScript(const std::string &script, Context &context)
{
    const std::map<std::string, std::string> o = options(context);
    const std::string core = opt(o, "--core", "real");
    // rfind with position 0 tests for the prefix alone, and substr(7) skips its seven characters.
    // The script is installed before a camera is opened, so the first core call already gets a
    // scripted answer. Any other --core text leaves the real core in use.
    if (core.rfind("script:", 0) == 0 && !ScriptedCore::useScript(core.substr(7))) {
        std::fprintf(stderr, "orvikcamera-simrun: bad core script %s\n", core.c_str());
        return false;
    }
    if (script == "stats")
        stats(context, o);
    else if (script == "exptime")
        exptime(context, o);
    else if (script == "aewindow")
        aewindow(context, o);
    else if (script == "colour")
        colour(context, o);
    else if (script == "gamma")
        gamma(context, o);
    else
        return false;
    return true;
}

} // namespace SimRunScripts
