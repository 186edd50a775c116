// zr-cli: the control SDK's exports on the command line (not installed).
//   zr-cli version                      the SDK version in decimal
//   zr-cli enum [MASK]                  one line per device (default mask 1)
//   zr-cli save-bmp (--mono|--rgb) WxH [--pixels a,b,...] [--file-type N] FILE
//                                       saves a frame (pixels default to a
//                                       ramp), prints the status and the
//                                       buffer's bytes afterwards (up to 64)
//   zr-cli convert [--method N] WxH     converts a ramp on the first
//                                       device's handle, prints the status
// Exit 0 when the export answered 0.
#include "ZrCamera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zr-cli version | enum [MASK] | save-bmp (--mono|--rgb) WxH [--pixels a,b,...] "
                         "[--file-type N] FILE | convert [--method N] WxH\n");
    return 2;
}

bool parseSize(const char *text, unsigned *w, unsigned *h)
{
    char *end = nullptr;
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

bool parsePixels(const char *text, std::vector<std::uint8_t> &out)
{
    for (const char *p = text; *p;) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || v > 255)
            return false;
        out.push_back(std::uint8_t(v));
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
            info.pixelType = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (!file && a.rfind("--", 0) != 0) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!sized || !file || std::strlen(file) >= sizeof info.path)
        return usage();
    const std::size_t bytes = std::size_t(w) * h * (info.pixelType == ZR_PIXEL_RGB8 ? 3 : 1);
    if (pixels.empty()) {
        pixels.resize(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            pixels[i] = std::uint8_t(i * 7 + i / 255);
    } else if (pixels.size() != bytes) {
        std::fprintf(stderr, "zr-cli: %zu pixel bytes given, %zu needed\n", pixels.size(), bytes);
        return 2;
    }
    pixels.push_back(0); // a zero-sized frame still has a buffer
    info.width = std::uint16_t(w);
    info.height = std::uint16_t(h);
    info.data = pixels.data();
    std::strcpy(info.path, file);
    const std::uint32_t rc = ZR_CC_SaveImageToFile(nullptr, &info);
    std::printf("status %u\nbuffer", unsigned(rc));
    for (std::size_t i = 0; i < bytes && i < 64; ++i)
        std::printf("%s%u", i ? "," : " ", unsigned(pixels[i]));
    std::printf("\n");
    return rc == 0 ? 0 : 1;
}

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

} // namespace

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
    return usage();
}
