/*
 * Checks the byte layout of GigE datagrams in both directions by comparing sizes, offsets and
 * field values, without opening a socket in the tests themselves. Commands, broadcasts and stream
 * requests come from the gige encoders and are inspected byte by byte; replies, events,
 * notifications and image headers are built by hand and given to the parsers, which must also
 * refuse short or wrongly marked input. Camera descriptions are produced by
 * SimDescription::encode, in some tests patched at an offset located with find, and read back
 * through GigeCameraInfo::parse. The tests share no state, so each can run alone.
 */
#include "testkit.h"

#include "gige_packet.h"
#include "gigecamerainfo.h"
#include "simgigedescription.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>

using gige::Bytes;

Q_DECLARE_METATYPE(gige::Bytes)

namespace {

// Byte i is i * 7 + 1 modulo 256, giving 1, 8, 15 and so on. As 7 is odd, 256 neighbouring bytes
// all differ, so data copied to a place one byte off fails the comparison. A zero first appears at
// index 73 (73 * 7 + 1 = 512).
Bytes pattern(std::size_t n)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(i * 7 + 1);
    return out;
}

// Offset of needle in hay, or -1.
long find(const Bytes &hay, const Bytes &needle)
{
    // Only the first match is reported, so a needle must be long enough not to occur earlier by
    // chance. An empty needle would match at offset 0.
    const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? -1 : long(it - hay.begin());
}

} // namespace

class TstGigePacket : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test does not run a slot ending in _data as a test; it calls it to fill the table for the
    // slot of the same name without the suffix, which then runs once per row.
    void commandForms_data();
    void commandForms();
    void oversizeDataHasNoDatagram_data();
    void oversizeDataHasNoDatagram();
    void fixedDatagrams();
    void broadcastCommandAndReply();
    void queryResults_data();
    void queryResults();
    void eventsAndNotifications();
    void streamRequestAndImageHeader();
    void textFieldCapacity();
    void listCountBeyondBytes();
    void descriptionRoundTrip();
    void truncatedDescriptionFails();
    void resolutionItemsBounded_data();
    void resolutionItemsBounded();
};

// Each row names the expected total size and the offset where the data starts, which together
// identify the form the encoder must choose from code, kind, p1 and the presence of data.
void TstGigePacket::commandForms_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<char>("kind");
    QTest::addColumn<quint32>("p1");
    QTest::addColumn<int>("dataLength"); // -1: no data block
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("dataAt");

    // Without data the four parameters follow the 12-byte start: 12 + 4 * 4 = 28.
    QTest::newRow("plain put, no data") << 11u << 'P' << 0u << -1 << 28 << -1;
    QTest::newRow("plain get, no data") << 4131u << 'G' << 0u << -1 << 28 << -1;
    // Here p1 selects the layout. At 0 the data directly follows the code, 12 + 100 = 112; at 3
    // two chunk bytes come first, so the data moves to 14 and the total is 114.
    QTest::newRow("plain with data, p1 0") << 77u << 'P' << 0u << 100 << 112 << 12;
    QTest::newRow("plain with data, p1 3: chunk") << 77u << 'P' << 3u << 100 << 114 << 14;
    // Long writes have a fixed size of 20 + 1280 = 1300 whatever the data length. The 452 bytes of
    // this row leave 828 bytes of zero padding.
    QTest::newRow("long write 0x4011") << 0x4011u << 'P' << 3u << 452 << 1300 << 20;
    QTest::newRow("long write 0x4008 full") << 0x4008u << 'P' << 0u << 1280 << 1300 << 20;
    // A text write spends the byte at 20 on the text length, so the text itself begins at 21.
    QTest::newRow("long write text 58") << 58u << 'P' << 0u << 12 << 1300 << 21;
    QTest::newRow("query of a long-write code is plain") << 58u << 'G' << 0u << -1 << 28 << -1;
    // Both flash forms reserve 1024 data bytes: 16 + 1024 = 1040 for code 5 and 20 + 1024 = 1044
    // for the banked code, whose extra four bytes hold p1. The 600 bytes of the banked row are
    // padded with 424 zeros.
    QTest::newRow("flash write 5") << 5u << 'P' << 0u << 1024 << 1040 << 16;
    QTest::newRow("banked flash 0x34005") << 0x34005u << 'P' << 0u << 600 << 1044 << 20;
}

