// The zr-fx3 tool: a sealed command block, and whole streams from the
// simulated camera whose delivered frames carry the simulator's CRC-32s.
#include "testkit.h"

#include <QProcess>

class TestZrFx3Tool : public QObject
{
    Q_OBJECT

    static QByteArray run(const QStringList &args, int *exitCode = nullptr)
    {
        QProcess tool;
        tool.start(ZR_FX3, args);
        if (!tool.waitForFinished(600000))
            return QByteArray();
        if (exitCode)
            *exitCode = tool.exitCode();
        return tool.readAllStandardOutput();
    }

private slots:
    void cmdblock()
    {
        const QByteArray block = run({"cmdblock", "0", "01"});
        QCOMPARE(block.size(), 1023);
        QCOMPARE(block.mid(1021, 2).toHex(), QByteArray("f75f"));
    }

    void grab_data()
    {
        QTest::addColumn<QString>("knobs");
        QTest::addColumn<QByteArray>("counts"); // empty: some incomplete
        QTest::newRow("whole") << "size=640x480,frames=20" << QByteArray("complete=20 incomplete=0");
        QTest::newRow("lose-trailer-every-5") << "size=640x480,frames=20,lose-trailer-every=5" << QByteArray();
    }

    void grab()
    {
        QFETCH(QString, knobs);
        QFETCH(QByteArray, counts);
        int exitCode = -1;
        const QList<QByteArray> lines = run({"grab", "--sim", knobs}, &exitCode).split('\n');
        QCOMPARE(exitCode, 0);
        QVERIFY(lines.size() > 2);
        if (!counts.isEmpty())
            QCOMPARE(lines.first(), counts);
        else
            QVERIFY(!lines.first().endsWith("incomplete=0"));
        QVERIFY(lines.contains("mismatch=0"));
    }
};

TV_TEST_MAIN(TestZrFx3Tool)
#include "tst_zr_fx3tool.moc"
