/*
 * Drives the camera SDK against simulated cameras and prints the outcome as "key=value" lines for
 * a test to compare. option() fills the shared g_options first, prepare() then sets up a model
 * before it is plugged in, and run() calls the script function of the given name. A script opens
 * the camera, makes its SDK calls, waits where work goes on after a call has returned, and prints
 * results next to what the model recorded. SDK callbacks store their reports in shared globals
 * that are not reset, so a second script in the same process would print the first one's reports
 * too.
 */
#include "simrunscripts.h"
#include "simrun_scripts.h"

#include "chromafixdouble.h"
#include "orvikcamera.h"

#include "simusb.h"
#include "winclock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace SimRunScripts {

namespace {

// The defaults hold for options that are not given. Options with several numbers are read straight
// into their arrays, so a text with fewer numbers keeps the remaining defaults: --wb-gains 1200
// gives 1200 and 1800.
struct Options
{
    std::string file;          // --file path ("-": a null path)
    std::vector<int> statuses; // --fx3-status a,b,...
    // -1 leaves --file in force. From 0 on, a generated file replaces it, and 0 gives an empty
    // file.
    int tokens = -1;           // --tokens n: an FPGA file of n tokens
    int pageFailures = 0;      // --page-failures n
    bool stream = false;       // --stream 1: streaming while the FPGA update runs
    bool second = false;       // --second 1: a second update while the first runs
    bool refused = false;      // --refused 1: the file is expected to be refused
    int tempBytes[2] = {0xA0, 0x01}; // --temp-bytes low,high
    int fpgaVersion[2] = {0x80, 0x01}; // --fpga-version b16,b17
    std::u16string product;    // --product text (ASCII)
    std::vector<int> denoise;  // --denoise a,b,...
    int level = 100;           // --level v: the balance frames' samples
    bool useDouble = true;     // --double 0: the real balance library
    int wbAnswer = 0, bbAnswer = 0, ctAnswer = 0; // --wb-answer, --bb-answer, --ct-answer
    int wbGains[2] = {1500, 1800};                // --wb-gains red,blue
    int wbTemp = 5000;                            // --wb-temp kelvin
    int bbValues[3] = {60, 50, 70};               // --bb-values r,g,b
    int size[2] = {0, 0};                         // --balance-size w,h
    std::vector<int> kelvins;                     // --ct a,b,...
    int ctGains[2] = {900, 1100};                 // --ct-gains red,blue
};
Options g_options;

// Guards g_progress and g_callbacks, which SDK callbacks fill while a script may be waiting or
// printing.
std::mutex g_mutex;
std::vector<std::string> g_progress;
// Stays -1 until a first report, so a wait for ">= 0" means any report at all. It is atomic
// because the waits poll it without taking g_mutex.
std::atomic<int> g_lastStage{-1};
std::atomic<int64_t> g_startedMs{-1}; // clock time of the stage-0 report

// Keeps a report as text, such as "1 50.0" for stage 1 at 50 percent, for printProgress to print
// later. The text joins the list before g_lastStage changes, so a waiter that sees the new stage
// also finds its report.
void onProgress(int stage, float percent, void *)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d %.1f", stage, double(percent));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_progress.push_back(text);
    g_lastStage = stage;
    // A repeated stage-0 report moves the time to the newest one.
    if (stage == 0)
        g_startedMs = Win::Clock::nowMs();
}

void printProgress()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string &p : g_progress)
        std::printf("progress=%s\n", p.c_str());
}

