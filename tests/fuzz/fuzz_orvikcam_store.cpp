// The camera SDK's stored files and blocks, read as the camera object reads
// them: the JSON and INI settings stores (a file the store will rewrite), the
// settings container in camera memory ("CFBZ" + bzip2 JSON), the preset
// container, and the firmware update file with its header.
//
// Refused means: the store starts empty and says so in its log, the file and
// the camera memory stay as they were, and a later write keeps the damaged
// file whole as <name>.bak first; a preset container leaves the caller's list
// unchanged; an update file gives E_INVALIDARG and no payload, and an
// accepted header names images that lie inside the payload.
//
// Input: the first byte picks the reader; the rest is the file or block.

#include "fuzzkit.h"

#include "bytestore.h"
#include "implcfg.h"
#include "presetcontainer.h"
#include "sdklog.h"
#include "update_file.h"

#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_warnings{0};
void countLine(const char *line)
{
    if (std::strstr(line, "ex = ") || std::strstr(line, "bad") || std::strstr(line, "damaged"))
        ++g_warnings;
}

enum Reader : uint8_t { Json, Ini, Memory, Presets, Update, Readers };

QByteArray withReader(uint8_t reader, const QByteArray &bytes) { return QByteArray(1, char(reader)) + bytes; }

std::unique_ptr<boost::property_tree::ptree> sampleTree()
{
    auto tree = std::make_unique<boost::property_tree::ptree>();
    tree->put("Exposure", "12000");
    tree->put("ExposureAGain", "150");
    tree->put("BlackLevel", "8");
    tree->put("Wb.Temp", "6503");
    tree->put("Curve", "x0011223344");
    return tree;
}

std::string storeText(char kind, const std::string &path) { return (kind == 'j' ? "json=" : "ini=") + path; }

} // namespace

void writeSeeds(const QDir &seeds)
{
    // The stores as the store writes them.
    for (const char kind : {'j', 'i'}) {
        const QString path = TvFuzz::pathOf(kind == 'j' ? "seed.json" : "seed.ini");
        Implcfg store(u"Seed Camera", storeText(kind, path.toStdString()));
        store.setTree(sampleTree());
        store.dump(nullptr);
        TvFuzz::writeSeed(seeds, kind == 'j' ? "store-json" : "store-ini",
                          withReader(kind == 'j' ? Json : Ini, TvFuzz::readBytes(path)));
    }
    {
        MemoryByteStore memory(8192);
        Implcfg store(u"Seed Camera", "eeprom=0");
        store.setTree(sampleTree());
        store.dump(&memory);
        std::vector<std::uint8_t> bytes(2048);
        memory.read(0, bytes.data(), std::uint32_t(bytes.size()));
        TvFuzz::writeSeed(seeds, "memory", withReader(Memory, QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                                          int(bytes.size()))));
    }
    {
        std::vector<orvikcam::PresetRecord> records(2);
        records[0].fill(0x11);
        records[1].fill(0x22);
        const auto container = orvikcam::BuildPresetContainer(orvikcam::presetNameBlock(u"Seed Camera"), records);
        if (container)
            TvFuzz::writeSeed(seeds, "presets",
                              withReader(Presets, QByteArray(reinterpret_cast<const char *>(container->data()),
                                                             int(container->size()))));
    }
    {
        const std::string header = "MODEL: *\nHARDWARE: 1.0 9.9\nFIRMWARE: 1.2.3.4 0 64\nFPGA: 7.1 64 32\n";
        const std::vector<std::uint8_t> images(96, 0x5A);
        const std::vector<std::uint8_t> file = orvikcam::MakeUpdateFile(header, images);
        TvFuzz::writeSeed(seeds, "update",
                          withReader(Update, QByteArray(reinterpret_cast<const char *>(file.data()), int(file.size()))));
    }
}

