/*
 * Checks that a USB watch turns device-change events into its in and out signals and never
 * swallows native events. Most tests inject events into a fake source held by the watch, run the
 * event loop so that queued signals are delivered, and then compare what was recorded. The later
 * tests parse product strings and start the real udev source, whose expectations depend on whether
 * the machine has a udev monitor. Events must be injected after the signals are connected and
 * before processEvents().
 */
#include "testkit.h"

#include "devicechangesource.h"
#include "fakedevicechangesource.h"
#include "udevdevicechangesource.h"
#include "watchusb.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <memory>

using TvWin::DeviceChangeEvent;
using TvWin::FakeDeviceChangeSource;

namespace {

// A watch over a fake source that records its signals in order.
struct FakeWatch
{
    FakeWatch()
    {
        auto owned = std::make_unique<FakeDeviceChangeSource>();
        // The raw pointer is taken before the move, because owned is null afterwards. It stays
        // usable only while watch lives.
        source = owned.get();
        watch = std::make_unique<WatchUSB>(std::move(owned), nullptr);
        // The lambdas capture this, so a FakeWatch has to stay where it was built; a moved one
        // would still record into the old object.
        QObject::connect(watch.get(), &WatchUSB::USBDeviceIn, [this] {
            seen << QStringLiteral("in");
            // The connection has no context object, so the lambda runs on whichever thread emits
            // the signal, and that is the thread recorded here.
            threads << QThread::currentThread();
        });
        QObject::connect(watch.get(), &WatchUSB::USBDeviceOut, [this] {
            seen << QStringLiteral("out");
            threads << QThread::currentThread();
        });
    }

    FakeDeviceChangeSource *source = nullptr; // owned by watch
    std::unique_ptr<WatchUSB> watch;
    QStringList seen;
    QList<QThread *> threads;
};

// Vendor and product ids are fixed, so two events differ only in action, device type and port.
DeviceChangeEvent usb(const char *action, const char *devType, int port = 1)
{
    return FakeDeviceChangeSource::usbEvent(QString::fromLatin1(action), QString::fromLatin1(devType), 0x1234,
                                            0x5678, port);
}

} // namespace

class TestWatchUSB : public QObject
{
    Q_OBJECT

private slots:
    void signalForEvent_data();
    void signalForEvent();
    void plugAndUnplugSequence();
    void eventFromOtherThreadArrivesOnGuiThread();
    void failedSourceLogsAndStaysSilent_data();
    void failedSourceLogsAndStaysSilent();
    void nativeEventsPassThrough();
    void usbProduct_data();
    void usbProduct();
    void udevSourceStartsOrReportsFailure_data();
    void udevSourceStartsOrReportsFailure();
    void defaultWatchUsesUdev();
};

void TestWatchUSB::signalForEvent_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("devType");
    QTest::addColumn<QStringList>("expected");

    const QString usbSub = QStringLiteral("usb");
    const QString device = QStringLiteral("usb_device");
    const QString iface = QStringLiteral("usb_interface");
    const QStringList none;
    // Only this row and the next expect a signal: the subsystem is usb, the type is usb_device and
    // the action is exactly add or remove.
    QTest::newRow("device add") << "add" << usbSub << device << QStringList{"in"};
    QTest::newRow("device remove") << "remove" << usbSub << device << QStringList{"out"};
    QTest::newRow("device bind") << "bind" << usbSub << device << none;
    QTest::newRow("device unbind") << "unbind" << usbSub << device << none;
    QTest::newRow("device change") << "change" << usbSub << device << none;
    QTest::newRow("device move") << "move" << usbSub << device << none;
    QTest::newRow("device empty action") << "" << usbSub << device << none;
    // The action is matched with regard to case.
    QTest::newRow("device ADD upper case") << "ADD" << usbSub << device << none;
    QTest::newRow("interface add") << "add" << usbSub << iface << none;
    QTest::newRow("interface remove") << "remove" << usbSub << iface << none;
    QTest::newRow("interface bind") << "bind" << usbSub << iface << none;
    QTest::newRow("usb add without devtype") << "add" << usbSub << QString() << none;
    QTest::newRow("other subsystem add") << "add" << QStringLiteral("video4linux") << QString() << none;
    // Action and device type would both qualify here, so the row shows that the subsystem is
    // checked on its own.
    QTest::newRow("other subsystem usb_device remove") << "remove" << QStringLiteral("block") << device << none;
}

