/*
 * Feeds hand-made CPUID and XCR0 words to the decoder, so the rows need no particular processor. A
 * second test decodes the words of the machine it runs on and compares them with the probe's
 * result, which ties the probe to the decoder. Each row pairs the words with the expected flags.
 */
#include "cpufeatures.h"
#include "testkit.h"

using orvikcam::CpuidWords;

Q_DECLARE_METATYPE(CpuidWords)

class TestCpuFeatures : public QObject
{
    Q_OBJECT

private slots:
    // AVX2 counts only with leaf 7 reachable, OSXSAVE and XCR0's SSE and AVX
    // state: a processor bit alone would select instructions that fault.
    void avx2NeedsSavedState_data()
    {
        QTest::addColumn<CpuidWords>("words");
        QTest::addColumn<int>("avx2");
        QTest::addColumn<int>("sse41");
        const uint32_t osxsave = 1u << 27, sse41 = 1u << 19, avx2 = 1u << 5;
        QTest::newRow("all") << CpuidWords{13, osxsave | sse41, 6, avx2} << 1 << 1;
        QTest::newRow("no OSXSAVE") << CpuidWords{13, sse41, 6, avx2} << 0 << 1;
        // XCR0 bit 1 stands for SSE state and bit 2 for AVX state: 6 has both, 2 only SSE, 4 only
        // AVX.
        QTest::newRow("XCR0 no AVX state") << CpuidWords{13, osxsave, 2, avx2} << 0 << 0;
        QTest::newRow("XCR0 no SSE state") << CpuidWords{13, osxsave, 4, avx2} << 0 << 0;
        QTest::newRow("highest leaf 6") << CpuidWords{6, osxsave, 7, avx2} << 0 << 0;
        QTest::newRow("no AVX2 bit") << CpuidWords{7, osxsave, 7, ~avx2} << 0 << 0;
        // With highest leaf 0 the leaf 1 word must be ignored, although its SSE4.1 bit is set.
        QTest::newRow("no leaf 1") << CpuidWords{0, osxsave | sse41, 6, avx2} << 0 << 0;
    }
    void avx2NeedsSavedState()
    {
        QFETCH(CpuidWords, words);
        QFETCH(int, avx2);
        QFETCH(int, sse41);
        const orvikcam::CpuFeatures f = orvikcam::decodeCpuFeatures(words);
        QCOMPARE(int(f.avx2), avx2);
        QCOMPARE(int(f.sse41), sse41);
    }

    // The running processor: the probe agrees with its own words and is stable.
    void probeIsTheDecodedWords()
    {
        const orvikcam::CpuFeatures decoded = orvikcam::decodeCpuFeatures(orvikcam::readCpuidWords());
        const orvikcam::CpuFeatures &probed = orvikcam::cpuFeatures();
        QCOMPARE(probed.avx2, decoded.avx2);
        QCOMPARE(probed.ssse3, decoded.ssse3);
        QCOMPARE(probed.sse41, decoded.sse41);
        // Equal addresses show that repeated calls return one object.
        QCOMPARE(&orvikcam::cpuFeatures(), &probed);
#if defined(__AVX2__)
        QCOMPARE(int(probed.avx2), 1);
#endif
    }
};

TV_TEST_MAIN(TestCpuFeatures)
#include "tst_cpufeatures.moc"
