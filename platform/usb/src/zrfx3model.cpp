/*
 * Plays a camera on a pair of USB bulk endpoints, entirely in memory. A command block handed to
 * bulkOut is checked, run by handleLocked and answered through a queue; bulkIn empties that queue
 * first and then fills the rest of the buffer with packets cut from generated frames. Feature
 * values live as 16-byte records in an EEPROM image, where a selector word picks the bank that
 * feature commands read and write. One mutex guards the state: the public calls take it, while the
 * Locked helpers, answer, logLine, nextStreamPacket and streamWaitMs expect it to be held already.
 * The remaining setters shape the stream or make the camera misbehave on purpose.
 */
#include "zrfx3model.h"

#include "fx3command.h"
#include "simframes.h"
#include "winclock.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Usb {

namespace {

// Three banks begin at 0x1000, 0x2000 and 0x3000; the image ends 0x400 bytes into the last one, so
// a record at 0x13F0 still has room for its copy at 0x33F0.
constexpr uint32_t kEepromBytes = 0x3400;
constexpr uint32_t kBankStart = 0x1000, kBankEnd = 0x1400;
// A stored 1 here selects user set 1; any other value, including erased 0xFFFFFFFF, selects user
// set 0.
constexpr uint32_t kSelectorAddress = 0x02C8;
// IIC devices backed by the plain register map; in a write they take one or two register bytes.
// Bit 0 of the address is cleared before comparing.
constexpr uint8_t kMapOneByte = 0xD2, kMapTwoBytes = 0x20;
// Bank features the camera's own functions use.
constexpr uint32_t kExposureTime = 0x1000, kGain = 0x1050, kWidth = 0x1180, kHeight = 0x1190,
                   kPixelFormat = 0x11D0, kExposureAuto = 0x1230, kTargetBrightness = 0x1240,
                   kAutoExposureMax = 0x1260, kGainAuto = 0x12B0, kAutoGainMax = 0x12C0;
// Target exposure per step of TargetBrightness: the default 128 asks for 128 * 400 = 51200.
constexpr int64_t kExposurePerBrightness = 400;
constexpr double kReferenceExposureUs = 10000, kReferenceGain = 100; // the defaults
// Lies beyond the end of the EEPROM image, so iicWriteLocked must test for it before its range
// check.
constexpr uint32_t kMarkerRegister = 0xE000;
constexpr uint32_t kTriggerMode = 0x1010;

// Bank features: address, write code, default value, minimum, maximum
// (enumerations with ranges of under 64 entries, as the SDK reads them).
struct BankFeature
{
    uint32_t address;
    // The high byte is compared with a block's first byte and the low byte with its command code.
    uint16_t writeCode;
    // The limits are copied into the record for the host to read; a feature write replaces the
    // value alone.
    int32_t value, minimum, maximum;
};
// Addresses are 0x10 apart, the size of a record. The white balance and colour matrix readbacks
// step through them by that distance, so those groups must stay contiguous.
const BankFeature kBankFeatures[] = {
    {0x1000, 0x8009, 10000, 10, 1000000}, // ExposureTime
    {0x1010, 0x800A, 0, 0, 1}, // TriggerMode
    {0x1020, 0x800B, 0, 0, 3}, // TriggerSource
    {0x1030, 0x800C, 0, 0, 1}, // TriggerActivation
    {0x1040, 0x800D, 0, 0, 65535}, // TriggerDelay
    {0x1050, 0x800F, 100, 0, 480}, // Gain
    {0x1060, 0x8010, 0, 0, 65535}, // StrobeEnable
    {0x1070, 0x8011, 0, 0, 65535}, // StrobeLinePreDelay
    {0x1080, 0x8012, 0, 0, 65535}, // StrobeLineDelay
    {0x1090, 0x8042, 0, 0, 65535}, // BlackLevel
    {0x10A0, 0x801C, 0, 0, 2}, // BalanceWhiteAuto
    {0x10B0, 0x801D, 4096, 0, 65535}, // BalanceWhiteRatioR
    {0x10C0, 0x801E, 4096, 0, 65535}, // BalanceWhiteRatioG
    {0x10D0, 0x801F, 4096, 0, 65535}, // BalanceWhiteRatioB
    {0x10E0, 0x8032, 4096, 410, 20480}, // Gamma
    {0x10F0, 0x8020, 4096, -32768, 32767}, // CCM_RR
    {0x1100, 0x8021, 0, -32768, 32767}, // CCM_RG
    {0x1110, 0x8022, 0, -32768, 32767}, // CCM_RB
    {0x1120, 0x8023, 0, -32768, 32767}, // CCM_GR
    {0x1130, 0x8024, 4096, -32768, 32767}, // CCM_GG
    {0x1140, 0x8025, 0, -32768, 32767}, // CCM_GB
    {0x1150, 0x8026, 0, -32768, 32767}, // CCM_BR
    {0x1160, 0x8027, 0, -32768, 32767}, // CCM_BG
    {0x1170, 0x8028, 4096, -32768, 32767}, // CCM_BB
    {0x1180, 0x8015, 64, 16, 64}, // Width
    {0x1190, 0x8016, 16, 2, 16}, // Height
    {0x11A0, 0x8017, 0, 0, 0}, // OffsetX
    {0x11B0, 0x8018, 0, 0, 0}, // OffsetY
    {0x11C0, 0x8019, 0, 0, 3}, // ReverseXY
    {0x11D0, 0x801A, 0, 0, 16}, // PixelFormat
    {0x11E0, 0x8013, 1000, 1000, 4000}, // LineLength
    {0x11F0, 0x8014, 1800, 100, 10000}, // FrameLength
    {0x1200, 0x8029, 0, 0, 3}, // IO
    {0x1210, 0x802A, 0, 0, 1}, // Binning
    {0x1220, 0x802F, 0, 0, 65535}, // TriggerFilter
    {0x1230, 0x8043, 0, 0, 2}, // ExposureAuto
    {0x1240, 0x8048, 128, 0, 255}, // TargetBrightness
    {0x1250, 0x8049, 0, 0, 65535}, // TargetBrightnessArea
    {0x1260, 0x8045, 100000, 10, 1000000}, // AutoExposureTimeMax
    {0x1270, 0x802B, 0, 0, 65535}, // AwbROIX
    {0x1280, 0x802C, 0, 0, 65535}, // AwbROIY
    {0x1290, 0x802D, 0, 0, 65535}, // AwbROIWidth
    {0x12A0, 0x802E, 0, 0, 65535}, // AwbROIHeight
    {0x12B0, 0x8046, 0, 0, 1}, // GainAuto
    {0x12C0, 0x8047, 480, 0, 480}, // AutoGainMax
    {0x12D0, 0x804A, 50, 0, 100}, // Contrast
    {0x12E0, 0x804B, 50, 0, 100}, // Light
    {0x12F0, 0x804C, 50, 0, 100}, // Saturation
    {0x1300, 0x8044, 10, 1, 100}, // AutoExposureKp
};

// Null means the code is no feature write, and handleLocked then leaves the block unanswered.
const BankFeature *bankFeatureByCode(uint16_t code)
{
    for (const auto &f : kBankFeatures)
        if (f.writeCode == code)
            return &f;
    return nullptr;
}

// The caller must make sure that four bytes fit at this address. 0x1234 is stored as 34 12 00 00.
void putLe32(std::vector<uint8_t> &e, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        e[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t le32(const uint8_t *p)
{
    // The casts come before the shifts because a promoted int could overflow when a top byte of
    // 0x80 or more moves up by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putText(std::vector<uint8_t> &e, uint32_t at, const std::string &text)
{
    // Clearing the whole field first keeps the tail of a longer old text from showing behind a
    // shorter new one. A text that fills the field has no terminating zero.
    std::fill_n(e.begin() + at, Fx3::kIicTextBytes, uint8_t(0));
    std::copy_n(text.begin(), std::min(text.size(), Fx3::kIicTextBytes), e.begin() + at);
}

// Record layout: value at +0, descriptor at +4, minimum at +8, maximum at +12, with the numbers
// little-endian.
void putRecord(std::vector<uint8_t> &e, uint32_t at, int32_t value, const uint8_t descriptor[4], int32_t minimum,
               int32_t maximum)
{
    putLe32(e, at, uint32_t(value));
    std::copy_n(descriptor, 4, e.begin() + at + 4);
    putLe32(e, at + 8, uint32_t(minimum));
    putLe32(e, at + 12, uint32_t(maximum));
}

std::vector<uint8_t> defaultEeprom()
{
    std::vector<uint8_t> e(kEepromBytes, 0xFF);
    // The information area starts as zeros, so texts that are not set below read as empty and the
    // selector picks user set 0; the gaps above it stay 0xFF like erased memory.
    std::fill_n(e.begin(), 0x300, uint8_t(0));
    putLe32(e, 0x0000, 50);  // BslBrightness
    putLe32(e, 0x0018, 64);  // SensorWidth
    putLe32(e, 0x0020, 16);  // SensorHeight
    putLe32(e, 0x0028, 64);  // WidthMax
    putLe32(e, 0x0030, 16);  // HeightMax
    putText(e, Fx3::kRegVendorName, "Tessaview");
    putText(e, Fx3::kRegModelName, "ZR-FX3 Sim");
    putText(e, Fx3::kRegFamilyName, "ZR USB3");
    putText(e, Fx3::kRegDeviceVersion, "1.0");
    putText(e, 0x0200, "1.02");
    putText(e, 0x0240, "ZRSIM0001");
    for (const auto &f : kBankFeatures) {
        // The second byte repeats the low byte of the write code: ExposureTime, 0x8009, gets 01 09
        // 00 00.
        const uint8_t descriptor[4] = {0x01, uint8_t(f.writeCode), 0x00, 0x00};
        // The same defaults go into user set 0, user set 1 and the factory bank: Gain lands at
        // 0x1050, 0x2050 and 0x3050.
        for (uint32_t bank = 0; bank < 3; ++bank)
            putRecord(e, f.address + bank * 0x1000, f.value, descriptor, f.minimum, f.maximum);
    }
    return e;
}

bool parseAddress(const char *key, uint32_t *out)
{
    char *end = nullptr;
    // Base 0 takes "0x1000" and "4096" alike, but a plain leading zero means octal: "0100" is 64.
    // The whole key must be a number, and just the start address is checked, so callers test the
    // length themselves.
    const unsigned long v = std::strtoul(key, &end, 0);
    if (!key[0] || *end || v >= kEepromBytes)
        return false;
    *out = uint32_t(v);
    return true;
}

// Returns false so that a caller can report and leave in one statement; a null error pointer drops
// the text.
bool fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

std::string hexBytes(const uint8_t *p, size_t n)
{
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    // Longer text is cut to 255 characters and still terminated.
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

} // namespace

ZrFx3Model::ZrFx3Model() : m_eeprom(defaultEeprom()) {}

void ZrFx3Model::blankEeprom()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each record then reads as -1, and the selector no longer equals 1, so user set 0 is in use.
    std::fill(m_eeprom.begin(), m_eeprom.end(), uint8_t(0xFF));
}

// A JSON object over the defaults (or over a blank EEPROM with "blank": true):
//   "strings": {"0x0100": "Vendor", ...}     64-byte texts at their addresses
//   "values":  {"0x02C8": 1, ...}             32-bit little-endian values
//   "records": {"0x1000": {"value": 5, "minimum": 0, "maximum": 9,
//               "descriptor": [1, 0, 0, 0]}, ...}  a record of user set 0
//               also fills user set 1 and the factory defaults
bool ZrFx3Model::loadEepromJson(const std::string &json, std::string *error)
{
    cJSON *root = cJSON_ParseWithLength(json.data(), json.size());
    if (!root || !cJSON_IsObject(root)) {
        // The root is null after a parse error, which cJSON_Delete accepts.
        cJSON_Delete(root);
        return fail(error, "not a JSON object");
    }
    // The changes are made on a local image and swapped in at the end, so a bad entry leaves the
    // camera's EEPROM as it was.
    std::vector<uint8_t> e = defaultEeprom();
    if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "blank")))
        std::fill(e.begin(), e.end(), uint8_t(0xFF));
    // The loops go on after a bad entry, so the last bad one is the one reported.
    std::string why;
    uint32_t at = 0;
    const cJSON *item = nullptr;
    // A missing section gives a null list, which the macro walks zero times. Sections apply in the
    // order strings, values, records, and a later one overwrites an earlier one where they
    // overlap.
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root, "strings"))
    {
        if (!parseAddress(item->string, &at) || at + Fx3::kIicTextBytes > kEepromBytes || !cJSON_IsString(item))
            why = std::string("bad string entry ") + item->string;
        else
            putText(e, at, item->valuestring);
    }
    // Going through int64_t lets both -1 and 4294967295 be written; each becomes FF FF FF FF.
    // Unlike a record, a value is not copied to the other banks.
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root, "values"))
    {
        if (!parseAddress(item->string, &at) || at + 4 > kEepromBytes || !cJSON_IsNumber(item))
            why = std::string("bad value entry ") + item->string;
        else
            putLe32(e, at, uint32_t(int64_t(item->valuedouble)));
    }
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root, "records"))
    {
        // Since the image size is a multiple of 16, an aligned start inside it is enough for the
        // whole record to fit.
        if (!parseAddress(item->string, &at) || at < kBankStart || at % 16 != 0 || !cJSON_IsObject(item)) {
            why = std::string("bad record entry ") + item->string;
            continue;
        }
        // A field that is absent or not a number keeps what the image holds by now, including
        // anything that "values" put there.
        const auto number = [&](const char *name, int32_t fallback) {
            const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, name);
            return cJSON_IsNumber(n) ? int32_t(int64_t(n->valuedouble)) : fallback;
        };
        uint8_t descriptor[4];
        std::copy_n(e.begin() + at + 4, 4, descriptor);
        const cJSON *d = cJSON_GetObjectItemCaseSensitive(item, "descriptor");
        // A short array replaces just the leading bytes: [2] changes the first and keeps the other
        // three.
        for (int i = 0; i < 4 && cJSON_IsArray(d) && i < cJSON_GetArraySize(d); ++i)
            descriptor[i] = uint8_t(cJSON_GetArrayItem(d, i)->valueint);
        const int32_t value = number("value", int32_t(le32(&e[at]))), minimum = number("minimum", int32_t(le32(&e[at + 8]))),
                      maximum = number("maximum", int32_t(le32(&e[at + 12])));
        // An entry for user set 0 overwrites the same record in the other banks, so an entry meant
        // to differ at 0x2000 or 0x3000 must come after it in the file.
        const bool userSet0 = at < kBankEnd;
        for (uint32_t bank = 0; bank < (userSet0 ? 3u : 1u); ++bank)
            putRecord(e, at + bank * 0x1000, value, descriptor, minimum, maximum);
    }
    // The message holds its own copy of the entry's name, so the tree can go before the error is
    // returned.
    cJSON_Delete(root);
    if (!why.empty())
        return fail(error, why);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eeprom = std::move(e);
    return true;
}

