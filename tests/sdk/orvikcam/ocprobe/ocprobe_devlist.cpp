// Device list and device tree against simulated cameras that the command plugs:
//   enum [--kernel PID|--winusb PID|--both PID]... [--os MAJOR.MINOR] [--caps] [--names|--cameras|--v1]
//       Orvikcam_EnumV2 (--names Orvikcam_EnumWithName, --cameras DllEnumCamera,
//       --v1 Orvikcam_Enum): "count N", then "name|id" per entry (v1: "|v1" or "|null")
//   replug ID [--pid PID]... [--refuse CODE] [--opens]
//       the replug with its waits printed, not waited: "sleep MS", "open ID",
//       "option 34 = 1", "close", then "result 0x........"
//   stack ID [--pid PID]... [--hubs N] [--no-friendly] [--driver MAKER PROV VERSION YYYYMMDD]
//       the driver-stack texts, one a line, or "none"

#include "ocprobe.h"

#include "cfgmgr.h"
#include "devnode.h"
#include "orvikcam.h"
#include "orvikcammodel.h"
#include "processstate.h"
#include "simusb.h"
#include "vyracam.h"
#include "wintext.h"
#include "winversion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gate that each command of this file calls before it plugs or lists anything; a false answer
// makes the command end with exit code 2.
bool simulated()
{
    const char *sim = std::getenv("TV_SIMULATED_DEVICES");
    // Only the exact text "1" passes; an unset variable, "0" or "true" gets the message below.
    if (sim && std::strcmp(sim, "1") == 0)
        return true;
    std::fprintf(stderr, "needs TV_SIMULATED_DEVICES=1\n");
    return false;
}

// Counts the plugged cameras for the life of the process, so two cameras with the same PID still
// get different serials.
int g_serial = 0;

// Creates one simulated camera and binds it to a driver. False means the PID is not a number or
// exceeds 16 bits, and in that case nothing was plugged and no serial was used up.
bool plug(const char *pidText, Usb::Vyra::Driver driver)
{
    unsigned long pid = 0;
    if (!ocprobeNumber(pidText, pid) || pid > 0xFFFF)
        return false;
    // g_serial + 1 is read before the increment below, so both numbers agree: the first camera
    // gets 1 here and the serial "OC0001".
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(uint16_t(pid), uint64_t(g_serial + 1));
    char serial[16];
    std::snprintf(serial, sizeof serial, "OC%04d", ++g_serial);
    cam->setSerial(serial);
    // The driver is keyed by PID and serial, so it has to follow the serial's creation; it also
    // comes before the plug, so the choice is in place when the camera appears.
    Usb::Vyra::setDriver(uint16_t(pid), serial, driver);
    Usb::Sim::plug(cam);
    return true;
}

// A null text prints as an empty string; building a std::u16string straight from a null pointer
// would be undefined.
std::string utf8(const char16_t *text) { return Win::toUtf8(text ? std::u16string(text) : std::u16string()); }

// Returns the exit code for a usage error, so a command can print and leave in one statement.
int bad(const char *command, const char *arg)
{
    std::fprintf(stderr, "%s: bad argument '%s'\n", command, arg);
    return 2;
}

int enumerate(int argc, char **argv)
{
    if (!simulated())
        return 2;
    // The default 'a' matches none of the letters tested below and so ends up at Orvikcam_EnumV2.
    char mode = 'a';
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value fails the i + 1 < argc test, falls through to the last
        // branch and is reported as a bad argument.
        if ((a == "--kernel" || a == "--winusb" || a == "--both") && i + 1 < argc) {
            const auto d = a == "--kernel" ? Usb::Vyra::Driver::Kernel
                           : a == "--winusb" ? Usb::Vyra::Driver::WinUsb
                                             : Usb::Vyra::Driver::Both;
            // i moves to the value first, so the message names the rejected PID and not the
            // option.
            if (!plug(argv[++i], d))
                return bad("enum", argv[i]);
        } else if (a == "--os" && i + 1 < argc) {
            unsigned major = 0, minor = 0;
            if (std::sscanf(argv[++i], "%u.%u", &major, &minor) != 2)
                return bad("enum", argv[i]);
            // Takes effect at once, but the list is read only after the whole loop, so the place
            // of --os among the options does not matter to it.
            Win::setOsVersion({major, minor, 0});
        } else if (a == "--caps") {
            Usb::Vyra::setCapitalPaths(true);
        } else if (a == "--names" || a == "--cameras" || a == "--v1") {
            // The third character picks the call: 'n' for --names, 'c' for --cameras, 'v' for
            // --v1. A new list option needs a letter of its own there; the last one given wins.
            mode = a[2];
        } else {
            return bad("enum", argv[i]);
        }
    }
    static OrvikcamDevice list[128];
    static OrvikcamDeviceV1 first[128];
    int n = 0;
    if (mode == 'v')
        n = Orvikcam_Enum(first);
    else
        n = mode == 'n' ? Orvikcam_EnumWithName(list) : mode == 'c' ? DllEnumCamera(list) : Orvikcam_EnumV2(list);
    std::printf("count %d\n", n);
    for (int i = 0; i < n; ++i) {
        // V1 entries have a model pointer, of which only null or not null is printed.
        if (mode == 'v')
            std::printf("%s|%s|%s\n", utf8(first[i].displayName).c_str(), utf8(first[i].id).c_str(),
                        first[i].model ? "v1" : "null");
        else
            std::printf("%s|%s\n", utf8(list[i].displayName).c_str(), utf8(list[i].id).c_str());
    }
    return 0;
}

