// The table of opened USB devices shared between processes, and the SDK log.
#include "sdklog.h"
#include "sharedsection.h"
#include "sharetable.h"
#include "testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended and been reaped.
std::uint32_t endedPid()
{
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs none of the test's exit handlers and does not
    // flush output buffers copied from the parent.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // By now waitpid has reaped the child. An unreaped child would stay as a zombie that still
    // holds its id, and processAlive could take it for a running process.
    return std::uint32_t(child);
}

std::uint32_t self()
{
    return Win::currentProcessId();
}

// One table entry in the form the library writes: entry(4120, 0) gives "4120,0;". Expected tables
// are built by joining these in the order the devices were added.
QByteArray entry(std::uint32_t pid, std::uint32_t device)
{
    return QByteArray::number(pid) + ',' + QByteArray::number(device) + ';';
}

// Reading the text drops nothing: twoProcesses still finds the holder's entry here after that
// process has ended. Tests can therefore look at the table before and after a check cleans it.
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
        // No named lock is taken, so call this while no other process is changing the table. The
        // text must be shorter than the section, because the copy below does not check its length.
        Win::SharedSection s(m_name, Zr::kShareSectionBytes);
        QVERIFY(s.isValid());
        // Clearing the whole section first leaves no tail of a longer older text and puts a zero
        // byte after the new one.
        std::memset(s.data(), 0, s.size());
        std::memcpy(s.data(), text.constData(), std::size_t(text.size()));
    }