// Returns the bytes of a file, or nothing when the path is missing or is a folder, so a caller
// cannot tell these from an empty file. The error_code keeps the check from throwing.
std::vector<uint8_t> readAll(const std::string &path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pointer belongs to g_options.file, so that string must not change while an SDK call uses it.
// fpgaup therefore sets its generated name before its first SDK call.
const char *filePath()
{
    return g_options.file == "-" ? nullptr : g_options.file.c_str();
}

// Token k of a generated FPGA file: (7k + 3) mod 256 as two upper-case hex digits.
uint8_t tokenByte(int k)
{
    // The conversion to uint8_t does the modulo: token 36 is 255 (FF) and token 37 is 262 - 256 =
    // 6 (06). As 7 is odd, 256 tokens in a row all differ, and then the pattern repeats.
    return uint8_t(7 * k + 3);
}

// Runs the firmware update and lists the messages the model recorded on endpoint 0x04 with their
// length and first bytes. Progress is printed right after the calls return, without a wait, so it
// shows the reports made up to then.
void fx3up(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models)
{
    auto &model = *models.front();
    model.setFirmwareStatuses(g_options.statuses);
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    Orvikcam_SetUpgradeCallback(h, onProgress, nullptr);
    // Drops the traffic of opening the camera, so that the frames listed below belong to the
    // update calls.
    model.clearMessages();
    std::printf("fx3up=%d\n", Orvikcam_UpdateFX3(h, nullptr, filePath()));
    std::printf("fx3up-null=%d\n", Orvikcam_UpdateFX3(nullptr, nullptr, filePath()));
    printProgress();
    for (const auto &m : model.messages()) {
        if (m.ep != 0x04)
            continue;
        std::printf("fw-frame=%zu", m.bytes.size());
        for (size_t i = 0; i < 9 && i < m.bytes.size(); ++i)
            std::printf(" %02X", m.bytes[i]);
        std::printf("\n");
    }
    if (g_options.file != "-") {
        const std::vector<uint8_t> file = readAll(g_options.file);
        // A missing or empty file counts as 0, as it would otherwise equal an empty model image.
        std::printf("fw-image-matches=%d\n", !file.empty() && model.firmwareImage() == file ? 1 : 0);
    }
    std::printf("close=%d\n", Orvikcam_Close(h));
}

// Whether a log file in the working folder (glog's warnings, written at
// once; the fixture runs with GLOG_log_dir there) or the SDK's log folder
// (buffered) holds text.
bool logContains(const std::string &text)
{
    // A folder that does not exist gives an empty iteration through the error_code, so asking
    // before a log has been written answers false. Subfolders are read as empty and cannot hold a
    // non-empty text.
    for (const char *folder : {".", "sdklog"}) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
            const std::vector<uint8_t> bytes = readAll(entry.path().string());
            if (std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end())
                return true;
        }
    }
    return false;
}