void TstGigePacket::commandForms()
{
    QFETCH(quint32, code);
    QFETCH(char, kind);
    QFETCH(quint32, p1);
    QFETCH(int, dataLength);
    QFETCH(int, size);
    QFETCH(int, dataAt);

    gige::Command c;
    c.code = code;
    c.kind = std::uint8_t(kind);
    c.sessionId = 9;
    // The parameters differ from each other, and so do the bytes of the first one, so a swapped
    // field or byte order shows up in the checks below.
    c.params = {0x05060708u, p1, 0x11u, 0x22u};
    c.hasData = dataLength >= 0;
    // A dataLength of -1 must not reach pattern, where the cast to an unsigned size would ask for
    // an enormous vector.
    if (c.hasData)
        c.data = pattern(std::size_t(dataLength));
    const Bytes out = gige::encodeCommand(c, 0xA1B2C3D4u);

    // QCOMPARE leaves the slot when it fails, so a datagram of the wrong size stops here, before
    // the fixed offsets below index into it.
    QCOMPARE(int(out.size()), size);
    QCOMPARE(out[0], std::uint8_t('X'));
    QCOMPARE(out[1], std::uint8_t('W'));
    QCOMPARE(out[2], std::uint8_t(9));
    QCOMPARE(out[3], std::uint8_t(kind));
    QCOMPARE(gige::readU32(&out[4]), 0xA1B2C3D4u);
    QCOMPARE(gige::readU32(&out[8]), code);
    // With no data block there is nothing more to check than the four parameters at 12, 16, 20 and
    // 24.
    if (dataAt < 0) {
        QCOMPARE(gige::readU32(&out[12]), 0x05060708u);
        QCOMPARE(gige::readU32(&out[16]), p1);
        QCOMPARE(gige::readU32(&out[20]), 0x11u);
        QCOMPARE(gige::readU32(&out[24]), 0x22u);
        return;
    }
    QVERIFY(std::equal(c.data.begin(), c.data.end(), out.begin() + dataAt));
    // The rest of a fixed-size form must be zero. For the plain forms the range is empty (12 + 100
    // = 112 is already the end) and the check holds trivially.
    QVERIFY(std::all_of(out.begin() + dataAt + dataLength, out.end(), [](std::uint8_t b) { return b == 0; }));
    if (dataAt == 14) {
        QCOMPARE(out[12], std::uint8_t(0x08)); // chunk index: low byte of p0
        QCOMPARE(out[13], std::uint8_t(p1));   // chunk count
    }
    if (dataAt == 21)
        QCOMPARE(out[20], std::uint8_t(dataLength));
    // These two sizes belong to the forms that keep p1 in the header at 16. The 1040-byte form is
    // left out because its data already starts there.
    if (size == 1300 || size == 1044)
        QCOMPARE(gige::readU32(&out[16]), p1);
}

// The rows sit on or next to a limit of each form: 1280 bytes for a long write, 1024 for flash,
// and 255 for text. Text is bounded by its single length byte, not by the room in the datagram,
// which is why 256 already fails.
void TstGigePacket::oversizeDataHasNoDatagram_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");

    QTest::newRow("0x4008 at 1280") << 0x4008u << 1280 << true;
    QTest::newRow("0x4008 at 1281") << 0x4008u << 1281 << false;
    QTest::newRow("text 2 at 255") << 2u << 255 << true;
    QTest::newRow("text 2 at 256: one length byte") << 2u << 256 << false;
    QTest::newRow("text 59 at 1279") << 59u << 1279 << false;
    QTest::newRow("flash 5 at 1025") << 5u << 1025 << false;
    QTest::newRow("banked flash at 1024") << 0x14005u << 1024 << true;
}

