// zr-cli: the control SDK's exports on the command line (not installed).
//   zr-cli version                      the SDK version in decimal
//   zr-cli enum [MASK]                  one line per device (default mask 1)
//   zr-cli save-bmp (--mono|--rgb) WxH [--pixels a,b,...] [--file-type N] FILE
//                                       saves a frame (pixels default to a
//                                       ramp), prints the status and the
//                                       buffer's bytes afterwards (up to 64)
//   zr-cli convert [--method N] WxH     converts a ramp on the first
//                                       device's handle, prints the status
// On the first USB camera, opened for the command and closed after it:
//   zr-cli open                         prints the open status
//   zr-cli grab N                       starts grabbing, pulls N frames (one
//                                       line each: number, size, bytes), stops
//   zr-cli get-TYPE NAME                TYPE int, enum, bool, float, string:
//                                       prints the status and the value
//   zr-cli set-TYPE NAME VALUE          prints the status
//   zr-cli trigger                      software trigger, prints the status
//   zr-cli unplug                       registers the state callback, unplugs
//                                       the simulated camera, prints "gone I"
//                                       when reported within 3 s
// Exit 0 when the export answered 0.
#include "ZrCamera.h"
#include "simusb.h"
#include "winclock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 2, so callers can return it directly and a bad command line differs from a failed
// export, which exits with 1.
int usage()
{
    std::fprintf(stderr, "usage: zr-cli version | enum [MASK] | save-bmp (--mono|--rgb) WxH [--pixels a,b,...] "
                         "[--file-type N] FILE | convert [--method N] WxH | open | grab N | get-TYPE NAME | "
                         "set-TYPE NAME VALUE | trigger | unplug\n");
    return 2;
}

// Parses "640x480" into 640 and 480, and leaves *w and *h untouched on failure. "640x", "x480" and
// "640x480z" are refused. The 65535 limit lets callers narrow both sizes to 16 bits without loss;
// zero is accepted.
bool parseSize(const char *text, unsigned *w, unsigned *h)
{
    char *end = nullptr;
    // Base 10 matters: with base 0, "0x10" would be read as one hexadecimal number and the 'x'
    // would be lost as separator.
    const unsigned long a = std::strtoul(text, &end, 10);
    if (end == text || *end != 'x')
        return false;
    const char *rest = end + 1;
    const unsigned long b = std::strtoul(rest, &end, 10);
    if (end == rest || *end || a > 65535 || b > 65535)
        return false;
    *w = unsigned(a);
    *h = unsigned(b);
    return true;
}

// Appends comma-separated values from 0 to 255. An empty text succeeds and adds nothing, which
// saveBmp then treats as no pixels given. On failure, values parsed before the bad one remain in
// out.
bool parsePixels(const char *text, std::vector<std::uint8_t> &out)
{
    for (const char *p = text; *p;) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || v > 255)
            return false;
        out.push_back(std::uint8_t(v));
        // For "12,34" this steps past the comma to "34"; at the end of the text it lands on the
        // terminator and ends the loop. A trailing comma is accepted for the same reason.
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return false;
    }
    return true;
}

const char *kindName(std::uint32_t kind)
{
    return kind == ZR_TRANSPORT_USB ? "usb" : kind == ZR_TRANSPORT_GIGE ? "gige" : "none";
}

// The list is static and so starts zeroed: if the export leaves it untouched, the count reads 0
// and no device line is printed. The precision in %.64s stops the serial key at 64 characters even
// without a terminator.
int enumerate(std::uint32_t mask)
{
    static ZrDeviceList list;
    const std::uint32_t rc = ZR_CC_EnumDevices(mask, &list);
    std::printf("status %u devices %u\n", unsigned(rc), unsigned(list.count));
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const ZrDeviceInfo &d = *list.devices[i];
        std::printf("%u %s %04X:%04X %.64s usable %u opened-elsewhere %u\n", unsigned(i), kindName(d.transport),
                    unsigned(d.vendorId), unsigned(d.productId), d.serialKey, unsigned(d.usable),
                    unsigned(d.openedElsewhere));
    }
    return rc == 0 ? 0 : 1;
}

