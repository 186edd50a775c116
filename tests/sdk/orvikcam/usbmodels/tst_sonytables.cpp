// The register tables of the six grabber models: each has its row count,
// its telling rows in place and its pauses exactly where the sensor needs
// them, no more.

#include "colonsaytables.h"
#include "juratables.h"
#include "kerreratables.h"
#include "tireetables.h"
#include "tireev2tables.h"
#include "whimbreltables.h"

#include <QtTest>

#include <utility>
#include <vector>

using namespace orvikcam;

namespace {

// A row the test pins: at index "at" the table must hold this address and value.
struct Row {
    std::uint32_t at;
    std::uint16_t address, value;
};

// What one table must look like. telling is a sample, so rows outside it go unchecked here, while
// pauses is the complete list: an empty one means that the table may hold no pause row.
struct TableCase {
    const char *name;
    RegTable table;
    std::uint32_t rows;
    std::vector<Row> telling;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> pauses; // row, ms
};

std::vector<TableCase> cases()
{
    // Take "colonsay readout start": five rows, 0x3000 written as 0x06 in row 1 and as 0x00 in row
    // 3, a pause of 3 ms in row 2 between them and one of 25 ms in row 4; row 0 is not pinned.
    // Jura's pre table opens with a 30 ms pause and tiree's has none, because there the wait comes
    // before the table.
    return {
        {"jura pre", regTable(jura::kPre), 5, {{1, 0x0289, 0x16}, {4, 0x028C, 0x00}}, {{0, 30}}},
        {"jura init", regTable(jura::kInit), 200,
         {{0, 0x0201, 0xD0}, {1, 0x0202, 0xAA}, {2, 0x0210, 0x28}, {3, 0x0211, 0x06}, {196, 0x1298, 0x7F},
          {197, 0x129A, 0xB3}, {198, 0x129C, 0x29}, {199, 0x129E, 0x64}},
         {}},
        {"jura post", regTable(jura::kPost), 9, {{0, 0x020E, 0x01}, {8, 0x02AF, 0x0E}}, {}},
        {"tiree pre", regTable(tiree::kPre), 4, {{0, 0x0289, 0x16}, {3, 0x028C, 0x00}}, {}},
        {"tiree init", regTable(tiree::kInit), 186,
         {{0, 0x0201, 0xC0}, {1, 0x0F02, 0x6E}, {2, 0x0F04, 0xE3}, {183, 0x0FE6, 0xAE}, {184, 0x0FE7, 0x01},
          {185, 0x03EA, 0x00}},
         {}},
        {"tiree post", regTable(tiree::kPost), 14, {{0, 0x0205, 0x10}, {7, 0x029E, 0x0A}, {13, 0x02AF, 0x0E}}, {}},
        {"tireev2 init", regTable(tireev2::kInit), 198,
         {{0, 0x0201, 0xD0}, {1, 0x0202, 0xAA}, {2, 0x0210, 0x28}, {3, 0x0214, 0xE4}, {194, 0x1298, 0x7F},
          {197, 0x129E, 0x64}},
         {}},
        {"colonsay sensor", regTable(colonsay::kSensor), 88,
         {{0, 0x3011, 0x00}, {1, 0x301B, 0x00}, {2, 0x3037, 0x08}, {5, 0x30AD, 0x49}, {38, 0x33B9, 0x00},
          {82, 0x33D6, 0x10}, {86, 0x33DA, 0x06}},
         {{39, 5}, {87, 5}}},
        {"colonsay post", regTable(colonsay::kPost), 7, {{0, 0x3007, 0x01}, {6, 0x3016, 0x00}}, {}},
        {"colonsay readout start", regTable(colonsay::kReadoutStart), 5, {{1, 0x3000, 0x06}, {3, 0x3000, 0x00}},
         {{2, 3}, {4, 25}}},
        {"colonsay mode 0", regTable(colonsay::kMode0), 6, {{1, 0x300D, 0x02}, {5, 0x300F, 0x01}}, {{0, 10}}},
        {"colonsay mode 1", regTable(colonsay::kMode1), 6, {{1, 0x300D, 0x05}, {2, 0x300E, 0x23}}, {{0, 10}}},
        {"whimbrel mode list 0", regTable(whimbrel::kModeList0), 10, {{1, 0x0003, 0x00}, {4, 0x00B6, 0x47}}, {}},
        {"whimbrel mode list 1", regTable(whimbrel::kModeList1), 10,
         {{1, 0x0003, 0x33}, {2, 0x0004, 0x89}, {3, 0x0005, 0x4D}, {4, 0x00B6, 0x67}, {9, 0x0357, 0x00}},
         {}},
        {"whimbrel table 1", regTable(whimbrel::kTable1), 33, {{0, 0x004D, 0x10}, {31, 0x0701, 0x19}}, {{32, 5}}},
        {"whimbrel table 2", regTable(whimbrel::kTable2), 48,
         {{0, 0x0006, 0x00}, {7, 0x007F, 0x01}, {8, 0x0080, 0x00}, {15, 0x0087, 0x00}, {16, 0x0095, 0x00},
          {24, 0x00B7, 0x00}, {45, 0x00CC, 0x00}, {46, 0x00CE, 0x0E}},
         {{47, 5}}},
        {"whimbrel table 3", regTable(whimbrel::kTable3), 6, {{1, 0x0000, 0x06}, {3, 0x0000, 0x04}, {5, 0x0001, 0x11}},
         {{2, 10}, {4, 30}}},
        {"kerrera init", regTable(kerrera::kInit), 28, {{1, 0x0058, 0x37}, {27, 0x065E, 0x01}}, {{0, 30}}},
        {"kerrera post", regTable(kerrera::kPost), 17, {{0, 0x0008, 0x00}, {12, 0x0000, 0x02}, {16, 0x0001, 0x11}},
         {{13, 10}, {15, 30}}},
        {"kerrera switch tail", regTable(kerrera::kSwitchTail), 5, {{0, 0x0000, 0x02}, {4, 0x0001, 0x11}},
         {{1, 10}, {3, 30}}},
        {"kerrera readout 2", regTable(kerrera::kReadout2), 5, {{0, 0xA200, 456}, {4, 0x2000, 2}}, {}},
    };
}

} // namespace

