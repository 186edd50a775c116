// A second process for the shared-table tests: adds (own pid, device) for
// each device given, prints "ready", and ends when its standard input closes,
// leaving its entries behind as a process that ended without closing.
#include "sharetable.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        Zr::shareMemAddDevice(std::uint32_t(::getpid()), std::uint32_t(std::strtoul(argv[i], nullptr, 10)));
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
