/*
 * Checks how gige::assembleFrame joins a frame's packets into a front buffer and reads the trailer
 * behind the image. Each data row becomes a Packets table, goes through one assembly call and is
 * judged by the buffer's bytes and info. The first test varies the packet lengths around the
 * smallest and largest totals accepted; the second keeps one packet of exactly the expected size
 * and varies the trailer layout and tick frequency.
 */
#include "testkit.h"

#include "gige_frame.h"
#include "gige_packet.h"
#include "gigelogcapture.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

using Fields = std::vector<std::pair<int, int>>; // {id, offset}

// Packet buffers as the engine lays them out, each holding one payload.
struct Packets {
    explicit Packets(const std::vector<std::size_t> &lengths)
    {
        for (std::size_t n : lengths) {
            // 64-bit words keep the block aligned for the GPkt built at its start. Each block has
            // 48 bytes beyond the payload, rounded up: a payload of 143 takes 191 / 8 + 1 = 24
            // words, 192 bytes.
            storage.emplace_back(new std::uint64_t[(48 + n) / 8 + 1]);
            auto *p = new (storage.back().get()) gige::GPkt;
            p->payload = p->datagram();
            p->length = std::uint32_t(n);
            // The pattern counts on across packets, modulo 256, so in a correctly joined frame
            // byte i equals the low byte of i however the payload was split.
            for (std::size_t i = 0; i < n; ++i)
                p->datagram()[i] = std::uint8_t(total + i);
            total += n;
            table.push_back(p);
        }
    }
    std::vector<std::unique_ptr<std::uint64_t[]>> storage;
    // Points into storage, so the table is usable only while this object lives.
    std::vector<const gige::GPkt *> table;
    std::size_t total = 0;
};

} // namespace

// QTest carries its column values in QVariant, which needs these types declared, at global scope.
Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(std::vector<std::size_t>)

class TstGigeFrame : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data();
    void bounds();
    void trailerFields_data();
    void trailerFields();
};

void TstGigeFrame::bounds_data()
{
    // 64 x 8 image, 32-byte trailer: 544 bytes expected; the buffer holds image + one row + 512.
    QTest::addColumn<std::vector<std::size_t>>("lengths");
    QTest::addColumn<bool>("ok");
    QTest::newRow("exact") << std::vector<std::size_t>{200, 200, 144} << true;
    QTest::newRow("one byte short") << std::vector<std::size_t>{200, 200, 143} << false;
    QTest::newRow("extra within the buffer") << std::vector<std::size_t>{200, 200, 200, 200, 200} << true;
    // 512 + 576 = 1088 bytes, the whole capacity of 512 + 64 + 512; the row after it has 1089.
    QTest::newRow("exactly the buffer") << std::vector<std::size_t>{512, 576} << true;
    QTest::newRow("one byte past the buffer") << std::vector<std::size_t>{512, 577} << false;
    QTest::newRow("far past the buffer") << std::vector<std::size_t>(35, 1408) << false;
}

void TstGigeFrame::bounds()
{
    QFETCH(std::vector<std::size_t>, lengths);
    QFETCH(bool, ok);
    GigeLogCapture log;
    gige::GigeCameraInfo info;
    info.trailerLength = 32;
    const std::size_t capacity = 64 * 8 + 64 + 512;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[capacity]);
    std::memset(block.get(), 0xEE, capacity);
    orvikcam::FrontBuffer buffer;
    buffer.data = block.get();
    buffer.capacity = capacity;
    Packets packets(lengths);
    QCOMPARE(gige::assembleFrame(packets.table.data(), packets.table.size(), buffer, info, 64, 8), ok);
    if (ok) {
        // Bytes past the 544 expected are compared too: an accepted surplus is copied, not cut
        // off.
        for (std::size_t i = 0; i < packets.total; ++i)
            QCOMPARE(block[i], std::uint8_t(i));
        QCOMPARE(buffer.trailerLength, 32u);
    } else {
        QVERIFY(log.contains("onframe: bad length"));
        for (std::size_t i = 0; i < capacity; ++i)
            QCOMPARE(block[i], std::uint8_t(0xEE)); // nothing copied
    }
}

void TstGigeFrame::trailerFields_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<double>("tick");
    QTest::addColumn<uint>("flags");
    // Id n raises flag bit n, so ids 0 and 1 give 0x03 and ids 2 to 5 give 0x3C. Offsets count
    // back from the frame's end: 32 is byte 512 of 544.
    QTest::newRow("sequence and time stamp") << Fields{{0, 32}, {1, 8}} << 1000.0 << 0x03u;
    // An unusable field only leaves its flag clear; the frame must still assemble.
    QTest::newRow("offset 2 of a 4-byte field") << Fields{{0, 2}} << 1000.0 << 0u;
    QTest::newRow("offset past the data") << Fields{{2, 5000}} << 1000.0 << 0u;
    QTest::newRow("no tick frequency") << Fields{{1, 8}} << 0.0 << 0u;
    QTest::newRow("tick not finite") << Fields{{1, 8}} << qInf() << 0u;
    QTest::newRow("values 2 to 5, unknown id") << Fields{{2, 32}, {3, 28}, {4, 26}, {5, 24}, {9, 16}} << 1.0 << 0x3Cu;
}

void TstGigeFrame::trailerFields()
{
    QFETCH(Fields, fields);
    QFETCH(double, tick);
    QFETCH(uint, flags);
    gige::GigeCameraInfo info;
    info.trailerLength = 32;
    info.tickFrequency = tick;
    for (const auto &f : fields)
        info.trailerFields.push_back({std::uint16_t(f.first), std::int16_t(f.second)});
    Packets packets({512 + 32});
    // The trailer: sequence 77 at 32 before the end, time stamp 5000000 at 8.
    auto *data = const_cast<gige::GPkt *>(packets.table[0])->datagram();
    gige::writeU32(data + 512, 77);
    const std::uint64_t raw = 5000000;
    std::memcpy(data + 512 + 24, &raw, 8);
    std::vector<std::uint8_t> block(64 * 8 + 64 + 512);
    orvikcam::FrontBuffer buffer;
    buffer.data = block.data();
    buffer.capacity = block.size();
    QVERIFY(gige::assembleFrame(packets.table.data(), 1, buffer, info, 64, 8));
    QCOMPARE(buffer.info.flags, flags);
    if (flags & 0x01)
        QCOMPARE(buffer.info.sequence, 77u);
    // 5000000 ticks / 1000.0 = 5000.
    if (flags & 0x02)
        QCOMPARE(buffer.info.timestamp, std::uint64_t(5000));
    // Id 2 at offset 32 reads the same four bytes as the sequence does, hence 77 again.
    if (flags & 0x04)
        QCOMPARE(buffer.info.exposureTime, 77u);
}

QTEST_GUILESS_MAIN(TstGigeFrame)
#include "tst_gige_frame.moc"