// dataFitsForm and encodeCommand must agree: whatever the first one refuses, the second answers
// with an empty buffer instead of a cut-off datagram.
void TstGigePacket::oversizeDataHasNoDatagram()
{
    QFETCH(quint32, code);
    QFETCH(int, length);
    QFETCH(bool, fits);
    QCOMPARE(gige::dataFitsForm(code, 'P', std::size_t(length)), fits);
    // The kind is left at the default of Command, which has to lead to the same form as the 'P'
    // passed to dataFitsForm for the two answers to match.
    gige::Command c;
    c.code = code;
    c.hasData = true;
    c.data = pattern(std::size_t(length));
    QCOMPARE(gige::encodeCommand(c, 1).empty(), !fits);
}

void TstGigePacket::fixedDatagrams()
{
    // A header is just the two marker bytes, the session id and the kind.
    const Bytes open = gige::header(7, 'O');
    QCOMPARE(open, (Bytes{'X', 'W', 7, 'O'}));

    Bytes discovery(30, 0);
    discovery[0] = 'X';
    discovery[1] = 'W';
    discovery[3] = 'B';
    QCOMPARE(gige::discoveryRequest(), discovery);

    // The heartbeat has the shape of a command start: a zero sequence at 4 and code 0x3E at 8,
    // with no parameters after it, 12 bytes in all.
    const Bytes beat = gige::heartbeat(5);
    QCOMPARE(beat, (Bytes{'X', 'W', 5, 'P', 0, 0, 0, 0, 0x3E, 0, 0, 0}));

    // The last three arguments land in order as 32-bit values at 4, 8 and 12; the size stays at 30
    // bytes.
    const Bytes resend = gige::encodeResendRequest(3, 77, 10, 12);
    QCOMPARE(resend.size(), std::size_t(30));
    QCOMPARE(resend[3], std::uint8_t('L'));
    QCOMPARE(gige::readU32(&resend[4]), 77u);
    QCOMPARE(gige::readU32(&resend[8]), 10u);
    QCOMPARE(gige::readU32(&resend[12]), 12u);

    const Bytes ack = gige::encodeStreamAck(3, 0);
    QCOMPARE(ack.size(), std::size_t(30));
    QCOMPARE(ack[3], std::uint8_t('A'));
    QVERIFY(std::all_of(ack.begin() + 4, ack.end(), [](std::uint8_t b) { return b == 0; }));
}

// The broadcast layout under test is code at 8, camera MAC at 12, adapter MAC at 18, sixteen
// parameter bytes at 24 and optional data from 40. The first MAC byte at 12 and the last at 23 pin
// down the order of the two addresses.
void TstGigePacket::broadcastCommandAndReply()
{
    gige::BroadcastCommand b;
    b.code = 1;
    b.cameraMac = {1, 2, 3, 4, 5, 6};
    b.adapterMac = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    for (std::size_t i = 0; i < 16; ++i)
        b.params[i] = std::uint8_t(0x80 + i);
    const Bytes withParams = gige::encodeBroadcast(b, 42);
    QCOMPARE(withParams.size(), std::size_t(40));
    QCOMPARE(withParams[2], std::uint8_t(0));
    QCOMPARE(withParams[3], std::uint8_t('P'));
    QCOMPARE(gige::readU32(&withParams[4]), 42u);
    QCOMPARE(gige::readU32(&withParams[8]), 1u);
    QCOMPARE(withParams[12], std::uint8_t(1));
    QCOMPARE(withParams[23], std::uint8_t(0xF));
    QCOMPARE(withParams[24], std::uint8_t(0x80));
    QCOMPARE(withParams[39], std::uint8_t(0x8F));

    // The parameters set above are still in b, yet once data is present their sixteen bytes must
    // go out as zero. The size is 40 + 50 = 90.
    b.code = 0;
    b.hasData = true;
    b.data = pattern(50);
    const Bytes withData = gige::encodeBroadcast(b, 43);
    QCOMPARE(withData.size(), std::size_t(90));
    QVERIFY(std::all_of(withData.begin() + 24, withData.begin() + 40, [](std::uint8_t x) { return x == 0; }));
    QVERIFY(std::equal(b.data.begin(), b.data.end(), withData.begin() + 40));

    // In a reply the adapter MAC sits at 12, where a command carries the camera's. Data starts at
    // 24, so a 30-byte reply yields six data bytes, and 23 bytes are one too few for the fixed
    // part.
    Bytes reply(30, 0);
    reply[0] = 'X';
    reply[1] = 'W';
    reply[3] = 'R';
    gige::writeU32(&reply[4], 43);
    std::copy(b.adapterMac.begin(), b.adapterMac.end(), &reply[12]);
    reply[24] = 0x77;
    gige::BroadcastReply r;
    QVERIFY(gige::parseBroadcastReply(reply.data(), reply.size(), r));
    QCOMPARE(r.sequence, 43u);
    QCOMPARE(r.adapterMac, b.adapterMac);
    QCOMPARE(r.data.size(), std::size_t(6));
    QCOMPARE(r.data[0], std::uint8_t(0x77));
    QVERIFY(!gige::parseBroadcastReply(reply.data(), 23, r));
    reply[1] = 'Y';
    QVERIFY(!gige::parseBroadcastReply(reply.data(), reply.size(), r));
}

