// ocprobe defect and ae-sim: the defect block printed as read, and the
// auto-exposure search converging on scene models inside each policy's reach.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Each case runs the OCPROBE program as a child process and judges it by its exit code and what it
// prints on standard output. The data functions build the rows that converges() and badArguments()
// run, one child process per row. run() is the shared path to the program: it waits up to a minute
// and hands back the text, with the exit code through a pointer.
class TestOcprobeAe : public QObject
{
    Q_OBJECT

    static QString run(const QStringList &args, int *exitCode = nullptr)
    {
        QProcess p;
        p.start(OCPROBE, args);
        // On a timeout or a failed start this returns an empty string and leaves *exitCode as it
        // was. A caller that expects no output must therefore also check the code, and must enter
        // with a value other than the one it expects.
        if (!p.waitForFinished(60000))
            return QString();
        if (exitCode)
            *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private slots:
    void defectBlock()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("d.bin");
        QProcess mk;
        mk.start("python3", {MKDEFECT_SCRIPT, file, "--lists", "[[[1,0,[3],[0]]],[]]", "--serial",
                             "AB230101120000ABCDEFGHIJ1234567"});
        QVERIFY(mk.waitForFinished(60000));
        QCOMPARE(mk.exitCode(), 0);
        int code = -1;
        QCOMPARE(run({"defect", file}, &code).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"list0: (255,3)", "list1:", "serial: AB230101120000ABCDEFGHIJ1234567"}));
        QCOMPARE(code, 0);
        // The code still holds 0 from the run before, so a child that never finished cannot pass
        // for the expected 1; the next check goes from 1 to 2 in the same way.
        QCOMPARE(run({"defect", file, "--lists", "3"}, &code), QString());
        QCOMPARE(code, 1);
        QCOMPARE(run({"defect", dir.filePath("missing.bin")}, &code), QString());
        QCOMPARE(code, 2);
    }

    void converges_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("light");
        QTest::addColumn<double>("factor"); // of the scene that gives the target at 10000 us, 100 %
        struct Case {
            int policy, light;
            QVector<double> factors;
        };
        // Policy, light, then the brightness factors to try. The lists differ because each pair is
        // tried only with the scenes listed for it: policy 0 with light 0 gets just x0.125, policy
        // 1 with light 2 gets six.
        const Case cases[] = {
            {0, 2, {0.125, 0.5, 2, 8, 64}}, {0, 1, {0.125, 0.5}}, {0, 0, {0.125}},
            {1, 2, {1.0 / 64, 0.125, 0.5, 2, 8, 64}}, {1, 1, {1.0 / 64, 0.125, 0.5}}, {1, 0, {1.0 / 64, 0.125, 0.5}},
            {2, 2, {0.5}}, {2, 1, {0.5}}, {2, 0, {0.5}},
            {3, 2, {1.0 / 64, 0.125, 0.5, 2, 8, 64}}, {3, 1, {1.0 / 64, 0.5}}, {3, 0, {1.0 / 64, 0.125, 0.5}},
        };
        for (const Case &c : cases)
            for (double f : c.factors)
                QTest::newRow(qPrintable(QString("policy %1, light %2, x%3").arg(c.policy).arg(c.light).arg(f)))
                    << c.policy << c.light << f;
    }
    void converges()
    {
        QFETCH(int, policy);
        QFETCH(int, light);
        QFETCH(double, factor);
        // 0.012 x 10000 us = 120, the target passed below. Factor 8 gives 0.096, which needs an
        // eighth of that exposure; factor 1/64 gives 0.0001875, so ten digits keep it exact.
        const QString scene = QString::number(0.012 * factor, 'g', 10);
        const QString out = run({"ae-sim", "--policy", QString::number(policy), "--light", QString::number(light),
                                 "--target", "120", "--threshold", "5", "--scene", scene});
        const QRegularExpression re("event=(0x[0-9A-F]{4}) frames=(\\d+) nBri=(\\d+)");
        const auto m = re.match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        QCOMPARE(m.captured(1), QString("0x000D"));
        QVERIFY(m.captured(2).toInt() <= 50);
        // Strictly less than the threshold of 5, so 116 to 124 pass.
        QVERIFY2(std::abs(m.captured(3).toInt() - 120) < 5, qPrintable(out));
    }

    void onceAtTheLimit()
    {
        // This scene is 12000 times darker than 0.012, so the longest exposure cannot lift it to
        // the target.
        const QString out = run({"ae-sim", "--once", "--start-at-tmax", "--scene", "1e-6"});
        QVERIFY2(out.contains("event=0x000E") && out.contains("autoexpo=0"), qPrintable(out));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("policy 4") << QStringList{"ae-sim", "--policy", "4"};
        QTest::newRow("target 10") << QStringList{"ae-sim", "--target", "10"};
        QTest::newRow("threshold 16") << QStringList{"ae-sim", "--threshold", "16"};
        QTest::newRow("scene junk") << QStringList{"ae-sim", "--scene", "x"};
        QTest::newRow("scene negative") << QStringList{"ae-sim", "--scene", "-1"};
        QTest::newRow("unknown option") << QStringList{"ae-sim", "--fast"};
        QTest::newRow("defect without file") << QStringList{"defect"};
        QTest::newRow("defect lists 0") << QStringList{"defect", "x.bin", "--lists", "0"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        int code = -1;
        run(args, &code);
        QCOMPARE(code, 2);
    }
};

QTEST_GUILESS_MAIN(TestOcprobeAe)
#include "tst_ocprobe_ae.moc"
