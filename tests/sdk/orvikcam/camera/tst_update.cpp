// The firmware update through Orvikcam_Update against the simulated camera's
// update flash, on the virtual clock: files written by ocprobe mkupdate, the
// camera's transcript as the witness of the order, the waits and the faults.

#include "orvikcam.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "winclock.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The result lastingFailures expects when the bytes read back from the flash differ from those
// written.
constexpr HRESULT kDataError = HRESULT(0x80070017u);

// The context has to be the address of a std::vector<int>, as update() passes it; percentages are
// appended in call order, so a step backwards or a repeat stays visible to the checks.
void onProgress(int percent, void *context)
{
    static_cast<std::vector<int> *>(context)->push_back(percent);
}

// The flash, LED and reset requests as text, in order; atMs of each.
struct Transcript {
    // lines, at and requests are parallel: entry i of each belongs to the same request, so an
    // index found in lines can be used in the other two.
    QStringList lines;
    std::vector<std::int64_t> at;
    // These point into all, so they hold only while this object lives and all is left unchanged; a
    // copied Transcript would still point into the original.
    std::vector<const Usb::OrvikcamSimCamera::Request *> requests;
    // A copy of the camera's list, so later requests to the camera neither show up here nor move
    // the elements that requests points to.
    std::vector<Usb::OrvikcamSimCamera::Request> all;

    explicit Transcript(const Usb::OrvikcamSimCamera &cam) : all(cam.requests())
    {
        // The loop variable has to be a reference: &r below must be the address of the element in
        // all, not of a loop copy.
        for (const auto &r : all) {
            QString l;
            switch (r.code) {
            case 0x35: l = QString("area %1").arg(r.index); break;
            case 0x33: l = QString("erase %1").arg(r.index); break;
            // The index packs two numbers, the high byte first: index 0x0002 with value 500 reads
            // "led 0,2,500".
            case 0xED: l = QString("led %1,%2,%3").arg(r.index >> 8).arg(r.index & 0xFF).arg(r.value); break;
            case 0x31: l = QString("write %1 %2").arg(r.index).arg(r.length); break;
            case 0x32: l = QString("read %1 %2").arg(r.index).arg(r.length); break;
            case 0x30: l = "reset"; break;
            case 0xFE: l = "commit"; break;
            // This continue belongs to the loop, so a request with another code gets no entry in
            // the three lists. The 0x34 polls of the flash are dropped here too, which is why
            // busyPolls counts them in the camera's own list.
            default: continue;
            }
            lines << l;
            at.push_back(r.atMs);
            requests.push_back(&r);
        }
    }
    // Gives -1 when the line is missing; check that before using the result as an index or as the
    // start of mid().
    int indexOf(const QString &line, int from = 0) const { return lines.indexOf(line, from); }
};

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so every row starts
// with a new camera, while m_dir and the clock's scale carry over from one test to the next.
class TestUpdate : public QObject
{
    Q_OBJECT

    std::shared_ptr<Usb::OrvikcamSimCamera> m_cam;
    QTemporaryDir m_dir;
    std::vector<int> m_progress;

