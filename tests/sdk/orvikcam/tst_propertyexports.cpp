// The property exports through the library alone (its header, no internals),
// on a simulated camera: the export-level checks and a few round trips.

#include "orvikcam.h"

#include <QTemporaryDir>
#include <QTest>

class TestPropertyExports : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir; // the store's settings
    HOrvikcam m_h = nullptr;

private slots:
    void initTestCase()
    {
        qputenv("TV_SIMULATED_DEVICES", "1");
        qputenv("TV_SIM_ORVIKCAM", "3723");
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        qputenv("HOME", m_dir.path().toUtf8());
        m_h = Orvikcam_Open(u"0-3723");
        QVERIFY(m_h);
    }
    void cleanupTestCase() { Orvikcam_Close(m_h); }

    void nullHandle()
    {
        int v = 0;
        QCOMPARE(Orvikcam_put_Hue(nullptr, 10), E_INVALIDARG);
        QCOMPARE(Orvikcam_get_Hue(nullptr, &v), E_INVALIDARG);
        QCOMPARE(Orvikcam_put_Curve(nullptr, nullptr, nullptr), E_INVALIDARG);
    }

    void autoExposureEnableChecked()
    {
        QCOMPARE(Orvikcam_put_AutoExpoEnable(m_h, 3), E_INVALIDARG);
        QCOMPARE(Orvikcam_put_AutoExpoEnable(m_h, -1), E_INVALIDARG);
        QCOMPARE(Orvikcam_put_AutoExpoEnable(m_h, 1), S_OK);
        int v = 0;
        QCOMPARE(Orvikcam_get_AutoExpoEnable(m_h, &v), S_OK);
        QCOMPARE(v, 1);
        QCOMPARE(Orvikcam_put_AutoExpoEnable(m_h, 0), S_OK);
    }

    void autoExposureRange()
    {
        QCOMPARE(Orvikcam_put_AutoExpoTarget(m_h, 15), E_INVALIDARG);
        QCOMPARE(Orvikcam_put_AutoExpoRange(m_h, 0, 0, 0, 0), S_OK);
        unsigned maxTime = 0;
        unsigned short maxGain = 0;
        QCOMPARE(Orvikcam_get_AutoExpoRange(m_h, &maxTime, nullptr, &maxGain, nullptr), S_OK);
        QCOMPARE(maxTime, 350000u);
        QCOMPARE(maxGain, (unsigned short)500);
    }

    void speedAndFormats()
    {
        const OrvikcamModel *model = Orvikcam_get_Model(0x0547, 0x3723);
        QVERIFY(model);
        QCOMPARE(Orvikcam_get_MaxSpeed(m_h), HRESULT(model->speedMax));
        QCOMPARE(Orvikcam_put_Speed(m_h, 1000), S_OK);
        unsigned short speed = 0;
        QCOMPARE(Orvikcam_get_Speed(m_h, &speed), S_OK);
        QCOMPARE(unsigned(speed), model->speedMax);
        QCOMPARE(Orvikcam_get_RawFormat(m_h, nullptr, nullptr), E_INVALIDARG);
        unsigned bits = 0;
        QCOMPARE(Orvikcam_get_RawFormat(m_h, nullptr, &bits), S_OK);
        QCOMPARE(bits, 8u);
        float x = 0, y = 0;
        QCOMPARE(Orvikcam_get_PixelSize(m_h, model->videoResCount, &x, &y), E_INVALIDARG);
        QCOMPARE(Orvikcam_get_PixelSize(m_h, 0, nullptr, nullptr), E_POINTER);
        QCOMPARE(Orvikcam_get_PixelSize(m_h, 0, &x, &y), S_OK);
        QCOMPARE(x, model->pixelWidthUm);
    }

    void colourRoundTrips()
    {
        QCOMPARE(Orvikcam_put_Saturation(m_h, 256), E_INVALIDARG);
        QCOMPARE(Orvikcam_put_Saturation(m_h, 200), S_OK);
        int v = 0;
        QCOMPARE(Orvikcam_get_Saturation(m_h, &v), S_OK);
        QCOMPARE(v, 200);
        QCOMPARE(Orvikcam_put_HFlip(m_h, 1), S_OK);
        QCOMPARE(Orvikcam_get_HFlip(m_h, &v), S_OK);
        QCOMPARE(v, 1);
        QCOMPARE(Orvikcam_get_VFlip(m_h, &v), S_OK);
        QCOMPARE(v, 0);
        const unsigned short low[4] = {10, 20, 30, 0x105}, high[4] = {200, 210, 220, 250};
        QCOMPARE(Orvikcam_put_LevelRange(m_h, low, high), S_OK);
        unsigned short l[4] = {}, h[4] = {};
        QCOMPARE(Orvikcam_get_LevelRange(m_h, l, h), S_OK);
        QCOMPARE(l[3], (unsigned short)5); // the low byte
        QCOMPARE(h[0], (unsigned short)200);
        QCOMPARE(Orvikcam_LevelRangeAuto(m_h), E_UNEXPECTED); // not started
    }
};

QTEST_GUILESS_MAIN(TestPropertyExports)
#include "tst_propertyexports.moc"