bool ZrFx3Model::loadEepromFile(const std::string &path, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return loadEepromJson(text.str(), error);
}

std::vector<uint8_t> ZrFx3Model::eeprom(uint32_t address, size_t count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> out;
    // A range that runs past the end gives a shorter result, and one that starts there gives an
    // empty one.
    for (size_t i = 0; i < count && address + i < kEepromBytes; ++i)
        out.push_back(m_eeprom[address + i]);
    return out;
}

void ZrFx3Model::setIicRegister(uint8_t device, uint32_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bit 0 of an IIC address is the read/write flag; clearing it lets D2 and D3 reach the same
    // register. The device fills the top byte of the key: D3 with register 0x10 gives D2000010.
    m_iicRegs[uint32_t(device & 0xFE) << 24 | (reg & 0xFFFF)] = value;
}

uint8_t ZrFx3Model::iicRegister(uint8_t device, uint32_t reg) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // find leaves the map unchanged, and a register nobody wrote reads as 0. EEPROM contents are
    // not in this map; eeprom() gives those.
    const auto it = m_iicRegs.find(uint32_t(device & 0xFE) << 24 | (reg & 0xFFFF));
    return it == m_iicRegs.end() ? 0 : it->second;
}

uint8_t ZrFx3Model::spiRegister(uint8_t chip, uint32_t reg) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The chip number is the one used in the write command; the host's read command names the same
    // chip by a number one lower.
    const auto it = m_spi.find(uint32_t(chip) << 16 | (reg & 0xFFFF));
    return it == m_spi.end() ? 0 : it->second;
}

