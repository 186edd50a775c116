/*
 * Checks the shared fixture helpers against independently stated results: pattern images, file
 * writers and readers, byte builders, threads, settings and copies of the program. Files are
 * written to the current folder, which TV_TEST_MAIN has moved into a temporary one, and the
 * settings store lies under the same root. The tests therefore leave the user's own files and
 * settings alone.
 */
#include "testkit.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QSettings>

#include <atomic>

class TestFixtures : public QObject
{
    Q_OBJECT

private slots:
    void patternImage_data();
    void patternImage();
    void imageFilesReadBack_data();
    void imageFilesReadBack();
    void jsonAndTextFiles();
    void binaryFilesReadBack();
    void byteBuilders();
    void resultsFromThreadsRunsEachCallOnItsOwnThread();
    void settingsLandInTheProgramStore();
    void programCopyRuns();
};

void TestFixtures::patternImage_data()
{
    QTest::addColumn<int>("formatValue");
    QTest::addColumn<bool>("gray");

    // The format travels as an int column and is cast back in the test.
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << false;
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << false;
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8) << true;
    QTest::newRow("Grayscale16") << int(QImage::Format_Grayscale16) << true;
}

void TestFixtures::patternImage()
{
    QFETCH(int, formatValue);
    QFETCH(bool, gray);
    const auto format = QImage::Format(formatValue);

    const QImage image = TvTest::patternImage(QSize(5, 4), format, 2);
    QCOMPARE(image.format(), format);
    QCOMPARE(image.size(), QSize(5, 4));
    // Channel c of (x, y) is (x * 7 + y * 31 + c * 85 + seed * 101) mod 256.
    const int x = 3, y = 2, seed = 2;
    const QColor pixel = image.pixelColor(x, y);
    // With x 3, y 2 and seed 2 the sum is 21 + 62 + 202 = 285, and 285 & 0xff is 29. Green adds 85
    // and gives 114; blue adds 170 and gives 199.
    QCOMPARE(pixel.red(), (x * 7 + y * 31 + seed * 101) & 0xff);
    if (!gray) {
        QCOMPARE(pixel.green(), (x * 7 + y * 31 + 85 + seed * 101) & 0xff);
        QCOMPARE(pixel.blue(), (x * 7 + y * 31 + 170 + seed * 101) & 0xff);
        QCOMPARE(pixel.alpha(), 255);
    }
    // One row down adds 31 modulo 256, so neighbouring rows differ. This would show an image whose
    // rows were all filled from the same line.
    for (int row = 1; row < image.height(); ++row)
        QVERIFY(image.pixel(0, row) != image.pixel(0, row - 1));
    QVERIFY(TvTest::patternImage(QSize(5, 4), format, 3) != image);
}

void TestFixtures::imageFilesReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lossless");

    QTest::newRow("png") << "pattern.png" << true;
    QTest::newRow("bmp") << "pattern.bmp" << true;
    QTest::newRow("jpg") << "pattern.jpg" << false;
}

void TestFixtures::imageFilesReadBack()
{
    QFETCH(QString, name);
    QFETCH(bool, lossless);

    const QString path = QDir::current().filePath(name);
    QVERIFY(TvTest::writePatternImage(path, QSize(16, 8)));
    QImageReader reader(path);
    // The reader names the format it found "jpeg", while the file suffix is "jpg".
    QCOMPARE(reader.format(), QFileInfo(name).suffix() == "jpg" ? QByteArray("jpeg")
                                                                : QFileInfo(name).suffix().toLatin1());
    // A reader may return another pixel format than the one written, and QImage comparison would
    // then be of unlike formats. JPEG changes pixel values, so for it only the size is compared.
    const QImage back = reader.read().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(back.size(), QSize(16, 8));
    if (lossless)
        QCOMPARE(back, TvTest::patternImage(QSize(16, 8)));

    // The parent folders do not exist, so the write has to report failure.
    QVERIFY(!TvTest::writePatternImage(QDir::current().filePath("missing/dir/x.png"), QSize(2, 2)));
}

void TestFixtures::jsonAndTextFiles()
{
    const QJsonObject object{{"family", "FakeCam"}, {"devices", QJsonArray{"Fake A"}}};
    const QString json = QDir::current().filePath("x.json");
    QVERIFY(TvTest::writeJsonFile(json, object));
    QFile file(json);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), object);

    const QString text = QDir::current().filePath("bad.json");
    QVERIFY(TvTest::writeTextFile(text, QByteArray("{ broken", 8)));
    QFile bad(text);
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QCOMPARE(bad.readAll(), QByteArray("{ broken"));
}

