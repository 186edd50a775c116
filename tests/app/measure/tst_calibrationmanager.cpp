/*
 * Tests a store that keeps calibration data as one JSON object in a file in the current folder.
 * Three getters and three setters each handle one member of that object, and ReadAll() returns all
 * of it. Every call goes to the file, so a test can swap the content between calls and use the
 * same store. Content that cannot be used is copied to a second file before anything replaces it,
 * and the tests follow that copy, the log warnings and the notices. The tests share the file
 * names, so init() removes both files before each run.
 */
#include "testkit.h"

#include "fixtures.h"
#include "calibrationmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>

using ORVIK::GLOBAL::CalibrationManager;

namespace {

// Relative names resolve against the current folder, which is also where the shared store keeps
// its file.
const QString kFile = QStringLiteral("calibration");
const QString kCopy = QStringLiteral("calibration.bak");

// The text in parentheses is the reason, which differs with the kind of damage and is left open
// here. The anchors at both ends make the rest of the message match in full.
const QString kKeptPattern = QStringLiteral("^calibration file .*/calibration cannot be used \\(.*\\); it is kept as "
                                            ".*/calibration\\.bak$");

struct Notice {
    QString title;
    QString text;
};

// Records the notices the store shows instead of a message box.
class NoticeRecorder
{
public:
    // The handler captures this, so the recorder must stay alive and in place while installed.
    // Tests keep it as a local declared before the store calls they want to observe.
    NoticeRecorder()
    {
        CalibrationManager::setNotice([this](const QString &title, const QString &text) {
            seen.push_back({title, text});
        });
    }
    // Removes the handler, so that no callback is left pointing at a destroyed recorder.
    ~NoticeRecorder() { CalibrationManager::setNotice({}); }
    QVector<Notice> seen;
};

const QJsonArray kTable{QJsonObject{{"id", "{A}"}, {"name", "a"}, {"scale_h", 0.5}}};
// QJsonObject keeps its keys sorted as text, so "10X" comes before "4X" whatever the order written
// here. The expected key lists in the tests follow that order.
const QJsonObject kObjectives{{"4X", QJsonObject{{"magnification", 4}, {"holeindex", 1}}},
                              {"10X", QJsonObject{{"magnification", 10}, {"holeindex", 2}}}};
const QJsonObject kZoomLenses{{"2X", 2.0}, {"0.5X", 0.5}};

// Feeds input to jq and returns what it prints. The result is empty if jq does not start within 5
// seconds or finish within 10. The exit code is not looked at, so a caller must treat empty output
// as failure.
QByteArray jq(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("jq"), arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    // jq reads until its input ends. With the channel left open it would go on waiting until the
    // timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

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
    void writersKeepOtherMembers_data();
    void writersKeepOtherMembers();
    void writtenFileIsSortedAndIndented();
    void unreadableFileIsKeptBeforeWrite_data();
    void unreadableFileIsKeptBeforeWrite();
    void writeRefusedWhenNoCopyCanBeKept();
    void folderAtThePathFailsEveryCall();
};

void TstCalibrationManager::init()
{
    // Qt Test calls init() before every data row too, so no row sees the file of the one before.
    // QFile::remove() does not delete folders, so tests that create a folder under these names
    // remove it themselves.
    QFile::remove(kFile);
    QFile::remove(kCopy);
}

void TstCalibrationManager::instanceIsOneStoreOverTheCurrentFolder()
{
    // This test is declared first and init() does not ask for the instance, so the first creation
    // falls to these eight threads. Two stores made in a race would show up as different pointers.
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
    // The first read creates the file with no bytes in it. Later reads take an empty file as an
    // empty object and not as damage, so no copy appears.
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
    // A member of the wrong JSON type reads as empty. The file is still a JSON object as a whole,
    // so it does not count as damaged and no copy is made.
    QTest::newRow("members of another type")
        << QByteArray(R"({"Calibration Table": {"id": "{A}"}, "Objective Info": [1, 2], "Zoom Lens": 3})") << 0
        << QStringList() << QStringList() << false;
    // The lens is listed although its value is an object and not a number; the test compares only
    // the keys.
    QTest::newRow("zoom lens given as object")
        << QByteArray(R"({"Zoom Lens": {"1X": {"magnification": 1}}})") << 0 << QStringList() << QStringList{"1X"}
        << false;
    QTest::newRow("cut short") << QByteArray(R"({"Calibration Table": [{"id": "{A}")") << 0 << QStringList()
                               << QStringList() << true;
    // This is valid JSON, but the top level must be an object, so it is handled like a file that
    // does not parse.
    QTest::newRow("top level array") << QByteArray(R"([{"id": "{A}", "scale_h": 1}])") << 0 << QStringList()
                                     << QStringList() << true;
    QTest::newRow("text before the object") << QByteArray("calibration {}") << 0 << QStringList()
                                            << QStringList() << true;
    // The length is given because the first byte is zero; without it the text would end there and
    // the row would repeat the empty case.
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
    // Must be set up before the store reads. Qt Test fails the test if the announced warning never
    // arrives.
    if (kept)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));

    const auto store = CalibrationManager::instance();
    QCOMPARE(store->GetCalibrationTable().size(), records);
    QCOMPARE(store->GetObjectiveInfo().keys(), objectives);
    QCOMPARE(store->GetZoomLens().keys(), zoomLenses);
    // Reading leaves the file as it was, even when its content is unusable.
    QCOMPARE(TvTest::readFileBytes(kFile), content);
    QCOMPARE(QFile::exists(kCopy), kept);
    if (kept)
        QCOMPARE(TvTest::readFileBytes(kCopy), content);
}

