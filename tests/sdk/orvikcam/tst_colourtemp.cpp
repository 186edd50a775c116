/*
 * Tests the conversion between colour temperature with tint and red, green, blue gains, and how a
 * processor applies and stores the result. The conversions are checked alone first, with fixed
 * rows and the numpy model. The later cases use a Fixture, a processor tied to a settings store in
 * one of two white-balance modes, and look at the gains in the processor and the keys in the store
 * together.
 */
#include "testkit.h"

#include "colourstage.h"
#include "colourstagefixtures.h"
#include "implcfg.h"
#include "kernelfixtures.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <cstdint>
#include <memory>

using orvikcam::PlProc8;

namespace {

// A processor with a tree store in the given white-balance mode.
struct Fixture {
    // Declared before the processor, which keeps a plain pointer to it. Members are destroyed in
    // reverse order, so the store outlives the processor.
    std::unique_ptr<Implcfg> store = std::make_unique<Implcfg>();
    std::unique_ptr<PlProc8> proc = KernelTest::makeProcessor<std::uint8_t>(true, 3, false, false);
    explicit Fixture(bool temptint)
    {
        // The mode is fixed before the store is linked to the processor: temptint keeps a
        // temperature and tint pair, rgb keeps three gains.
        store->ParseSpec(temptint ? "wb=temptint" : "wb=rgb");
        store->setTree(std::make_unique<boost::property_tree::ptree>());
        proc->store = store.get();
    }
    // -9999 lies outside the values these tests expect, so getting it back means that the key was
    // never written.
    int key(const char *name) { return store->GetInt(name, -9999); }
};

} // namespace

class TstColourTemp : public QObject
{
    Q_OBJECT

private slots:
    void tempTintToGains_data();
    void tempTintToGains();
    void gainsToTempTint_data();
    void gainsToTempTint();
    void gainsAgainstModel();
    void measuredGainsInRgbMode_data();
    void measuredGainsInRgbMode();
    void measuredGainsInTempTintMode();
    void setterRangesAndKeys_data();
    void setterRangesAndKeys();
};

// Gains are in units of 1/256, so 256 leaves a channel unchanged. The default pair yields exactly
// 256 three times. At the same temperature tint 1200 shows in green alone: 256 x 1200 / 1000 =
// 307.2, cut to 307.
void TstColourTemp::tempTintToGains_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("tint");
    QTest::addColumn<QVector<int>>("gains");
    QTest::newRow("defaults, not computed") << 6503 << 1000 << QVector<int>{256, 256, 256};
    QTest::newRow("default temperature, other tint computes") << 6503 << 1200 << QVector<int>{256, 307, 256};
    QTest::newRow("both below range clamp to 2000 / 200") << 1000 << 100 << QVector<int>{256, 202, 11267};
    QTest::newRow("3000 K") << 3000 << 1000 << QVector<int>{256, 532, 1737};
    QTest::newRow("above range clamps to 15000") << 40000 << 1000 << QVector<int>{}; // same as 15000
}

void TstColourTemp::tempTintToGains()
{
    QFETCH(int, temperature);
    QFETCH(int, tint);
    QFETCH(QVector<int>, gains);
    int g[3] = {0, 0, 0};
    orvikcam::TempTint2Gain(temperature, tint, g);
    // An empty list stands for the gains at 15000, worked out here with the same tint, so the row
    // checks the clamp without fixed numbers.
    if (gains.isEmpty()) {
        int ref[3];
        orvikcam::TempTint2Gain(15000, tint, ref);
        gains = {ref[0], ref[1], ref[2]};
    }
    QCOMPARE((QVector<int>{g[0], g[1], g[2]}), gains);
}

// Equal gains return the default pair at once, whatever their level, with 0 evaluations; the other
// rows take 11. The way back is not exact: the gains for 3000 and tint 1000 return 2999 and 996. A
// temperature of -1 marks a row whose pair is not compared.
void TstColourTemp::gainsToTempTint_data()
{
    QTest::addColumn<QVector<int>>("gains");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("tint");
    QTest::addColumn<bool>("inRange");
    QTest::addColumn<int>("evaluations");
    QTest::newRow("equal gains") << QVector<int>{256, 256, 256} << 6503 << 1000 << true << 0;
    QTest::newRow("equal gains of 128") << QVector<int>{128, 128, 128} << 6503 << 1000 << true << 0;
    QTest::newRow("3000 K back") << QVector<int>{256, 532, 1737} << 2999 << 996 << true << 11;
    // A very green gain needs a tint below 200.
    QTest::newRow("tint out of range") << QVector<int>{256, 30, 256} << -1 << -1 << false << 11;
}

