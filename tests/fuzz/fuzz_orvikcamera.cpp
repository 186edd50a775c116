// What the USB3 camera SDK reads from outside: Setting.ini in the working
// folder, the stream's 16384-byte image packets put together into frames,
// the statistics endpoint's packets, and the FX3 version reply.
//
// Refused means: a Setting.ini that opens but holds no entry is kept whole as
// Setting.ini.bak before the defaults replace it, and one with entries is
// never rewritten; a frame is handed on only at its full size, inside its
// buffer, and nothing is written past the buffer; statistics words stay in
// their ranges.
//
// Input: the first byte picks the reader. Frames: a script of (u16 packet
// number, fill byte) pairs, each one 16384-byte packet.

#include "fuzzkit.h"

#include "frameassembler.h"
#include "inifile.h"
#include "orvikcam_packet.h"
#include "sdksettings.h"
#include "stats_packet.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

enum Reader : uint8_t { Settings, Frames, Stats, Readers };

constexpr size_t kPacketBytes = 16384;

} // namespace

void writeSeeds(const QDir &seeds)
{
    // Setting.ini as the SDK writes its defaults.
    const QString path = TvFuzz::pathOf("Setting.ini");
    Orvikcamera::IniFile ini;
    Orvikcamera::setDefaults(ini);
    ini.save(path.toStdString());
    TvFuzz::writeSeed(seeds, "settings", QByteArray(1, char(Settings)) + TvFuzz::readBytes(path));
    TvFuzz::writeSeed(seeds, "settings-blank", QByteArray(1, char(Settings)) + "\r\n; nothing\r\n[setting]\r\n");
    // A frame of 4 data packets and a stray one.
    QByteArray frames(1, char(Frames));
    for (int n : {1, 2, 3, 4, 9, 1, 2})
        frames += QByteArray(1, char(n)) + QByteArray(1, '\0') + QByteArray(1, char(0x10 * n));
    TvFuzz::writeSeed(seeds, "frames", frames);
    QByteArray stats(1, char(Stats));
    stats += QByteArray("\xb9\xb9\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x12\x34", 18);
    stats += QByteArray(9216, '\x07');
    TvFuzz::writeSeed(seeds, "stats", stats);
}

namespace {

void fuzzSettings(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    const QString path = TvFuzz::writeInput("Setting.ini", data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    Orvikcamera::IniFile ini;
    const int result = Orvikcamera::loadSettings(ini, path.toStdString());
    TV_FUZZ_CHECK(result == Orvikcamera::IniFile::Loaded || result == Orvikcamera::IniFile::NoEntries);
    if (result == Orvikcamera::IniFile::Loaded) {
        TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before); // entries: never rewritten
        TV_FUZZ_CHECK(!QFile::exists(path + ".bak"));
    } else {
        if (size > 0)
            TV_FUZZ_CHECK(TvFuzz::readBytes(path + ".bak") == before);
        Orvikcamera::IniFile again; // the defaults written read back
        TV_FUZZ_CHECK(again.load(path.toStdString()) == Orvikcamera::IniFile::Loaded);
    }
    for (const char *key : {"LogLevel", "Delay", "Count"})
        TV_FUZZ_CHECK(Orvikcamera::settingCount(ini, key) >= 0);
}

void fuzzFrames(const uint8_t *data, size_t size)
{
    Orvikcamera::FrameGeometry g;
    g.dataPacketsPerFrame = 4;
    g.packetsPerFrame = 4;
    g.frameBytes = 3 * Orvikcamera::FrameGeometry::kPayloadBytes + 100;
    const size_t capacity = size_t(g.dataPacketsPerFrame) * Orvikcamera::FrameGeometry::kPayloadBytes;
    constexpr size_t kGuard = 256;
    std::vector<uint8_t> buffer(capacity + kGuard, 0xA5);
    Orvikcamera::FrameAssembler assembler(buffer.data(), capacity);
    std::atomic<uint16_t> temperature{0};
    int frames = 0;
    const auto complete = [&](const uint8_t *frame, uint32_t bytes) {
        TV_FUZZ_CHECK(frame == buffer.data() && bytes == g.frameBytes && bytes <= capacity);
        ++frames;
    };
    // Transfers of up to 4 packets each.
    std::vector<uint8_t> transfer;
    for (size_t at = 0; at + 3 <= size;) {
        transfer.clear();
        for (int k = 0; k < 4 && at + 3 <= size; ++k, at += 3) {
            const size_t base = transfer.size();
            transfer.resize(base + kPacketBytes, data[at + 2]);
            transfer[base + 8] = data[at];
            transfer[base + 9] = data[at + 1];
        }
        if (data[at - 1] == 0xEE)
            transfer.pop_back(); // a transfer cut short of a whole packet
        assembler.add(transfer.data(), transfer.size(), g, temperature, complete);
        for (size_t i = capacity; i < buffer.size(); ++i)
            TV_FUZZ_CHECK(buffer[i] == 0xA5);
    }
    (void)frames;
}

void fuzzStats(const uint8_t *data, size_t size)
{
    (void)Orvikcamera::isVersionReply(data, size);
    if (size >= 12)
        (void)Orvikcamera::splitCount(data);
    std::vector<uint8_t> block(Orvikcamera::kStatsBlockBytes, 0);
    if (size > 0)
        std::memcpy(block.data(), data, std::min(size, block.size()));
    Orvikcamera::StatsWords words;
    Orvikcamera::walkStatsBlock(block.data(), words);
    for (uint32_t l : words.cellLuma)
        TV_FUZZ_CHECK(l <= 254);
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    switch (data[0] % Readers) {
    case Settings:
        fuzzSettings(data + 1, size - 1);
        break;
    case Frames:
        fuzzFrames(data + 1, size - 1);
        break;
    default:
        fuzzStats(data + 1, size - 1);
        break;
    }
}

TV_FUZZ_TARGET