void TstCalibrationManager::unreadableFileIsKeptOnce()
{
    const auto store = CalibrationManager::instance();
    const QByteArray first = "{\"Calibration Table\": [";
    QVERIFY(TvTest::writeTextFile(kFile, first));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(TvTest::readFileBytes(kCopy), first);

    // The same bytes again: the copy stands as it is.
    const QDateTime copied = QFileInfo(kCopy).lastModified();
    QVERIFY(store->ReadAll().isEmpty());
    // The bytes would be equal after a rewrite too, so the time stamp is what shows that the copy
    // was left alone.
    QCOMPARE(QFileInfo(kCopy).lastModified(), copied);

    // An empty array parses but is not an object. Being new unusable content, it replaces the
    // earlier copy, so only the latest damaged version is kept.
    const QByteArray second = "[]";
    QVERIFY(TvTest::writeTextFile(kFile, second));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(TvTest::readFileBytes(kCopy), second);

    // A readable file leaves the copy alone.
    QVERIFY(TvTest::writeTextFile(kFile, "{}"));
    QVERIFY(store->ReadAll().isEmpty());
    QCOMPARE(TvTest::readFileBytes(kCopy), second);
}

void TstCalibrationManager::oversizedFileIsNotLoaded()
{
    constexpr qint64 kSize = 17 * 1024 * 1024;
    {
        // The block ends the life of the QFile and so closes the file before the store opens it.
        // resize() brings it to 17825792 bytes without the test having to build that much data.
        QFile file(kFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("{\"Calibration Table\": [") > 0);
        QVERIFY(file.resize(kSize));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(CalibrationManager::instance()->GetCalibrationTable().isEmpty());
    // The copy has the full size, so nothing is cut off even though the content is not used.
    QCOMPARE(QFileInfo(kCopy).size(), kSize);
    QCOMPARE(QFileInfo(kFile).size(), kSize);
}

void TstCalibrationManager::unopenableFileReadsEmpty()
{
    // A separate store with its own path. The file cannot be created because its folder is
    // missing, and the last check shows that the store does not make the folder.
    const CalibrationManager store(QStringLiteral("no-such-folder/calibration"));
    QCOMPARE(store.filePath(), QDir::current().absoluteFilePath(QStringLiteral("no-such-folder/calibration")));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Open the settings file failed!:" + store.filePath()));
    QVERIFY(store.GetCalibrationTable().isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("no-such-folder")));
}