// The from and count columns describe the slice of the reply that must come back; a count of 0
// means the reply is refused and the result is empty.
void TstGigePacket::queryResults_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<quint32>("p0");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");

    // Text codes: signed length byte at 8 (set to 20 below).
    QTest::newRow("text 2") << 2u << 0u << 1288 << 9 << 20;
    QTest::newRow("text 58, wrong size") << 58u << 0u << 1287 << 0 << 0;
    // Flash replies need their exact size: 4 + 1024 = 1028 for the plain read and 8 + 1024 = 1032
    // for the banked one.
    QTest::newRow("flash read 4") << 4u << 0u << 1028 << 4 << 1024;
    QTest::newRow("flash read 4, short") << 4u << 0u << 1000 << 0 << 0;
    QTest::newRow("banked read 0x24004") << 0x24004u << 0u << 1032 << 8 << 1024;
    QTest::newRow("0x4009") << 0x4009u << 0u << 1288 << 8 << 1280;
    // For this code the reply states its own length in the first word, 20 here, and p0 is the most
    // the caller accepts: 100 lets it pass, 10 does not.
    QTest::newRow("0x4010 within p0") << 0x4010u << 100u << 1288 << 8 << 20;
    QTest::newRow("0x4010 above p0") << 0x4010u << 10u << 1288 << 0 << 0;
    QTest::newRow("other code: all") << 4131u << 0u << 16 << 0 << 16;
}

void TstGigePacket::queryResults()
{
    QFETCH(quint32, code);
    QFETCH(quint32, p0);
    QFETCH(int, size);
    QFETCH(int, from);
    QFETCH(int, count);

    Bytes data = pattern(std::size_t(size));
    // Left alone, the pattern would put 8 * 7 + 1 = 57 here. For codes that are not text this is
    // an ordinary payload byte, and the comparison uses the patched buffer, so the change does no
    // harm.
    if (size >= 9)
        data[8] = 20;
    if (code == 0x4010)
        gige::writeU32(&data[0], 20);
    const Bytes out = gige::unpackQueryResult(code, p0, data);
    // The size has to be checked first, because the comparison below runs over the length of out
    // and would otherwise read past the end of data.
    QCOMPARE(int(out.size()), count);
    QVERIFY(std::equal(out.begin(), out.end(), data.begin() + from));
}