// Starts the FPGA update, waits for its thread, and compares the flash content the model received
// with the file. With --tokens the file is written here first and its bytes are kept in expected;
// without it there is nothing to compare with and flash-image-matches is not printed. Messages and
// flash are read after the waits because the update goes on after Orvikcam_Update has returned.
void fpgaup(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models, const std::vector<int> &ids)
{
    auto &model = *models.front();
    std::vector<uint8_t> expected;
    if (g_options.tokens >= 0) {
        g_options.file = "fpga.txt";
        std::ofstream out(g_options.file);
        for (int k = 0; k < g_options.tokens; ++k) {
            char token[4];
            std::snprintf(token, sizeof token, "%02X", tokenByte(k));
            // Sixteen tokens to a line: after token 15, (15 + 1) % 16 is 0 and a line break
            // follows instead of a space.
            out << token << ((k + 1) % 16 ? " " : "\n");
            expected.push_back(tokenByte(k));
        }
    }
    model.setFlashPageFailures(g_options.pageFailures);
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    Orvikcam_SetUpgradeCallback(h, onProgress, nullptr);
    // With --stream the update begins once two frames have been streamed. prepare() left that
    // model silent, so frames begin after the start call has returned. Otherwise the camera is
    // started and stopped first, and the update meets a stopped camera.
    if (g_options.stream) {
        std::printf("start=%d\n", Orvikcam_Start(h));
        model.setSilent(false);
        Usb::Sim::notify(ids.front());
        waitUntil([&] { return model.framesStreamed() >= 2; }, 20000);
    } else {
        Orvikcam_Start(h);
        std::printf("stop=%d\n", Orvikcam_Stop(h));
    }
    // Cleared after the start and stop traffic, so that the flash and sensor lines below stem from
    // the update. The clock is read right before the call, as the base of settle-ms.
    model.clearMessages();
    const int64_t began = Win::Clock::nowMs();
    std::printf("update=%d\n", Orvikcam_Update(h, nullptr, filePath(), nullptr));
    if (g_options.second)
        std::printf("second=%d\n", Orvikcam_Update(h, nullptr, filePath(), nullptr));
    std::printf("update-null=%d\n", Orvikcam_Update(nullptr, nullptr, filePath(), nullptr));
    // A refused file reports nothing; an accepted one reports its start after
    // 20 s of the clock. Waiting for a report that should come is bounded
    // generously (a loaded machine is late). The update thread logs a refusal
    // as its last step: once the line is there, a short wait proves that no
    // report follows.
    uint32_t w = 0, hh = 0;
    if (g_options.refused) {
        waitUntil([] { return logContains("file path is unvalid"); }, 60000);
        waitUntil([] { return g_lastStage >= 0; }, 1000);
    } else if (waitUntil([] { return g_lastStage >= 0; }, int(Win::Clock::realDuration(20000).count() / 1000) + 60000)
               && waitUntil([] { return g_lastStage >= 2; }, 60000)) {
        // Polls until the SDK answers 2 for this handle. Running into the bound does not end the
        // script; the differing answer then shows in handle-after.
        waitUntil([&] { return Orvikcam_get_Size(h, &w, &hh) == 2; }, 20000);
    }
    printProgress();
    // Without a stage-0 report there is no time to subtract from, and the line is left out, which
    // a test can check for a refused file.
    if (g_startedMs >= 0)
        std::printf("settle-ms=%lld\n", (long long)(g_startedMs - began));
    std::printf("handle-after=%d\n", Orvikcam_get_Size(h, &w, &hh));
    int pages = 0;
    for (const auto &m : model.messages()) {
        // Keeps messages on endpoint 0x02 that begin with 0xB9 and repeat one byte at offsets 2
        // and 3. The size is tested before the bytes are read, and at least 4 bytes also keep the
        // unsigned size - 4 below from wrapping around.
        if (m.ep != 0x02 || m.bytes.size() < 4 || m.bytes[0] != 0xB9 || m.bytes[2] != m.bytes[3])
            continue;
        if (m.bytes[2] == 0xA8 || m.bytes[2] == 0xA9) {
            std::printf("flash=%02X%02X\n", m.bytes[2], m.bytes[3]);
        } else if (m.bytes[2] == 0xA7) {
            ++pages;
            // Counts the 0xFF bytes at the end of the message and stops before the first four
            // bytes. A 260-byte message ending in six of them gives 6, and one with nothing else
            // after its fourth byte gives 256.
            size_t ff = 0;
            while (ff < m.bytes.size() - 4 && m.bytes[m.bytes.size() - 1 - ff] == 0xFF)
                ++ff;
            // Details are printed for the first four pages to keep the output short; pages still
            // counts the rest for pages-sent.
            if (pages <= 4)
                std::printf("flash=A7A7 len %zu trailing-ff %zu\n", m.bytes.size(), ff);
        } else if (m.bytes.size() == 12 && m.bytes[2] == 0xA5) {
            std::printf("sensor=%02X%02X%02X%02X %u\n", m.bytes[4], m.bytes[5], m.bytes[6], m.bytes[7], m.bytes[8]);
        }
    }
    std::printf("pages-sent=%d\n", pages);
    const std::vector<uint8_t> image = model.flashImage();
    std::printf("flash-image=%zu\n", image.size());
    if (!image.empty())
        std::printf("flash-byte0=%02X\n", image[0]);
    // The flash image may be longer than the file: its beginning must equal the expected bytes,
    // and what follows is not compared. The size test keeps std::equal from reading past a shorter
    // image.
    if (!expected.empty())
        std::printf("flash-image-matches=%d\n",
                    image.size() >= expected.size() && std::equal(expected.begin(), expected.end(), image.begin()));
    std::printf("in-while-paging=%d\n", model.inTransfersWhilePaging());
    std::printf("close-after=%d\n", Orvikcam_Close(h));
}