void ZrFx3Model::setTemperatureRaw(uint16_t raw)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_temperature = raw;
}

std::vector<uint8_t> ZrFx3Model::gammaTable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gammaTable;
}

uint16_t ZrFx3Model::gammaValue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gammaValue;
}

std::vector<std::string> ZrFx3Model::commandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void ZrFx3Model::setCommandLogPath(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logPath = path;
}

void ZrFx3Model::logLine(const std::string &line)
{
    // The caller holds the mutex. The file is opened and closed for each line, so every finished
    // line is on file at once; if it cannot be opened, the line is still kept in memory.
    m_log.push_back(line);
    if (!m_logPath.empty())
        if (std::FILE *f = std::fopen(m_logPath.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
}

void ZrFx3Model::setIds(uint16_t vendor, uint16_t product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vendor = vendor;
    m_product = product;
}

void ZrFx3Model::setSpeed(Speed speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speed = speed;
}

void ZrFx3Model::setDsn(uint64_t dsn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dsn = dsn;
}

void ZrFx3Model::setFirmwareVersion(uint8_t major, uint8_t minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version[0] = major;
    m_version[1] = minor;
}

void ZrFx3Model::setIicText(uint32_t reg, const std::string &text)
{
    // No lock here: setIicBytes takes the mutex, which is not recursive. The same holds for
    // setUserId.
    setIicBytes(reg, std::vector<uint8_t>(text.begin(), text.end()));
}

void ZrFx3Model::setIicBytes(uint32_t reg, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A field that would cross the end of the image is ignored without notice.
    if (reg + Fx3::kIicTextBytes > kEepromBytes)
        return;
    std::fill_n(m_eeprom.begin() + reg, Fx3::kIicTextBytes, uint8_t(0));
    std::copy_n(bytes.begin(), std::min(bytes.size(), Fx3::kIicTextBytes), m_eeprom.begin() + reg);
}

void ZrFx3Model::setUserId(const std::string &text)
{
    setIicText(Fx3::kRegUserId, text);
}

void ZrFx3Model::setIicNoAck(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While on, IIC reads and writes change no data and report status 0, though the answer itself
    // is still sent.
    m_noAck = on;
}

void ZrFx3Model::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While on, blocks are still recorded but neither checked nor run, so they change no feature
    // and get no answer.
    m_silent = silent;
}

void ZrFx3Model::setWrongEchoes(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each of the next n answers carries altered check bytes.
    m_wrongEchoes = n;
}

void ZrFx3Model::setStaleAnswers(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The extra packets wait until the next real answer and are queued ahead of it.
    m_stale = n;
}

void ZrFx3Model::setChatter(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatter = on;
}

void ZrFx3Model::setUsbAddress(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_address = address;
}

uint8_t ZrFx3Model::usbAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

void ZrFx3Model::removeEndpoint(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.push_back(address);
}

std::vector<std::vector<uint8_t>> ZrFx3Model::blocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds each transfer to the command endpoint, also those that were dropped or ignored.
    return m_blocks;
}