// Arguments may come in any order, but a size and one file name are required. An option that lacks
// its value matches no branch and ends in usage, as does a second file name.
int saveBmp(int argc, char **argv)
{
    ZrSaveImageInfo info{};
    info.fileType = ZR_IMAGE_FILE_BMP;
    unsigned w = 0, h = 0;
    bool sized = false;
    std::vector<std::uint8_t> pixels;
    const char *file = nullptr;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--mono" || a == "--rgb") && i + 1 < argc) {
            info.pixelType = a == "--mono" ? ZR_PIXEL_MONO8 : ZR_PIXEL_RGB8;
            sized = parseSize(argv[++i], &w, &h);
            if (!sized)
                return usage();
        } else if (a == "--pixels" && i + 1 < argc) {
            if (!parsePixels(argv[++i], pixels))
                return usage();
        } else if (a == "--file-type" && i + 1 < argc) {
            info.fileType = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--pixel-type" && i + 1 < argc) {
            // Sets a raw pixel type number. The last of --mono, --rgb and --pixel-type on the
            // command line wins, so it has to follow the size option to take effect.
            info.pixelType = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (!file && a.rfind("--", 0) != 0) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    // The path length must leave room for the terminator, which is what lets the strcpy below fit.
    if (!sized || !file || std::strlen(file) >= sizeof info.path)
        return usage();
    // The cast makes the product a size_t calculation: 65535x65535 in RGB is 12884508675 bytes,
    // more than 32 bits can hold.
    const std::size_t bytes = std::size_t(w) * h * (info.pixelType == ZR_PIXEL_RGB8 ? 3 : 1);
    if (pixels.empty()) {
        pixels.resize(bytes);
        // The ramp wraps modulo 256: index 1 gives 7, 36 gives 252 and 37 gives 3. The i / 255
        // term shifts it slowly, so index 256 gives 1 instead of repeating the 0 of index 0.
        for (std::size_t i = 0; i < bytes; ++i)
            pixels[i] = std::uint8_t(i * 7 + i / 255);
    } else if (pixels.size() != bytes) {
        std::fprintf(stderr, "zr-cli: %zu pixel bytes given, %zu needed\n", pixels.size(), bytes);
        return 2;
    }
    pixels.push_back(0); // a zero-sized frame still has a buffer
    info.width = std::uint16_t(w);
    info.height = std::uint16_t(h);
    // Taken after the push_back above, which may move the vector's storage.
    info.data = pixels.data();
    std::strcpy(info.path, file);
    const std::uint32_t rc = ZR_CC_SaveImageToFile(nullptr, &info);
    std::printf("status %u\nbuffer", unsigned(rc));
    // Limited by bytes and not by the vector's size, so the extra byte appended above is not
    // printed.
    for (std::size_t i = 0; i < bytes && i < 64; ++i)
        std::printf("%s%u", i ? "," : " ", unsigned(pixels[i]));
    std::printf("\n");
    return rc == 0 ? 0 : 1;
}

// Runs the conversion with whatever handle it could get: without a device, or when creating the
// handle fails, the export is called with a null handle and its answer is printed all the same.
int convert(int argc, char **argv)
{
    unsigned w = 0, h = 0, method = 0;
    bool sized = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--method" && i + 1 < argc)
            method = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (!sized && parseSize(argv[i], &w, &h))
            sized = true;
        else
            return usage();
    }
    if (!sized)
        return usage();
    static ZrDeviceList list;
    ZR_CC_EnumDevices(ZR_TRANSPORT_MASK, &list);
    ZrHandle handle = nullptr;
    if (list.count > 0) {
        const std::uint32_t rc = ZR_CC_CreateHandle(&handle, list.devices[0]);
        if (rc != 0)
            std::printf("create %u\n", unsigned(rc));
    }
    const std::size_t n = std::size_t(w) * h;
    // The buffers allow two source bytes per pixel and three destination elements per pixel, so
    // 4x2 gives 17 source bytes and 25 elements in each destination. The extra element keeps the
    // buffers non-empty for a zero size.
    std::vector<std::uint8_t> source(n * 2 + 1);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = std::uint8_t(i);
    std::vector<std::uint8_t> destination(n * 3 + 1);
    std::vector<std::uint32_t> wide(n * 3 + 1);
    ZrConvertInfo info{};
    info.width = std::uint16_t(w);
    info.height = std::uint16_t(h);
    info.method = method;
    info.source = source.data();
    info.destination = destination.data();
    info.wideDestination = wide.data();
    const std::uint32_t rc = ZR_CC_ImageFormatConvert(handle, &info);
    std::printf("status %u\n", unsigned(rc));
    if (handle)
        ZR_CC_DestroyHandle(handle);
    return rc == 0 ? 0 : 1;
}