// Asks the SDK for what it knows about a camera and adds null arguments and a closed handle as
// further cases. The order matters: the temperature is read once before streaming and once after
// frames have come, and the calls on the closed handle come last.
void info(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models, const std::vector<int> &ids)
{
    auto &model = *models.front();
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    // Two different values, so that the register line would show them swapped.
    OrvikcamDepurplePair pair{7, 9};
    std::printf("support-depurple=%d\n", Orvikcam_SupportDepurple());
    std::printf("depurple-null=%d\n", Orvikcam_Depurple(nullptr, pair));
    model.clearMessages();
    std::printf("depurple=%d\n", Orvikcam_Depurple(h, pair));
    std::printf("depurple-records=%u,%u\n", model.fpgaRegister(0x800), model.fpgaRegister(0x804));
    uint8_t version[2] = {0, 0};
    int r = Orvikcam_get_FpgaVersion(h, version);
    std::printf("fpga-version=%d %02X %02X\n", r, version[0], version[1]);
    std::printf("fpga-version-null=%d\n", Orvikcam_get_FpgaVersion(h, nullptr));
    char fx3[32];
    // The filler makes a missing terminator visible. strnlen stops at the 32 bytes of the buffer,
    // and the precision in the format keeps printf within them.
    std::memset(fx3, 'x', sizeof fx3);
    const int fx3Result = Orvikcam_Get_Fx3Version(h, fx3);
    std::printf("fx3=%d [%.*s]\n", fx3Result, int(strnlen(fx3, sizeof fx3)), fx3);
    std::printf("fx3-null=%d\n", Orvikcam_Get_Fx3Version(nullptr, fx3));
    // The outputs that start at 9 show whether a call wrote to them at all; the -99 degrees below
    // serve the same end.
    uint32_t usb = 0, count = 0, w = 0, hh = 0, led = 9, fps = 9, rgbFps = 9;
    r = Orvikcam_Get_USB_Version(&usb);
    std::printf("usb=%d %u\n", r, usb);
    std::printf("bit-depth=%d\n", Orvikcam_get_MaxBitDepth(nullptr));
    float x = 0, y = 0;
    r = Orvikcam_get_PixelSize(nullptr, 5, &x, &y);
    std::printf("pixel-size=%d %.1fx%.1f\n", r, double(x), double(y));
    r = Orvikcam_Get_ResolutionNumber(nullptr, &count);
    std::printf("resolutions=%d %u\n", r, count);
    // w and hh are not reset between rounds, so an index for which the SDK writes nothing prints
    // the size of the round before.
    for (uint32_t index : {0u, 1u, 7u}) {
        const int r = Orvikcam_Get_Resolution(nullptr, index, &w, &hh);
        std::printf("resolution%u=%d %ux%u\n", index, r, w, hh);
    }
    std::printf("resolution-null=%d\n", Orvikcam_Get_Resolution(nullptr, 0, nullptr, &hh));
    std::printf("format=%d\n", Orvikcam_SetImageFormat(nullptr, 1));
    Orvikcam_SetImageFormat(nullptr, 0);
    std::printf("field-mode=%d\n", Orvikcam_FieldMode(nullptr, 3));
    float degrees = -99;
    r = Orvikcam_get_Temperature(h, &degrees);
    std::printf("temperature-before=%d %.3f\n", r, double(degrees));
    // One streamed frame carries the temperature bytes.
    std::printf("start=%d\n", Orvikcam_Start(h));
    model.setSilent(false);
    Usb::Sim::notify(ids.front());
    waitUntil([&] { return model.framesStreamed() >= 2; }, 20000);
    // framesStreamed counts on the model's side. The pause gives the SDK time to take in the frame
    // before its temperature is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r = Orvikcam_get_Temperature(h, &degrees);
    std::printf("temperature=%d %.3f\n", r, double(degrees));
    std::printf("temperature-null=%d\n", Orvikcam_get_Temperature(nullptr, &degrees));
    r = Orvikcam_Get_LEDState(h, &led);
    std::printf("led=%d %u\n", r, led);
    r = Orvikcam_GetCameraFPS(&fps);
    const int r2 = Orvikcam_GetRGBFPS(&rgbFps);
    std::printf("fps=%d %u,%d %u\n", r, fps, r2, rgbFps);
    std::printf("stop=%d\n", Orvikcam_Stop(h));
    std::printf("close=%d\n", Orvikcam_Close(h));
    // h keeps its old value after the close, so these calls show what the SDK answers for a handle
    // it has already closed.
    std::printf("temperature-closed=%d\n", Orvikcam_get_Temperature(h, &degrees));
    std::printf("depurple-closed=%d\n", Orvikcam_Depurple(h, pair));
}

// Balance reports in the order of their arrival, guarded by g_mutex.
std::vector<std::string> g_callbacks;
// Frames handed to onFrame; atomic because balance() polls it without the lock.
std::atomic<int> g_delivered{0};

// Copies the values into text at once, so no pointer of the SDK is kept once the callback has
// returned.
void onBbl(int *r, int *g, int *b, void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callbacks.push_back("bbl " + std::to_string(*r) + " " + std::to_string(*g) + " " + std::to_string(*b));
}

void onWbl(int *r, int *g, int *b, void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callbacks.push_back("wbl " + std::to_string(*r) + " " + std::to_string(*g) + " " + std::to_string(*b));
}