int ZrFx3Model::answered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answered;
}

DeviceDescriptor ZrFx3Model::descriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DeviceDescriptor d;
    // The USB version is in BCD: 3.00 at SuperSpeed, otherwise 2.10.
    d.bcdUSB = m_speed == Speed::Super ? 0x0300 : 0x0210;
    d.idVendor = m_vendor;
    d.idProduct = m_product;
    // At SuperSpeed this field is an exponent, 2^9 = 512 bytes; at lower speeds it is the size
    // itself.
    d.bMaxPacketSize0 = m_speed == Speed::Super ? 9 : 64;
    return d;
}

Speed ZrFx3Model::speed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speed;
}

std::vector<EndpointInfo> ZrFx3Model::endpoints() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EndpointInfo> eps;
    for (uint8_t address : {uint8_t(0x01), uint8_t(0x81)})
        if (std::find(m_removed.begin(), m_removed.end(), address) == m_removed.end())
            eps.push_back({address, EndpointType::Bulk, 1024, 0});
    return eps;
}

// The check bytes of the command go back with the answer, which lets the host pair the two. Stale
// packets carry FF FF instead and are not counted in m_answered.
void ZrFx3Model::answer(const std::vector<uint8_t> &bytes, uint8_t high, uint8_t low)
{
    for (; m_stale > 0; --m_stale) {
        const auto stale = Fx3::makeResponse(nullptr, 0, 0xFF, 0xFF);
        m_in.emplace_back(stale.begin(), stale.end());
    }
    // Both bytes move by one, 12 34 becoming 13 35; FF wraps to 00 and so still differs.
    if (m_wrongEchoes > 0) {
        --m_wrongEchoes;
        ++high;
        ++low;
    }
    const auto packet = Fx3::makeResponse(bytes.data(), bytes.size(), high, low);
    m_in.emplace_back(packet.begin(), packet.end());
    ++m_answered;
}

TransferStatus ZrFx3Model::bulkOut(uint8_t ep, const uint8_t *data, size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ep != 0x01)
        return {kNtUnsuccessful, kUsbdStall};
    // Recorded before any check, so that blocks() also shows what the camera refused.
    m_blocks.emplace_back(data, data + len);
    if (m_silent)
        return {};
    // A dropped block still returns the default status, as the transfer itself took place; the
    // host notices by the missing answer. The length is tested first because the lines below index
    // deep into the block.
    if (len != Fx3::kBlockBytes || data[0] != Fx3::kBlockMark) {
        logLine(format("dropped: not a command record (%zu bytes)", len));
        return {};
    }
    // The check value covers bytes 0 to 1020 and follows them high byte first.
    const uint16_t crc = Fx3::crc16Arc(data, 1021);
    const uint8_t high = data[1021], low = data[1022];
    if (high != uint8_t(crc >> 8) || low != uint8_t(crc)) {
        logLine(format("dropped: bad check value %02X %02X (code %02X)", high, low, data[1]));
        return {};
    }
    // Starts as zeros, so fields a handler leaves alone read as 0. Handlers fill in results from
    // byte 4 or 5 on.
    std::vector<uint8_t> reply(Fx3::kAnswerBytes, 0);
    reply[0] = Fx3::kBlockMark;
    reply[1] = data[1];
    if (handleLocked(data, reply)) {
        // Counted down just for commands that get an answer; the others do not use one up.
        if (m_badMarks > 0) {
            --m_badMarks;
            reply[0] = 0x00;
        }
        answer(reply, high, low);
    }
    return {};
}

uint32_t ZrFx3Model::bankRecordLocked(uint32_t address) const
{
    // With the selector at 1, Gain at 0x1050 is taken from 0x2050. The factory bank is not
    // reachable this way.
    return le32(&m_eeprom[kSelectorAddress]) == 1 ? address + 0x1000 : address;
}

int32_t ZrFx3Model::recordValueLocked(uint32_t address) const
{
    return int32_t(le32(&m_eeprom[bankRecordLocked(address)]));
}

