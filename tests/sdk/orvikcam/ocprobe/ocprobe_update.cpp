// mkupdate: writes an update file to stdout with the SDK's own writer.
//   mkupdate [--model M]... [--fw N] [--fpga N] [--hw MIN MAX] [--mpfspi] [--iic] [--gige] [--fill B]
// Header lines "MODEL M...", "HARDWARE MIN MAX", "FIRMWARE 1.2.3.4 0 N" and
// "FPGA 1.2 N(fw) N"; the images are N bytes of (i x 31 + 7) and (i x 13 + 1),
// or all B with --fill.

#include "ocprobe.h"

#include "update_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int mkupdate(int argc, char **argv)
{
    std::vector<std::string> models;
    unsigned long fw = 0, fpga = 0, fill = 0x100;
    std::string hardware, switches;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--model" && more) {
            models.push_back(argv[++i]);
        } else if (a == "--fw" && more && ocprobeNumber(argv[i + 1], fw) && fw <= 0x10000000) {
            ++i;
        } else if (a == "--fpga" && more && ocprobeNumber(argv[i + 1], fpga) && fpga <= 0x10000000) {
            ++i;
        } else if (a == "--fill" && more && ocprobeNumber(argv[i + 1], fill) && fill <= 0xFF) {
            ++i;
        } else if (a == "--hw" && i + 2 < argc) {
            hardware = std::string("HARDWARE ") + argv[i + 1] + " " + argv[i + 2] + "\n";
            i += 2;
        } else if (a == "--mpfspi" || a == "--iic" || a == "--gige") {
            for (char c : a.substr(2))
                switches += char(std::toupper(static_cast<unsigned char>(c)));
            switches += " 1\n";
        } else {
            std::fprintf(stderr, "mkupdate: bad option '%s'\n", a.c_str());
            return 2;
        }
    }
    std::string header = switches + hardware;
    if (!models.empty()) {
        header += "MODEL";
        for (const std::string &m : models)
            header += " " + m;
        header += "\n";
    }
    if (fw)
        header += "FIRMWARE 1.2.3.4 0 " + std::to_string(fw) + "\n";
    if (fpga)
        header += "FPGA 1.2 " + std::to_string(fw) + " " + std::to_string(fpga) + "\n";
    if (header.size() >= orvikcam::kUpdateHeaderBytes) {
        std::fprintf(stderr, "mkupdate: header too long\n");
        return 2;
    }
    std::vector<std::uint8_t> images(fw + fpga);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t k = i < fw ? i : i - fw;
        images[i] = fill <= 0xFF ? std::uint8_t(fill) : i < fw ? std::uint8_t(k * 31 + 7) : std::uint8_t(k * 13 + 1);
    }
    const std::vector<std::uint8_t> file = orvikcam::MakeUpdateFile(header, images);
    return std::fwrite(file.data(), 1, file.size(), stdout) == file.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

const OcprobeCommands g_commands({
    {"mkupdate", "[--model M]... [--fw N] [--fpga N] [--hw MIN MAX] [--mpfspi] [--iic] [--gige] [--fill B]", mkupdate},
});

} // namespace