void onColourTemp(int *t, void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callbacks.push_back("temperature " + std::to_string(*t));
}

void onOverExpose(void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callbacks.push_back("over-exposed");
}

void onFrame(const unsigned char *, int, int, int, void *)
{
    ++g_delivered;
}

// Scripts the answers of the balance library's double: a return value and a result each for white
// balance, black balance and colour temperature. Both callers do this before opening the camera,
// so the answers are in place before the SDK can ask for them.
void scriptDouble()
{
    using namespace Chromafix;
    Double::enable(g_options.useDouble);
    AwbResult white{};
    white.iRgain = g_options.wbGains[0];
    white.iBgain = g_options.wbGains[1];
    white.colourTemperature = g_options.wbTemp;
    // Each row sums to 128: 150 - 11 - 11, 150 - 12 - 10 and 150 - 9 - 13. The memcpy takes all
    // nine values, so white.ccm must have room for nine int32_t.
    const int32_t ccm[9] = {150, -11, -11, -12, 150, -10, -9, -13, 150};
    std::memcpy(white.ccm, ccm, sizeof ccm);
    Double::scriptWhite(g_options.wbAnswer, white);
    BbResult black{};
    black.red = uint16_t(g_options.bbValues[0]);
    black.green = uint16_t(g_options.bbValues[1]);
    black.blue = uint16_t(g_options.bbValues[2]);
    Double::scriptBlack(g_options.bbAnswer, black);
    Double::scriptTemperature(g_options.ctAnswer, g_options.ctGains[0], g_options.ctGains[1]);
}

// Prints the calls the double recorded and then the statistics it saw last. Without a call there
// are no statistics to show, and nothing is printed.
void printDouble()
{
    using namespace Chromafix;
    for (const std::string &c : Double::calls())
        std::printf("double-call=%s\n", c.c_str());
    if (Double::calls().empty())
        return;
    const SeenStats seen = Double::lastStats();
    // Refers into the local copy seen, so it stays valid for the lines below.
    const BalanceStats &st = seen.header;
    std::printf("double-header=%d %d %d %d %d %d\n", st.bitDepth, st.width, st.height, st.channels, st.reserved16,
                st.sceneMode);
    std::printf("double-region=%u %u %u %u\n", seen.region[0], seen.region[1], seen.region[2], seen.region[3]);
    std::printf("double-black=%d %d %d %d\n", st.blackLevels[0], st.blackLevels[1], st.blackLevels[2],
                st.blackLevels[3]);
    std::printf("double-samples=%u %u min %u max %u sum %llu\n", seen.firstSamples[0], seen.firstSamples[1],
                seen.minSample, seen.maxSample, (unsigned long long)seen.sampleSum);
    std::printf("double-work-zeroed=%d\n", seen.workZeroed ? 1 : 0);
    std::printf("double-file=%s\n", Double::lastCcmFile().c_str());
}

