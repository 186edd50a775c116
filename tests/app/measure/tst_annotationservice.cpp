/*
 * Drives the annotation service through saving and loading, both with files on disk and with JSON
 * objects in memory. The cases fill a service with the same small sample, save or load it, and
 * compare the bytes, the parsed JSON or the objects that come back. The written file is also read
 * by jq and python3, so that a mistake shared by the writer and the reader would still show. The
 * installed settings source and the annotation settings outlive a single case, so init resets both
 * and gives each case an empty folder.
 */
#include "testkit.h"

#include "fixtures.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationlist.h"
#include "annotationservice.h"
#include "annotationsettings.h"
#include "measuresettingssource.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>

using ORVIK::MEASURE::MeasureSettingsSource;

namespace {

class HalfScale : public MeasureSettingsSource
{
public:
    // 0.5 is exact in both float and double, so the value can be compared as text and as a number
    // without rounding.
    float calibrationScale() const override { return 0.5f; }
};

// Runs a program to its end; its standard output, or a null array on failure.
QByteArray run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    // A failed start, a crash, a non-zero exit code or more than 60 seconds all count as failure.
    // The error text may be empty even then, so callers test the result with isNull. After a
    // timeout the QProcess destructor kills the program.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// Group "G" #ff0000 with the line (10,20)-(110,20), and a text "hi".
void fillSample(AnnotationService &service)
{
    auto g = std::make_shared<AnnotationGroup>();
    g->setName(QStringLiteral("G"));
    g->setColor(QColor(QStringLiteral("#ff0000")));
    // The list has to own the group, because the line's link will not keep it alive once g goes
    // out of scope.
    service.list()->addGroup(g);

    auto line = std::make_shared<Annotation>();
    line->setType(3);
    line->setName(QStringLiteral("Annotation 1"));
    line->setTypeString(QStringLiteral("Line"));
    line->setCoordinates({QPointF(10, 20), QPointF(110, 20)});
    // Joining needs only a shared owner, so it can happen before the line is in the list.
    line->setParentGroup(g);
    service.list()->addAnnotation(line);

    auto text = std::make_shared<Annotation>();
    text->setType(13);
    text->setName(QStringLiteral("Annotation 2"));
    text->setTypeString(QStringLiteral("Text"));
    text->setColor(QColor(0, 0, 255));
    text->setCoordinates({QPointF(30, 40)});
    text->setVariant(QStringLiteral("hi"));
    service.list()->addAnnotation(text);
}

} // namespace

class TstAnnotationService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void endToEnd();
    void scaledSave();
    void fileChosenBySuffix_data();
    void fileChosenBySuffix();
    void refusedPathNeverReusesTheLastFile();
    void loadObjectWithFactors();
    void backupIsReported();
    void newRepositoryReplacesThePrevious();

private:
    std::unique_ptr<QTemporaryDir> m_folder; // files of one case
};

