#include "simrunscripts.h"
#include "simrun_scripts.h"

#include "orvikcamera.h"

#include "simusb.h"
#include "winclock.h"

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

struct Options
{
    std::string file;          // --file path ("-": a null path)
    std::vector<int> statuses; // --fx3-status a,b,...
    int tokens = -1;           // --tokens n: an FPGA file of n tokens
    int pageFailures = 0;      // --page-failures n
    bool stream = false;       // --stream 1: streaming while the FPGA update runs
    bool second = false;       // --second 1: a second update while the first runs
    int tempBytes[2] = {0xA0, 0x01}; // --temp-bytes low,high
    int fpgaVersion[2] = {0x80, 0x01}; // --fpga-version b16,b17
    std::u16string product;    // --product text (ASCII)
    std::vector<int> denoise;  // --denoise a,b,...
};
Options g_options;

std::mutex g_mutex;
std::vector<std::string> g_progress;
std::atomic<int> g_lastStage{-1};
std::atomic<int64_t> g_startedMs{-1}; // clock time of the stage-0 report

void onProgress(int stage, float percent, void *)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d %.1f", stage, double(percent));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_progress.push_back(text);
    g_lastStage = stage;
    if (stage == 0)
        g_startedMs = Win::Clock::nowMs();
}

void printProgress()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string &p : g_progress)
        std::printf("progress=%s\n", p.c_str());
}

std::vector<uint8_t> readAll(const std::string &path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char *filePath()
{
    return g_options.file == "-" ? nullptr : g_options.file.c_str();
}

// Token k of a generated FPGA file: (7k + 3) mod 256 as two upper-case hex digits.
uint8_t tokenByte(int k)
{
    return uint8_t(7 * k + 3);
}

void fx3up(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models)
{
    auto &model = *models.front();
    model.setFirmwareStatuses(g_options.statuses);
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    Orvikcam_SetUpgradeCallback(h, onProgress, nullptr);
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
        std::printf("fw-image-matches=%d\n", !file.empty() && model.firmwareImage() == file ? 1 : 0);
    }
    std::printf("close=%d\n", Orvikcam_Close(h));
}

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
            out << token << ((k + 1) % 16 ? " " : "\n");
            expected.push_back(tokenByte(k));
        }
    }
    model.setFlashPageFailures(g_options.pageFailures);
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
    Orvikcam_SetUpgradeCallback(h, onProgress, nullptr);
    if (g_options.stream) {
        std::printf("start=%d\n", Orvikcam_Start(h));
        model.setSilent(false);
        Usb::Sim::notify(ids.front());
        waitUntil([&] { return model.framesStreamed() >= 2; }, 20000);
    } else {
        Orvikcam_Start(h);
        std::printf("stop=%d\n", Orvikcam_Stop(h));
    }
    model.clearMessages();
    const int64_t began = Win::Clock::nowMs();
    std::printf("update=%d\n", Orvikcam_Update(h, nullptr, filePath(), nullptr));
    if (g_options.second)
        std::printf("second=%d\n", Orvikcam_Update(h, nullptr, filePath(), nullptr));
    std::printf("update-null=%d\n", Orvikcam_Update(nullptr, nullptr, filePath(), nullptr));
    // A refused file reports nothing; an accepted one reports its start after 20 s of the clock.
    const int settle = int(Win::Clock::realDuration(20000).count() / 1000) + 2000;
    uint32_t w = 0, hh = 0;
    if (waitUntil([] { return g_lastStage >= 0; }, settle) && waitUntil([] { return g_lastStage >= 2; }, 60000))
        waitUntil([&] { return Orvikcam_get_Size(h, &w, &hh) == 2; }, 20000);
    printProgress();
    if (g_startedMs >= 0)
        std::printf("settle-ms=%lld\n", (long long)(g_startedMs - began));
    std::printf("handle-after=%d\n", Orvikcam_get_Size(h, &w, &hh));
    int pages = 0;
    for (const auto &m : model.messages()) {
        if (m.ep != 0x02 || m.bytes.size() < 4 || m.bytes[0] != 0xB9 || m.bytes[2] != m.bytes[3])
            continue;
        if (m.bytes[2] == 0xA8 || m.bytes[2] == 0xA9) {
            std::printf("flash=%02X%02X\n", m.bytes[2], m.bytes[3]);
        } else if (m.bytes[2] == 0xA7) {
            ++pages;
            size_t ff = 0;
            while (ff < m.bytes.size() - 4 && m.bytes[m.bytes.size() - 1 - ff] == 0xFF)
                ++ff;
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
    if (!expected.empty())
        std::printf("flash-image-matches=%d\n",
                    image.size() >= expected.size() && std::equal(expected.begin(), expected.end(), image.begin()));
    std::printf("in-while-paging=%d\n", model.inTransfersWhilePaging());
    std::printf("close-after=%d\n", Orvikcam_Close(h));
}

void info(const std::vector<std::shared_ptr<Usb::AvocetModel>> &models, const std::vector<int> &ids)
{
    auto &model = *models.front();
    OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
    std::printf("open=%s\n", h ? "ok" : "null");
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
    std::memset(fx3, 'x', sizeof fx3);
    const int fx3Result = Orvikcam_Get_Fx3Version(h, fx3);
    std::printf("fx3=%d [%.*s]\n", fx3Result, int(strnlen(fx3, sizeof fx3)), fx3);
    std::printf("fx3-null=%d\n", Orvikcam_Get_Fx3Version(nullptr, fx3));
    uint32_t usb = 0, count = 0, w = 0, hh = 0, led = 9, fps = 9, rgbFps = 9;
    r = Orvikcam_Get_USB_Version(&usb);
    std::printf("usb=%d %u\n", r, usb);
    std::printf("bit-depth=%d\n", Orvikcam_get_MaxBitDepth(nullptr));
    float x = 0, y = 0;
    r = Orvikcam_get_PixelSize(nullptr, 5, &x, &y);
    std::printf("pixel-size=%d %.1fx%.1f\n", r, double(x), double(y));
    r = Orvikcam_Get_ResolutionNumber(nullptr, &count);
    std::printf("resolutions=%d %u\n", r, count);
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
    std::printf("temperature-closed=%d\n", Orvikcam_get_Temperature(h, &degrees));
    std::printf("depurple-closed=%d\n", Orvikcam_Depurple(h, pair));
}

} // namespace