// awb or abb: one balance on the first streamed frame, then what it sent and reported.
void balance(const std::string &script, const std::vector<std::shared_ptr<Usb::AvocetModel>> &models,
             const std::vector<int> &ids)
{
    auto &model = *models.front();
    scriptDouble();
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    Orvikcam_SetBBLRegisterUpdateCallback(h, onBbl, nullptr);
    Orvikcam_SetWBLRegisterUpdateCallback(h, onWbl, nullptr);
    Orvikcam_SetColorTempUpdateCallback(h, onColourTemp, nullptr);
    Orvikcam_SetWblOverExposeCallback(h, onOverExpose, nullptr);
    Orvikcam_SetCallback(h, onFrame, nullptr);
    // A width of 0 leaves the size alone. A given size is set before the start, so the stream
    // begins with it.
    if (g_options.size[0])
        std::printf("size=%d\n", Orvikcam_set_Size(h, uint32_t(g_options.size[0]), uint32_t(g_options.size[1])));
    std::printf("start=%d\n", Orvikcam_Start(h));
    const bool white = script == "awb";
    std::printf("off=%d\n", white ? Orvikcam_AwbInit(h, 0) : Orvikcam_AbbOnce(h, 0));
    std::printf("off-null=%d\n", white ? Orvikcam_AwbInit(nullptr, 1) : Orvikcam_AbbOnce(nullptr, 1));
    // This count covers the calls with 0 and with a null handle; its difference to the count after
    // the next call is what switching the balance on has sent.
    std::printf("balance-requests=%d\n", model.commandCount(0x44332211));
    std::printf("balance=%d\n", white ? Orvikcam_AwbInit(h, 1) : Orvikcam_AbbOnce(h, 1));
    std::printf("balance-requests=%d\n", model.commandCount(0x44332211));
    // prepare() silenced the model, so no frame could pass before the balance was requested. The
    // limit is set before the silence ends, or more than four frames might get through.
    model.setFrameLimit(4);
    model.setSilent(false);
    Usb::Sim::notify(ids.front());
    // The balance frame comes first; two frames delivered after it mean it is done.
    waitUntil([&] { return model.framesStreamed() >= 4; }, 60000);
    waitUntil([] { return g_delivered >= 2; }, 5000);
    uint32_t gains[3] = {0, 0, 0}, black[3] = {9, 9, 9};
    int r = Orvikcam_get_WhiteBalanceGain(h, gains);
    std::printf("get-gains=%d %u %u %u\n", r, gains[0], gains[1], gains[2]);
    r = Orvikcam_get_BlackBalance(h, black);
    std::printf("get-black=%d %u %u %u\n", r, black[0], black[1], black[2]);
    // black still holds the values of the call before, so the line shows whether a null handle
    // changes them.
    r = Orvikcam_get_BlackBalance(nullptr, black);
    std::printf("get-black-null=%d %u %u %u\n", r, black[0], black[1], black[2]);
    std::printf("stop=%d\n", Orvikcam_Stop(h));
    std::printf("close=%d\n", Orvikcam_Close(h));
    {
        // Read after the close, so that reports made while stopping or closing are included.
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string &c : g_callbacks)
            std::printf("callback=%s\n", c.c_str());
    }
    printDouble();
    const std::vector<uint32_t> saved = model.savedIspWords();
    std::printf("saved=");
    for (uint32_t w : saved)
        std::printf("%u ", w);
    std::printf("\n");
}

// ct: colour-temperature presets, then the colour-temperature registers.
void colourTemperature(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models)
{
    auto &model = *models.front();
    scriptDouble();
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    Orvikcam_SetWBLRegisterUpdateCallback(h, onWbl, nullptr);
    Orvikcam_SetColorTempUpdateCallback(h, onColourTemp, nullptr);
    for (int k : g_options.kelvins) {
        // Cleared for each preset, so that the records count covers this one call.
        model.clearMessages();
        const int r = Orvikcam_Set_ColorTemp(h, k);
        std::printf("ct%d=%d %u %u %u %u records %zu\n", k, r, model.fpgaRegister(0x200), model.fpgaRegister(0x204),
                    model.fpgaRegister(0x208), model.fpgaRegister(0x20C), model.messages().size());
    }
    std::printf("ct-null=%d\n", Orvikcam_Set_ColorTemp(nullptr, 5000));
    std::printf("close=%d\n", Orvikcam_Close(h));
    std::printf("ct-closed=%d\n", Orvikcam_Set_ColorTemp(h, 5000));
    std::printf("callbacks=%zu\n", g_callbacks.size());
    printDouble();
}

// Sets the --denoise levels one after the other on the same open camera and prints three registers
// after each, so a test can follow the change from level to level. With an empty list no level is
// set and the null-handle case still runs.
void denoise(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models)
{
    auto &model = *models.front();
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    for (int level : g_options.denoise) {
        model.clearMessages();
        const int r = Orvikcam_Set_denoise(h, level);
        std::printf("denoise%d=%d switch %u first-table %u second-table %u\n", level, r, model.fpgaRegister(0x3F00),
                    model.fpgaRegister(0x2000), model.fpgaRegister(0x2C00));
    }
    std::printf("denoise-null=%d\n", Orvikcam_Set_denoise(nullptr, 5));
    std::printf("close=%d\n", Orvikcam_Close(h));
}

// Splits at commas and converts with atoi, which turns text that is no number into 0: "1,x,3"
// gives 1, 0, 3. An empty text gives an empty list, and "5," gives just 5, since getline finds
// nothing after the last comma.
std::vector<int> intList(const char *value)
{
    std::vector<int> out;
    std::stringstream in(value);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::atoi(item.c_str()));
    return out;
}

// Reads up to two numbers and returns how many it got; an entry of out that is not read keeps its
// value. %i also takes hexadecimal and octal, so "0x10,010" gives 16 and 8.
int pairOf(const char *value, int *out)
{
    return std::sscanf(value, "%i,%i", &out[0], &out[1]);
}

} // namespace