void TstAnnotationService::init()
{
    resetAnnotationSettings();
    // Drops any source left installed, so a case that installs none gets the default behaviour.
    MeasureSettingsSource::install(nullptr);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TstAnnotationService::cleanup()
{
    // Runs after a failed case too, so the folder is deleted and HalfScale does not reach the next
    // case.
    m_folder.reset();
    MeasureSettingsSource::install(nullptr);
}

void TstAnnotationService::endToEnd()
{
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (jq.isEmpty() || python.isEmpty())
        QSKIP("jq and python3 are needed to check the written file");

    // Has to be in place before the save, which writes the scale into the file.
    MeasureSettingsSource::install(std::make_shared<HalfScale>());
    AnnotationService service;
    fillSample(service);
    const QString path = m_folder->filePath(QStringLiteral("img.json"));
    QVERIFY(service.save(path, 1, 1));
    QVERIFY(service.lastBackupPath().isEmpty());

    QString error;
    const QByteArray sorted = run(jq, {QStringLiteral("-S"), QStringLiteral("."), path}, &error);
    QVERIFY2(!sorted.isNull(), qPrintable(error));
    // With -S jq sorts the keys, without it jq keeps the file's order. Equal output means the keys
    // were already written in sorted order.
    QCOMPARE(run(jq, {QStringLiteral("."), path}, &error), sorted);
    QCOMPARE(run(jq, {QStringLiteral("-c"), QStringLiteral(".Shapes[0].Coordinates"), path}, &error),
             QByteArray("[10,20,110,20]\n"));
    QCOMPARE(run(jq, {QStringLiteral(".Scale"), path}, &error), QByteArray("0.5\n"));
    QCOMPARE(run(jq, {QStringLiteral("-r"), QStringLiteral(".Shapes[1].Variant"), path}, &error),
             QByteArray("hi\n"));
    // The line has no variant, and its entry leaves the key out instead of writing null or an
    // empty string.
    QCOMPARE(run(jq, {QStringLiteral("-c"), QStringLiteral(".Shapes[0] | has(\"Variant\")"), path}, &error),
             QByteArray("false\n"));
    // Prints the first group's colour and the number of shapes, giving "#ff0000 2". Opening with
    // an explicit encoding makes the result independent of the system's locale.
    const QByteArray parsed = run(python,
                                  {QStringLiteral("-c"),
                                   QStringLiteral("import json, sys; d = json.load(open(sys.argv[1], encoding='utf-8')); "
                                                  "print(d['Groups'][0]['Color'], len(d['Shapes']))"),
                                   path},
                                  &error);
    QVERIFY2(!parsed.isNull(), qPrintable(error));
    QCOMPARE(parsed, QByteArray("#ff0000 2\n"));

    // A fresh service, so whatever it holds came from the file.
    AnnotationService reloaded;
    QVERIFY(reloaded.loadFile(path));
    // Loading stores the file's scale in the shared settings, not in the service.
    QCOMPARE(annotationSettings().loadedAnnotationScale, 0.5);
    // Filling the list and joining groups set the modified flags, so the load has to clear them at
    // its end.
    QVERIFY(!reloaded.list()->isModified());
    const auto groups = reloaded.list()->groups();
    const auto annotations = reloaded.list()->annotations();
    QCOMPARE(groups.size(), std::size_t(1));
    QCOMPARE(groups[0]->name(), QStringLiteral("G"));
    QCOMPARE(groups[0]->storedColor(), QColor(255, 0, 0));
    QCOMPARE(annotations.size(), std::size_t(2));
    QCOMPARE(annotations[0]->name(), QStringLiteral("Annotation 1"));
    QCOMPARE(annotations[0]->getType(), 3);
    QCOMPARE(annotations[0]->typeString(), QStringLiteral("Line"));
    QCOMPARE(annotations[0]->getCoordinates(), (std::vector<QPointF>{QPointF(10, 20), QPointF(110, 20)}));
    // The file refers to the group by name; the load must turn that back into a link to the very
    // object in the list.
    QCOMPARE(annotations[0]->parentGroup(), groups[0]);
    QCOMPARE(annotations[1]->name(), QStringLiteral("Annotation 2"));
    QCOMPARE(annotations[1]->variant().toString(), QStringLiteral("hi"));
    QCOMPARE(annotations[1]->storedColor(), QColor(0, 0, 255));
    QVERIFY(!annotations[1]->parentGroup());
    // The reloaded set writes the same file.
    QCOMPARE(reloaded.toJson(), service.toJson());
}

void TstAnnotationService::scaledSave()
{
    AnnotationService service;
    fillSample(service);
    const QString path = m_folder->filePath(QStringLiteral("scaled.json"));
    // The factors apply to x and y separately: (10, 20) becomes (20, 60) and (110, 20) becomes
    // (220, 60).
    QVERIFY(service.save(path, 2, 3));
    const QJsonObject file = QJsonDocument::fromJson(TvTest::readFileBytes(path)).object();
    QCOMPARE(file.value("Shapes").toArray().at(0).toObject().value("Coordinates").toArray(),
             (QJsonArray{20, 60, 220, 60}));
    // The service's own object stays unscaled.
    QCOMPARE(service.toJson().value("Shapes").toArray().at(0).toObject().value("Coordinates").toArray(),
             (QJsonArray{10, 20, 110, 20}));
}

void TstAnnotationService::fileChosenBySuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("lower case") << "a.json" << true;
    QTest::newRow("upper case") << "A.JSON" << true;
    // Only the end of the file name may decide; the "xml" in the folder must not matter.
    QTest::newRow("in a folder named like xml") << "xmlscans/a.json" << true;
    QTest::newRow("no suffix") << "notes" << false;
    QTest::newRow("json inside the name") << "a.json.txt" << false;
    QTest::newRow("json without the dot") << "ajson" << false;
}

