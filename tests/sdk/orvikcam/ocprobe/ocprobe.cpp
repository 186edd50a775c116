/*
 * Keeps the table of registered commands and runs the one named by the first argument, passing on
 * its exit code. Without a match it lists them all and returns 2.
 */
#include "ocprobe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<OcprobeCommand> &commands()
{
    // Created on first use, so registrations from other files work whatever order their static
    // objects are built in.
    static std::vector<OcprobeCommand> all;
    return all;
}

} // namespace

OcprobeCommands::OcprobeCommands(std::initializer_list<OcprobeCommand> list)
{
    commands().insert(commands().end(), list.begin(), list.end());
}

bool ocprobeNumber(const std::string &text, unsigned long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return end && *end == '\0';
}

int main(int argc, char **argv)
{
    if (argc >= 2)
        for (const OcprobeCommand &c : commands())
            if (std::strcmp(argv[1], c.name) == 0)
                return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "usage:\n");
    for (const OcprobeCommand &c : commands())
        std::fprintf(stderr, "  ocprobe %s %s\n", c.name, c.usage);
    return 2;
}