    // An update file from ocprobe mkupdate.
    QString makeFile(const QStringList &args, const QString &name = "u.bin")
    {
        QProcess p;
        // The tool writes the update file to its standard output. An older file of the same name
        // is truncated, so tests that use the default name replace each other's u.bin.
        p.setStandardOutputFile(m_dir.filePath(name));
        p.start(OCPROBE, QStringList({"mkupdate"}) + args);
        // A tool that does not start, runs for more than 60 s or exits with an error gives an
        // empty path.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QString();
        return m_dir.filePath(name);
    }
    HRESULT update(const QString &path)
    {
        // Cleared first so that m_progress holds the percentages of this call alone.
        m_progress.clear();
        // The digits after the dash match the 0x3723 that init gives the simulated camera. The
        // UTF-16 pointer belongs to path, which outlives the call.
        return Orvikcam_Update(u"0-3723", reinterpret_cast<const char16_t *>(path.utf16()), onProgress, &m_progress);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // At this scale 1 s of the clock takes 1 ms of real time, so the 5 s pause before a retry
        // and the 10 s busy limit cost only milliseconds. The atMs differences checked below are
        // in milliseconds of the clock, not of real time.
        Win::Clock::setScale(0.001);
    }
    void init()
    {
        m_cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 7);
        Usb::Sim::plug(m_cam);
    }
    void cleanup()
    {
        Usb::Sim::unplugAll();
        m_cam.reset();
    }

    // The writer's digest as outside tools see it.
    void mkupdateDigest()
    {
        const QString path = makeFile({"--model", "*", "--fw", "5000"});
        QVERIFY(!path.isEmpty());
        // 16 bytes of digest, 1024 of header block and the 5000-byte image: 6040 in all.
        QCOMPARE(QFileInfo(path).size(), qint64(16 + 1024 + 5000));
        auto run = [](const QString &command) {
            QProcess p;
            p.start("sh", QStringList({"-c", command}));
            return p.waitForFinished(60000) && p.exitCode() == 0 ? QString::fromLatin1(p.readAllStandardOutput())
                                                                 : QString("failed");
        };
        // tail counts from one, so +17 starts right behind the 16 digest bytes; the digest covers
        // the rest of the file as stored.
        const QString md5 = run(QString("tail -c +17 '%1' | md5sum").arg(path)).section(' ', 0, 0);
        const QString head = run(QString("xxd -p -l16 '%1'").arg(path)).trimmed();
        // Needed before the comparison: if both commands failed, both strings would be "failed"
        // and would compare equal.
        QCOMPARE(md5.size(), 32);
        QCOMPARE(md5, head);
    }

    void arguments()
    {
        QCOMPARE(Orvikcam_Update(nullptr, u"x", nullptr, nullptr), E_POINTER);
        QCOMPARE(Orvikcam_Update(u"0-3723", nullptr, nullptr, nullptr), E_POINTER);
        QCOMPARE(Orvikcam_Update(u"", u"x", nullptr, nullptr), E_INVALIDARG);
        QCOMPARE(Orvikcam_Update(u"0-3723", u"", nullptr, nullptr), E_INVALIDARG);
        QCOMPARE(Orvikcam_Update(u"0-3723", u"/nonexistent/u.bin", nullptr, nullptr), E_INVALIDARG);
        // None of the five calls above sent a request, although a camera is plugged: bad arguments
        // and a missing file are settled before any USB traffic.
        QVERIFY(m_cam->requests().empty());
        // A good file for no camera: an unknown model, a camera not plugged.
        const QString path = makeFile({"--model", "*", "--fw", "100"});
        // p points into path, so path must stay alive and unchanged until the last call that uses
        // it.
        const auto *p = reinterpret_cast<const char16_t *>(path.utf16());
        QCOMPARE(Orvikcam_Update(u"0-9999", p, nullptr, nullptr), E_INVALIDARG);
        QCOMPARE(Orvikcam_Update(u"1-3723", p, nullptr, nullptr), E_INVALIDARG);
        QVERIFY(m_cam->fpga().flashWrites().empty());
    }

    // Refused before the camera is opened.
    void refusedFiles_data()
    {
        QTest::addColumn<int>("bytes");
        // 1040 bytes is the digest and the header block (16 + 1024) without a single image byte.
        // One byte more passes the size rule, so there the random digest has to cause the refusal.
        QTest::newRow("1040 random bytes") << 1040;
        QTest::newRow("1041 random bytes: digest mismatch") << 1041;
    }
    void refusedFiles()
    {
        QFETCH(int, bytes);
        QFile f(m_dir.filePath("random.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray data(bytes, 0);
        for (int i = 0; i < bytes; ++i)
            data[i] = char(QRandomGenerator::global()->generate());
        f.write(data);
        f.close();
        // The same value as E_INVALIDARG, written out as a number.
        QCOMPARE(update(f.fileName()), HRESULT(0x80070057u));
        QVERIFY(m_cam->requests().empty());
    }

    // The firmware image of 5000 bytes over USB.
    void firmware()
    {
        const QString path = makeFile({"--model", "*", "--fw", "5000"});
        QVERIFY(!path.isEmpty());
        QCOMPARE(update(path), S_OK);
        const Transcript t(*m_cam);
        // Requests before the area selection are left out of the comparison; from there to the end
        // the list has to match exactly, so an extra erase, write or LED request fails the test.
        const int first = t.indexOf("area 0");
        QVERIFY2(first >= 0, qPrintable(t.lines.join(", ")));
        // Blocks of 4096 bytes are addressed in units of 256, so the second one is at 4096 / 256 =
        // 16. The 5000 bytes need two blocks; both are written before the first is read back, and
        // the reset comes only after both reads.
        QCOMPARE(t.lines.mid(first), QStringList({"area 0", "erase 0", "erase 0", "led 0,2,500", "write 0 4096",
                                                  "write 16 4096", "read 0 4096", "read 16 4096", "reset",
                                                  "led 0,0,0"}));
        // Counting from "area 0", entry 5 is "write 16 4096". It carries the last 5000 - 4096 =
        // 904 image bytes, and the other 3192 bytes are filled with 0xFF, the value of erased
        // flash.
        const auto &second = t.requests[std::size_t(first + 5)]->data;
        QCOMPARE(second.size(), std::size_t(4096));
        QCOMPARE(std::count(second.begin() + 904, second.end(), std::uint8_t(0xFF)), std::ptrdiff_t(3192));
        const int reset = t.indexOf("reset");
        // At least 2 s of the clock have to pass between the last read-back and the reset.
        QVERIFY(t.at[std::size_t(reset)] - t.at[std::size_t(reset - 1)] >= 2000);
        // The flash holds the image, the rest of the block erased.
        const std::vector<std::uint8_t> flash = m_cam->fpga().flashArea(0);
        QVERIFY(flash.size() >= 8192);
        // The pattern mkupdate puts into a firmware image, cut to a byte: i = 8 gives 255, i = 9
        // gives 286 - 256 = 30. The FPGA image has another pattern, so the two cannot be mistaken
        // for each other.
        for (std::size_t i = 0; i < 5000; ++i)
            QCOMPARE(flash[i], std::uint8_t(i * 31 + 7));
        // A file with only a firmware image must not commit anything.
        QVERIFY(m_cam->fpga().commits().empty());

        // Must come first: the checks below dereference the iterators of max_element and
        // min_element, which an empty list would not allow.
        QVERIFY(!m_progress.empty());
        QVERIFY(*std::max_element(m_progress.begin(), m_progress.end()) <= 100);
        QVERIFY(*std::min_element(m_progress.begin(), m_progress.end()) >= 0);
        QVERIFY(std::is_sorted(m_progress.begin(), m_progress.end()));
        QCOMPARE(m_progress.back(), 100);
    }

    // An FPGA image after the firmware: area 1 prepared, written, committed.
    void fpga()
    {
        const QString path = makeFile({"--model", "*", "--fw", "5000", "--fpga", "3000"});
        QVERIFY(!path.isEmpty());
        QCOMPARE(update(path), S_OK);
        const Transcript t(*m_cam);
        const int at = t.indexOf("area 1");
        // This also catches a missing "area 1": -1 is not greater than any result of indexOf.
        QVERIFY2(at > t.indexOf("read 16 4096"), qPrintable(t.lines.join(", ")));
        // 3000 bytes fit into one block, so there is one write and one read. Area 0 is selected
        // again before the commit, and the reset waits until the commit is done.
        QCOMPARE(t.lines.mid(at), QStringList({"area 1", "led 0,2,1500", "erase 0", "erase 0", "led 0,2,500",
                                               "write 0 4096", "read 0 4096", "area 0", "commit", "reset",
                                               "led 0,0,0"}));
        const int commit = t.indexOf("commit");
        // The commit follows the return to area 0 by at least 30 ms of the clock.
        QVERIFY(t.at[std::size_t(commit)] - t.at[std::size_t(commit - 1)] >= 30);
        QCOMPARE(m_cam->fpga().commits(), std::vector<std::uint8_t>({0}));
        const std::vector<std::uint8_t> area1 = m_cam->fpga().flashArea(1);
        QVERIFY(area1.size() >= 3000);
        for (std::size_t i = 0; i < 3000; ++i)
            QCOMPARE(area1[i], std::uint8_t(i * 13 + 1));
        QVERIFY(*std::max_element(m_progress.begin(), m_progress.end()) <= 100);
    }

    // A write that fails once: the whole image again, 5 s later.
    void writeFailsOnce()
    {
        const QString path = makeFile({"--model", "*", "--fw", "5000"});
        // Writes are counted from zero here: 1 fails "write 16 4096", the second block of the
        // image.
        m_cam->fpga().failFlashWriteOnce(1);
        QCOMPARE(update(path), S_OK);
        const Transcript t(*m_cam);
        const int first = t.indexOf("area 0");
        const int again = t.indexOf("area 0", first + 1);
        QVERIFY2(again > first, qPrintable(t.lines.join(", ")));
        // The first attempt stops at the failed write, with no read-back, no reset and no LED-off
        // request before the second one starts again at "area 0".
        QCOMPARE(t.lines.mid(first, again - first),
                 QStringList({"area 0", "erase 0", "erase 0", "led 0,2,500", "write 0 4096", "write 16 4096"}));
        // Measured from the failed write to the area selection of the new attempt.
        QVERIFY(t.at[std::size_t(again)] - t.at[std::size_t(again - 1)] >= 5000);
        QCOMPARE(t.lines.mid(again).count("read 16 4096"), 1);
        QCOMPARE(t.lines.back(), QString("led 0,0,0"));
        QVERIFY(t.lines.contains("reset"));
    }

    // Failures that stay: two attempts, then the failure with the LED off and no reset.
    void lastingFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<HRESULT>("expected");
        // The fault column picks the branch in lastingFailures: 0 corrupts what is read back, 1
        // keeps the flash busy.
        QTest::newRow("corrupted read-back") << 0 << kDataError;
        QTest::newRow("busy for ever") << 1 << HRESULT(0x8001011Fu);
    }
    void lastingFailures()
    {
        QFETCH(int, fault);
        QFETCH(HRESULT, expected);
        const QString path = makeFile({"--model", "*", "--fw", "5000"});
        if (fault == 0)
            m_cam->fpga().corruptReadBack(true);
        else
            m_cam->fpga().setFlashBusyPolls(-1);
        QCOMPARE(update(path), expected);
        const Transcript t(*m_cam);
        // An attempt begins by selecting area 0, so two such lines mean one retry and no more.
        QCOMPARE(t.lines.count("area 0"), 2);
        QVERIFY(!t.lines.contains("reset"));
        QCOMPARE(t.lines.back(), QString("led 0,0,0"));
        if (fault == 1) { // each busy wait ends after 10 s of the clock
            // The second erase may belong to the first attempt or to the retry. Either way the
            // busy wait after the first erase lies between the two, so they are at least 10 s
            // apart; with only one erase there is nothing to measure.
            const int second = t.indexOf("erase 0", t.indexOf("erase 0") + 1);
            QVERIFY(second < 0 || t.at[std::size_t(second)] - t.at[std::size_t(t.indexOf("erase 0"))] >= 10000);
        }
    }

    // A flash busy for a few polls after each block is waited for.
    void busyPolls()
    {
        const QString path = makeFile({"--model", "*", "--fw", "5000"});
        m_cam->fpga().setFlashBusyPolls(3);
        Win::Clock::setScale(0.1); // the 10 s bound of a busy wait: a second of real time for three polls
        const HRESULT hr = update(path);
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and the later tests would then run a hundred times slower.
        Win::Clock::setScale(0.001);
        QCOMPARE(hr, S_OK);
        int polls = 0;
        // Counted in the raw requests, since Transcript leaves 0x34 out.
        for (const auto &r : m_cam->requests())
            polls += r.code == 0x34 ? 1 : 0;
        QVERIFY(polls >= 4 * 4); // two erases and two writes, three busy answers and one ready each
    }

    // The firmware through the byte channel: 64-byte chunks out and back, no flash area.
    void byteChannel()
    {
        const QString path = makeFile({"--iic", "--model", "*", "--fw", "200"});
        QCOMPARE(update(path), S_OK);
        QStringList chunks;
        for (const auto &r : m_cam->requests())
            if (r.code == 0x29 || r.code == 0x28)
                chunks << QString("%1 %2 %3 %4").arg(r.code, 0, 16).arg(r.value).arg(r.index).arg(r.length);
        // The code is in hexadecimal, 29 for out and 28 for back; the value is the byte offset.
        // 200 bytes make three chunks of 64 and a last one of 8 at offset 192, sent at its real
        // length without filling. Reading back starts after the last chunk has gone out.
        QCOMPARE(chunks, QStringList({"29 0 0 64", "29 64 0 64", "29 128 0 64", "29 192 0 8", "28 0 0 64",
                                      "28 64 0 64", "28 128 0 64", "28 192 0 8"}));
        const std::vector<std::uint8_t> &channel = m_cam->fpga().byteChannel();
        QCOMPARE(channel.size(), std::size_t(200));
        for (std::size_t i = 0; i < 200; ++i)
            QCOMPARE(channel[i], std::uint8_t(i * 31 + 7));
        const Transcript t(*m_cam);
        QVERIFY(!t.lines.contains("area 0"));
        QVERIFY(t.lines.contains("reset"));
    }

    // MPFSPI: the FPGA image goes to the JTAG bridge's update; its failure is
    // returned at once with the LED off (an image the bridge does not take).
    void mpfspiFailure()
    {
        const QString path = makeFile({"--mpfspi", "--model", "*", "--fpga", "300"});
        const HRESULT hr = update(path);
        QVERIFY(hr < 0);
        const Transcript t(*m_cam);
        // The LED request opens the list: no area is selected and nothing is erased before the
        // bridge is tried.
        QCOMPARE(t.lines.first(), QString("led 0,2,500"));
        QCOMPARE(t.lines.count("led 0,2,500"), 1); // no second attempt
        QCOMPARE(t.lines.back(), QString("led 0,0,0"));
        QVERIFY(!t.lines.contains("reset"));
        QVERIFY(m_cam->fpga().flashWrites().empty());
    }

    // Model and hardware checks, and an FPGA-only file; nothing reaches the flash when refused.
    void checks_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("hardware");
        QTest::addColumn<HRESULT>("expected");
        // One matching name is enough, wherever it stands in the list.
        QTest::newRow("model listed without spaces")
            << QStringList({"--model", "Other", "--model", "OCIslay2.3MP", "--fw", "100"}) << "2.0" << S_OK;
        // "OC" only begins the model name accepted in the row above; a name has to match as a
        // whole.
        QTest::newRow("model not listed") << QStringList({"--model", "OC", "--fw", "100"}) << "2.0" << E_INVALIDARG;
        // The upper limit itself is still allowed.
        QTest::newRow("hardware 2.5 of 1.0 .. 2.5")
            << QStringList({"--model", "*", "--hw", "1.0", "2.5", "--fw", "100"}) << "2.5" << S_OK;
        QTest::newRow("hardware 2.6") << QStringList({"--model", "*", "--hw", "1.0", "2.5", "--fw", "100"}) << "2.6"
                                      << E_INVALIDARG;
        QTest::newRow("hardware 0.9") << QStringList({"--model", "*", "--hw", "1.0", "2.5", "--fw", "100"}) << "0.9"
                                      << E_INVALIDARG;
        // The file is built without trouble, but a header with no image line is refused on
        // reading.
        QTest::newRow("only MODEL") << QStringList({"--model", "*"}) << "2.0" << E_INVALIDARG;
        // 65536 addresses of 256 bytes reach 16777216 bytes; this image is one byte longer.
        QTest::newRow("image past the 16-bit block addresses")
            << QStringList({"--model", "*", "--fw", "16777217", "--fill", "0"}) << "2.0" << E_INVALIDARG;
    }
    void checks()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, hardware);
        QFETCH(HRESULT, expected);
        // Set before update(), which has to find this hardware version when it checks the range in
        // the file.
        m_cam->setFirmwareText("1.2.3", hardware.toStdString());
        const QString path = makeFile(args);
        QVERIFY(!path.isEmpty());
        QCOMPARE(update(path), expected);
        const Transcript t(*m_cam);
        QCOMPARE(t.lines.contains("area 0"), expected == S_OK);
        // The accepted rows carry 100 bytes, which take a single block write.
        QVERIFY(m_cam->fpga().flashWrites().size() == (expected == S_OK ? 1u : 0u));
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