void TstAnnotationService::fileChosenBySuffix()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // Writing a file does not create its folder, so the row with a subfolder needs it to exist
    // beforehand.
    QVERIFY(QDir(m_folder->path()).mkpath("xmlscans"));
    const QString path = m_folder->filePath(name);
    AnnotationService service;
    fillSample(service);
    QCOMPARE(service.save(path, 1, 1), accepted);
    // A refused save must not leave an empty or partial file behind.
    QCOMPARE(QFile::exists(path), accepted);
    AnnotationService reader;
    QCOMPARE(reader.loadFile(path), accepted);
    QCOMPARE(reader.list()->annotations().size(), accepted ? std::size_t(2) : std::size_t(0));
}

void TstAnnotationService::refusedPathNeverReusesTheLastFile()
{
    AnnotationService service;
    fillSample(service);
    const QString good = m_folder->filePath(QStringLiteral("good.json"));
    QVERIFY(service.save(good, 1, 1));
    const QByteArray before = TvTest::readFileBytes(good);

    // Makes the list differ from good.json, so a save that fell back to the last path would change
    // its bytes, and a load that did so would bring two annotations back.
    service.list()->clearAnnotations();
    QVERIFY(!service.save(m_folder->filePath(QStringLiteral("notes")), 1, 1));
    QCOMPARE(TvTest::readFileBytes(good), before);
    QVERIFY(!service.loadFile(m_folder->filePath(QStringLiteral("notes"))));
    QVERIFY(service.list()->annotations().empty());
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("notes"))));
}

void TstAnnotationService::loadObjectWithFactors()
{
    AnnotationService source;
    fillSample(source);
    AnnotationService service;
    // Loading scales as well: x is halved and y doubled, so (10, 20) becomes (5, 40) and (110, 20)
    // becomes (55, 40).
    QVERIFY(service.load(source.toJson(), 0.5, 2));
    const auto annotations = service.list()->annotations();
    QCOMPARE(annotations.size(), std::size_t(2));
    QCOMPARE(annotations[0]->getCoordinates(), (std::vector<QPointF>{QPointF(5, 40), QPointF(55, 40)}));
    QVERIFY(!service.load(QJsonObject{{"Shapes", QJsonArray{QJsonObject{{"PartOfGroup", "G"}}}}}, 1, 1));
    // The refused load does not keep the two annotations from the load before; callers lose the
    // old content.
    QVERIFY(service.list()->annotations().empty());
}

void TstAnnotationService::backupIsReported()
{
    const QString path = m_folder->filePath(QStringLiteral("img.json"));
    {
        // The inner block closes the file, so the bytes are on disk before the service reads them.
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"Groups\": [");
    }
    AnnotationService service;
    QVERIFY(!service.loadFile(path));
    // Filled only after the failed load, since such a load can empty the list, as
    // loadObjectWithFactors shows.
    fillSample(service);
    QVERIFY(service.save(path, 1, 1));
    QCOMPARE(service.lastBackupPath(), path + QStringLiteral(".bak"));
    QCOMPARE(TvTest::readFileBytes(path + QStringLiteral(".bak")), QByteArray("{\"Groups\": ["));
    // The file now holds what the service wrote, so no second backup is made, and the reported
    // path is cleared instead of still naming the first one.
    QVERIFY(service.save(path, 1, 1));
    QVERIFY(service.lastBackupPath().isEmpty());
}

void TstAnnotationService::newRepositoryReplacesThePrevious()
{
    AnnotationService service;
    fillSample(service);
    const QString a = m_folder->filePath(QStringLiteral("a.json"));
    const QString b = m_folder->filePath(QStringLiteral("b.json"));
    // The service, the one repository of the last load or save, and the copy
    // handed out here hold the list; a repository left over would add one.
    QVERIFY(service.save(a, 1, 1));
    // use_count returns long and QCOMPARE wants the same type on both sides, hence 3L.
    QCOMPARE(service.list().use_count(), 3L);
    QVERIFY(service.save(b, 1, 1));
    QCOMPARE(service.list().use_count(), 3L);
    // Two loads in a row, so that a load also has to replace the repository of another load, not
    // just that of a save.
    QVERIFY(service.loadFile(a));
    QVERIFY(service.loadFile(b));
    QCOMPARE(service.list().use_count(), 3L);
    // The argument is built completely before load starts, so the service can reload its own
    // content even though load replaces it.
    QVERIFY(service.load(service.toJson(), 1, 1));
    QCOMPARE(service.list().use_count(), 3L);
}

TV_TEST_MAIN(TstAnnotationService)
#include "tst_annotationservice.moc"
