/*
 * Tests how the gallery scene deletes old files when it shows a folder. A scene gets a fixed start
 * day and a table of file dates in place of real ones, and showFolder then sets the work going.
 * The tests wait for the scene's job and for the global thread pool before they compare the shown
 * items and the disk. The settings object is shared, so init() resets it before each run.
 */
#include "testkit.h"

#include "galleyscene.h"
#include "pictureitem.h"
#include "settingsmanager.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThreadPool>

using ORVIK::GLOBAL::SettingsManager;

namespace {

const QDate kStart(2024, 3, 10);

// A .jpg gets a real image, other names get one byte. A failed QVERIFY here returns from this
// helper alone, and the calling test goes on.
void writeFile(const QString &path)
{
    if (path.endsWith(".jpg")) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QVERIFY(image.save(path));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

QStringList shownNames(const GalleyScene &scene)
{
    QStringList names;
    // The cast is unchecked and needs each item in the scene, children included, to be a
    // PictureItem. Sorting makes the result independent of the stacking order that items()
    // follows.
    for (QGraphicsItem *item : scene.items())
        names << static_cast<ORVIK::UI::PictureItem *>(item)->fileName();
    names.sort();
    return names;
}

// Creation dates by file name; names not listed have no known time.
GalleyScene::FileTimeSource ages(const QHash<QString, QDate> &dates)
{
    // The table is captured by value because the caller's hash may be a temporary that is gone
    // when the scene asks for a time. A name not in it yields an invalid date, and so an invalid
    // time.
    return [dates](const QFileInfo &file) {
        const QDate date = dates.value(file.fileName());
        return date.isValid() ? QDateTime(date, QTime(12, 0)) : QDateTime();
    };
}

} // namespace

class TestGalleryClean : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        auto settings = SettingsManager::instance();
        settings->enable_auto_clean_data = true;
        settings->clean_data_items = 7;
    }

    void expiredFilesGo_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QStringList>("shown");
        // Dates: a.jpg 3 March, b.jpg 4 March, c.jpg 10 March (start day),
        // d.jpg 11 March; x.json, x.ocam, README and the folder dir.jpg 3 March;
        // link.jpg, a link to a file outside, 3 March.
        QTest::newRow("limit 7")
            << 7 << QStringList{"a.jpg", "link.jpg", "x.json", "x.ocam"}
            << QStringList{"b.jpg", "c.jpg", "d.jpg"};
        QTest::newRow("limit 0 takes the start day")
            << 0 << QStringList{"a.jpg", "b.jpg", "c.jpg", "link.jpg", "x.json", "x.ocam"}
            << QStringList{"d.jpg"};
        QTest::newRow("negative limit is off")
            << -1 << QStringList{} << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "link.jpg"};
    }
    void expiredFilesGo()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, deleted);
        QFETCH(QStringList, shown);
        // Age is counted in days back from kStart, and a file expires on reaching the limit: at
        // limit 7, a.jpg with 7 days goes and b.jpg with 6 stays. At limit 0, c.jpg goes with 0
        // days, while d.jpg lies a day ahead and stays.
        SettingsManager::instance()->clean_data_items = limit;
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QStringList files{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "x.json", "x.ocam", "README"};
        for (const QString &name : files)
            writeFile(dir.filePath(name));
        QVERIFY(QDir(dir.path()).mkdir("dir.jpg"));
        writeFile(outside.filePath("target.jpg"));
        QVERIFY(QFile::link(outside.filePath("target.jpg"), dir.filePath("link.jpg")));
        const QDate old(2024, 3, 3);
        const QHash<QString, QDate> dates{
            {"a.jpg", old},        {"b.jpg", QDate(2024, 3, 4)}, {"c.jpg", kStart},
            {"d.jpg", QDate(2024, 3, 11)}, {"x.json", old}, {"x.ocam", old},
            {"README", old},       {"dir.jpg", old},             {"link.jpg", old}};

        GalleyScene scene;
        QCOMPARE(scene.isAutoCleanOn(), limit >= 0);
        // The start day and time source go in before showFolder, which starts the work that
        // depends on them.
        scene.setStartDate(kStart);
        scene.setFileTimeSource(ages(dates));
        scene.showFolder(dir.path());
        QVERIFY(scene.waitForJob(10000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(shownNames(scene), shown);
        for (const QString &name : files + QStringList{"link.jpg"}) {
            // exists() follows a link and is false once its target is gone, so isSymLink() is
            // needed to see the link itself.
            const bool exists = QFileInfo(dir.filePath(name)).exists()
                                || QFileInfo(dir.filePath(name)).isSymLink();
            QVERIFY2(exists != deleted.contains(name), qPrintable(name));
        }
        QVERIFY(QFileInfo(dir.filePath("dir.jpg")).isDir());
        // Expiring link.jpg must remove the link and leave the file it points to.
        QVERIFY(QFileInfo::exists(outside.filePath("target.jpg")));
    }

    void switchedOffCollectsNothing()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.jpg"));
        GalleyScene scene;
        QVERIFY(scene.isAutoCleanOn());
        scene.setStartDate(kStart);
        // This date is 69 days before kStart, far past the limit of 7, so a.jpg would go if
        // cleaning were still on.
        scene.setFileTimeSource(ages({{"a.jpg", QDate(2024, 1, 1)}}));
        // The setting changes after the scene was built, so showFolder itself has to pick up the
        // switch-off.
        SettingsManager::instance()->enable_auto_clean_data = false;
        scene.showFolder(dir.path());
        QVERIFY(!scene.isAutoCleanOn());
        QVERIFY(scene.waitForJob(10000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(shownNames(scene), QStringList{"a.jpg"});
        QVERIFY(QFileInfo::exists(dir.filePath("a.jpg")));
        // Switching it on again takes effect only with a new scene.
        SettingsManager::instance()->enable_auto_clean_data = true;
        scene.showFolder(dir.path());
        QVERIFY(!scene.isAutoCleanOn());
    }

    void unknownTimeNeverExpires()
    {
        GalleyScene scene;
        scene.setStartDate(kStart);
        // With an empty table each file has an unknown time. The lookup goes by name, so none.jpg
        // need not exist.
        scene.setFileTimeSource(ages({}));
        QVERIFY(!scene.isExpired(QFileInfo(QDir::current().filePath("none.jpg"))));
        QTemporaryDir dir;
        writeFile(dir.filePath("now.jpg"));
        const QDateTime time = GalleyScene::defaultFileTime(QFileInfo(dir.filePath("now.jpg")));
        QVERIFY(time.isValid());
    }
};

TV_TEST_MAIN(TestGalleryClean)
#include "tst_galleryclean.moc"
