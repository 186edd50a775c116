/*
 * Decodes a camera's binary description into GigeCameraInfo. The layout carries no field tags, so
 * parse must read the fields in exactly the order they are laid out; readHead covers the leading
 * part, which parseHead can read alone. All reads go through one Reader whose failure state
 * sticks, so success is checked once at the end. Both entry points return the number of bytes
 * consumed or -1, and after -1 the object may be partly overwritten.
 */
#include "gigecamerainfo.h"

#include "gige_packet.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace gige {

namespace {

// Reads fields in order with a running count of the bytes left; a field that
// does not fit makes every later read fail.
class Reader
{
public:
    Reader(const std::uint8_t *data, std::size_t length) : m_p(data), m_left(length) {}

    bool ok() const { return m_ok; }
    std::size_t used() const { return m_used; }

    const std::uint8_t *take(std::size_t n)
    {
        // Once a read fails, the position is frozen and m_ok stays false, so a later, smaller
        // field cannot be read from the wrong place.
        if (!m_ok || n > m_left) {
            m_ok = false;
            return nullptr;
        }
        const std::uint8_t *at = m_p;
        m_p += n;
        m_left -= n;
        m_used += n;
        return at;
    }
    std::uint8_t u8()
    {
        const std::uint8_t *p = take(1);
        // A failed read gives 0, which cannot be told from a real 0 without ok().
        return p ? *p : 0;
    }
    std::uint16_t u16()
    {
        const std::uint8_t *p = take(2);
        return p ? readU16(p) : 0;
    }
    std::uint32_t u32()
    {
        const std::uint8_t *p = take(4);
        return p ? readU32(p) : 0;
    }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::uint64_t u64()
    {
        const std::uint8_t *p = take(8);
        return p ? std::uint64_t(readU32(p)) | std::uint64_t(readU32(p + 4)) << 32 : 0;
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float v;
        // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, where a
        // cast would give 1065353216.
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double f64()
    {
        const std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    std::string text()
    {
        if (!m_ok || m_left < 2) {
            m_ok = false;
            return {};
        }
        // The field occupies its full capacity whatever length is in use: capacity 32 and length 5
        // return 5 characters and move on by 34 bytes.
        const std::uint8_t capacity = m_p[0];
        const std::uint8_t length = m_p[1];
        // A length above the capacity would reach into the next field, so it counts as a failed
        // read.
        if (length > capacity || m_left < std::size_t(capacity) + 2) {
            m_ok = false;
            return {};
        }
        const std::uint8_t *p = take(std::size_t(capacity) + 2);
        return std::string(reinterpret_cast<const char *>(p + 2), length);
    }
    // A list: u16 N, u8 k, N bytes. Hands (items, bytes, k) to readItems, which
    // answers false when an item is malformed. Moves on by N in every case.
    template <typename ReadItems>
    void list(ReadItems readItems)
    {
        const std::uint16_t n = u16();
        const std::uint8_t k = u8();
        const std::uint8_t *p = take(n);
        // m_ok is tested first because p is null when the N bytes did not fit.
        if (m_ok && !readItems(p, std::size_t(n), k))
            m_ok = false;
    }

private:
    const std::uint8_t *m_p;
    std::size_t m_left;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// Fixed-size items: as many of k as the bytes hold.
template <typename Item, typename ReadOne>
bool fixedItems(std::vector<Item> &out, const std::uint8_t *p, std::size_t bytes, std::size_t k,
                std::size_t itemSize, ReadOne readOne)
{
    out.clear();
    // With 10 bytes, k = 3 and 4-byte items, two items are read and the two spare bytes are
    // ignored.
    const std::size_t count = std::min(k, bytes / itemSize);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(readOne(p + i * itemSize));
    return true;
}

bool allZero(const std::array<std::uint8_t, 16> &buffer)
{
    return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; });
}

std::string addressText(const std::array<std::uint8_t, 16> &buffer, int family)
{
    // Sixteen zero bytes give an empty text, not 0.0.0.0.
    if (allZero(buffer))
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    // Any family other than AF_INET6 is formatted as IPv4, which uses only the first four bytes.
    if (!::inet_ntop(family == AF_INET6 ? AF_INET6 : AF_INET, buffer.data(), text, sizeof text))
        return {};
    return text;
}

// Resolution items are 39 + M bytes; one that overruns its list, or whose
// speed factors overrun M, makes the list malformed.
bool readResolutions(GigeCameraInfo &info, const std::uint8_t *p, std::size_t bytes, std::size_t k)
{
    info.resolutions.clear();
    info.resolutionItems = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < k; ++i) {
        // Each item is checked against the bytes left before it is added to at, so this
        // subtraction cannot wrap. Fewer than 39 bytes left ends the list without an error, even
        // if k promised more.
        if (bytes - at < 39)
            break;
        const std::uint8_t *item = p + at;
        const std::uint16_t m = readU16(item + 36);
        const std::uint8_t factors = item[38];
        // With m = 8, two speed factors fit and the item is 47 bytes long; a third would need 12
        // bytes and makes the list malformed.
        if (39 + std::size_t(m) > bytes - at || std::size_t(factors) * 4 > m)
            return false;
        // Also counts items past kMaxResolutions, which are checked but not stored, so this can
        // exceed resolutions.size().
        ++info.resolutionItems;
        if (info.resolutions.size() < GigeCameraInfo::kMaxResolutions) {
            GigeResolution r;
            r.width = readU32(item);
            r.height = readU32(item + 4);
            r.frameRate = readU32(item + 8);
            r.ratioNumerator = readU32(item + 12);
            r.ratioDenominator = readU32(item + 16);
            r.lineTime8 = readU32(item + 20);
            r.lineTimeHigh = readU32(item + 24);
            r.heightOverride = readU32(item + 28);
            r.lineLength = readU32(item + 32);
            for (std::size_t f = 0; f < factors; ++f)
                r.speedFactors.push_back(readU32(item + 39 + 4 * f));
            info.resolutions.push_back(std::move(r));
        }
        // Steps by m and not by the factors read, so spare bytes after the factors are skipped.
        at += 39 + std::size_t(m);
    }
    return true;
}

void readHead(GigeCameraInfo &info, Reader &r)
{
    info.kind = r.u8();
    info.key = r.text();
    info.serial = r.text();
    info.name = r.text();
    info.productionDate = r.text();
    if (const std::uint8_t *mac = r.take(6))
        std::copy_n(mac, 6, info.mac.begin());
}

} // namespace

