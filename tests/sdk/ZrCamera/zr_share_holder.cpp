// A second process for the shared-table tests: adds (own pid, device) for
// each device given, prints "ready", and ends when its standard input closes,
// leaving its entries behind as a process that ended without closing. With
// "--go" first it prints "waiting", adds only once a line arrives, and
// between two adds churns a scratch entry (added and removed 20 times), so
// that two such processes change the table at the same time.
#include "sharetable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    int first = 1;
    char buf[64];
    if (argc > 1 && std::strcmp(argv[1], "--go") == 0) {
        first = 2;
        std::printf("waiting\n");
        std::fflush(stdout);
        if (::read(0, buf, sizeof buf) <= 0)
            return 1;
    }
    const std::uint32_t pid = std::uint32_t(::getpid());
    for (int i = first; i < argc; ++i) {
        Zr::ShareMemAddDevice(pid, std::uint32_t(std::strtoul(argv[i], nullptr, 10)));
        for (int n = 0; first == 2 && n < 20; ++n) {
            Zr::ShareMemAddDevice(pid, 1000000);
            Zr::ShareMemRemoveDevice(pid, 1000000);
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