// Owns the handle for one command: the destructor closes and destroys it on every return path of
// camera(). Copying it would release the same handle twice.
struct Camera
{
    ZrDeviceList list{};
    ZrHandle handle = nullptr;
    std::uint32_t openStatus = 0;
    // False means there was no device or no handle. A failed open still returns true and is kept
    // in openStatus, so the caller can tell "no camera" from "camera did not open".
    bool make()
    {
        if (ZR_CC_EnumDevices(ZR_TRANSPORT_USB, &list) != 0 || list.count == 0 ||
            ZR_CC_CreateHandle(&handle, list.devices[0]) != 0)
            return false;
        openStatus = ZR_CC_OpenDevice(handle);
        return true;
    }
    ~Camera()
    {
        if (handle) {
            ZR_CC_CloseDevice(handle);
            ZR_CC_DestroyHandle(handle);
        }
    }
};

// Prints an export's answer and maps it to the exit code: 0 stays 0, any other value becomes 1.
int status(std::uint32_t rc)
{
    std::printf("status %u\n", unsigned(rc));
    return rc == 0 ? 0 : 1;
}

// Stops at the first failing call and reports that status. A count of 0, which atoi also yields
// for text that is no number, starts and stops grabbing without pulling a frame.
int grab(Camera &c, int frames)
{
    std::uint32_t rc = ZR_CC_StartGrabbing(c.handle);
    for (int i = 0; rc == 0 && i < frames; ++i) {
        std::uint8_t *data = nullptr;
        ZrFrameInfo info{};
        rc = ZR_CC_GetOneFrameTimeout(c.handle, &data, 0, &info, 2000);
        if (rc == 0 && !data) {
            // Cancels the loop's increment, so N counts frames that carried data.
            --i; // a short frame: the next one
            continue;
        }
        if (rc == 0)
            std::printf("frame %u %ux%u %u\n", unsigned(info.frameNumber), unsigned(info.width),
                        unsigned(info.height), unsigned(info.frameBytes));
    }
    // Called even when starting or pulling failed; its own answer is not reported, so rc still
    // holds the earlier failure.
    ZR_CC_StopGrabbing(c.handle);
    return status(rc);
}

// The value is printed whatever the status, and starts zeroed in case the export writes nothing.
// An integer shows as current, then its range, such as "5 0..10". An unknown type calls no export
// and prints status 2 with an empty value.
int getValue(Camera &c, const std::string &type, const char *name)
{
    std::uint32_t rc = 2;
    std::string value;
    if (type == "int") {
        ZrIntValue v{};
        rc = ZR_CC_GetIntValue(c.handle, name, &v);
        value = std::to_string(v.current) + " " + std::to_string(v.minimum) + ".." + std::to_string(v.maximum);
    } else if (type == "enum") {
        ZrEnumValue v{};
        rc = ZR_CC_GetEnumValue(c.handle, name, &v);
        value = std::to_string(v.current) + " entries " + std::to_string(v.count);
    } else if (type == "bool") {
        std::uint8_t v = 0;
        rc = ZR_CC_GetBoolValue(c.handle, name, &v);
        value = std::to_string(unsigned(v));
    } else if (type == "float") {
        ZrFloatValue v{};
        rc = ZR_CC_GetFloatValue(c.handle, name, &v);
        value = std::to_string(v.current);
    } else if (type == "string") {
        char v[ZR_STRING_VALUE_BYTES] = {};
        rc = ZR_CC_GetStringValue(c.handle, name, v);
        // strnlen keeps the read inside the array when the text fills it without a terminator.
        value = std::string(v, strnlen(v, sizeof v));
    }
    std::printf("status %u value %s\n", unsigned(rc), value.c_str());
    return rc == 0 ? 0 : 1;
}

