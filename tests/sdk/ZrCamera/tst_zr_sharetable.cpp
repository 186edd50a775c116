// The table of opened USB devices shared between processes, and the SDK log.
#include "sdklog.h"
#include "sharedsection.h"
#include "sharetable.h"
#include "testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended and been reaped.
std::uint32_t endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return std::uint32_t(child);
}

std::uint32_t self()
{
    return Win::currentProcessId();
}

QByteArray entry(std::uint32_t pid, std::uint32_t device)
{
    return QByteArray::number(pid) + ',' + QByteArray::number(device) + ';';
}

QByteArray table()
{
    return QByteArray::fromStdString(Zr::shareTableText());
}

} // namespace

class TestZrShareTable : public QObject
{
    Q_OBJECT

    std::string m_name;

    // Replaces the table's text (the section is the test's own).
    void setTable(const QByteArray &text)
    {
        Win::SharedSection s(m_name, Zr::kShareSectionBytes);
        QVERIFY(s.isValid());
        std::memset(s.data(), 0, s.size());
        std::memcpy(s.data(), text.constData(), std::size_t(text.size()));
    }

private slots:
    void initTestCase()
    {
        m_name = "/tv-zr-share-test-" + std::to_string(::getpid());
        qputenv("TV_ZR_SHARE_MEMORY", QByteArray::fromStdString(m_name));
        Zr::setShareSectionName(m_name);
    }
    void init() { setTable(QByteArray()); }
    void cleanupTestCase()
    {
        Zr::setShareSectionName(std::string());
        Win::SharedSection::unlink(m_name);
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("normalised");
        QTest::newRow("two") << QByteArray("4120,0;9876,1;") << QByteArray("4120,0;9876,1;");
        QTest::newRow("last without semicolon") << QByteArray("1,2;3,4") << QByteArray("1,2;3,4;");
        QTest::newRow("empty pieces") << QByteArray(";;1,2;;") << QByteArray("1,2;");
        QTest::newRow("malformed skipped") << QByteArray("x,1;1;,2;5,-1;7,8;9,99999999999;")
                                           << QByteArray("7,8;");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, normalised);
        const auto entries = Zr::parseShareTable(text.toStdString());
        QCOMPARE(QByteArray::fromStdString(Zr::formatShareTable(entries)), normalised);
    }

    void processAlive()
    {
        QVERIFY(Win::processAlive(self()));
        QVERIFY(Win::processAlive(1)); // init: another user's process counts (EPERM)
        QVERIFY(!Win::processAlive(endedPid()));
        QVERIFY(!Win::processAlive(0));
        QVERIFY(!Win::processAlive(0xFFFFFFFFu));
    }

    void addAndRemove()
    {
        Zr::shareMemAddDevice(self(), 0);
        Zr::shareMemAddDevice(self(), 0);
        QCOMPARE(table(), entry(self(), 0));
        Zr::shareMemAddDevice(self(), 1);
        QCOMPARE(table(), entry(self(), 0) + entry(self(), 1));
        Zr::shareMemAddDevice(self(), 2);
        Zr::shareMemRemoveDevice(self(), 1);
        QCOMPARE(table(), entry(self(), 0) + entry(self(), 2));
        Zr::shareMemRemoveDevice(self(), 7); // absent: unchanged
        QCOMPARE(table(), entry(self(), 0) + entry(self(), 2));
    }

    void checkDropsEndedProcesses()
    {
        QCOMPARE(Zr::shareMemCheckDevice(0), 0u); // empty stays empty
        QCOMPARE(table(), QByteArray());
        const std::uint32_t dead = endedPid();
        setTable(entry(dead, 2) + entry(self(), 2));
        QCOMPARE(Zr::shareMemCheckDevice(2), 1u);
        QCOMPARE(table(), entry(self(), 2));
        setTable(entry(dead, 3));
        QCOMPARE(Zr::shareMemCheckDevice(3), 0u);
        QCOMPARE(table(), QByteArray());
        // The calling process's own entry counts as held too.
        setTable(entry(self(), 4));
        QCOMPARE(Zr::shareMemCheckDevice(4), 1u);
        QCOMPARE(Zr::shareMemCheckDevice(5), 0u);
        // A text without its zero byte is read within the section.
        Win::SharedSection s(m_name, Zr::kShareSectionBytes);
        std::memset(s.data(), ';', s.size());
        QCOMPARE(Zr::shareMemCheckDevice(4), 0u);
        QCOMPARE(table(), QByteArray());
    }

    void fullTable()
    {
        // Ended processes make room first; living ones refuse the new entry.
        const std::uint32_t dead = endedPid();
        QByteArray text;
        for (std::uint32_t d = 0; text.size() + entry(dead, d).size() < 4096; ++d)
            text += entry(dead, d);
        setTable(text);
        Zr::shareMemAddDevice(self(), 9);
        QCOMPARE(table(), entry(self(), 9));
        text.clear();
        for (std::uint32_t d = 1000; text.size() + entry(self(), d).size() < 4096; ++d)
            text += entry(self(), d);
        setTable(text);
        Zr::shareMemAddDevice(self(), 9);
        QCOMPARE(table(), text);
    }

    // A second process holds device 3: in use while it runs, free once it ended.
    void twoProcesses()
    {
        QProcess holder;
        holder.start(QStringLiteral(ZR_SHARE_HOLDER), {"3"});
        QVERIFY(holder.waitForStarted(30000));
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        const std::uint32_t pid = std::uint32_t(holder.processId());
        QCOMPARE(table(), entry(pid, 3));
        QCOMPARE(Zr::shareMemCheckDevice(3), 1u);
        QCOMPARE(Zr::shareMemCheckDevice(4), 0u);
        Zr::shareMemAddDevice(self(), 4);
        QCOMPARE(table(), entry(pid, 3) + entry(self(), 4));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitCode(), 0);
        QCOMPARE(table(), entry(pid, 3) + entry(self(), 4)); // it left its entry
        QCOMPARE(Zr::shareMemCheckDevice(3), 0u);
        QCOMPARE(table(), entry(self(), 4));
    }

    // Two processes adding at once: the section's lock keeps every entry.
    void concurrentAdds()
    {
        QStringList devices[2];
        for (int d = 0; d < 150; ++d)
            devices[d % 2] << QString::number(d);
        QProcess holders[2];
        for (int i = 0; i < 2; ++i) {
            holders[i].start(QStringLiteral(ZR_SHARE_HOLDER), QStringList{"--go"} + devices[i]);
            QVERIFY(holders[i].waitForStarted(30000));
            QVERIFY(holders[i].waitForReadyRead(30000));
            QCOMPARE(holders[i].readLine().trimmed(), QByteArray("waiting"));
        }
        for (QProcess &h : holders)
            h.write("go\n");
        for (QProcess &h : holders)
            QVERIFY(h.waitForBytesWritten(30000));
        for (QProcess &h : holders) {
            while (!h.canReadLine())
                QVERIFY(h.waitForReadyRead(30000));
            QCOMPARE(h.readLine().trimmed(), QByteArray("ready"));
        }
        const auto entries = Zr::parseShareTable(Zr::shareTableText());
        QCOMPARE(int(entries.size()), 150);
        for (int d = 0; d < 150; ++d)
            QCOMPARE(Zr::shareMemCheckDevice(std::uint32_t(d)), 1u);
        for (QProcess &h : holders) {
            h.closeWriteChannel();
            QVERIFY(h.waitForFinished(30000));
        }
        QCOMPARE(Zr::shareMemCheckDevice(0), 0u);
        QCOMPARE(table(), QByteArray());
    }

    void logLevels_data()
    {
        QTest::addColumn<uint>("level");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("0") << 0u << QByteArray("Info");
        QTest::newRow("1") << 1u << QByteArray("Error");
        QTest::newRow("2") << 2u << QByteArray("Warning");
        QTest::newRow("3") << 3u << QByteArray("Operate");
        QTest::newRow("4") << 4u << QByteArray("Data");
        QTest::newRow("7") << 7u << QByteArray("Unknow");
    }
    void logLevels()
    {
        QFETCH(uint, level);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray(Zr::sdkLogLevelText(level)), text);
    }

    void logLine()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("ZrSDKLog"); // made by the first line
        Zr::setSdkLogFolder(folder.toUtf8().constData());
        QCOMPARE(Zr::writeSdkLog(7, "dev", "Something", "Fix it", 42, "Unit"), 0u);
        Zr::logOperate("Get Fpga DSN", 1234, "Orvik_Fx3Cap");
        const QByteArray log = TvTest::readFile(folder + "/SDK_00.log");
        const QList<QByteArray> lines = log.split('\n');
        QCOMPARE(lines.size(), 4); // the Operate line's solution ends in its own newline
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QRegularExpression first(
            "^Unknow\\t\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}\\tDeviceID:dev\\tSource-Line:" +
            QRegularExpression::escape(exe) + "\\(Unit-L0042\\)\\tProcessName:" + QRegularExpression::escape(exe) +
            "\\tDescription:Something\\tSolution:Fix it$");
        QVERIFY2(first.match(QString::fromUtf8(lines[0])).hasMatch(), lines[0].constData());
        QVERIFY(lines[1].startsWith("Operate\t"));
        QVERIFY(lines[1].contains("\tDeviceID:NULL\t"));
        QVERIFY(lines[1].contains("(Orvik_Fx3Cap-L1234)"));
        QVERIFY(lines[1].endsWith("\tDescription:Get Fpga DSN\tSolution:NULL"));
        QCOMPARE(lines[2], QByteArray());

        // A folder whose parent is missing loses the line.
        Zr::setSdkLogFolder(dir.filePath("missing/ZrSDKLog").toUtf8().constData());
        QCOMPARE(Zr::writeSdkLog(3, "NULL", "lost", "NULL\n", 1, "Unit"), 24578u);
        // Long folders are cut to 255 characters; null keeps the folder.
        Zr::setSdkLogFolder(std::string(300, 'a').c_str());
        QCOMPARE(Zr::sdkLogFolder().size(), std::size_t(255));
        Zr::setSdkLogFolder(nullptr);
        QCOMPARE(Zr::sdkLogFolder().size(), std::size_t(255));
    }
};

TV_TEST_MAIN(TestZrShareTable)
#include "tst_zr_sharetable.moc"
