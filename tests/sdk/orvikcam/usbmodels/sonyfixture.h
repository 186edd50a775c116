#pragma once

// A simulated Sony CMOS camera of one product id with its personality, and
// its model object on the registry row of that id; the decoded writes the
// camera received, sensor writes as the sensor saw them.

#include "modelregistry.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "orvikcampersonality.h"
#include "simusb.h"
#include "sonymodelobject.h"
#include "sonytables.h"
#include "sonytestutil.h"
#include "winclock.h"

#include <QStringList>
#include <QtTest>

#include <memory>

struct SonySim {
    std::shared_ptr<Usb::OrvikcamSimCamera> cam;
    std::unique_ptr<Implcfg> store;
    SonyModelObject m;

    static void initTestCase(double clockScale = 0.01)
    {
        Win::Clock::setScale(clockScale);
        orvikcam::setLogSink([](const char *) {});
    }
    // Plugs the camera; fpga, ispLevel, signature -1: the personality's.
    void plug(std::uint16_t pid, int fpga = -1, int ispLevel = -1, int signature = -1)
    {
        cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 5);
        const Usb::OrvikcamPersonality *p = Usb::findOrvikcamPersonality(pid);
        if (p)
            Usb::applyOrvikcamPersonality(*cam, std::uint16_t(fpga < 0 ? p->fpgaVersion : fpga),
                                          std::uint8_t(ispLevel < 0 ? p->ispLevel : ispLevel),
                                          std::uint16_t(signature < 0 ? p->signature : signature));
        Usb::Sim::plug(cam);
    }
    // The model object on the camera, not opened; options go to its store.
    bool make(const std::string &options = {})
    {
        store = std::make_unique<Implcfg>();
        if (!options.empty())
            store->ParseSpec(options);
        const std::uint16_t pid = cam->productId();
        char16_t path[16];
        const char hex[] = "0123456789abcdef";
        path[0] = u'0';
        path[1] = u'-';
        for (int i = 0; i < 4; ++i)
            path[2 + i] = char16_t(hex[pid >> (12 - 4 * i) & 0xF]);
        path[6] = 0;
        m = makeSonyModelObject(pid, orvikcam::FindModelByProductId(pid), store.get(), path);
        return bool(m);
    }
    // Plugged, made and opened, the request log cleared.
    bool open(std::uint16_t pid, int fpga = -1, int ispLevel = -1)
    {
        plug(pid, fpga, ispLevel);
        if (!make() || m.open() != S_OK)
            return false;
        cam->clearRequests();
        return true;
    }
    void cleanup()
    {
        m = SonyModelObject();
        store.reset();
        Usb::Sim::unplugAll();
        cam.reset();
    }

    // The writes since the last clear: "d4000=0000" (device register),
    // "s0208=01" (sensor behind the bridge, or 0x26 "s3034=0F"); other
    // requests are left out, 0x10BB writes show only as their sensor write.
    QStringList writes() const
    {
        QStringList out;
        for (const auto &r : cam->requests()) {
            if (r.in)
                continue;
            if (r.code == 0x0B && (r.index & 0xFF00) == 0x1000)
                out << QString::asprintf("s%04X=%02X", unsigned((r.index & 0xFF) << 8 | r.value >> 8),
                                         unsigned(r.value & 0xFF));
            else if (r.code == 0x0B)
                out << QString::asprintf("d%04X=%04X", unsigned(r.index), unsigned(r.value));
            else if (r.code == 0x26)
                out << QString::asprintf("s%04X=%02X", unsigned(r.index), unsigned(r.value));
        }
        return out;
    }
    // The writes of one device register or sensor address ("d0A00", "s0200").
    QStringList writesOf(const QString &what) const
    {
        QStringList out;
        for (const QString &w : writes())
            if (w.startsWith(what + "="))
                out << w;
        return out;
    }
    // Table rows the models share: each *Columns() adds the columns of a
    // data function, the check runs one of its rows.

    // percent, writes: SetExpoGain(percent) on the opened pid writes exactly those.
    static void gainColumns()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QStringList>("writes");
    }
    void checkGain(std::uint16_t pid)
    {
        QFETCH(int, percent);
        QFETCH(QStringList, writes);
        QVERIFY(open(pid));
        QCOMPARE(m.device->SetExpoGain(std::uint16_t(percent)), S_OK);
        QCOMPARE(this->writes(), writes);
    }

    // level, usb3, resolution, full, lineLength: the speed table's line length.
    static void speedColumns()
    {
        QTest::addColumn<uint>("level");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("full");
        QTest::addColumn<uint>("lineLength");
    }
    static void checkSpeed(const orvikcam::SpeedTable &table)
    {
        QFETCH(uint, level);
        QFETCH(bool, usb3);
        QFETCH(int, resolution);
        QFETCH(bool, full);
        QFETCH(uint, lineLength);
        QCOMPARE(orvikcam::SpeedLineLength(table, level, usb3, std::uint8_t(resolution), full), lineLength);
    }

    // fpga, order, absent: a start at resolution 0 on that FPGA version
    // writes order in order and none of absent.
    static void startColumns()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("absent");
    }
    void checkStart(std::uint16_t pid)
    {
        QFETCH(int, fpga);
        QFETCH(QStringList, order);
        QFETCH(QStringList, absent);
        QVERIFY(open(pid, fpga));
        QCOMPARE(m.start(0), S_OK);
        const QStringList w = writes();
        QVERIFY2(inOrder(w, order), qPrintable(w.join(' ')));
        for (const QString &a : absent)
            QVERIFY2(!w.contains(a), qPrintable(a));
    }

    // address, fails: with writes to address failing the start fails or not.
    static void startFailureColumns()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("fails");
    }
    void checkStartFailure(std::uint16_t pid)
    {
        QFETCH(int, address);
        QFETCH(bool, fails);
        QVERIFY(open(pid));
        cam->failWritesTo(std::uint16_t(address), -1);
        QCOMPARE(m.start(0) < 0, fails);
    }

    // fpga, has: sharpening from FPGA version 0x600 on.
    static void sharpeningRows()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<bool>("has");
        QTest::newRow("0x5FF") << 0x5FF << false;
        QTest::newRow("0x600") << 0x600 << true;
    }

    // us, lineLength, resolution, frameLength, shutter: lines(us,
    // lineLength, resolution) gives that frame length and shutter line.
    static void exposureLinesColumns()
    {
        QTest::addColumn<uint>("us");
        QTest::addColumn<uint>("lineLength");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("frameLength");
        QTest::addColumn<uint>("shutter");
    }
    template <typename Lines>
    static void checkExposureLines(Lines lines)
    {
        QFETCH(uint, us);
        QFETCH(uint, lineLength);
        QFETCH(int, resolution);
        QFETCH(uint, frameLength);
        QFETCH(uint, shutter);
        const auto e = lines(us, lineLength, std::uint8_t(resolution));
        QCOMPARE(e.frameLength, frameLength);
        QCOMPARE(e.shutter, shutter);
    }
};

// Base of a Sony model's test class: the fixture, the fast clock for the
// whole case and the camera unplugged after each test.
class SonySimTest : public QObject
{
    Q_OBJECT

protected:
    SonySim m_sim;

private slots:
    void initTestCase() { SonySim::initTestCase(); }
    void cleanup() { m_sim.cleanup(); }
};
