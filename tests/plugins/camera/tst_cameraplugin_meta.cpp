/*
 * Loads four camera plug-in libraries through QPluginLoader, one per table row, and checks what a
 * host sees of each. The embedded metadata comes first, as Qt can read it without creating the
 * plug-in's object. Then the root object is created, cast by interface id, and asked a few ICamera
 * questions with no device opened.
 */
#include "cameraplugintestutil.h"
#include "testkit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>

class TestCameraPluginMeta : public QObject
{
    Q_OBJECT

private slots:
    void metadata_data();
    void metadata();
};

void TestCameraPluginMeta::metadata_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("family");
    QTest::newRow("dshowsource") << "libdshowsource.so" << "DShowPlugin" << "DirectShow";
    QTest::newRow("lumenera_source") << "liblumenera_source.so" << "LumeneraPlugin" << "Lumenera";
    QTest::newRow("VyraCamera") << "libVyraCamera.so" << "VyraPlugin" << "VyraCam";
    QTest::newRow("OrvikCameraPlugin") << "libOrvikCameraPlugin.so" << "OrvikCameraPlugin" << "Avocet";
}

void TestCameraPluginMeta::metadata()
{
    QFETCH(QString, file);
    QFETCH(QString, className);
    QFETCH(QString, family);
    QPluginLoader loader(TvTest::builtPlugin(file));
    const QJsonObject meta = loader.metaData();
    qInfo("%s: IID %s, className %s, Keys %s", qPrintable(file),
          qPrintable(meta.value("IID").toString()), qPrintable(meta.value("className").toString()),
          QJsonDocument(meta.value("MetaData").toObject().value("Keys").toArray())
              .toJson(QJsonDocument::Compact)
              .constData());
    QCOMPARE(meta.value("IID").toString(),
             QStringLiteral("org.qt-project.Qt.QGenericPluginFactoryInterface"));
    QCOMPARE(meta.value("className").toString(), className);
    const QJsonObject data = meta.value("MetaData").toObject();
    QCOMPARE(data.keys(), QStringList{"Keys"});
    // isArray has to be checked too, because toArray gives an empty array for a missing or
    // differently typed value as well.
    QVERIFY(data.value("Keys").isArray());
    QVERIFY(data.value("Keys").toArray().isEmpty());

    QObject *instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    QVERIFY(!instance->parent());
    // Qt keeps one root object per loaded library, so a second loader of the same file must answer
    // the same pointer.
    QCOMPARE(QPluginLoader(TvTest::builtPlugin(file)).instance(), instance);
    void *byIid = instance->qt_metacast("Orvik.Plugin.CameraInterface");
    void *byName = instance->qt_metacast("ORVIK::INTERFACES::ICamera");
    // Checked before the comparison, which two null pointers would also satisfy.
    QVERIFY(byIid);
    QCOMPARE(byName, byIid);
    QVERIFY(!instance->qt_metacast("Orvik.Plugin.UIInterface"));
    QCOMPARE(instance->qt_metacast(instance->metaObject()->className()), static_cast<void *>(instance));
    // qt_metacast has already adjusted this pointer to the interface, so the cast from void must
    // name exactly that type.
    auto *camera = static_cast<ORVIK::INTERFACES::ICamera *>(byIid);
    QCOMPARE(camera->GetName(), family);
    QCOMPARE(camera->Reserved52(), -1);
    QCOMPARE(camera->Reserved55(), -1);
    // Starts at 7 so that the 0 below proves GetParameter wrote to it.
    int out = 7;
    camera->GetParameter(0, "fps", &out);
    QCOMPARE(out, 0);
    QVERIFY(!camera->HasExtendedSettings());
}

TV_TEST_MAIN(TestCameraPluginMeta)
#include "tst_cameraplugin_meta.moc"
