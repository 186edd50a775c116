// Every family of the simulated orvikcam USB cameras through the library's
// exports: the exposure time and gain put on an opened camera reach the
// simulated microscope's light through the registers the family writes, so
// twice the time or twice the gain gives twice the light.

#include "orvikcam.h"
#include "orvikcammodel.h"
#include "simscope.h"
#include "simusb.h"

#include <QtTest>

#include <memory>

namespace {

// One product id of each family.
const uint16_t kFamilies[] = {0x8142, 0x814E, 0x9141, 0x9520, 0x1012, 0x1089, 0x8146, 0x8148, 0x8311,
                              0x8316, 0x8500, 0x8506, 0x3010, 0x3014, 0x6201, 0x6310, 0x6510, 0x139B,
                              0x137B, 0x1107, 0x1381, 0x1345, 0x1217, 0x134B, 0x1138, 0x111C, 0x114C,
                              0x111A, 0x1134, 0x1122, 0x1332, 0x138A, 0x1353, 0x1493};

// Finds the simulator's own object for a product id, so the test can read the light behind the
// library's back. Plugged models of other kinds fail the cast and are passed over; the first match
// wins, and null means none is plugged.
std::shared_ptr<Usb::OrvikcamSimCamera> simulated(uint16_t pid)
{
    for (int id : Usb::Sim::plugged()) {
        auto cam = std::dynamic_pointer_cast<Usb::OrvikcamSimCamera>(Usb::Sim::model(id));
        if (cam && cam->productId() == pid)
            return cam;
    }
    return nullptr;
}

} // namespace

class TestFamilyExposure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString list;
        // Builds a comma-separated list of four-digit lower-case hex ids, such as "8142,814e,".
        for (uint16_t pid : kFamilies)
            list += QString("%1,").arg(pid, 4, 16, QChar('0'));
        // The environment has to be set before the first library call lists the cameras.
        qputenv("TV_SIMULATED_DEVICES", "1");
        qputenv("TV_SIM_ORVIKCAM", list.toLatin1());
        qputenv("TV_SIM_ORVIKCAM_DRIVER", "kernel");
        SimScope::setSpecimenScene(true);
    }
    void cleanupTestCase() { SimScope::setSpecimenScene(false); }

    void lightFollowsTimeAndGain_data()
    {
        QTest::addColumn<int>("pid");
        for (uint16_t pid : kFamilies)
            QTest::newRow(qPrintable(QString("%1").arg(pid, 4, 16, QChar('0')))) << int(pid);
    }
    void lightFollowsTimeAndGain()
    {
        QFETCH(int, pid);
        // Room for 64 entries, more than the 34 families plugged.
        std::vector<OrvikcamDevice> list(64);
        const int n = Orvikcam_EnumV2(list.data());
        int index = -1;
        // The suffix is lower-case hex, for example "-814e", hence the case-insensitive match on
        // the listed id.
        const QString suffix = QString("-%1").arg(pid, 4, 16, QChar('0'));
        for (int i = 0; i < n; ++i)
            if (QString::fromUtf16(list[size_t(i)].id).endsWith(suffix, Qt::CaseInsensitive))
                index = i;
        QVERIFY2(index >= 0, qPrintable(QString("%1 cameras listed").arg(n)));
        const auto cam = simulated(uint16_t(pid));
        QVERIFY(cam);
        HOrvikcam h = Orvikcam_OpenByIndex(unsigned(index));
        QVERIFY(h);
        QVERIFY(Orvikcam_StartPullModeWithCallback(h, [](unsigned, void *) {}, nullptr) >= 0);
        // Streaming: the start's own exposure writes are done; puts write at once.
        QTRY_VERIFY_WITH_TIMEOUT(cam->frameNumber() >= 2, 30000);
        // With automatic exposure left on, the library could change the time or gain between two
        // readings.
        QCOMPARE(Orvikcam_put_AutoExpoEnable(h, 0), S_OK);
        unsigned short gmin = 0, gmax = 0, gdef = 0;
        QCOMPARE(Orvikcam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef), S_OK);
        // Starting from the lowest gain leaves the most room for doubling it later.
        QCOMPARE(Orvikcam_put_ExpoAGain(h, gmin), S_OK);
        QCOMPARE(Orvikcam_put_ExpoTime(h, 5000), S_OK);
        const double at5 = cam->specimenLight();
        QCOMPARE(Orvikcam_put_ExpoTime(h, 10000), S_OK);
        const double at10 = cam->specimenLight();
        QCOMPARE(Orvikcam_put_ExpoTime(h, 40000), S_OK);
        const double at40 = cam->specimenLight();
        double twiceGain = 0;
        // A camera whose range does not reach twice its minimum skips the gain check: 100 to 300
        // can double, 100 to 150 cannot.
        const bool gainDoubles = gmax >= 2 * gmin;
        if (gainDoubles) {
            // The time is still 40000 here, so this reading is compared with at40 and not with
            // at5.
            QCOMPARE(Orvikcam_put_ExpoAGain(h, std::uint16_t(2 * gmin)), S_OK);
            twiceGain = cam->specimenLight();
        }
        // Closing comes before the light checks, since a failed check returns at once and would
        // leave the camera open.
        Orvikcam_Close(h);
        const QString got = QString("light %1 %2 %3, gain x2 %4").arg(at5).arg(at10).arg(at40).arg(twiceGain);
        // The lower bound also keeps a dark reading near zero out of the divisions below.
        QVERIFY2(at5 > 0.05 && at5 < 5, qPrintable(got));
        // Both time ratios may be off by a tenth: 5000 to 10000 must give 1.8 to 2.2, and 10000 to
        // 40000 must give 3.6 to 4.4.
        QVERIFY2(std::abs(at10 / at5 - 2) < 0.2, qPrintable(got));
        QVERIFY2(std::abs(at40 / at10 - 4) < 0.4, qPrintable(got));
        if (gainDoubles)
            QVERIFY2(std::abs(twiceGain / at40 - 2) < 0.2, qPrintable(got));
    }
};

QTEST_GUILESS_MAIN(TestFamilyExposure)
#include "tst_familyexposure.moc"