namespace {

void fuzzFileStore(char kind, const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    const QString name = kind == 'j' ? "store.json" : "store.ini";
    const QString path = TvFuzz::writeInput(name, data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    g_warnings = 0;
    Implcfg store(u"Fuzz Camera", storeText(kind, path.toStdString()));
    TV_FUZZ_CHECK(store.tree() != nullptr);
    const bool parsed = !store.tree()->empty() || g_warnings == 0;
    // Reads never throw and stay within their bounds.
    const std::uint32_t e = store.GetU32Clamped("Exposure", 100, 10, 50000);
    TV_FUZZ_CHECK(e >= 10 && e <= 50000);
    const std::uint16_t g = store.GetU16Clamped("ExposureAGain", 100, 100, 500);
    TV_FUZZ_CHECK(g >= 100 && g <= 500);
    (void)store.GetBinary("Curve");
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before); // reading writes nothing
    TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{name});
    store.PutU32("Exposure", e);
    if (store.dump(nullptr) < 0)
        return;
    if (!parsed) {
        // The damaged store was kept whole before the rewrite.
        TV_FUZZ_CHECK(TvFuzz::readBytes(path + ".bak") == before);
    } else {
        TV_FUZZ_CHECK(!QFile::exists(path + ".bak"));
    }
    // What the store wrote, it reads back.
    g_warnings = 0;
    Implcfg again(u"Fuzz Camera", storeText(kind, path.toStdString()));
    TV_FUZZ_CHECK(g_warnings == 0);
    TV_FUZZ_CHECK(again.GetU32Clamped("Exposure", 7, 0, 0xFFFFFFFFu) == e);
}

void fuzzMemory(const uint8_t *data, size_t size)
{
    const std::uint32_t bytes = std::uint32_t(std::min<size_t>(size, 65536));
    MemoryByteStore memory(bytes);
    memory.write(0, data, bytes);
    Implcfg store(u"Fuzz Camera", "eeprom=0");
    const bool filled = store.init(memory);
    if (!filled)
        TV_FUZZ_CHECK(!store.tree() || store.tree()->empty());
    std::vector<std::uint8_t> after(bytes);
    memory.read(0, after.data(), bytes);
    TV_FUZZ_CHECK(bytes == 0 || std::memcmp(after.data(), data, bytes) == 0); // reading writes nothing
}

void fuzzPresets(const uint8_t *data, size_t size)
{
    std::vector<orvikcam::PresetRecord> out(1);
    out[0].fill(0xC3);
    const int r = orvikcam::ReadPresetContainer(data, size, u"Fuzz Camera", out);
    if (r < 0) {
        TV_FUZZ_CHECK(out.size() == 1 && out[0][0] == 0xC3 && out[0][479] == 0xC3);
        return;
    }
    TV_FUZZ_CHECK(r == 0 && !out.empty());
    TV_FUZZ_CHECK(out.size() * 4 <= size); // every record came from bytes of the input
}

void fuzzUpdate(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    const QString path = TvFuzz::writeInput("update.bin", data, size);
    std::vector<std::uint8_t> payload;
    const HRESULT hr = orvikcam::ReadUpdateFile(path.toStdString(), payload);
    TV_FUZZ_CHECK(TvFuzz::readBytes(path).size() == int(size));
    if (hr < 0) {
        TV_FUZZ_CHECK(hr == E_INVALIDARG);
        TV_FUZZ_CHECK(payload.empty());
        return;
    }
    TV_FUZZ_CHECK(size > orvikcam::kUpdateMinFileBytes && payload.size() == size - orvikcam::kUpdateDigestBytes);
    if (!orvikcam::UpdateHeaderEnds(payload))
        return;
    orvikcam::UpdateInfo info;
    if (!orvikcam::ParseUpdateHeader(info, reinterpret_cast<const char *>(payload.data()), payload.size()))
        return;
    const std::uint64_t images = payload.size() - orvikcam::kUpdateHeaderBytes;
    if (info.fwLength)
        TV_FUZZ_CHECK(std::uint64_t(info.fwOffset) + info.fwLength <= images);
    if (info.fpgaLength)
        TV_FUZZ_CHECK(std::uint64_t(info.fpgaOffset) + info.fpgaLength <= images);
    (void)orvikcam::HardwareInRange(info, "1.5");
    (void)orvikcam::UpdateModelListed("Fuzz Camera(USB3.0)", info.models);
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        TvFuzz::routeSdkLog(&countLine);
        return true;
    }();
    (void)once;
    if (size < 1)
        return;
    switch (data[0] % Readers) {
    case Json:
        fuzzFileStore('j', data + 1, size - 1);
        break;
    case Ini:
        fuzzFileStore('i', data + 1, size - 1);
        break;
    case Memory:
        fuzzMemory(data + 1, size - 1);
        break;
    case Presets:
        fuzzPresets(data + 1, size - 1);
        break;
    default:
        fuzzUpdate(data + 1, size - 1);
        break;
    }
}

TV_FUZZ_TARGET