void TstColourTemp::gainsToTempTint()
{
    QFETCH(QVector<int>, gains);
    QFETCH(int, temperature);
    QFETCH(int, tint);
    QFETCH(bool, inRange);
    QFETCH(int, evaluations);
    // Starts at -1 so that a count that is never written cannot pass for the expected 0.
    int T = 0, t = 0, evals = -1;
    const int g[3] = {gains[0], gains[1], gains[2]};
    QCOMPARE(orvikcam::Gain2TempTint(g, &T, &t, &evals), inRange);
    if (temperature >= 0) {
        QCOMPARE(T, temperature);
        QCOMPARE(t, tint);
    } else {
        // When the function returns false, the tint it found is still handed out unclamped, and
        // the caller can see which limit was missed.
        QVERIFY(t < orvikcam::kTintMin);
    }
    QCOMPARE(evals, evaluations);
}

// Every 250 K and several tints against the numpy model of the daylight locus.
void TstColourTemp::gainsAgainstModel()
{
    ColourStageTest::ModelRun model;
    if (!model.available())
        QSKIP("python3 with numpy is not installed");
    QVector<QPair<int, int>> cases;
    // 59 temperatures and 6 tints make 354 cases. They reach past the limits of 2000 to 15000 and
    // 200 to 2500 on both sides, so clamping is compared with the model too.
    for (int T = 1500; T <= 16000; T += 250)
        for (int tint : {150, 200, 1000, 1777, 2500, 3000})
            cases.append({T, tint});
    for (int i = 0; i < cases.size(); ++i)
        model.add({QStringLiteral("gains"), QString::number(cases[i].first), QString::number(cases[i].second),
                   model.path(QStringLiteral("g%1").arg(i))});
    const QString error = model.run();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int i = 0; i < cases.size(); ++i) {
        const auto ref = model.read<std::uint16_t>(QStringLiteral("g%1").arg(i));
        QCOMPARE(ref.size(), std::size_t(3));
        int g[3];
        orvikcam::TempTint2Gain(cases[i].first, cases[i].second, g);
        for (int c = 0; c < 3; ++c)
            QVERIFY2(g[c] == ref[std::size_t(c)],
                     qPrintable(QStringLiteral("%1 K tint %2 channel %3: %4, model %5")
                                    .arg(cases[i].first).arg(cases[i].second).arg(c).arg(g[c]).arg(ref[std::size_t(c)])));
    }
}

// The strongest gain becomes 128 and the others keep their ratio to it, rounded to nearest: with
// 300, 200, 100 green is 200 x 128 / 300 = 85.3, so 85, and blue is 42.7, so 43.
void TstColourTemp::measuredGainsInRgbMode_data()
{
    QTest::addColumn<QVector<int>>("measured");
    QTest::addColumn<QVector<int>>("gains");
    QTest::newRow("red strongest") << QVector<int>{512, 256, 256} << QVector<int>{128, 64, 64};
    QTest::newRow("equal") << QVector<int>{256, 256, 256} << QVector<int>{128, 128, 128};
    QTest::newRow("rounded to nearest") << QVector<int>{300, 200, 100} << QVector<int>{128, 85, 43};
    QTest::newRow("negative counts as 0") << QVector<int>{-5, 256, 100} << QVector<int>{0, 128, 50};
}

void TstColourTemp::measuredGainsInRgbMode()
{
    QFETCH(QVector<int>, measured);
    QFETCH(QVector<int>, gains);
    Fixture f(false);
    orvikcam::ApplyWhiteBalanceGain(f.proc.get(), measured.constData());
    QCOMPARE((QVector<int>{f.proc->wbGain[0], f.proc->wbGain[1], f.proc->wbGain[2]}), gains);
    // The store holds each gain as its distance from 128: the gains 128, 64, 64 are written as 0,
    // -64, -64. The temperature key stays unwritten in this mode.
    QCOMPARE((QVector<int>{f.key("WBGainR"), f.key("WBGainG"), f.key("WBGainB")}),
             (QVector<int>{gains[0] - 128, gains[1] - 128, gains[2] - 128}));
    QCOMPARE(f.key("WhiteBalanceTemp"), -9999);
}