void TstGigePacket::eventsAndNotifications()
{
    // The code is at 8 and the value at 12 is signed: FE FF FF FF read as little endian gives -2.
    // The value ends at byte 16, so 15 bytes are refused, while the extra 0x55 is tolerated.
    Bytes event{'X', 'W', 4, 'E', 0, 0, 0, 0, 0x81, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x55};
    gige::EventPacket e;
    QVERIFY(gige::parseEvent(event.data(), event.size(), e));
    QCOMPARE(e.code, 0x81u);
    QCOMPARE(e.value, -2);
    QVERIFY(!gige::parseEvent(event.data(), 15, e));
    // eventAck gets a pointer without a length and echoes bytes 4 to 15, so the caller must first
    // know that the event has at least 16 bytes, as parseEvent has just established.
    const Bytes ack = gige::eventAck(event.data());
    QCOMPARE(ack.size(), std::size_t(16));
    QCOMPARE(ack[3], std::uint8_t('A'));
    QVERIFY(std::equal(ack.begin() + 4, ack.end(), event.begin() + 4));

    // A notification needs all 28 bytes, although the two values checked end at byte 16; its
    // acknowledgement is shorter, at 12 bytes.
    Bytes notify(28, 0);
    notify[0] = 'X';
    notify[1] = 'W';
    notify[3] = 'N';
    gige::writeU32(&notify[8], 4131);
    gige::writeU32(&notify[12], 250);
    gige::NotifyPacket n;
    QVERIFY(gige::parseNotify(notify.data(), notify.size(), n));
    QCOMPARE(n.code, 4131u);
    QCOMPARE(n.value, 250u);
    QVERIFY(!gige::parseNotify(notify.data(), 27, n));
    QCOMPARE(gige::notifyAck(notify.data()).size(), std::size_t(12));
}

void TstGigePacket::streamRequestAndImageHeader()
{
    gige::StreamRequest r;
    r.sessionId = 2;
    r.resolution = 1;
    r.highDepth = true;
    r.left = 16;
    r.top = 8;
    r.width = 640;
    r.height = 480;
    // The payload size is sent as a class in byte 6: 1408 gives 1, 4000 gives 2 and 8000 gives 0.
    // The last pass leaves 8000 in r for the request encoded after the loop.
    for (auto [payload, sizeClass] : {std::pair{1408u, 1}, {4000u, 2}, {8000u, 0}}) {
        r.payloadSize = payload;
        const Bytes out = gige::encodeStreamRequest(r);
        QCOMPARE(out.size(), std::size_t(30));
        QCOMPARE(out[6], std::uint8_t(sizeClass));
    }
    const Bytes out = gige::encodeStreamRequest(r);
    QCOMPARE(out[3], std::uint8_t('S'));
    QCOMPARE(out[4], std::uint8_t(1));
    QCOMPARE(out[5], std::uint8_t(1));
    QCOMPARE(gige::readU16(&out[8]), std::uint16_t(16));
    QCOMPARE(gige::readU16(&out[14]), std::uint16_t(480));

    // Kind 1: two leading bytes, "XW" at 2..3, payload at 18.
    Bytes packet(18 + 100, 0xCC);
    packet[2] = 'X';
    packet[3] = 'W';
    // Three 32-bit numbers at 6, 10 and 14 end at 18, which is the header size and so the payload
    // offset.
    gige::writeU32(&packet[6], 5);
    gige::writeU32(&packet[10], 3);
    gige::writeU32(&packet[14], 9);
    gige::ImageHeader h;
    QCOMPARE(gige::headerSizeOfKind(1), std::size_t(18));
    QVERIFY(gige::parseImageHeader(packet.data(), packet.size(), 18, h));
    QCOMPARE(h.frame, 5u);
    QCOMPARE(h.packet, 3u);
    QCOMPARE(h.packetCount, 9u);
    QCOMPARE(h.payloadOffset, std::size_t(18));
    // The header size passed in selects the layout, so a packet laid out for 18 bytes must be
    // refused when read as 16. An unknown kind reports a header size of 0.
    QVERIFY(!gige::parseImageHeader(packet.data(), packet.size(), 16, h));
    QCOMPARE(gige::headerSizeOfKind(2), std::size_t(0));
}

