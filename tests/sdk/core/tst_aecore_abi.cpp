// The exported interface of libcore.so: exports, records, handles, roundf.
#include "testkit.h"

#include "aecore.h"
#include "aecore_c11.h"

#include <QProcess>
#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace {

using RoundF = float (*)(float);

// Copies the bit pattern out of the float. Comparing bits rather than values tells -0 from +0 and
// lets two identical NaNs compare equal, which == would not do.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float floatOf(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

QString libraryPath()
{
    return TvTest::binDir() + QStringLiteral("/libcore.so");
}

} // namespace

class TestAeCoreAbi : public QObject
{
    Q_OBJECT

private:
    RoundF m_coreRoundf = nullptr;
    RoundF m_libmRoundf = nullptr;
    void *m_core = nullptr;
    void *m_libm = nullptr;

private slots:
    void initTestCase()
    {
        m_core = dlopen(libraryPath().toLocal8Bit().constData(), RTLD_NOW);
        QVERIFY2(m_core, dlerror());
        m_libm = dlopen("libm.so.6", RTLD_NOW);
        QVERIFY2(m_libm, dlerror());
        // Each lookup goes through its own library handle, so the two pointers can be told apart
        // even though the symbol name is the same.
        m_coreRoundf = reinterpret_cast<RoundF>(dlsym(m_core, "roundf"));
        m_libmRoundf = reinterpret_cast<RoundF>(dlsym(m_libm, "roundf"));
        QVERIFY(m_coreRoundf && m_libmRoundf);
        // If both names resolved to one function, the roundf comparisons below would pass without
        // testing anything.
        QVERIFY(m_coreRoundf != m_libmRoundf);
    }

    void cleanupTestCase()
    {
        // Either handle is still null if initTestCase stopped early.
        if (m_core)
            dlclose(m_core);
        if (m_libm)
            dlclose(m_libm);
    }