int GigeCameraInfo::parseHead(const std::uint8_t *data, std::size_t length)
{
    Reader r(data, length);
    readHead(*this, r);
    return r.ok() ? int(r.used()) : -1;
}

int GigeCameraInfo::parse(const std::uint8_t *data, std::size_t length, int family)
{
    Reader r(data, length);
    readHead(*this, r);
    // One mode byte, then three 16-byte addresses at offsets 1, 17 and 33, ending at byte 49.
    if (const std::uint8_t *ip = r.take(kIpConfigSize)) {
        ipConfig.mode = ip[0];
        std::copy_n(ip + 1, 16, ipConfig.address.begin());
        std::copy_n(ip + 17, 16, ipConfig.mask.begin());
        std::copy_n(ip + 33, 16, ipConfig.gateway.begin());
    }
    flags = r.u64();
    features = r.u32();
    pixelWidth = r.f32();
    pixelHeight = r.f32();
    ioLines = r.u8();
    bayer = r.u8();
    headerKind = r.u8();
    defaultResolution = r.u8();
    preferHighDepth = r.u8();
    for (auto &g : wbGain)
        g = r.u16();
    for (auto &c : colorMatrix)
        c = r.f64();
    commandPort = r.u16();
    streamPort = r.u16();
    r.list([&](const std::uint8_t *p, std::size_t n, std::size_t k) {
        return fixedItems(flashRegions, p, n, k, 4, [](const std::uint8_t *q) { return readU32(q); });
    });
    flashBlockSize = r.u32();
    eepromSize = r.u32();
    model = r.text();
    oem = r.text();
    firmwareVersion = r.text();
    hardwareVersion = r.text();
    fpgaVersion = r.text();
    for (auto &f : roiFactors)
        f = r.u16();
    for (auto &m : roiMinimum)
        m = r.u16();
    r.list([&](const std::uint8_t *p, std::size_t n, std::size_t k) {
        return fixedItems(ispOffsets, p, n, k, 2, [](const std::uint8_t *q) { return readU16(q); });
    });
    vminmargin = r.u32();
    sensorclock = r.u32();
    vminmax = r.u32();
    for (auto &v : sensorValues)
        v = r.i32();
    trailerLength = r.u32();
    aePeriod = r.u32();
    tickFrequency = r.f64();
    r.list([&](const std::uint8_t *p, std::size_t n, std::size_t k) {
        // Four bytes per item, an unsigned half and then a signed one: FF FF in the second half
        // reads as -1.
        return fixedItems(trailerFields, p, n, k, 4, [](const std::uint8_t *q) {
            return GigeTrailerField{readU16(q), std::int16_t(readU16(q + 2))};
        });
    });
    r.list([&](const std::uint8_t *p, std::size_t n, std::size_t k) { return readResolutions(*this, p, n, k); });
    r.list([&](const std::uint8_t *p, std::size_t n, std::size_t k) {
        return fixedItems(parameters, p, n, k, 16, [](const std::uint8_t *q) {
            return GigeParameter{readU32(q), std::int32_t(readU32(q + 4)), std::int32_t(readU32(q + 8)),
                                 std::int32_t(readU32(q + 12))};
        });
    });
    if (const std::uint8_t *m = r.take(2))
        std::copy_n(m, 2, magic.begin());
    // A failure anywhere above surfaces here, and the address texts are then left as they were.
    if (!r.ok())
        return -1;
    maskText = addressText(ipConfig.mask, family);
    gatewayText = addressText(ipConfig.gateway, family);
    // Can be less than length: bytes after the last field are not treated as an error.
    return int(r.used());
}

// The first entry wins when an id occurs twice. The pointer refers into the parameters vector and
// is valid only while that vector is unchanged.
const GigeParameter *GigeCameraInfo::parameter(std::uint32_t id) const
{
    for (const GigeParameter &p : parameters)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool GigeCameraInfo::isPrintable(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Space (32) is excluded along with control characters, DEL (127) and every byte above it,
        // so "AB 12" is refused.
        return u >= 33 && u <= 126;
    });
}

} // namespace gige