bool option(const std::string &key, const char *value)
{
    if (key == "--file") {
        g_options.file = value;
    } else if (key == "--fx3-status") {
        std::stringstream in(value);
        for (std::string item; std::getline(in, item, ',');)
            g_options.statuses.push_back(std::atoi(item.c_str()));
    } else if (key == "--tokens") {
        g_options.tokens = std::atoi(value);
    } else if (key == "--page-failures") {
        g_options.pageFailures = std::atoi(value);
    } else if (key == "--stream") {
        g_options.stream = std::atoi(value) != 0;
    } else if (key == "--temp-bytes") {
        std::sscanf(value, "%i,%i", &g_options.tempBytes[0], &g_options.tempBytes[1]);
    } else if (key == "--fpga-version") {
        std::sscanf(value, "%i,%i", &g_options.fpgaVersion[0], &g_options.fpgaVersion[1]);
    } else if (key == "--product") {
        for (const char *p = value; *p; ++p)
            g_options.product.push_back(char16_t(uint8_t(*p)));
    } else if (key == "--denoise") {
        std::stringstream in(value);
        for (std::string item; std::getline(in, item, ',');)
            g_options.denoise.push_back(std::atoi(item.c_str()));
    } else if (key == "--second") {
        g_options.second = std::atoi(value) != 0;
    } else {
        return false;
    }
    return true;
}

void prepare(const std::string &script, Usb::AvocetModel &model)
{
    if ((script == "fpgaup" && g_options.stream) || script == "info") {
        model.setFrameSource(Usb::SimFrameSource::fromPattern("const:40"));
        model.setSilent(true);
    }
    if (script == "info") {
        model.setTemperatureBytes(uint8_t(g_options.tempBytes[0]), uint8_t(g_options.tempBytes[1]));
        model.setVersionBytes(uint8_t(g_options.fpgaVersion[0]), uint8_t(g_options.fpgaVersion[1]));
        if (!g_options.product.empty())
            model.setProduct(g_options.product);
    }
}

bool run(const std::string &script, const std::vector<std::shared_ptr<Usb::AvocetModel>> &models,
         const std::vector<int> &ids)
{
    if (script == "fx3up")
        fx3up(models);
    else if (script == "fpgaup")
        fpgaup(models, ids);
    else if (script == "info")
        info(models, ids);
    else
        return false;
    return true;
}

} // namespace SimRunScripts