    void exportsExactlyTheEightNames()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), libraryPath()});
        QVERIFY(nm.waitForFinished(30000));
        QCOMPARE(nm.exitCode(), 0);
        QStringList names;
        for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
            // A defined symbol is listed as address, type and name. simplified() collapses the
            // padding so the split gives three fields, and the empty piece after the final newline
            // is skipped.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 3)
                names << QString::fromLatin1(fields.last());
        }
        names.sort();
        QStringList expected{"ISPAeCreateHandle", "ISPAeDestroy", "ISPAeGetConfig", "ISPAeProcess",
                             "ISPAeSetConfig", "orvikAeStatistic", "orvikAeStatisticOp", "roundf"};
        // List comparison depends on order, so both sides are sorted. An extra export fails the
        // test just as a missing one does.
        expected.sort();
        QCOMPARE(names, expected);
    }

    void c11ProgramGetsTheCentreWeights()
    {
        const C11Weights w = c11Weights();
        QCOMPARE(w.rc, 0);
        QCOMPARE(w.sum, 116103L);
        QCOMPARE(w.centre, 243);
        QCOMPARE(w.corner, 16);
    }

    void doubleDestroyReturnsZeroTwice()
    {
        int codes[2] = {-1, -1};
        c11DoubleDestroy(codes);
        QCOMPARE(codes[0], 0);
        QCOMPARE(codes[1], 0);
    }

    // setGet is the code expected from both ISPAeSetConfig and ISPAeGetConfig. ISPAeProcess has
    // its own column because it answers a null pointer to the handle with -1 rather than -8.
    void refusedHandles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("setGet");
        QTest::addColumn<int>("process");
        QTest::newRow("null-pointer-to-handle") << 0 << -8 << -1;
        QTest::newRow("null-context") << 1 << -8 << -8;
        QTest::newRow("never-issued-unmapped") << 2 << -8 << -8;
        QTest::newRow("never-issued-buffer") << 3 << -8 << -8;
        QTest::newRow("destroyed") << 4 << -8 << -8;
    }

    void refusedHandles()
    {
        QFETCH(int, kind);
        QFETCH(int, setGet);
        QFETCH(int, process);
        // A buffer that looks like a context holding its own address.
        alignas(16) static unsigned char lookalike[65536];
        void *ctx = nullptr;
        switch (kind) {
        case 1: ctx = nullptr; break;
        case 2: ctx = reinterpret_cast<void *>(uintptr_t(0x10)); break; // reading it would fault
        // Readable memory that ISPAeCreateHandle never returned, so a refusal cannot come from the
        // address being unmapped.
        case 3: ctx = lookalike; break;
        case 4: {
            AeInit init{640, 480, nullptr, nullptr};
            QCOMPARE(ISPAeCreateHandle(&ctx, &init), 0);
            QCOMPARE(ISPAeDestroy(&ctx), 0);
            break;
        }
        default: break;
        }
        // Kind 0 passes no handle pointer at all, while kind 1 passes a valid pointer to a null
        // handle.
        void **handle = kind == 0 ? nullptr : &ctx;
        AeConfig cfg{};
        cfg.iType = 1;
        cfg.iTargetLuma = 100;
        QCOMPARE(ISPAeSetConfig(handle, &cfg), setGet);
        QCOMPARE(ISPAeGetConfig(handle, &cfg), setGet);
        uint32_t hist[16] = {};
        uint32_t cells[1024] = {};
        float over[1024] = {};
        AeStatBuffers buffers{hist, cells, over, 16, 1024};
        AeStats stats{&buffers, 0, 0, 0, 0, 1};
        AeResult result{-1.0, -1};
        QCOMPARE(ISPAeProcess(handle, &stats, &result), process);
        QCOMPARE(result.gain, -1); // untouched
        // Destroy reports 0 for all five kinds, including those the other calls refuse.
        QCOMPARE(ISPAeDestroy(handle), 0);
    }

    void createRefusesNullArguments()
    {
        AeInit init{640, 480, nullptr, nullptr};
        QCOMPARE(ISPAeCreateHandle(nullptr, &init), -1);
        QVERIFY(!init.centreWeights);
        void *ctx = nullptr;
        QCOMPARE(ISPAeCreateHandle(&ctx, nullptr), -1);
        QVERIFY(!ctx);
    }

    // Rows where rounding shortcuts go wrong. Halves must round away from zero, so 2.5 gives 3.
    // For 0.49999997, adding 0.5 in float already yields 1.0, so a floor(x + 0.5) would return 1
    // instead of 0. 8388607.5 is the largest float with a fractional part; from 8388608 on, floats
    // are whole numbers.
    void roundfMatchesLibm_data()
    {
        QTest::addColumn<float>("x");
        QTest::newRow("+0.5") << 0.5f;
        QTest::newRow("-0.5") << -0.5f;
        QTest::newRow("+2.5") << 2.5f;
        QTest::newRow("-2.5") << -2.5f;
        QTest::newRow("0.49999997") << 0.49999997f;
        QTest::newRow("-0.49999997") << -0.49999997f;
        QTest::newRow("+0") << 0.0f;
        QTest::newRow("-0") << -0.0f;
        QTest::newRow("1.5") << 1.5f;
        QTest::newRow("8388607.5") << 8388607.5f;
        QTest::newRow("8388609") << 8388609.0f;
        QTest::newRow("+inf") << INFINITY;
        QTest::newRow("-inf") << -INFINITY;
        QTest::newRow("nan") << NAN;
        QTest::newRow("-nan") << -NAN;
        // Exponent bits all set, a nonzero mantissa and the quiet bit clear.
        QTest::newRow("signalling-nan") << floatOf(0x7f800001u);
        QTest::newRow("smallest-subnormal") << floatOf(0x00000001u);
        QTest::newRow("largest") << floatOf(0x7f7fffffu);
    }

    void roundfMatchesLibm()
    {
        QFETCH(float, x);
        QCOMPARE(bitsOf(m_coreRoundf(x)), bitsOf(m_libmRoundf(x)));
    }

    void roundfMatchesLibmOnRandomBits()
    {
        // The fixed seed repeats the same inputs on each run, so a reported failure can be
        // reproduced.
        QRandomGenerator rng(0x5eed);
        int mismatches = 0;
        uint32_t first = 0;
        for (int i = 0; i < 4'000'000; ++i) {
            uint32_t u = rng.generate();
            // Keeps sign and mantissa but replaces the exponent field with 126 to 151, giving
            // magnitudes from 0.5 to just under 2^25. For example, u >> 23 = 300 gives 300 % 26 =
            // 14, so the field is 140 and the magnitude lies between 8192 and 16384.
            if (i & 1) // half of them near the integers, where rounding happens
                u = (u & 0x807fffffu) | ((126u + (u >> 23) % 26u) << 23);
            const float x = floatOf(u);
            // The increment runs only when the bits differ, and the old count is 0 only once, so
            // first keeps the earliest failing input.
            if (bitsOf(m_coreRoundf(x)) != bitsOf(m_libmRoundf(x)) && mismatches++ == 0)
                first = u;
        }
        QVERIFY2(mismatches == 0, qPrintable(QString::number(first, 16)));
    }
};

TV_TEST_MAIN(TestAeCoreAbi)
#include "tst_aecore_abi.moc"
