// wlpp-dump: one WLPP frame built with the SDK's codec, on standard output.
//
//   wlpp-dump --text TEXT [--sub N]
//   wlpp-dump --keepalive [--sub N]
//   wlpp-dump --media SIZE [--sub N]    a body of SIZE bytes 0, 1, 2, ...

#include "wlpp_packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qlink;

// Options may come in any order and the last body option wins. Type 0 means no body was chosen.
// Bad arguments exit with 2, a failed build or write with 1.
int main(int argc, char **argv)
{
    std::uint8_t type = 0;
    std::string body;
    unsigned long sub = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
            type = kBodyText;
            body = argv[++i];
        } else if (std::strcmp(argv[i], "--keepalive") == 0) {
            type = kBodyKeepAlive;
            body.clear();
        } else if (std::strcmp(argv[i], "--media") == 0 && i + 1 < argc) {
            type = kBodyMedia;
            const unsigned long size = std::strtoul(argv[++i], nullptr, 0);
            // Checked before the resize, so an oversized request allocates nothing.
            if (size > kWlppMaxBody) {
                std::fprintf(stderr, "wlpp-dump: a body holds at most %u bytes\n", unsigned(kWlppMaxBody));
                return 2;
            }
            body.resize(size);
            // The pattern repeats every 256 bytes: byte 256 is 0 again.
            for (unsigned long b = 0; b < size; ++b)
                body[b] = char(b & 0xFF);
        } else if (std::strcmp(argv[i], "--sub") == 0 && i + 1 < argc) {
            sub = std::strtoul(argv[++i], nullptr, 0);
        } else {
            // Clearing the type discards an earlier valid option, so "--text hi --media" without a
            // size still ends in the usage message.
            type = 0;
            break;
        }
    }
    // The range check must precede the 16-bit cast, which would turn 65536 into 0.
    if (type == 0 || sub > 0xFFFF) {
        std::fprintf(stderr, "usage: wlpp-dump (--text TEXT | --keepalive | --media SIZE) [--sub N]\n");
        return 2;
    }
    BufferRecord frame;
    if (!buildWlppFrame(&frame, type, std::uint16_t(sub), body.data(), body.size())) {
        std::fprintf(stderr, "wlpp-dump: the frame cannot be built\n");
        return 1;
    }
    const bool written = std::fwrite(frame.data, 1, std::size_t(frame.end), stdout) == std::size_t(frame.end);
    bufferRelease(&frame);
    // Buffered output may fail only when flushed, so that counts as a failure too.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
