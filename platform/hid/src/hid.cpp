/*
 * Serves report, open, close and listing calls from simulated adapters or from hidraw nodes;
 * simulated() picks the side on each call. A path from presentInterfaces() goes to CreateFileW(),
 * which returns a handle, and setOutput() and getInput() look that handle up again to reach the
 * adapter or file descriptor. The Registry and its mutex are shared by all of these, while each
 * adapter guards its own state with a second mutex. In an adapter, output() sets the end time of a
 * pulse and input() compares it with the clock.
 */
#include "hid.h"
#include "simhid.h"

#include "hidraw.h"

#include "winclock.h"
#include "winlibrary.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace Hid {

namespace {

// Both handle maps draw from the one counter, so a number is in at most one of them and is not
// given out again after closing. Counting up from 0x4000 keeps handles apart from
// INVALID_HANDLE_VALUE, -1.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<SimSt4Adapter>> adapters;
    std::map<HANDLE, std::shared_ptr<SimSt4Adapter>> open;
    std::map<HANDLE, int> raw; // hidraw file descriptors
    HANDLE next = 0x4000;
    int listings = 0;
};

void plugFromEnvironment(Registry &r);

Registry &registry()
{
    static Registry r;
    // Runs once, on the first call. The registry is passed in because calling registry() from
    // there would re-enter this unfinished initialisation.
    static const bool plugged = (plugFromEnvironment(r), true);
    (void)plugged;
    return r;
}

bool simulated()
{
    const char *v = std::getenv("TV_SIMULATED_DEVICES");
    // Only the first character counts: unset, empty, "0" and "01" mean off, "1" and "yes" mean on.
    return v && *v && *v != '0';
}

// The returned shared pointer keeps the adapter alive after the lock is released, even if the
// handle is closed meanwhile.
std::shared_ptr<SimSt4Adapter> byHandle(HANDLE h)
{
    std::lock_guard<std::mutex> l(registry().mutex);
    auto it = registry().open.find(h);
    return it == registry().open.end() ? nullptr : it->second;
}

// An unknown handle gives -1, which the Raw functions refuse before any ioctl.
int rawFd(HANDLE h)
{
    std::lock_guard<std::mutex> l(registry().mutex);
    auto it = registry().raw.find(h);
    return it == registry().raw.end() ? -1 : it->second;
}

int setOutput(HANDLE h, void *report, uint32_t length)
{
    if (!simulated())
        return Raw::setOutput(rawFd(h), report, length) ? 1 : 0;
    auto a = byHandle(h);
    return a && report && a->output(static_cast<const uint8_t *>(report), length) ? 1 : 0;
}

int getInput(HANDLE h, void *report, uint32_t length)
{
    if (!simulated())
        return Raw::getInput(rawFd(h), report, length) ? 1 : 0;
    auto a = byHandle(h);
    return a && report && a->input(static_cast<uint8_t *>(report), length) ? 1 : 0;
}

const bool kRegistered = (registerHidModule(), true);

// For processes that cannot plug adapters themselves:
// TV_SIM_ST4="path[;openfails][;inputfails]" plugs one adapter (path empty:
// the default one), TV_SIM_ST4_LOG=file appends its output reports as hex
// lines, TV_SIM_HID_HIDE=entry hides one entry of "hid.dll".
void plugFromEnvironment(Registry &r)
{
    // Done before the adapter setting is looked at, so an entry can be hidden without plugging an
    // adapter.
    if (const char *hide = std::getenv("TV_SIM_HID_HIDE"))
        Win::hideEntry("hid.dll", hide, true);
    const char *setting = std::getenv("TV_SIM_ST4");
    if (!setting)
        return;
    const std::string text(setting);
    // With no semicolon, find() gives npos and the whole text is the path. ";inputfails" gives an
    // empty path, so the default adapter is plugged with failing input.
    const std::string path = text.substr(0, text.find(';'));
    auto a = path.empty() ? std::make_shared<SimSt4Adapter>()
                          : std::make_shared<SimSt4Adapter>(std::u16string(path.begin(), path.end()));
    a->setOpenFails(text.find(";openfails") != std::string::npos);
    a->setInputFails(text.find(";inputfails") != std::string::npos);
    if (const char *log = std::getenv("TV_SIM_ST4_LOG"))
        a->setLogFile(log);
    r.adapters.push_back(a);
}

} // namespace

void registerHidModule()
{
    Win::registerModule("hid.dll", {
        {"HidD_SetOutputReport", reinterpret_cast<Win::ProcAddress>(&setOutput)},
        {"HidD_GetInputReport", reinterpret_cast<Win::ProcAddress>(&getInput)},
    });
}