private slots:
    void initTestCase()
    {
        // The process id in the name keeps test runs that overlap from sharing one table.
        m_name = "/tv-zr-share-test-" + std::to_string(::getpid());
        // The variable is for the holder processes, which inherit this environment; the call after
        // it sets the name for this process. Both must carry the same name, or the holders would
        // fill a different table.
        qputenv("TV_ZR_SHARE_MEMORY", QByteArray::fromStdString(m_name));
        Zr::setShareSectionName(m_name);
    }
    // Runs before each test function and each data row, so every case starts from an empty table.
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
        // A last entry without its semicolon still counts, and formatting adds the semicolon back.
        QTest::newRow("last without semicolon") << QByteArray("1,2;3,4") << QByteArray("1,2;3,4;");
        QTest::newRow("empty pieces") << QByteArray(";;1,2;;") << QByteArray("1,2;");
        // In turn: a process id that is no number, a piece without a comma, an empty process id, a
        // negative device, the one good entry, and a device above the 32-bit limit of 4294967295.
        // A bad piece is passed over and does not end the parsing.
        QTest::newRow("malformed skipped") << QByteArray("x,1;1;,2;5,-1;7,8;9,99999999999;")
                                           << QByteArray("7,8;");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, normalised);
        // Parsing and formatting are checked as a pair, so the rows can state both sides as plain
        // text.
        const auto entries = Zr::parseShareTable(text.toStdString());
        QCOMPARE(QByteArray::fromStdString(Zr::formatShareTable(entries)), normalised);
    }

    void processAlive()
    {
        QVERIFY(Win::processAlive(self()));
        QVERIFY(Win::processAlive(1)); // init: another user's process counts (EPERM)
        QVERIFY(!Win::processAlive(endedPid()));
        // Neither this value nor the next names a process. To kill(), 0 means the caller's own
        // process group, and 0xFFFFFFFF read as a signed id is -1, which means all processes the
        // caller may signal.
        QVERIFY(!Win::processAlive(0));
        QVERIFY(!Win::processAlive(0xFFFFFFFFu));
    }

    // Writes stay within the section; the named lock excludes another opening of it.
    void sectionWriteAndLock()
    {
        Win::SharedSection a(m_name, Zr::kShareSectionBytes);
        QVERIFY(a.isValid());
        const char text[] = "1,2;";
        // sizeof counts the closing zero, so five bytes are written and the text ends by itself.
        QVERIFY(a.write(0, text, sizeof text));
        // The last byte of the section is still writable; the next call starts at the same offset
        // but needs one byte more than there is.
        QVERIFY(a.write(Zr::kShareSectionBytes - 1, "", 1));
        QVERIFY(!a.write(Zr::kShareSectionBytes - 1, "ab", 2));
        // Even a write of no bytes is refused when its offset lies past the end, so the offset has
        // to be checked as well as the length.
        QVERIFY(!a.write(Zr::kShareSectionBytes + 1, "", 0));
        QCOMPARE(table(), QByteArray("1,2;"));

        std::atomic<bool> taken{false};
        std::thread other;
        // The results are kept here and checked after the join. A failing QVERIFY returns from the
        // function, and destroying a thread that was not joined would terminate the test.
        bool first = false, early = false;
        {
            Win::NamedLock lock(a);
            first = lock.locked();
            other = std::thread([&] {
                // The thread opens the section by name for itself, so the lock has to work between
                // openings and not just on one shared object.
                Win::SharedSection b(m_name, Zr::kShareSectionBytes);
                Win::NamedLock second(b);
                taken = second.locked();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            early = taken; // the other opening still waits for the first holder
        }
        // The join has to come after the block has released the first lock; inside the block it
        // would wait forever for a thread that waits for that lock.
        other.join();
        QVERIFY(first);
        QVERIFY(!early);
        QVERIFY(taken);
    }

    void addAndRemove()
    {
        // Adding the same process and device twice leaves one entry.
        Zr::ShareMemAddDevice(self(), 0);
        Zr::ShareMemAddDevice(self(), 0);
        QCOMPARE(table(), entry(self(), 0));
        Zr::ShareMemAddDevice(self(), 1);
        QCOMPARE(table(), entry(self(), 0) + entry(self(), 1));
        Zr::ShareMemAddDevice(self(), 2);
        Zr::ShareMemRemoveDevice(self(), 1);
        QCOMPARE(table(), entry(self(), 0) + entry(self(), 2));
        Zr::ShareMemRemoveDevice(self(), 7); // absent: unchanged
        QCOMPARE(table(), entry(self(), 0) + entry(self(), 2));
    }

    void checkDropsEndedProcesses()
    {
        QCOMPARE(Zr::ShareMemCheckDevice(0), 0u); // empty stays empty
        QCOMPARE(table(), QByteArray());
        const std::uint32_t dead = endedPid();
        // Device 2 has an ended and a living holder. The check drops the first and still reports
        // the device as held, which is the result 1.
        setTable(entry(dead, 2) + entry(self(), 2));
        QCOMPARE(Zr::ShareMemCheckDevice(2), 1u);
        QCOMPARE(table(), entry(self(), 2));
        setTable(entry(dead, 3));
        QCOMPARE(Zr::ShareMemCheckDevice(3), 0u);
        QCOMPARE(table(), QByteArray());
        // The calling process's own entry counts as held too.
        setTable(entry(self(), 4));
        QCOMPARE(Zr::ShareMemCheckDevice(4), 1u);
        QCOMPARE(Zr::ShareMemCheckDevice(5), 0u);
        // A text without its zero byte is read within the section.
        Win::SharedSection s(m_name, Zr::kShareSectionBytes);
        // With every byte a semicolon there is no closing zero and each piece is empty. The check
        // finds no entry and leaves an empty table behind.
        std::memset(s.data(), ';', s.size());
        QCOMPARE(Zr::ShareMemCheckDevice(4), 0u);
        QCOMPARE(table(), QByteArray());
    }

    void fullTable()
    {
        // Ended processes make room first; living ones refuse the new entry.
        const std::uint32_t dead = endedPid();
        QByteArray text;
        // Stops before the text would reach 4096 characters, so it holds at most 4095 and a
        // closing zero still fits.
        for (std::uint32_t d = 0; text.size() + entry(dead, d).size() < 4096; ++d)
            text += entry(dead, d);
        setTable(text);
        Zr::ShareMemAddDevice(self(), 9);
        // All ended entries go at once, not just enough of them to fit the new one.
        QCOMPARE(table(), entry(self(), 9));
        text.clear();
        // Starting at 1000 keeps the entries equally long and clear of device 9. With process id
        // 4120 each takes 10 characters: 409 of them make 4090, and the 7 of "4120,9;" would bring
        // 4097.
        for (std::uint32_t d = 1000; text.size() + entry(self(), d).size() < 4096; ++d)
            text += entry(self(), d);
        setTable(text);
        QTemporaryDir logDir;
        // The folder is set just before the refused add, so the refusal is the first line of a new
        // log.
        Zr::setSdkLogFolder(logDir.path().toUtf8().constData());
        Zr::ShareMemAddDevice(self(), 9);
        QCOMPARE(table(), text);
        const QByteArray log = TvTest::readFile(logDir.filePath("SDK_00.log"));
        QVERIFY2(log.startsWith("Error\t"), log.constData());
        QVERIFY(log.contains("\tDescription:Share Memory Full: device 9 of process " + QByteArray::number(self())));
    }

    // A second process holds device 3: in use while it runs, free once it ended.
    void twoProcesses()
    {
        QProcess holder;
        holder.start(QStringLiteral(ZR_SHARE_HOLDER), {"3"});
        QVERIFY(holder.waitForStarted(30000));
        QVERIFY(holder.waitForReadyRead(30000));
        // The table is read straight after this line, so the holder must print it once its entry
        // is in place.
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        const std::uint32_t pid = std::uint32_t(holder.processId());
        QCOMPARE(table(), entry(pid, 3));
        QCOMPARE(Zr::ShareMemCheckDevice(3), 1u);
        QCOMPARE(Zr::ShareMemCheckDevice(4), 0u);
        Zr::ShareMemAddDevice(self(), 4);
        QCOMPARE(table(), entry(pid, 3) + entry(self(), 4));
        // The end of its input is the holder's signal to exit.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitCode(), 0);
        QCOMPARE(table(), entry(pid, 3) + entry(self(), 4)); // it left its entry
        // Waiting for the finish has also reaped the holder, so its id counts as ended and this
        // check removes the entry it left.
        QCOMPARE(Zr::ShareMemCheckDevice(3), 0u);
        QCOMPARE(table(), entry(self(), 4));
    }

    // Processes adding (and churning) at once: the section's lock keeps every entry.
    void concurrentAdds_data()
    {
        QTest::addColumn<int>("processes");
        QTest::addColumn<int>("devices");
        // The row names give processes by devices for each, while the second column is the total:
        // 2 x 75 makes 150.
        QTest::newRow("2 x 75") << 2 << 150;
        QTest::newRow("8 x 25") << 8 << 200;
    }
    void concurrentAdds()
    {
        QFETCH(int, processes);
        QFETCH(int, devices);
        std::vector<QStringList> lists(static_cast<std::size_t>(processes));
        // Devices are dealt out in turn, so no two processes add the same one: with two processes,
        // one gets the even numbers and the other the odd.
        for (int d = 0; d < devices; ++d)
            lists[std::size_t(d % processes)] << QString::number(d);
        std::vector<std::unique_ptr<QProcess>> holders;
        for (const QStringList &list : lists) {
            holders.push_back(std::make_unique<QProcess>());
            QProcess &h = *holders.back();
            // With --go the holder reports "waiting" and adds nothing until it is told to.
            // Starting them all first lets the adds overlap.
            h.start(QStringLiteral(ZR_SHARE_HOLDER), QStringList{"--go"} + list);
            QVERIFY(h.waitForStarted(30000));
            QVERIFY(h.waitForReadyRead(30000));
            QCOMPARE(h.readLine().trimmed(), QByteArray("waiting"));
        }
        // write() may just queue the line; the next loop makes sure it is sent.
        for (auto &h : holders)
            h->write("go\n");
        for (auto &h : holders)
            QVERIFY(h->waitForBytesWritten(30000));
        for (auto &h : holders) {
            // The line may already be buffered from the wait above, or arrive in parts. Waiting
            // for new data without looking first could time out.
            while (!h->canReadLine())
                QVERIFY(h->waitForReadyRead(30000));
            QCOMPARE(h->readLine().trimmed(), QByteArray("ready"));
        }
        // A lost update between two processes would show as a missing entry. All 200 fit: with a
        // seven-digit process id and a three-digit device an entry takes 12 characters, 2400 in
        // all.
        const auto entries = Zr::parseShareTable(Zr::shareTableText());
        QCOMPARE(int(entries.size()), devices);
        for (int d = 0; d < devices; ++d)
            QCOMPARE(Zr::ShareMemCheckDevice(std::uint32_t(d)), 1u);
        for (auto &h : holders) {
            h->closeWriteChannel();
            QVERIFY(h->waitForFinished(30000));
        }
        // One check, for device 0 alone, clears the entries of all ended holders whatever their
        // device.
        QCOMPARE(Zr::ShareMemCheckDevice(0), 0u);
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
        // A number outside the named levels gets this text, spelled as the log carries it; logLine
        // matches the same spelling.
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
        // The file holds three newlines, one of them from the second line's solution, so the split
        // gives the two lines and two empty pieces.
        const QList<QByteArray> lines = log.split('\n');
        QCOMPARE(lines.size(), 4); // the Operate line's solution ends in its own newline
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // Level 7 has no name of its own, the milliseconds follow a colon, and line number 42 is
        // padded to four digits. The program name is escaped because it may contain characters
        // special to the pattern.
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
        // The first line made its missing folder, but a missing parent is not made. The writer
        // reports that with this code and not with 0.
        QCOMPARE(Zr::writeSdkLog(3, "NULL", "lost", "NULL\n", 1, "Unit"), 24578u);
        // Folders over 255 bytes and null are refused; the folder stays.
        QVERIFY(Zr::setSdkLogFolder(std::string(255, 'a').c_str()));
        QVERIFY(!Zr::setSdkLogFolder(std::string(256, 'b').c_str()));
        // The folder need not exist to be accepted: 255 characters pass and 256 do not.
        QCOMPARE(Zr::sdkLogFolder(), std::string(255, 'a'));
        QVERIFY(!Zr::setSdkLogFolder(nullptr));
        QCOMPARE(Zr::sdkLogFolder(), std::string(255, 'a'));
    }
};

TV_TEST_MAIN(TestZrShareTable)
#include "tst_zr_sharetable.moc"