void TestFixtures::binaryFilesReadBack()
{
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The line-end bytes would show any text-mode translation.
    const QByteArray binary("\0\x01\xff\r\n\x1a", 6);
    const QString path = QDir::current().filePath("x.bin");
    // The longer text goes first, so a writer that did not truncate the file would leave its tail
    // behind the six bytes.
    QVERIFY(TvTest::writeTextFile(path, "an older, longer file"));
    QVERIFY(TvTest::writeTextFile(path, binary));
    QCOMPARE(TvTest::readFileBytes(path), binary);
    QVERIFY(TvTest::readFileBytes(QDir::current().filePath("missing.bin")).isEmpty());
    QVERIFY(TvTest::readFileBytes(QDir::currentPath()).isEmpty()); // a folder
}

void TestFixtures::byteBuilders()
{
    QCOMPARE(TvTest::bytes({}), QByteArray());
    // Each value keeps its low eight bits: 256 becomes 0 and -1 becomes 0xff.
    QCOMPARE(TvTest::bytes({0, 1, 127, 128, 255, 256, -1}), QByteArray("\0\x01\x7f\x80\xff\0\xff", 7));
    // Low byte first: 0x1234 gives 34 12. 0x10000 does not fit in 16 bits and gives two zero
    // bytes.
    QCOMPARE(TvTest::le16({0x1234, 0xffff, 1, 0x10000}), QByteArray("\x34\x12\xff\xff\x01\0\0\0", 8));
}

void TestFixtures::resultsFromThreadsRunsEachCallOnItsOwnThread()
{
    std::atomic<int> calls{0};
    // Each call returns the id of the thread it ran on, so the results themselves show where the
    // work was done.
    const std::vector<std::thread::id> ids =
        TvTest::resultsFromThreads(4, [&calls] {
            ++calls;
            return std::this_thread::get_id();
        });
    QCOMPARE(calls.load(), 4);
    QCOMPARE(int(ids.size()), 4);
    for (size_t i = 0; i < ids.size(); ++i) {
        QVERIFY(ids[i] != std::this_thread::get_id());
        // Compares each pair once. An id may be used again after its thread has been joined, so
        // distinct ids also depend on no thread being joined before the others start.
        for (size_t j = 0; j < i; ++j)
            QVERIFY(ids[i] != ids[j]);
    }
    QVERIFY(TvTest::resultsFromThreads(0, [] { return 1; }).empty());
}

void TestFixtures::settingsLandInTheProgramStore()
{
    // The two keys have values of different types, a string and a number, and both are read back
    // below.
    QVERIFY(TvTest::writeSettings({{"camera/last_camere_name", "Fake A"}, {"ganeral/language", 1}}));
    // The program reads the store through the default constructor.
    QCOMPARE(QSettings().value("camera/last_camere_name").toString(), QStringLiteral("Fake A"));
    QCOMPARE(TvTest::readSetting("ganeral/language").toInt(), 1);

    // On disk: the INI file under this test's XDG_CONFIG_HOME.
    const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                         QStringLiteral("/Veltaro/Tessaview Desk.conf");
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    // Opening the file by path, without the application identity, shows that the value reached
    // this file and not just a store that QSettings() finds.
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("camera/last_camere_name").toString(),
             QStringLiteral("Fake A"));

    // An invalid QVariant stands for removal: the key must be gone afterwards, not present with an
    // empty value.
    QVERIFY(TvTest::writeSettings({{"camera/last_camere_name", QVariant()}}));
    QVERIFY(!TvTest::readSetting("camera/last_camere_name").isValid());
    // The language key is still set at this point, so its absence afterwards is the work of
    // clearSettings().
    TvTest::clearSettings();
    QVERIFY(!TvTest::readSetting("ganeral/language").isValid());
}

void TestFixtures::programCopyRuns()
{
    const QString folder = QDir::current().filePath("app");
    QVERIFY(TvTest::copyProgramTo(folder));
    const QFileInfo program(folder + "/Tessaview");
    QVERIFY(program.isExecutable());
    QVERIFY(TvTest::copyProgramTo(folder)); // again, over the first copy

    const QString plugin = TvTest::copyTestPlugin("libfakecam.so", folder + "/Plugins", "cam.so");
    // The third argument renames the copy, and the returned path is that of the new name.
    QCOMPARE(plugin, folder + "/Plugins/cam.so");
    QVERIFY(QFileInfo::exists(plugin));
    // A plug-in that does not exist gives an empty path, which callers can test for.
    QVERIFY(TvTest::copyTestPlugin("libnothing.so", folder + "/Plugins").isEmpty());
}

TV_TEST_MAIN(TestFixtures)
#include "tst_fixtures.moc"