bool ZrFx3Model::iicWriteLocked(const uint8_t *data, size_t payload, std::string &line)
{
    // Counted from the start of the payload: p[4] is the device, then come one or two register
    // bytes, then the data.
    const uint8_t *p = data + 4;
    const uint8_t device = p[4] & 0xFE;
    const size_t width = device == Fx3::kIicTextDevice || device == kMapTwoBytes ? 2 : 1;
    const bool present = device == Fx3::kIicTextDevice || device == kMapOneByte || device == kMapTwoBytes;
    if (payload < 5 || (present && payload < 5 + width)) {
        line = format("IIC write %02X: short payload %zu", p[4], payload);
        return false;
    }
    // The register comes high byte first: 10 50 is 0x1050. With a two-byte register, a payload of
    // 11 leaves 11 - 5 - 2 = 4 data bytes.
    uint32_t reg = 0;
    for (size_t i = 0; present && i < width; ++i)
        reg = reg << 8 | p[5 + i];
    const size_t count = present ? payload - 5 - width : 0;
    const uint8_t *bytes = p + 5 + width;
    bool ok = present && !m_noAck;
    if (ok && device == Fx3::kIicTextDevice && reg == kMarkerRegister && count == 1) {
        m_openMarker = bytes[0]; // the host's open (A0) and close (A1) marker
    } else if (ok && device == Fx3::kIicTextDevice) {
        // A write that would cross the end is refused as a whole, with nothing stored. A new width
        // or height written this way reaches the stream at the next prepare B.
        ok = reg + count <= kEepromBytes;
        if (ok)
            std::copy_n(bytes, count, m_eeprom.begin() + reg);
    } else if (ok) {
        for (size_t i = 0; i < count; ++i)
            m_iicRegs[uint32_t(device) << 24 | ((reg + uint32_t(i)) & 0xFFFF)] = bytes[i];
    }
    // The register is printed with two digits per register byte. At most 16 data bytes are shown,
    // which keeps the line within format's buffer.
    line = format("IIC write %02X @%0*X =%s%s status %d", p[4], int(2 * width), reg, count ? " " : "",
                  hexBytes(bytes, std::min<size_t>(count, 16)).c_str(), ok ? 1 : 0);
    if (count > 16)
        line += format(" (%zu bytes)", count);
    return ok;
}

bool ZrFx3Model::iicReadLocked(const uint8_t *data, std::vector<uint8_t> &reply, std::string &line)
{
    // Needs ten payload bytes, which handleLocked checks before calling. Unlike in a write, the
    // device is at p[3] and the register has four bytes whatever the device.
    const uint8_t *p = data + 4;
    const uint8_t device = p[3] & 0xFE;
    const uint32_t reg = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    // Data starts at byte 12 of the answer; the cap keeps it inside and leaves the last two bytes
    // free.
    const size_t count = std::min<size_t>(size_t(p[8]) << 8 | p[9], Fx3::kAnswerBytes - 12 - 2);
    bool ok = !m_noAck && (device == Fx3::kIicTextDevice || device == kMapOneByte || device == kMapTwoBytes);
    if (ok && device == Fx3::kIicTextDevice) {
        // A read must start inside the image but may run out of it: four bytes from 0x33FE give
        // two stored bytes and then FF FF.
        ok = reg < kEepromBytes;
        for (size_t i = 0; ok && i < count; ++i)
            reply[12 + i] = reg + i < kEepromBytes ? m_eeprom[reg + i] : 0xFF;
    } else if (ok) {
        for (size_t i = 0; i < count; ++i) {
            const auto it = m_iicRegs.find(uint32_t(device) << 24 | ((reg + uint32_t(i)) & 0xFFFF));
            reply[12 + i] = it == m_iicRegs.end() ? 0 : it->second;
        }
    }
    line = format("IIC read %02X @%08X x%zu status %d", p[3], reg, count, ok ? 1 : 0);
    return ok;
}