// Integer, enum and bool texts are parsed with base 0, so "0x10" means 16 and "010" means 8. Text
// that is no number is sent as 0. Unlike getValue, an unknown type ends in usage.
int setValue(Camera &c, const std::string &type, const char *name, const char *text)
{
    if (type == "int")
        return status(ZR_CC_SetIntValue(c.handle, name, std::strtoll(text, nullptr, 0)));
    if (type == "enum")
        return status(ZR_CC_SetEnumValue(c.handle, name, std::uint32_t(std::strtoul(text, nullptr, 0))));
    if (type == "bool")
        return status(ZR_CC_SetBoolValue(c.handle, name, std::uint8_t(std::strtoul(text, nullptr, 0))));
    if (type == "float")
        return status(ZR_CC_SetFloatValue(c.handle, name, std::strtof(text, nullptr)));
    if (type == "string")
        return status(ZR_CC_SetStringValue(c.handle, name, text));
    return usage();
}

// Holds -1 until a device is reported, which keeps device 0 distinct from "nothing yet". It is
// atomic so the callback may run on a different thread from the wait in unplug().
std::atomic<int> g_gone{-1};

void onGone(std::uint32_t device, void *)
{
    g_gone = int(device);
}

// The callback is registered before anything is unplugged, so the event cannot slip by unseen. All
// simulated devices are unplugged, not just the one opened here.
int unplug(Camera &c)
{
    const std::uint32_t rc = ZR_CC_RegisterStateCallBackEx(c.handle, onGone, nullptr);
    if (rc != 0)
        return status(rc);
    for (int id : Usb::Sim::plugged())
        Usb::Sim::unplug(id);
    // 300 steps of 10 ms give the 3 s limit, and the loop ends early once the callback has stored
    // a device number.
    for (int i = 0; i < 300 && g_gone < 0; ++i)
        Win::Clock::sleepMs(10);
    if (g_gone < 0)
        return status(1);
    std::printf("gone %d\n", g_gone.load());
    return 0;
}

// The camera is opened before the argument counts are checked, so a wrong count reaches usage
// after an open and close, and without a camera the message is "no USB camera" instead.
int camera(const std::string &command, int argc, char **argv)
{
    Camera c;
    if (!c.make()) {
        std::fprintf(stderr, "zr-cli: no USB camera\n");
        return 1;
    }
    // Comes before the failure check because the open status is itself this command's result; the
    // commands below need an open device.
    if (command == "open")
        return status(c.openStatus);
    if (c.openStatus != 0)
        return status(c.openStatus);
    if (command == "grab" && argc == 1)
        return grab(c, std::atoi(argv[0]));
    if (command == "trigger")
        return status(ZR_CC_SoftTrig(c.handle));
    if (command == "unplug")
        return unplug(c);
    // rfind with position 0 is a prefix test, and substr(4) leaves the type, so "get-int" passes
    // "int".
    if (command.rfind("get-", 0) == 0 && argc == 1)
        return getValue(c, command.substr(4), argv[0]);
    if (command.rfind("set-", 0) == 0 && argc == 2)
        return setValue(c, command.substr(4), argv[0], argv[1]);
    return usage();
}

} // namespace

// Handlers receive the arguments after the command word, so their argv[0] is the first real
// argument.
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "version") {
        std::printf("%u\n", unsigned(ZR_CC_GetSDKVersion()));
        return 0;
    }
    if (command == "enum")
        return enumerate(argc > 2 ? std::uint32_t(std::strtoul(argv[2], nullptr, 0)) : 1u);
    if (command == "save-bmp")
        return saveBmp(argc - 2, argv + 2);
    if (command == "convert")
        return convert(argc - 2, argv + 2);
    // Only the "get-" and "set-" prefixes are tested here; the type behind them is judged later in
    // getValue and setValue, once a camera is open.
    if (command == "open" || command == "grab" || command == "trigger" || command == "unplug" ||
        command.rfind("get-", 0) == 0 || command.rfind("set-", 0) == 0)
        return camera(command, argc - 2, argv + 2);
    return usage();
}
