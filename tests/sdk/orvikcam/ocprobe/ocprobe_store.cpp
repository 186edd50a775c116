// ocprobe store-spec, store-put and preset-container: the settings store and
// the preset container.

#include "ocprobe.h"
#include "implcfg.h"
#include "presetcontainer.h"
#include "wintext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the exit code 2 so that callers can write return usage().
int usage()
{
    std::fprintf(stderr, "usage: ocprobe store-spec SPEC | store-put FILE KEY HEX [KEY HEX ...] |"
                         " preset-container --name NAME --records COUNT\n");
    return 2;
}

int storeSpec(int argc, char **argv)
{
    if (argc != 1)
        return usage();
    // SPEC is split first and the store is built from the two parts, so the printed values show
    // how the store understood the options.
    const Implcfg::SplitIdentifier id = Implcfg::splitIdentifier(argv[0]);
    const Implcfg store(Win::toUtf16(id.identifier), id.options);
    // A kind of 0 prints as nothing, since a zero character would end the text. The temporary
    // string lives until printf returns, which keeps its c_str() valid. god and updatefw appear
    // only when set.
    std::printf("kind=%s arg=%s temptint=%s ae=%s%s%s\n", store.kind() ? std::string(1, store.kind()).c_str() : "",
                store.argument().c_str(), store.temptint() ? "true" : "false", store.ae() ? "true" : "false",
                store.god() ? " god=true" : "", store.updatefw() ? " updatefw=true" : "");
    return 0;
}

int storePut(int argc, char **argv)
{
    // One file plus whole KEY HEX pairs makes argc odd: 3, 5, 7 and so on.
    if (argc < 3 || argc % 2 == 0)
        return usage();
    const std::string file = argv[0];
    // The file name alone decides between the JSON and the INI form of the store.
    Implcfg store(u"ocprobe", (Implcfg::isJsonFileName(file) ? "json=" : "ini=") + file);
    if (!store.tree()) {
        std::fprintf(stderr, "ocprobe: no store for %s\n", file.c_str());
        return 1;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string hex = argv[i + 1];
        const std::vector<std::uint8_t> bytes = Implcfg::decodeBinary(hex);
        // An empty result is an error unless the text itself was empty or a lone "x", the two
        // accepted spellings of an empty value.
        if (bytes.empty() && !hex.empty() && hex != "x") {
            std::fprintf(stderr, "ocprobe: not hexadecimal: %s\n", hex.c_str());
            return 1;
        }
        store.PutBinary(argv[i], bytes);
    }
    // Runs once, after the last pair; a bad HEX returns before reaching it.
    const HRESULT hr = store.dump(nullptr);
    if (hr != S_OK) {
        std::fprintf(stderr, "ocprobe: dump failed 0x%08x\n", unsigned(hr));
        return 1;
    }
    return 0;
}

// Record i: the UTF-16 name "Preset <i>", then bytes 256.. counting from i.
orvikcam::PresetRecord sampleRecord(std::size_t i)
{
    // Zeroed at the start, which supplies the high bytes of the UTF-16 name and its terminator.
    // The longest name, "Preset 9999", takes 22 bytes and stays clear of byte 256.
    orvikcam::PresetRecord r{};
    const std::string name = "Preset " + std::to_string(i);
    for (std::size_t c = 0; c < name.size(); ++c)
        r[2 * c] = std::uint8_t(name[c]);
    // The sum wraps at 256: in record 1, byte 256 holds 257 mod 256 = 1 and byte 257 holds 2.
    for (std::size_t b = 256; b < r.size(); ++b)
        r[b] = std::uint8_t(i + b);
    return r;
}

int presetContainer(int argc, char **argv)
{
    std::string name;
    // Stays -1 when --records is missing, which the range check below refuses; 0 is a valid count.
    long count = -1;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--name"))
            name = argv[i + 1];
        else if (!std::strcmp(argv[i], "--records"))
            count = std::strtol(argv[i + 1], nullptr, 10);
        else
            return usage();
    }
    // The loop skips a last word that has no partner, so the odd count is caught here.
    if (argc % 2 || count < 0 || count > 10000)
        return usage();
    std::vector<orvikcam::PresetRecord> records;
    for (long i = 0; i < count; ++i)
        records.push_back(sampleRecord(std::size_t(i)));
    const auto container = orvikcam::BuildPresetContainer(orvikcam::presetNameBlock(Win::toUtf16(name)), records);
    if (!container)
        return 1;
    return std::fwrite(container->data(), 1, container->size(), stdout) == container->size() ? 0 : 1;
}

const OcprobeCommands registered {
    {"store-spec", "SPEC", storeSpec},
    {"store-put", "FILE KEY HEX [KEY HEX ...]", storePut},
    {"preset-container", "--name NAME --records COUNT", presetContainer},
};

} // namespace