void TestWatchUSB::signalForEvent()
{
    QFETCH(QString, action);
    QFETCH(QString, subsystem);
    QFETCH(QString, devType);
    QFETCH(QStringList, expected);

    FakeWatch w;
    QVERIFY(w.watch->isWatching());
    DeviceChangeEvent event = FakeDeviceChangeSource::usbEvent(action, devType);
    // The helper is given no subsystem, so the row's value is written over its choice.
    event.subsystem = subsystem;
    w.source->inject(event);
    // Signals come through the event loop. Without this call the rows that expect nothing would
    // pass without testing anything.
    QCoreApplication::processEvents();
    QCOMPARE(w.seen, expected);
}

// What the kernel sends for one device plugged in and pulled out again, with
// a second device's traffic in between.
void TestWatchUSB::plugAndUnplugSequence()
{
    FakeWatch w;
    // Of the ten events only the first and the last add or remove a usb_device, so the whole cycle
    // must give one in and one out.
    const QList<DeviceChangeEvent> events{
        usb("add", "usb_device"),        usb("add", "usb_interface"),    usb("bind", "usb_interface"),
        usb("bind", "usb_device"),       usb("change", "usb_device"),    usb("change", "usb_interface", 2),
        usb("unbind", "usb_interface"),  usb("remove", "usb_interface"), usb("unbind", "usb_device"),
        usb("remove", "usb_device"),
    };
    for (const DeviceChangeEvent &event : events)
        w.source->inject(event);
    QCoreApplication::processEvents();
    QCOMPARE(w.seen, (QStringList{"in", "out"}));
}

void TestWatchUSB::eventFromOtherThreadArrivesOnGuiThread()
{
    FakeWatch w;
    std::unique_ptr<QThread> worker(QThread::create([&w] {
        w.source->inject(usb("add", "usb_device"));
        w.source->inject(usb("add", "usb_interface"));
        w.source->inject(usb("remove", "usb_device"));
    }));
    worker->start();
    // Once the worker has finished, nothing else touches w, so its lists can be read here without
    // a lock.
    QVERIFY(worker->wait(30000));
    QVERIFY(w.seen.isEmpty()); // queued, not emitted on the worker
    QCoreApplication::processEvents();
    QCOMPARE(w.seen, (QStringList{"in", "out"}));
    // The comparison above has shown two signals, so this loop checks two recorded threads and is
    // not empty.
    for (QThread *thread : qAsConst(w.threads))
        QCOMPARE(thread, QThread::currentThread());
}

void TestWatchUSB::failedSourceLogsAndStaysSilent_data()
{
    QTest::addColumn<bool>("hasSource");
    QTest::newRow("inactive source") << true;
    QTest::newRow("no source") << false;
}

void TestWatchUSB::failedSourceLogsAndStaysSilent()
{
    QFETCH(bool, hasSource);

    // In the "no source" row this stays null, and the watch must accept that.
    std::unique_ptr<FakeDeviceChangeSource> owned;
    FakeDeviceChangeSource *source = nullptr;
    if (hasSource) {
        owned = std::make_unique<FakeDeviceChangeSource>();
        // The failure is set before the source is handed over, because the watch reports it while
        // it is being constructed.
        owned->setFailure(QStringLiteral("netlink socket refused"));
        source = owned.get();
        QTest::ignoreMessage(QtDebugMsg, "device-change source: netlink socket refused");
    }
    // Both rows expect this message, the first row after the source's own reason. ignoreMessage()
    // must come before the constructor that logs, and the test fails if the message never arrives.
    QTest::ignoreMessage(QtDebugMsg, "RegisterDeviceNotification failed");
    WatchUSB watch(std::move(owned), nullptr);
    QVERIFY(!watch.isWatching());

    int signalCount = 0;
    connect(&watch, &WatchUSB::USBDeviceIn, [&signalCount] { ++signalCount; });
    connect(&watch, &WatchUSB::USBDeviceOut, [&signalCount] { ++signalCount; });
    if (source) {
        source->inject(usb("add", "usb_device"));
        source->inject(usb("remove", "usb_device"));
    }
    QCoreApplication::processEvents();
    QCOMPARE(signalCount, 0);

    // The program goes on: the watch still filters native events.
    qApp->installNativeEventFilter(&watch);
    long result = 0;
    int message = 0;
    // False means that the event goes on to the application.
    QVERIFY(!watch.nativeEventFilter("xcb_generic_event_t", &message, &result));
    qApp->removeNativeEventFilter(&watch);
}

