// The white- and black-balance values PlBase hands to its processor, and the
// per-format black-balance keys of the store.

#include "testkit.h"

#include "pipelinefixtures.h"

#include <boost/property_tree/ptree.hpp>

#include <QTemporaryDir>
#include <QtTest>

using namespace orvikcam;
using namespace PipelineTest;

// Every test builds its own model, store and camera. PlbNew() is what creates the processor, and
// the values are then read straight from proc8 or proc16, so the tests see what was handed over
// and not a processed image.
class TstPlBalanceValues : public QObject
{
    Q_OBJECT

private slots:
    void whiteBalanceGains_data();
    void whiteBalanceGains();
    void gainsNeedRgbStoreAndProcessor();
    void blackBalanceReplacesLevels();
    void initialGains();
    void colourMatrix();
    void blackBalanceKeys_data();
    void blackBalanceKeys();
};

void TstPlBalanceValues::whiteBalanceGains_data()
{
    // A gain is kept as its value plus 128 after clamping to -127..127. The kept range is
    // therefore 1..255 and never reaches 0: 500 becomes 255, -500 becomes 1 and -1 becomes 127.
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("keptR");
    QTest::addColumn<int>("keptG");
    QTest::addColumn<int>("keptB");
    QTest::newRow("neutral") << 0 << 0 << 0 << 128 << 128 << 128;
    QTest::newRow("limits") << 127 << -127 << 5 << 255 << 1 << 133;
    QTest::newRow("clamped") << 500 << -500 << -1 << 255 << 1 << 127;
}

void TstPlBalanceValues::whiteBalanceGains()
{
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    FakeModel m(MF_RAW8, 8, {{64, 48}});
    Implcfg store;
    // Without this setting the gains are refused with E_NOTIMPL, as
    // gainsNeedRgbStoreAndProcessor() shows.
    store.ParseSpec("wb=rgb");
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    const int gains[3] = {r, g, b};
    // Values out of range are clamped and still answered with S_OK.
    QCOMPARE(cam.PL_SetWhiteBalanceGain(gains), S_OK);
    QTEST(cam.proc8->wbGain[0], "keptR");
    QTEST(cam.proc8->wbGain[1], "keptG");
    QTEST(cam.proc8->wbGain[2], "keptB");
}

void TstPlBalanceValues::gainsNeedRgbStoreAndProcessor()
{
    FakeModel m(MF_RAW8, 8, {{64, 48}});
    // A store without wb=rgb refuses the gains although a processor exists.
    Implcfg tempTint;
    FakeCamera cam(&m.record, &tempTint, 1);
    cam.PlbNew(nullptr);
    const int gains[3] = {10, 10, 10};
    QCOMPARE(cam.PL_SetWhiteBalanceGain(gains), E_NOTIMPL);

    Implcfg rgb;
    rgb.ParseSpec("wb=rgb");
    // PlbNew() is left out on purpose: the setting is right, but there is no processor to take the
    // values.
    FakeCamera none(&m.record, &rgb, 1);
    QCOMPARE(none.PL_SetWhiteBalanceGain(gains), E_UNEXPECTED);
    const std::uint16_t levels[3] = {1, 2, 3};
    QCOMPARE(none.PL_SetBlackBalance(levels), E_UNEXPECTED);

    // A mono model accepts the call and ignores it, so callers need no special case for it.
    FakeModel mono(MF_RAW8 | MF_MONO, 8, {{64, 48}});
    FakeCamera grey(&mono.record, &rgb, 1);
    grey.PlbNew(nullptr);
    const int before = grey.proc8->wbGain[0];
    QCOMPARE(grey.PL_SetWhiteBalanceGain(gains), S_OK);
    QCOMPARE(grey.proc8->wbGain[0], before); // unchanged
}

void TstPlBalanceValues::blackBalanceReplacesLevels()
{
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    // Format 2 on a 12-bit model selects the 16-bit processor, which is why the levels are read
    // from proc16.
    cam.pixelFormat = 2;
    cam.PlbNew(nullptr);
    // 4000 fits 12 bits but not 8, so it would show a clamp or a rescaling to the smaller range.
    const std::uint16_t levels[3] = {100, 200, 4000};
    QCOMPARE(cam.PL_SetBlackBalance(levels), S_OK);
    QCOMPARE(cam.proc16->settings.blackLevel[0], std::uint16_t(100));
    QCOMPARE(cam.proc16->settings.blackLevel[2], std::uint16_t(4000));
}

