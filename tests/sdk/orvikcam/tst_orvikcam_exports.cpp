#include "orvikcam.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QString run(const QStringList &args, int *code = nullptr)
{
    QProcess p;
    p.start(ORVIKCAM_CLI, args);
    if (!p.waitForFinished(30000))
        return QString("timeout");
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestOrvikcamExports : public QObject
{
    Q_OBJECT

private slots:
    // Only the C names are visible: nothing mangled, nothing of the kernels.
    void exportsArePlainC()
    {
        QProcess nm;
        nm.start("nm", {"-D", "--defined-only", ORVIKCAM_LIB});
        QVERIFY(nm.waitForFinished(30000));
        QCOMPARE(nm.exitCode(), 0);
        QStringList names;
        for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            names << line.section(' ', -1);
        names.sort();
        QCOMPARE(names, QStringList({"DllAppName", "DllGigeEnable", "DllGigeReadId", "DllGigeWriteId", "DllgetPrivateFlag",
                                    "DllputPrivateFlag", "Orvikcam_all_Model", "Orvikcam_get_Model"}));
    }

    void putFlag_data()
    {
        QTest::addColumn<unsigned>("start");
        QTest::addColumn<unsigned>("value");
        QTest::addColumn<unsigned>("mask");
        QTest::addColumn<unsigned>("expected");
        QTest::newRow("only debug among the levels") << 0x28100u << 0x200u << 0x48300u << 0x20200u;
        QTest::newRow("clear the levels") << 0x48300u << 0u << 0x48300u << 0u;
        QTest::newRow("value outside the mask is still set") << 0u << 0x10000u << 0u << 0x10000u;
        QTest::newRow("mask 0 keeps everything") << 0x6100u << 0u << 0u << 0x6100u;
        QTest::newRow("whole word") << 0x12345u << 0xABCDu << 0xFFFFFFFFu << 0xABCDu;
        QTest::newRow("clear simd only") << 0x6200u << 0u << 0x4000u << 0x2200u;
    }

    void putFlag()
    {
        QFETCH(unsigned, start);
        QFETCH(unsigned, value);
        QFETCH(unsigned, mask);
        QFETCH(unsigned, expected);
        const unsigned saved = DllgetPrivateFlag();
        QCOMPARE(DllputPrivateFlag(start, 0xFFFFFFFFu), S_OK);
        QCOMPARE(DllgetPrivateFlag(), start);
        QCOMPARE(DllputPrivateFlag(value, mask), S_OK);
        QCOMPARE(DllgetPrivateFlag(), expected);
        DllputPrivateFlag(saved, 0xFFFFFFFFu);
    }

    // Threads each switching their own bit on and off never lose another's:
    // the word is written by compare-and-exchange.
    void concurrentPutsLoseNothing()
    {
        const unsigned saved = DllgetPrivateFlag();
        DllputPrivateFlag(0, 0xFFFFFFFFu);
        constexpr int threads = 8;
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([t, &go] {
                while (!go.load()) {
                }
                const unsigned bit = 1u << (t + 16);
                for (int i = 0; i < 20000; ++i) {
                    DllputPrivateFlag(bit, bit);
                    DllputPrivateFlag(0, bit);
                }
                DllputPrivateFlag(bit, bit);
            });
        }
        go.store(true);
        for (std::thread &th : pool)
            th.join();
        QCOMPARE(DllgetPrivateFlag(), 0xFF0000u);
        DllputPrivateFlag(saved, 0xFFFFFFFFu);
    }

    // A fresh process through the C header alone.
    void cProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("put") << QStringList({"put", "0x200", "0x48300"}) << "0 6200";
        QTest::newRow("name null") << QStringList({"appname", "null"}) << "0";
        QTest::newRow("name empty") << QStringList({"appname", "empty"}) << "0";
        QTest::newRow("name of 300 characters") << QStringList({"appname", "long"}) << "0";
        QTest::newRow("name") << QStringList({"appname", "app"}) << "0";
        QTest::newRow("all models") << QStringList({"models"}) << "60";
        QTest::newRow("first model") << QStringList({"model", "0x0547", "0x3723"}) << "0 81002041";
        QTest::newRow("second id of a model") << QStringList({"model", "0x0547", "0x1088"}) << "27 1081084042";
        QTest::newRow("product 0") << QStringList({"model", "0x0547", "0"}) << "null";
        QTest::newRow("other vendor") << QStringList({"model", "0x0548", "0x3723"}) << "null";
        QTest::newRow("vendor 0") << QStringList({"model", "0", "0x3723"}) << "null";
        QTest::newRow("unknown product") << QStringList({"model", "0x0547", "0xFFFF"}) << "null";
    }

    void cProgram()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        int code = -2;
        QCOMPARE(run(args, &code), expected);
        QCOMPARE(code, 0);
    }
};

QTEST_GUILESS_MAIN(TestOrvikcamExports)
#include "tst_orvikcam_exports.moc"