void TestWatchUSB::nativeEventsPassThrough()
{
    FakeWatch w;
    qApp->installNativeEventFilter(w.watch.get());
    long result = 0;
    int message = 0;
    QVERIFY(!w.watch->nativeEventFilter("xcb_generic_event_t", &message, &result));
    // The message points at a plain int, so the filter has to answer without reading an event
    // structure from it, even under the Windows type name.
    QVERIFY(!w.watch->nativeEventFilter("windows_generic_MSG", &message, &result));
    QCOMPARE(result, 0L);
    QVERIFY(w.seen.isEmpty());
    QVERIFY(!w.watch->isVisible());
    // Destroyed while installed: it takes itself out of the application.
    w.watch.reset();
    QCoreApplication::processEvents();
}

void TestWatchUSB::usbProduct_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");

    // Fields are hexadecimal without leading zeros: "46d" gives 0x046d, and "2" in the next row
    // gives 0x0002.
    QTest::newRow("usual") << "46d/c52b/1201" << true << 0x046d << 0xc52b;
    QTest::newRow("root hub") << "1d6b/2/604" << true << 0x1d6b << 0x0002;
    QTest::newRow("upper case") << "FFFF/ABcd/0" << true << 0xffff << 0xabcd;
    QTest::newRow("empty") << "" << false << 0 << 0;
    QTest::newRow("two fields") << "46d/c52b" << false << 0 << 0;
    QTest::newRow("four fields") << "46d/c52b/1201/1" << false << 0 << 0;
    QTest::newRow("empty field") << "46d//1201" << false << 0 << 0;
    // 0x10000 is 65536, one more than 16 bits can hold.
    QTest::newRow("over 16 bits") << "10000/1/1" << false << 0 << 0;
    QTest::newRow("not hex") << "46g/1/1" << false << 0 << 0;
    QTest::newRow("0x prefix") << "0x46d/1/1" << false << 0 << 0;
    QTest::newRow("sign") << "-1/1/1" << false << 0 << 0;
    QTest::newRow("blank") << " 46d/1/1" << false << 0 << 0;
    // Vendor and product are readable here, yet both come out as 0: a failure in the last field
    // must not leave the outputs half filled.
    QTest::newRow("bad bcd keeps ids 0") << "46d/c52b/z" << false << 0 << 0;
}

void TestWatchUSB::usbProduct()
{
    QFETCH(QString, product);
    QFETCH(bool, ok);
    QFETCH(int, vendorId);
    QFETCH(int, productId);

    // No row expects 0xeeee, so the failing rows prove that the parser writes 0 instead of leaving
    // the outputs untouched.
    quint16 vid = 0xeeee;
    quint16 pid = 0xeeee;
    QCOMPARE(TvWin::parseUsbProduct(product, &vid, &pid), ok);
    QCOMPARE(int(vid), vendorId);
    QCOMPARE(int(pid), productId);
}

void TestWatchUSB::udevSourceStartsOrReportsFailure_data()
{
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("devType");
    QTest::newRow("usb devices") << "usb" << "usb_device";
    QTest::newRow("all of usb") << "usb" << QString();
    QTest::newRow("everything") << QString() << QString();
}

// Only makes and drops the monitor; it needs no devices and triggers nothing.
void TestWatchUSB::udevSourceStartsOrReportsFailure()
{
    QFETCH(QString, subsystem);
    QFETCH(QString, devType);

    auto source = std::make_unique<TvWin::UdevDeviceChangeSource>(subsystem, devType);
    if (!source->isActive()) {
        // A machine without a monitor skips the row, but only after the source has given a reason.
        QVERIFY(!source->errorString().isEmpty());
        QSKIP(qPrintable(QStringLiteral("no udev monitor here: %1").arg(source->errorString())));
    }
    QVERIFY(source->errorString().isEmpty());
    QCoreApplication::processEvents(); // reading an idle monitor must not block
    source.reset();
    // Runs the loop once more so that a notification left over from the destroyed source would
    // show up.
    QCoreApplication::processEvents();
}

void TestWatchUSB::defaultWatchUsesUdev()
{
    // A temporary source finds out whether udev works here and is gone at the end of the
    // statement; the expectations below follow its answer.
    const bool udevAvailable = TvWin::UdevDeviceChangeSource().isActive();
    if (!udevAvailable) {
        QTest::ignoreMessage(QtDebugMsg, "RegisterDeviceNotification failed");
        // The reason differs between machines, so only the start of the message is matched.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^device-change source: "));
    }
    WatchUSB watch(nullptr);
    QCOMPARE(watch.isWatching(), udevAvailable);
    QVERIFY(!watch.isVisible());
    QCoreApplication::processEvents();
}

TV_TEST_MAIN(TestWatchUSB)
#include "tst_watchusb.moc"
