/*
 * Tests the camera model registry: lookup by product id, the content of the built-in rows,
 * completion of a new record, and appending while other threads read. The registry is shared by
 * the whole process and nothing here removes a record, so the order of the test functions matters.
 * Qt Test runs them as declared: append expects the first free slot right after the built-in rows,
 * the concurrent test adds more, and the last test uses up what remains.
 */
#include "modelregistry.h"

#include "testkit.h"

#include <QTest>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace orvikcam;

namespace {

// Number of built-in rows, and so the slot that the first appended record must get.
constexpr int kRows = 60;

std::u16string name(const ModelRecord *r)
{
    return r && r->displayName ? std::u16string(r->displayName) : std::u16string();
}

int popcount(std::uint64_t v)
{
    return __builtin_popcountll(v);
}

// The second entry is the one later tests look at: its width of 320 shows that the table was
// copied into a record's sizes.
constexpr ResolutionEntry kTestTable[] = {{640, 480, 30, 1, 1}, {320, 240, 60, 2, 1}};

// Starts from a zeroed record, so fields not set here are 0 or null. The count of 2 must match the
// rows of kTestTable, because FinishModelRecord reads that many entries from the table it is
// given.
ModelRecord testRecord(const char16_t *displayName, std::uint64_t flags, std::uint16_t productId)
{
    ModelRecord r {};
    r.displayName = displayName;
    r.flags = flags;
    r.videoResCount = 2;
    r.productIds[0] = productId;
    return r;
}

} // namespace

