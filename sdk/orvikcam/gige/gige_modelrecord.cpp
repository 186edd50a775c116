/*
 * Turns a checked GigE camera description into a model record in the registry, reusing a stored
 * one where it can. BuildGigeModelRecord first fills the identifying fields, completes a copy of
 * them and compares that copy with the registry's slots; a match is returned at once. Otherwise it
 * fills the remaining defaults from the description's parameters and appends the record. The name
 * and resolution table that go with an appended record are then owned by Keep.
 */
#include "gige_modelrecord.h"

#include "gige_checks.h"
#include "modelregistry.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gige {

namespace {

using orvikcam::ModelRecord;
using orvikcam::ResolutionEntry;

// The part of a record that identifies a model: flags up to the end of sizes
// and the unused bytes after it.
constexpr std::size_t kIdentityBegin = offsetof(ModelRecord, flags);
constexpr std::size_t kIdentityEnd = offsetof(ModelRecord, productIds);

// Widens byte by byte without decoding, so ASCII comes through unchanged and a multi-byte
// character becomes several units.
std::u16string widen(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

bool sameName(const char16_t *a, const std::u16string &b)
{
    return a && std::u16string(a) == b;
}

// Names and resolution tables of appended records: kept for the process's life.
struct Keep {
    std::mutex mutex;
    std::vector<std::unique_ptr<std::u16string>> names;
    std::vector<std::unique_ptr<ResolutionEntry[]>> tables;
};

// Allocated once and never deleted, so no destructor frees the names and tables at process exit
// while records still point at them.
Keep &keep()
{
    static Keep *k = new Keep;
    return *k;
}

} // namespace

const ModelRecord *BuildGigeModelRecord(const GigeCameraInfo &info)
{
    const std::u16string name = widen(info.oem.empty() ? info.model : info.oem);
    const bool precise = info.flags & orvikcam::MF_PRECISE_FRAMERATE;
    const GigeParameter *speed = info.parameter(15);
    const GigeParameter *fan = info.parameter(4124);

    ModelRecord r;
    // Zeroing covers padding as well as fields, because the match below is a memcmp over raw
    // bytes. It also leaves 0 in the optional fields whose parameter is absent.
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.flags = info.flags;
    // With MF_PRECISE_FRAMERATE the maximum and the default further down are both 9, whatever
    // parameter 15 says; without the flag a missing parameter gives 0.
    r.speedMax = precise ? 9 : speed ? std::uint32_t(speed->maximum) : 0;
    r.videoResCount = std::uint32_t(info.resolutions.size());
    r.stillResCount = 0;
    r.fanSpeedMax = fan ? std::uint32_t(fan->maximum) : 0;
    r.ioLineCount = info.ioLines;
    r.pixelWidthUm = info.pixelWidth;
    r.pixelHeightUm = info.pixelHeight;
    for (std::size_t i = 0; i < info.resolutions.size() && i < 16; ++i)
        r.sizes[i] = {info.resolutions[i].width, info.resolutions[i].height};
    r.sensorWidth = info.resolutions.empty() ? 0 : info.resolutions[0].width;
    r.sensorHeight = info.resolutions.empty() ? 0 : info.resolutions[0].height;
    r.defaultSpeed = std::uint8_t(precise ? 9 : speed ? speed->defaultValue : 0);
    r.defaultFanSpeed = std::uint16_t(fan ? fan->defaultValue : 0);

    std::vector<ResolutionEntry> entries;
    for (const GigeResolution &res : info.resolutions)
        entries.push_back({res.width, res.height, res.frameRate, res.ratioNumerator, res.ratioDenominator});
    // Compared as it would be stored: completion adds derived flag bits.
    ModelRecord probe = r;
    orvikcam::FinishModelRecord(probe, entries.data());

    const auto *slots = orvikcam::ModelRegistry();
    for (int i = 0; i < orvikcam::kModelSlotCount; ++i) {
        const char16_t *slotName = orvikcam::displayNameOf(slots[i].record);
        // The search takes the first slot without a name as the end of the used ones.
        if (!slotName)
            break;
        const auto *a = reinterpret_cast<const unsigned char *>(&slots[i].record);
        const auto *b = reinterpret_cast<const unsigned char *>(&probe);
        // Both the identity bytes and the name must agree. On a match this description's own
        // defaults are not used; the camera gets those of the stored record.
        if (std::memcmp(a + kIdentityBegin, b + kIdentityBegin, kIdentityEnd - kIdentityBegin) == 0
            && sameName(slotName, name))
            return &slots[i].record;
    }

    r.defaultResolution = info.defaultResolution;
    r.aePeriod = info.aePeriod;
    r.hasCurve = (info.flags & orvikcam::MF_MONO) ? 0 : std::uint8_t(info.features & 1);
    r.preferHighDepth = info.preferHighDepth ? 1 : 0;
    if (const GigeParameter *gain = info.parameter(12)) {
        r.gainMin = std::uint16_t(gain->minimum);
        r.gainMax = std::uint16_t(gain->maximum);
        r.gainDefault = std::uint16_t(gain->defaultValue);
    }
    if (const GigeParameter *p = info.parameter(19))
        r.defaultCg = std::uint8_t(p->defaultValue);
    if (const GigeParameter *p = info.parameter(22))
        r.defaultLowNoise = p->defaultValue != 0;
    if (info.flags & orvikcam::MF_BIN_OR_SKIP) {
        // Under this flag a missing parameter 25 means 1, not the 0 left by memset.
        const GigeParameter *p = info.parameter(25);
        r.defaultSkip = p ? p->defaultValue != 0 : 1;
    }
    if (const GigeParameter *p = info.parameter(32))
        r.maxHeat = std::uint32_t(p->maximum);
    if (const GigeParameter *p = info.parameter(33))
        r.maxLightSource = std::uint16_t(p->maximum);
    if (const GigeParameter *p = info.parameter(53))
        r.defaultHighFullwell = p->defaultValue != 0;
    const GigeParameter *hdrK = info.parameter(54);
    const GigeParameter *hdrB = info.parameter(55);
    const GigeParameter *hdrT = info.parameter(56);
    if (hdrK && hdrB && hdrT) {
        // The checked defaults themselves (k 1..25500, b <= 65535, threshold <= 4094).
        r.defaultHdrK = std::uint16_t(hdrK->defaultValue);
        r.defaultHdrB = std::uint16_t(hdrB->defaultValue);
        r.defaultHdrThreshold = std::uint16_t(hdrT->defaultValue);
    } else {
        // Unless all three parameters are present, k becomes 1, the low end of its range, while b
        // and the threshold stay 0.
        r.defaultHdrK = 1;
    }
    if (info.flags & orvikcam::MF_TEC_ONOFF) {
        const GigeParameter *tec = info.parameter(4125);
        const GigeParameter *target = info.parameter(4126);
        r.defaultTec = tec ? tec->defaultValue != 0 : 1;
        r.defaultTecTarget = target ? target->defaultValue : 0;
    }
    std::memcpy(r.colorMatrix, info.colorMatrix.data(), sizeof r.colorMatrix);
    for (int i = 0; i < 3; ++i)
        r.wbGain[i] = info.wbGain[std::size_t(i)];

    Keep &k = keep();
    std::lock_guard<std::mutex> lock(k.mutex);
    auto table = std::make_unique<ResolutionEntry[]>(std::max<std::size_t>(entries.size(), 1));
    std::copy(entries.begin(), entries.end(), table.get());
    auto kept = std::make_unique<std::u16string>(name);
    // Points into the heap-held string object, which stays put when its unique_ptr moves into Keep
    // below; moving the string itself could relocate a short name.
    r.displayName = kept->c_str();
    const int slot = orvikcam::AppendModelRecord(r, table.get());
    if (slot < 0) {
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: registry full, model = %s, ip = %s", "BuildGigeModelRecord",
                        info.model.c_str(), info.ipText.c_str());
        return nullptr;
    }
    // Ownership passes to Keep only after a successful append; on the failure path above, the
    // local pointers free both.
    k.names.push_back(std::move(kept));
    k.tables.push_back(std::move(table));
    // r ends with this call, so the caller gets the registry's own element.
    return orvikcam::ModelAt(slot);
}

} // namespace gige
