// models: the model registry through the library's exports.
//   --lookup VID:PID   the record Orvikcam_get_Model gives, or "none"
//   --slot N           the registered record of slot N
//   --count            the number of registered records
// Options run in the order given, one line each.

#include "ocprobe.h"

#include "orvikcam.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Finds the slot by comparing pointers, not contents, so a record that is not itself an entry of
// the null-terminated table prints slot -1. The record must not be null.
void printRecord(const OrvikcamModel *m)
{
    const OrvikcamModel *const *all = Orvikcam_all_Model();
    int slot = 0;
    while (all[slot] && all[slot] != m)
        ++slot;
    std::printf("slot %d flags 0x%" PRIx64 " depth %u curve %u\n", all[slot] ? slot : -1, m->flags,
                unsigned(m->bitDepth), unsigned(m->hasCurve));
}

int models(int argc, char **argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const OrvikcamModel *const *all = Orvikcam_all_Model();
    int count = 0;
    // The table carries no length, so its null terminator is searched for once; the result also
    // bounds --slot.
    while (all[count])
        ++count;
    // Each option runs as soon as it is read, so lines printed before a bad option stay in the
    // output although the command ends with 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &option = args[i];
        if (option == "--count") {
            std::printf("count %d\n", count);
            continue;
        }
        if (i + 1 >= args.size())
            return std::fprintf(stderr, "%s needs a value\n", option.c_str()), 2;
        const std::string &value = args[++i];
        if (option == "--lookup") {
            const std::size_t colon = value.find(':');
            unsigned long vendor = 0, product = 0;
            // The colon test has to come first, because both substr calls rely on its position.
            // The range is checked while the ids are still unsigned long; after the cast below,
            // 0x10000 would pass as 0.
            if (colon == std::string::npos || !ocprobeNumber(value.substr(0, colon), vendor)
                || !ocprobeNumber(value.substr(colon + 1), product) || vendor > 0xFFFF || product > 0xFFFF)
                return std::fprintf(stderr, "bad id %s\n", value.c_str()), 2;
            // Leaves the line open; printRecord or "none" completes it.
            std::printf("lookup %s: ", value.c_str());
            const OrvikcamModel *m = Orvikcam_get_Model((unsigned short)vendor, (unsigned short)product);
            if (m)
                printRecord(m);
            else
                std::printf("none\n");
        } else if (option == "--slot") {
            unsigned long slot = 0;
            // With 5 records, slots 0 to 4 pass; slot 5 would be the null terminator, which
            // printRecord would dereference.
            if (!ocprobeNumber(value, slot) || slot >= (unsigned long)count)
                return std::fprintf(stderr, "no slot %s\n", value.c_str()), 2;
            printRecord(all[slot]);
        } else {
            return std::fprintf(stderr, "unknown option %s\n", option.c_str()), 2;
        }
    }
    return 0;
}

const OcprobeCommands registered {{"models", "[--lookup VID:PID] [--slot N] [--count] ...", models}};

} // namespace
