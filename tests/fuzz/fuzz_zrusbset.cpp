// Replies of a USB camera to the USB camera set's feature reads, string
// write, stored-parameter read, grab-stop hand-over and factory restore: the
// set's exchange answers every record with the fuzzed 1024 bytes. Checks:
// codes as documented; a failed read leaves the caller's record; an
// enumeration has at most 64 entries, each within the reply's range.

#include "fuzzkit.h"

#include "usbcameraset.h"
#include "usbcommandpacket.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>
#include <memory>

// A seed is the operation byte, then the 1024-byte reply.
void writeSeeds(const QDir &seeds)
{
    const auto write = [&](const QString &name, std::uint8_t op, const ZrUsb::Record &r) {
        QByteArray bytes(1, char(op));
        bytes += QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size()));
        TvFuzz::writeSeed(seeds, name, bytes);
    };
    ZrUsb::Record read{};
    read[0] = 0x80;
    read[1] = 0x06;
    read[5] = 1;
    // At offset 12 of the reply this puts 0 into bytes 20-23 and 3 into bytes 24-27, so the
    // enumeration case checks its entries against 0 to 3.
    const std::uint8_t record[16] = {1, 0, 0, 0, 1, 0x0A, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    std::memcpy(read.data() + 12, record, sizeof record);
    // The same reply goes to all eight operations. The string write succeeds only on 0x05 in byte
    // 1, so it gets a seed of its own below.
    for (std::uint8_t op = 0; op < 8; ++op)
        write(QString("read-%1").arg(op), op, read);
    ZrUsb::Record written{};
    written[0] = 0x80;
    written[1] = 0x05;
    written[5] = 1;
    write("string-write", 5, written);
}

namespace {

// Every exchange answered with the fuzzed reply.
class ReplySet : public ZR_USB_CameraSet
{
public:
    explicit ReplySet(const ZrDeviceInfo &info) : ZR_USB_CameraSet(info) {}
    std::uint32_t SendRecvCommand(std::uint8_t *, std::uint8_t *reply) override
    {
        std::memcpy(reply, m_reply.data(), m_reply.size());
        return 0;
    }
    ZrUsb::Record m_reply{};
};

// Built at the first input and kept for the process: whatever state the set holds carries over
// from one input to the next, and only the reply is reset.
ReplySet &set()
{
    static std::unique_ptr<ReplySet> s = [] {
        Win::Clock::setScale(0.001); // the writes' pauses
        ZrDeviceInfo info{};
        // The six bytes come without a terminator; info{} has already zeroed what follows them.
        std::memcpy(info.deviceVersion, "IMX226", 6);
        return std::make_unique<ReplySet>(info);
    }();
    return *s;
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not shift
// into the sign of an int. FF FF FF FF gives -1.
std::int32_t le32(const std::uint8_t *p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// The codes a feature read may give; the string write and the stored-parameter read have their own
// sets.
bool readCode(std::uint32_t rc)
{
    return rc == 0 || rc == 1 || rc == 2 || rc == 8191;
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    ReplySet &s = set();
    // The set outlives the input, so without this a short input would keep the tail of the
    // previous reply.
    s.m_reply.fill(0);
    std::memcpy(s.m_reply.data(), data + 1, std::min(size - 1, s.m_reply.size()));
    const std::uint8_t *reply = s.m_reply.data();
    const bool readReply = reply[0] == 0x80 && reply[1] == 0x06 && reply[5] == 1;

    // The modulo gives every byte value an operation; 7 falls to the default, the factory restore.
    switch (data[0] % 8) {
    case 0: {
        ZrIntValue v{7, 8, 9};
        const std::uint32_t rc = s.GetIntFeature("Gain", &v);
        TV_FUZZ_CHECK(readCode(rc));
        if (rc != 0)
            break;
        TV_FUZZ_CHECK(readReply);
        TV_FUZZ_CHECK(v.current <= 66 && v.minimum <= 66 && v.maximum <= 66); // index 5: no register gives more
        break;
    }
    case 1: {
        ZrEnumValue v{};
        // 99 is more than the entries an enumeration can have, so a count still at 99 shows the
        // record was left alone. It is required only when the reply's leading bytes were wrong; a
        // failure behind a good header has just its code checked.
        v.count = 99;
        const std::uint32_t rc = s.GetEnumFeature("TriggerMode", &v);
        TV_FUZZ_CHECK(readCode(rc));
        if (rc == 0) {
            TV_FUZZ_CHECK(v.count >= 1 && v.count <= ZR_ENUM_ENTRIES);
            // Compared as signed numbers, since the reply's limits can be negative; both ends
            // belong to the range.
            for (std::uint32_t i = 0; i < v.count; ++i)
                TV_FUZZ_CHECK(std::int32_t(v.entries[i]) >= le32(reply + 20) &&
                              std::int32_t(v.entries[i]) <= le32(reply + 24));
        } else if (!readReply) {
            TV_FUZZ_CHECK(v.count == 99);
        }
        break;
    }
    case 2: {
        // The order is current, maximum, minimum, as the check below shows. Exact comparison is
        // right because untouched values keep their bits.
        ZrFloatValue v{1.5f, 2.5f, 3.5f};
        const std::uint32_t rc = s.GetFloatFeature("Gamma", &v);
        TV_FUZZ_CHECK(readCode(rc));
        if (rc != 0)
            TV_FUZZ_CHECK(v.current == 1.5f && v.maximum == 2.5f && v.minimum == 3.5f);
        break;
    }
    case 3: {
        // 7 is neither false nor true, so it shows whether a failed read wrote to the byte.
        std::uint8_t b = 7;
        const std::uint32_t rc = s.GetBoolFeature("StrobeEnable", &b);
        TV_FUZZ_CHECK(readCode(rc));
        TV_FUZZ_CHECK(rc == 0 ? b <= 1 : b == 7);
        break;
    }
    case 4: {
        // The first 64 bytes are the call's to fill; the last is a guard that must still hold 'z',
        // whether the read succeeds or not.
        char text[65];
        std::memset(text, 'z', sizeof text);
        const std::uint32_t rc = s.GetStringFeature("DeviceUserID", text);
        TV_FUZZ_CHECK(readCode(rc));
        TV_FUZZ_CHECK(text[64] == 'z');
        break;
    }
    case 5: {
        const std::uint32_t rc = s.SetStringFeature("DeviceUserID", "fuzz");
        TV_FUZZ_CHECK(rc == 0 || rc == 8191 || rc == 20482);
        // One direction only: success requires this header, but the header does not have to bring
        // success.
        TV_FUZZ_CHECK(rc != 0 || (reply[0] == 0x80 && reply[1] == 0x05 && reply[5] == 1));
        break;
    }
    case 6: {
        ZrUsb::Record request{};
        ZrUsb::buildFeatureRead(request.data(), 0x1050);
        const std::uint32_t rc = s.ReadEepParam(request.data());
        // Unlike the feature reads, success here follows from bytes 0 and 1 alone; byte 5 has no
        // say.
        TV_FUZZ_CHECK(rc == 0 || rc == 0xFFFFFFFFu);
        TV_FUZZ_CHECK((rc == 0) == (reply[0] == 0x80 && reply[1] == 0x06));
        break;
    }
    default: {
        const std::uint32_t rc = s.RestoreFactoryParameters();
        TV_FUZZ_CHECK(rc == 0 || rc == 1 || rc == kNoFactorySet);
        break;
    }
    }
}

TV_FUZZ_TARGET