class TestModelRegistry : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("slot");
        // Slots are fixed positions in the built-in list, so a row inserted there shifts the
        // expected numbers below it. Ids 0x1088 and 0x2106 both lead to slot 27, which shows that
        // the search goes beyond a row's first id.
        QTest::newRow("first row") << 0x3723 << 0;
        QTest::newRow("usb2 twin") << 0x4723 << 1;
        QTest::newRow("second id of a row") << 0x1088 << 27;
        QTest::newRow("first id of the same row") << 0x2106 << 27;
        QTest::newRow("second id of a twin") << 0x4B14 << 34;
        QTest::newRow("second id, single row") << 0x6512 << 37;
        QTest::newRow("last row") << 0x1494 << 59;
        // 0 marks an unused id in a record, so a search for it must not hit a row that has a free
        // id field.
        QTest::newRow("zero") << 0 << -1;
        QTest::newRow("unknown") << 0xFFFF << -1;
    }

    void lookup()
    {
        QFETCH(int, productId);
        QFETCH(int, slot);
        const ModelRecord *r = FindModelByProductId(std::uint16_t(productId));
        // For an unknown id this also checks that SlotOf turns the failed lookup into -1.
        QCOMPARE(SlotOf(r), slot);
        if (slot >= 0)
            QCOMPARE(r, ModelAt(slot));
    }

    void knownRecords()
    {
        const ModelRecord *twin = ModelAt(1);
        QVERIFY(twin->flags & MF_USB2_LINK);
        QVERIFY(!(twin->flags & MF_SUPERSPEED));

        const ModelRecord *mono = ModelAt(14);
        // Some of these bits lie above bit 31, so this value also shows that the record keeps
        // 64-bit flags; its compact copy holds just the low half, 0x80000012.
        QCOMPARE(mono->flags, std::uint64_t(0x1080000012));
        QCOMPARE(int(mono->bitDepth), 8);
        QCOMPARE(int(mono->hasCurve), 0);
        for (double c : mono->colorMatrix)
            QCOMPARE(c, 0.0);
        for (std::uint32_t g : mono->wbGain)
            QCOMPARE(g, 0u);

        const ModelRecord *ddr = ModelAt(46);
        QCOMPARE(ddr->flags, std::uint64_t(0x83041049));
        QCOMPARE(int(ddr->bitDepth), 10);

        const ModelRecord *cooled = ModelAt(19);
        QCOMPARE(cooled->fanSpeedMax, 4u);
        QCOMPARE(cooled->ioLineCount, 4u);
        QCOMPARE(int(cooled->bitDepth), 14);
        QCOMPARE(int(cooled->defaultTec), 1);
        QCOMPARE(int(cooled->preferHighDepth), 1);

        // The compact record repeats values of the full one in an older layout, so it is checked
        // separately.
        const ModelRecordV1 &compact = ModelAt(0)->compact;
        QCOMPARE(compact.displayName, ModelAt(0)->displayName);
        QCOMPARE(compact.speedMax, 2u);
        QCOMPARE(compact.videoResCount, 2u);
        QCOMPARE(compact.stillResCount, 2u);
        QCOMPARE(compact.sizes[0].width, 1920u);
        QCOMPARE(compact.sizes[0].height, 1200u);
        QCOMPARE(compact.sizes[1].width, 960u);
        QCOMPARE(compact.sizes[1].height, 600u);
        for (int i = 2; i < kMaxResolutions; ++i)
            QVERIFY(compact.sizes[i].width == 0 && compact.sizes[i].height == 0);

        // Pixel size at a reduced resolution: pixel width x ratio.
        const ModelRecord *eigg = FindModelByProductId(0x3010);
        // The ratio in entry 2 works out to 4, so pixels 1.67 wide count as 6.68 at that
        // resolution.
        QCOMPARE(eigg->pixelWidthUm * eigg->resTable[2].ratioNumerator / eigg->resTable[2].ratioDenominator,
                 1.67f * 4);
    }

    // What holds for every registered row, whatever its values.
    void rowInvariants()
    {
        QCOMPARE(RegisteredModelCount(), kRows);
        const ModelRecord *const *list = ModelList();
        std::set<std::uint16_t> ids;
        std::set<std::string> classes;
        std::set<std::u16string> names;
        for (int i = 0; i < kRows; ++i) {
            const ModelRecord *r = list[i];
            QVERIFY2(r == ModelAt(i), qPrintable(QString::number(i)));
            // Exactly one of the three bits must be set; a row with none or two fails.
            QCOMPARE(popcount(r->flags & (MF_CMOS | MF_CCD1 | MF_CCD2)), 1);
            QVERIFY(r->flags & MF_RAW8);
            QVERIFY(!(r->flags & (MF_ST4 | MF_NETWORK)));
            // At most one link bit: a row may have neither, but not both.
            QCOMPARE(popcount(r->flags & (MF_SUPERSPEED | MF_USB2_LINK)) <= 1, true);
            if (r->flags & (MF_CCD1 | MF_CCD2))
                QVERIFY(r->flags & MF_BIT36);
            // Unused ids are 0 and skipped. insert().second is false for an id already seen, in
            // this row or an earlier one, which would make the lookup ambiguous.
            for (std::uint16_t id : r->productIds)
                if (id)
                    QVERIFY2(ids.insert(id).second, "product ids are distinct");
            classes.insert(r->classCode);
            QVERIFY(names.insert(name(r)).second);

            QVERIFY(r->videoResCount >= 1 && r->videoResCount <= 16);
            QVERIFY(r->stillResCount <= r->videoResCount);
            QCOMPARE(r->sensorWidth, r->resTable[0].width);
            QCOMPARE(r->sensorHeight, r->resTable[0].height);
            QCOMPARE(r->resTable[0].ratioNumerator, 1u);
            QVERIFY(r->finalResTable == nullptr);
            // Goes through the full capacity of 16 so that entries past videoResCount are shown to
            // be zero and not leftovers. With a count of 2, entries 0 and 1 must equal the table
            // and 2 to 15 must be 0.
            for (std::uint32_t k = 0; k < 16; ++k) {
                const bool used = k < r->videoResCount;
                QCOMPARE(r->sizes[k].width, used ? r->resTable[k].width : 0u);
                QCOMPARE(r->sizes[k].height, used ? r->resTable[k].height : 0u);
            }
            QCOMPARE(std::memcmp(r->compact.sizes, r->sizes, sizeof r->sizes), 0);
            QCOMPARE(r->compact.flags, std::uint32_t(r->flags));
            QCOMPARE(r->compact.displayName, r->displayName);

            // A mono row must have no curve, a zero colour matrix and zero white balance gains;
            // other rows must have them. Checking both directions catches a colour row that was
            // left unfilled.
            const bool mono = r->flags & MF_MONO;
            QCOMPARE(r->hasCurve, std::uint8_t(mono ? 0 : 1));
            QCOMPARE(r->colorMatrix[0] == 0.0, mono);
            QCOMPARE(r->wbGain[1] == 0, mono);
            QCOMPARE(r->aePeriod, 3u);
            QCOMPARE(r->defaultHdrK, std::uint16_t(1));
            QVERIFY(r->defaultSpeed <= r->speedMax);
            QVERIFY(r->defaultFanSpeed <= r->fanSpeedMax);
            QVERIFY(r->defaultResolution < r->videoResCount);
            QCOMPARE(r->pixelWidthUm, r->pixelHeightUm);
            QVERIFY(r->gainMin <= r->gainDefault && r->gainDefault <= r->gainMax);
            QVERIFY(FactoryOf(r) == nullptr);

            // A twin follows its first row and differs only in name, ids and the link bit.
            if (name(r).size() > 8 && name(r).compare(name(r).size() - 8, 8, u"(USB2.0)") == 0) {
                const ModelRecord *first = list[i - 1];
                QCOMPARE(name(r), name(first) + u"(USB2.0)");
                QVERIFY(first->flags & MF_SUPERSPEED);
                QCOMPARE(r->flags, (first->flags & ~MF_SUPERSPEED) | MF_USB2_LINK);
                QCOMPARE(r->resTable, first->resTable);
                ModelRecord a = *first, b = *r;
                // Clears in both copies what twins may differ in, including the repeats inside
                // compact, so that memcmp can cover the rest of the record. A further field that
                // is allowed to differ would have to be cleared here as well.
                for (ModelRecord *x : {&a, &b}) {
                    x->displayName = nullptr;
                    x->compact.displayName = nullptr;
                    x->flags = x->compact.flags = 0;
                    std::memset(x->productIds, 0, sizeof x->productIds);
                }
                QCOMPARE(std::memcmp(&a, &b, sizeof a), 0);
            }
        }
        // 65 distinct ids on 60 rows means that some rows carry more than one. The 40 class codes
        // are fewer than the rows, so rows may share a code, unlike names and ids.
        QCOMPARE(int(ids.size()), 65);
        QCOMPARE(int(classes.size()), 40);
        for (int i = kRows; i < kModelSlotCount; ++i)
            QVERIFY(list[i] == nullptr);
    }

    void finish_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<int>("depth");
        QTest::addColumn<quint64>("completed");
        // Depth falls back to 8 when no deeper raw bit is set, and the lower depth wins when two
        // are: RAW12 with RAW14 gives 12. The last column is the input plus the bits that
        // completion must add.
        QTest::newRow("8-bit only") << quint64(MF_RAW8) << 8 << quint64(MF_RAW8);
        QTest::newRow("10 wins over 16") << quint64(MF_RAW10 | MF_RAW16) << 10 << quint64(MF_RAW10 | MF_RAW16);
        QTest::newRow("12 wins over 14") << quint64(MF_RAW12 | MF_RAW14) << 12 << quint64(MF_RAW12 | MF_RAW14);
        QTest::newRow("complementary 12") << quint64(MF_COMPLEMENTARY12) << 12 << quint64(MF_COMPLEMENTARY12);
        QTest::newRow("14") << quint64(MF_RAW14) << 14 << quint64(MF_RAW14);
        QTest::newRow("16") << quint64(MF_RAW16) << 16 << quint64(MF_RAW16);
        QTest::newRow("ddr gives buffer") << quint64(MF_DDR) << 8 << quint64(MF_DDR | MF_BUFFER);
        QTest::newRow("cg hdr gives cg") << quint64(MF_CG_HDR) << 8 << quint64(MF_CG_HDR | MF_CG);
        QTest::newRow("ccd gives bit 36") << quint64(MF_CCD1) << 8 << quint64(MF_CCD1 | MF_BIT36);
        QTest::newRow("second ccd") << quint64(MF_CCD2) << 8 << quint64(MF_CCD2 | MF_BIT36);
        // A bit far above 31 must survive in the full flags, while the compact copy, checked in
        // finish, is cut to 32 bits.
        QTest::newRow("network field kept")
            << quint64(0x200000000000ull | MF_CMOS) << 8 << quint64(0x200000000000ull | MF_CMOS);
    }

    void finish()
    {
        QFETCH(quint64, flags);
        QFETCH(int, depth);
        QFETCH(quint64, completed);
        ModelRecord r = testRecord(u"x", flags, 1);
        FinishModelRecord(r, kTestTable);
        QCOMPARE(int(r.bitDepth), depth);
        QCOMPARE(quint64(r.flags), completed);
        QCOMPARE(r.compact.flags, std::uint32_t(completed));
        QCOMPARE(r.resTable, kTestTable);
        QCOMPARE(r.sizes[1].width, 320u);
        // The record claims two resolutions, so entry 2 must stay zero.
        QCOMPARE(r.sizes[2].width, 0u);
    }

    // A record built from outside data may claim more entries than sizes holds.
    void finishClampsResolutionCount()
    {
        ResolutionEntry table[20];
        for (int i = 0; i < 20; ++i)
            table[i] = {std::uint32_t(100 + i), std::uint32_t(i), 0, 1, 1};
        // The guard directly follows the record, whose last member is compact, which itself ends
        // with its 16 sizes. A copy that ran on to entry 16 would therefore write into the guard
        // and change its 0xA5 bytes.
        struct {
            ModelRecord r;
            unsigned char guard[64];
        } s {};
        std::memset(s.guard, 0xA5, sizeof s.guard);
        s.r = testRecord(u"x", MF_CMOS, 1);
        s.r.videoResCount = 20;
        FinishModelRecord(s.r, table);
        // Entry i has width 100 + i, so the last one that fits, 15, must read 115 although the
        // record claims 20 entries.
        QCOMPARE(s.r.sizes[15].width, 115u);
        QCOMPARE(s.r.compact.sizes[15].width, 115u);
        for (unsigned char g : s.guard)
            QCOMPARE(int(g), 0xA5);

        // Without a table the sizes already in the record are kept, and they must still be
        // mirrored into compact.
        ModelRecord keep = testRecord(u"x", MF_CMOS, 1);
        keep.sizes[0] = {7, 8};
        FinishModelRecord(keep, nullptr);
        QVERIFY(keep.resTable == nullptr);
        QCOMPARE(keep.compact.sizes[0].width, 7u);
    }

    void append()
    {
        // A byte copy of the built-in slots, compared at the end to show that appending leaves
        // them unchanged.
        const std::vector<unsigned char> before(reinterpret_cast<const unsigned char *>(ModelRegistry()),
                                                reinterpret_cast<const unsigned char *>(ModelRegistry() + kRows));
        const int a = AppendModelRecord(testRecord(u"appended", MF_CMOS | MF_RAW12, 0x7A01), kTestTable);
        const int b = AppendModelRecord(testRecord(u"appended 2", MF_CCD1, 0x7A02), kTestTable);
        QCOMPARE(a, kRows);
        QCOMPARE(b, kRows + 1);
        QCOMPARE(SlotOf(FindModelByProductId(0x7A01)), a);
        QCOMPARE(int(ModelAt(a)->bitDepth), 12);
        // Only MF_CCD1 was passed in; the extra bit shows that an append also completes the
        // record.
        QCOMPARE(ModelAt(b)->flags, MF_CCD1 | MF_BIT36);
        QCOMPARE(ModelAt(b)->compact.displayName, ModelAt(b)->displayName);
        QVERIFY(FactoryOf(ModelAt(a)) == nullptr);
        // A record without a factory cannot create an object, and a null record is refused in the
        // same way.
        QVERIFY(CreateModelObject(ModelAt(a), u"0-7a01", nullptr) == nullptr);
        QVERIFY(CreateModelObject(nullptr, u"x", nullptr) == nullptr);
        // Appended records are reached through ModelAt and the product id lookup; the public list
        // and the registered count keep covering the built-in rows alone.
        QVERIFY(ModelList()[kRows] == nullptr);
        QCOMPARE(RegisteredModelCount(), kRows);

        // A record without a name is refused and must not use up a slot, hence the check that the
        // slot after the two appended ones is still empty.
        QCOMPARE(AppendModelRecord(testRecord(nullptr, MF_CMOS, 0x7A03), kTestTable), -1);
        QVERIFY(ModelAt(kRows + 2) == nullptr);
        QVERIFY(ModelAt(-1) == nullptr && ModelAt(kModelSlotCount) == nullptr);
        QCOMPARE(std::memcmp(before.data(), ModelRegistry(), before.size()), 0);
    }

    // Readers scanning without a lock never see an appended record before all
    // of it is written.
    void appendsUnderConcurrentReaders()
    {
        // 4 x 60 makes 240 appends, with ids 0x7000 to 0x70EF. The writers' ranges do not overlap,
        // as each starts at w * kPerWriter.
        constexpr int kWriters = 4;
        constexpr int kPerWriter = 60;
        constexpr std::uint64_t kMark = 0xABC000000000ull;
        std::atomic<int> writing {kWriters};
        std::atomic<long> seen {0};
        std::atomic<bool> torn {false};
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                for (int k = 0; k < kPerWriter; ++k) {
                    const std::uint16_t id = std::uint16_t(0x7000 + w * kPerWriter + k);
                    // Stores the id a second time in bits 16 to 31 of the flags, so a reader can
                    // compare two separate fields of one record. The return value is not looked at
                    // here; the lookups after the join show whether each append succeeded.
                    AppendModelRecord(testRecord(u"stress", kMark | MF_CMOS | std::uint64_t(id) << 16, id), kTestTable);
                }
                --writing;
            });
        for (int rd = 0; rd < 3; ++rd)
            threads.emplace_back([&] {
                // Readers keep scanning until the last writer has counted itself out, so scans
                // overlap with the appends.
                while (writing.load() > 0) {
                    for (int i = 0; i < kModelSlotCount; ++i) {
                        const ModelRecord *r = ModelAt(i);
                        // The mark tells this test's records from the others, which do not follow
                        // the id pattern. An empty slot gives null and is passed over.
                        if (!r || (r->flags & kMark) != kMark)
                            continue;
                        ++seen;
                        // Compares fields set by the caller with fields filled in on completion. A
                        // record published too early would show a mismatch in one of them, such as
                        // a width still 0 instead of 320.
                        if (r->productIds[0] != std::uint16_t(r->flags >> 16) || r->sizes[1].width != 320
                            || r->compact.flags != std::uint32_t(r->flags) || r->resTable != kTestTable)
                            torn = true;
                    }
                }
            });
        // The threads hold references to locals of this function, so they must be joined before it
        // goes on to the checks or returns.
        for (std::thread &t : threads)
            t.join();
        QVERIFY(!torn);
        for (int id = 0x7000; id < 0x7000 + kWriters * kPerWriter; ++id)
            QVERIFY(FindModelByProductId(std::uint16_t(id)));
    }

    void deviceEntry()
    {
        DeviceEntry e;
        // Starts from non-zero bytes, so zeros found afterwards must have been written by
        // FillDeviceEntry.
        std::memset(&e, 0x5A, sizeof e);
        const std::u16string longName(100, u'n');
        FillDeviceEntry(e, longName.c_str(), nullptr, ModelAt(0));
        // A name of 100 characters is cut to 63, which leaves room for the terminator. Building
        // the string relies on that terminator being there.
        QCOMPARE(std::u16string(e.displayName), longName.substr(0, 63));
        // A null id must give an empty string, and the zero at index 63 shows that more than the
        // first character is cleared.
        QCOMPARE(int(e.id[0]), 0);
        QCOMPARE(int(e.id[63]), 0);
        QCOMPARE(e.model, static_cast<const OrvikcamModel *>(ModelAt(0)));
    }

    // Last: fills every slot.
    void fullRegistryRefusesAppends()
    {
        // Filler records use product id 0, which no lookup matches, so their number does not
        // disturb searches by id. The loop ends when an append returns a negative slot.
        int appended = 0;
        while (AppendModelRecord(testRecord(u"filler", MF_CMOS, 0), kTestTable) >= 0)
            ++appended;
        QVERIFY(appended > 0);
        QVERIFY(ModelAt(kModelSlotCount - 1) != nullptr);
        // The refused record must not be findable afterwards, and the built-in rows must still be
        // found in a full registry.
        QCOMPARE(AppendModelRecord(testRecord(u"one more", MF_CMOS, 0x7FFF), kTestTable), -1);
        QVERIFY(FindModelByProductId(0x7FFF) == nullptr);
        QCOMPARE(SlotOf(FindModelByProductId(0x3723)), 0);
    }
};

TV_TEST_MAIN(TestModelRegistry)
#include "tst_modelregistry.moc"