bool ZrFx3Model::handleLocked(const uint8_t *data, std::vector<uint8_t> &reply)
{
    // The payload length is high byte first. It also tells commands apart: code 0x32 with 256
    // bytes is a gamma table, but with 8 bytes it falls through to the Gamma feature write.
    const size_t payload = size_t(data[2]) << 8 | data[3];
    const uint8_t code = data[1];
    std::string line;
    bool answers = true;
    if (code == Fx3::kCodeReadDsn) {
        // The serial number goes out lowest byte first in bytes 5 to 12, with the firmware version
        // right after it.
        for (int i = 0; i < 8; ++i)
            reply[5 + size_t(i)] = uint8_t(m_dsn >> (8 * i));
        reply[13] = m_version[0];
        reply[14] = m_version[1];
        line = m_firmwareSilent ? "DSN and firmware read unanswered" : "DSN and firmware read";
        answers = !m_firmwareSilent;
    } else if (code == 0x05) {
        reply[5] = iicWriteLocked(data, payload, line) ? 1 : 0;
        // The block says whether it wants an answer; the write is done either way.
        answers = data[5] == 1;
    } else if (code == Fx3::kCodeIicRead && payload >= 10) {
        reply[5] = iicReadLocked(data, reply, line) ? 1 : 0;
    } else if (code == 0x08) {
        reply[5] = uint8_t(m_temperature >> 8);
        reply[6] = uint8_t(m_temperature);
        line = "temperature read";
    } else if (code == 0x32 && payload == 256) {
        m_gammaTable.assign(data + 4, data + 4 + 256);
        line = format("gamma table %s ...", hexBytes(data + 4, 8).c_str());
    } else if (code == 0x4D) {
        m_gammaValue = uint16_t(data[4] | data[5] << 8);
        line = format("gamma value %u", unsigned(m_gammaValue));
    } else if (code == 0x35 && payload >= 5) {
        const uint32_t reg = uint32_t(data[6]) << 8 | data[7];
        m_spi[uint32_t(data[5]) << 16 | reg] = data[8];
        line = format("SPI write chip %u @%04X = %02X", data[5], reg, data[8]);
    } else if (code == 0x36 && payload >= 6) {
        const uint32_t reg = uint32_t(data[8]) << 8 | data[9];
        // A read names the chip one lower than a write does: reading chip 0 returns what was
        // written to chip 1. The cast makes 255 wrap to 0.
        const auto it = m_spi.find(uint32_t(uint8_t(data[7] + 1)) << 16 | reg);
        reply[4] = it == m_spi.end() ? 0 : it->second;
        line = format("SPI read chip %u @%04X -> %02X", data[7], reg, reply[4]);
    } else if ((code == 0x01 || code == 0x02 || code == 0x03) && payload >= 1) {
        // Prepare B starts acquisition, a pulse stops it; prepare A only answers.
        if (code != 0x03) {
            m_acquiring = code == 0x01;
            // Drops what is left of a frame, so the next start opens with a new leader.
            m_inFrame = false;
        }
        // The EEPROM can change through JSON, an IIC write or the selector without touching the
        // stream's own width, height and format, so they are read again here.
        if (code == 0x01) // the stream as the stored features describe it
            for (uint32_t address : {kWidth, kHeight, kPixelFormat})
                applyFeatureLocked(address, recordValueLocked(address));
        line = format("%s %02X", code == 0x01 ? "stream prepare B" : code == 0x02 ? "pulse" : "stream prepare A",
                      data[4]);
    } else if (code == 0x0E) {
        // Outside trigger mode the command is answered but not counted, so it cannot release a
        // frame later.
        if (recordValueLocked(kTriggerMode) == 1)
            ++m_triggers;
        line = "software trigger";
    } else if (code == 0x37 || code == 0x3A || code == 0x3B || code == 0x3C) {
        // Readbacks are high byte first, unlike the little-endian records: 4096 is sent as 10 00.
        // Higher bits are cut off.
        const auto put16 = [&](size_t at, int32_t v) {
            reply[at] = uint8_t(uint32_t(v) >> 8);
            reply[at + 1] = uint8_t(v);
        };
        // The exposure is fetched once, in the loop's initialiser, because each call moves the
        // automatic exposure by a step; calling it per byte would mix bytes of different values.
        if (code == 0x37)
            for (uint32_t i = 0; i < 3; ++i)
                put16(4 + 2 * i, recordValueLocked(0x10B0 + 0x10 * i));
        else if (code == 0x3A)
            for (int i = 0, exposure = autoExposureLocked(); i < 4; ++i)
                reply[4 + size_t(i)] = uint8_t(uint32_t(exposure) >> (24 - 8 * i));
        else if (code == 0x3B)
            put16(4, autoGainLocked());
        else
            for (uint32_t i = 0; i < 9; ++i)
                put16(4 + 2 * i, recordValueLocked(0x10F0 + 0x10 * i));
        line = format("readback %02X", code);
    } else if (const BankFeature *f = payload == 8 ? bankFeatureByCode(uint16_t(data[0] << 8 | code)) : nullptr) {
        const uint32_t at = bankRecordLocked(f->address);
        const int32_t value = int32_t(le32(data + 4));
        // Turning ExposureAuto on starts the automatic values from the manual ones. This must come
        // before the store below, since it needs the old mode to see the change.
        if (f->address == kExposureAuto && recordValueLocked(kExposureAuto) == 0 && value != 0) {
            m_autoExposure = recordValueLocked(kExposureTime);
            m_autoGain = recordValueLocked(kGain);
        }
        // The value goes to the bank in use, and applyFeatureLocked then makes a new size or
        // format count at once.
        putLe32(m_eeprom, at, uint32_t(value));
        applyFeatureLocked(f->address, value);
        line = format("feature write %04X = %d (descriptor %s) -> %04X", f->writeCode, int32_t(le32(data + 4)),
                      hexBytes(data + 8, 4).c_str(), at);
    } else {
        line = format("record %02X (payload %zu) unanswered", code, payload);
        answers = false;
    }
    logLine(line);
    return answers;
}

namespace {

// One step of the camera's automatic loop: half the way to the target, at least 1.
int32_t stepToward(int32_t value, int32_t target)
{
    // 64 bits, because the distance between two int32_t values can overflow 32.
    const int64_t d = int64_t(target) - value;
    if (d == 0)
        return value;
    // From 10000 towards 51200 the values run 30600, 40900, 46050. At a distance of 1 the half
    // would be 0, so a full 1 is taken; the target is reached and not overshot.
    const int64_t step = d / 2 != 0 ? d / 2 : (d > 0 ? 1 : -1);
    return int32_t(value + step);
}

} // namespace

int32_t ZrFx3Model::autoExposureLocked()
{
    if (recordValueLocked(kExposureAuto) == 0)
        return recordValueLocked(kExposureTime);
    // Default brightness asks for 51200; 255 asks for 102000, which the default maximum cuts to
    // 100000.
    const int64_t wanted = int64_t(recordValueLocked(kTargetBrightness)) * kExposurePerBrightness;
    const int32_t target = int32_t(std::clamp<int64_t>(wanted, 10, recordValueLocked(kAutoExposureMax)));
    // Just a readback moves the loop. Frames use the value last reached, so the picture does not
    // brighten until the host reads the exposure.
    m_autoExposure = stepToward(m_autoExposure, target);
    return m_autoExposure;
}

int32_t ZrFx3Model::autoGainLocked()
{
    const int32_t exposureAuto = recordValueLocked(kExposureAuto);
    // With both modes off the stored gain is the answer. With ExposureAuto at 1 and GainAuto off,
    // the automatic gain is returned without moving.
    if (exposureAuto == 0 && recordValueLocked(kGainAuto) == 0)
        return recordValueLocked(kGain);
    if (exposureAuto >= 2 || recordValueLocked(kGainAuto) == 1) {
        // The target is the brightness number itself, capped by AutoGainMax: from 100 towards 128
        // the gain goes to 114, then 121.
        const int32_t target = std::clamp(recordValueLocked(kTargetBrightness), 0, recordValueLocked(kAutoGainMax));
        m_autoGain = stepToward(m_autoGain, target);
    }
    return m_autoGain;
}