void TstGigePacket::textFieldCapacity()
{
    // kind, key (capacity 8, length 5), three empty texts, MAC.
    Bytes head{1, 8, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    // A text is a capacity byte, a length byte and then as many bytes as the capacity says. The
    // head therefore takes 1 + (2 + 8) + 3 * 2 + 6 = 23 bytes, which is what parseHead returns.
    gige::GigeCameraInfo info;
    QCOMPARE(info.parseHead(head.data(), head.size()), 23);
    QCOMPARE(info.key, std::string("abcde"));
    QCOMPARE(info.mac[5], std::uint8_t(6));

    head[2] = 9; // length above capacity
    QCOMPARE(gige::GigeCameraInfo().parseHead(head.data(), head.size()), -1);
    head[2] = 5;
    QCOMPARE(gige::GigeCameraInfo().parseHead(head.data(), head.size() - 1), -1); // MAC short

    simgige::SimDescription d;
    // Slack widens the stored field beyond its text: five characters plus 3 give the capacity of 8
    // expected at byte 1.
    d.textSlack = 3;
    d.key = "abcde";
    const Bytes full = d.encode();
    QCOMPARE(full[1], std::uint8_t(8));
    QVERIFY(info.parse(full.data(), full.size(), AF_INET) > 0);
    QCOMPARE(info.key, std::string("abcde"));
    QCOMPARE(info.model, d.model);
}

void TstGigePacket::listCountBeyondBytes()
{
    simgige::SimDescription d;
    d.flashRegions = {0x11223344u, 0x55667788u};
    d.flashBlockSize = 0x0BADF00Du;
    Bytes bytes = d.encode();
    // The needle is the list's start: a 16-bit byte length of 8, the item count 2, and the first
    // region in little endian order.
    const long at = find(bytes, Bytes{8, 0, 2, 0x44, 0x33, 0x22, 0x11});
    QVERIFY(at > 0);
    bytes[std::size_t(at) + 2] = 5; // five items asked for, eight bytes given
    gige::GigeCameraInfo info;
    // The byte length wins over the count: 8 / 4 = 2 items are kept although 5 are claimed, and
    // parsing goes on after 8 bytes, not after 20.
    QVERIFY(info.parse(bytes.data(), bytes.size(), AF_INET) > 0);
    QCOMPARE(info.flashRegions, (std::vector<std::uint32_t>{0x11223344u, 0x55667788u}));
    QCOMPARE(info.flashBlockSize, 0x0BADF00Du);

    bytes[std::size_t(at)] = 200; // byte length beyond the datagram
    QCOMPARE(gige::GigeCameraInfo().parse(bytes.data(), bytes.size(), AF_INET), -1);
}

void TstGigePacket::descriptionRoundTrip()
{
    simgige::SimDescription d;
    d.commandPort = 59020;
    d.streamPort = 59021;
    d.key = "cam-1";
    d.name = "Bench";
    d.mask = {255, 255, 255, 0};
    d.gateway = {192, 0, 2, 254};
    d.ispOffsets = {4, 6};
    d.trailerFields = {{1, 8}, {2, -4}};
    d.resolutions[1].speedFactors = {7, 9, 11};
    d.parameters.push_back({54, 1, 25500, 100});
    const Bytes bytes = d.encode();
    // Three bytes beyond the description must be ignored: parse returns the length it used, not
    // the length it was given.
    Bytes withTail = bytes;
    withTail.insert(withTail.end(), {1, 2, 3});

    gige::GigeCameraInfo info;
    QCOMPARE(info.parse(withTail.data(), withTail.size(), AF_INET), int(bytes.size()));
    QCOMPARE(info.kind, std::uint8_t(1));
    QCOMPARE(info.name, std::string("Bench"));
    QCOMPARE(info.productionDate, std::string("20230702"));
    QCOMPARE(info.maskText, std::string("255.255.255.0"));
    QCOMPARE(info.gatewayText, std::string("192.0.2.254"));
    QCOMPARE(info.flags, d.flags);
    QCOMPARE(info.pixelWidth, 2.4f);
    QCOMPARE(info.wbGain[2], std::uint16_t(420));
    QCOMPARE(info.colorMatrix[8], 1.6);
    QCOMPARE(info.commandPort, std::uint16_t(59020));
    QCOMPARE(info.streamPort, std::uint16_t(59021));
    QCOMPARE(info.flashRegions.size(), std::size_t(3));
    QCOMPARE(info.eepromSize, 2048u);
    QCOMPARE(info.firmwareVersion, std::string("1.2.3"));
    QCOMPARE(info.roiMinimum[1], std::uint16_t(16));
    QCOMPARE(info.ispOffsets, (std::vector<std::uint16_t>{4, 6}));
    QCOMPARE(info.trailerLength, 32u);
    QCOMPARE(info.tickFrequency, 1e6);
    QCOMPARE(info.trailerFields.size(), std::size_t(2));
    // The offset is a signed 16-bit value, so -4 has to survive the trip.
    QCOMPARE(info.trailerFields[1].offset, std::int16_t(-4));
    QCOMPARE(info.resolutions.size(), std::size_t(2));
    QCOMPARE(info.resolutions[1].ratioNumerator, 2u);
    QCOMPARE(info.resolutions[1].speedFactors, (std::vector<std::uint32_t>{7, 9, 11}));
    QCOMPARE(info.parameters.size(), std::size_t(3));
    QCOMPARE(info.parameter(54)->maximum, 25500);
    QCOMPARE(info.magic[0], std::uint8_t(0x58));
}

void TstGigePacket::truncatedDescriptionFails()
{
    const Bytes bytes = simgige::SimDescription().encode();
    // Every cut before the magic's last byte fails; none reads past the end.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Each cut gets its own buffer of just that many bytes, so an overrun would leave the
        // allocation instead of landing in the rest of the description. A cut of 0 covers empty
        // input.
        Bytes part(bytes.begin(), bytes.begin() + long(cut));
        gige::GigeCameraInfo info;
        QVERIFY2(info.parse(part.data(), part.size(), AF_INET) == -1, qPrintable(QString::number(cut)));
    }
}