// Plugs --pid cameras; answers the index after the options it took, -1 on junk.
int treeOptions(const char *command, int argc, char **argv, bool &opens)
{
    Setup::Sim::CameraDriver driver;
    // Starts at 1 because argv[0] is the device id, which the callers read themselves.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        unsigned long v = 0;
        if (a == "--pid" && i + 1 < argc) {
            // bad() returns 2, but the comma operator drops that and yields -1, the value the
            // callers test for.
            if (!plug(argv[++i], Usb::Vyra::Driver::Both))
                return bad(command, argv[i]), -1;
        } else if (a == "--refuse" && i + 1 < argc && ocprobeNumber(argv[i + 1], v)) {
            // The condition has already parsed the value into v, so only the index is left to
            // move. If parsing fails, the last branch reports the option's name, not its value.
            Setup::Sim::setDisableResult(Setup::CONFIGRET(v));
            ++i;
        } else if (a == "--opens") {
            opens = true;
        } else if (a == "--hubs" && i + 1 < argc && ocprobeNumber(argv[i + 1], v) && v <= 64) {
            Setup::Sim::setHubDepth(int(v));
            ++i;
        } else if (a == "--no-friendly") {
            Setup::Sim::setNoFriendlyName(true);
        } else if (a == "--driver" && i + 4 < argc) {
            int y = 0, m = 0, d = 0;
            // Fixed widths split the date: "20240131" gives 2024, 1 and 31. A plain "0" skips the
            // parse and leaves all three at zero.
            if (std::strcmp(argv[i + 4], "0") != 0 && std::sscanf(argv[i + 4], "%4d%2d%2d", &y, &m, &d) != 3)
                return bad(command, argv[i + 4]), -1;
            driver = {Win::toUtf16(argv[i + 1]), Win::toUtf16(argv[i + 2]), Win::toUtf16(argv[i + 3]), y, m, d};
            Setup::Sim::setCameraDriver(driver);
            // Skips the four values; the loop's own increment then steps past the option.
            i += 4;
        } else {
            return bad(command, argv[i]), -1;
        }
    }
    // Zero means that every argument was taken; the callers check only for a negative result.
    return 0;
}

int replug(int argc, char **argv)
{
    if (!simulated())
        return 2;
    if (argc < 1)
        return bad("replug", "(no id)");
    bool opens = false;
    if (treeOptions("replug", argc, argv, opens) < 0)
        return 2;
    orvikcam::setLogSink([](const char *) {});
    // Its address serves as a non-null camera handle. Being static, it can be used in the open
    // lambda without a capture.
    static int camera = 0;
    orvikcam::ReplugSeam seam;
    seam.sleep = [](std::int64_t ms) { std::printf("sleep %lld\n", static_cast<long long>(ms)); };
    // Without --opens each open answers null, which lets the run show what Replug does when the
    // camera cannot be opened.
    seam.open = [opens](const char16_t *id) -> void * {
        std::printf("open %s\n", utf8(id).c_str());
        return opens ? &camera : nullptr;
    };
    seam.putOption = [](void *, unsigned option, int value) {
        std::printf("option %u = %d\n", option, value);
        return S_OK;
    };
    seam.close = [](void *) { std::printf("close\n"); };
    // Must precede Replug, whose waits and camera calls then become printed lines in the order
    // they happen.
    orvikcam::SetReplugSeam(seam);
    const std::u16string id = Win::toUtf16(argv[0]);
    std::printf("result 0x%08x\n", unsigned(orvikcam::Replug(id.c_str())));
    return 0;
}

int stack(int argc, char **argv)
{
    if (!simulated())
        return 2;
    if (argc < 1)
        return bad("stack", "(no id)");
    // Needed only because treeOptions is shared with replug; its value has no effect on this
    // command.
    bool opens = false;
    if (treeOptions("stack", argc, argv, opens) < 0)
        return 2;
    std::vector<std::u16string> texts;
    const std::u16string id = Win::toUtf16(argv[0]);
    if (!orvikcam::DriverStack(id.c_str(), texts))
        std::printf("none\n");
    for (const std::u16string &t : texts)
        std::printf("%s\n", Win::toUtf8(t).c_str());
    return 0;
}

// A namespace-scope object, so its constructor receives the table during static initialisation;
// the handlers above need no other caller here.
const OcprobeCommands registered({
    {"enum", "[--kernel PID|--winusb PID|--both PID]... [--os M.N] [--caps] [--names|--cameras|--v1]", enumerate},
    {"replug", "ID [--pid PID]... [--refuse CODE] [--opens]", replug},
    {"stack", "ID [--pid PID]... [--hubs N] [--no-friendly] [--driver MAKER PROV VERSION YYYYMMDD|0]", stack},
});

} // namespace
