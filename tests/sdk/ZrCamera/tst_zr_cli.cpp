// zr-cli over the library: the log's default folder and the folders it
// refuses, the shared table between processes as enumeration sees it, and
// BMP files checked by outside readers.
#include "sharedsection.h"
#include "sharetable.h"
#include "testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// Tests start the command-line tool as a child process and judge it by its exit code, its printed
// lines and the files it leaves. The environment ties the children together: it selects simulated
// cameras, a temporary folder and a share section whose name this process uses too. initTestCase()
// must set that name before the first child starts.
class TestZrCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Contains this process's id, so test runs going on at the same time do not share a table.
    QString m_section;

    // Extends the system environment, so programs are still found through PATH. Tests that inspect
    // the log pass a folder of their own; the others share m_tmp. The camera count of 2 provides
    // the devices 0 and 1 that openedElsewhere() looks for.
    QProcessEnvironment environment(const QString &tmpdir = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmpdir.isEmpty() ? m_tmp.path() : tmpdir);
        env.insert("TV_ZR_SHARE_MEMORY", m_section);
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ZRFX3", "2");
        return env;
    }
    struct Run
    {
        // Stays -1 when the tool crashes or does not finish within a minute, so a comparison with
        // 0 fails in those cases too.
        int exitCode = -1;
        QByteArray out;
    };
    static Run run(const QStringList &args, const QProcessEnvironment &env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZR_CLI), args);
        Run r;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        // Standard output alone is kept; what the tool writes to standard error is not part of the
        // result.
        r.out = p.readAllStandardOutput();
        return r;
    }
    Run cli(const QStringList &args) const { return run(args, environment()); }
    // Built from the effective user id, which the tool's log folder name has to match.
    static QString logFolderName() { return "ZrSDKLog-" + QString::number(::geteuid()); }

