/*
 * Loads the built plug-in library directly, without a main window, and checks what a host relies
 * on: its embedded metadata, the interfaces its root object answers to and its menu entries. One
 * loader is shared by all the tests; it is loaded first, and the root object is deleted last.
 */
#include "ibackend.h"
#include "ipluginevent.h"
#include "iui.h"
#include "testkit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QWidget>

// The built stitching plug-in as the host loads it from the Plugins folder.
class TestTilemergeLoading : public QObject
{
    Q_OBJECT

    QPluginLoader m_loader;

private slots:
    void initTestCase()
    {
        m_loader.setFileName(TvTest::binDir() + QStringLiteral("/Plugins/libtilemerge.so"));
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
    }

    void metadata()
    {
        const QJsonObject meta = m_loader.metaData();
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("Tilemerge"));
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("org.qt-project.Qt.QGenericPluginFactoryInterface"));
        const QJsonObject user = meta.value(QStringLiteral("MetaData")).toObject();
        // Checked separately because a missing key would also read as an empty array below.
        QVERIFY(user.contains(QStringLiteral("Keys")));
        QVERIFY(user.value(QStringLiteral("Keys")).toArray().isEmpty());
    }

    // Each interface is asked for twice, by its C++ class name and by its interface id, since
    // qt_metacast compares plain strings and accepts either.
    void typeQueries_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("class") << QByteArray("ORVIK::PLUGIN::Tilemerge");
        QTest::newRow("back end") << QByteArray("ORVIK::INTERFACES::IBackEnd");
        QTest::newRow("ui") << QByteArray("ORVIK::INTERFACES::IUI");
        QTest::newRow("event") << QByteArray("ORVIK::INTERFACES::IPluginEvent");
        QTest::newRow("back end id") << QByteArray("Orvik.Plugin.BackendInterface");
        QTest::newRow("ui id") << QByteArray("Orvik.Plugin.UIInterface");
        QTest::newRow("event id") << QByteArray("Orvik.Plugin.PluginEventInterface");
    }
    void typeQueries()
    {
        QFETCH(QByteArray, name);
        QObject *object = m_loader.instance();
        QVERIFY(object);
        QVERIFY(object->qt_metacast(name.constData()));
        QCOMPARE(m_loader.instance(), object); // one instance
    }

    void menus()
    {
        // qt_metacast returns a void pointer already adjusted to the IBackEnd part of the object,
        // so static_cast is right only with the matching id.
        auto *backEnd = static_cast<ORVIK::INTERFACES::IBackEnd *>(
            m_loader.instance()->qt_metacast("Orvik.Plugin.BackendInterface"));
        QCOMPARE(backEnd->GetName(), QStringLiteral("Image Stitch"));
        const auto entries = backEnd->GetMenuEntries();
        // QCOMPARE leaves the test on a mismatch, which keeps the indexing below within range.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QStringLiteral("Static Stitch"));
        QCOMPARE(entries[0].kind, 3);
        QVERIFY(entries[0].widget);
        QCOMPARE(entries[0].widget->objectName(), QStringLiteral("StaticImageStitchDlg"));
        QCOMPARE(entries[1].name, QStringLiteral("Auto Stitch"));
        QCOMPARE(entries[2].name, QStringLiteral("Manual Stitch"));
    }

    // A QPluginLoader going out of scope neither unloads the library nor deletes its root object,
    // so the plug-in's destructor is run here, while its code is still loaded.
    void cleanupTestCase()
    {
        delete m_loader.instance();
    }
};

TV_TEST_MAIN(TestTilemergeLoading)
#include "tst_tilemerge_loading.moc"
