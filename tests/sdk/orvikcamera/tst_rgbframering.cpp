/*
 * Checks how a ring of equal buffers cut from one block is handed out, and how it and the device's
 * whole buffer set behave when memory is short. Shortage is produced by an allocation hook that
 * can cap the size of a request or refuse a chosen one. The hook is global state, so each use is
 * tied to a scope and removed at its end.
 */
#include "devicebuffers.h"
#include "allocationhook.h"
#include "testkit.h"

using Orvikcamera::DeviceBuffers;
using Orvikcamera::RgbFrameRing;

namespace {

// The destructor clears the hook even when a failed QVERIFY returns early, so later tests are not
// affected. Declare it before the buffers, so that it outlives them.
struct Hook
{
    Hook(size_t cap, int refuse) { TestAlloc::install(cap, refuse); }
    ~Hook() { Win::setAllocationHook(nullptr); }
};

} // namespace

class TestRgbFrameRing : public QObject
{
    Q_OBJECT

private slots:
    // The first buffer handed out is number 1; the ring wraps after count.
    void handsOutInTurn()
    {
        RgbFrameRing ring;
        QVERIFY(ring.init(3, 100));
        uint8_t *one = ring.next();
        uint8_t *two = ring.next();
        uint8_t *zero = ring.next();
        // The order is 1, 2, 0: the third buffer handed out is the start of the block, 100 bytes
        // below number 1.
        QCOMPARE(two - one, 100);
        QCOMPARE(one - zero, 100);
        QCOMPARE(ring.next(), one);
        QVERIFY(ring.init(2, 50)); // a new block starts at number 1 again
        uint8_t *a = ring.next();
        // With two buffers, number 1 at offset 50 comes first and number 0 at offset 0 follows.
        QCOMPARE(ring.next() + 50, a);
    }

    void emptyRingGivesNull_data()
    {
        QTest::addColumn<uint32_t>("count");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<bool>("freed");
        QTest::newRow("count 0") << 0u << quint64(100) << false;
        QTest::newRow("size 0") << 3u << quint64(0) << false;
        // The product exceeds SIZE_MAX, so it must be caught before a wrapped, smaller size is
        // requested.
        QTest::newRow("count x size overflows") << 3u << quint64(SIZE_MAX / 2) << false;
        QTest::newRow("freed") << 3u << quint64(100) << true;
    }
    void emptyRingGivesNull()
    {
        QFETCH(uint32_t, count);
        QFETCH(quint64, size);
        QFETCH(bool, freed);
        RgbFrameRing ring;
        const bool ok = ring.init(count, size_t(size));
        // Only the freed row makes a valid request, so this column also tells whether init should
        // succeed.
        QCOMPARE(ok, freed);
        if (freed)
            ring.free();
        QCOMPARE(ring.next(), static_cast<uint8_t *>(nullptr));
        QCOMPARE(ring.count(), 0u);
    }

    // A zero request leaves an allocated ring as it was.
    void zeroInitKeepsBlock()
    {
        RgbFrameRing ring;
        QVERIFY(ring.init(3, 64));
        // The request has to be rejected before the old block is released.
        QVERIFY(!ring.init(0, 64));
        QCOMPARE(ring.count(), 3u);
        QVERIFY(ring.next());
    }

    // Shrunk buffers keep the size they got, split evenly; refused ones none.
    void hookShrinksAndRefuses()
    {
        {
            Hook hook(3000, 0);
            RgbFrameRing ring;
            QVERIFY(ring.init(3, DeviceBuffers::kRgbBytes));
            // The block is cut to 3000 bytes, so each of the three buffers gets 3000 / 3 = 1000.
            QCOMPARE(ring.bufferSize(), size_t(1000));
            uint8_t *one = ring.next();
            QCOMPARE(ring.next() - one, 1000);
        }
        {
            Hook hook(2, 0); // less than one byte per buffer
            RgbFrameRing ring;
            QVERIFY(!ring.init(3, 100));
            QCOMPARE(ring.next(), static_cast<uint8_t *>(nullptr));
        }
        {
            Hook hook(0, 1);
            RgbFrameRing ring;
            QVERIFY(!ring.init(3, 100));
            QCOMPARE(ring.next(), static_cast<uint8_t *>(nullptr));
        }
    }

    // One refused buffer leaves the device with none.
    void deviceBuffersAllOrNone_data()
    {
        QTest::addColumn<int>("refuse");
        // One row for each of the five buffers checked below, so every request is refused once.
        for (int i = 1; i <= 5; ++i)
            QTest::addRow("request %d", i) << i;
    }
    void deviceBuffersAllOrNone()
    {
        QFETCH(int, refuse);
        Hook hook(4096, refuse);
        DeviceBuffers b;
        QVERIFY(!b.allocate());
        QVERIFY(!b.assembly.data());
        QVERIFY(!b.rgbRing.next());
        QVERIFY(!b.captureRgb.data());
        QVERIFY(!b.captureCopy.data());
        QVERIFY(!b.statsBlock.data());
        // The cap stays installed and only the refusal ends. The same object must be able to
        // allocate after a failed attempt, now with capped sizes.
        TestAlloc::g_refuse = 0;
        QVERIFY(b.allocate());
        QCOMPARE(b.assembly.size(), size_t(4096));
        // The expected size is the smaller of the block's own size and the cap.
        QCOMPARE(b.statsBlock.size(), DeviceBuffers::kStatsBlockBytes > 4096 ? size_t(4096) : DeviceBuffers::kStatsBlockBytes);
        QVERIFY(b.rgbRing.next());
    }
};

TV_TEST_MAIN(TestRgbFrameRing)
#include "tst_rgbframering.moc"