// Works on the tables alone, with no camera: tables() checks shape and samples, placeholders() the
// long middle of jura's init table, bridgeRows() how a sensor row is packed for the bridge.
class TestSonyTables : public QObject
{
    Q_OBJECT

private slots:
    void tables()
    {
        // The cases run in one test function, so the first failure ends it; the messages carry the
        // case name for that reason.
        for (const TableCase &c : cases()) {
            const RegTable &t = c.table;
            // Entries are single numbers, address and value in turn, so an odd count would leave a
            // row half written.
            QVERIFY2(t.entries % 2 == 0, c.name);
            QVERIFY2(t.rows() == c.rows, qPrintable(QString("%1: %2 rows").arg(c.name).arg(t.rows())));
            for (const Row &r : c.telling) {
                QVERIFY2(t.address(r.at) == r.address && t.value(r.at) == r.value,
                         qPrintable(QString("%1 row %2: 0x%3 = 0x%4").arg(c.name).arg(r.at)
                                        .arg(t.address(r.at), 4, 16, QChar('0')).arg(t.value(r.at), 2, 16)));
            }
            // Gathers each row whose address is kTablePause, in table order, and compares the
            // whole list, so a pause that is missing, added, moved or of another length fails. The
            // lists in cases() must therefore be in ascending row order.
            std::vector<std::pair<std::uint32_t, std::uint16_t>> pauses;
            for (std::uint32_t i = 0; i < t.rows(); ++i)
                if (t.address(i) == kTablePause)
                    pauses.emplace_back(i, t.value(i));
            QVERIFY2(pauses == c.pauses, c.name);
        }
    }

    // Placeholder runs keep to their span and their values are zero.
    void placeholders()
    {
        const RegTable init = regTable(jura::kInit);
        // Rows 4 to 195 are the 192 between the telling rows at both ends of the table; growing or
        // shrinking it means moving these bounds.
        for (std::uint32_t i = 4; i < 196; ++i) {
            QVERIFY(init.address(i) >= 0x0212 && init.address(i) <= 0x1296);
            QCOMPARE(init.value(i), std::uint16_t(0));
        }
        // Ties the span's two ends to exact addresses; the loop alone would accept a narrower run.
        QCOMPARE(init.address(4), std::uint16_t(0x0212));
        QCOMPARE(init.address(195), std::uint16_t(0x1296));
    }

    void bridgeRows()
    {
        // The high byte of the sensor address goes below 0x10 in the bridge address, the low byte
        // above the data: 0x0289 = 0x16 gives 0x1002 = 0x8916.
        const DeviceRow r = bridgeRow(0x0289, 0x16);
        QCOMPARE(r.address, std::uint16_t(0x1002));
        QCOMPARE(r.value, std::uint16_t(0x8916));
        QCOMPARE(bridgeRow(0x12FF, 0x1AB).value, std::uint16_t(0xFFAB)); // data keeps 8 bits
    }
};

QTEST_GUILESS_MAIN(TestSonyTables)
#include "tst_sonytables.moc"