void TstCalibrationManager::writersKeepOtherMembers_data()
{
    QTest::addColumn<int>("writer"); // 0 table, 1 objectives, 2 zoom lenses
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("members");

    // No setter writes "extra", so it stands for data the store does not know and still has to
    // preserve.
    const QByteArray all = R"({"Calibration Table": [], "Objective Info": {}, "Zoom Lens": {}, "extra": 7})";
    // Empty content means that no file is written beforehand, so the setter starts from a missing
    // file.
    QTest::newRow("table into missing file") << 0 << QByteArray() << QStringList{"Calibration Table"};
    QTest::newRow("objectives into full file")
        << 1 << all << QStringList{"Calibration Table", "Objective Info", "Zoom Lens", "extra"};
    QTest::newRow("zoom lenses beside a table")
        << 2 << QByteArray(R"({"Calibration Table": [{"id": "{B}"}]})") << QStringList{"Calibration Table", "Zoom Lens"};
    // The setter replaces the wrongly typed table. "Zoom Lens" also has a wrong type, but this
    // writer does not own it, so the 3 must come through unchanged.
    QTest::newRow("table over a table of another type")
        << 0 << QByteArray(R"({"Calibration Table": {"id": "{B}"}, "Zoom Lens": 3})")
        << QStringList{"Calibration Table", "Zoom Lens"};
}

void TstCalibrationManager::writersKeepOtherMembers()
{
    QFETCH(int, writer);
    QFETCH(QByteArray, before);
    QFETCH(QStringList, members);

    if (!before.isEmpty())
        QVERIFY(TvTest::writeTextFile(kFile, before));
    // For the row without a file this gives an empty object, and value() then returns undefined
    // for every name.
    const QJsonObject old = QJsonDocument::fromJson(before).object();
    NoticeRecorder notices;
    const auto store = CalibrationManager::instance();
    switch (writer) {
    case 0: QVERIFY(store->SetCalibrationTable(kTable)); break;
    case 1: QVERIFY(store->SetObjectiveInfo(kObjectives)); break;
    default: QVERIFY(store->SetZoomLens(kZoomLenses)); break;
    }
    const QJsonObject after = store->ReadAll();
    QCOMPARE(after.keys(), members);
    for (const QString &name : members) {
        // True for the one member this writer replaces. All other members must equal their value
        // before the write.
        const bool written = (writer == 0 && name == "Calibration Table") || (writer == 1 && name == "Objective Info")
                             || (writer == 2 && name == "Zoom Lens");
        if (!written)
            QCOMPARE(after.value(name), old.value(name));
    }
    // Checked for every writer: the new table after a table write, otherwise the old one, which
    // reads as an empty array if it was absent.
    QCOMPARE(store->GetCalibrationTable(), writer == 0 ? kTable : old.value("Calibration Table").toArray());
    if (writer == 1)
        QCOMPARE(store->GetObjectiveInfo(), kObjectives);
    if (writer == 2)
        QCOMPARE(store->GetZoomLens(), kZoomLenses);
    QVERIFY(notices.seen.isEmpty());
    QVERIFY(!QFile::exists(kCopy));
}

void TstCalibrationManager::writtenFileIsSortedAndIndented()
{
    // "name" stands before "id" here, so finding "id" first in the rewritten file shows that
    // nested records are sorted as well.
    QVERIFY(TvTest::writeTextFile(kFile, R"({"Calibration Table": [{"name": "a", "id": "{A}"}]})"));
    const auto store = CalibrationManager::instance();
    QVERIFY(store->SetObjectiveInfo(kObjectives));
    QVERIFY(store->SetZoomLens(kZoomLenses));

    const QByteArray bytes = TvTest::readFileBytes(kFile);
    const QJsonObject all = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(all.keys(), (QStringList{"Calibration Table", "Objective Info", "Zoom Lens"}));
    QCOMPARE(all.value("Calibration Table").toArray().size(), 1);
    QVERIFY(bytes.startsWith("{\n    \"Calibration Table\": [\n        {\n            \"id\": \"{A}\",\n"));
    QVERIFY(bytes.contains("\n    \"Objective Info\": {\n        \"10X\": {\n            \"holeindex\": 2,"));
    // Whole numbers are written without a fraction, so 2.0 appears as 2.
    QVERIFY(bytes.contains("\n    \"Zoom Lens\": {\n        \"0.5X\": 0.5,\n        \"2X\": 2\n"));

    if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
        QSKIP("jq is not installed");
    // With -S jq sorts the keys at every level. If the file is sorted already, the output equals
    // that of a plain run.
    const QByteArray sorted = jq({"-S", "."}, bytes);
    // Two failed runs would both give empty output and compare as equal, so empty output has to be
    // ruled out first.
    QVERIFY(!sorted.isEmpty());
    QCOMPARE(sorted, jq({"."}, bytes));
}