// True means that the key is known, not that the value was well formed. atoi makes 0 of text that
// is no number, while the sscanf options then keep their earlier values.
bool option(const std::string &key, const char *value)
{
    if (key == "--file") {
        g_options.file = value;
    } else if (key == "--fx3-status") {
        g_options.statuses = intList(value);
    } else if (key == "--tokens") {
        g_options.tokens = std::atoi(value);
    } else if (key == "--page-failures") {
        g_options.pageFailures = std::atoi(value);
    } else if (key == "--stream") {
        g_options.stream = std::atoi(value) != 0;
    } else if (key == "--temp-bytes") {
        // %i lets the bytes be written as 0xA0,0x01. prepare() keeps their low eight bits, so
        // 0x1A0 would arrive as A0.
        std::sscanf(value, "%i,%i", &g_options.tempBytes[0], &g_options.tempBytes[1]);
    } else if (key == "--fpga-version") {
        std::sscanf(value, "%i,%i", &g_options.fpgaVersion[0], &g_options.fpgaVersion[1]);
    } else if (key == "--product") {
        // Widens byte by byte, which is right for ASCII. The step through uint8_t keeps a char
        // above 0x7F from being extended as a negative number.
        for (const char *p = value; *p; ++p)
            g_options.product.push_back(char16_t(uint8_t(*p)));
    } else if (key == "--denoise") {
        g_options.denoise = intList(value);
    } else if (key == "--level") {
        g_options.level = std::atoi(value);
    } else if (key == "--double") {
        g_options.useDouble = std::atoi(value) != 0;
    } else if (key == "--wb-answer") {
        g_options.wbAnswer = std::atoi(value);
    } else if (key == "--bb-answer") {
        g_options.bbAnswer = std::atoi(value);
    } else if (key == "--ct-answer") {
        g_options.ctAnswer = std::atoi(value);
    } else if (key == "--wb-gains") {
        pairOf(value, g_options.wbGains);
    } else if (key == "--ct-gains") {
        pairOf(value, g_options.ctGains);
    } else if (key == "--wb-temp") {
        g_options.wbTemp = std::atoi(value);
    } else if (key == "--bb-values") {
        std::sscanf(value, "%i,%i,%i", &g_options.bbValues[0], &g_options.bbValues[1], &g_options.bbValues[2]);
    } else if (key == "--balance-size") {
        pairOf(value, g_options.size);
    } else if (key == "--ct") {
        g_options.kelvins = intList(value);
    } else if (key == "--second") {
        g_options.second = std::atoi(value) != 0;
    } else if (key == "--refused") {
        g_options.refused = std::atoi(value) != 0;
    } else {
        return false;
    }
    return true;
}

// Needs the options parsed and the same script name that run() gets later. Scripts that stream get
// constant frames, "const:100" by default, and a silent model, so that no frame flows until the
// script has started the camera and lifts the silence itself.
void prepare(const std::string &script, Usb::AvocetModel &model)
{
    if ((script == "fpgaup" && g_options.stream) || script == "info" || script == "awb" || script == "abb") {
        model.setFrameSource(Usb::SimFrameSource::fromPattern("const:" + std::to_string(g_options.level)));
        model.setSilent(true);
    }
    if (script == "info") {
        model.setTemperatureBytes(uint8_t(g_options.tempBytes[0]), uint8_t(g_options.tempBytes[1]));
        model.setVersionBytes(uint8_t(g_options.fpgaVersion[0]), uint8_t(g_options.fpgaVersion[1]));
        // Without --product the model keeps the product text it has.
        if (!g_options.product.empty())
            model.setProduct(g_options.product);
    }
}

// models must not be empty, and ids must hold the first camera's id for the scripts that stream,
// as both are read with front(). False means an unknown name; failed SDK calls show in the printed
// results instead.
bool run(const std::string &script, const std::vector<std::shared_ptr<Usb::AvocetModel>> &models,
         const std::vector<int> &ids)
{
    if (script == "fx3up")
        fx3up(models);
    else if (script == "fpgaup")
        fpgaup(models, ids);
    else if (script == "info")
        info(models, ids);
    else if (script == "awb" || script == "abb")
        balance(script, models, ids);
    else if (script == "ct")
        colourTemperature(models);
    else if (script == "denoise")
        denoise(models);
    else
        return false;
    return true;
}

} // namespace SimRunScripts