void ZrFx3Model::applyFeatureLocked(uint32_t address, int32_t value)
{
    // A size outside 1 to 65535 leaves the stream at its former one, although the record keeps the
    // written value.
    if (address == kWidth && value > 0 && value <= 0xFFFF)
        m_width = uint16_t(value);
    else if (address == kHeight && value > 0 && value <= 0xFFFF)
        m_height = uint16_t(value);
    else if (address == kPixelFormat)
        m_pixelFormat = uint8_t(value);
}

bool ZrFx3Model::bulkIn(uint8_t ep, uint8_t *data, size_t &len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ep != 0x81)
        return false;
    // On entry len is the room in the buffer, on success the bytes filled. Chatter answers every
    // read that finds the queue empty, so no stream packets get through while it is on.
    if (m_in.empty() && m_chatter && len >= Fx3::kPacketBytes) {
        const auto stale = Fx3::makeResponse(nullptr, 0, 0xFF, 0xFF);
        std::copy(stale.begin(), stale.end(), data);
        len = stale.size();
        return true;
    }
    const int64_t now = Win::Clock::nowMs();
    // The gap between reads applies during acquisition, and then holds back queued answers too. A
    // negative last time means that no read has succeeded yet.
    if (m_acquiring && m_delayMs > 0 && m_lastReadMs >= 0 && now < m_lastReadMs + m_delayMs)
        return false;
    size_t n = 0;
    size_t packets = 0;
    const size_t limit = m_shortPackets > 0 ? size_t(m_shortPackets) : SIZE_MAX;
    while (packets < limit) {
        if (!m_in.empty()) {
            // Packets are not split; one that does not fit waits for the next read.
            if (n + m_in.front().size() > len)
                break;
            std::copy(m_in.front().begin(), m_in.front().end(), data + n);
            n += m_in.front().size();
            m_in.pop_front();
            ++packets;
            continue;
        }
        // Room is tested before nextStreamPacket is called, because that call moves the stream on
        // and its packet would be lost.
        if (!m_acquiring || n + Fx3::kPacketBytes > len || !nextStreamPacket(data + n, now))
            break;
        n += Fx3::kPacketBytes;
        ++packets;
        // The camera ends the transfer at a frame's end.
        if (Fx3::packetMagic(data + n - Fx3::kPacketBytes) == Fx3::kTrailerMagic)
            break;
    }
    // Leaves the last read time alone, so an empty poll does not restart the delay.
    if (n == 0)
        return false;
    // Adds a fragment smaller than a packet, provided it fits, so the length is no longer a whole
    // number of packets.
    if (m_acquiring && m_shortTail > 0 && n + size_t(m_shortTail) <= len) {
        std::memset(data + n, 0xEE, size_t(m_shortTail));
        n += size_t(m_shortTail);
    }
    m_lastReadMs = now;
    len = n;
    return true;
}

bool ZrFx3Model::nextStreamPacket(uint8_t *dst, int64_t now)
{
    if (!m_inFrame) {
        // A limit of 0 means no limit.
        if (m_frameLimit && m_started >= m_frameLimit)
            return false;
        // Trigger mode: one frame per software trigger.
        const bool triggered = recordValueLocked(kTriggerMode) == 1;
        if (triggered && m_triggers == 0)
            return false;
        if (m_periodMs > 0) {
            // Being slightly late is caught up, since the due time moves on by one period per
            // frame. Beyond four periods it restarts: with period 40 and due time 1000, a read at
            // 1100 sends frames at once, while one at 1200 sets the due time to 1200.
            if (m_nextDueMs < 0 || m_nextDueMs + 4 * m_periodMs < now)
                m_nextDueMs = now;
            if (now < m_nextDueMs)
                return false;
            m_nextDueMs += m_periodMs;
        }
        // Taken after the period check; otherwise a read that comes too early would use up the
        // trigger without sending a frame.
        if (triggered)
            --m_triggers;
        m_frameNo = m_started++;
        m_frame = frameLocked(m_frameNo);
        // 1000 image bytes per packet, rounded up: 2500 bytes make 3 packets. At least 2 are
        // needed so that leader and trailer are separate packets even for a tiny frame.
        m_packets = std::max<size_t>(2, (m_frame.size() + 999) / 1000);
        m_packet = 0;
        m_inFrame = true;
    }
    // Frames count from 0, so with 3 the leaders of frames 2, 5, 8 are lost.
    const bool lostLeader = m_loseLeader > 0 && m_frameNo % uint64_t(m_loseLeader) == uint64_t(m_loseLeader - 1);
    const bool lostTrailer = m_loseTrailer > 0 && m_frameNo % uint64_t(m_loseTrailer) == uint64_t(m_loseTrailer - 1);
    for (;;) {
        const size_t index = m_packet++;
        const bool leader = index == 0, trailer = index + 1 == m_packets;
        // The frame is over once its trailer is reached, and counts as sent even if that trailer
        // is then lost.
        if (trailer) {
            m_inFrame = false;
            ++m_sent;
        }
        if ((leader && lostLeader) || (trailer && lostTrailer)) {
            // After a lost trailer the next frame's first packet takes its place, if a frame may
            // start now; after a lost leader the loop goes on to the next packet of the same
            // frame.
            if (!m_inFrame)
                return nextStreamPacket(dst, now);
            continue;
        }
        // For a 64 x 16 frame the second packet starts at 1000 and carries 24 bytes. The cap
        // matters when a trailer has no image bytes left.
        const size_t offset = std::min(index * 1000, m_frame.size());
        const size_t bytes = std::min<size_t>(1000, m_frame.size() - offset);
        const uint64_t magic = leader ? Fx3::kLeaderMagic : trailer ? Fx3::kTrailerMagic : Fx3::kPayloadMagic;
        // Zeros fill the unused header bytes and the space behind a short payload. The image bytes
        // start at 24, after the header.
        std::memset(dst, 0, Fx3::kPacketBytes);
        for (int i = 0; i < 8; ++i)
            dst[i] = uint8_t(magic >> (8 * i));
        const uint32_t id = uint32_t(m_frameNo);
        for (int i = 0; i < 4; ++i)
            dst[8 + i] = uint8_t(id >> (8 * i));
        // Full packets carry the adjustable field, others their real byte count.
        const uint16_t field = bytes == 1000 ? m_payloadField : uint16_t(bytes);
        dst[16] = uint8_t(m_width);
        dst[17] = uint8_t(m_width >> 8);
        dst[18] = uint8_t(field);
        dst[19] = uint8_t(field >> 8);
        dst[21] = m_pixelFormat;
        dst[22] = uint8_t(m_height);
        dst[23] = uint8_t(m_height >> 8);
        std::copy_n(m_frame.begin() + long(offset), bytes, dst + 24);
        return true;
    }
}

