#include "testkit.h"

#include "fixtures.h"
#include "calibrationmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

using ORVIK::GLOBAL::CalibrationManager;

namespace {

const QString kFile = QStringLiteral("calibration");
const QString kCopy = QStringLiteral("calibration.bak");

// No default is installed beside the test: a damaged file starts anew.
const QString kKeptPattern = QStringLiteral("^.*/calibration \\(.*\\) could not be read; it was kept as "
                                            ".*/calibration\\.bak and starts anew\\.$");

} // namespace

class TstCalibrationManager : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void instanceIsOneStoreOverTheCurrentFolder();
    void missingFileIsCreatedEmpty();
    void reads_data();
    void reads();
    void unreadableFileIsKeptOnce();
    void oversizedFileIsNotLoaded();
    void unopenableFileReadsEmpty();
};

void TstCalibrationManager::init()
{
    QFile::remove(kFile);
    QFile::remove(kCopy);
}

void TstCalibrationManager::instanceIsOneStoreOverTheCurrentFolder()
{
    const auto seen = TvTest::resultsFromThreads(8, [] { return CalibrationManager::instance(); });
    for (const auto &store : seen)
        QCOMPARE(store.get(), seen.front().get());
    QCOMPARE(CalibrationManager::instance().get(), seen.front().get());
    QCOMPARE(CalibrationManager::instance()->filePath(), QDir::current().absoluteFilePath(kFile));
}

void TstCalibrationManager::missingFileIsCreatedEmpty()
{
    const auto store = CalibrationManager::instance();
    QVERIFY(store->GetCalibrationTable().isEmpty());
    QVERIFY(QFile::exists(kFile));
    QCOMPARE(QFileInfo(kFile).size(), 0);
    QVERIFY(store->ReadAll().isEmpty());
    QVERIFY(store->GetObjectiveInfo().isEmpty());
    QVERIFY(store->GetZoomLens().isEmpty());
    QVERIFY(!QFile::exists(kCopy));
}

void TstCalibrationManager::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("objectives");
    QTest::addColumn<QStringList>("zoomLenses");
    QTest::addColumn<bool>("kept"); // a copy is expected beside it

    QTest::newRow("empty") << QByteArray() << 0 << QStringList() << QStringList() << false;
    QTest::newRow("whole file") << QByteArray(R"({
        "Calibration Table": [
            {"id": "{A}", "name": "a", "objective": 10, "objectiveName": "10X", "scale_h": 0.5, "scale_v": 0.5,
             "unit": 2, "zoomLens": 1, "zoomLensName": "default"},
            {"id": "{B}", "name": "b", "objective": 4, "objectiveName": "4X", "scale_h": 1.25, "scale_v": 1.25,
             "unit": 1, "zoomLens": 1, "zoomLensName": "default"}],
        "Objective Info": {"10X": {"holeindex": 2, "magnification": 10},
                           "4X": {"holeindex": 1, "magnification": 4}},
        "Zoom Lens": {"0.5X": 0.5}})")
                                << 2 << QStringList{"10X", "4X"} << QStringList{"0.5X"} << false;
    QTest::newRow("members of another type")
        << QByteArray(R"({"Calibration Table": {"id": "{A}"}, "Objective Info": [1, 2], "Zoom Lens": 3})") << 0
        << QStringList() << QStringList() << false;
    QTest::newRow("zoom lens given as object")
        << QByteArray(R"({"Zoom Lens": {"1X": {"magnification": 1}}})") << 0 << QStringList() << QStringList{"1X"}
        << false;
    QTest::newRow("cut short") << QByteArray(R"({"Calibration Table": [{"id": "{A}")") << 0 << QStringList()
                               << QStringList() << true;
    QTest::newRow("top level array") << QByteArray(R"([{"id": "{A}", "scale_h": 1}])") << 0 << QStringList()
                                     << QStringList() << true;
    QTest::newRow("text before the object") << QByteArray("calibration {}") << 0 << QStringList()
                                            << QStringList() << true;
    QTest::newRow("binary junk") << QByteArray("\x00\xff\x13\x7f", 4) << 0 << QStringList() << QStringList()
                                 << true;
}

void TstCalibrationManager::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(int, records);
    QFETCH(QStringList, objectives);
    QFETCH(QStringList, zoomLenses);
    QFETCH(bool, kept);

    QVERIFY(TvTest::writeTextFile(kFile, content));
    if (kept)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));

    const auto store = CalibrationManager::instance();
    QCOMPARE(store->GetCalibrationTable().size(), records);
    QCOMPARE(store->GetObjectiveInfo().keys(), objectives);
    QCOMPARE(store->GetZoomLens().keys(), zoomLenses);
    // A damaged file is kept and replaced: the store starts anew.
    QCOMPARE(TvTest::readFileBytes(kFile), kept ? QByteArray() : content);
    QCOMPARE(QFile::exists(kCopy), kept);
    if (kept)
        QCOMPARE(TvTest::readFileBytes(kCopy), content);
}

void TstCalibrationManager::unreadableFileIsKeptOnce()
{
    const auto store = CalibrationManager::instance();
    const QByteArray first = "{\"Calibration Table\": [";
    QVERIFY(TvTest::writeTextFile(kFile, first));
    QSignalSpy told(store.get(), &CalibrationManager::fileReplaced);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(TvTest::readFileBytes(kCopy), first);
    QCOMPARE(told.count(), 1);
    QVERIFY(TvTest::readFileBytes(kFile).isEmpty());

    // Read again, the replaced file tells nothing more.
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(told.count(), 1);

    // The same bytes again: replaced, but the copy stands and it is not told
    // twice.
    const QDateTime copied = QFileInfo(kCopy).lastModified();
    QVERIFY(TvTest::writeTextFile(kFile, first));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(QFileInfo(kCopy).lastModified(), copied);
    QCOMPARE(told.count(), 1);
    QVERIFY(TvTest::readFileBytes(kFile).isEmpty());

    const QByteArray second = "[]";
    QVERIFY(TvTest::writeTextFile(kFile, second));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(TvTest::readFileBytes(kCopy), second);
    QCOMPARE(told.count(), 2);

    // A readable file leaves the copy alone.
    QVERIFY(TvTest::writeTextFile(kFile, "{}"));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(TvTest::readFileBytes(kCopy), second);
}

void TstCalibrationManager::oversizedFileIsNotLoaded()
{
    constexpr qint64 kSize = 17 * 1024 * 1024;
    {
        QFile file(kFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("{\"Calibration Table\": [") > 0);
        QVERIFY(file.resize(kSize));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(CalibrationManager::instance()->GetCalibrationTable().isEmpty());
    QCOMPARE(QFileInfo(kCopy).size(), kSize);
    QCOMPARE(QFileInfo(kFile).size(), 0);
}

void TstCalibrationManager::unopenableFileReadsEmpty()
{
    const CalibrationManager store(QStringLiteral("no-such-folder/calibration"));
    QCOMPARE(store.filePath(), QDir::current().absoluteFilePath(QStringLiteral("no-such-folder/calibration")));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Open the settings file failed!:" + store.filePath()));
    QVERIFY(store.GetCalibrationTable().isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("no-such-folder")));
}

TV_TEST_MAIN(TstCalibrationManager)
#include "tst_calibrationmanager.moc"