// At most 16 resolutions are stored, but the item count still reports what the description holds.
// The two patched rows break a length inside the last item and must fail the whole parse.
void TstGigePacket::resolutionItemsBounded_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("patch"); // 0 none, 1 M beyond the list, 2 factor count beyond M
    QTest::addColumn<int>("kept");  // -1: parse fails

    QTest::newRow("16 items") << 16 << 0 << 16;
    QTest::newRow("17 items: 16 kept, 17 counted") << 17 << 0 << 16;
    QTest::newRow("M beyond its list") << 2 << 1 << -1;
    QTest::newRow("factors beyond M") << 2 << 2 << -1;
}

void TstGigePacket::resolutionItemsBounded()
{
    QFETCH(int, items);
    QFETCH(int, patch);
    QFETCH(int, kept);

    simgige::SimDescription d;
    d.resolutions.clear();
    // The first field of item i is stored as the bytes i, 0, 0x7A, 0x7A, which lets find locate
    // the last item by its index. This works while the index fits in one byte.
    for (int i = 0; i < items; ++i)
        d.resolutions.push_back({0x7A7A0000u + std::uint32_t(i), 100, 30, 1, 1});
    d.resolutions.back().speedFactors = {1, 2};
    Bytes bytes = d.encode();
    const long last = find(bytes, Bytes{std::uint8_t(items - 1), 0, 0x7A, 0x7A});
    QVERIFY(last > 0);
    if (patch == 1)
        bytes[std::size_t(last) + 36] = 200;
    // The last item has two speed factors, so a count of 3 asks for one more than its list holds.
    if (patch == 2)
        bytes[std::size_t(last) + 38] = 3;
    gige::GigeCameraInfo info;
    const int used = info.parse(bytes.data(), bytes.size(), AF_INET);
    if (kept < 0) {
        QCOMPARE(used, -1);
        return;
    }
    // With 17 items the dropped one must still be stepped over: all bytes are used, and the two
    // default parameters still come out.
    QCOMPARE(used, int(bytes.size()));
    QCOMPARE(int(info.resolutions.size()), kept);
    QCOMPARE(int(info.resolutionItems), items);
    QCOMPARE(info.parameters.size(), std::size_t(2));
}

// This main creates no application object, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TstGigePacket)
#include "tst_gige_packet.moc"
