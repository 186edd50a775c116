#include "testkit.h"

#include "kernelfixtures.h"

#include <QStringList>

using namespace KernelTest;

namespace {

QStringList g_lines;

void collect(const char *line)
{
    g_lines << QString::fromUtf8(line);
}

} // namespace

class TstPlProc : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void codeCellFourCC_data();
    void codeCellFourCC();
    void setByteOrderRewritesTableAndLogs();
    void processDefaults();
    void processorCopiesSwitchesAtCreation();
    void tablesSizedBySampleWidth();
    void toneLogNeedsItsBit();
};

void TstPlProc::cleanup()
{
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    orvikcam::setLogSink(nullptr);
    g_lines.clear();
}

void TstPlProc::codeCellFourCC_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("cell"); // row 0 then row 1
    QTest::addColumn<QString>("fourCC");
    QTest::newRow("0") << 0 << "GRBG" << "GBRG"; // G R / B G, spelled by columns
    QTest::newRow("1") << 1 << "RGGB" << "RGGB";
    QTest::newRow("2") << 2 << "BGGR" << "BGGR";
    QTest::newRow("3") << 3 << "GBRG" << "GRBG"; // G B / R G, spelled by columns
}

void TstPlProc::codeCellFourCC()
{
    QFETCH(int, code);
    QFETCH(QString, cell);
    QFETCH(QString, fourCC);
    const std::uint32_t v = orvikcam::bayerFourCC(std::uint8_t(code));
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    const QByteArray spelled(bytes, 4);
    QCOMPARE(QString::fromLatin1(spelled), fourCC);
    for (bool bgr : {true, false}) {
        std::uint8_t table[16];
        orvikcam::fillBayerChannelTable(table, bgr);
        const char names[3] = {bgr ? 'B' : 'R', 'G', bgr ? 'R' : 'B'};
        QString fromTable;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                fromTable += QLatin1Char(names[table[code * 4 + column * 2 + row]]);
        QCOMPARE(fromTable, cell);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(fromTable[i], QLatin1Char("RGB"[siteColour(code, i / 2, i % 2)]));
    }
}

void TstPlProc::setByteOrderRewritesTableAndLogs()
{
    orvikcam::ProcessStateOverride o;
    o.flags |= 0x200;
    orvikcam::overrideProcessState(o);
    orvikcam::setLogSink(collect);
    auto proc = std::make_unique<orvikcam::PlProc8>();
    orvikcam::PL_SetByteOrder(proc.get(), false);
    QVERIFY(!proc->bgr);
    const std::uint8_t rgb[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
    QVERIFY(std::equal(rgb, rgb + 16, proc->BayerChannelTable));
    orvikcam::PL_SetByteOrder(proc.get(), true);
    const std::uint8_t bgr[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
    QVERIFY(std::equal(bgr, bgr + 16, proc->BayerChannelTable));
    QCOMPARE(g_lines, (QStringList{"PL_SetByteOrder: ColorBGR = false", "PL_SetByteOrder: ColorBGR = true"}));
    orvikcam::PL_SetByteOrder(static_cast<orvikcam::PlProc8 *>(nullptr), true);
    QCOMPARE(g_lines.size(), 2);
}

void TstPlProc::processDefaults()
{
    const orvikcam::ProcessState &s = orvikcam::processState();
    QCOMPARE(s.flags.load() & 0x6000u, 0x6000u);
    QVERIFY(!orvikcam::isSdkLogOn());
    QVERIFY(s.colourProcessing.load());
    __builtin_cpu_init();
    QCOMPARE(bool(s.ssse3), bool(__builtin_cpu_supports("ssse3")));
    QCOMPARE(bool(s.sse41), bool(__builtin_cpu_supports("sse4.1")));
    QCOMPARE(bool(s.avx2), bool(__builtin_cpu_supports("avx2")));
}

void TstPlProc::processorCopiesSwitchesAtCreation()
{
    auto before = std::make_unique<orvikcam::PlProc16>();
    orvikcam::ProcessStateOverride o;
    o.flags = orvikcam::kFlagSimdAllowed;
    orvikcam::overrideProcessState(o);
    auto after = std::make_unique<orvikcam::PlProc16>();
    QVERIFY(before->ippAllowed && before->simdAllowed);
    QVERIFY(!after->ippAllowed && after->simdAllowed);
}

void TstPlProc::tablesSizedBySampleWidth()
{
    auto p8 = std::make_unique<orvikcam::PlProc8>();
    auto p16 = std::make_unique<orvikcam::PlProc16>();
    QCOMPARE(p8->toneTable.size(), std::size_t(256));
    QCOMPARE(p16->toneTable.size(), std::size_t(65536));
    QCOMPARE(p16->productTables[0].size(), std::size_t(65536));
    QCOMPARE(sizeof(p8->productTables[0][0]), std::size_t(4));
    QCOMPARE(sizeof(p16->productTables[0][0]), std::size_t(8));
    QCOMPARE(p16->grayWeights[2][1000], 0.114 * 1000);
    QCOMPARE(int(p16->wbTables[1][4095]), 4095);
    QCOMPARE(p8->settings.switches, std::uint8_t(0xFF));
    QCOMPARE(p8->settings.flags, 0x1100u);
}

void TstPlProc::toneLogNeedsItsBit()
{
    orvikcam::setLogSink(collect);
    std::vector<std::uint8_t> lut(256);
    orvikcam::ProcessStateOverride o;
    o.flags |= 0x200;
    orvikcam::overrideProcessState(o);
    orvikcam::CalcToneCurveLut(lut.data(), 8, 1, 2, 3, nullptr);
    QVERIFY(g_lines.isEmpty());
    o.flags |= orvikcam::kFlagToneLog;
    orvikcam::overrideProcessState(o);
    orvikcam::CalcToneCurveLut(lut.data(), 8, 1, 2, 30, lut.data());
    QCOMPARE(g_lines,
             QStringList{"CalcToneCurveLut: bitdepth = 8, con = 1, bri = 2, gmm = 30, curve = 1, tmax = 255"});
}

TV_TEST_MAIN(TstPlProc)
#include "tst_plproc.moc"