void TstColourTemp::measuredGainsInTempTintMode()
{
    {
        // In range: the measured gains stay, the pair is stored.
        Fixture f(true);
        // The gains of 3000 and tint 1000. They stay in the processor as measured, although the
        // stored pair 2999 and 996 would give slightly different ones.
        const int g[3] = {256, 532, 1737};
        orvikcam::ApplyWhiteBalanceGain(f.proc.get(), g);
        QCOMPARE((QVector<int>{f.proc->wbGain[0], f.proc->wbGain[1], f.proc->wbGain[2]}),
                 (QVector<int>{256, 532, 1737}));
        QCOMPARE(f.key("WhiteBalanceTemp"), 2999);
        QCOMPARE(f.key("WhiteBalanceTint"), 996);
        QCOMPARE(f.proc->settings.temperature, 2999);
        QVERIFY(f.proc->softwareWbActive);
        // Blue is the strongest: entry i of blue is i x 1737 / 256, capped.
        QCOMPARE(int(f.proc->wbTables[2][20]), std::min(255, int(20 * 1737.0 / 256)));
        QCOMPARE(f.key("WBGainR"), -9999);
    }
    {
        // Out of range: the clamped pair's gains replace the measured ones.
        Fixture f(true);
        // Green this weak would need a tint below the minimum, so the tint is stored at its limit.
        // The gains are then worked out again from the stored pair, which keeps processor and
        // store in agreement.
        const int g[3] = {256, 30, 256};
        orvikcam::ApplyWhiteBalanceGain(f.proc.get(), g);
        const int T = f.key("WhiteBalanceTemp");
        QCOMPARE(f.key("WhiteBalanceTint"), orvikcam::kTintMin);
        int expected[3];
        orvikcam::TempTint2Gain(T, orvikcam::kTintMin, expected);
        QCOMPARE((QVector<int>{f.proc->wbGain[0], f.proc->wbGain[1], f.proc->wbGain[2]}),
                 (QVector<int>{expected[0], expected[1], expected[2]}));
    }
}

// Both limits are inclusive, and the rows step one past each of them. Unlike TempTint2Gain, which
// clamps, the setter refuses such values.
void TstColourTemp::setterRangesAndKeys_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("tint");
    QTest::addColumn<int>("result");
    QTest::newRow("3000 / 1000") << 3000 << 1000 << int(S_OK);
    QTest::newRow("range ends") << 2000 << 2500 << int(S_OK);
    QTest::newRow("temperature low") << 1999 << 1000 << int(E_INVALIDARG);
    QTest::newRow("temperature high") << 15001 << 1000 << int(E_INVALIDARG);
    QTest::newRow("tint low") << 6503 << 199 << int(E_INVALIDARG);
    QTest::newRow("tint high") << 6503 << 2501 << int(E_INVALIDARG);
}

void TstColourTemp::setterRangesAndKeys()
{
    QFETCH(int, temperature);
    QFETCH(int, tint);
    QFETCH(int, result);
    Fixture f(true);
    QCOMPARE(int(orvikcam::PL_SetWhiteBalanceTempTint(f.proc.get(), temperature, tint)), result);
    // A refused call must leave no trace: no key in the store, and the gains still at 256.
    if (result != int(S_OK)) {
        QCOMPARE(f.key("WhiteBalanceTemp"), -9999);
        QCOMPARE((QVector<int>{f.proc->wbGain[0], f.proc->wbGain[1], f.proc->wbGain[2]}),
                 (QVector<int>{256, 256, 256}));
        return;
    }
    int g[3];
    orvikcam::TempTint2Gain(temperature, tint, g);
    QCOMPARE((QVector<int>{f.proc->wbGain[0], f.proc->wbGain[1], f.proc->wbGain[2]}), (QVector<int>{g[0], g[1], g[2]}));
    QCOMPARE(f.key("WhiteBalanceTemp"), temperature);
    QCOMPARE(f.key("WhiteBalanceTint"), tint);
    // The arguments are valid here, so the error comes from the null processor alone. The cast
    // gives the null pointer a processor type.
    QCOMPARE(int(orvikcam::PL_SetWhiteBalanceTempTint(static_cast<PlProc8 *>(nullptr), temperature, tint)),
             int(E_UNEXPECTED));
}

TV_TEST_MAIN(TstColourTemp)
#include "tst_colourtemp.moc"
