#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Every export of the library once, by the C program: on a null handle and
// on the opened simulated cameras (colour "0-3723", monochrome 8142), each
// pass against its list of expected lines.
class TestOcall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QStringList lines(const QString &text) { return text.split('\n', Qt::SkipEmptyParts); }

    static QStringList readLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return lines(QString::fromUtf8(f.readAll()));
    }

    // The program's lines, or an empty list when it failed.
    QStringList run(const QStringList &args, const QString &ledLog = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ORVIKCAM", "3723,8142");
        if (!ledLog.isEmpty())
            env.insert("TV_SIM_ORVIKCAM_LEDLOG", ledLog); // what the simulated cameras received
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(OCALL, args);
        if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return {};
        return lines(QString::fromUtf8(p.readAllStandardOutput()));
    }

    static QString golden(const QString &pass) { return QString(GOLDEN_DIR) + "/ocall_" + pass + ".txt"; }

    QString logPath() const { return m_dir.filePath("log.txt"); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void passes_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::newRow("null handle") << "null";
        QTest::newRow("opened cameras") << "handle";
    }
    void passes()
    {
        QFETCH(QString, pass);
        QFile::remove(logPath());
        const QStringList got = pass == "null" ? run({"null"}) : run({"handle", logPath(), m_dir.path()});
        const QStringList expected = readLines(golden(pass));
        QVERIFY(!expected.isEmpty());
        QVERIFY2(!got.isEmpty(), "ocall failed");
        for (int i = 0; i < qMin(got.size(), expected.size()); ++i)
            QVERIFY2(got[i] == expected[i],
                     qPrintable(QString("line %1: got \"%2\", expected \"%3\"").arg(i + 1).arg(got[i], expected[i])));
        QCOMPARE(got.size(), expected.size());
    }

    // The rows whose arguments the export itself checks or changes, in the
    // log of the handle pass.
    void namedRowsInTheLog()
    {
        QFile::remove(logPath());
        const QString leds = m_dir.filePath("leds.txt");
        QFile::remove(leds);
        QVERIFY(!run({"handle", logPath(), m_dir.path()}, leds).isEmpty());
        // Flashing with a period below 500 goes out at 500; other states as given.
        QCOMPARE(readLines(leds), QStringList({"led 0 2 500", "led 0 1 100"}));
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        // Refused: its call line and nothing else (no operation line after it).
        const QRegularExpression refused("Orvikcam_put_AutoExpoEnable: arg = \\(0x[0-9a-f]+, 3\\)\n([^\n]*)\n");
        const QRegularExpressionMatch m = refused.match(log);
        QVERIFY2(m.hasMatch(), "no call line for put_AutoExpoEnable(3)");
        QVERIFY2(m.captured(1).contains(": arg = ("), qPrintable(m.captured(1)));
        QVERIFY(log.contains(QRegularExpression("Orvikcam_put_LEDState: arg = \\(0x[0-9a-f]+, 0, 2, 100\\)")));
        QVERIFY(log.contains(QRegularExpression("Orvikcam_rwc_Flash: arg = \\(0x[0-9a-f]+, 0x01000000, ")));
        QVERIFY(log.contains(QRegularExpression("DllRwcFlash: arg = \\(0x[0-9a-f]+, 0x01000000, ")));
        // Actions below the limit go out with 0x2000000 added.
        QVERIFY(log.contains(QRegularExpression("Orvikcam_rwc_Flash: arg = \\(0x[0-9a-f]+, 0x02000007, ")));
    }

    // Every name of the export table has its row in both passes.
    void everyExportHasItsRows()
    {
        const QStringList table = readLines(EXPORTS_TXT);
        QStringList names;
        for (const QString &l : table) {
            const QString name = l.section('#', 0, 0).trimmed();
            if (!name.isEmpty())
                names << name;
        }
        QCOMPARE(names.size(), 219);
        for (const QString &pass : {QString("null"), QString("handle")}) {
            QSet<QString> rows;
            for (const QString &l : readLines(golden(pass)))
                rows.insert(l.section(' ', 0, 0));
            for (const QString &name : names)
                QVERIFY2(rows.contains(name), qPrintable(pass + ": no row for " + name));
        }
    }
};

QTEST_GUILESS_MAIN(TestOcall)
#include "tst_ocall.moc"
