// The text of the shared table of opened USB devices as another process may
// have left it: parsing takes only whole "pid,device" pieces of decimal
// numbers, and the normalised text parses back to the same entries.

#include "fuzzkit.h"

#include "sharetable.h"

#include <string>

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, "two", QByteArray("4120,0;9876,1;"));
    TvFuzz::writeSeed(seeds, "odd", QByteArray(";;1,2;x,3;4,;,5;6,7,8;99999999999,1;9,9"));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    // The section's text ends at its first zero byte.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string cut = text.substr(0, text.find('\0'));
    const auto entries = Zr::parseShareTable(cut);
    const std::string normal = Zr::formatShareTable(entries);
    TV_FUZZ_CHECK(normal.size() <= 22 * entries.size());
    TV_FUZZ_CHECK(Zr::parseShareTable(normal) == entries);
    TV_FUZZ_CHECK(entries.size() <= cut.size() / 4 + 1);
}

TV_FUZZ_TARGET