int64_t ZrFx3Model::streamWaitMs(int64_t now) const
{
    // -1 means there is no stream to wait for; otherwise the result is at least 1, so the caller
    // can tell the two apart.
    if (!m_acquiring || (!m_inFrame && m_frameLimit && m_started >= m_frameLimit))
        return -1;
    int64_t wait = 0;
    if (m_delayMs > 0 && m_lastReadMs >= 0)
        wait = std::max<int64_t>(wait, m_lastReadMs + m_delayMs - now);
    // The frame period matters between frames; packets of a frame already begun are not held back
    // by it.
    if (!m_inFrame && m_periodMs > 0 && m_nextDueMs > now)
        wait = std::max<int64_t>(wait, m_nextDueMs - now);
    return std::max<int64_t>(wait, 1);
}

int64_t ZrFx3Model::readyInMs(uint8_t ep) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ep != 0x81)
        return SimModel::readyInMs(ep);
    const int64_t wait = streamWaitMs(Win::Clock::nowMs());
    return wait > 0 ? wait : SimModel::readyInMs(ep);
}

std::vector<uint8_t> ZrFx3Model::frameLocked(uint64_t n) const
{
    // One byte per pixel, whatever the pixel format says.
    std::vector<uint8_t> bytes(size_t(m_width) * m_height);
    // A new source for each call, so no state carries over between frames. A pattern name it does
    // not know falls back to "seeded".
    auto source = Usb::SimFrameSource::fromPattern(m_pattern, m_seed);
    if (!source)
        source = Usb::SimFrameSource::fromPattern("seeded", m_seed);
    // The microscope is lit by exposure time x gain (the camera's own values
    // under ExposureAuto), 1 at the defaults; the test patterns at their level.
    double light = 1.0;
    // Tests whether the name begins with "specimen", so variants of it are lit too.
    if (m_pattern.rfind("specimen", 0) == 0) {
        const bool automatic = recordValueLocked(kExposureAuto) != 0;
        const double us = automatic ? m_autoExposure : recordValueLocked(kExposureTime);
        const double gain = automatic && (recordValueLocked(kExposureAuto) >= 2 || recordValueLocked(kGainAuto) == 1)
                                ? m_autoGain
                                : recordValueLocked(kGain);
        // Doubling the exposure to 20000 at gain 100 gives 2.0; halving the gain to 50 brings it
        // back to 1.0.
        light = us / kReferenceExposureUs * gain / kReferenceGain;
    }
    source->fillRows(n, 0, bytes.data(), bytes.size(), light, m_width, bytes.size());
    return bytes;
}

std::vector<uint8_t> ZrFx3Model::frame(uint64_t n) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Uses the present size, pattern and light, so it matches a frame sent earlier just as long as
    // those have not changed.
    return frameLocked(n);
}

uint64_t ZrFx3Model::framesStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts a frame when its first packet is prepared; one cut off by a stop is in this count but
    // not in framesSent.
    return m_started;
}

uint64_t ZrFx3Model::framesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

uint8_t ZrFx3Model::openMarker() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openMarker;
}

void ZrFx3Model::setFirmwareSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmwareSilent = on;
}

void ZrFx3Model::setBadMarkAnswers(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_badMarks = n;
}

bool ZrFx3Model::acquiring() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acquiring;
}

void ZrFx3Model::setAcquiring(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unlike prepare B this does not read the stored features, so a size from setFrameGeometry
    // stays in force.
    m_acquiring = on;
    m_inFrame = false; // a frame cut short by a stop is not resumed
}

void ZrFx3Model::setFrameGeometry(uint16_t width, uint16_t height, uint8_t pixelFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Changes the stream and not the EEPROM; the next prepare B puts the stored values back. In
    // the middle of a frame the remaining headers show the new size while the image data stays as
    // generated.
    m_width = width;
    m_height = height;
    m_pixelFormat = pixelFormat;
}

void ZrFx3Model::setFramePattern(const std::string &pattern, uint64_t seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pattern = pattern;
    m_seed = seed;
}

void ZrFx3Model::setFrameLimit(uint64_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared with the frames started so far, a count that stopping and starting again does not
    // reset.
    m_frameLimit = frames;
}

void ZrFx3Model::setFramePeriodMs(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 0, frames follow as fast as the host reads.
    m_periodMs = ms;
}

void ZrFx3Model::setLoseLeaderEvery(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loseLeader = n;
}

void ZrFx3Model::setLoseTrailerEvery(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loseTrailer = n;
}

void ZrFx3Model::setPayloadField(uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloadField = value;
}

void ZrFx3Model::setShortTransfers(int packets, int tailBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shortPackets = packets;
    // Kept below a full packet, so the tail cannot pass for one.
    m_shortTail = std::clamp(tailBytes, 0, int(Fx3::kPacketBytes) - 1);
}

void ZrFx3Model::setBulkInDelayMs(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = ms;
}

void ZrFx3Model::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops waiting answers; features, acquisition and the place in the current frame are kept.
    m_in.clear();
}

} // namespace Usb
