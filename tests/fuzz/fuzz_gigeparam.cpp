// Camera parameter files and register-description XML as the GigE control
// library reads them, before any packet: a refused file yields no write;
// an accepted sensor block has widths 1 .. 4 and the length it states, sent
// in chunks of at most 64 bytes; memory writes are 4 .. 532 bytes at
// multiples of 4; XML entries count only with a 32-bit value.
//
// Input: byte 0 picks the reader (0 sensor, 1 bootstrap, 2 mapping, 3
// user-defined, 4 lookup of the name in bytes 1..8, 5 mapping entries), the
// rest is the file.

#include "fuzzkit.h"

#include "gigeparamfile.h"
#include "gigeregisterxml.h"
#include "gvcp_packet.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace GigeControl;

namespace {
// The one failure code the four text readers (sensor, bootstrap, mapping, user-defined) may
// return; the two XML readers fail with kXmlFailed instead.
constexpr int kRefused = 0x100006;
}

void writeSeeds(const QDir &seeds)
{
    // The reader number goes in as a counted single byte, so reader 0 still adds its zero byte in
    // front of the text.
    const auto put = [&](const QString &name, char reader, const QByteArray &text) {
        TvFuzz::writeSeed(seeds, name, QByteArray(1, reader) + text);
    };
    put("sensor", 0, "; head\n[Sensor]\nreg=0x30,0x3012,0x0123\n reg=0x30,0x1,0x2\nreg = 0x30, 0x3014, 0x0456\n[other]\n");
    put("bootstrap", 1, "[bootstrap]\n// a=0x0,0x00\nb=0x100,0x01020a0b\nno equals\n");
    // Holds both sections and one CRLF line end, so changing only the first byte to 3 gives the
    // user-defined reader a section of its own.
    put("mapping", 2, "[mapping]\nx=0x1,0x20,0x0,0xabc\r\n[userdefined]\nu=0x1,0x20,0x12345678\n");
    put("userdefined", 3, "[userdefined]\nu=0x1,0x20,0x12345678\nw=0x0,0x100,0x40\n");
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<RegisterDescription VendorName=\"ORVIK\" VersionGuid=\"x\">"
                           "<Group Comment=\"RegAddr\"><Group Comment=\"Inq RegAddr\">"
                           "<Integer Name=\"Width_RegAddr\"><Value>0x14010</Value></Integer>"
                           "<Integer Name=\"Gain_RegAddr\"><!-- c --><Value>0x20</Value></Integer></Group>"
                           "<Group Comment=\"Map Inq RegAddr\"><Integer Name=\"Width\"><Value> 0x84</Value></Integer>"
                           "</Group></Group></RegisterDescription>\n";
    // The explicit length 8 keeps the padding zeros; without them the XML would not start at byte
    // 9, where fuzzOne cuts it.
    put("lookup", 4, QByteArray("Width\0\0\0", 8) + xml);
    put("map", 5, xml);
}

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    // The remainder lets every first byte pick a reader, for instance 255 picks 3.
    const int reader = data[0] % 6;
    if (reader == 4 || reader == 5) {
        if (reader == 4 && size < 9)
            return;
        const std::size_t at = reader == 4 ? 9 : 1;
        const std::string xml(reinterpret_cast<const char *>(data + at), size - at);
        if (reader == 4) {
            // The copy adds a terminator, so a name filling all 8 bytes is still a valid C string,
            // while "Width" with three zeros ends at the first zero.
            const std::string name(reinterpret_cast<const char *>(data + 1), 8);
            // A marker value: a failed lookup has to leave the caller's address untouched.
            std::uint32_t address = 0xA5A5A5A5;
            const int rc = lookupRegisterAddress(xml, name.c_str(), address);
            TV_FUZZ_CHECK(rc == 0 || (rc == kXmlFailed && address == 0xA5A5A5A5));
        } else {
            std::vector<MapEntry> entries;
            const int rc = mapEntries(xml, entries);
            TV_FUZZ_CHECK(rc == 0 || (rc == kXmlFailed && entries.empty()));
        }
        return;
    }
    // Through a file, as the exports read it.
    const QString path = TvFuzz::writeInput("param.ini", data + 1, size - 1);
    std::ifstream in(path.toStdString(), std::ios::binary);
    TV_FUZZ_CHECK(bool(in));
    if (reader == 0) {
        // Starts non-empty, so the check after a refusal shows that the reader cleared old
        // content.
        std::vector<std::uint8_t> block(3, 0xEE);
        const int rc = readSensorBlock(in, block);
        if (rc != 0) {
            TV_FUZZ_CHECK(rc == kRefused && block.empty());
            return;
        }
        // The size comes first because the checks below index the 8-byte head. Bytes 2 and 3 hold
        // the two widths, bytes 4 to 7 the big-endian length of what follows. With widths 2 and 2
        // and three entries, the block has 20 bytes, the length reads 12, and 12 divides by 4.
        TV_FUZZ_CHECK(block.size() >= 8 && block[1] == 0);
        const std::size_t a = block[2], v = block[3];
        TV_FUZZ_CHECK(a >= 1 && a <= 4 && v >= 1 && v <= 4);
        TV_FUZZ_CHECK(Gvcp::readBe32(&block[4]) == block.size() - 8 && (block.size() - 8) % (a + v) == 0);
        // A head with no entries would pass the remainder test above, since 0 divides by any width
        // sum.
        TV_FUZZ_CHECK(block.size() > 8);
        std::size_t sent = 0;
        for (const MemoryWrite &chunk : sensorChunks(block)) {
            TV_FUZZ_CHECK(!chunk.data.empty() && chunk.data.size() <= kSensorChunkBytes);
            // Chunks must follow each other without gap or overlap: a 150-byte block cut into 64,
            // 64 and 22 bytes starts them at offsets 0, 64 and 128.
            TV_FUZZ_CHECK(chunk.address == kSensorBlockAddress + sent);
            const std::vector<std::uint8_t> command =
                Gvcp::encodeVendorWriteMem(1, chunk.address, chunk.data.data(), std::uint32_t(chunk.data.size()));
            // A 12-byte head plus the data rounded up to whole words, so 22 data bytes give a
            // command of 36.
            TV_FUZZ_CHECK(command.size() == 12 + (chunk.data.size() + 3) / 4 * 4);
            sent += chunk.data.size();
        }
        // Catches a lost tail, which the address checks alone would miss.
        TV_FUZZ_CHECK(sent == block.size());
    } else if (reader == 1) {
        std::vector<MemoryWrite> writes(1);
        const int rc = readBootStrap(in, writes);
        if (rc != 0) {
            TV_FUZZ_CHECK(rc == kRefused && writes.empty());
            return;
        }
        // Success without a single write is not allowed; a file that yields nothing has to be
        // refused.
        TV_FUZZ_CHECK(!writes.empty());
        for (const MemoryWrite &w : writes)
            TV_FUZZ_CHECK(w.data.size() >= 4 && w.data.size() <= 532 && w.data.size() % 4 == 0 && w.address % 4 == 0);
    } else {
        std::vector<RegisterWrite> writes(1);
        const int rc = reader == 2 ? readMapping(in, writes) : readUserDefined(in, writes);
        if (rc != 0) {
            TV_FUZZ_CHECK(rc == kRefused && writes.empty());
            return;
        }
        TV_FUZZ_CHECK(!writes.empty());
    }
}

TV_FUZZ_TARGET