private slots:
    void initTestCase()
    {
        m_section = "/tv-zr-cli-" + QString::number(QCoreApplication::applicationPid());
        // This process reads the same table directly through Zr::shareTableText(), so it needs the
        // name the children get from their environment.
        Zr::setShareSectionName(m_section.toStdString());
    }
    // A shared memory name outlives the processes that used it, so it has to be removed
    // explicitly.
    void cleanupTestCase() { Win::SharedSection::unlink(m_section.toStdString()); }

    void versionLine()
    {
        // A fresh folder, so the log holds this one call. The pattern below is anchored at both
        // ends and would fail on records left by other tests.
        QTemporaryDir tmp;
        const Run r = run({"version"}, environment(tmp.path()));
        QCOMPARE(r.exitCode, 0);
        // 16842753 is 0x01010001.
        QCOMPARE(r.out, QByteArray("16842753\n"));
        const QString folder = tmp.filePath(logFolderName());
        struct stat st {};
        QCOMPARE(::stat(folder.toUtf8().constData(), &st), 0);
        // The mask 07777 includes the set-id and sticky bits, so the folder must have exactly mode
        // 0700 and no extra bits.
        QCOMPARE(int(st.st_mode & 07777), 0700);
        const QByteArray log = TvTest::readFile(folder + "/SDK_00.log");
        const QRegularExpression record(
            "^Info\\t\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}\\tDeviceID:NULL\\t"
            "Source-Line:libZrCamera\\.so\\(ZrCameraControl-L0\\d{3}\\)\\tProcessName:zr-cli\\t"
            "Description:Get SDK Version\\tSolution:NULL\\n\\n$");
        QVERIFY2(record.match(QString::fromUtf8(log)).hasMatch(), log.constData());
        // The group and other read bits must both be clear, so the masked permissions compare
        // equal to an empty set.
        QCOMPARE(QFileInfo(folder + "/SDK_00.log").permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
    }

    // Folders and files the log refuses: the export still answers, nothing is written.
    void refusedLogPlaces_data()
    {
        QTest::addColumn<QString>("place");
        // The short strings steer the setup in refusedLogPlaces(), and the numeric ones are
        // themselves the folder's mode in octal.
        QTest::newRow("symlinked file") << "symlink";
        QTest::newRow("foreign folder") << "foreign";
        QTest::newRow("0777 folder") << "0777";
        QTest::newRow("group-writable folder") << "0770";
        QTest::newRow("read-only folder") << "0500";
        QTest::newRow("folder is a file") << "file";
    }
    void refusedLogPlaces()
    {
        QFETCH(QString, place);
        QTemporaryDir tmp;
        const QByteArray folder = tmp.filePath(logFolderName()).toUtf8();
        const QByteArray target = tmp.filePath("target").toUtf8();
        if (place == "file") {
            // Puts a plain file where the log folder belongs. The temporary QFile closes it again
            // at the end of the statement.
            QVERIFY(QFile(QString::fromUtf8(folder)).open(QIODevice::WriteOnly));
        } else {
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        }
        if (place == "symlink") {
            QVERIFY(QFile(QString::fromUtf8(target)).open(QIODevice::WriteOnly));
            // The link carries the log file's own name and leads to an empty file, so a log
            // written through it would make the target grow.
            QCOMPARE(::symlink(target.constData(), (folder + "/SDK_00.log").constData()), 0);
        } else if (place == "foreign") {
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder to another user");
            // Changing the owner needs root, hence the skip above. The id 65534 differs from the
            // tester's, which is what makes the folder foreign.
            QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
        } else if (place != "file") {
            // Parsed in base 8, so "0770" becomes mode 0770. chmod is used because the mode given
            // to mkdir is reduced by the umask.
            QCOMPARE(::chmod(folder.constData(), mode_t(place.toUInt(nullptr, 8))), 0);
        }
        const Run r = run({"version"}, environment(tmp.path()));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("16842753\n"));
        if (place == "symlink")
            QCOMPARE(QFileInfo(QString::fromUtf8(target)).size(), 0);
        else if (place != "file")
            QVERIFY(!QFile::exists(QString::fromUtf8(folder + "/SDK_00.log")));
        ::chmod(folder.constData(), 0700);
    }

    // The camera commands on the first simulated camera, each in its own process.
    void cameraCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("open") << QStringList{"open"} << "^status 0\n$";
        // The pattern wants exactly three frame lines and then the status. A 64x16 frame of 1024
        // bytes has one byte per pixel.
        QTest::newRow("grab") << QStringList{"grab", "3"} << "^(frame \\d+ 64x16 1024\n){3}status 0\n$";
        QTest::newRow("get-int") << QStringList{"get-int", "Gain"} << "^status 0 value 10 0\\.\\.48\n$";
        QTest::newRow("set-int") << QStringList{"set-int", "ExposureTime", "5000"} << "^status 0\n$";
        // The row above sets 5000 and gets status 0; 5 is outside the range and gets status 5.
        QTest::newRow("set-int out of range") << QStringList{"set-int", "ExposureTime", "5"} << "^status 5\n$";
        QTest::newRow("get-string firmware") << QStringList{"get-string", "DeviceFirmwareVersion"}
                                             << "^status 0 value 102\n$";
        QTest::newRow("get-enum") << QStringList{"get-enum", "TriggerMode"} << "^status 0 value 0 entries 2\n$";
        QTest::newRow("set-float") << QStringList{"set-float", "Gamma", "1.5"} << "^status 0\n$";
        // An unknown name gives status 2, and the value is still printed, as 0.
        QTest::newRow("unknown name") << QStringList{"get-bool", "Nothing"} << "^status 2 value 0\n$";
        QTest::newRow("trigger") << QStringList{"trigger"} << "^status 0\n$";
        QTest::newRow("unplug") << QStringList{"unplug"} << "^gone 0\n$";
    }
    void cameraCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, pattern);
        const Run r = cli(args);
        QVERIFY2(QRegularExpression(pattern).match(QString::fromUtf8(r.out)).hasMatch(), r.out.constData());
    }

    // Two holders enter devices 0 and 1; enumeration sees both held, and
    // device 0 free once its holder was killed.
    void openedElsewhere()
    {
        QProcess holders[2];
        QProcessEnvironment env = environment();
        // The holders start one after the other, and each must report ready before the next
        // begins. This fixes their order in the table, which the text comparison below relies on.
        for (int i = 0; i < 2; ++i) {
            holders[i].setProcessEnvironment(env);
            holders[i].start(QStringLiteral(ZR_SHARE_HOLDER), {QString::number(i)});
            QVERIFY(holders[i].waitForStarted(30000));
            // Output may arrive in pieces, so the loop waits until a whole line is there.
            while (!holders[i].canReadLine())
                QVERIFY(holders[i].waitForReadyRead(30000));
            QCOMPARE(holders[i].readLine().trimmed(), QByteArray("ready"));
        }
        const QByteArray p1 = QByteArray::number(holders[0].processId());
        const QByteArray p2 = QByteArray::number(holders[1].processId());
        // The table reads as process id, comma, device index, semicolon: ids 4100 and 4101 would
        // give "4100,0;4101,1;".
        QCOMPARE(QByteArray::fromStdString(Zr::shareTableText()), p1 + ",0;" + p2 + ",1;");
        Run r = cli({"enum"});
        QCOMPARE(r.exitCode, 0);
        // The leading line break ties the match to the start of a line, so the device index cannot
        // match the tail of a longer number.
        QVERIFY2(r.out.contains("\n0 usb 04B4:00F3 00ABCDEF.00000123- usable 1 opened-elsewhere 1\n"), r.out);
        QVERIFY2(r.out.contains("\n1 usb 04B4:00F3 00ABCDF0.00000123- usable 1 opened-elsewhere 1\n"), r.out);
        ::kill(pid_t(holders[0].processId()), SIGKILL);
        // SIGKILL leaves the holder no chance to give up its entry. Waiting also reaps it; until
        // then its process id would still exist as a zombie.
        QVERIFY(holders[0].waitForFinished(30000));
        r = cli({"enum"});
        QVERIFY2(r.out.contains("\n0 usb 04B4:00F3 00ABCDEF.00000123- usable 1 opened-elsewhere 0\n"), r.out);
        // The dead holder's entry is gone, while the living one keeps its place and index.
        QCOMPARE(QByteArray::fromStdString(Zr::shareTableText()), p2 + ",1;");
        // Closing the holder's standard input is its signal to end, so the second one leaves in
        // the normal way.
        holders[1].closeWriteChannel();
        QVERIFY(holders[1].waitForFinished(30000));
    }

    void monoBmp()
    {
        const QString file = m_tmp.filePath("a.bmp");
        const Run r = cli({"save-bmp", "--mono", "3x2", "--pixels", "1,2,3,4,5,6", file});
        QCOMPARE(r.exitCode, 0);
        // The buffer printed after saving has its two rows swapped: 1,2,3,4,5,6 has become
        // 4,5,6,1,2,3, so the caller's pixels are changed by the save.
        QCOMPARE(r.out, QByteArray("status 0\nbuffer 4,5,6,1,2,3\n"));
        const QByteArray bmp = TvTest::readFile(file);
        // 14 + 40 header bytes and 256 palette entries of 4 bytes make 1078. Two rows of three
        // pixels, each padded to 4 bytes, add 8 for a total of 1086.
        QCOMPARE(bmp.size(), 1086);
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
        QCOMPARE(u32(2), 1086u);
        QCOMPARE(u32(10), 1078u);
        QCOMPARE(u32(14), 40u);
        QCOMPARE(u32(18), 3u);
        QCOMPARE(u32(22), 2u);
        QCOMPARE(u16(26), quint16(1));
        QCOMPARE(u16(28), quint16(8));
        QCOMPARE(u32(34), 8u);
        // Palette entry 200 must be the grey C8 C8 C8 with a zero fourth byte, so pixel values map
        // to equal grey levels.
        QCOMPARE(bmp.mid(54 + 4 * 200, 4), QByteArray("\xC8\xC8\xC8\x00", 4));
        // A BMP with positive height stores the bottom row first, so 4,5,6 leads, and each row
        // ends in one zero byte of padding.
        QCOMPARE(bmp.mid(1078), QByteArray("\x04\x05\x06\x00\x01\x02\x03\x00", 8));
        QProcess identify;
        identify.start("identify", {"-format", "%wx%h", file});
        if (!identify.waitForStarted())
            QSKIP("identify (imagemagick) is not installed");
        QVERIFY(identify.waitForFinished(60000));
        QCOMPARE(identify.readAllStandardOutput().trimmed(), QByteArray("3x2"));
    }

    void rgbBmpReadBack()
    {
        const QString file = m_tmp.filePath("rgb.bmp");
        const Run r = cli({"save-bmp", "--rgb", "640x480", file});
        QCOMPARE(r.exitCode, 0);
        // A row is 640 * 3 = 1920 bytes, already a multiple of 4, so no padding is added: 1920 *
        // 480 + 54 = 921654.
        QCOMPARE(QFileInfo(file).size(), 921654);
        const QByteArray bmp = TvTest::readFile(file);
        // 24-bit images carry no palette, so the pixels follow the 54 header bytes directly.
        QCOMPARE(qFromLittleEndian<quint32>(bmp.constData() + 10), 54u);
        // The ramp zr-cli saves: byte i = i * 7 + i / 255 of the top-first buffer;
        // the BMP's pixels are B, G, R of that order.
        const char *script =
            "import sys\n"
            "from PIL import Image\n"
            "im = Image.open(sys.argv[1])\n"
            "assert im.size == (640, 480), im.size\n"
            "px = im.load()\n"
            "for (x, y) in [(0, 0), (1, 0), (639, 0), (0, 1), (321, 240), (639, 479)]:\n"
            "    i = (y * 640 + x) * 3\n"
            "    b = [(k * 7 + k // 255) & 255 for k in (i, i + 1, i + 2)]\n"
            "    assert px[x, y] == (b[2], b[1], b[0]), (x, y, px[x, y], b)\n"
            "print('ok')\n";
        QProcess py; // Debian's interpreter, where python3-pil installs
        // With -c the file arrives as sys.argv[1]. For pixel (1, 0) the script computes i = 3 and
        // bytes 21, 28, 35, and expects to read red 35, green 28, blue 21.
        py.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", script, file});
        QVERIFY(py.waitForFinished(60000));
        // Both streams are joined, so a failed assertion in the script appears in the test's
        // message and a missing module can be recognised.
        const QByteArray out = py.readAllStandardOutput() + py.readAllStandardError();
        if (out.contains("No module named 'PIL'"))
            QSKIP("python3-pil is not installed");
        QVERIFY2(out.trimmed() == "ok", out.constData());
    }

    void bmpStatuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<qint64>("size"); // -1: no file
        QTest::newRow("file type 2: empty file") << QStringList{"--mono", "2x2", "--file-type", "2"}
                                                 << QByteArray("status 0") << qint64(0);
        QTest::newRow("pixel type 2: nothing made") << QStringList{"--mono", "2x2", "--pixel-type", "2"}
                                                    << QByteArray("status 65534") << qint64(-1);
        // Rows 1 and 3 change places and row 2 stays. Each one-pixel row is padded to 4 bytes,
        // which gives the 12 bytes after the palette.
        QTest::newRow("odd height, middle row kept") << QStringList{"--mono", "1x3", "--pixels", "1,2,3"}
                                                     << QByteArray("status 0\nbuffer 3,2,1") << qint64(1078 + 12);
        // An empty image still succeeds and leaves the 54 header bytes.
        QTest::newRow("0x0") << QStringList{"--rgb", "0x0"} << QByteArray("status 0") << qint64(54);
    }
    void bmpStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, status);
        QFETCH(qint64, size);
        // Rows share m_tmp, so the file name is made from the row's tag without its spaces. A file
        // left by one row cannot then pass for the result of another.
        const QString file = m_tmp.filePath(QString("s-%1.bmp").arg(QTest::currentDataTag()).remove(' '));
        const Run r = cli(QStringList{"save-bmp"} + args + QStringList{file});
        // Compares the beginning alone, since a line break and, for some rows, the buffer follow
        // the status.
        QVERIFY2(r.out.startsWith(status), r.out.constData());
        QCOMPARE(QFile::exists(file), size >= 0);
        if (size >= 0)
            QCOMPARE(QFileInfo(file).size(), size);
    }

    // A file system that fills half-way through the write: 24579 and no file.
    void bmpFullDisk()
    {
        // The image needs 921654 bytes and the file system has 64 KiB, so the write must run out
        // of space. Exit code 77 marks a failed mount, apart from the tool's own result, and the
        // final ls lists what the tool left behind.
        const QString script = QString("mkdir -p '%1/mnt' && mount -t tmpfs -o size=64k tmpfs '%1/mnt' || exit 77; "
                                       "'%2' save-bmp --rgb 640x480 '%1/mnt/big.bmp'; ls -A '%1/mnt'")
                                   .arg(m_tmp.path(), QStringLiteral(ZR_CLI));
        QProcess p;
        p.setProcessEnvironment(environment());
        // The options map the user to root in a new user namespace and give it its own mount
        // namespace, so the mount needs no real root and goes away with the process.
        p.start("unshare", {"-rm", "sh", "-c", script});
        if (!p.waitForStarted(30000))
            QSKIP("unshare is not installed");
        QVERIFY(p.waitForFinished(60000));
        if (p.exitCode() == 77)
            QSKIP(qPrintable("no user namespace with its own mounts here: " + p.readAllStandardError()));
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(out.startsWith("status 24579\n"), out.constData());
        QVERIFY2(!out.contains("big.bmp"), out.constData());
    }

    void convertWithoutOpenDevice()
    {
        const Run r = cli({"convert", "--method", "3", "4x2"});
        QCOMPARE(r.out, QByteArray("status 4098\n"));
        QProcessEnvironment none = environment();
        // Replaces the count of 2 from environment() and keeps the other settings. With no
        // simulated cameras the status is 4100 instead of 4098.
        none.insert("TV_SIM_ZRFX3", "0");
        QCOMPARE(run({"convert", "4x2"}, none).out, QByteArray("status 4100\n"));
    }
};

TV_TEST_MAIN(TestZrCli)
#include "tst_zr_cli.moc"
