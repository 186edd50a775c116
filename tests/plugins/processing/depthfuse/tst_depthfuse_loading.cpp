/*
 * Examines the built plug-in through QPluginLoader alone, with no main window involved. One loader
 * serves the whole class: initTestCase loads the library, the tests after it read the metadata and
 * query the root object, and hostSignatures unloads it at the end. Qt Test runs the slots in the
 * order of their declaration, so the test that unloads has to stay last.
 */
#include "ibackend.h"
#include "ipluginevent.h"
#include "iui.h"
#include "testkit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

// The built plug-in as the host loads it from the Plugins folder.
class TestDepthFuseLoading : public QObject
{
    Q_OBJECT

    QPluginLoader m_loader;

private slots:
    void initTestCase()
    {
        m_loader.setFileName(TvTest::binDir() + QStringLiteral("/Plugins/libdepthfuse.so"));
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
    }

    void metadata()
    {
        const QJsonObject meta = m_loader.metaData();
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("RealTimeFusePlugin"));
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("org.qt-project.Qt.QGenericPluginFactoryInterface"));
        const QJsonObject user = meta.value(QStringLiteral("MetaData")).toObject();
        // A missing key would also read as an empty array below, so this check is what tells a
        // missing list from an empty one.
        QVERIFY(user.contains(QStringLiteral("Keys")));
        QVERIFY(user.value(QStringLiteral("Keys")).toArray().isEmpty());
    }

    // Each interface is asked for by class name and by its identifier, because qt_metacast answers
    // to both.
    void typeQueries_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("part"); // 0 object, 1 back end, 2 UI, 3 event, -1 none
        QTest::newRow("class") << QByteArray("ORVIK::PLUGIN::RealTimeFusePlugin") << 0;
        QTest::newRow("back end") << QByteArray("ORVIK::INTERFACES::IBackEnd") << 1;
        QTest::newRow("back end iid") << QByteArray("Orvik.Plugin.BackendInterface") << 1;
        QTest::newRow("ui") << QByteArray("ORVIK::INTERFACES::IUI") << 2;
        QTest::newRow("ui iid") << QByteArray("Orvik.Plugin.UIInterface") << 2;
        QTest::newRow("event") << QByteArray("ORVIK::INTERFACES::IPluginEvent") << 3;
        QTest::newRow("event iid") << QByteArray("Orvik.Plugin.PluginEventInterface") << 3;
        QTest::newRow("other") << QByteArray("Orvik.Plugin.CameraInterface") << -1;
    }
    void typeQueries()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, part);
        QObject *object = m_loader.instance();
        QVERIFY2(object, qPrintable(m_loader.errorString()));
        QCOMPARE(m_loader.instance(), object); // one instance
        // The answer is adjusted to the requested base class, so for an interface it can differ
        // from the object's own address. The expected pointers therefore come from qobject_cast.
        void *answer = object->qt_metacast(name.constData());
        switch (part) {
        case 0: QCOMPARE(answer, static_cast<void *>(object)); break;
        case 1: QCOMPARE(answer, static_cast<void *>(qobject_cast<ORVIK::INTERFACES::IBackEnd *>(object))); break;
        case 2: QCOMPARE(answer, static_cast<void *>(qobject_cast<ORVIK::INTERFACES::IUI *>(object))); break;
        case 3: QCOMPARE(answer, static_cast<void *>(qobject_cast<ORVIK::INTERFACES::IPluginEvent *>(object))); break;
        default: QVERIFY(!answer); break;
        }
        // For a missing interface both casts would give null and the comparison above would pass,
        // so parts 0 to 3 must also be non-null.
        QVERIFY(answer || part < 0);
    }

    // The members the host connects by signature.
    void hostSignatures()
    {
        QObject *object = m_loader.instance();
        QVERIFY(object);
        const QMetaObject *meta = object->metaObject();
        // Skips the inherited methods, so base is the first one the class itself declares. The
        // indexes follow moc's order, signals ahead of slots, with an extra shorter entry for a
        // default argument; reordering declarations shifts them.
        const int base = meta->methodOffset();
        QCOMPARE(meta->method(base).methodSignature(), QByteArray("AutoSaveEvent(QImage*)"));
        QCOMPARE(meta->method(base + 1).methodSignature(),
                 QByteArray("mergeEvent(ORVIK::GENERAL::KxData*,int,void*)"));
        QCOMPARE(meta->method(base + 2).methodSignature(),
                 QByteArray("mergeEvent(ORVIK::GENERAL::KxData*,int)"));
        QCOMPARE(meta->method(base + 3).methodSignature(), QByteArray("onAutoSaveEvent(QImage*)"));
        QCOMPARE(meta->method(base + 4).methodSignature(), QByteArray("onEnableMergeThread(int)"));
        auto *backEnd = qobject_cast<ORVIK::INTERFACES::IBackEnd *>(object);
        const auto entries = backEnd->GetMenuEntries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].kind, 3);
        QVERIFY(entries[0].widget);
        QCOMPARE(entries[1].kind, 2);
        QVERIFY(!entries[1].widget);
        // Unloading with a run started ends the threads.
        QMetaObject::invokeMethod(object, "onEnableMergeThread", Q_ARG(int, 1));
        // Unloading deletes the root object, so object and backEnd are dangling from here on.
        QVERIFY(m_loader.unload());
    }
};

TV_TEST_MAIN(TestDepthFuseLoading)
#include "tst_depthfuse_loading.moc"
