/*
 * Runs a separate console program once and checks what it prints, so the library calls happen
 * outside the test process. initTestCase starts the program, waits for it and stores each output
 * line in m_rows by its first word; rows then looks up one stored result per data row. If the
 * start fails, Qt Test runs none of the rows.
 */
#include <QProcess>
#include <QTest>

// Device access and identity through the exports, by the C program against a
// simulated camera with four I/O lines that the program's process plugs.
class TestDeviceExports : public QObject
{
    Q_OBJECT

    QMap<QString, QString> m_rows;

private slots:
    void initTestCase()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ORVIKCAM", "1353");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(OCACCESS, QStringList());
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString &l : lines) {
            const int space = l.indexOf(' ');
            m_rows.insert(l.left(space), l.mid(space + 1));
        }
    }

    void rows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("result");
        // These are the HRESULT values E_INVALIDARG and E_POINTER; the tests tell a bad argument
        // from a null buffer.
        const QString invalid = "0x80070057", pointer = "0x80004003";
        QTest::newRow("write at 0") << "write0" << "0x00000008";
        QTest::newRow("read at 0 reads it back") << "read0" << "0x00000008 same";
        QTest::newRow("length 0") << "length0" << invalid;
        QTest::newRow("address 0x80000000") << "negative" << invalid;
        QTest::newRow("null buffer") << "null" << pointer;
        QTest::newRow("null handle") << "nullhandle" << invalid;
        QTest::newRow("flash action 7") << "flash7" << invalid;
        QTest::newRow("flash action 0x1000000") << "flash1000000" << invalid;
        QTest::newRow("ST4 4, 0 accepted") << "st4_4_0" << "0x00000000";
        QTest::newRow("ST4 2, 0") << "st4_2_0" << invalid;
        QTest::newRow("ST4 5, 100") << "st4_5_100" << invalid;
        QTest::newRow("FPGA 0x0321") << "fpga" << "0x00000000 3.33";
        QTest::newRow("FPGA null") << "fpganull" << pointer;
        QTest::newRow("hardware version") << "hw" << "0x00000000 2.5";
        QTest::newRow("IoControl 12 at 20001") << "io12_20001" << invalid;
        QTest::newRow("IoControl 9 on line 1") << "io9_line1" << "0x00000000 as line 0";
        QTest::newRow("IoControl line 4 of four") << "io_line4" << invalid;
        QTest::newRow("revision") << "revision" << "0x00000000";
        QTest::newRow("no focus motor") << "afparam" << "0x80004001";
        QTest::newRow("no autofocus accessory") << "aaf" << "0x80004001";
    }
    void rows()
    {
        QFETCH(QString, row);
        QFETCH(QString, result);
        // Checked first because value() gives an empty string for an absent key, which would hide
        // that the program printed no such line.
        QVERIFY2(m_rows.contains(row), qPrintable(row));
        QCOMPARE(m_rows.value(row), result);
    }
};

QTEST_GUILESS_MAIN(TestDeviceExports)
#include "tst_deviceexports.moc"