std::vector<std::u16string> presentInterfaces()
{
    (void)kRegistered;
    std::lock_guard<std::mutex> l(registry().mutex);
    // Counts the call itself, also when no adapter is found.
    ++registry().listings;
    std::vector<std::u16string> out;
    if (simulated()) {
        for (const auto &a : registry().adapters)
            out.push_back(a->path());
    } else {
        for (const auto &n : Raw::list())
            out.push_back(n.path);
    }
    return out;
}

HANDLE CreateFileW(const char16_t *path)
{
    if (!path)
        return INVALID_HANDLE_VALUE;
    if (!simulated()) {
        // The device is opened before the lock is taken, so a slow open does not hold up other
        // handles.
        const int fd = Raw::open(path);
        if (fd < 0)
            return INVALID_HANDLE_VALUE;
        std::lock_guard<std::mutex> l(registry().mutex);
        const HANDLE h = registry().next++;
        registry().raw[h] = fd;
        return h;
    }
    std::shared_ptr<SimSt4Adapter> found;
    {
        std::lock_guard<std::mutex> l(registry().mutex);
        // The loop runs to the end, so of two adapters with the same path the one plugged last is
        // used.
        for (const auto &a : registry().adapters)
            if (a->path() == path)
                found = a;
    }
    // The adapter takes its own mutex here, after the registry's has been released.
    if (!found || !found->open())
        return INVALID_HANDLE_VALUE;
    std::lock_guard<std::mutex> l(registry().mutex);
    const HANDLE h = registry().next++;
    registry().open[h] = found;
    return h;
}

bool CloseHandle(HANDLE file)
{
    std::lock_guard<std::mutex> l(registry().mutex);
    auto raw = registry().raw.find(file);
    if (raw != registry().raw.end()) {
        Raw::close(raw->second);
        registry().raw.erase(raw);
        return true;
    }
    // erase() returns how many entries went, so an unknown or already closed handle gives false.
    return registry().open.erase(file) == 1;
}

SimSt4Adapter::SimSt4Adapter(std::u16string path) : m_path(std::move(path)) {}

void SimSt4Adapter::setOpenFails(bool on)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_openFails = on;
}

void SimSt4Adapter::setLogFile(const std::string &file)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_log = file;
}

void SimSt4Adapter::setInputFails(bool on)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_inputFails = on;
}

std::vector<std::vector<uint8_t>> SimSt4Adapter::reports() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_reports;
}

int SimSt4Adapter::opens() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_opens;
}

bool SimSt4Adapter::open()
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_openFails)
        return false;
    ++m_opens;
    return true;
}

bool SimSt4Adapter::output(const uint8_t *report, uint32_t length)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_reports.emplace_back(report, report + length);
    // Opened in append mode and closed for each report, so the line is written out by the time the
    // call returns. A log that cannot be opened does not fail the report.
    if (!m_log.empty())
        if (std::FILE *f = std::fopen(m_log.c_str(), "a")) {
            for (uint32_t i = 0; i < length; ++i)
                std::fprintf(f, i ? " %02X" : "%02X", report[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    // The duration is little-endian: 03 01 F4 01 gives 0xF4 + 0x01 * 256 = 500 ms. A new pulse
    // replaces the running one's end, and shorter reports are kept but start none.
    if (length >= 4 && report[0] == 0x03)
        m_pulseEndMs = Win::Clock::nowMs() + (report[2] | (report[3] << 8));
    return true;
}

bool SimSt4Adapter::input(uint8_t *report, uint32_t length)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // The caller puts the report number 5 in the first byte before the call; the state goes into
    // the second.
    if (m_inputFails || length < 2 || report[0] != 0x05)
        return false;
    // A 500 ms pulse started at 1000 reads 1 up to 1499 and 0 from 1500 on.
    report[1] = Win::Clock::nowMs() < m_pulseEndMs ? 1 : 0;
    return true;
}

namespace Sim {

void plug(std::shared_ptr<SimSt4Adapter> adapter)
{
    std::lock_guard<std::mutex> l(registry().mutex);
    registry().adapters.push_back(std::move(adapter));
}

void unplugAll()
{
    std::lock_guard<std::mutex> l(registry().mutex);
    registry().adapters.clear();
    // Open simulated handles go too, so later reports on them fail; hidraw handles are left alone.
    registry().open.clear();
}

int listings()
{
    std::lock_guard<std::mutex> l(registry().mutex);
    return registry().listings;
}

} // namespace Sim

} // namespace Hid
