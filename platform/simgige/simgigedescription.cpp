/*
 * Turns a camera description into the bytes of a discovery reply, and fills a description from
 * JSON text. Encoding goes through a small byte writer: encode() writes the members one after
 * another and discoveryReply() puts a four-byte head in front. The result carries no field tags,
 * so a reader finds a field by its place and the order of the writes is the format. loadJson()
 * changes the members in place, so it must run before the encoding that is to show its values.
 */
#include "simgigedescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace simgige {

namespace {

// Appends values to a growing buffer, low byte first by shifting, so the result does not depend on
// the host's byte order: u16(0x1234) gives 34 12.
class Writer
{
public:
    explicit Writer(std::uint8_t slack) : m_slack(slack) {}
    Bytes &bytes() { return m_out; }

    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(std::uint8_t(v));
        u8(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void u64(std::uint64_t v)
    {
        u32(std::uint32_t(v));
        u32(std::uint32_t(v >> 32));
    }
    void f32(float v)
    {
        // Copies the bit pattern; a plain cast to an integer would convert the value and turn 2.4
        // into 2.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
    void raw(const std::uint8_t *p, std::size_t n) { m_out.insert(m_out.end(), p, p + n); }
    // Writes capacity, length, the characters, then zeros up to the capacity. Both counts are one
    // byte, so longer text is cut at 255 and the slack shrinks to fit. "GX-2000" with a slack of 3
    // gives 10, 7, seven characters and three zeros.
    void text(const std::string &s)
    {
        const std::size_t n = std::min<std::size_t>(s.size(), 255);
        const std::size_t capacity = std::min<std::size_t>(n + m_slack, 255);
        u8(std::uint8_t(capacity));
        u8(std::uint8_t(n));
        raw(reinterpret_cast<const std::uint8_t *>(s.data()), n);
        m_out.insert(m_out.end(), capacity - n, 0);
    }
    // A list: u16 byte length, u8 item count, items written by body.
    template <typename Body>
    void list(std::size_t count, Body body)
    {
        // Keeps an index, not a pointer, because body() grows the buffer and may move it. The
        // length is patched in afterwards and leaves out the three head bytes: three u32 regions
        // give 12, 0, 3 and then 12 bytes. The items must stay within 255 in number and 65535 in
        // bytes to fit the head.
        const std::size_t at = m_out.size();
        u16(0);
        u8(std::uint8_t(count));
        body();
        const std::size_t n = m_out.size() - at - 3;
        m_out[at] = std::uint8_t(n);
        m_out[at + 1] = std::uint8_t(n >> 8);
    }

private:
    Bytes m_out;
    std::uint8_t m_slack;
};

} // namespace

Bytes SimDescription::encode() const
{
    Writer w(textSlack);
    w.u8(kind);
    w.text(key);
    w.text(serial);
    w.text(name);
    w.text(productionDate);
    w.raw(mac.data(), 6);
    w.u8(ipMode);
    w.raw(address.data(), 16);
    w.raw(mask.data(), 16);
    w.raw(gateway.data(), 16);
    w.u64(flags);
    w.u32(features);
    w.f32(pixelWidth);
    w.f32(pixelHeight);
    w.u8(ioLines);
    w.u8(bayer);
    w.u8(headerKind);
    w.u8(defaultResolution);
    w.u8(preferHighDepth);
    for (auto g : wbGain)
        w.u16(g);
    for (auto c : colorMatrix)
        w.f64(c);
    w.u16(commandPort);
    w.u16(streamPort);
    w.list(flashRegions.size(), [&] {
        for (auto r : flashRegions)
            w.u32(r);
    });
    w.u32(flashBlockSize);
    w.u32(eepromSize);
    w.text(model);
    w.text(oem);
    w.text(firmwareVersion);
    w.text(hardwareVersion);
    w.text(fpgaVersion);
    for (auto f : roiFactors)
        w.u16(f);
    for (auto m : roiMinimum)
        w.u16(m);
    w.list(ispOffsets.size(), [&] {
        for (auto o : ispOffsets)
            w.u16(o);
    });
    w.u32(vminmargin);
    w.u32(sensorclock);
    w.u32(vminmax);
    // Signed values keep their two's complement pattern, so -1 goes out as FF FF FF FF.
    for (auto v : sensorValues)
        w.u32(std::uint32_t(v));
    w.u32(trailerLength);
    w.u32(aePeriod);
    w.f64(tickFrequency);
    w.list(trailerFields.size(), [&] {
        for (auto &t : trailerFields) {
            w.u16(t.first);
            w.u16(std::uint16_t(t.second));
        }
    });
    w.list(resolutions.size(), [&] {
        for (const SimResolution &r : resolutions) {
            for (auto v : {r.width, r.height, r.frameRate, r.ratioNumerator, r.ratioDenominator, r.lineTime8,
                           r.lineTimeHigh, r.heightOverride, r.lineLength})
                w.u32(v);
            // A nested list with the same head as list() writes: two speed factors give 8, 0, 2.
            // An entry without factors takes 36 + 3 = 39 bytes, so the two default resolutions
            // make an outer length of 78.
            w.u16(std::uint16_t(r.speedFactors.size() * 4));
            w.u8(std::uint8_t(r.speedFactors.size()));
            for (auto s : r.speedFactors)
                w.u32(s);
        }
    });
    w.list(parameters.size(), [&] {
        for (const SimParameter &p : parameters) {
            w.u32(p.id);
            w.u32(std::uint32_t(p.minimum));
            w.u32(std::uint32_t(p.maximum));
            w.u32(std::uint32_t(p.defaultValue));
        }
    });
    w.raw(magic.data(), 2);
    // bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.bytes());
}

Bytes SimDescription::discoveryReply() const
{
    Bytes out{'X', 'W', 0, 'B'};
    const Bytes body = encode();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The text is checked before a member is touched, so a false answer leaves the description as it
// was.
bool SimDescription::loadJson(const std::string &json, std::string *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (!doc.isObject()) {
        // A null document means the text did not parse; a valid array such as [1] gets the fixed
        // message instead.
        if (error)
            *error = doc.isNull() ? parseError.errorString().toStdString() : "not a JSON object";
        return false;
    }
    const QJsonObject o = doc.object();
    const auto text = [&](const char *name, std::string &field) {
        if (o.contains(name))
            field = o.value(name).toString().toStdString();
    };
    // Casts to the field's own type, so one lambda serves integers and floats. A value that is not
    // a number reads as 0; a number must lie within the field's range.
    const auto number = [&](const char *name, auto &field) {
        if (o.contains(name))
            field = static_cast<std::remove_reference_t<decltype(field)>>(o.value(name).toDouble());
    };
    text("key", key);
    text("serial", serial);
    text("name", name);
    text("productionDate", productionDate);
    text("model", model);
    text("oem", oem);
    text("firmwareVersion", firmwareVersion);
    text("hardwareVersion", hardwareVersion);
    text("fpgaVersion", fpgaVersion);
    // Flags are given as a string because a double holds only 53 bits exactly. Base 0 accepts
    // "0x100001" as well as decimal; a bare JSON number reads as an empty string and gives 0.
    if (o.contains("flags"))
        flags = o.value("flags").toString().toULongLong(nullptr, 0);
    number("features", features);
    number("pixelWidth", pixelWidth);
    number("pixelHeight", pixelHeight);
    number("ioLines", ioLines);
    number("bayer", bayer);
    number("headerKind", headerKind);
    number("defaultResolution", defaultResolution);
    number("preferHighDepth", preferHighDepth);
    number("commandPort", commandPort);
    number("streamPort", streamPort);
    number("trailerLength", trailerLength);
    number("tickFrequency", tickFrequency);
    // Hex bytes split at colons. With fewer than six parts the remaining bytes keep their earlier
    // values.
    if (o.contains("mac")) {
        const QStringList parts = o.value("mac").toString().split(':');
        for (int i = 0; i < 6 && i < parts.size(); ++i)
            mac[std::size_t(i)] = std::uint8_t(parts[i].toUInt(nullptr, 16));
    }
    // A given list replaces the earlier one whole, so an empty array leaves no resolutions.
    // Missing entries take defaults: [640, 480] becomes 640 x 480 at 30 frames with ratio 1:1.
    if (o.contains("resolutions")) {
        resolutions.clear();
        for (const QJsonValue &v : o.value("resolutions").toArray()) {
            const QJsonArray a = v.toArray();
            SimResolution r;
            r.width = std::uint32_t(a.at(0).toDouble());
            r.height = std::uint32_t(a.at(1).toDouble());
            r.frameRate = std::uint32_t(a.at(2).toDouble(30));
            r.ratioNumerator = std::uint32_t(a.at(3).toDouble(1));
            r.ratioDenominator = std::uint32_t(a.at(4).toDouble(1));
            resolutions.push_back(r);
        }
    }
    if (o.contains("defects")) {
        defects.clear();
        for (const QJsonValue &v : o.value("defects").toArray()) {
            const QJsonArray a = v.toArray();
            defects.emplace_back(std::uint16_t(a.at(0).toInt()), std::uint16_t(a.at(1).toInt()));
        }
    }
    // Each entry is {id, minimum, maximum, default}. The id goes through a double because it is
    // unsigned and may exceed what toInt() can return.
    if (o.contains("parameters")) {
        parameters.clear();
        for (const QJsonValue &v : o.value("parameters").toArray()) {
            const QJsonArray a = v.toArray();
            parameters.push_back({std::uint32_t(a.at(0).toDouble()), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()});
        }
    }
    return true;
}

} // namespace simgige