void TstCalibrationManager::unreadableFileIsKeptBeforeWrite_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("top level array") << QByteArray(R"([{"id": "{A}", "scale_h": 1}])");
    QTest::newRow("cut short") << QByteArray(R"({"Objective Info": {"4X": )");
}

void TstCalibrationManager::unreadableFileIsKeptBeforeWrite()
{
    QFETCH(QByteArray, content);
    QVERIFY(TvTest::writeTextFile(kFile, content));
    NoticeRecorder notices;
    const auto store = CalibrationManager::instance();
    // The read makes the copy and logs the warning but shows no notice. The notice comes with the
    // first write, which is when the damaged content is replaced.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(kKeptPattern));
    QVERIFY(store->ReadAll().isEmpty());
    QVERIFY(notices.seen.isEmpty());

    QVERIFY(store->SetObjectiveInfo(kObjectives));
    // Nothing is recovered from the damaged file: the write starts from an empty object, so its
    // own member is the only one present.
    QCOMPARE(store->ReadAll().keys(), QStringList{"Objective Info"});
    QCOMPARE(TvTest::readFileBytes(kCopy), content);
    QCOMPARE(notices.seen.size(), 1);
    QCOMPARE(notices.seen.front().title, QStringLiteral("Warning"));
    // The notice names the full path of the copy, so the user can find the old content.
    QVERIFY(notices.seen.front().text.contains(QFileInfo(kCopy).absoluteFilePath()));

    // The file is sound now: a second write tells nothing.
    QVERIFY(store->SetZoomLens(kZoomLenses));
    QCOMPARE(notices.seen.size(), 1);
    QCOMPARE(TvTest::readFileBytes(kCopy), content);
}

void TstCalibrationManager::writeRefusedWhenNoCopyCanBeKept()
{
    const QByteArray content = "not json";
    QVERIFY(TvTest::writeTextFile(kFile, content));
    QVERIFY(QDir().mkdir(kCopy)); // the copy cannot be written over a folder
    NoticeRecorder notices;
    const auto store = CalibrationManager::instance();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be copied to"));
    // Without a copy the write would destroy the only version of the content. The setter therefore
    // returns false, leaves the file untouched and reports an error.
    QVERIFY(!store->SetCalibrationTable(kTable));
    QCOMPARE(TvTest::readFileBytes(kFile), content);
    QCOMPARE(notices.seen.size(), 1);
    QCOMPARE(notices.seen.front().title, QStringLiteral("Error"));
    // init() cannot remove a folder, and one left here would block the copies that later tests
    // expect.
    QVERIFY(QDir().rmdir(kCopy));
}

void TstCalibrationManager::folderAtThePathFailsEveryCall()
{
    // A folder exists at this path but cannot be opened as a file, so reads and writes alike fail
    // at the first step.
    QVERIFY(QDir().mkdir(kFile));
    NoticeRecorder notices;
    const auto store = CalibrationManager::instance();
    const QString expected = "Open the settings file failed!:" + QDir::current().absoluteFilePath(kFile);

    QVERIFY(store->ReadAll().isEmpty());
    QVERIFY(store->GetCalibrationTable().isEmpty());
    QVERIFY(store->GetObjectiveInfo().isEmpty());
    QVERIFY(store->GetZoomLens().isEmpty());
    QVERIFY(!store->SetCalibrationTable(kTable));
    QVERIFY(!store->SetObjectiveInfo(kObjectives));
    QVERIFY(!store->SetZoomLens(kZoomLenses));
    // Four reads and three writes give seven notices: each call reports its own failure, and none
    // is held back as a repeat.
    QCOMPARE(notices.seen.size(), 7);
    for (const Notice &notice : notices.seen) {
        QCOMPARE(notice.title, QStringLiteral("Error"));
        QCOMPARE(notice.text, expected);
    }
    QVERIFY(QFileInfo(kFile).isDir());
    QVERIFY(QDir().rmdir(kFile));
}

TV_TEST_MAIN(TstCalibrationManager)
#include "tst_calibrationmanager.moc"