void TstPlBalanceValues::initialGains()
{
    FakeModel m(MF_RAW8, 8, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    cam.initWbGain[0] = 300;
    cam.initWbGain[1] = 256;
    cam.initWbGain[2] = 400;
    cam.ApplyInitWbGain();
    // The initial gains are taken over as they are, without the offset of 128 used for the user's
    // gains.
    QCOMPARE(cam.proc8->baseWbGain[0], 300);
    QCOMPARE(cam.proc8->baseWbGain[2], 400);
    // Switched off, the gains are replaced by 256 on each channel, the unity value, instead of
    // being left at the last ones.
    cam.useInitWbGain = false;
    cam.ApplyInitWbGain();
    QCOMPARE(cam.proc8->baseWbGain[0], 256);
    QCOMPARE(cam.proc8->baseWbGain[2], 256);
    cam.useInitWbGain = true;
    // The first gain alone decides. The third is still 400, so the 256 that remains shows that
    // nothing was applied.
    cam.initWbGain[0] = 0; // no initial gains: nothing changes
    cam.ApplyInitWbGain();
    QCOMPARE(cam.proc8->baseWbGain[2], 256);
}

void TstPlBalanceValues::colourMatrix()
{
    FakeModel m(MF_RAW8, 8, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    // The row sums are 2, 2 and 1. The first two rows are divided by their sum so that neutral
    // grey stays neutral, and the third is kept.
    const double matrix[9] = {2, 0, 0, 0, 1, 1, 0.5, 0, 0.5};
    std::copy(matrix, matrix + 9, cam.colorMatrix);
    cam.ApplyColorMatrix();
    const double scaled[9] = {1, 0, 0, 0, 0.5, 0.5, 0.5, 0, 0.5};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(cam.proc8->colorMatrix[i], scaled[i]);
    QVERIFY(cam.proc8->matrixActive);
    // Switching the matrix off puts the identity in its place and clears matrixActive.
    cam.useColorMatrix = false;
    cam.ApplyColorMatrix();
    QCOMPARE(cam.proc8->colorMatrix[0], 1.0);
    QCOMPARE(cam.proc8->colorMatrix[4], 1.0);
    QVERIFY(!cam.proc8->matrixActive);
}

void TstPlBalanceValues::blackBalanceKeys_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("keys");
    // The format number ends each key, so every format has levels of its own. Mono has one level
    // and stores it under the G key.
    QTest::newRow("colour 8 bits") << false << 0 << "BBB0,BBG0,BBR0";
    QTest::newRow("colour 12 bits") << false << 2 << "BBB2,BBG2,BBR2";
    QTest::newRow("mono 12 bits") << true << 2 << "BBG2";
}

void TstPlBalanceValues::blackBalanceKeys()
{
    QFETCH(bool, mono);
    QFETCH(int, format);
    QFETCH(QString, keys);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string json = (dir.path() + "/store.json").toStdString();
    FakeModel m(MF_RAW8 | MF_RAW12 | (mono ? MF_MONO : 0), 12, {{64, 48}});
    Implcfg store(u"cam", "json=" + json);
    QVERIFY(store.tree());
    FakeCamera cam(&m.record, &store, 1);
    const std::uint16_t levels[3] = {30, 40, 50};
    cam.StoreBlackBalance(levels, std::uint8_t(format));
    QStringList stored;
    for (const auto &kv : *store.tree())
        stored << QString::fromStdString(kv.first);
    // Sorting makes the comparison independent of the order in which the keys were written.
    stored.sort();
    QCOMPARE(stored.join(','), keys);
    std::uint16_t out[3] = {};
    cam.LoadBlackBalance(out, std::uint8_t(format));
    // On a mono model the single level of 40 is read back into all three entries.
    const std::uint16_t expected[3] = {mono ? levels[1] : levels[0], levels[1], mono ? levels[1] : levels[2]};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(out[i], expected[i]);
    // A stored level above the format's maximum (255 at 8 bits, 4095 at 12) reads as the maximum.
    store.PutU16(format == 0 ? "BBG0" : "BBG2", 60000);
    // 60000 fits the stored 16-bit type, so the limit has to be applied when loading and not when
    // writing.
    cam.LoadBlackBalance(out, std::uint8_t(format));
    QCOMPARE(out[1], std::uint16_t(format == 0 ? 255 : 4095));
}

QTEST_GUILESS_MAIN(TstPlBalanceValues)
#include "tst_plbalancevalues.moc"
